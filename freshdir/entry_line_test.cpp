/*
 * Tests the listing line and its padding by running each call as a whole program on a FakePlatform
 * and comparing the fake standard output byte for byte, line end included. RunBound stores the
 * body in the file-level pointer, and RunBody calls it after binding the output. RunBound returns
 * RunProgram's status, so a failed write shows up as that status. The cases cover every kind of
 * row, the twelve-hour clock, damaged stamps, a write that fails partway through, and padding from
 * before, at and past the target.
 */
#include "freshdir/entry_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/dos_types.h"
#include "platform/testing/fake_platform.h"
#include "support/output_channel.h"
#include "support/run.h"

namespace fresh {
namespace {

// Runs `body` as a whole run with its output bound to the fake standard output.
std::function<void()>* running_body = nullptr;
void RunBody() {
  BindStandardOutput();
  (*running_body)();
}
uint16_t RunBound(FakePlatform& fake, std::function<void()> body) {
  // The pointer refers to the local `body`, so it is valid only until RunProgram returns.
  running_body = &body;
  return RunProgram(fake.platform, RunBody);
}

struct LineCase {
  const char* name;
  uint8_t attribute;
  int64_t size;
  DateTimeParts stamp;
  const char* expected;  // without the line end
};

TEST(ShowEntryLineTest, LaysOutEachKindOfRow) {
  // For "SUB", the name leaves the counter at 4 and padding to 14 writes 11 spaces. "<DIR>" ends
  // at 19 and the advance gives 20. Padding to 25 writes six spaces, and the month's leading space
  // makes seven before "3-07-90".
  const LineCase cases[] = {
      // Directory and file rows one column apart from the date on.
      {"SUB", kDirectory, 0, {1990, 3, 7, 9, 41, 0}, "SUB           <DIR>       3-07-90   9:41a"},
      {"README.TXT",
       kArchive,
       512,
       {1990, 3, 7, 13, 5, 0},
       "README.TXT         512     3-07-90   1:05p"},
      // Twelve-character names: two spaces before <DIR>, four before the size field.
      {"ABCDEFGH.IJK",
       kDirectory,
       0,
       {1995, 10, 31, 0, 5, 0},
       "ABCDEFGH.IJK  <DIR>      10-31-95   12:05a"},
      {"ABCDEFGH.IJK",
       kArchive,
       0,
       {1999, 11, 1, 12, 0, 0},
       "ABCDEFGH.IJK         0    11-01-99   12:00p"},
      {"X",
       kArchive,
       999999,
       {1980, 12, 25, 23, 59, 0},
       "X               999999    12-25-80   11:59p"},
      // Seven digits and more push the date and the time right; sizes are never wrapped.
      {"BIG.DAT",
       kArchive,
       1234567,
       {1990, 3, 7, 11, 59, 0},
       "BIG.DAT         1234567     3-07-90   11:59a"},
      {"HUGE.IMG",
       kArchive,
       3221225472,
       {2026, 12, 12, 9, 41, 0},
       "HUGE.IMG        3221225472    12-12-126   9:41a"},
      // A directory with any other bit gets a file row.
      {"DIRARC",
       kDirectory | kArchive,
       0,
       {1990, 3, 7, 1, 0, 0},
       "DIRARC               0     3-07-90   1:00a"},
      {"DIRHID",
       kDirectory | kHidden,
       0,
       {1990, 3, 7, 10, 10, 0},
       "DIRHID               0     3-07-90   10:10a"},
      {"FILE.TXT",
       kArchive | kReadOnly,
       100,
       {2026, 12, 12, 14, 7, 0},
       "FILE.TXT           100    12-12-126   2:07p"},
      {"LABEL",
       kVolumeLabel,
       0,
       {1990, 3, 7, 8, 0, 0},
       "LABEL                0     3-07-90   8:00a"},
      // A year from 2000 on has three digits and moves the time one column right.
      {"NEW",
       kDirectory,
       0,
       {2001, 1, 2, 12, 30, 0},
       "NEW           <DIR>       1-02-101   12:30p"},
      // Damaged stamps: month 0, day 0, hours past 23, minutes past 59, months past 12.
      {"DAMAGED",
       kArchive,
       1,
       {1990, 0, 0, 31, 63, 0},
       "DAMAGED              1     0-00-90   19:63p"},
      {"LATE",
       kArchive,
       1,
       {1990, 15, 31, 24, 60, 0},
       "LATE                 1    15-31-90   12:60p"},
  };
  for (const LineCase& c : cases) {
    // A new fake for each case, so the output text holds only that case's line.
    FakePlatform fake;
    FoundEntry entry;
    entry.name = c.name;
    entry.attribute = c.attribute;
    entry.size = c.size;
    entry.date_time = PackDateTime(c.stamp);
    EXPECT_EQ(RunBound(fake, [&] { ShowEntryLine(entry); }), 0);
    EXPECT_EQ(fake.output.text(), std::string(c.expected) + "\r\n") << c.name;
  }
}

// The name "A" leaves the counter at 2, so 15 spaces and the six-wide "     0" come before the
// date; only the time differs between cases.
TEST(ShowEntryLineTest, WritesTheTwelveHourClock) {
  struct ClockCase {
    uint16_t hour, minute;
    const char* time;
  } cases[] = {
      {0, 0, "12:00a"},   {0, 5, "12:05a"},  {1, 0, "1:00a"},  {9, 41, "9:41a"},
      {11, 59, "11:59a"}, {12, 0, "12:00p"}, {13, 5, "1:05p"}, {23, 59, "11:59p"},
  };
  for (const ClockCase& c : cases) {
    FakePlatform fake;
    FoundEntry entry;
    entry.name = "A";
    entry.attribute = kArchive;
    entry.date_time = PackDateTime({1990, 3, 7, c.hour, c.minute, 0});
    RunBound(fake, [&] { ShowEntryLine(entry); });
    EXPECT_EQ(fake.output.text(),
              std::string("A                    0     3-07-90   ") + c.time + "\r\n")
        << c.hour << ":" << c.minute;
  }
}

TEST(ShowEntryLineTest, AFailedWriteStopsTheLineWhereItFailed) {
  FakePlatform fake;
  fake.output.set_character_device(true);
  // The first twenty bytes are "README.TXT", six pad spaces and the first four of the six-wide "
  // 512", so the line stops inside the size.
  fake.output.FailAfter(20, kWriteProtected);
  FoundEntry entry;
  entry.name = "README.TXT";
  entry.attribute = kArchive;
  entry.size = 512;
  entry.date_time = PackDateTime({1990, 3, 7, 13, 5, 0});
  // The run's status is the write's error code rather than 0.
  EXPECT_EQ(RunBound(fake, [&] { ShowEntryLine(entry); }), kWriteProtected);
  EXPECT_EQ(fake.output.text(), "README.TXT         5");
}

TEST(PadToColumnTest, WritesOneSpaceMoreThanTheDistance) {
  struct PadCase {
    int16_t column, target;
    std::size_t spaces;
  } cases[] = {
      {20, 25, 6}, {25, 25, 1}, {26, 25, 0}, {1, 16, 16}, {-3, 2, 6}, {100, -5, 0},
  };
  // With {-3, 2, 6}, 2 - (-3) + 1 gives six spaces. With {100, -5, 0}, a column past the target
  // writes nothing but the column still becomes -5.
  for (const PadCase& c : cases) {
    FakePlatform fake;
    int16_t column = c.column;
    RunBound(fake, [&] { PadToColumn(column, c.target); });
    EXPECT_EQ(fake.output.text(), std::string(c.spaces, ' ')) << c.column << " to " << c.target;
    EXPECT_EQ(column, c.target);
  }
}

}  // namespace
}  // namespace fresh
