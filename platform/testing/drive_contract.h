// One test suite for the Drive contract, run against every kind of drive. Each kind provides a
// DriveMaker that builds the same small tree its own way (an in-memory tree, a host directory,
// a FAT image) and instantiates the suite for it in its own test file:
//
//   INSTANTIATE_TEST_SUITE_P(Fat, DriveContractTest,
//                            ::testing::Values(DriveKind{"Fat12", &MakeFat12Maker}),
//                            DriveKindName);
#ifndef FRESH_PLATFORM_DRIVE_CONTRACT_H_
#define FRESH_PLATFORM_DRIVE_CONTRACT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos_types.h"
#include "platform/drive.h"

namespace fresh {

// One file or directory of a tree to build.
struct TreeEntry {
  std::string path;              // DOS path from the root, "\\DOS\\EDIT.COM": upper case, 8.3 names
  uint8_t attribute = kArchive;  // kDirectory, or kArchive with kReadOnly perhaps
  DateTimeParts stamp;           // local time, even seconds
  int64_t size = 0;              // files only

  bool IsDirectory() const { return (attribute & kDirectory) != 0; }
};

// The order in which a kind of drive lists a directory.
enum class ListingOrder {
  kByName,   // ascending byte order of the DOS names (host drives)
  kAsBuilt,  // the order in which the tree gives the entries (in-memory drives, FAT images)
};

class DriveMaker {
 public:
  DriveMaker() = default;
  DriveMaker(const DriveMaker&) = delete;
  DriveMaker& operator=(const DriveMaker&) = delete;
  // Removes whatever Make created (temporary folders, images).
  virtual ~DriveMaker() = default;

  // A drive holding exactly `tree`, whose entries come parents first. nullptr (with a test
  // failure recorded) when it cannot be built.
  virtual std::unique_ptr<Drive> Make(const std::vector<TreeEntry>& tree) = 0;

  virtual ListingOrder order() const = 0;

  // False where directories cannot be given a stamp of the test's choosing (mtools stamps a
  // directory, and its "." and "..", with the time it made it); the suite then compares no
  // directory stamps.
  virtual bool KeepsDirectoryStamps() const { return true; }
};

struct DriveKind {
  std::string name;
  std::function<std::unique_ptr<DriveMaker>()> make_maker;
};

// Test names for INSTANTIATE_TEST_SUITE_P, and the kind's name in messages.
std::string DriveKindName(const ::testing::TestParamInfo<DriveKind>& info);
void PrintTo(const DriveKind& kind, std::ostream* out);

class DriveContractTest : public ::testing::TestWithParam<DriveKind> {
 protected:
  void SetUp() override;

  // What `dir` of the tree should list with `filter`, in the maker's order; "." and ".." first
  // for a subdirectory. Stamps that cannot be compared are 0: those of directories where the
  // maker keeps none, and that of ".." in a directory of the root (the root's stamp is no part
  // of the tree).
  std::vector<DosEntry> Expected(const DirPath& dir, const SearchFilter& filter) const;
  // The listing of `dir`, with the stamps that cannot be compared set to 0 likewise.
  std::vector<DosEntry> List(const DirPath& dir, const SearchFilter& filter, uint16_t* code);

  std::vector<TreeEntry> tree_;
  std::unique_ptr<DriveMaker> maker_;
  std::unique_ptr<Drive> drive_;
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_DRIVE_CONTRACT_H_
