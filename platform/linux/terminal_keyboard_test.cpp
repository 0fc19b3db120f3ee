#include "platform/linux/terminal_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/break.h"

namespace fresh {
namespace {

// A pseudo-terminal: the test types at the master side, the keyboard reads the slave side.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
      return;
    }
    slave_path_ = ptsname(master_);
    // Echo would fill the master's buffer with nobody reading it.
    termios mode = Mode();
    mode.c_lflag &= ~ECHO;
    SetMode(mode);
  }
  ~Pty() { CloseMaster(); }

  const char* slave() const { return slave_path_.c_str(); }
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  termios Mode() const {
    termios mode = {};
    const int fd = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_EQ(tcgetattr(fd, &mode), 0);
    close(fd);
    return mode;
  }
  void SetMode(const termios& mode) const {
    const int fd = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_EQ(tcsetattr(fd, TCSANOW, &mode), 0);
    close(fd);
  }

 private:
  int master_ = -1;
  std::string slave_path_;
};

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

bool IsRaw(const termios& mode) {
  return (mode.c_lflag & (ICANON | ECHO)) == 0 && (mode.c_lflag & ISIG) != 0 &&
         mode.c_cc[VMIN] == 1 && mode.c_cc[VTIME] == 0;
}

std::string Keys(Keyboard& keyboard) {
  std::string text;
  KeyPress key;
  while (keyboard.KeyAvailable()) {
    EXPECT_TRUE(keyboard.WaitForKey(&key));
    text += key.extended ? "[0 " + std::to_string(key.scan) + "]" : std::to_string(key.code);
    text += ' ';
  }
  return text;
}

class ScopedSignal {
 public:
  ScopedSignal(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &previous_);
  }
  ~ScopedSignal() { sigaction(signal_, &previous_, nullptr); }

 private:
  int signal_;
  struct sigaction previous_;
};

void RequestBreakOnSignal(int) { RequestBreak(); }

TEST(TerminalKeyboardTest, ChangesTheModeAndGivesBackTheExactOne) {
  Pty pty;
  termios before = pty.Mode();
  before.c_cc[VMIN] = 7;  // a setting of the user's that must come back as it was
  pty.SetMode(before);
  before = pty.Mode();
  {
    auto keyboard = OpenTerminalKeyboard(pty.slave());
    EXPECT_TRUE(keyboard->HasTerminal());
    EXPECT_TRUE(IsRaw(pty.Mode()));
    keyboard->RestoreTerminal();
    EXPECT_TRUE(SameMode(pty.Mode(), before));
    EXPECT_FALSE(keyboard->HasTerminal());
  }
  {
    auto keyboard = OpenTerminalKeyboard(pty.slave());
    EXPECT_TRUE(IsRaw(pty.Mode()));
  }
  EXPECT_TRUE(SameMode(pty.Mode(), before));
}

// A pager that shares the terminal sets a mode of its own while the keyboard holds it; giving
// back the start's mode then would undo the pager's, so whatever ends the keyboard leaves it.
TEST(TerminalKeyboardTest, AModeThatAnotherProgramSetMeanwhileIsLeftAsItIs) {
  const struct {
    const char* how;
    std::function<void(std::unique_ptr<TerminalKeyboard>&)> end;
  } cases[] = {
      {"RestoreTerminal", [](auto& keyboard) { keyboard->RestoreTerminal(); }},
      {"destructor", [](auto& keyboard) { keyboard.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Pty pty;
    auto keyboard = OpenTerminalKeyboard(pty.slave());
    ASSERT_TRUE(IsRaw(pty.Mode()));
    termios pagers = pty.Mode();
    pagers.c_lflag &= ~ISIG;
    pagers.c_cc[VMIN] = 3;
    pty.SetMode(pagers);
    pagers = pty.Mode();
    c.end(keyboard);
    EXPECT_TRUE(SameMode(pty.Mode(), pagers));
  }
}

TEST(TerminalKeyboardTest, KeysTypedBeforeTheStartAreRead) {
  Pty pty;
  termios canonical = pty.Mode();
  ASSERT_NE(canonical.c_lflag & ICANON, 0u);
  pty.Type("x\x1b[A");  // no line end: a canonical terminal holds it back
  // The pseudo-terminal hands typed bytes to its reading side a moment later.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto keyboard = OpenTerminalKeyboard(pty.slave());
  EXPECT_EQ(Keys(*keyboard), "120 [0 72] ");
}

TEST(TerminalKeyboardTest, DecodesSequencesAndALoneEsc) {
  Pty pty;
  auto keyboard = OpenTerminalKeyboard(pty.slave());
  EXPECT_FALSE(keyboard->KeyAvailable());
  pty.Type("\x1b[5~a\r\x7f");
  EXPECT_EQ(Keys(*keyboard), "[0 73] 97 13 8 ");
  pty.Type("\x1b");  // KeyAvailable waits out the timeout
  EXPECT_EQ(Keys(*keyboard), "27 ");
  pty.Type("\x1b");
  KeyPress key;
  ASSERT_TRUE(keyboard->WaitForKey(&key));
  EXPECT_EQ(key.code, 27);
  EXPECT_FALSE(key.extended);
}

TEST(TerminalKeyboardTest, KeyAvailableConsumesNoKey) {
  Pty pty;
  auto keyboard = OpenTerminalKeyboard(pty.slave());
  pty.Type("z");
  EXPECT_TRUE(keyboard->KeyAvailable());
  EXPECT_TRUE(keyboard->KeyAvailable());
  KeyPress key;
  ASSERT_TRUE(keyboard->WaitForKey(&key));
  EXPECT_EQ(key.code, 'z');
  EXPECT_FALSE(keyboard->KeyAvailable());
}

TEST(TerminalKeyboardTest, WaitForKeyWaitsForTheNextKeyPress) {
  Pty pty;
  auto keyboard = OpenTerminalKeyboard(pty.slave());
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pty.Type("\x1bOQ");
  });
  KeyPress key;
  EXPECT_TRUE(keyboard->WaitForKey(&key));
  typist.join();
  EXPECT_TRUE(key.extended);
  EXPECT_EQ(key.scan, 0x3C);
}

TEST(TerminalKeyboardTest, SignalledBreakEndsTheWait) {
  ScopedSignal interrupt(SIGINT, RequestBreakOnSignal);
  Pty pty;
  auto keyboard = OpenTerminalKeyboard(pty.slave());
  const pid_t parent = getpid();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    usleep(100000);
    kill(parent, SIGINT);
    _exit(0);
  }
  KeyPress key;
  EXPECT_FALSE(keyboard->WaitForKey(&key));
  EXPECT_TRUE(TakeBreakRequest());
  waitpid(child, nullptr, 0);
}

TEST(TerminalKeyboardTest, PendingBreakEndsTheWaitAtOnce) {
  Pty pty;
  auto keyboard = OpenTerminalKeyboard(pty.slave());
  RequestBreak();
  KeyPress key;
  EXPECT_FALSE(keyboard->WaitForKey(&key));
  EXPECT_TRUE(TakeBreakRequest());
}

TEST(TerminalKeyboardTest, HangUpEndsTheWaitAsABreak) {
  Pty pty;
  auto keyboard = OpenTerminalKeyboard(pty.slave());
  EXPECT_TRUE(keyboard->HasTerminal());
  pty.CloseMaster();
  EXPECT_FALSE(keyboard->KeyAvailable());
  EXPECT_FALSE(keyboard->HasTerminal());
  KeyPress key;
  EXPECT_FALSE(keyboard->WaitForKey(&key));
  EXPECT_TRUE(TakeBreakRequest());
}

TEST(TerminalKeyboardTest, WithoutATerminalNoKeyIsEverWaiting) {
  for (const char* path : {"/nonexistent/tty", "/dev/null"}) {
    auto keyboard = OpenTerminalKeyboard(path);
    EXPECT_FALSE(keyboard->HasTerminal()) << path;
    EXPECT_FALSE(keyboard->KeyAvailable()) << path;
    KeyPress key;
    EXPECT_FALSE(keyboard->WaitForKey(&key)) << path;
    EXPECT_TRUE(TakeBreakRequest()) << path;
  }
  auto absent = NewAbsentKeyboard();
  EXPECT_FALSE(absent->KeyAvailable());
}

TEST(TerminalKeyboardTest, OnlyOneKeyboardHoldsATerminal) {
  Pty first_pty, second_pty;
  auto first = OpenTerminalKeyboard(first_pty.slave());
  auto second = OpenTerminalKeyboard(second_pty.slave());
  EXPECT_TRUE(first->HasTerminal());
  EXPECT_FALSE(second->HasTerminal());
  EXPECT_FALSE(IsRaw(second_pty.Mode()));
}

// Runs `body` in a child that holds a keyboard on `pty`; returns the child once it is ready.
// The child has a process group of its own, with the test as its parent in the same session,
// so that a stop signal stops it even when the test's own group is orphaned (as under a job
// runner that has gone away), where the system discards such signals.
pid_t ChildWithKeyboard(const Pty& pty, void (*body)()) {
  int ready[2];
  EXPECT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    const struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    setpgid(0, 0);
    close(ready[0]);
    auto keyboard = OpenTerminalKeyboard(pty.slave());
    if (write(ready[1], "r", 1) != 1) _exit(3);
    body();
    _exit(0);
  }
  close(ready[1]);
  char byte;
  EXPECT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  return child;
}

TEST(TerminalKeyboardTest, StopGivesTheModeBackUntilTheRunContinues) {
  Pty pty;
  const termios before = pty.Mode();
  const pid_t child = ChildWithKeyboard(pty, [] {
    for (int i = 0; i < 100; ++i) usleep(100000);
  });
  ASSERT_GT(child, 0);
  EXPECT_TRUE(IsRaw(pty.Mode()));
  kill(child, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  EXPECT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(SameMode(pty.Mode(), before));
  kill(child, SIGCONT);
  bool raw_again = false;
  for (int i = 0; i < 200 && !raw_again; ++i) {
    usleep(10000);
    raw_again = IsRaw(pty.Mode());
  }
  EXPECT_TRUE(raw_again);
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
}

TEST(TerminalKeyboardTest, StopThatTheSystemDiscardsLeavesTheModeTaken) {
  // A session of its own makes the child's process group orphaned: the system discards a stop
  // signal there, so the run goes on and must still have its terminal mode.
  Pty pty;
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(done[0]);
    setsid();
    auto keyboard = OpenTerminalKeyboard(pty.slave());
    raise(SIGTSTP);  // its handler has run when raise returns
    if (write(done[1], "d", 1) != 1) _exit(3);
    pause();
    _exit(0);
  }
  close(done[1]);
  char byte;
  ASSERT_EQ(read(done[0], &byte, 1), 1);
  close(done[0]);
  EXPECT_TRUE(IsRaw(pty.Mode()));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
}

TEST(TerminalKeyboardTest, SignalThatEndsTheProcessGivesTheModeBackFirst) {
  const struct {
    const char* what;
    void (*body)();
    int sent;  // a signal the test sends to the child, or 0
  } cases[] = {
      {"Ctrl-\\ (SIGQUIT)", [] { raise(SIGQUIT); }, 0},
      {"abort", [] { abort(); }, 0},
      {"SIGUSR1 from another process", [] { usleep(10000000); }, SIGUSR1},
      {"a fault",
       [] {
         // A read-only page: a fault that no sanitizer catches before the kernel does.
         void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         *static_cast<volatile int*>(page) = 1;
       },
       0},
  };
  for (const auto& c : cases) {
    Pty pty;
    const termios before = pty.Mode();
    const pid_t child = ChildWithKeyboard(pty, c.body);
    ASSERT_GT(child, 0);
    if (c.sent != 0) kill(child, c.sent);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child) << c.what;
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
    EXPECT_TRUE(SameMode(pty.Mode(), before)) << c.what;
  }
}

}  // namespace
}  // namespace fresh
