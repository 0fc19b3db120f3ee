// Every run ends here: the normal end, the Esc abort and the user's break through StopRun, and
// every error through StopWithRunError with its one-line report.
#ifndef FRESH_SUPPORT_TERMINATION_H_
#define FRESH_SUPPORT_TERMINATION_H_

#include <cstdint>
#include <source_location>
#include <string>

#include "support/bounded_string.h"

namespace fresh {

// Ends the run with `status` and no report: passes on the buffered output, gives back the
// handlers the run took over, and ends the process.
[[noreturn]] void StopRun(uint16_t status);

// Ends the run as StopRun does, with exit status `code`, after writing the report
// "Runtime error NNN at SSSS:OOOO." straight to the standard output, unbuffered (or, when the
// standard output cannot take it, to the standard error). The location is a fixed pair for the
// place in the program that detected the error.
[[noreturn]] void StopWithRunError(uint16_t code,
                                   std::source_location where = std::source_location::current());

// An empty line, the message as a line, then StopRun(status).
[[noreturn]] void FatalExit(const BoundedString<>& message, uint16_t status);

// The report line for `code` detected at `where`, line end included.
std::string RunErrorReport(uint16_t code, std::source_location where);

}  // namespace fresh

#endif  // FRESH_SUPPORT_TERMINATION_H_
