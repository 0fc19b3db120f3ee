// Runs one program on a platform from start to end and gives its exit status. The run's end
// (StopRun, StopWithRunError, a break, exhausted memory) returns here instead of ending the
// process, so tests can run whole programs in-process and read back what they did.
#ifndef FRESH_SUPPORT_RUN_H_
#define FRESH_SUPPORT_RUN_H_

#include <cstdint>

#include "platform/platform.h"

namespace fresh {

// Installs `platform`, prepares the run (output channel on the screen, no pending error, the
// break routed to StopRun(255)), runs `program` and returns the exit status it ended with. A
// program that returns without stopping ends with status 0. An allocation that fails ends the
// run with run-time error 203.
uint16_t RunProgram(Platform& platform, void (*program)());

}  // namespace fresh

#endif  // FRESH_SUPPORT_RUN_H_
