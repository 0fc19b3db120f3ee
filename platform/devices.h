// The devices a run uses besides its drives: the standard output stream, the screen, the
// keyboard and the clock. Abstract so that tests can put recording, scripted and stopped
// stand-ins in their place.
#ifndef FRESH_PLATFORM_DEVICES_H_
#define FRESH_PLATFORM_DEVICES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos_types.h"

namespace fresh {

class OutputStream {
 public:
  OutputStream() = default;
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;
  virtual ~OutputStream() = default;

  // True for a character device (terminal, printer, null device); false for a file or pipe.
  virtual bool IsCharacterDevice() = 0;

  struct WriteResult {
    std::size_t written = 0;  // bytes the stream took
    uint16_t error = 0;       // 0, or the DOS code of the failure that stopped the write
  };
  // Hands `bytes` to the stream in one request. A stream may take fewer bytes without an error
  // (a full disk); the caller decides what that means.
  virtual WriteResult Write(std::string_view bytes) = 0;
};

// One key as the keyboard delivers it, already in DOS key codes: an ordinary key is `code`
// alone (scan 0 and extended false); an extended key is code 0 followed by `scan`.
struct KeyPress {
  uint8_t code = 0;
  uint8_t scan = 0;
  bool extended = false;
};

class Keyboard {
 public:
  Keyboard() = default;
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;
  virtual ~Keyboard() = default;

  // True when a key can be read without waiting. Consumes nothing.
  virtual bool KeyAvailable() = 0;

  // Waits for the next key. Returns false, without a key, when a break arrived while waiting.
  virtual bool WaitForKey(KeyPress* key) = 0;
};

// The local date and time of the system clock.
struct LocalTime {
  DosDate date;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
};

class Clock {
 public:
  Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_DEVICES_H_
