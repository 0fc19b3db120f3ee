// The cached stamp conversion against the C library's.
#include "platform/linux/stamp_maker.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <random>

#include "platform/dos_types.h"
#include "platform/testing/host_tree.h"

namespace fresh {
namespace {

using testing::LocalSeconds;

// The expected value, computed entirely by localtime_r with the year clamps applied here, and
// independent of StampMaker's cache.
uint32_t LibraryStamp(time_t seconds) {
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) {
    return seconds < 0 ? PackDateTime({1980, 1, 1, 0, 0, 0})
                       : PackDateTime({2107, 12, 31, 23, 59, 58});
  }
  if (local.tm_year + 1900 < 1980) return PackDateTime({1980, 1, 1, 0, 0, 0});
  if (local.tm_year + 1900 > 2107) return PackDateTime({2107, 12, 31, 23, 59, 58});
  return PackDateTime(
      {static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
       static_cast<uint16_t>(local.tm_mday), static_cast<uint16_t>(local.tm_hour),
       static_cast<uint16_t>(local.tm_min), static_cast<uint16_t>(std::min(local.tm_sec, 59))});
}

// The cached conversion against the C library's, in zones with daylight saving time (a
// half-hour one among them), zones far from UTC, and one that counts leap seconds where the
// system has it; over random times and every few minutes around the changes of offset.
TEST(StampMakerTest, AgreesWithTheCLibrary) {
  // POSIX TZ strings reverse the sign: "XXX-13" is thirteen hours east of UTC, and "YYY+11:45" is
  // eleven hours forty-five minutes west.
  std::vector<const char*> zones = {"UTC0",
                                    "EST5EDT,M3.2.0,M11.1.0",
                                    "GMT0BST,M3.5.0/1,M10.5.0",
                                    "LHST-10:30LHDT-11,M10.1.0,M4.1.0",
                                    "XXX-13",
                                    "YYY+11:45"};
  // Zones read from the system's zoneinfo are tested only where the files exist.
  if (access("/usr/share/zoneinfo/right/UTC", R_OK) == 0) zones.push_back("right/UTC");
  if (access("/usr/share/zoneinfo/Europe/Berlin", R_OK) == 0) zones.push_back("Europe/Berlin");
  // A fixed seed, so that a failing time recurs on each run.
  std::mt19937_64 random(11);
  for (const char* zone : zones) {
    testing::ScopedTimeZone tz(zone);
    // A new maker for each zone, since its cached days hold the offsets of the zone that was in
    // force when they were filled.
    StampMaker maker;
    std::vector<time_t> times = {0,
                                 -1,
                                 315532800,
                                 4354819199,
                                 4354819200,
                                 -2208988800,
                                 LocalSeconds({1980, 1, 1, 10, 11, 12}),
                                 LocalSeconds({1979, 12, 31, 23, 59, 59}),
                                 LocalSeconds({2107, 12, 31, 23, 59, 58}),
                                 LocalSeconds({2107, 12, 31, 23, 59, 59})};
    for (int i = 0; i < 20000; ++i) {
      // Times from -500000000 to 4499999999 seconds, covering both clamps.
      times.push_back(static_cast<time_t>(random() % 5000000000) - 500000000);
    }
    for (const int year : {1985, 2024, 2040}) {
      // Forty-five days from March 1 and from October 1 reach every offset change of the
      // rule-based zones above, including the ones in early April and early November.
      const time_t march = LocalSeconds({static_cast<uint16_t>(year), 3, 1, 0, 0, 0});
      const time_t october = LocalSeconds({static_cast<uint16_t>(year), 10, 1, 0, 0, 0});
      // A step of 421 seconds moves the sampled second within the minute from one sample to the
      // next; each window gets about 9,236 samples.
      for (time_t t = march; t < march + 45 * 86400; t += 7 * 60 + 1) times.push_back(t);
      for (time_t t = october; t < october + 45 * 86400; t += 7 * 60 + 1) times.push_back(t);
    }
    for (const time_t t : times) {
      // ASSERT stops at the first mismatch and reports the zone and time.
      ASSERT_EQ(maker.Stamp({t, 0}), LibraryStamp(t)) << zone << " at " << t;
    }
  }
}

}  // namespace
}  // namespace fresh
