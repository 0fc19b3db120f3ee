/*
 * Installs signal dispositions with sigaction and keeps, for each signal number, the action that
 * was in force before the first install, so that it can be put back later. Both Take overloads and
 * both TakeUnlessIgnored overloads build a sigaction and pass it to Install, which records the
 * earlier action, sets taken_ and adds the signal to order_. GiveBack restores one signal and
 * clears its mark. GiveAllBack restores every signal in the reverse order of first taking.
 */
#include "platform/linux/signal_handlers.h"

#include <algorithm>

namespace fresh {
namespace {

bool Ignored(int signal) {
  struct sigaction current;
  // A failed query also counts as ignored, so TakeUnlessIgnored then leaves the signal as it is.
  return sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN;
}

struct sigaction Action(int flags, SignalHandlers::Restart restart) {
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags | (restart == SignalHandlers::Restart::kYes ? SA_RESTART : 0);
  return action;
}

}  // namespace

bool SignalHandlers::Take(int signal, Handler handler, Restart restart) {
  struct sigaction action = Action(0, restart);
  action.sa_handler = handler;
  return Install(signal, action);
}

bool SignalHandlers::Take(int signal, InfoHandler handler, Restart restart) {
  struct sigaction action = Action(SA_SIGINFO, restart);
  action.sa_sigaction = handler;
  return Install(signal, action);
}

bool SignalHandlers::TakeUnlessIgnored(int signal, Handler handler, Restart restart) {
  return !Ignored(signal) && Take(signal, handler, restart);
}

bool SignalHandlers::TakeUnlessIgnored(int signal, InfoHandler handler, Restart restart) {
  return !Ignored(signal) && Take(signal, handler, restart);
}

bool SignalHandlers::Install(int signal, struct sigaction action) {
  // Keeps the index inside previous_, taken_ and order_; 0, negative numbers and NSIG are refused.
  if (signal <= 0 || signal >= NSIG) return false;
  // Taken twice: the first previous action is the one to give back.
  struct sigaction previous;
  if (sigaction(signal, &action, &previous) != 0) return false;
  // Only the first taking records `previous`; a later one would otherwise store our own handler.
  if (!taken_[signal]) {
    previous_[signal] = previous;
    taken_[signal] = 1;
    // GiveBack clears taken_ but leaves order_, so a signal taken again is not appended twice;
    // order_ never holds more than NSIG entries.
    if (std::find(order_, order_ + count_, signal) == order_ + count_) order_[count_++] = signal;
  }
  return true;
}

void SignalHandlers::GiveBack(int signal) {
  if (signal <= 0 || signal >= NSIG || !taken_[signal]) return;
  // Cleared before the restore, so a second GiveBack, from a handler and then from GiveAllBack,
  // does nothing.
  taken_[signal] = 0;
  sigaction(signal, &previous_[signal], nullptr);
}

void SignalHandlers::GiveAllBack() {
  // Restoring last-taken first undoes the installs in reverse.
  for (int i = count_ - 1; i >= 0; --i) GiveBack(order_[i]);
  count_ = 0;
}

}  // namespace fresh
