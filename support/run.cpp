/*
 * Runs one program on a platform and returns the status its run ended with.
 */
#include "support/run.h"

#include <new>

#include "support/output_channel.h"
#include "support/termination.h"

namespace fresh {

uint16_t RunProgram(Platform& platform, void (*program)()) {
  InstallPlatform(&platform);
  platform.StartRun();
  OpenChannelOnScreen();
  platform.SetBreakHandler([] { StopRun(255); });
  try {
    // Nesting lets the outer handler catch a RunEnded that leaves the bad_alloc handler.
    try {
      program();
      StopRun(0);
    } catch (const std::bad_alloc&) {
      StopWithRunError(kOutOfMemory);
    }
  } catch (const RunEnded& ended) {
    return ended.status;
  }
}

}  // namespace fresh
