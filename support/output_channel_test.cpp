/*
 * Tests of the output channel. They check field widths, 128-character blocks on a file against
 * per-statement passing on a device, how a failed or short write becomes a run's exit status and
 * report, what standard error receives, and how a break, a fatal exit and exhausted memory end a
 * run. Most tests either drive the channel directly against a fresh FakePlatform or run a whole
 * program through RunProgram and inspect the fake streams afterwards.
 */
#include "support/output_channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <utility>

#include "platform/break.h"
#include "platform/dos_services.h"
#include "platform/testing/fake_platform.h"
#include "support/run.h"
#include "support/termination.h"

namespace fresh {
namespace {

// What one write produces on its own, as the stream receives it.
std::string Written(const std::function<void()>& write) {
  // A fresh fake per call keeps each case's text apart. CloseChannel is what makes the text
  // complete: the default fake output is not a character device, so short text would otherwise
  // stay in the buffer.
  FakePlatform fake;
  BindStandardOutput();
  write();
  CloseChannel();
  return fake.output.text();
}

TEST(OutputChannelTest, FieldWidthsPadOnTheLeftAndNeverCut) {
  struct Case {
    std::function<void()> write;
    const char* expected;
  };
  const Case cases[] = {
      {[] { WriteText("abc", 5); }, "  abc"},
      {[] { WriteText("abc", 2); }, "abc"},
      {[] { WriteText("abc", 0); }, "abc"},
      {[] { WriteText("abc", -1); }, "abc"},
      {[] { WriteChar('x', 3); }, "  x"},
      {[] { WriteChar('x', 1); }, "x"},
      {[] { WriteChar('x', 0); }, "x"},
      {[] { WriteNumber(-5, 4); }, "  -5"},
      {[] { WriteNumber(1234567, 6); }, "1234567"},
      {[] { WriteNumber(0, 0); }, "0"},
      {[] { WriteNumber(-2147483648LL, 0); }, "-2147483648"},
      {[] { WriteNumber(3221225472LL, 6); }, "3221225472"},
      {[] { WriteNumber(INT64_MIN, 0); }, "-9223372036854775808"},
      {[] { WriteLineEnd(); }, "\r\n"},
      {[] { WriteTwoDigits(0); }, "00"},
      {[] { WriteTwoDigits(9); }, "09"},
      {[] { WriteTwoDigits(10); }, "10"},
      {[] { WriteTwoDigits(100); }, "100"},
  };
  // Worked case: WriteNumber(-5, 4) builds "-5" from the magnitude, and Pad adds 4 - 2 = 2 spaces,
  // giving "  -5". WriteTwoDigits(100) adds no zero because 100 is not below 10.
  for (const Case& c : cases) EXPECT_EQ(Written(c.write), c.expected);
}

TEST(OutputChannelTest, TextLongerThan255IsCut) {
  // The cut happens when the 300-character std::string converts to a BoundedString<> for
  // WriteText; the channel itself never shortens anything.
  EXPECT_EQ(Written([] { WriteText(std::string(300, 'x')); }).size(), 255u);
}

TEST(OutputChannelTest, FileGetsBlocksOf128AndTheRestAtTheEnd) {
  FakePlatform fake;
  BindStandardOutput();
  for (int i = 0; i < 30; ++i) {
    WriteText("line");
    WriteNumber(i, 3);
    WriteLineEnd();
    EndStatement();
    CheckIoError();
  }
  // Each statement is "line" (4), a number padded to width 3 and CR LF (2), so 9 characters, and
  // 30 of them give 270. On a file EndStatement passes nothing on, so only the 2 full blocks (256)
  // arrive before CloseChannel sends the last 14.
  const std::size_t total = 30 * 9;
  ASSERT_EQ(fake.output.writes().size(), total / 128);
  for (const std::string& block : fake.output.writes()) EXPECT_EQ(block.size(), 128u);
  CloseChannel();
  EXPECT_EQ(fake.output.text().size(), total);
  EXPECT_EQ(fake.output.writes().back().size(), total % 128);
}

TEST(OutputChannelTest, DeviceGetsItsTextAtEveryStatement) {
  FakePlatform fake;
  fake.output.set_character_device(true);
  BindStandardOutput();
  WriteText("one");
  WriteLineEnd();
  // A device still buffers within a statement; only EndStatement hands the text over.
  EXPECT_TRUE(fake.output.writes().empty());  // not before the statement ends
  EndStatement();
  ASSERT_EQ(fake.output.writes().size(), 1u);
  EXPECT_EQ(fake.output.writes()[0], "one\r\n");
}

// The report line: a three-digit code, a location as two groups of four hex digits, a period and
// CR LF.
const std::regex kReport("Runtime error (\\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");

// Global so that a test can read how far the endless loop got after RunProgram has stopped it.
int statements_done;

// The loop has no way out but a stop from CheckIoError or a break, so each test using it must
// arrange one.
void PrintNumberedLinesForever() {
  BindStandardOutput();
  for (statements_done = 0;; ++statements_done) {
    WriteText("0123456789");
    WriteLineEnd();
    EndStatement();
    CheckIoError();
  }
}

TEST(OutputChannelTest, ShortWriteToAFileStopsWith101AtTheNextCheck) {
  FakePlatform fake;
  // Each statement is 12 characters. The first block is taken whole; the second reaches 256
  // characters during statement index 21 and only 72 of its 128 are taken. That short write on a
  // file leaves kDiskFull, which the check closing that statement turns into the stop.
  fake.output.FillAfter(200);  // the second block of 128 is only partly taken
  EXPECT_EQ(RunProgram(fake.platform, PrintNumberedLinesForever), kDiskFull);
  // The second block fills during the statement that writes characters 253 to 264.
  EXPECT_EQ(statements_done, 256 / 12);
  EXPECT_EQ(fake.output.text().size(), 200u);  // and nothing is tried again
  // Two blocks, then the report's characters one by one (which the full disk refuses).
  const auto& writes = fake.output.writes();
  // The report "Runtime error 101 at XXXX:XXXX." plus CR LF is 33 characters, each sent as a write
  // of its own.
  ASSERT_EQ(writes.size(), 2u + 33u);
  EXPECT_EQ(writes[1].size(), 128u);
  EXPECT_EQ(writes[2], "R");
}

TEST(OutputChannelTest, ReportThatTheOutputCannotTakeGoesToStandardError) {
  FakePlatform fake;
  RecordingStream error;
  // The fifth stream given to Platform is standard error, which receives the report when the
  // standard output refuses it.
  Platform platform({&fake.output, &fake.screen, &fake.keyboard, &fake.clock, &error});
  fake.output.FillAfter(200);
  EXPECT_EQ(RunProgram(platform, PrintNumberedLinesForever), kDiskFull);
  EXPECT_EQ(fake.output.text().size(), 200u);
  const std::string report = error.text().substr(0, error.text().find('\n') + 1);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(report, match, kReport)) << error.text();
  EXPECT_EQ(match[1], "101");
}

void ChangeToMissingDirectory() {
  BindStandardOutput();
  WriteText("before");
  WriteLineEnd();
  EndStatement();
  CheckIoError();
  ChangeDirectory("\\MISSING");
  CheckIoError();
  WriteText("after");
}

// Where a report ends the run, the standard error also says what failed, in words; the
// standard output holds exactly what it would hold without.
TEST(OutputChannelTest, StandardErrorNamesWhatFailed) {
  // Each case runs twice: once with a standard error stream, a message prefix and an output name,
  // and once plainly. The test checks that the standard output is identical and that standard
  // error adds the failure in words.
  const struct {
    const char* name;
    void (*program)();
    uint16_t status;
    const char* failure;
  } cases[] = {
      {"full file", PrintNumberedLinesForever, kDiskFull,
       "prog: cannot write to the standard output (/srv/out.txt)\n"},
      {"missing directory", ChangeToMissingDirectory, kPathNotFound,
       "prog: cannot enter C:\\MISSING\n"},
  };
  for (const auto& c : cases) {
    FakePlatform fake;
    fake.AddDrive('C');
    RecordingStream error;
    Platform platform({&fake.output, &fake.screen, &fake.keyboard, &fake.clock, &error});
    // The drive must be mounted on this platform too; AddDrive above only reaches fake.platform.
    platform.MountDrive(2, std::make_unique<MemoryDrive>());
    platform.set_message_prefix("prog: ");
    platform.set_standard_output_name("/srv/out.txt");
    fake.output.FillAfter(200);
    FakePlatform plain;
    plain.AddDrive('C');
    plain.output.FillAfter(200);
    EXPECT_EQ(RunProgram(platform, c.program), c.status) << c.name;
    EXPECT_EQ(RunProgram(plain.platform, c.program), c.status) << c.name;
    EXPECT_EQ(fake.output.text(), plain.output.text()) << c.name;
    const std::string& text = error.text();
    // In the full-file case the report itself is the first line of standard error, so the failure
    // is compared after it. For the missing directory the report went to the standard output, so
    // the whole text is the failure.
    const std::size_t line = c.status == kDiskFull ? text.find('\n') + 1 : 0;  // the report
    EXPECT_EQ(text.substr(line), c.failure) << c.name;
  }
}

// A drive that has something to say at the end of every run.
class NotingDrive : public MemoryDrive {
 public:
  // std::exchange empties the notes, so a second run finds none; the second check at 725 to 726
  // relies on that.
  std::string TakeNotes() override { return std::exchange(notes_, ""); }
  std::string notes_ =
      "2 directories were passed by\nand \x1b[2Jmore in /a\xC2\x9B"
      "1m/\x9B"
      "2m/\xE2\x80\xAE"
      "cod.exe/caf\xC3\xA9";
};

TEST(OutputChannelTest, DriveNotesGoToStandardErrorAtTheEndOfTheRunOnce) {
  FakePlatform fake;
  RecordingStream error;
  Platform platform({&fake.output, &fake.screen, &fake.keyboard, &fake.clock, &error});
  platform.MountDrive(3, std::make_unique<NotingDrive>());
  platform.set_message_prefix("prog: ");
  EXPECT_EQ(RunProgram(platform, [] { BindStandardOutput(); }), 0);
  // A control byte, a C1 control (as UTF-8 or a lone byte) or a bidirectional override from a
  // name never reaches a terminal; other UTF-8 characters show as they are.
  const std::string expected =
      "prog: 2 directories were passed by\nprog: and _[2Jmore in /a_1m/_2m/_cod.exe/caf\xC3\xA9\n";
  EXPECT_EQ(error.text(), expected);
  EXPECT_EQ(RunProgram(platform, [] { BindStandardOutput(); }), 0);
  EXPECT_EQ(error.text(), expected);
  EXPECT_EQ(fake.output.text(), "");
}

TEST(OutputChannelTest, WriteErrorStopsWithItsCodeAndTheReportFollowsTheText) {
  FakePlatform fake;
  fake.output.set_character_device(true);
  // On a device every 12-character statement is passed on at once. Three statements fill the 36
  // characters taken, the fourth write fails, and its own error code, not kDiskFull, becomes the
  // exit status.
  fake.output.FailAfter(36, kBrokenPipe);
  EXPECT_EQ(RunProgram(fake.platform, PrintNumberedLinesForever), kBrokenPipe);
  EXPECT_EQ(statements_done, 3);
  EXPECT_EQ(fake.output.text().size(), 36u);
}

TEST(OutputChannelTest, BufferedTextPassesOnAtAStopAndTheReportIsTheLastLine) {
  FakePlatform fake;
  fake.AddDrive('C');
  // The missing directory leaves error 3. At the stop, the buffered "before" line is passed on
  // ahead of the report.
  EXPECT_EQ(RunProgram(fake.platform, ChangeToMissingDirectory), kPathNotFound);
  const std::string& text = fake.output.text();
  ASSERT_EQ(text.substr(0, 8), "before\r\n");
  std::smatch match;
  const std::string report = text.substr(8);
  ASSERT_TRUE(std::regex_match(report, match, kReport)) << report;
  EXPECT_EQ(match[1], "003");
  // The report is written unbuffered, character by character, after the buffered text.
  EXPECT_EQ(fake.output.writes().size(), 1 + report.size());
}

TEST(OutputChannelTest, EachPlaceOfDetectionHasItsOwnFixedLocation) {
  // Two calls on different lines give different reports, showing that the location comes from the
  // caller's source_location.
  const std::string here = RunErrorReport(3, std::source_location::current());
  const std::string there = RunErrorReport(3, std::source_location::current());
  EXPECT_NE(here, there);
  EXPECT_TRUE(std::regex_match(here, kReport));
  EXPECT_EQ(RunErrorReport(162, std::source_location::current()).substr(0, 17),
            "Runtime error 162");
}

void AbortWithMessage() {
  BindStandardOutput();
  WriteText("D:\\A.TXT");
  WriteLineEnd();
  EndStatement();
  CheckIoError();
  // Ends the run with status 1. The expected text shows an empty line written before the message.
  FatalExit("Pressed <Esc> before all files were searched.", 1);
}

TEST(OutputChannelTest, FatalExitWritesAnEmptyLineAndTheMessage) {
  FakePlatform fake;
  EXPECT_EQ(RunProgram(fake.platform, AbortWithMessage), 1);
  EXPECT_EQ(fake.output.text(),
            "D:\\A.TXT\r\n\r\nPressed <Esc> before all files were searched.\r\n");
}

// Text still buffered when the program returns is passed on at the end of the run, and the status
// is 0.
TEST(OutputChannelTest, ProgramThatReturnsEndsWithZeroAndItsText) {
  FakePlatform fake;
  EXPECT_EQ(RunProgram(fake.platform,
                       [] {
                         BindStandardOutput();
                         WriteText("x");
                       }),
            0);
  EXPECT_EQ(fake.output.text(), "x");
}

TEST(OutputChannelTest, BreakEndsWith255WithoutReportAndKeepsBufferedText) {
  FakePlatform fake;
  fake.AddDrive('C');
  EXPECT_EQ(RunProgram(fake.platform,
                       [] {
                         BindStandardOutput();
                         WriteText("found so far");
                         WriteLineEnd();
                         EndStatement();
                         CheckIoError();
                         // The break is only requested here; the service call that follows ends
                         // the run with 255, so "never" is not written and no report follows.
                         RequestBreak();
                         CurrentDrive();
                         WriteText("never");
                       }),
            255);
  EXPECT_EQ(fake.output.text(), "found so far\r\n");
}

TEST(OutputChannelTest, WriteCutShortByABreakEndsAsTheBreakNotAsAFullDisk) {
  // A reader that takes nothing while the user presses Ctrl-C: the stream gives up the write.
  class StalledPipe : public OutputStream {
   public:
    bool IsCharacterDevice() override { return false; }
    // Each write takes half and requests a break. PassOn sees the short write with a break
    // requested and polls it, so the run ends with 255, not 101. The first block passes at
    // character 128, during statement index 10, which is 128 / 12.
    WriteResult Write(std::string_view bytes) override {
      RequestBreak();
      return {bytes.size() / 2, 0};
    }
  };
  StalledPipe pipe;
  FakePlatform fake;
  Platform platform({&pipe, &fake.screen, &fake.keyboard, &fake.clock});
  EXPECT_EQ(RunProgram(platform, PrintNumberedLinesForever), 255);
  EXPECT_EQ(statements_done, 128 / 12);
}

TEST(OutputChannelTest, ExhaustedMemoryStopsWith203) {
  FakePlatform fake;
  EXPECT_EQ(RunProgram(fake.platform,
                       [] {
                         BindStandardOutput();
                         // The exception escapes the program body and the run ends with 203, its
                         // report written to the standard output.
                         throw std::bad_alloc();
                       }),
            kOutOfMemory);
  EXPECT_EQ(fake.output.text().substr(0, 17), "Runtime error 203");
}

}  // namespace
}  // namespace fresh
