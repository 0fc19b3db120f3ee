/*
 * Provides the Clock that NewSystemClock returns. Now reads time() and converts it to local fields
 * with localtime_r, reusing the previous result while the second is unchanged.
 */
#include "platform/linux/system_clock.h"

#include <time.h>

#include <limits>

namespace fresh {
namespace {

class SystemClock : public Clock {
 public:
  // A program may ask once per file; the conversion runs once per second.
  LocalTime Now() override {
    const time_t now = time(nullptr);
    // Calls within the same second return the cached fields without a second conversion.
    if (now == last_second_) return last_;
    last_second_ = now;
    last_ = Convert(now);
    return last_;
  }

 private:
  static LocalTime Convert(time_t now) {
    struct tm local = {};
    localtime_r(&now, &local);
    LocalTime result;
    result.date.year = static_cast<uint16_t>(local.tm_year + 1900);
    result.date.month = static_cast<uint16_t>(local.tm_mon + 1);
    result.date.day = static_cast<uint16_t>(local.tm_mday);
    // tm_wday already counts from 0 for Sunday.
    result.date.day_of_week = static_cast<uint16_t>(local.tm_wday);
    result.hour = static_cast<uint16_t>(local.tm_hour);
    result.minute = static_cast<uint16_t>(local.tm_min);
    result.second = static_cast<uint16_t>(local.tm_sec);
    return result;
  }

  // The smallest time_t, which time() does not return, so the first Now always converts.
  time_t last_second_ = std::numeric_limits<time_t>::min();
  LocalTime last_;
};

}  // namespace

std::unique_ptr<Clock> NewSystemClock() { return std::make_unique<SystemClock>(); }

}  // namespace fresh
