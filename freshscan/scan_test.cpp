#include "freshscan/scan.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/testing/fake_platform.h"
#include "support/run.h"

namespace fresh {
namespace {

const uint32_t kToday = PackDateTime({2026, 12, 12, 9, 41, 0});
const uint32_t kTodayLate = PackDateTime({2026, 12, 12, 23, 59, 58});
const uint32_t kYesterday = PackDateTime({2026, 12, 11, 9, 41, 0});
const uint32_t kLastYear = PackDateTime({2025, 12, 12, 9, 41, 0});

class ScanTest : public ::testing::Test {
 protected:
  ScanTest() : d_(fake_.AddDrive('D')) { fake_.platform.set_current_drive(3); }

  uint16_t Run() { return RunProgram(fake_.platform, FreshScanMain); }

  // The output after the three banner lines.
  std::string Body() {
    const std::string& text = fake_.output.text();
    std::size_t at = 0;
    for (int line = 0; line < 3; ++line) at = text.find("\r\n", at) + 2;
    return text.substr(at);
  }

  FakePlatform fake_;
  MemoryDrive& d_;
};

TEST_F(ScanTest, BannerThenCountLine) {
  EXPECT_EQ(Run(), 0);
  const std::string& text = fake_.output.text();
  EXPECT_EQ(text.rfind("FRESHSCAN", 0), 0u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  EXPECT_EQ(Body(), "        0 Files\r\n");
}

TEST_F(ScanTest, CountLineSaysFileForExactlyOne) {
  d_.AddFile("\\ONE.TXT", kToday);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Body(), "D:\\ONE.TXT\r\n        1 File\r\n");
}

TEST_F(ScanTest, CountLineSaysFilesForTwo) {
  d_.AddFile("\\ONE.TXT", kToday);
  d_.AddFile("\\TWO.TXT", kTodayLate);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Body(), "D:\\ONE.TXT\r\nD:\\TWO.TXT\r\n        2 Files\r\n");
}

TEST_F(ScanTest, RootFirstThenSubdirectoriesInReverseOrderEachSubtreeWhole) {
  d_.AddFile("\\AUTOEXEC.BAT", kToday);
  d_.AddDirectory("\\DOS", kYesterday);
  d_.AddFile("\\DOS\\EDIT.COM", kToday);
  d_.AddDirectory("\\DOS\\HELP", kToday);
  d_.AddFile("\\DOS\\HELP\\EDIT.HLP", kToday);
  d_.AddFile("\\DOS\\OLD.COM", kYesterday);
  d_.AddDirectory("\\UTIL", kToday);
  d_.AddDirectory("\\UTIL\\A", kToday);
  d_.AddFile("\\UTIL\\A\\X.TXT", kToday);
  d_.AddDirectory("\\UTIL\\B", kToday);
  d_.AddFile("\\UTIL\\B\\Y.TXT", kToday);
  d_.AddFile("\\UTIL\\NOTES.TXT", kToday);
  d_.AddFile("\\CONFIG.SYS", kLastYear);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Body(),
            "D:\\AUTOEXEC.BAT\r\n"
            "D:\\UTIL\\NOTES.TXT\r\n"
            "D:\\UTIL\\B\\Y.TXT\r\n"
            "D:\\UTIL\\A\\X.TXT\r\n"
            "D:\\DOS\\EDIT.COM\r\n"
            "D:\\DOS\\HELP\\EDIT.HLP\r\n"
            "        6 Files\r\n");
  EXPECT_EQ(d_.listings(), (std::vector<std::string>{"\\", "\\UTIL", "\\UTIL\\B", "\\UTIL\\A",
                                                     "\\DOS", "\\DOS\\HELP"}));
}

TEST_F(ScanTest, OnlyDirectoriesOfExactly0x10AreEntered) {
  d_.AddDirectory("\\RO", kToday, kDirectory | kReadOnly);
  d_.AddFile("\\RO\\INSIDE.TXT", kToday);
  d_.AddDirectory("\\ARC", kToday, kDirectory | kArchive);
  d_.AddFile("\\ARC\\INSIDE.TXT", kToday);
  d_.AddDirectory("\\OLDRO", kYesterday, kDirectory | kReadOnly);
  d_.AddDirectory("\\PLAIN", kToday);
  EXPECT_EQ(Run(), 0);
  // Read-only and archive directories are treated as files: printed when dated today.
  EXPECT_EQ(Body(), "D:\\RO\r\nD:\\ARC\r\n        2 Files\r\n");
  EXPECT_EQ(d_.listings(), (std::vector<std::string>{"\\", "\\PLAIN"}));
}

TEST_F(ScanTest, HiddenAndSystemEntriesAreNeverFound) {
  d_.AddFile("\\HIDDEN.TXT", kToday, 1, kHidden);
  d_.AddFile("\\SYSTEM.TXT", kToday, 1, kSystem);
  d_.AddFile("\\RDONLY.TXT", kToday, 1, kReadOnly);
  d_.AddDirectory("\\HIDDIR", kToday, kDirectory | kHidden);
  d_.AddFile("\\HIDDIR\\INSIDE.TXT", kToday);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Body(), "D:\\RDONLY.TXT\r\n        1 File\r\n");
  EXPECT_EQ(d_.listings(), (std::vector<std::string>{"\\"}));
}

TEST_F(ScanTest, DotEntriesAndTodaysDirectoriesAreNotPrinted) {
  d_.AddDirectory("\\NEW", kToday);
  d_.AddDirectory("\\NEW\\NEWER", kToday);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Body(), "        0 Files\r\n");
}

TEST_F(ScanTest, DateIsReadAnewForEveryEntry) {
  d_.AddFile("\\A.TXT", kToday);
  d_.AddFile("\\B.TXT", PackDateTime({2026, 12, 13, 0, 1, 0}));
  d_.AddFile("\\C.TXT", kToday);
  fake_.clock.ChangeAfter(1, FixedClock::At(2026, 12, 13, 0, 0));  // midnight after A
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Body(), "D:\\A.TXT\r\nD:\\B.TXT\r\n        2 Files\r\n");
}

TEST_F(ScanTest, FailedSearchEndsOnlyThatDirectory) {
  d_.AddDirectory("\\BAD", kToday);
  d_.AddFile("\\BAD\\X.TXT", kToday);
  d_.AddFile("\\GOOD.TXT", kToday);
  d_.FailListing("\\BAD", kDriveNotReady);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Body(), "D:\\GOOD.TXT\r\n        1 File\r\n");
}

const std::regex kReport("[\\s\\S]*Runtime error (\\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");

TEST_F(ScanTest, DirectoryThatCannotBeEnteredStopsWithTheReport) {
  // A directory the walk found but that is gone when its turn comes: the memory drive's
  // listing shows it, while a failing drive refuses the change.
  class VanishingDrive : public MemoryDrive {
   public:
    uint16_t CheckDirectory(const DirPath& dir) override { return dir.empty() ? 0 : kPathNotFound; }
  };
  auto drive = std::make_unique<VanishingDrive>();
  drive->AddFile("\\FIRST.TXT", kToday);
  drive->AddDirectory("\\GONE", kToday);
  fake_.platform.MountDrive(3, std::move(drive));
  EXPECT_EQ(Run(), kPathNotFound);
  std::smatch match;
  const std::string body = Body();
  ASSERT_TRUE(std::regex_match(body, match, kReport)) << body;
  EXPECT_EQ(match[1], "003");
  EXPECT_EQ(body.rfind("D:\\FIRST.TXT\r\nRuntime error 003", 0), 0u);  // no count line
}

TEST_F(ScanTest, TreeDeeperThanTheDirectoryLimitStopsWithCode3AndNoWrongPath) {
  std::string path;
  for (int depth = 0; depth < 20; ++depth) {
    path += "\\LEVEL" + std::to_string(depth % 10) + "XX";
    d_.AddFile(path + "\\F.TXT", kToday);
  }
  EXPECT_EQ(Run(), kPathNotFound);
  const std::string body = Body();
  // Every path printed is a real path of the tree, and none is longer than the limit allows.
  std::size_t lines = 0;
  for (std::size_t at = 0, end; (end = body.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string line = body.substr(at, end - at);
    if (line.rfind("Runtime error 003", 0) == 0) break;
    ++lines;
    ASSERT_EQ(line.substr(line.size() - 6), "\\F.TXT");
    EXPECT_EQ(path.rfind(line.substr(2, line.size() - 8), 0), 0u) << line;
  }
  EXPECT_EQ(lines, 13u);  // 13 levels of 9 characters fit in 127 with "D:"
  EXPECT_NE(body.find("Runtime error 003"), std::string::npos);
}

TEST_F(ScanTest, ExhaustedMemoryForANodeStopsWith203) {
  d_.AddDirectory("\\A", kToday);
  d_.AddDirectory("\\B", kToday);
  FailNodeAllocationsAfter(2);  // the sentinel and \A
  const uint16_t status = Run();
  FailNodeAllocationsAfter(-1);
  EXPECT_EQ(status, kOutOfMemory);
  EXPECT_NE(Body().find("Runtime error 203"), std::string::npos);
  EXPECT_EQ(Body().find("Files"), std::string::npos);
}

TEST_F(ScanTest, NodesFollowThePendingDirectoriesOnly) {
  // Many files in few directories, and a wide tree: nodes are released as directories are
  // visited, so what is left at any time is the directories still pending.
  for (int dir = 0; dir < 50; ++dir) {
    const std::string name = "\\D" + std::to_string(dir);
    d_.AddDirectory(name, kToday);
    for (int file = 0; file < 200; ++file) {
      d_.AddFile(name + "\\F" + std::to_string(file) + ".TXT", kYesterday);
    }
  }
  static int peak;
  peak = 0;
  fake_.keyboard.OnPoll([](ScriptedKeyboard&) { peak = std::max(peak, LiveStackNodes()); });
  EXPECT_EQ(Run(), 0);
  // The sentinel and the 49 directories of the root still pending when the first one is
  // visited; its own node is released before its visit.
  EXPECT_EQ(peak, 1 + 49);
  EXPECT_EQ(LiveStackNodes(), 1);  // only the sentinel outlives the walk
}

}  // namespace
}  // namespace fresh
