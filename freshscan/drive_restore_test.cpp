#include "freshscan/drive_restore.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "freshscan/scan.h"
#include "platform/testing/fake_platform.h"
#include "support/run.h"

namespace fresh {
namespace {

const uint32_t kToday = PackDateTime({2026, 12, 12, 9, 41, 0});
const uint32_t kYesterday = PackDateTime({2026, 12, 11, 9, 41, 0});
const std::regex kReport(R"(Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n)");

constexpr int kC = 2;
constexpr int kD = 3;
constexpr int kE = 4;

// What a whole scan of each drive prints after the banner. Every drive's tree is laid out so
// that its walk ends in a directory other than the one the drive starts in: a restore that did
// nothing would show.
const char* const kScanOfC = "C:\\CROOT.TXT\r\n        1 File\r\n";
const char* const kScanOfD = "D:\\DROOT.TXT\r\nD:\\SUB\\DIR\\DEEP.TXT\r\n        2 Files\r\n";
const char* const kScanOfE = "E:\\EROOT.TXT\r\nE:\\WORK\\TODAY.TXT\r\n        2 Files\r\n";

// What a run printed after the three banner lines, which it must begin with.
std::string AfterBanner(const std::string& text) {
  EXPECT_EQ(text.rfind("FRESHSCAN", 0), 0u) << text;
  std::size_t at = 0;
  for (int line = 0; line < 3 && at != std::string::npos; ++line) {
    at = text.find("\r\n", at);
    if (at != std::string::npos) at += 2;
  }
  return at == std::string::npos ? "" : text.substr(at);
}

// Three drives: C current in C:\HOME, D in D:\TMP, E at its root.
class DriveArgumentTest : public ::testing::Test {
 protected:
  DriveArgumentTest() : c_(fake_.AddDrive('C')), d_(fake_.AddDrive('D')), e_(fake_.AddDrive('E')) {
    c_.AddFile("\\CROOT.TXT", kToday);
    c_.AddDirectory("\\ZED", kYesterday);  // found first, so visited last
    c_.AddDirectory("\\HOME", kToday);
    c_.AddFile("\\HOME\\OLD.TXT", kYesterday);

    d_.AddFile("\\DROOT.TXT", kToday);
    d_.AddFile("\\SUB\\DIR\\DEEP.TXT", kToday);
    d_.AddDirectory("\\TMP", kYesterday);

    e_.AddFile("\\EROOT.TXT", kToday);
    e_.AddDirectory("\\OTHER", kYesterday);
    e_.AddDirectory("\\WORK", kYesterday);
    e_.AddFile("\\WORK\\TODAY.TXT", kToday);

    fake_.platform.set_current_drive(kC);
    fake_.platform.set_current_directory(kC, {"HOME"});
    fake_.platform.set_current_directory(kD, {"TMP"});
  }

  uint16_t Run(std::string_view command_tail) {
    fake_.platform.set_command_tail(command_tail);
    return RunProgram(fake_.platform, FreshScanMain);
  }

  std::string Body() const { return AfterBanner(fake_.output.text()); }

  // Every drive's current directory and the current drive, as "C C:\HOME D:\TMP E:\".
  std::string Directories() const {
    std::string text(1, static_cast<char>('A' + fake_.platform.current_drive()));
    for (int drive : {kC, kD, kE}) {
      text += ' ';
      text += static_cast<char>('A' + drive);
      text += ":\\";
      const DirPath& dir = fake_.platform.current_directory(drive);
      for (std::size_t i = 0; i < dir.size(); ++i) text += (i ? "\\" : "") + dir[i];
    }
    return text;
  }

  FakePlatform fake_;
  MemoryDrive& c_;
  MemoryDrive& d_;
  MemoryDrive& e_;
};

struct ArgumentCase {
  const char* command_tail;
  const char* scan;  // what the run prints after the banner
  bool drive_switched;
  const char* searched_drive_directory;  // when switched
};

TEST_F(DriveArgumentTest, OnlyOneArgumentWithAColonSecondNamesTheDriveAndAllIsPutBack) {
  const ArgumentCase cases[] = {
      {"", kScanOfC, false, ""},
      // Two arguments: all ignored, even when the first names a drive.
      {"D: E:", kScanOfC, false, ""},
      {"NOTES D:", kScanOfC, false, ""},
      {"D:", kScanOfD, true, "D:\\TMP"},
      {"d:", kScanOfD, true, "D:\\TMP"},
      {"  D:  ", kScanOfD, true, "D:\\TMP"},
      {"e:", kScanOfE, true, "E:\\"},
      // Whatever follows the colon plays no part: the whole drive is scanned from its root.
      {"D:\\SUB\\DIR", kScanOfD, true, "D:\\TMP"},
      {"D:NOTHING", kScanOfD, true, "D:\\TMP"},
      // A single character, or a second character that is not a colon.
      {"D", kScanOfC, false, ""},
      {"D\\", kScanOfC, false, ""},
      {"D;", kScanOfC, false, ""},
      {"NOTES", kScanOfC, false, ""},
      // The current drive named: the searched drive's directory is the initial one.
      {"C:", kScanOfC, true, "C:\\HOME"},
      {"c:\\ZED", kScanOfC, true, "C:\\HOME"},
      // A drive that does not exist, or a first character below A, leaves the current drive
      // current: it is scanned and the restore changes to the same directory twice.
      {"Q:", kScanOfC, true, "C:\\HOME"},
      {"1:", kScanOfC, true, "C:\\HOME"},
      {"::", kScanOfC, true, "C:\\HOME"},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(std::string("command tail \"") + c.command_tail + "\"");
    fake_.platform.set_current_drive(kC);
    fake_.platform.set_current_directory(kC, {"HOME"});
    fake_.platform.set_current_directory(kD, {"TMP"});
    fake_.platform.set_current_directory(kE, {});
    const std::size_t before = fake_.output.text().size();

    EXPECT_EQ(Run(c.command_tail), 0);
    EXPECT_EQ(AfterBanner(fake_.output.text().substr(before)), c.scan);
    EXPECT_EQ(Directories(), "C C:\\HOME D:\\TMP E:\\");
    EXPECT_EQ(Scan.InitialDirectory, "C:\\HOME");
    EXPECT_EQ(Scan.DriveSwitched, c.drive_switched);
    if (c.drive_switched) {
      EXPECT_EQ(Scan.SearchedDriveDirectory, c.searched_drive_directory);
    }
  }
}

TEST_F(DriveArgumentTest, StartedInEWorkWithDTmpTheScanOfDPutsBothBack) {
  fake_.platform.set_current_drive(kE);
  fake_.platform.set_current_directory(kE, {"WORK"});
  EXPECT_EQ(Run("D:"), 0);
  EXPECT_EQ(Body(), kScanOfD);
  EXPECT_EQ(d_.listings().back(), "\\SUB\\DIR");  // where the walk left drive D
  EXPECT_TRUE(e_.listings().empty());
  EXPECT_EQ(Directories(), "E C:\\HOME D:\\TMP E:\\WORK");
}

TEST_F(DriveArgumentTest, BannerComesAfterTheDriveIsSelected) {
  // Every statement reaches a device at once; the first write fails, so the run stops right at
  // the banner and shows the state that the banner was printed in.
  fake_.output.set_character_device(true);
  fake_.output.FailAfter(0, kAccessDenied);
  EXPECT_EQ(Run("D:"), kAccessDenied);
  ASSERT_FALSE(fake_.output.writes().empty());
  EXPECT_EQ(fake_.output.writes().front().rfind("FRESHSCAN", 0), 0u);
  EXPECT_EQ(Directories(), "D C:\\HOME D:\\TMP E:\\");  // D selected, its root not yet entered
  EXPECT_TRUE(d_.listings().empty());
}

TEST_F(DriveArgumentTest, InitialDirectoryGoneAtTheEndStopsWithTheReportInsteadOfTheCountLine) {
  fake_.keyboard.OnPoll([this](ScriptedKeyboard& keyboard) {
    if (keyboard.polls() == 1) c_.Remove("\\HOME");
  });
  EXPECT_EQ(Run(""), kPathNotFound);
  EXPECT_EQ(c_.listings().back(), "\\ZED");  // the walk ran to its end
  std::smatch match;
  const std::string body = Body();
  ASSERT_EQ(body.rfind("C:\\CROOT.TXT\r\n", 0), 0u) << body;
  const std::string rest = body.substr(14);
  ASSERT_TRUE(std::regex_match(rest, match, kReport)) << body;
  EXPECT_EQ(match[1], "003");
}

TEST_F(DriveArgumentTest, SearchedDriveDirectoryGoneStopsBeforeTheInitialDriveIsBack) {
  fake_.platform.set_current_drive(kE);
  fake_.platform.set_current_directory(kE, {"WORK"});
  fake_.keyboard.OnPoll([this](ScriptedKeyboard& keyboard) {
    if (keyboard.polls() == 1) d_.Remove("\\TMP");
  });
  EXPECT_EQ(Run("D:"), kPathNotFound);
  const std::string body = Body();
  const std::string found = "D:\\DROOT.TXT\r\nD:\\SUB\\DIR\\DEEP.TXT\r\n";
  ASSERT_EQ(body.rfind(found, 0), 0u) << body;
  EXPECT_TRUE(std::regex_match(body.substr(found.size()), kReport)) << body;
  // The failed change already made D current; the change back to E:\WORK never happens.
  EXPECT_EQ(Directories(), "D C:\\HOME D:\\SUB\\DIR E:\\WORK");
}

}  // namespace
}  // namespace fresh
