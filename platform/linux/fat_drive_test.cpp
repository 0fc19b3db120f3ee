/*
 * Tests OpenFatDrive against real FAT12 floppy images built with mkfs.fat and mtools in a scratch
 * folder. The tests cover reading the label and listings, coping with an image cut short after
 * opening, refusing paths that hold no FAT volume or may not be read, and reading through a loop
 * device. The fixture builds a fresh image with one directory DOCS holding A.TXT for each test, so
 * tests share no state. Without the tools every test is skipped.
 */
#include "platform/fat_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos_types.h"
#include "platform/testing/fat_image.h"

namespace fresh {
namespace {

using testing::Quoted;
using testing::ScratchFolder;
using testing::Shell;

// Names come back in the drive's listing order, so the comparisons check order as well as content;
// a nonzero ListDirectory result fails the test but still returns whatever entries were gathered.
std::vector<std::string> ListNames(Drive& drive, const DirPath& dir) {
  std::vector<DosEntry> entries;
  EXPECT_EQ(drive.ListDirectory(dir, SearchFilter::All(), &entries), 0);
  std::vector<std::string> names;
  for (const DosEntry& entry : entries) names.push_back(entry.name);
  return names;
}

class FatDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp skips the test body as well, so no test runs without an image.
    if (!testing::HaveFatTools()) GTEST_SKIP() << "mkfs.fat or mtools missing";
    image_ = scratch_ / "floppy.img";
    // 1440 blocks of 1 KiB make a 1.44 MB FAT12 image labelled FLOPPY, the label the tests expect
    // back.
    ASSERT_TRUE(Shell("mkfs.fat -F 12 -n FLOPPY -C " + Quoted(image_) + " 1440 >/dev/null"));
    // a.txt stays in the scratch folder, where RefusesWhatHoldsNoFatVolume uses it as a plain text
    // file.
    ASSERT_TRUE(Shell("echo hi > " + Quoted(scratch_ / "a.txt") + " && mmd -i " + Quoted(image_) +
                      " ::/DOCS && mcopy -i " + Quoted(image_) + " " + Quoted(scratch_ / "a.txt") +
                      " ::/DOCS/A.TXT"));
  }

  ScratchFolder scratch_;
  std::string image_;
};

TEST_F(FatDriveTest, ReadsAnImageFile) {
  std::string error;
  auto drive = OpenFatDrive(image_, &error);
  ASSERT_NE(drive, nullptr) << error;
  EXPECT_EQ(drive->VolumeLabel(), "FLOPPY");
  // The root lists the volume label as an entry ahead of DOCS; a subdirectory starts with its dot
  // entries.
  EXPECT_EQ(ListNames(*drive, {}), (std::vector<std::string>{"FLOPPY", "DOCS"}));
  EXPECT_EQ(ListNames(*drive, {"DOCS"}), (std::vector<std::string>{".", "..", "A.TXT"}));
  EXPECT_EQ(drive->CheckDirectory({"DOCS"}), 0);
  EXPECT_EQ(drive->CheckDirectory({"NONE"}), kPathNotFound);
}

TEST_F(FatDriveTest, ReadsAnImageThatShrankAfterOpeningAsDamaged) {
  std::string error;
  auto drive = OpenFatDrive(image_, &error);
  ASSERT_NE(drive, nullptr) << error;
  // Cutting the image to one 512-byte sector after opening leaves the open drive reading past the
  // end: the listing fails with kGeneralFailure and the label comes back empty.
  ASSERT_EQ(truncate(image_.c_str(), 512), 0);
  std::vector<DosEntry> entries;
  EXPECT_EQ(drive->ListDirectory({}, SearchFilter::All(), &entries), kGeneralFailure);
  EXPECT_EQ(drive->VolumeLabel(), "");
}

TEST_F(FatDriveTest, RefusesWhatHoldsNoFatVolume) {
  const std::string empty = scratch_ / "empty.img";
  const std::string zeros = scratch_ / "zeros.img";
  const std::string text = scratch_ / "a.txt";
  // An empty file and 64 KiB of zeros both exist and are readable, yet hold no FAT volume.
  ASSERT_TRUE(Shell(": > " + Quoted(empty) + " && head -c 65536 /dev/zero > " + Quoted(zeros)));
  // Empty and zero-filled files, a text file, a directory, a path that does not exist and a
  // character device each must fail with the path in the message.
  for (const std::string& path :
       {empty, zeros, text, scratch_.path(), scratch_ / "missing.img", std::string("/dev/null")}) {
    std::string error;
    EXPECT_EQ(OpenFatDrive(path, &error), nullptr) << path;
    // The message names what could not be opened.
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
}

TEST_F(FatDriveTest, RefusesAnImageItMayNotRead) {
  // Mode 0 takes away every permission, but root ignores file permissions, so the open is tried in
  // a child that first gives up root.
  ASSERT_EQ(chmod(image_.c_str(), 0), 0);
  // In a child, so that root can drop its privileges for good.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is dropped before the user, since after setuid the child could no longer change
    // its group; a failed drop exits with 2, which the parent counts as a failure.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    std::string error;
    const bool refused = OpenFatDrive(image_, &error) == nullptr;
    // _exit leaves the child without running the test framework's teardown or exit handlers it
    // shares with the parent; status 0 means the open was refused with the path named.
    _exit(refused && error.find(image_) != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A loop device over the image, when the machine lets the test make one (root, loop support).
TEST_F(FatDriveTest, ReadsABlockDevice) {
  const std::string device_file = scratch_ / "device";
  // Only root may attach a loop device, and losetup may still fail without loop support; either
  // way the test is skipped, not failed. --show prints the new device's path into device_file.
  if (geteuid() != 0 || !Shell("losetup --find --show --read-only " + Quoted(image_) + " > " +
                               Quoted(device_file) + " 2>/dev/null")) {
    GTEST_SKIP() << "cannot make a loop device here";
  }
  std::string device;
  if (FILE* file = std::fopen(device_file.c_str(), "r")) {
    char line[256] = {};
    if (std::fgets(line, sizeof line, file) != nullptr) device = line;
    std::fclose(file);
  }
  while (!device.empty() && device.back() == '\n') device.pop_back();
  ASSERT_FALSE(device.empty());
  std::string error;
  auto drive = OpenFatDrive(device, &error);
  EXPECT_NE(drive, nullptr) << error;
  if (drive != nullptr) {
    EXPECT_EQ(drive->VolumeLabel(), "FLOPPY");
    EXPECT_EQ(ListNames(*drive, {"DOCS"}), (std::vector<std::string>{".", "..", "A.TXT"}));
  }
  // The drive is closed first so that nothing holds the device open when it is detached.
  drive.reset();
  Shell("losetup --detach " + Quoted(device));
}

}  // namespace
}  // namespace fresh
