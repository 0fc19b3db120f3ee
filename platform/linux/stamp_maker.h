// DOS stamps of host modification times.
#ifndef FRESH_PLATFORM_LINUX_STAMP_MAKER_H_
#define FRESH_PLATFORM_LINUX_STAMP_MAKER_H_

#include <time.h>

#include <array>
#include <cstdint>

namespace fresh {

// DOS stamps (local time, clamped to 1980..2107) of host modification times. It keeps the UTC
// offset of the days it has met, so that the C library's conversion runs about once per day
// rather than once per entry; a day in which the offset changes is converted entry by entry.
class StampMaker {
 public:
  uint32_t Stamp(const struct timespec& modified);

 private:
  // 16 bytes, so that the table stays in the cache between the system calls of a walk.
  struct Day {
    int32_t number = INT32_MIN;  // days since 1970-01-01 UTC
    int32_t offset = 0;          // seconds east of UTC, all day long
    // The stamps of midnight of the two local days that the UTC day overlaps, or a mark: the
    // year is clamped, or (in the first) the day is to be converted with the C library.
    uint32_t dates[2] = {};
  };
  static constexpr uint32_t kNotUniform = 0xFFFFFFFF;
  static constexpr uint32_t kClampedEarly = 1;  // no stamp has a date part of 0
  static constexpr uint32_t kClampedLate = 2;
  // By day number: any twenty-two years without a collision, as the stamps of a system spread
  // over many years (a table of eleven missed one entry in five on such a tree).
  std::array<Day, 8192> days_;
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_LINUX_STAMP_MAKER_H_
