// The drive contract suite over FAT images that mkfs.fat and mtools build: a FAT12 floppy with
// its fixed root, and a FAT32 volume whose root is a cluster chain.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fat_drive.h"
#include "platform/testing/drive_contract.h"
#include "platform/testing/fat_image.h"

namespace fresh {
namespace {

using testing::Quoted;
using testing::Shell;

class FatMaker : public DriveMaker {
 public:
  FatMaker(std::string mkfs_options, int kib) : mkfs_options_(std::move(mkfs_options)), kib_(kib) {}

  std::unique_ptr<Drive> Make(const std::vector<TreeEntry>& tree) override {
    const std::string image = scratch_ / "contract.img";
    const std::string host_file = scratch_ / "file";
    if (!Shell("mkfs.fat " + mkfs_options_ + " -C " + Quoted(image) + " " + std::to_string(kib_) +
               " >/dev/null")) {
      ADD_FAILURE() << "mkfs.fat failed";
      return nullptr;
    }
    for (const TreeEntry& entry : tree) {
      std::string target = "::" + entry.path;
      for (char& c : target) c = c == '\\' ? '/' : c;
      std::string command;
      if (entry.IsDirectory()) {
        command = "mmd -i " + Quoted(image) + " " + Quoted(target);
      } else {
        // mcopy -m keeps the host file's modification time, read in local time as DOS keeps it.
        char when[64];
        std::snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u:%02u", entry.stamp.year,
                      entry.stamp.month, entry.stamp.day, entry.stamp.hour, entry.stamp.minute,
                      entry.stamp.second);
        command = "rm -f " + Quoted(host_file) + " && truncate -s " + std::to_string(entry.size) +
                  " " + Quoted(host_file) + " && touch -d " + Quoted(when) + " " +
                  Quoted(host_file) + " && mcopy -m -i " + Quoted(image) + " " + Quoted(host_file) +
                  " " + Quoted(target);
      }
      std::string attributes;
      if (entry.attribute & kReadOnly) attributes += " +r";
      if (entry.attribute & kHidden) attributes += " +h";
      if (entry.attribute & kSystem) attributes += " +s";
      if (!entry.IsDirectory() && !(entry.attribute & kArchive)) attributes += " -a";
      if (!attributes.empty()) {
        command += " && mattrib -i " + Quoted(image) + attributes + " " + Quoted(target);
      }
      if (!Shell(command + " >/dev/null")) {
        ADD_FAILURE() << "could not add " << entry.path;
        return nullptr;
      }
    }
    std::string error;
    auto drive = OpenFatDrive(image, &error);
    EXPECT_NE(drive, nullptr) << error;
    return drive;
  }

  ListingOrder order() const override { return ListingOrder::kAsBuilt; }
  // mtools stamps a new directory, its "." and its ".." with the time it makes it.
  bool KeepsDirectoryStamps() const override { return false; }

 private:
  testing::ScratchFolder scratch_;
  std::string mkfs_options_;
  int kib_;
};

// No instances where the tools are missing: there would be no image to run the suite on.
std::vector<DriveKind> FatKinds() {
  if (!testing::HaveFatTools()) return {};
  return {
      DriveKind{"Fat12", [] { return std::make_unique<FatMaker>("-F 12", 1440); }},
      DriveKind{"Fat32", [] { return std::make_unique<FatMaker>("-F 32 -s 1", 33792); }},
  };
}

INSTANTIATE_TEST_SUITE_P(Fat, DriveContractTest, ::testing::ValuesIn(FatKinds()), DriveKindName);

}  // namespace
}  // namespace fresh
