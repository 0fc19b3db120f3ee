/*
 * Runs one contract over each kind of drive. A DriveKind makes a DriveMaker, which builds
 * ContractTree as a drive, and each test compares what the drive lists or checks with Expected,
 * which is worked out from the tree alone. Expected and List both follow the maker's listing
 * order, and where a drive keeps no directory stamps they zero those stamps on both sides.
 * Describe gives one line per entry, so a failed comparison shows names, attributes, dates and
 * sizes. The suite is instantiated here for an in-memory drive and a host folder.
 */
#include "platform/testing/drive_contract.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/host_drive.h"
#include "platform/testing/host_tree.h"
#include "platform/testing/memory_drive.h"

namespace fresh {
namespace {

// "\\DOS\\EDIT.COM" as {"DOS", "EDIT.COM"}.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < path.size()) {
    // The path must start with a backslash, and each name runs from just past one backslash to the
    // next or to the end. For "\\DOS\\EDIT.COM": at 0, end 4 gives "DOS"; at 4 no backslash
    // follows, so end 13 gives "EDIT.COM". An empty path gives no names.
    const std::size_t end = std::min(path.find('\\', at + 1), path.size());
    names.push_back(path.substr(at + 1, end - at - 1));
    at = end;
  }
  return names;
}

std::string Describe(const DosEntry& entry) {
  const DateTimeParts t = UnpackDateTime(entry.date_time);
  char text[96];
  // The name is padded to 12 columns and the attribute is in hex, followed by the unpacked stamp
  // and the size; snprintf cuts any longer text to the buffer.
  std::snprintf(text, sizeof text, "%-12s %02X %04u-%02u-%02u %02u:%02u:%02u %lld",
                entry.name.c_str(), entry.attribute, t.year, t.month, t.day, t.hour, t.minute,
                t.second, static_cast<long long>(entry.size));
  return text;
}

std::vector<std::string> Describe(const std::vector<DosEntry>& entries) {
  std::vector<std::string> lines;
  for (const DosEntry& entry : entries) lines.push_back(Describe(entry));
  return lines;
}

std::vector<std::string> SortedNames(const std::vector<DosEntry>& entries) {
  std::vector<std::string> names;
  for (const DosEntry& entry : entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

// The tree every kind of drive builds. Entries come in an order that is not the order of their
// names, so that a drive listing by name and one listing as built differ.
std::vector<TreeEntry> ContractTree() {
  // Sizes 0, 1 and 65537 (just over 16 bits) and a leap day are covered. Every second is even, and
  // the years run from 1980 to 2107, the ends of what a DOS stamp holds.
  return {
      {"\\README.TXT", kArchive, {2024, 3, 15, 10, 20, 30}, 1234},
      {"\\DOS", kDirectory, {2023, 1, 2, 3, 4, 6}, 0},
      {"\\AUTOEXEC.BAT", kArchive, {2024, 3, 15, 8, 0, 0}, 77},
      {"\\GAMES", kDirectory, {2020, 2, 29, 12, 34, 56}, 0},
      {"\\DOS\\ZED.TXT", kArchive, {1980, 1, 1, 0, 0, 0}, 65537},
      {"\\DOS\\UTIL", kDirectory, {2022, 7, 8, 9, 10, 12}, 0},
      {"\\DOS\\EDIT.COM", kArchive | kReadOnly, {1994, 5, 31, 6, 22, 0}, 413},
      {"\\DOS\\UTIL\\NOEXT", kArchive, {2107, 12, 31, 23, 59, 58}, 0},
      {"\\DOS\\UTIL\\A.BAT", kArchive, {2001, 1, 1, 0, 0, 0}, 1},
  };
}

}  // namespace

std::string DriveKindName(const ::testing::TestParamInfo<DriveKind>& info) {
  return info.param.name;
}

void PrintTo(const DriveKind& kind, std::ostream* out) { *out << kind.name; }

void DriveContractTest::SetUp() {
  // The tree and the maker are kept because Expected derives its answer from tree_ and asks maker_
  // about order and stamps.
  tree_ = ContractTree();
  maker_ = GetParam().make_maker();
  drive_ = maker_->Make(tree_);
  ASSERT_NE(drive_, nullptr);
}

std::vector<DosEntry> DriveContractTest::Expected(const DirPath& dir,
                                                  const SearchFilter& filter) const {
  const bool directory_stamps = maker_->KeepsDirectoryStamps();
  // For example, {"DOS", "UTIL"} matches "\\DOS\\UTIL" and packs 2022-07-08 09:10:12; the root, or
  // any directory of a maker without directory stamps, gives 0.
  auto stamp_of_directory = [&](const DirPath& path) -> uint32_t {
    // The root's stamp is no part of the tree.
    if (path.empty() || !directory_stamps) return 0;
    for (const TreeEntry& entry : tree_) {
      if (Split(entry.path) == path) return PackDateTime(entry.stamp);
    }
    ADD_FAILURE() << "no such directory in the tree";
    return 0;
  };
  // DOS writes "." and ".." with the directory's own stamp when it makes the directory.
  std::vector<DosEntry> dots;
  if (!dir.empty()) {
    dots.push_back({".", kDirectory, stamp_of_directory(dir), 0, {}});
    dots.push_back({"..", kDirectory, stamp_of_directory(dir), 0, {}});
  }
  std::vector<DosEntry> children;
  for (const TreeEntry& entry : tree_) {
    // "\\DOS\\UTIL\\A.BAT" splits into the name "A.BAT" and the parent {"DOS", "UTIL"}; only
    // entries whose parent equals dir are kept, and children of the root have an empty parent.
    std::vector<std::string> names = Split(entry.path);
    const std::string name = names.back();
    names.pop_back();
    if (names != dir) continue;
    const bool stamped = !entry.IsDirectory() || directory_stamps;
    children.push_back({name,
                        entry.attribute,
                        stamped ? PackDateTime(entry.stamp) : 0,
                        entry.IsDirectory() ? 0 : entry.size,
                        {}});
  }
  // The sort uses std::string byte order, while as-built order keeps ContractTree's order, which
  // differs from it. The dots are never sorted, so they always come first.
  if (maker_->order() == ListingOrder::kByName) {
    std::sort(children.begin(), children.end(),
              [](const DosEntry& a, const DosEntry& b) { return a.name < b.name; });
  }
  std::vector<DosEntry> expected;
  // The filter runs after ordering, over the dots and then the children, so it can drop either
  // dot, as the drive must too.
  for (const auto* part : {&dots, &children}) {
    for (const DosEntry& entry : *part) {
      if (filter.Accepts(entry.name, entry.attribute)) expected.push_back(entry);
    }
  }
  return expected;
}

std::vector<DosEntry> DriveContractTest::List(const DirPath& dir, const SearchFilter& filter,
                                              uint16_t* code) {
  std::vector<DosEntry> entries;
  *code = drive_->ListDirectory(dir, filter, &entries);
  for (DosEntry& entry : entries) {
    // Directory stamps, the dots' included, become 0 on drives that keep none, which is what
    // Expected predicts, so only file stamps are compared there.
    if ((entry.attribute & kDirectory) && !maker_->KeepsDirectoryStamps()) entry.date_time = 0;
  }
  return entries;
}

namespace {

TEST_P(DriveContractTest, ListsTheRootWithoutDotEntries) {
  uint16_t code = 0;
  // An empty DirPath is the root; the fixed list of names catches Expected and the drive going
  // wrong in the same way.
  const auto listed = List({}, SearchFilter::All(), &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Describe(listed), Describe(Expected({}, SearchFilter::All())));
  EXPECT_EQ(SortedNames(listed),
            (std::vector<std::string>{"AUTOEXEC.BAT", "DOS", "GAMES", "README.TXT"}));
}

TEST_P(DriveContractTest, ListsSubdirectoriesWithDotEntriesFirst) {
  for (const DirPath& dir : {DirPath{"DOS"}, DirPath{"DOS", "UTIL"}, DirPath{"GAMES"}}) {
    uint16_t code = 0;
    const auto listed = List(dir, SearchFilter::All(), &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Describe(listed), Describe(Expected(dir, SearchFilter::All())));
    ASSERT_GE(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, ".");
    EXPECT_EQ(listed[1].name, "..");
  }
}

// From the cases: "*" gives no name that has an extension, "?.bat" finds A.BAT so case does not
// matter, "NOEXT.*" matches a name without one, and a pattern that matches nothing still returns
// 0.
TEST_P(DriveContractTest, GivesOnlyWhatTheFilterAccepts) {
  const struct {
    DirPath dir;
    const char* pattern;
    uint8_t mask;
    std::vector<std::string> names;  // sorted
  } cases[] = {
      {{}, "*.TXT", 0xFF, {"README.TXT"}},
      {{}, "*.*", 0x00, {"AUTOEXEC.BAT", "README.TXT"}},
      {{}, "*", 0x10, {"DOS", "GAMES"}},
      {{}, "?A*", 0x10, {"GAMES"}},
      {{}, "nope.*", 0xFF, {}},
      {{"DOS"}, "*.*", 0x00, {"EDIT.COM", "ZED.TXT"}},
      {{"DOS"}, "*", 0x10, {".", "..", "UTIL"}},
      {{"DOS"}, "*.COM", 0x00, {"EDIT.COM"}},
      {{"DOS", "UTIL"}, "?.bat", 0x10, {"A.BAT"}},
      {{"DOS", "UTIL"}, "NOEXT.*", 0x00, {"NOEXT"}},
  };
  for (const auto& c : cases) {
    const SearchFilter filter(c.pattern, c.mask);
    uint16_t code = 0;
    const auto listed = List(c.dir, filter, &code);
    EXPECT_EQ(code, 0) << c.pattern;
    EXPECT_EQ(SortedNames(listed), c.names) << c.pattern << " mask " << int{c.mask};
    EXPECT_EQ(Describe(listed), Describe(Expected(c.dir, filter))) << c.pattern;
  }
}

TEST_P(DriveContractTest, ChecksDirectories) {
  // A file, a missing name, or a path that passes through a file or into the wrong parent gives
  // kPathNotFound; the root and each directory of the tree give 0.
  const struct {
    DirPath dir;
    uint16_t code;
  } cases[] = {
      {{}, 0},
      {{"DOS"}, 0},
      {{"DOS", "UTIL"}, 0},
      {{"GAMES"}, 0},
      {{"README.TXT"}, kPathNotFound},
      {{"DOS", "EDIT.COM"}, kPathNotFound},
      {{"NOPE"}, kPathNotFound},
      {{"DOS", "NOPE"}, kPathNotFound},
      {{"README.TXT", "DOS"}, kPathNotFound},
      {{"GAMES", "DOS"}, kPathNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(drive_->CheckDirectory(c.dir), c.code) << ::testing::PrintToString(c.dir);
  }
}

TEST_P(DriveContractTest, ListingAMissingDirectoryFailsAndAppendsNothing) {
  // The sentinel shows that a failed listing leaves what the caller held untouched; GAMES\UTIL
  // fails because UTIL exists only under DOS.
  const DosEntry sentinel{"KEEP.ME", kArchive, 1, 2, {}};
  for (const DirPath& dir : {DirPath{"NOPE"}, DirPath{"README.TXT"}, DirPath{"DOS", "NOPE"},
                             DirPath{"DOS", "EDIT.COM"}, DirPath{"GAMES", "UTIL"}}) {
    std::vector<DosEntry> entries = {sentinel};
    EXPECT_EQ(drive_->ListDirectory(dir, SearchFilter::All(), &entries), kPathNotFound)
        << ::testing::PrintToString(dir);
    EXPECT_EQ(Describe(entries), Describe(std::vector<DosEntry>{sentinel}));
  }
}

TEST_P(DriveContractTest, AppendsToWhatTheCallerHolds) {
  const DosEntry sentinel{"KEEP.ME", kArchive, 1, 2, {}};
  std::vector<DosEntry> entries = {sentinel};
  ASSERT_EQ(drive_->ListDirectory({"DOS", "UTIL"}, SearchFilter::All(), &entries), 0);
  // The sentinel plus ".", "..", NOEXT and A.BAT: new entries go after what the vector already
  // held.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(Describe(entries[0]), Describe(sentinel));
  EXPECT_EQ(entries[1].name, ".");
}

// The in-memory drive: the tree added entry by entry.
class MemoryMaker : public DriveMaker {
 public:
  std::unique_ptr<Drive> Make(const std::vector<TreeEntry>& tree) override {
    auto drive = std::make_unique<MemoryDrive>("CONTRACT");
    // Entries are added in tree order, so each parent directory comes before its children, and the
    // drive lists them in that same order.
    for (const TreeEntry& entry : tree) {
      if (entry.IsDirectory()) {
        drive->AddDirectory(entry.path, PackDateTime(entry.stamp), entry.attribute);
      } else {
        drive->AddFile(entry.path, PackDateTime(entry.stamp), entry.size, entry.attribute);
      }
    }
    return drive;
  }
  ListingOrder order() const override { return ListingOrder::kAsBuilt; }
};

// The host drive: a temporary folder with lower-case names, which the drive shows upper-cased.
class HostMaker : public DriveMaker {
 public:
  std::unique_ptr<Drive> Make(const std::vector<TreeEntry>& tree) override {
    // "\\DOS\\EDIT.COM" becomes <folder>/dos/edit.com, each name lower-cased, and the drive is
    // expected to show those names upper-cased.
    auto host_path = [&](const std::string& dos_path) {
      std::string path = folder_.path();
      for (const std::string& name : Split(dos_path)) {
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        path += "/" + lower;
      }
      return path;
    };
    for (const TreeEntry& entry : tree) {
      const std::string path = host_path(entry.path);
      if (entry.IsDirectory()) {
        testing::MakeDirectory(path);
      } else {
        testing::MakeFile(path, entry.size);
        if (entry.attribute & kReadOnly) chmod(path.c_str(), 0444);
      }
    }
    // Stamps last: making an entry changes the stamp of its directory.
    for (const TreeEntry& entry : tree) {
      testing::SetModified(host_path(entry.path), testing::LocalSeconds(entry.stamp));
    }
    std::string error;
    auto drive = OpenHostDrive(folder_.path(), &error);
    // EXPECT rather than ASSERT, because ASSERT works only in functions returning void; a null
    // drive is then caught by SetUp's ASSERT.
    EXPECT_NE(drive, nullptr) << error;
    return drive;
  }
  ListingOrder order() const override { return ListingOrder::kByName; }

 private:
  testing::TempFolder folder_;
};

INSTANTIATE_TEST_SUITE_P(
    Drives, DriveContractTest,
    ::testing::Values(DriveKind{"Memory", [] { return std::make_unique<MemoryMaker>(); }},
                      DriveKind{"Host", [] { return std::make_unique<HostMaker>(); }}),
    DriveKindName);

}  // namespace
}  // namespace fresh
