#include "platform/linux/system_clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "platform/testing/host_tree.h"

namespace fresh {
namespace {

// Day of the week of a date by Zeller's rule, 0 for Sunday.
int DayOfWeek(int year, int month, int day) {
  if (month < 3) {
    month += 12;
    year -= 1;
  }
  const int h = (day + 13 * (month + 1) / 5 + year + year / 4 - year / 100 + year / 400) % 7;
  return (h + 6) % 7;
}

// The clock against the C library's own local time, in two zones half a day apart: the fields
// must follow the zone, not the UTC time.
TEST(SystemClockTest, GivesTheLocalDateAndTime) {
  for (const char* zone : {"UTC0", "XXX-13", "YYY+11"}) {
    testing::ScopedTimeZone tz(zone);
    auto clock = NewSystemClock();
    LocalTime now;
    struct tm expected = {};
    // Retry when the second ticked between the two readings.
    for (int attempt = 0; attempt < 5; ++attempt) {
      const time_t before = time(nullptr);
      now = clock->Now();
      if (time(nullptr) != before) continue;
      localtime_r(&before, &expected);
      break;
    }
    EXPECT_EQ(now.date.year, expected.tm_year + 1900) << zone;
    EXPECT_EQ(now.date.month, expected.tm_mon + 1) << zone;
    EXPECT_EQ(now.date.day, expected.tm_mday) << zone;
    EXPECT_EQ(now.hour, expected.tm_hour) << zone;
    EXPECT_EQ(now.minute, expected.tm_min) << zone;
    EXPECT_EQ(now.second, expected.tm_sec) << zone;
    EXPECT_EQ(now.date.day_of_week, DayOfWeek(now.date.year, now.date.month, now.date.day)) << zone;
  }
}

}  // namespace
}  // namespace fresh
