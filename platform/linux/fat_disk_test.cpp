// Partitioned disk images made as their users make them (sfdisk, sgdisk, mkfs.fat --offset,
// mcopy -i image@@offset), opened as drives, and their partition tables checked against an
// independent reader, the Sleuth Kit's mmls.
#include "platform/fat_disk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/fat_drive.h"
#include "platform/partition_table.h"
#include "platform/testing/fat_image.h"

namespace fresh {
namespace {

using testing::Quoted;
using testing::ScratchFolder;
using testing::Shell;

// The standard output of a shell command.
std::string Output(const std::string& command) {
  // PATH gains /usr/sbin and /sbin, where sfdisk and mmls may sit outside a user's PATH. All of
  // stdout is gathered in 4 KiB reads, and a command that cannot be started gives an empty string.
  // The exit status is not looked at.
  std::string text;
  if (FILE* pipe = popen(("export PATH=\"$PATH:/usr/sbin:/sbin\"; " + command).c_str(), "r")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    pclose(pipe);
  }
  return text;
}

class FatDiskTest : public ::testing::Test {
 protected:
  // The images are built once for the whole suite and shared by every test. scratch_ is made first
  // even when tools are missing, so TearDownTestSuite always has it to delete, and made_ stays
  // false.
  static void SetUpTestSuite() {
    scratch_ = new ScratchFolder;
    if (!testing::HaveFatTools() || !Shell("command -v sfdisk && command -v sgdisk >/dev/null")) {
      return;
    }
    const ScratchFolder& s = *scratch_;
    // FAT16 at sector 63 as DOS tools put it, an extended partition holding a logical FAT16
    // drive and a Linux one; a FAT volume of `kib` KiB at `sector` with label `label`.
    auto format = [&](const std::string& image, uint64_t sector, uint64_t kib,
                      const std::string& label, const std::string& fat) {
      // Each volume gets one file, LABEL.TXT, so a test can tell which volume it opened. mcopy
      // finds the volume by byte offset: sector 20543 gives image@@10518016.
      return Shell("mkfs.fat -F " + fat + (fat == "32" ? " -s 1" : "") + " -n " + label +
                   " --offset " + std::to_string(sector) + " " + Quoted(image) + " " +
                   std::to_string(kib) + " >/dev/null 2>&1 && echo hi >" + Quoted(s / "a.txt") +
                   " && mcopy -i " + Quoted(image + "@@" + std::to_string(sector * 512)) + " " +
                   Quoted(s / "a.txt") + " ::/" + label + ".TXT");
    };
    // mbr.img has a primary FAT16 at 63 for 20417 sectors, and an extended partition of 61440
    // sectors from 20480 that holds a logical FAT16 at 20543 and a Linux partition at 41024. A
    // 10208 KiB volume is 20416 sectors, one short of its partition, and 20417 sectors is 10453504
    // bytes, which the messages show as 10.0 MiB. sd.img's one partition runs from 8192 to the end
    // of 40 MiB: 73728 sectors, or 36864 KiB, exactly the FAT32 volume made in it.
    const bool made =
        Shell("truncate -s 40M " + Quoted(s / "mbr.img") + " && sfdisk -q " +
              Quoted(s / "mbr.img") +
              " <<'EOF'\nlabel: dos\nstart=63, size=20417, type=6\nstart=20480, size=61440, "
              "type=5\nstart=20543, size=20417, type=6\nstart=41024, size=40896, "
              "type=83\nEOF") &&
        format(s / "mbr.img", 63, 10208, "DOSDRIVE", "16") &&
        format(s / "mbr.img", 20543, 10208, "LOGICAL5", "16") &&
        Shell("truncate -s 40M " + Quoted(s / "sd.img") +
              " && echo 'start=8192, type=c' | "
              "sfdisk -q " +
              Quoted(s / "sd.img")) &&
        format(s / "sd.img", 8192, 36864, "SDCARD", "32") &&
        Shell("truncate -s 24M " + Quoted(s / "gpt.img") +
              " && sgdisk -n 1:2048:+4M -t 1:ef00 -n 2:0:+1M -t 2:0700 -n 3:0:+12M -t 3:0700 "
              "-n 4:0:+1M -t 4:8300 " +
              Quoted(s / "gpt.img") + " >/dev/null 2>&1") &&
        format(s / "gpt.img", 2048, 4096, "ESP", "12") &&
        format(s / "gpt.img", 12288, 12288, "GPTDATA", "16") &&
        Shell("truncate -s 8M " + Quoted(s / "linux.img") +
              " && echo 'start=2048, type=83' | "
              "sfdisk -q " +
              Quoted(s / "linux.img")) &&
        Shell("mkfs.fat -n FLOPPY -C " + Quoted(s / "floppy.img") +
              " 1440 >/dev/null && mcopy -i " + Quoted(s / "floppy.img") + " " +
              Quoted(s / "a.txt") + " ::/FLOPPY.TXT");
    // made_ is true only when every image was built, since the && chain stops at the first
    // failure.
    made_ = made;
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  void SetUp() override {
    if (!made_) GTEST_SKIP() << "mkfs.fat, mtools, sfdisk or sgdisk missing";
  }

  static std::string Image(const std::string& name) { return *scratch_ / name; }

  static ScratchFolder* scratch_;
  static bool made_;
};

ScratchFolder* FatDiskTest::scratch_ = nullptr;
bool FatDiskTest::made_ = false;

TEST_F(FatDiskTest, OpensTheDefaultOrTheChosenPartition) {
  struct Case {
    const char* image;
    int partition;
    const char* label;
  };
  // Partition 5 is the logical drive inside the extended partition. In gpt.img, partitions 1 and 2
  // take 4 MiB and 1 MiB from 2048, so partition 3 starts at 12288, where GPTDATA is formatted;
  // partition 2 is left unformatted.
  const Case cases[] = {
      {"mbr.img", kDefaultPartition, "DOSDRIVE"},
      {"mbr.img", 1, "DOSDRIVE"},
      {"mbr.img", 5, "LOGICAL5"},
      {"sd.img", kDefaultPartition, "SDCARD"},
      {"sd.img", 1, "SDCARD"},
      // The EFI system partition is FAT but not a drive of its own; an empty basic data
      // partition is passed by.
      {"gpt.img", kDefaultPartition, "GPTDATA"},
      {"gpt.img", 1, "ESP"},
      {"gpt.img", 3, "GPTDATA"},
      {"floppy.img", kDefaultPartition, "FLOPPY"},
  };
  for (const Case& c : cases) {
    std::string error;
    auto drive = OpenFatDrive(Image(c.image), c.partition, &error);
    ASSERT_NE(drive, nullptr) << c.image << " " << c.partition << ": " << error;
    EXPECT_EQ(drive->VolumeLabel(), c.label) << c.image << " " << c.partition;
    std::vector<DosEntry> entries;
    ASSERT_EQ(drive->ListDirectory({}, SearchFilter("*.TXT", 0), &entries), 0);
    ASSERT_EQ(entries.size(), 1u) << c.image << " " << c.partition;
    EXPECT_EQ(entries[0].name, std::string(c.label) + ".TXT");
  }
}

TEST_F(FatDiskTest, SaysWhyAPartitionCannotBeADrive) {
  struct Case {
    const char* image;
    int partition;
    std::vector<std::string> message;
  };
  // Each fragment must appear somewhere in the message. The message for partition 9 lists the
  // whole table, extended and logical partitions included. The one partition in linux.img, from
  // 2048 to the end of 8 MiB, is 14336 sectors, exactly 7.0 MiB.
  const Case cases[] = {
      {"mbr.img", 6, {"partition 6: type 0x83 Linux, start sector 41024", "not a FAT partition"}},
      {"mbr.img", 2, {"partition 2: type 0x05 extended", "not a FAT partition"}},
      {"mbr.img",
       9,
       {"no partition 9; the disk holds:\n  partition 1: type 0x06 FAT16, start sector 63, "
        "20417 sectors (10.0 MiB)\n  partition 2: type 0x05 extended, start sector 20480",
        "\n  partition 5: type 0x06 FAT16, start sector 20543",
        "\n  partition 6: type 0x83 Linux, start sector 41024, 40896 sectors (20.0 MiB)"}},
      {"gpt.img", 2, {"partition 2: type basic data", "no FAT file system"}},
      {"gpt.img", 4, {"partition 4: type Linux filesystem", "not a FAT partition"}},
      {"linux.img",
       kDefaultPartition,
       {"no FAT partition; the disk holds:\n  partition 1: type 0x83 Linux, start sector 2048, "
        "14336 sectors (7.0 MiB)"}},
      {"floppy.img", 1, {"one FAT volume without a partition table"}},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(OpenFatDrive(Image(c.image), c.partition, &error), nullptr);
    for (const std::string& part : c.message) {
      EXPECT_NE(error.find(part), std::string::npos)
          << c.image << " " << c.partition << ": " << error;
    }
    // The message starts with the path, then says it all on lines of their own.
    EXPECT_EQ(error.rfind(Image(c.image) + ": ", 0), 0u) << error;
  }
}

TEST_F(FatDiskTest, AFatPartitionThatHoldsNoFatVolumeIsNamedInTheMessage) {
  // A partition of a FAT type with nothing formatted in it, made in the shared scratch folder
  // after the suite's set-up.
  const std::string image = Image("unformatted.img");
  ASSERT_TRUE(Shell("truncate -s 8M " + Quoted(image) +
                    " && echo 'start=2048, type=e' | sfdisk -q " + Quoted(image)));
  std::string error;
  EXPECT_EQ(OpenFatDrive(image, kDefaultPartition, &error), nullptr);
  EXPECT_NE(error.find("partition 1: type 0x0E FAT16 LBA, start sector 2048"), std::string::npos)
      << error;
  EXPECT_NE(error.find("no FAT file system"), std::string::npos) << error;
}

// mmls and our reader find the same partitions, at the same sectors.
TEST_F(FatDiskTest, TheSleuthKitFindsTheSamePartitions) {
  if (!Shell("command -v mmls >/dev/null")) GTEST_SKIP() << "mmls (sleuthkit) missing";
  for (const char* name : {"mbr.img", "sd.img", "gpt.img", "linux.img"}) {
    std::set<std::pair<uint64_t, uint64_t>> theirs;
    std::istringstream lines(Output("mmls " + Quoted(Image(name))));
    std::string line;
    // Rows that do not read as index, slot, start, end and length are skipped, as are rows whose
    // slot does not start with a digit. The rest are compared as (start, length) pairs in sets, so
    // order does not matter.
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string index, slot;
      uint64_t start = 0, end = 0, length = 0;
      // Partition rows have a slot number ("000:001" or "002"); tables and gaps say Meta or -.
      if (!(fields >> index >> slot >> start >> end >> length)) continue;
      if (slot.empty() || slot[0] < '0' || slot[0] > '9') continue;
      theirs.emplace(start, length);
    }
    std::set<std::pair<uint64_t, uint64_t>> ours;
    // Our reader goes over the same file with 512-byte sectors, the size the images were made
    // with.
    auto source = std::make_unique<testing::CountingFileSource>(Image(name), nullptr);
    PartitionTable table;
    std::string error;
    ASSERT_TRUE(ReadPartitionTable(*source, 512, &table, &error)) << error;
    for (const Partition& part : table.partitions) {
      // mmls shows an extended partition as a table, not as a partition.
      if (part.mbr_type == 0x05 || part.mbr_type == 0x0F || part.mbr_type == 0x85) continue;
      ours.emplace(part.first_sector, part.sector_count);
    }
    // A separate check shows plainly when no mmls row was parsed at all.
    EXPECT_FALSE(theirs.empty()) << name;
    EXPECT_EQ(ours, theirs) << name;
  }
}

}  // namespace
}  // namespace fresh
