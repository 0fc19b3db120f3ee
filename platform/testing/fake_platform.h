// A whole platform made of stand-ins, for tests that run routines or whole programs in-process:
// a recording standard output (a file unless told otherwise), a recording screen, a scripted
// keyboard, a stopped clock and in-memory drives. Constructing one installs it.
#ifndef FRESH_PLATFORM_FAKE_PLATFORM_H_
#define FRESH_PLATFORM_FAKE_PLATFORM_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/testing/fake_devices.h"
#include "platform/testing/memory_drive.h"

namespace fresh {

struct FakePlatform {
  RecordingStream output;
  RecordingStream screen{true};
  ScriptedKeyboard keyboard;
  FixedClock clock{FixedClock::At(2026, 12, 12)};
  Platform platform{{&output, &screen, &keyboard, &clock}};

  FakePlatform() { InstallPlatform(&platform); }
  ~FakePlatform() { InstallPlatform(nullptr); }

  // Mounts a new in-memory drive at `letter` and returns it; the platform owns it.
  MemoryDrive& AddDrive(char letter, std::string label = "") {
    auto drive = std::make_unique<MemoryDrive>(std::move(label));
    MemoryDrive& made = *drive;
    platform.MountDrive(letter - 'A', std::move(drive));
    return made;
  }
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_FAKE_PLATFORM_H_
