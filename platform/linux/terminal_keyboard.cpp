#include "platform/linux/terminal_keyboard.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "platform/break.h"
#include "platform/key_decoder.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/signal_handlers.h"

namespace fresh {
namespace {

// What the signal handlers need to give the terminal back its mode. One terminal keyboard at a
// time owns it; the fields are set before any handler is installed.
struct TerminalMode {
  int fd = -1;
  termios saved = {};
  termios raw = {};
  volatile sig_atomic_t owned = 0;
};
TerminalMode mode;

// Signals whose default action ends the process: the mode is given back first. SIGINT, SIGTERM
// and SIGHUP are the host session's (they become a break).
constexpr int kEndingSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,    SIGILL, SIGSYS,
                                  SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};
SignalHandlers taken_signals;

// Async-signal-safe. A background process may not change the terminal's mode without
// SIGTTOU stopping it, unless it blocks SIGTTOU; giving the mode back must never stop us.
void SetMode(const termios& settings) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  while (tcsetattr(mode.fd, TCSANOW, &settings) != 0 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool SameMode(const termios& a, const termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
      a.c_lflag != b.c_lflag || cfgetispeed(&a) != cfgetispeed(&b) ||
      cfgetospeed(&a) != cfgetospeed(&b)) {
    return false;
  }
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) return false;
  }
  return true;
}

// True when the terminal is in `settings`. Async-signal-safe.
bool ModeIs(const termios& settings) {
  termios now;
  return tcgetattr(mode.fd, &now) == 0 && SameMode(now, settings);
}

// Gives the terminal back the mode it had at the start, unless another program (a pager that
// shares the terminal, a shell) changed it meanwhile: its mode is then left as it set it.
// Async-signal-safe.
void GiveModeBack() {
  if (ModeIs(mode.raw)) SetMode(mode.saved);
}

// Takes the reading mode again after a stop, where the mode is the one given back then; one
// that another program set meanwhile stays. Async-signal-safe.
void RetakeMode() {
  if (ModeIs(mode.saved)) SetMode(mode.raw);
}

bool InForeground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  // -1: a terminal that is not our controlling one (a pseudo-terminal in a test) has no
  // foreground group to be outside of.
  return group == -1 || group == getpgrp();
}

void OnEndingSignal(int signal, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (mode.owned) GiveModeBack();
  taken_signals.GiveBack(signal);
  const bool fault =
      (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL) &&
      info != nullptr && info->si_code > 0;
  // A fault repeats when the handler returns, now under the previous action; a signal that was
  // sent has to be sent again.
  if (!fault) raise(signal);
  errno = saved_errno;
}

void OnStop(int) {
  const int saved_errno = errno;
  if (mode.owned) GiveModeBack();
  struct sigaction stop = {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours;
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t tstp, old;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, &old);
  raise(SIGTSTP);  // the process stops here; SIGCONT takes it on
  sigprocmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  // In an orphaned process group the system discards the stop and no SIGCONT follows: the run
  // goes on and needs its mode back.
  if (mode.owned && InForeground(mode.fd)) RetakeMode();
  errno = saved_errno;
}

void OnContinue(int) {
  const int saved_errno = errno;
  if (mode.owned && InForeground(mode.fd)) RetakeMode();
  errno = saved_errno;
}

void TakeSignals() {
  constexpr auto kRestart = SignalHandlers::Restart::kYes;
  for (int signal : kEndingSignals)
    taken_signals.TakeUnlessIgnored(signal, OnEndingSignal, kRestart);
  taken_signals.TakeUnlessIgnored(SIGTSTP, OnStop, kRestart);
  taken_signals.Take(SIGCONT, OnContinue, kRestart);
}

class AbsentKeyboard : public TerminalKeyboard {
 public:
  bool KeyAvailable() override { return false; }
  bool WaitForKey(KeyPress*) override {
    // No key can ever come: waiting would never end.
    RequestBreak();
    return false;
  }
  void RestoreTerminal() override {}
  bool HasTerminal() const override { return false; }
};

class TtyKeyboard : public TerminalKeyboard {
 public:
  explicit TtyKeyboard(int fd) : fd_(fd) {}
  ~TtyKeyboard() override {
    RestoreTerminal();
    close(fd_);
  }

  bool HasTerminal() const override { return reading_; }

  void RestoreTerminal() override {
    if (!mode.owned) return;
    GiveModeBack();
    mode.owned = 0;
    taken_signals.GiveAllBack();
    reading_ = false;
  }

  bool KeyAvailable() override {
    if (decoder_.HasKey()) return true;
    // A read from the background would stop the process (SIGTTIN): none waits for it there.
    if (!reading_ || !InForeground(fd_)) return false;
    ReadWaitingBytes();
    // The rest of a key's sequence is waited for; a break ends the wait.
    while (!decoder_.HasKey() && decoder_.Incomplete() && !BreakRequested()) {
      WaitForBytes(nullptr);
      ReadWaitingBytes();
    }
    return decoder_.HasKey();
  }

  bool WaitForKey(KeyPress* key) override {
    // The break signals stay blocked except inside the wait, so that one arriving between the
    // check of the break and the wait still ends the wait.
    const sigset_t breaks = BreakSignalSet();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &breaks, &old);
    bool got_key = false;
    while (!BreakRequested() && !(got_key = decoder_.TakeKey(key))) {
      if (!reading_) {
        // The terminal hung up (or was given back): no key can come.
        RequestBreak();
        break;
      }
      ReadWaitingBytes();
      if (!decoder_.HasKey() && reading_) WaitForBytes(&old);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return got_key;
  }

 private:
  // Waits, with the signal mask `mask` (nullptr: the one in force), until the terminal has
  // bytes or a signal comes; while a key's sequence is incomplete, at most until it times out,
  // when the decoder ends it as it stands.
  void WaitForBytes(const sigset_t* mask) {
    timespec limit;
    timespec* timeout = nullptr;
    if (decoder_.Incomplete()) {
      const int64_t remaining =
          last_byte_ms_ + KeyDecoder::kEscapeTimeoutMs - MonotonicMicroseconds() / 1000;
      if (remaining <= 0) return decoder_.Timeout();
      limit = {static_cast<time_t>(remaining / 1000),
               static_cast<long>(remaining % 1000) * 1000000};
      timeout = &limit;
    }
    pollfd request = {fd_, POLLIN, 0};
    ppoll(&request, 1, timeout, mask);
  }

  // Feeds the decoder every byte the terminal holds, without waiting.
  void ReadWaitingBytes() {
    for (;;) {
      char bytes[256];
      const ssize_t n = read(fd_, bytes, sizeof bytes);
      if (n > 0) {
        decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n)));
        last_byte_ms_ = MonotonicMicroseconds() / 1000;
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
      // End of file or an I/O error: in non-canonical mode both mean the terminal hung up.
      reading_ = false;
      decoder_.Timeout();
      return;
    }
  }

  int fd_;
  bool reading_ = true;
  KeyDecoder decoder_;
  int64_t last_byte_ms_ = 0;
};

}  // namespace

std::unique_ptr<TerminalKeyboard> OpenTerminalKeyboard(const char* path) {
  if (mode.owned) return std::make_unique<AbsentKeyboard>();
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::make_unique<AbsentKeyboard>();
  termios saved;
  if (!isatty(fd) || !InForeground(fd) || tcgetattr(fd, &saved) != 0) {
    close(fd);
    return std::make_unique<AbsentKeyboard>();
  }
  mode.fd = fd;
  mode.saved = saved;
  mode.raw = saved;
  // ISIG stays: Ctrl-C must still raise SIGINT. IEXTEN goes, so Ctrl-V and Ctrl-O are keys.
  mode.raw.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
  mode.raw.c_cc[VMIN] = 1;
  mode.raw.c_cc[VTIME] = 0;
  mode.owned = 1;
  TakeSignals();
  // TCSANOW, not TCSAFLUSH: keys typed before the start stay to be read.
  SetMode(mode.raw);
  return std::make_unique<TtyKeyboard>(fd);
}

std::unique_ptr<Keyboard> NewAbsentKeyboard() { return std::make_unique<AbsentKeyboard>(); }

}  // namespace fresh
