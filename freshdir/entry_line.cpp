/*
 * Writes one listing line field by field through the output channel. The gaps come from a column
 * counter that moves by the name's length and then by fixed advances, not by what was actually
 * written. PadToColumn turns the counter into spaces before the size or "<DIR>", before the date
 * and before the time. CloseStatement ends each print statement along the way.
 */
#include "freshdir/entry_line.h"

#include "support/output_channel.h"

namespace fresh {
namespace {

// Where each field starts from, counted from 1. The counter advances by the name's length and
// then by fixed amounts, so the pads decide the gaps.
constexpr int16_t kDirMarkColumn = 14;
constexpr int16_t kSizeColumn = 16;
constexpr int16_t kDateColumn = 25;
constexpr int16_t kTimeColumn = 35;
constexpr int16_t kSizeFieldAdvance = 6;  // for "<DIR>" too, although it has five characters
constexpr int16_t kDateAdvance = 8;
constexpr int16_t kSizeWidth = 6;

void WriteDate(const DateTimeParts& parts) {
  if (parts.month < 10) WriteChar(' ');
  WriteNumber(parts.month);
  WriteChar('-');
  CloseStatement();
  WriteTwoDigits(parts.day);
  WriteChar('-');
  // The year 2026 prints as 126, so years from 2000 on take one more column than the counter
  // allows for.
  WriteNumber(static_cast<int64_t>(parts.year) - 1900);
  CloseStatement();
}

void WriteTime(const DateTimeParts& parts, const std::string* long_name) {
  const bool afternoon = parts.hour >= 12;
  // Hour 0 becomes 12, and hours past 12 lose 12; 12 itself stays 12. A damaged hour of 31 prints
  // 19 with "p", and 24 prints 12 with "p".
  const uint16_t hour = parts.hour == 0 ? 12 : parts.hour > 12 ? parts.hour - 12 : parts.hour;
  WriteNumber(hour);
  WriteChar(':');
  CloseStatement();
  WriteTwoDigits(parts.minute);
  WriteChar(afternoon ? 'p' : 'a');
  if (long_name != nullptr) {
    WriteChar(' ');
    WriteLongText(*long_name);
  }
  WriteLineEnd();
  CloseStatement();
}

}  // namespace

void PadToColumn(int16_t& column, int16_t target) {
  if (column <= target) {
    for (int i = column; i <= target; ++i) WriteChar(' ');
  }
  column = target;
  CloseStatement();
}

void ShowEntryLine(FoundEntry entry, bool long_name) {
  int16_t column = 1;
  const DateTimeParts parts = UnpackDateTime(entry.date_time);

  WriteText(entry.name);
  CloseStatement();
  column = static_cast<int16_t>(column + entry.name.size());

  if (entry.attribute == kDirectory) {
    PadToColumn(column, kDirMarkColumn);
    WriteText("<DIR>");
  } else {
    PadToColumn(column, kSizeColumn);
    WriteNumber(entry.size, kSizeWidth);
  }
  CloseStatement();
  // For README.TXT the counter is 11 after the name and 16 after padding, and the advance makes it
  // 22; padding to 25 then writes four spaces before the date.
  column = static_cast<int16_t>(column + kSizeFieldAdvance);

  PadToColumn(column, kDateColumn);
  WriteDate(parts);
  column = static_cast<int16_t>(column + kDateAdvance);

  PadToColumn(column, kTimeColumn);
  WriteTime(parts, long_name ? &entry.long_name : nullptr);
}

}  // namespace fresh
