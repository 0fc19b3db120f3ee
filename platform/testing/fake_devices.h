// Stand-in devices for tests: an output stream that records what it is given and fails on
// demand, a clock that stands still until told otherwise, and a keyboard that plays a script.
#ifndef FRESH_PLATFORM_FAKE_DEVICES_H_
#define FRESH_PLATFORM_FAKE_DEVICES_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/devices.h"

namespace fresh {

class RecordingStream : public OutputStream {
 public:
  explicit RecordingStream(bool character_device = false) : device_(character_device) {}

  // After `bytes` more bytes have been taken, every write fails with `code` (taking what fits).
  void FailAfter(std::size_t bytes, uint16_t code) {
    fail_after_ = taken() + bytes;
    fail_code_ = code;
  }
  // After `bytes` more bytes have been taken, writes take only what fits, without an error,
  // as a full disk does.
  void FillAfter(std::size_t bytes) {
    fail_after_ = taken() + bytes;
    fail_code_ = 0;
  }

  void set_character_device(bool device) { device_ = device; }
  const std::string& text() const { return text_; }
  // Every write request, as handed over (before any failure cut it short).
  const std::vector<std::string>& writes() const { return writes_; }

  bool IsCharacterDevice() override { return device_; }
  WriteResult Write(std::string_view bytes) override;

 private:
  std::size_t taken() const { return text_.size(); }

  bool device_;
  std::string text_;
  std::vector<std::string> writes_;
  std::size_t fail_after_ = static_cast<std::size_t>(-1);
  uint16_t fail_code_ = 0;
};

class FixedClock : public Clock {
 public:
  explicit FixedClock(LocalTime now = {}) : now_(now) {}
  static LocalTime At(uint16_t year, uint16_t month, uint16_t day, uint16_t hour = 12,
                      uint16_t minute = 0);

  void Set(LocalTime now) { now_ = now; }
  // After `reads` more readings, the clock shows `later`.
  void ChangeAfter(int reads, LocalTime later);
  int reads() const { return reads_; }

  LocalTime Now() override;

 private:
  LocalTime now_;
  int reads_ = 0;
  int change_at_ = -1;
  LocalTime later_;
};

// Keys are either typed already (waiting to be read) or typed only once a read waits for one,
// as a user does during a pause. A wait with no key left in the script behaves as a break.
class ScriptedKeyboard : public Keyboard {
 public:
  static KeyPress Key(uint8_t code) { return {code, 0, false}; }
  static KeyPress Extended(uint8_t scan) { return {0, scan, true}; }

  void Type(KeyPress key) { typed_.push_back(key); }
  void TypeWhenWaiting(KeyPress key) { later_.push_back(key); }
  // Called at every KeyAvailable, before it answers: lets a test type keys at a chosen moment.
  void OnPoll(std::function<void(ScriptedKeyboard&)> hook) { on_poll_ = std::move(hook); }

  int polls() const { return polls_; }
  int waits() const { return waits_; }  // reads that found no key typed and had to wait
  std::size_t unread() const { return typed_.size() + later_.size(); }

  bool KeyAvailable() override;
  bool WaitForKey(KeyPress* key) override;

 private:
  std::deque<KeyPress> typed_;
  std::deque<KeyPress> later_;
  std::function<void(ScriptedKeyboard&)> on_poll_;
  int polls_ = 0;
  int waits_ = 0;
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_FAKE_DEVICES_H_
