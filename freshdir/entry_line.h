// One line of a directory listing: the entry's name, "<DIR>" or its size, and the date and the
// 12-hour time of its stamp.
#ifndef FRESH_FRESHDIR_ENTRY_LINE_H_
#define FRESH_FRESHDIR_ENTRY_LINE_H_

#include <cstdint>

#include "platform/dos_types.h"

namespace fresh {

// Writes spaces from `column` up to `target`, one more than the difference (20 to 25 writes
// six), or none when `column` is already past `target`; then sets `column` to `target`
// whatever was written. One print statement.
void PadToColumn(int16_t& column, int16_t target);

// Writes `entry` as one listing line, line end included:
//
//   SUB           <DIR>       3-07-90   9:41a
//   README.TXT         512     3-07-90   1:05p
//
// The name as the search gave it; "<DIR>" only for an attribute of exactly 0x10, the size in a
// six-column field for every other attribute; the month (a space before one digit), the day in
// two digits and the year minus 1900 (three digits from 2000 on); the hour on a 12-hour clock
// with "a" or "p", the minute in two digits. The gaps come from a column counter that moves by
// fixed amounts, not by what was written, so a size of seven or more digits or a year from
// 2000 on pushes the later fields right. A damaged stamp is written by the same rules.
//
// With `long_name`, the line goes on after the time with one space and the entry's long name.
void ShowEntryLine(FoundEntry entry, bool long_name = false);

}  // namespace fresh

#endif  // FRESH_FRESHDIR_ENTRY_LINE_H_
