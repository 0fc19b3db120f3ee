/*
 * Holds the user's break in one flag: a signal handler sets it, BreakRequested reads it, and
 * TakeBreakRequest reads and clears it.
 */
#include "platform/break.h"

#include <csignal>

namespace fresh {
namespace {

volatile std::sig_atomic_t break_requested = 0;

}  // namespace

void RequestBreak() { break_requested = 1; }

bool BreakRequested() { return break_requested != 0; }

bool TakeBreakRequest() {
  if (break_requested == 0) return false;
  // Cleared only after it was seen set, so one request makes exactly one call return true.
  break_requested = 0;
  return true;
}

}  // namespace fresh
