/*
 * Turns a file's modification time into a packed DOS date and time in local time, clamped to the
 * years 1980 to 2107. Stamp caches, per UTC day, whether the UTC offset stays the same all day,
 * along with the packed midnights of the two local days that the UTC day overlaps. A cached day is
 * then stamped with plain arithmetic. Days that fail the check, or times far outside the range, go
 * through localtime_r in LibraryStamp.
 */
#include "platform/linux/stamp_maker.h"

#include <time.h>

#include <algorithm>

#include "platform/dos_types.h"

namespace fresh {
namespace {

const uint32_t kEarliestStamp = PackDateTime({1980, 1, 1, 0, 0, 0});
const uint32_t kLatestStamp = PackDateTime({2107, 12, 31, 23, 59, 58});
constexpr int64_t kSecondsPerDay = 86400;

uint32_t PackLocal(int64_t year, int month, int day, int hour, int minute, int second) {
  // Years outside the DOS range give the first or last stamp. A leap second's tm_sec of 60 is
  // lowered to 59.
  if (year < 1980) return kEarliestStamp;
  if (year > 2107) return kLatestStamp;
  return PackDateTime({static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                       static_cast<uint16_t>(day), static_cast<uint16_t>(hour),
                       static_cast<uint16_t>(minute), static_cast<uint16_t>(std::min(second, 59))});
}

uint32_t LibraryStamp(time_t seconds) {
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) {
    // localtime_r fails only for times far from the present, so the sign of `seconds` picks the
    // clamp.
    return seconds < 0 ? kEarliestStamp : kLatestStamp;
  }
  return PackLocal(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min, local.tm_sec);
}

// C++ division truncates toward zero, so one is subtracted when the remainder is nonzero and the
// signs differ: -1 / 86400 gives 0 with a remainder of -1, and the result is -1.
int64_t FloorDivide(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

struct Civil {
  int64_t year;
  int month, day, hour, minute, second;
};

// The calendar date and time of `seconds` after 1970-01-01 00:00, leap seconds not counted
// (the days-to-civil conversion of the proleptic Gregorian calendar).
Civil CivilOf(int64_t seconds) {
  const int64_t days = FloorDivide(seconds, kSecondsPerDay);
  // In 0..86399 because `days` is floored.
  const int64_t rest = seconds - days * kSecondsPerDay;
  const int64_t shifted = days + 719468;  // from 0000-03-01
  // An era is 400 Gregorian years of 146097 days, so day_of_era falls in 0..146096.
  const int64_t era = FloorDivide(shifted, 146097);
  const int64_t day_of_era = shifted - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // The year of the era starts in March, so February, with its leap day, is the last month.
  const int64_t month_index = (5 * day_of_year + 2) / 153;  // from March
  Civil civil;
  civil.day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  // Indexes 10 and 11 are January and February, which belong to the next calendar year (line
  // below).
  civil.month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  civil.year = year_of_era + era * 400 + (civil.month <= 2);
  civil.hour = static_cast<int>(rest / 3600);
  civil.minute = static_cast<int>(rest / 60 % 60);
  civil.second = static_cast<int>(rest % 60);
  return civil;
}

// Compares the plain conversion of local seconds with the library's fields; they differ in zones
// that count leap seconds.
bool Agrees(const Civil& civil, const struct tm& local) {
  return civil.year == local.tm_year + 1900 && civil.month == local.tm_mon + 1 &&
         civil.day == local.tm_mday && civil.hour == local.tm_hour &&
         civil.minute == local.tm_min && civil.second == local.tm_sec;
}

}  // namespace

uint32_t StampMaker::Stamp(const struct timespec& modified) {
  const int64_t seconds = modified.tv_sec;
  // About 34,800 years each way: the day number still fits in int32 and the arithmetic cannot
  // overflow.
  constexpr int64_t kFar = int64_t{1} << 40;  // far beyond 2107 either way
  if (seconds < -kFar || seconds > kFar) return LibraryStamp(static_cast<time_t>(seconds));
  const int64_t number = FloorDivide(seconds, kSecondsPerDay);
  // The table size is a power of two, so the mask gives a slot even for negative day numbers: day
  // -1 becomes 0xFFFF...FFFF, masked to slot 8191.
  Day& day = days_[static_cast<uint64_t>(number) & (days_.size() - 1)];
  if (day.number != number) {
    day.number = static_cast<int32_t>(number);
    // Marked before the check, so a failed check, or a failing localtime_r, leaves the day to the
    // library.
    day.dates[0] = kNotUniform;
    const time_t first = static_cast<time_t>(number * kSecondsPerDay);
    // The first and last second of the UTC day, both checked so that an offset change inside the
    // day is caught.
    const time_t last = first + kSecondsPerDay - 1;
    struct tm at_first, at_last;
    // Leap-second time zones and days with a change of offset fail the check and stay with the
    // C library.
    if (localtime_r(&first, &at_first) != nullptr && localtime_r(&last, &at_last) != nullptr &&
        at_first.tm_gmtoff == at_last.tm_gmtoff &&
        Agrees(CivilOf(first + at_first.tm_gmtoff), at_first) &&
        Agrees(CivilOf(last + at_last.tm_gmtoff), at_last)) {
      day.offset = static_cast<int32_t>(at_first.tm_gmtoff);
      for (int i = 0; i < 2; ++i) {
        // With a negative offset the UTC day begins on the previous local day: at offset -5 hours,
        // 03:00 UTC on day N is 22:00 local on day N-1, so the two days are N-1 and N. Otherwise
        // they are N and N+1.
        const Civil date = CivilOf((number + (day.offset < 0 ? -1 : 0) + i) * kSecondsPerDay);
        day.dates[i] = date.year < 1980   ? kClampedEarly
                       : date.year > 2107 ? kClampedLate
                                          : PackLocal(date.year, date.month, date.day, 0, 0, 0);
      }
    }
  }
  if (day.dates[0] == kNotUniform) return LibraryStamp(static_cast<time_t>(seconds));
  const int64_t local = seconds + day.offset;
  const int64_t local_day = FloorDivide(local, kSecondsPerDay);
  // Index 0 when the local day is the first of the two, else 1.
  const uint32_t date = day.dates[local_day != number + (day.offset < 0 ? -1 : 0)];
  if (date == kClampedEarly) return kEarliestStamp;
  if (date == kClampedLate) return kLatestStamp;
  const auto time_of_day = static_cast<uint32_t>(local - local_day * kSecondsPerDay);
  // Uses DOS time bits hour<<11, minute<<5 and seconds/2: 13:45:30 gives 13<<11 | 45<<5 | 15, ORed
  // into the date half.
  return date | (time_of_day / 3600) << 11 | (time_of_day / 60 % 60) << 5 | time_of_day % 60 / 2;
}

}  // namespace fresh
