// The text output channel that everything the programs print goes through: field-width writes
// into a 128-character buffer, passed on to the stream when full, at the end of each statement
// on a character device, and at the end of the run. A failed write leaves a pending I/O error;
// the I/O check after each statement turns it into a stop with the run-time error report.
//
// A print statement is one or more writes, possibly closed by WriteLineEnd, then EndStatement
// and CheckIoError.
#ifndef FRESH_SUPPORT_OUTPUT_CHANNEL_H_
#define FRESH_SUPPORT_OUTPUT_CHANNEL_H_

#include <cstdint>
#include <source_location>
#include <string_view>

#include "support/bounded_string.h"

namespace fresh {

inline constexpr std::size_t kChannelBufferSize = 128;

// Writes: each does nothing at all while an I/O error is pending. A width greater than what is
// written pads with leading spaces; a width of 0 or less means no field. Nothing is ever cut.
void WriteText(const BoundedString<>& text, int16_t width = 0);
void WriteChar(char c, int16_t width = 0);
// A long name or path, which may be longer than a 255-character string: written whole.
void WriteLongText(std::string_view text);
// Decimal, a minus sign for negative values, no grouping. Takes any 64-bit value so that true
// sizes and totals print in full.
void WriteNumber(int64_t value, int16_t width = 0);
// Carriage return and line feed.
void WriteLineEnd();

// Closes a print statement: on a character device the buffer is passed on at once.
void EndStatement();

// The I/O check: stops the run with the pending error's report, located at the caller.
void CheckIoError(std::source_location where = std::source_location::current());

// Closes a print statement and makes its I/O check: EndStatement, then CheckIoError located at
// the caller, so that every statement is a place of detection of its own.
void CloseStatement(std::source_location where = std::source_location::current());

// The error left by a failed write or directory change; 0 when none is pending.
uint16_t PendingIoError();

// Binds the channel to the standard output stream as the run received it, opens it for output
// and asks whether the stream is a character device; then makes the I/O check.
void BindStandardOutput();

// A value below 10 with a leading zero; larger values in full. One statement, then the check.
void WriteTwoDigits(uint16_t value);

// Run machinery, used by the start and the end of a run.
// Opens the channel on the screen, empty, as a run starts.
void OpenChannelOnScreen();
// Passes on whatever the buffer holds, ignoring any failure, and closes the channel.
void CloseChannel();

}  // namespace fresh

#endif  // FRESH_SUPPORT_OUTPUT_CHANNEL_H_
