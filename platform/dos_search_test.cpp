// The directory search services over a drive that reads its entries as the search reaches them:
// what a search reads, what copies share, and how a failure part way through ends it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "platform/testing/fake_platform.h"

namespace fresh {
namespace {

// A drive of one directory whose search hands out `names` one by one, then `end` (18, or a
// failure), and counts what it was asked for.
class LazyDrive : public Drive {
 public:
  LazyDrive(std::vector<std::string> names, uint16_t end) : names_(std::move(names)), end_(end) {}

  int reads() const { return *reads_; }

  uint16_t StartSearch(const DirPath& dir, const SearchFilter&,
                       std::unique_ptr<DirectorySearch>* search) override {
    if (!dir.empty()) return kPathNotFound;
    *search = std::make_unique<Search>(names_, end_, reads_);
    return 0;
  }
  uint16_t CheckDirectory(const DirPath& dir) override { return dir.empty() ? 0 : kPathNotFound; }
  std::string VolumeLabel() override { return ""; }

 private:
  class Search : public DirectorySearch {
   public:
    Search(std::vector<std::string> names, uint16_t end, std::shared_ptr<int> reads)
        : names_(std::move(names)), end_(end), reads_(std::move(reads)) {}
    uint16_t Next(DosEntry* entry) override {
      ++*reads_;
      if (next_ == names_.size()) return end_;
      *entry = {names_[next_++], kArchive, 0, 0, {}};
      return 0;
    }

   private:
    std::vector<std::string> names_;
    uint16_t end_;
    std::shared_ptr<int> reads_;
    std::size_t next_ = 0;
  };

  std::vector<std::string> names_;
  uint16_t end_;
  std::shared_ptr<int> reads_ = std::make_shared<int>(0);
};

class DosSearchTest : public ::testing::Test {
 protected:
  LazyDrive& Mount(std::vector<std::string> names, uint16_t end = kNoMoreEntries) {
    auto drive = std::make_unique<LazyDrive>(std::move(names), end);
    LazyDrive& mounted = *drive;
    fake_.platform.MountDrive(3, std::move(drive));
    return mounted;
  }

  FakePlatform fake_;
};

TEST_F(DosSearchTest, TheFirstEntryAloneReadsOneEntryOfTheDrive) {
  LazyDrive& drive = Mount({"A", "B", "C"});
  FoundEntry entry;
  ASSERT_EQ(FindFirstEntry("D:\\*.*", 0x10, &entry), 0);
  EXPECT_EQ(entry.name, "A");
  EXPECT_EQ(drive.reads(), 1);
}

TEST_F(DosSearchTest, CopiesShareWhatWasReadAndKeepTheirOwnPosition) {
  LazyDrive& drive = Mount({"A", "B", "C"});
  FoundEntry first;
  ASSERT_EQ(FindFirstEntry("D:\\*.*", 0x10, &first), 0);
  FoundEntry behind = first;
  ASSERT_EQ(FindNextEntry(&first), 0);
  ASSERT_EQ(FindNextEntry(&first), 0);
  EXPECT_EQ(first.name, "C");
  EXPECT_EQ(FindNextEntry(&first), kNoMoreEntries);
  EXPECT_EQ(drive.reads(), 4);
  ASSERT_EQ(FindNextEntry(&behind), 0);
  EXPECT_EQ(behind.name, "B");
  EXPECT_EQ(drive.reads(), 4);  // read once, for both
  EXPECT_EQ(FindNextEntry(&first), kNoMoreEntries);
  EXPECT_EQ(drive.reads(), 4);
}

// A search held by one FoundEntry keeps no entry it has handed out; once a copy exists, every
// entry from the copy's position on stays, for both.
TEST_F(DosSearchTest, EntriesHandedOutAreLetGoUnlessACopyMayAskForThem) {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("F" + std::to_string(1000 + i));
  Mount(names);
  FoundEntry entry;
  ASSERT_EQ(FindFirstEntry("D:\\*.*", 0x10, &entry), 0);
  for (int i = 1; i < 500; ++i) {
    ASSERT_EQ(FindNextEntry(&entry), 0);
    ASSERT_EQ(entry.name, names[i]);
    ASSERT_LE(TEST_EntriesHeld(entry), 1u) << i;
  }
  FoundEntry copy = entry;  // at F1499, the 500th
  for (int i = 500; i < 1000; ++i) ASSERT_EQ(FindNextEntry(&entry), 0);
  EXPECT_EQ(FindNextEntry(&entry), kNoMoreEntries);
  EXPECT_GE(TEST_EntriesHeld(entry), 500u);  // F1500 and on, for the copy
  EXPECT_LE(TEST_EntriesHeld(entry), 501u);
  entry = FoundEntry();
  for (int i = 500; i < 1000; ++i) {
    ASSERT_EQ(FindNextEntry(&copy), 0);
    ASSERT_EQ(copy.name, names[i]);
  }
  EXPECT_EQ(FindNextEntry(&copy), kNoMoreEntries);
  EXPECT_EQ(TEST_EntriesHeld(copy), 0u);
}

TEST_F(DosSearchTest, AFailureOnTheWayEndsTheSearchWithItsCode) {
  Mount({"A", "B"}, kGeneralFailure);
  FoundEntry entry;
  ASSERT_EQ(FindFirstEntry("D:\\*.*", 0xFF, &entry), 0);
  ASSERT_EQ(FindNextEntry(&entry), 0);
  EXPECT_EQ(entry.name, "B");
  EXPECT_EQ(FindNextEntry(&entry), kGeneralFailure);
  EXPECT_EQ(FindNextEntry(&entry), kGeneralFailure);
}

TEST_F(DosSearchTest, AnEmptyOrFailingStartFailsTheFirstEntry) {
  FoundEntry entry;
  Mount({}, kNoMoreEntries);
  EXPECT_EQ(FindFirstEntry("D:\\*.*", 0xFF, &entry), kNoMatch);
  Mount({}, kDriveNotReady);
  EXPECT_EQ(FindFirstEntry("D:\\*.*", 0xFF, &entry), kDriveNotReady);
  EXPECT_EQ(FindNextEntry(&entry), kNoMoreEntries);
  EXPECT_EQ(FindFirstEntry("D:\\SUB\\*.*", 0xFF, &entry), kPathNotFound);
}

// A drive without a search of its own lists the whole directory at the start.
TEST_F(DosSearchTest, TheDefaultSearchHandsOutTheListing) {
  MemoryDrive& drive = fake_.AddDrive('E');
  drive.AddFile("\\ONE.TXT", 0, 1);
  drive.AddDirectory("\\SUB", 0);
  drive.AddFile("\\TWO.TXT", 0, 2, kHidden);
  for (const SearchFilter& filter : {SearchFilter::All(), SearchFilter("*.TXT", 0x10)}) {
    std::vector<DosEntry> listed;
    ASSERT_EQ(drive.ListDirectory({}, filter, &listed), 0);
    std::unique_ptr<DirectorySearch> search;
    ASSERT_EQ(drive.StartSearch({}, filter, &search), 0);
    std::vector<DosEntry> searched;
    DosEntry entry;
    while (search->Next(&entry) == 0) searched.push_back(entry);
    ASSERT_EQ(searched.size(), listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(searched[i].name, listed[i].name);
      EXPECT_EQ(searched[i].attribute, listed[i].attribute);
      EXPECT_EQ(searched[i].size, listed[i].size);
    }
    EXPECT_EQ(search->Next(&entry), kNoMoreEntries);
  }
  EXPECT_EQ(drive.StartSearch({"NONE"}, SearchFilter::All(), nullptr), kPathNotFound);
}

}  // namespace
}  // namespace fresh
