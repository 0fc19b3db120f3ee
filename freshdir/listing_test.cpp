/*
 * Runs the whole FreshDirMain program on a fake platform whose clock stands at 12 December 2026,
 * and checks its output byte for byte. The fixture gives drive C a working directory with entries
 * dated today and entries that differ from today in exactly one of day, month or year. Header
 * rebuilds the banner, volume line and "Directory of" lines that each listing starts with. The
 * tests cover long-name arguments, arguments cut at 79 characters or starting with "-" or "/",
 * empty listings, other drives, the date read per listing, failed writes, and totals past the
 * signed 32-bit range.
 */
#include "freshdir/listing.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/dos_types.h"
#include "platform/testing/fake_platform.h"
#include "support/run.h"

namespace fresh {
namespace {

uint32_t Stamp(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute) {
  return PackDateTime({year, month, day, hour, minute, 0});
}
uint32_t Today(uint16_t hour, uint16_t minute) { return Stamp(2026, 12, 12, hour, minute); }

// The clock stands at 12 December 2026. Drive C, labelled WORKDISK, is current at C:\WORK,
// which holds entries of today and of other dates; drive A is labelled FLOPPY.
class ListingTest : public testing::Test {
 protected:
  // OLD.TXT differs from today in the day, LASTYEAR.TXT in the year and NEXTMON.TXT in the month,
  // so each must drop out on its own.
  ListingTest() {
    c_.AddDirectory("\\WORK", Today(10, 0));
    c_.AddDirectory("\\WORK\\SUB", Today(9, 41));
    c_.AddFile("\\WORK\\SUB\\A.TXT", Today(9, 45), 7);
    c_.AddFile("\\WORK\\OLD.TXT", Stamp(2026, 12, 11, 10, 0), 10);
    c_.AddFile("\\WORK\\README.TXT", Today(13, 5), 512);
    c_.AddFile("\\WORK\\LASTYEAR.TXT", Stamp(2025, 12, 12, 10, 0), 20);
    c_.AddFile("\\WORK\\EMPTY.DAT", Today(0, 5), 0);
    c_.AddFile("\\WORK\\NEXTMON.TXT", Stamp(2026, 11, 12, 10, 0), 30);
    // This file is hidden and system, yet it is still listed, because each search asks for every
    // attribute.
    c_.AddFile("\\WORK\\SECRET.SYS", Today(23, 59), 1000, kHidden | kSystem | kArchive);
    // Drive 2 is C, counting A as 0.
    fake_.platform.set_current_drive(2);
    fake_.platform.set_current_directory(2, {"WORK"});
  }

  // Sets the command tail the program reads its arguments from, then runs the program whole and
  // returns its status.
  uint16_t Run(const std::string& command_tail) {
    fake_.platform.set_command_tail(command_tail);
    return RunProgram(fake_.platform, FreshDirMain);
  }

  // Everything a listing writes before its first entry line.
  static std::string Header(const std::string& spec,
                            const std::string& volume = " Volume in drive C: is WORKDISK") {
    return std::string(kBannerTitle) + "\r\n" + std::string(kBannerNotice) + "\r\n\r\n" + volume +
           "\r\n Directory of " + spec + "\r\n\r\n";
  }

  // Joins every write the program requested, including those after a failure, whereas text() holds
  // only the bytes the stream accepted.
  static std::string RequestedText(const RecordingStream& stream) {
    std::string text;
    for (const std::string& write : stream.writes()) text += write;
    return text;
  }

  // fake_ must stay declared first, because a_ and c_ are initialized from it in declaration
  // order.
  FakePlatform fake_;
  MemoryDrive& a_ = fake_.AddDrive('A', "FLOPPY");
  MemoryDrive& c_ = fake_.AddDrive('C', "WORKDISK");
};

// OLD, LASTYEAR and NEXTMON drop out. The total of 1512 is 512 + 0 + 1000, and the count of six
// includes the "." and ".." of WORK, which was made today.
const char kWorkListing[] =
    ".             <DIR>      12-12-126   10:00a\r\n"
    "..            <DIR>      12-12-126   10:00a\r\n"
    "SUB           <DIR>      12-12-126   9:41a\r\n"
    "README.TXT         512    12-12-126   1:05p\r\n"
    "EMPTY.DAT            0    12-12-126   12:05a\r\n"
    "SECRET.SYS        1000    12-12-126   11:59p\r\n"
    "         1512 bytes in 6 files\r\n";

TEST_F(ListingTest, WithoutArgumentsListsTheCurrentDirectoryOnce) {
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(fake_.output.text(), Header("C:\\WORK\\*.*") + kWorkListing);
  EXPECT_EQ(fake_.screen.text(), "");
}

TEST_F(ListingTest, WithLongNamesEachLineEndsWithTheLongNameAndArgumentsStayWhole) {
  fake_.platform.set_long_names(true);
  fake_.platform.set_long_arguments({"readme.txt", "sub/", "../work/sub/*"});
  EXPECT_EQ(RunProgram(fake_.platform, FreshDirMain), 0);
  const std::string sub =
      ".             <DIR>      12-12-126   9:41a .\r\n"
      "..            <DIR>      12-12-126   9:41a ..\r\n"
      "A.TXT                7    12-12-126   9:45a A.TXT\r\n"
      "         7 bytes in 3 files\r\n";
  EXPECT_EQ(fake_.output.text(), Header("C:\\WORK\\readme.txt") +
                                     "README.TXT         512    12-12-126   1:05p README.TXT\r\n"
                                     "         512 bytes in 1 file\r\n" +
                                     Header("C:\\WORK\\sub\\*.*") + sub +
                                     Header("C:\\work\\sub\\*") + sub);
}

TEST_F(ListingTest, EachArgumentGetsItsOwnCompleteListingInOrder) {
  EXPECT_EQ(Run("readme.txt nothing.* sub"), 0);
  EXPECT_EQ(fake_.output.text(),
            Header("C:\\WORK\\README.TXT") +
                "README.TXT         512    12-12-126   1:05p\r\n"
                "         512 bytes in 1 file\r\n" +
                Header("C:\\WORK\\NOTHING.*") + "File not found.\r\n" +
                Header("C:\\WORK\\SUB\\*.*") +
                // A directory made today: its "." and ".." carry today's date and count.
                ".             <DIR>      12-12-126   9:41a\r\n"
                "..            <DIR>      12-12-126   9:41a\r\n"
                "A.TXT                7    12-12-126   9:45a\r\n"
                "         7 bytes in 3 files\r\n");
  // The label is read twice for each volume line.
  EXPECT_EQ(c_.label_reads(), 6);
}

TEST_F(ListingTest, FileNotFoundEndsEveryListingThatShowsNothing) {
  // Makes SUB unreadable for the last case, whose header still shows the completed specification.
  c_.FailListing("\\WORK\\SUB", kDriveNotReady);
  struct Case {
    const char* argument;
    const char* spec;
  } cases[] = {
      {"c:\\nope\\*.*", "C:\\NOPE\\*.*"},          // no such directory
      {"*.xyz", "C:\\WORK\\*.XYZ"},                // no match
      {"old.txt", "C:\\WORK\\OLD.TXT"},            // yesterday
      {"lastyear.txt", "C:\\WORK\\LASTYEAR.TXT"},  // this day, another year
      {"nextmon.txt", "C:\\WORK\\NEXTMON.TXT"},    // this day, another month
      {"q:", "Q:\\*.*"},                           // no such drive
      {"sub", "C:\\WORK\\SUB\\*.*"},               // the directory cannot be read
  };
  for (const Case& c : cases) {
    // The fake is shared across runs, so each case compares only what its own run appended.
    const std::size_t start = fake_.output.text().size();
    EXPECT_EQ(Run(c.argument), 0);
    EXPECT_EQ(fake_.output.text().substr(start), Header(c.spec) + "File not found.\r\n")
        << c.argument;
  }
}

TEST_F(ListingTest, AnotherDriveIsListedUnderTheCurrentDrivesVolumeLine) {
  a_.AddFile("\\DISK.IMG", Today(12, 0), 512);
  a_.AddFile("\\BLANK", Today(12, 0), 0);
  EXPECT_EQ(Run("a:"), 0);
  EXPECT_EQ(fake_.output.text(), Header("A:\\*.*") +
                                     "DISK.IMG           512    12-12-126   12:00p\r\n"
                                     "BLANK                0    12-12-126   12:00p\r\n"
                                     "         512 bytes in 2 files\r\n");
  // A's label is never read, and the current drive and both drives' directories stay as they were.
  EXPECT_EQ(a_.label_reads(), 0);
  EXPECT_EQ(fake_.platform.current_drive(), 2);
  EXPECT_EQ(fake_.platform.current_directory(2), DirPath{"WORK"});
  EXPECT_EQ(fake_.platform.current_directory(0), DirPath{});
}

TEST_F(ListingTest, AnArgumentIsCutTo79Characters) {
  // In full, 33 steps up and then X: C:\X.*. Cut, the 27th step is only ".": the root.
  std::string argument;
  for (int i = 0; i < 33; ++i) argument += "..\\";
  argument += "x";
  // Cut at 79, the 26 full "..\" steps take 78 characters, leaving only the "." of the 27th.
  ASSERT_EQ(argument.size(), 100u);
  EXPECT_EQ(Run(argument), 0);
  EXPECT_EQ(fake_.output.text(), Header("C:\\*.*") +
                                     "WORK          <DIR>      12-12-126   10:00a\r\n"
                                     "         0 bytes in 1 file\r\n");
}

TEST_F(ListingTest, ArgumentsStartingWithHyphenOrSlashAreSpecifications) {
  c_.AddFile("\\WORK\\-W", Today(8, 0), 3);
  // "-w" finds the file -W once ".*" is added; "/w" is also taken as a specification and finds
  // nothing.
  EXPECT_EQ(Run("-w /w"), 0);
  EXPECT_EQ(fake_.output.text(), Header("C:\\WORK\\-W.*") +
                                     "-W                   3    12-12-126   8:00a\r\n"
                                     "         3 bytes in 1 file\r\n" +
                                     Header("C:\\WORK\\/W.*") + "File not found.\r\n");
}

TEST_F(ListingTest, EachListingComparesWithTheDateReadAtItsStart) {
  c_.AddFile("\\WORK\\TOMORROW.TXT", Stamp(2026, 12, 13, 0, 30), 1);
  // Midnight passes right after the first listing has read the date.
  fake_.clock.ChangeAfter(1, FixedClock::At(2026, 12, 13, 0, 1));
  EXPECT_EQ(Run("*.* *.*"), 0);
  EXPECT_EQ(fake_.output.text(), Header("C:\\WORK\\*.*") + kWorkListing + Header("C:\\WORK\\*.*") +
                                     "TOMORROW.TXT         1    12-13-126   12:30a\r\n"
                                     "         1 bytes in 1 file\r\n");
  // One clock read per listing: TOMORROW.TXT is dated the 13th, so it shows only in the second
  // listing.
  EXPECT_EQ(fake_.clock.reads(), 2);
}

TEST_F(ListingTest, AFailedWriteStopsTheListingWithTheReport) {
  // Only the first 200 bytes reach the output. What the run goes on requesting must hold the
  // runtime error report early and no totals line.
  fake_.output.FailAfter(200, kGeneralFailure);
  EXPECT_EQ(Run(""), kGeneralFailure);
  const std::string full = Header("C:\\WORK\\*.*") + kWorkListing;
  EXPECT_EQ(fake_.output.text(), full.substr(0, 200));
  // Nothing of the listing is asked for after the failed block but the rest of its statement.
  const std::string requested = RequestedText(fake_.output);
  const std::size_t report = requested.find("Runtime error 162 at ");
  ASSERT_NE(report, std::string::npos) << requested;
  EXPECT_LT(report, 300u);
  EXPECT_EQ(requested.find("bytes in"), std::string::npos);
  // The report ends with a line end, as the last thing requested.
  EXPECT_EQ(requested.substr(requested.size() - 2), "\r\n");
}

// On a device every statement is passed on and checked by itself, so a write that fails in the
// banner, the header, an entry line or the totals is caught by that statement's own check.
TEST_F(ListingTest, EachStatementReportsAFailedWriteAtALocationOfItsOwn) {
  const std::string full = Header("C:\\*.*") +
                           "README.TXT         512    12-12-126   1:05p\r\n"
                           "         512 bytes in 1 file\r\n";
  // One failing point in each kind of statement. One byte before "bytes in" lands in the totals
  // line, just after the number.
  const std::size_t failing_bytes[] = {
      0,                            // the banner's first line
      full.find(" Directory of "),  // the header
      full.find("README"),          // an entry's name
      full.find("bytes in") - 1,    // the totals line
  };
  std::set<std::string> locations;
  for (const std::size_t bytes : failing_bytes) {
    // Each failing point gets its own fake, so an earlier failure leaves nothing behind.
    FakePlatform fake;
    fake.AddDrive('C', "WORKDISK").AddFile("\\README.TXT", Today(13, 5), 512);
    fake.platform.set_current_drive(2);
    fake.output.set_character_device(true);
    fake.output.FailAfter(bytes, kGeneralFailure);
    fake.platform.set_command_tail("");
    ASSERT_EQ(RunProgram(fake.platform, FreshDirMain), kGeneralFailure) << bytes;
    const std::string requested = RequestedText(fake.output);
    const std::size_t report = requested.find("Runtime error 162 at ");
    ASSERT_NE(report, std::string::npos) << requested;
    EXPECT_EQ(fake.output.text(), full.substr(0, bytes));
    // 21 is the length of "Runtime error 162 at ", and the nine characters after it are the
    // location. Four distinct locations are expected.
    locations.insert(requested.substr(report + 21, 9));
  }
  EXPECT_EQ(locations.size(), std::size(failing_bytes));
}

TEST_F(ListingTest, CountsAndTotalsAreNeverWrapped) {
  constexpr int kEntries = 100000;
  // 100000 files of 30000 bytes total 3000000000, which is past the signed 32-bit range.
  for (int i = 1; i <= kEntries; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "\\BIG\\F%07d", i);
    c_.AddFile(name, Today(12, 0), 30000);
  }
  // "\big" names a directory, so the search completes to C:\BIG\*.*, as the header check shows.
  EXPECT_EQ(Run("\\big"), 0);
  const std::string& text = fake_.output.text();
  EXPECT_EQ(text.substr(0, Header("C:\\BIG\\*.*").size()), Header("C:\\BIG\\*.*"));
  EXPECT_NE(text.find("F0000001         30000    12-12-126   12:00p\r\n"), std::string::npos);
  // The files and BIG's own "." and "..", made today with them.
  const std::string totals = "         3000000000 bytes in 100002 files\r\n";
  ASSERT_GT(text.size(), totals.size());
  EXPECT_EQ(text.substr(text.size() - totals.size()), totals);
}

}  // namespace
}  // namespace fresh
