// The scan's keyboard check at the start of every visit: any key pauses until the next key,
// Esc (as the first or the second code read) aborts.
#ifndef FRESH_FRESHSCAN_KEYBOARD_POLL_H_
#define FRESH_FRESHSCAN_KEYBOARD_POLL_H_

namespace fresh {

inline constexpr int kEscKey = 27;

// Returns at once when no key waits. Otherwise reads one code and, unless it is Esc, one more,
// waiting for it when none is typed: that wait is the pause. Esc at either read aborts.
void PollKeyboard();

// Puts the directories back, prints an empty line and "Pressed <Esc> before all files were
// searched.", and ends the run with status 1.
[[noreturn]] void AbortScan();

}  // namespace fresh

#endif  // FRESH_FRESHSCAN_KEYBOARD_POLL_H_
