#include "support/drive_routines.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/dos_services.h"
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
  running_body = &body;
  return RunProgram(fake.platform, RunBody);
}

struct SelectCase {
  const char* path;
  int expected_drive;
};

TEST(SelectDriveOfTest, SelectsTheDriveOfTheFirstCharacterOnly) {
  const SelectCase cases[] = {
      {"a:", 0},
      {"A:", 0},
      {"a", 0},
      {"C:\\WORK", 2},
      {"c", 2},
      {"d:\\x", 3},
      // No such drive: after Z ("\" is 27), a letter of an unmounted drive, codes from 128.
      {"\\", 1},
      {"q:", 1},
      {"\xE9", 1},
      // Below A: a negative drive number is never passed on.
      {"1:", 1},
      {":", 1},
      {".", 1},
      {"@", 1},
      {" ", 1},
      // Empty: there is no first character.
      {"", 1},
  };
  for (const SelectCase& c : cases) {
    FakePlatform fake;
    for (char letter : {'A', 'B', 'C', 'D'}) fake.AddDrive(letter);
    fake.platform.set_current_drive(1);
    SelectDriveOf(c.path);
    EXPECT_EQ(fake.platform.current_drive(), c.expected_drive) << "path \"" << c.path << "\"";
  }
}

TEST(CurrentDriveNameTest, IsTheLetterAndAColon) {
  FakePlatform fake;
  fake.AddDrive('A');
  fake.AddDrive('Z');
  fake.platform.set_current_drive(0);
  EXPECT_EQ(CurrentDriveName().str(), "A:");
  fake.platform.set_current_drive(25);
  EXPECT_EQ(CurrentDriveName().str(), "Z:");
}

TEST(VolumeLabelTest, DropsTheNinthCharacterOfTheLabelEntry) {
  struct Case {
    const char* label;     // as the drive holds it; the search names it like a file
    const char* expected;  // what VolumeLabel gives
  } cases[] = {
      {"WORKDISK", "WORKDISK"},        // entry WORKDISK
      {"DATA", "DATA"},                // entry DATA
      {"ABCDEFGHI", "ABCDEFGHI"},      // entry ABCDEFGH.I, ten characters
      {"ABCDEFGHIJK", "ABCDEFGHIJK"},  // entry ABCDEFGH.IJK, twelve characters
      // A label with its own dots: the ninth character goes by position, not by what it is.
      {"ABCDEFGHI.J", "ABCDEFGHI.J"},  // entry ABCDEFGH.I.J
      {"AB.DEFGHIJK", "AB.DEFGHIJK"},  // entry AB.DEFGH.IJK
      {"", ""},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.AddDrive('C', c.label);
    EXPECT_EQ(VolumeLabel().str(), c.expected) << "label \"" << c.label << "\"";
  }
}

TEST(VolumeLabelTest, ReadsTheCurrentDriveWhateverItsCurrentDirectory) {
  FakePlatform fake;
  fake.AddDrive('A', "FLOPPY");
  MemoryDrive& c = fake.AddDrive('C', "WORKDISK");
  c.AddDirectory("\\WORK", 0);
  fake.platform.set_current_directory(2, {"WORK"});
  EXPECT_EQ(VolumeLabel().str(), "WORKDISK");
  fake.platform.set_current_drive(0);
  EXPECT_EQ(VolumeLabel().str(), "FLOPPY");
}

TEST(VolumeLabelTest, AFailedSearchGivesNoLabel) {
  FakePlatform fake;
  fake.AddDrive('A', "FLOPPY");
  fake.platform.set_current_drive(7);  // no drive H: the search fails with 15
  EXPECT_EQ(VolumeLabel().str(), "");
}

TEST(ShowVolumeLineTest, NamesTheLabelAfterReadingItTwice) {
  FakePlatform fake;
  MemoryDrive& c = fake.AddDrive('C', "WORKDISK");
  EXPECT_EQ(RunBound(fake, ShowVolumeLine), 0);
  EXPECT_EQ(fake.output.text(), " Volume in drive C: is WORKDISK\r\n");
  EXPECT_EQ(c.label_reads(), 2);
}

TEST(ShowVolumeLineTest, SaysSoWhenTheDriveHasNoLabel) {
  FakePlatform fake;
  MemoryDrive& a = fake.AddDrive('A');
  fake.AddDrive('C', "WORKDISK");
  fake.platform.set_current_drive(0);
  EXPECT_EQ(RunBound(fake, ShowVolumeLine), 0);
  EXPECT_EQ(fake.output.text(), " Volume in drive A: has no label\r\n");
  EXPECT_EQ(a.label_reads(), 1);
}

// A drive whose label changes between reads, as a disk swapped at the wrong moment would.
class SwappedDiskDrive : public MemoryDrive {
 public:
  std::string VolumeLabel() override {
    MemoryDrive::VolumeLabel();
    return label_reads() == 1 ? "FIRST" : "SECONDDISK";
  }
};

TEST(ShowVolumeLineTest, WritesTheSecondReadingOfTheLabel) {
  FakePlatform fake;
  fake.platform.MountDrive(2, std::make_unique<SwappedDiskDrive>());
  EXPECT_EQ(RunBound(fake, ShowVolumeLine), 0);
  EXPECT_EQ(fake.output.text(), " Volume in drive C: is SECONDDISK\r\n");
}

TEST(ShowVolumeLineTest, AFailedWriteStopsWithTheReport) {
  FakePlatform fake;
  fake.AddDrive('C', "WORKDISK");
  fake.output.set_character_device(true);
  fake.output.FailAfter(5, kGeneralFailure);
  EXPECT_EQ(RunBound(fake, ShowVolumeLine), kGeneralFailure);
  EXPECT_EQ(fake.output.text(), " Volu");
  std::string requested;
  for (const std::string& write : fake.output.writes()) requested += write;
  EXPECT_NE(requested.find("WORKDISK\r\nRuntime error 162 at "), std::string::npos) << requested;
}

}  // namespace
}  // namespace fresh
