// The user's break as it arrives from outside (a signal): a flag that is safe to set from a
// signal handler and that the platform polls at every DOS service.
#ifndef FRESH_PLATFORM_BREAK_H_
#define FRESH_PLATFORM_BREAK_H_

namespace fresh {

// Async-signal-safe.
void RequestBreak();
bool BreakRequested();
// Returns whether a break was requested, and clears the request.
bool TakeBreakRequest();

}  // namespace fresh

#endif  // FRESH_PLATFORM_BREAK_H_
