#pragma once

#include <signal.h>

namespace fresh {

// The signals that ask the run for a break.
inline constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The set of the break signals.
inline sigset_t BreakSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kBreakSignals) sigaddset(&set, signal);
  return set;
}

// Signal dispositions taken for a while and given back: each signal's previous action is kept
// by its number, so that one can be given back alone (from a handler, where only
// async-signal-safe calls may run) or all of them at once. Nothing is given back by itself:
// the owner says when (the object is trivially destructible, so it may live in a static).
class SignalHandlers {
 public:
  using Handler = void (*)(int);
  using InfoHandler = void (*)(int, siginfo_t*, void*);
  // Whether a system call that the signal interrupts starts again (SA_RESTART) or fails with
  // EINTR, as a break needs.
  enum class Restart { kNo, kYes };

  // Installs `handler` (or SIG_IGN, SIG_DFL) for `signal` with an empty mask. False when the
  // system refuses; the signal is then not taken.
  bool Take(int signal, Handler handler, Restart restart);
  // The same with a handler that is given the signal's siginfo_t (SA_SIGINFO).
  bool Take(int signal, InfoHandler handler, Restart restart);
  // Both, unless the signal is ignored now: a disposition the parent chose to ignore (nohup)
  // stays as it is. False when left or refused.
  bool TakeUnlessIgnored(int signal, Handler handler, Restart restart);
  bool TakeUnlessIgnored(int signal, InfoHandler handler, Restart restart);

  // Gives `signal` back its previous action, if it was taken. Async-signal-safe.
  void GiveBack(int signal);
  // Gives back every signal taken, the last taken first.
  void GiveAllBack();

 private:
  bool Install(int signal, struct sigaction action);

  struct sigaction previous_[NSIG] = {};
  volatile sig_atomic_t taken_[NSIG] = {};
  // The order of first taking, for GiveAllBack: each signal once.
  int order_[NSIG] = {};
  int count_ = 0;
};

}  // namespace fresh
