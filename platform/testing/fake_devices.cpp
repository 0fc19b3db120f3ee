/*
 * Implements the test devices. The stream logs every request whole but keeps text only up to its
 * limit. The clock switches to its later time after a counted number of readings. The keyboard
 * moves a scripted key into the typed queue only when a read finds none.
 */
#include "platform/testing/fake_devices.h"

#include <algorithm>

namespace fresh {

OutputStream::WriteResult RecordingStream::Write(std::string_view bytes) {
  writes_.emplace_back(bytes);
  // Room is zero once the limit is reached. With a limit of 10 and 8 bytes taken, a 5-byte write
  // keeps 2 and returns the failure code.
  const std::size_t room = fail_after_ > taken() ? fail_after_ - taken() : 0;
  const std::size_t take = std::min(room, bytes.size());
  text_.append(bytes.substr(0, take));
  if (take < bytes.size()) return {take, fail_code_};
  return {take, 0};
}

LocalTime FixedClock::At(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                         uint16_t minute) {
  LocalTime time;
  time.date = {year, month, day, 0};
  time.hour = hour;
  time.minute = minute;
  return time;
}

void FixedClock::ChangeAfter(int reads, LocalTime later) {
  change_at_ = reads_ + reads;
  later_ = later;
}

LocalTime FixedClock::Now() {
  if (change_at_ >= 0 && reads_ >= change_at_) now_ = later_;
  ++reads_;
  return now_;
}

bool ScriptedKeyboard::KeyAvailable() {
  ++polls_;
  if (on_poll_) on_poll_(*this);
  return !typed_.empty();
}

bool ScriptedKeyboard::WaitForKey(KeyPress* key) {
  if (typed_.empty()) {
    ++waits_;
    if (later_.empty()) return false;
    typed_.push_back(later_.front());
    later_.pop_front();
  }
  *key = typed_.front();
  typed_.pop_front();
  return true;
}

}  // namespace fresh
