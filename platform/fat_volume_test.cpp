#include "platform/fat_volume.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_types.h"
#include "platform/testing/fat_image.h"

namespace fresh {
namespace {

using testing::FatLayout;
using testing::Le;
using testing::Patch;
using testing::Quoted;
using testing::ReadLayout;
using testing::ScratchFolder;
using testing::SetFatEntry;
using testing::Shell;

constexpr uint32_t Stamp(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                         uint16_t minute, uint16_t second) {
  return (static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day) << 16) |
         static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
}

std::vector<std::string> Names(const std::vector<DosEntry>& entries) {
  std::vector<std::string> names;
  for (const DosEntry& entry : entries) names.push_back(entry.name);
  return names;
}

const DosEntry* Find(const std::vector<DosEntry>& entries, const std::string& name) {
  for (const DosEntry& entry : entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// One kind of volume as mkfs.fat makes it.
struct FatKind {
  int bits;
  const char* mkfs_options;
  int kib;
};

void PrintTo(const FatKind& kind, std::ostream* out) { *out << "FAT" << kind.bits; }

const FatKind kKinds[] = {
    {12, "-F 12", 1440},
    {16, "-F 16", 20480},
    // One sector per cluster, so that 34 MiB give more than 65524 clusters.
    {32, "-F 32 -s 1", 33792},
};

// A volume labelled FRESHVOL holding a small tree that exercises every kind of entry:
//   README.TXT  5 bytes, 2026-12-12 12:00:00       SUB\NOTE.TXT  300 bytes, 2001-02-03 04:05:06
//   SUB\DEEP    HIDDEN.SYS (hidden, system)        RO.TXT (read-only)   LOCKED (read-only dir)
//   "A long name.txt" (alias ALONGN~1.TXT)        GONE.TXT (deleted), AFTER.TXT, NOEXT
class FatVolumeTest : public ::testing::TestWithParam<FatKind> {
 protected:
  void SetUp() override {
    if (!testing::HaveFatTools()) GTEST_SKIP() << "mkfs.fat or mtools missing";
    image_ = scratch_ / "volume.img";
    ASSERT_TRUE(Make("-n FRESHVOL"));
    ASSERT_TRUE(HostFile("hello.txt", 5, "2026-12-12 12:00:00"));
    ASSERT_TRUE(HostFile("note.txt", 300, "2001-02-03 04:05:06"));
    ASSERT_TRUE(Mtools("mcopy -m", scratch_ / "hello.txt", "::/README.TXT"));
    ASSERT_TRUE(Mtools("mmd", "", "::/SUB"));
    ASSERT_TRUE(Mtools("mcopy -m", scratch_ / "note.txt", "::/SUB/NOTE.TXT"));
    ASSERT_TRUE(Mtools("mmd", "", "::/SUB/DEEP"));
    ASSERT_TRUE(Mtools("mcopy -m", scratch_ / "hello.txt", "::/HIDDEN.SYS"));
    ASSERT_TRUE(Mtools("mattrib +h +s", "", "::/HIDDEN.SYS"));
    ASSERT_TRUE(Mtools("mcopy -m", scratch_ / "hello.txt", "::/RO.TXT"));
    ASSERT_TRUE(Mtools("mattrib +r", "", "::/RO.TXT"));
    ASSERT_TRUE(Mtools("mmd", "", "::/LOCKED"));
    ASSERT_TRUE(Mtools("mattrib +r", "", "::/LOCKED"));
    ASSERT_TRUE(Mtools("mcopy -m", scratch_ / "hello.txt", "::/A long name.txt"));
    ASSERT_TRUE(Mtools("mcopy -m", scratch_ / "hello.txt", "::/GONE.TXT"));
    ASSERT_TRUE(Mtools("mcopy -m", scratch_ / "hello.txt", "::/AFTER.TXT"));
    ASSERT_TRUE(Mtools("mcopy -m", scratch_ / "hello.txt", "::/NOEXT"));
    ASSERT_TRUE(Mtools("mdel", "", "::/GONE.TXT"));
  }

  bool Make(const std::string& options) {
    return Shell("mkfs.fat " + std::string(GetParam().mkfs_options) + " " + options + " -C " +
                 Quoted(image_) + " " + std::to_string(GetParam().kib) + " >/dev/null");
  }

  // A host file of `size` bytes stamped `when` (local time, as mcopy -m keeps it).
  bool HostFile(const std::string& name, int size, const std::string& when) {
    return Shell("head -c " + std::to_string(size) + " /dev/zero > " + Quoted(scratch_ / name) +
                 " && touch -d " + Quoted(when) + " " + Quoted(scratch_ / name));
  }

  bool Mtools(const std::string& command, const std::string& host, const std::string& target) {
    return Shell(command + " -i " + Quoted(image_) + " " + (host.empty() ? "" : Quoted(host)) +
                 " " + Quoted(target) + " >/dev/null");
  }

  std::unique_ptr<FatVolume> Open() {
    std::string error;
    auto volume = testing::OpenImage(image_, &error);
    EXPECT_NE(volume, nullptr) << error;
    return volume;
  }

  uint16_t List(const DirPath& dir, std::vector<DosEntry>* entries,
                const SearchFilter& filter = SearchFilter::All()) {
    auto volume = Open();
    return volume == nullptr ? 0xFFFF : volume->ListDirectory(dir, filter, entries);
  }

  // The offset of the entry named `name11` and the first cluster it names.
  uint64_t EntryOffset(const std::string& name11) {
    const uint64_t offset = testing::FindEntry(image_, name11, ReadLayout(image_).fat_offset);
    EXPECT_NE(offset, 0u) << name11;
    return offset;
  }

  ScratchFolder scratch_;
  std::string image_;
};

INSTANTIATE_TEST_SUITE_P(Kinds, FatVolumeTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return "Fat" + std::to_string(info.param.bits); });

TEST_P(FatVolumeTest, TellsTheTypeByClusterCountAndReadsTheLabel) {
  auto volume = Open();
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->fat_bits(), GetParam().bits);
  EXPECT_EQ(volume->VolumeLabel(), "FRESHVOL");
}

TEST_P(FatVolumeTest, ListsTheRootInDiskOrderWithoutDeletedEntriesOrLongNameSlots) {
  std::vector<DosEntry> entries;
  ASSERT_EQ(List({}, &entries), 0);
  EXPECT_EQ(Names(entries),
            (std::vector<std::string>{"FRESHVOL", "README.TXT", "SUB", "HIDDEN.SYS", "RO.TXT",
                                      "LOCKED", "ALONGN~1.TXT", "AFTER.TXT", "NOEXT"}));
}

TEST_P(FatVolumeTest, EntriesCarryAttributesStampsAndSizesAsStored) {
  std::vector<DosEntry> root;
  ASSERT_EQ(List({}, &root), 0);
  struct Expected {
    const char* name;
    uint8_t attribute;
    int64_t size;
  };
  const Expected expected[] = {
      {"FRESHVOL", kVolumeLabel, 0},
      {"README.TXT", kArchive, 5},
      {"SUB", kDirectory, 0},
      {"HIDDEN.SYS", kArchive | kHidden | kSystem, 5},
      {"RO.TXT", kArchive | kReadOnly, 5},
      {"LOCKED", kDirectory | kReadOnly, 0},
      {"NOEXT", kArchive, 5},
  };
  for (const Expected& e : expected) {
    const DosEntry* entry = Find(root, e.name);
    ASSERT_NE(entry, nullptr) << e.name;
    EXPECT_EQ(entry->attribute, e.attribute) << e.name;
    EXPECT_EQ(entry->size, e.size) << e.name;
  }
  EXPECT_EQ(Find(root, "README.TXT")->date_time, Stamp(2026, 12, 12, 12, 0, 0));
}

TEST_P(FatVolumeTest, SubdirectoriesListDotEntriesAsStored) {
  std::vector<DosEntry> sub;
  ASSERT_EQ(List({"SUB"}, &sub), 0);
  EXPECT_EQ(Names(sub), (std::vector<std::string>{".", "..", "NOTE.TXT", "DEEP"}));
  EXPECT_EQ(sub[0].attribute, kDirectory);
  EXPECT_EQ(sub[1].attribute, kDirectory);
  EXPECT_EQ(sub[2].date_time, Stamp(2001, 2, 3, 4, 5, 6));
  EXPECT_EQ(sub[2].size, 300);

  std::vector<DosEntry> deep;
  ASSERT_EQ(List({"SUB", "DEEP"}, &deep), 0);
  EXPECT_EQ(Names(deep), (std::vector<std::string>{".", ".."}));
}

TEST_P(FatVolumeTest, FilterChoosesByPatternAndAttributeMask) {
  struct Case {
    DirPath dir;
    const char* pattern;
    uint8_t mask;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{}, "*.TXT", 0x00, {"README.TXT", "RO.TXT", "ALONGN~1.TXT", "AFTER.TXT"}},
      {{}, "*.*", 0x08, {"FRESHVOL"}},
      {{},
       "*.*",
       0x10,
       {"README.TXT", "SUB", "RO.TXT", "LOCKED", "ALONGN~1.TXT", "AFTER.TXT", "NOEXT"}},
      // "*" leaves the extension blank, so names with one never match it.
      {{}, "*", 0x16, {"SUB", "LOCKED", "NOEXT"}},
      {{}, "FRESHVOL", 0xFF, {"FRESHVOL"}},
      {{"SUB"}, "*.*", 0x08, {}},
      {{"SUB"}, "?OTE.*", 0x00, {"NOTE.TXT"}},
  };
  for (const Case& c : cases) {
    std::vector<DosEntry> entries;
    ASSERT_EQ(List(c.dir, &entries, SearchFilter(c.pattern, c.mask)), 0);
    EXPECT_EQ(Names(entries), c.names) << c.pattern << " mask " << int{c.mask};
  }
}

TEST_P(FatVolumeTest, ResolvesDirectoriesByTheirListedDosNames) {
  auto volume = Open();
  ASSERT_NE(volume, nullptr);
  struct Case {
    DirPath dir;
    uint16_t status;
  };
  const Case cases[] = {
      {{}, 0},
      {{"SUB"}, 0},
      {{"SUB", "DEEP"}, 0},
      {{"LOCKED"}, 0},
      {{"NOPE"}, kPathNotFound},
      {{"README.TXT"}, kPathNotFound},  // a file is not a directory
      {{"sub"}, kPathNotFound},         // names are matched as listed
      {{"FRESHVOL"}, kPathNotFound},    // nor is the label
      {{"SUB", "NOTE.TXT"}, kPathNotFound},
      {{"SUB", "NOPE", "DEEP"}, kPathNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(volume->CheckDirectory(c.dir), c.status) << ::testing::PrintToString(c.dir);
    std::vector<DosEntry> entries = {{"KEPT", 0, 0, 0, {}}};
    EXPECT_EQ(volume->ListDirectory(c.dir, SearchFilter::All(), &entries), c.status);
    if (c.status != 0) {
      EXPECT_EQ(Names(entries), std::vector<std::string>{"KEPT"});
    }
  }
}

TEST_P(FatVolumeTest, FollowsTheClusterChainOfALongDirectory) {
  // Each file's data is allocated between the directory's clusters, so the chain skips about.
  std::string files;
  std::vector<std::string> expected = {".", ".."};
  for (int i = 0; i < 70; ++i) {
    const std::string name = "F" + std::to_string(100 + i) + ".TXT";
    ASSERT_TRUE(Shell("echo x > " + Quoted(scratch_ / name)));
    files += " " + Quoted(scratch_ / name);
    expected.push_back(name);
  }
  ASSERT_TRUE(Mtools("mmd", "", "::/BIG"));
  ASSERT_TRUE(Shell("mcopy -i " + Quoted(image_) + files + " ::/BIG/"));
  std::vector<DosEntry> entries;
  ASSERT_EQ(List({"BIG"}, &entries), 0);
  EXPECT_EQ(Names(entries), expected);
}

TEST_P(FatVolumeTest, TakesLabelsFromTheRootEntryInFileNameForm) {
  struct Case {
    const char* label;  // as given to mlabel; empty clears it
    const char* entry;  // the label entry's name, empty when there is none
    const char* volume_label;
  };
  const Case cases[] = {
      {"ABCDEFGHIJK", "ABCDEFGH.IJK", "ABCDEFGHIJK"},
      {"NINECHARS", "NINECHAR.S", "NINECHARS"},
      {"MY DISK", "MY DISK", "MY DISK"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const std::string label = c.label;
    ASSERT_TRUE(Shell(label.empty() ? "mlabel -c -i " + Quoted(image_) + " ::"
                                    : "mlabel -i " + Quoted(image_) + " " + Quoted("::" + label)));
    auto volume = Open();
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->VolumeLabel(), c.volume_label);
    std::vector<DosEntry> entries;
    ASSERT_EQ(volume->ListDirectory({}, SearchFilter("*.*", kVolumeLabel), &entries), 0);
    EXPECT_EQ(Names(entries),
              label.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.entry});
  }
}

TEST_P(FatVolumeTest, IgnoresTheBootSectorLabelWhenTheRootHasNone) {
  // Mark the root's label entry deleted; the boot sector still says FRESHVOL.
  Patch(image_, EntryOffset("FRESHVOL   "), {0xE5});
  auto volume = Open();
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->VolumeLabel(), "");
}

TEST_P(FatVolumeTest, ReadsEntryFieldsAsStored) {
  const uint64_t readme = EntryOffset("README  TXT");
  const uint64_t ro = EntryOffset("RO      TXT");
  const uint64_t sub = EntryOffset("SUB        ");
  Patch(image_, readme, {0x05});                  // stands for a first byte 0xE5
  Patch(image_, readme + 28, Le(0xFFFFFFFF, 4));  // sizes are unsigned
  Patch(image_, ro + 11, {0xC0 | kReadOnly});     // the attribute byte is kept whole
  Patch(image_, sub + 11, {0x50});                // ...so this is not a plain directory
  Patch(image_, sub + 28, Le(1234, 4));           // a directory has no size
  std::vector<DosEntry> root;
  ASSERT_EQ(List({}, &root), 0);
  const DosEntry* escaped = Find(root,
                                 "\xE5"
                                 "EADME.TXT");
  ASSERT_NE(escaped, nullptr);
  EXPECT_EQ(escaped->size, 4294967295);
  EXPECT_EQ(Find(root, "RO.TXT")->attribute, 0xC0 | kReadOnly);
  EXPECT_EQ(Find(root, "SUB")->attribute, 0x50);
  EXPECT_EQ(Find(root, "SUB")->size, 0);

  // A first byte 0x00 ends the directory.
  Patch(image_, EntryOffset("RO      TXT"), {0x00});
  root.clear();
  ASSERT_EQ(List({}, &root), 0);
  EXPECT_EQ(Names(root), (std::vector<std::string>{"FRESHVOL",
                                                   "\xE5"
                                                   "EADME.TXT",
                                                   "SUB", "HIDDEN.SYS"}));
}

TEST_P(FatVolumeTest, OnlyTheRootHasLabelEntries) {
  // A label entry in a subdirectory is not the volume's label, nor an entry to list.
  Patch(image_, EntryOffset("NOTE    TXT") + 11, {kVolumeLabel});
  auto volume = Open();
  ASSERT_NE(volume, nullptr);
  std::vector<DosEntry> sub;
  ASSERT_EQ(volume->ListDirectory({"SUB"}, SearchFilter::All(), &sub), 0);
  EXPECT_EQ(Names(sub), (std::vector<std::string>{".", "..", "DEEP"}));
  EXPECT_EQ(volume->VolumeLabel(), "FRESHVOL");
}

// Damaged volumes: each fails with a DOS code and never crashes, hangs or reads outside.

TEST_P(FatVolumeTest, TruncatedImageFailsWhatLiesPastTheEnd) {
  const FatLayout layout = ReadLayout(image_);
  const uint32_t sub = testing::EntryCluster(image_, EntryOffset("SUB        "));
  std::filesystem::resize_file(image_, layout.ClusterOffset(sub));
  auto volume = Open();
  ASSERT_NE(volume, nullptr);
  std::vector<DosEntry> entries;
  EXPECT_EQ(volume->ListDirectory({}, SearchFilter::All(), &entries), 0);
  EXPECT_EQ(volume->CheckDirectory({"SUB"}), 0);  // it exists, though it cannot be read
  EXPECT_EQ(volume->ListDirectory({"SUB"}, SearchFilter::All(), &entries), kGeneralFailure);
  EXPECT_EQ(volume->CheckDirectory({"SUB", "DEEP"}), kGeneralFailure);

  // Cut inside the FAT: there is nothing left that could be read as the volume.
  std::filesystem::resize_file(image_, layout.fat_offset + 512);
  std::string error;
  EXPECT_EQ(testing::OpenImage(image_, &error), nullptr);
  EXPECT_NE(error, "");
}

TEST_P(FatVolumeTest, ChainsThatLoopOrLeaveTheDataAreaFail) {
  const FatLayout layout = ReadLayout(image_);
  const uint32_t sub = testing::EntryCluster(image_, EntryOffset("SUB        "));
  // Turn the end marker after SUB's entries into deleted entries, so its chain is followed.
  const uint64_t start = layout.ClusterOffset(sub);
  const std::vector<uint8_t> image = testing::ReadImage(image_);
  for (uint64_t at = start; at < start + layout.cluster_bytes; at += 32) {
    if (image[at] == 0x00) Patch(image_, at, {0xE5});
  }
  const uint32_t bad = layout.fat_bits == 12 ? 0xFF7 : layout.fat_bits == 16 ? 0xFFF7 : 0x0FFFFFF7;
  const uint32_t next_values[] = {sub,  // loops onto itself
                                  0, 1, bad, static_cast<uint32_t>(layout.clusters + 2)};
  for (uint32_t next : next_values) {
    SetFatEntry(image_, sub, next);
    auto volume = Open();
    ASSERT_NE(volume, nullptr);
    std::vector<DosEntry> entries;
    EXPECT_EQ(volume->ListDirectory({"SUB"}, SearchFilter::All(), &entries), kGeneralFailure)
        << next;
    EXPECT_TRUE(entries.empty());  // a listing is whole or nothing
    // A search hands out every entry of the first cluster, then ends with the damage's code.
    std::unique_ptr<DirectorySearch> search;
    ASSERT_EQ(volume->StartSearch({"SUB"}, SearchFilter::All(), &search), 0) << next;
    DosEntry entry;
    uint16_t status = 0;
    while ((status = search->Next(&entry)) == 0) entries.push_back(entry);
    EXPECT_EQ(status, kGeneralFailure) << next;
    EXPECT_EQ(Names(entries), (std::vector<std::string>{".", "..", "NOTE.TXT", "DEEP"})) << next;
    // DEEP is found before the damage; a missing name needs the whole chain.
    EXPECT_EQ(volume->CheckDirectory({"SUB", "DEEP"}), 0);
    EXPECT_EQ(volume->CheckDirectory({"SUB", "NOPE"}), kGeneralFailure);
  }
}

TEST_P(FatVolumeTest, DirectoryEntryNamingNoClusterCannotBeListed) {
  const FatLayout layout = ReadLayout(image_);
  const uint64_t sub = EntryOffset("SUB        ");
  const uint32_t clusters[] = {0, 1, static_cast<uint32_t>(layout.clusters + 2),
                               layout.fat_bits == 32 ? 0x0FFFFFF8u : 0xFFFFu};
  for (uint32_t cluster : clusters) {
    Patch(image_, sub + 26, Le(cluster & 0xFFFF, 2));
    if (layout.fat_bits == 32) Patch(image_, sub + 20, Le(cluster >> 16, 2));
    auto volume = Open();
    ASSERT_NE(volume, nullptr);
    std::vector<DosEntry> entries;
    EXPECT_EQ(volume->CheckDirectory({"SUB"}), 0) << cluster;
    EXPECT_EQ(volume->ListDirectory({"SUB"}, SearchFilter::All(), &entries), kGeneralFailure)
        << cluster;
  }
}

// A directory whose first cluster an earlier entry already names is a cross-link: it exists,
// but a search there fails, so that no walk can go round a loop or through a directory twice.
TEST_P(FatVolumeTest, DirectoryPointingAtItsAncestorIsACrossLink) {
  const uint64_t sub = EntryOffset("SUB        ");
  const uint64_t deep = EntryOffset("DEEP       ");
  // SUB\DEEP now names SUB itself.
  const std::vector<uint8_t> image = testing::ReadImage(image_);
  Patch(image_, deep + 20, {image[sub + 20], image[sub + 21]});
  Patch(image_, deep + 26, {image[sub + 26], image[sub + 27]});
  auto volume = Open();
  ASSERT_NE(volume, nullptr);
  std::vector<DosEntry> entries;
  ASSERT_EQ(volume->ListDirectory({"SUB"}, SearchFilter::All(), &entries), 0);
  EXPECT_EQ(Names(entries), (std::vector<std::string>{".", "..", "NOTE.TXT", "DEEP"}));
  EXPECT_EQ(volume->CheckDirectory({"SUB", "DEEP"}), 0);
  EXPECT_EQ(volume->ListDirectory({"SUB", "DEEP"}, SearchFilter::All(), &entries), kGeneralFailure);
  std::unique_ptr<DirectorySearch> search;
  EXPECT_EQ(volume->StartSearch({"SUB", "DEEP"}, SearchFilter::All(), &search), kGeneralFailure);
  EXPECT_EQ(volume->CheckDirectory({"SUB", "DEEP", "DEEP"}), kGeneralFailure);
}

TEST_P(FatVolumeTest, TheFirstEntryOnDiskOwnsACrossLinkedClusterWhateverIsVisitedFirst) {
  // LOCKED, stored after SUB, now names SUB's cluster too.
  const uint64_t sub = EntryOffset("SUB        ");
  const uint64_t locked = EntryOffset("LOCKED     ");
  const std::vector<uint8_t> image = testing::ReadImage(image_);
  Patch(image_, locked + 20, {image[sub + 20], image[sub + 21]});
  Patch(image_, locked + 26, {image[sub + 26], image[sub + 27]});
  for (const bool locked_first : {true, false}) {
    auto volume = Open();
    ASSERT_NE(volume, nullptr);
    std::vector<DosEntry> entries;
    if (locked_first) {
      EXPECT_EQ(volume->ListDirectory({"LOCKED"}, SearchFilter::All(), &entries), kGeneralFailure);
    }
    EXPECT_EQ(volume->ListDirectory({"SUB"}, SearchFilter::All(), &entries), 0);
    EXPECT_EQ(Names(entries), (std::vector<std::string>{".", "..", "NOTE.TXT", "DEEP"}));
    EXPECT_EQ(volume->CheckDirectory({"LOCKED"}), 0);
    EXPECT_EQ(volume->ListDirectory({"LOCKED"}, SearchFilter::All(), &entries), kGeneralFailure);
    EXPECT_EQ(volume->CheckDirectory({"LOCKED", "DEEP"}), kGeneralFailure);
    EXPECT_EQ(volume->CheckDirectory({"SUB", "DEEP"}), 0);
  }
}

// Names as stored may hold anything; they are shown with "_" for every byte DOS does not allow
// in a name, and the drive answers to the name it shows.
TEST_P(FatVolumeTest, ShowsForbiddenBytesOfNamesAsUnderscores) {
  const struct {
    const char* stored;  // the 11 bytes of the name field
    const char* shown;
  } cases[] = {
      {"\x1b[2J\x1b[A TXT", "__2J__A.TXT"},
      {"\x1b]0;X\x07 \x0d"
       "EXE",
       "__0_X___.EXE"},
      {"evil    txt", "____.___"},
      {"A*B?/\\:.TXT", "A_B_____.TXT"},
      {"\x7f\x01"
       "ABC   \x9bXY",
       "__ABC.\x9bXY"},
      {"\x85\xe9T     \xe5  ", "\x85\xe9T.\xe5"},
      // The UTF-8 of a C1 control (CSI) and of a right-to-left override: one "_" each.
      {"A\xc2\x9b"
       "B    TXT",
       "A_B.TXT"},
      {"\xe2\x80\xae"
       "EXE  \xc2\x9b"
       "T",
       "_EXE._T"},
      {"        TXT", "_.TXT"},
      {"..\\..      ", "_____"},
      {".       TXT", "_.TXT"},
  };
  const uint64_t readme = EntryOffset("README  TXT");
  const uint64_t sub = EntryOffset("SUB        ");
  for (const auto& c : cases) {
    const std::string stored(c.stored, 11);
    Patch(image_, readme, std::vector<uint8_t>(stored.begin(), stored.end()));
    Patch(image_, sub, std::vector<uint8_t>(stored.begin(), stored.end()));
    auto volume = Open();
    ASSERT_NE(volume, nullptr);
    std::vector<DosEntry> root;
    ASSERT_EQ(volume->ListDirectory({}, SearchFilter::All(), &root), 0);
    ASSERT_GE(root.size(), 3u);
    EXPECT_EQ(root[1].name, c.shown);
    EXPECT_EQ(root[2].name, c.shown);
    // A search by the shown name finds the file, and the directory answers to it.
    std::vector<DosEntry> found;
    ASSERT_EQ(volume->ListDirectory({}, SearchFilter(c.shown, 0x00), &found), 0) << c.shown;
    ASSERT_EQ(found.size(), 1u) << c.shown;
    EXPECT_EQ(found[0].size, 5);
    std::vector<DosEntry> inside;
    EXPECT_EQ(volume->ListDirectory({c.shown}, SearchFilter::All(), &inside), 0) << c.shown;
    EXPECT_EQ(Names(inside), (std::vector<std::string>{".", "..", "NOTE.TXT", "DEEP"}));
  }
}

TEST_P(FatVolumeTest, ShowsControlBytesOfTheLabelAsUnderscores) {
  const uint64_t label = EntryOffset("FRESHVOL   ");
  const std::string stored("\x1b]0;Hi\x07\x7f x ", 11);
  Patch(image_, label, std::vector<uint8_t>(stored.begin(), stored.end()));
  auto volume = Open();
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->VolumeLabel(), "_]0;Hi__ x");
  std::vector<DosEntry> labels;
  ASSERT_EQ(volume->ListDirectory({}, SearchFilter("*.*", kVolumeLabel), &labels), 0);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].name, "_]0;Hi__. x");

  // The UTF-8 of a C1 control and of a bidirectional override, each one "_"; a lone byte from
  // 0x80 is a letter of the code page and stays.
  const std::string utf8(
      "\xe2\x80\xae"
      "AB\xc2\x9b"
      "CD\x9b  ",
      11);
  Patch(image_, label, std::vector<uint8_t>(utf8.begin(), utf8.end()));
  volume = Open();
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->VolumeLabel(), "_AB_CD\x9b");
}

// Boot sectors that describe no volume that can be read.
TEST_P(FatVolumeTest, RejectsBootSectorsThatDescribeNoVolume) {
  const int bits = GetParam().bits;
  enum Applies { kAll, kFat12And16, kFat32 };
  struct Case {
    const char* what;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> patches;
    Applies applies = kAll;
  };
  const std::vector<Case> cases = {
      {"zero boot sector", {{0, std::vector<uint8_t>(512, 0)}}},
      {"sector size 0", {{11, Le(0, 2)}}},
      {"sector size 256", {{11, Le(256, 2)}}},
      {"sector size 1000", {{11, Le(1000, 2)}}},
      {"sector size 8192", {{11, Le(8192, 2)}}},
      {"0 sectors per cluster", {{13, {0}}}},
      {"3 sectors per cluster", {{13, {3}}}},
      {"no reserved sectors", {{14, Le(0, 2)}}},
      {"no FAT", {{16, {0}}}},
      {"no sectors", {{19, Le(0, 2)}, {32, Le(0, 4)}}},
      {"volume smaller than its FATs", {{19, Le(1, 2)}}},
      {"FAT of 0 sectors", {{22, Le(0, 2)}, {36, Le(0, 4)}}},
      {"no root entries", {{17, Le(0, 2)}}, kFat12And16},
      {"root cluster 0", {{44, Le(0, 4)}}, kFat32},
      {"root cluster past the end", {{44, Le(0x0FFFFFF0, 4)}}, kFat32},
      {"fixed root on FAT32", {{17, Le(512, 2)}}, kFat32},
  };
  const std::vector<uint8_t> original = testing::ReadImage(image_);
  for (const Case& c : cases) {
    if ((c.applies == kFat32) != (bits == 32) && c.applies != kAll) continue;
    Patch(image_, 0, std::vector<uint8_t>(original.begin(), original.begin() + 512));
    for (const auto& [offset, bytes] : c.patches) Patch(image_, offset, bytes);
    std::string error;
    EXPECT_EQ(testing::OpenImage(image_, &error), nullptr) << c.what;
    EXPECT_NE(error, "") << c.what;
  }
}

TEST_P(FatVolumeTest, ReadsOnlyWhatItNeeds) {
  uint64_t bytes_read = 0;
  std::string error;
  auto volume = testing::OpenImage(image_, &error, &bytes_read);
  ASSERT_NE(volume, nullptr) << error;
  std::vector<DosEntry> entries;
  ASSERT_EQ(volume->ListDirectory({"SUB", "DEEP"}, SearchFilter::All(), &entries), 0);
  // A few windows of 128 KiB around the boot sector, the FAT entries and the directories on
  // the way: a bound that does not grow with the volume (33 MiB for FAT32 here).
  EXPECT_LE(bytes_read, 4 * 128 * 1024u);
}

// A walk that enters every subdirectory of a wide directory reads that directory once, not
// once per subdirectory: each visit costs the same however wide the directory is.
TEST_P(FatVolumeTest, WalkReadsAWideDirectoryOnce) {
  constexpr int kWide = 300;
  std::string names;
  for (int i = 0; i < kWide; ++i) names += " ::/SUB/D" + std::to_string(i);
  ASSERT_TRUE(Shell("mmd -i " + Quoted(image_) + names + " >/dev/null"));
  uint64_t reads = 0;
  std::string error;
  auto volume = testing::OpenImage(image_, &error, nullptr, &reads);
  ASSERT_NE(volume, nullptr) << error;
  std::vector<DosEntry> sub;
  ASSERT_EQ(volume->ListDirectory({"SUB"}, SearchFilter("*.*", kDirectory), &sub), 0);
  ASSERT_EQ(sub.size(), kWide + 4u);
  const uint64_t before = reads;
  for (int i = 0; i < kWide; ++i) {
    const DirPath dir = {"SUB", "D" + std::to_string(i)};
    ASSERT_EQ(volume->CheckDirectory(dir), 0);
    std::vector<DosEntry> entries;
    ASSERT_EQ(volume->ListDirectory(dir, SearchFilter::All(), &entries), 0);
    ASSERT_EQ(entries.size(), 2u);
  }
  // At most one read per subdirectory (far fewer where they lie side by side in windows).
  EXPECT_LE(reads - before, kWide + 8u);
}

// The generator of images that no formatting tool makes, beside the end-to-end tests.
std::string ImageGenerator() {
  const std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../e2e/make_fat_image.py";
}

// A root larger than all the reader's windows together: had a path been resolved by reading
// the root again, every change of directory and every search would cost several reads.
TEST(FatVolumeWideTest, PathsResolveWithoutReadingTheirParentsAgain) {
  constexpr int kWide = 40000;
  ScratchFolder scratch;
  const std::string image = scratch / "wide.img";
  if (!Shell("python3 " + Quoted(ImageGenerator()) + " wide " + Quoted(image) + " 2026-12-12 " +
             std::to_string(kWide) + " >/dev/null")) {
    GTEST_SKIP() << "cannot run the image generator";
  }
  uint64_t reads = 0;
  std::string error;
  auto volume = testing::OpenImage(image, &error, nullptr, &reads);
  ASSERT_NE(volume, nullptr) << error;
  std::vector<DosEntry> root;
  ASSERT_EQ(volume->ListDirectory({}, SearchFilter::All(), &root), 0);
  ASSERT_EQ(root.size(), static_cast<std::size_t>(kWide));
  const uint64_t before = reads;
  for (int n = kWide - 200; n < kWide; ++n) {
    const DirPath dir = {"W" + std::to_string(n)};
    ASSERT_EQ(volume->CheckDirectory(dir), 0);
    std::vector<DosEntry> entries;
    ASSERT_EQ(volume->ListDirectory(dir, SearchFilter::All(), &entries), 0);
    ASSERT_EQ(Names(entries), (std::vector<std::string>{".", ".."}));
  }
  // The 200 directories lie side by side: a few windows.
  EXPECT_LE(reads - before, 8u);
}

// Records the spans a volume asks to have fetched ahead.
class HintRecordingSource : public testing::CountingFileSource {
 public:
  HintRecordingSource(const std::string& path, std::vector<std::pair<uint64_t, uint64_t>>* hints)
      : CountingFileSource(path, nullptr), hints_(hints) {}
  void ReadSoon(uint64_t offset, uint64_t size) override { hints_->push_back({offset, size}); }

 private:
  std::vector<std::pair<uint64_t, uint64_t>>* hints_;
};

// A walk that visits the directories of a wide root last to first goes down through the
// volume, where the system's read-ahead does not follow: the volume asks for the bytes below
// ahead, a few MiB at a time, within the volume. A walk first to last asks for nothing.
TEST(FatVolumeWideTest, AWalkDownThroughTheVolumeAsksForTheBytesBelowAhead) {
  constexpr int kWide = 20000;
  ScratchFolder scratch;
  const std::string image = scratch / "wide.img";
  if (!Shell("python3 " + Quoted(ImageGenerator()) + " wide " + Quoted(image) + " 2026-12-12 " +
             std::to_string(kWide) + " >/dev/null")) {
    GTEST_SKIP() << "cannot run the image generator";
  }
  const FatLayout layout = ReadLayout(image);
  for (const bool downward : {true, false}) {
    std::vector<std::pair<uint64_t, uint64_t>> hints;
    std::string error;
    auto volume = OpenFatVolume(std::make_unique<HintRecordingSource>(image, &hints), &error);
    ASSERT_NE(volume, nullptr) << error;
    std::vector<DosEntry> root;
    ASSERT_EQ(volume->ListDirectory({}, SearchFilter::All(), &root), 0);
    for (int i = 0; i < kWide; ++i) {
      const int n = downward ? kWide - 1 - i : i;
      std::vector<DosEntry> entries;
      ASSERT_EQ(volume->ListDirectory({"W" + std::to_string(n)}, SearchFilter::All(), &entries), 0);
    }
    if (!downward) {
      EXPECT_TRUE(hints.empty());
      continue;
    }
    // The directories span 10 MB: several requests of at most 2 MiB, each within the image,
    // each lower than the one before and reaching up to it, the last one down to the first
    // directory.
    ASSERT_GE(hints.size(), 5u);
    for (std::size_t i = 0; i < hints.size(); ++i) {
      const auto [offset, size] = hints[i];
      EXPECT_GT(size, 0u);
      EXPECT_LE(size, 2u << 20);
      EXPECT_LE(offset + size, std::filesystem::file_size(image));
      if (i > 0) {
        EXPECT_LT(offset, hints[i - 1].first);
        EXPECT_GE(offset + size, hints[i - 1].first);
      }
    }
    EXPECT_LE(hints.back().first, layout.ClusterOffset(2));
  }
}

// Cluster-count thresholds: the same layout is FAT12 below 4085 clusters and FAT16 from there,
// whatever mkfs.fat meant it to be.
TEST(FatVolumeTypeTest, ClusterCountDecidesTheType) {
  if (!testing::HaveFatTools()) GTEST_SKIP() << "mkfs.fat or mtools missing";
  ScratchFolder scratch;
  const std::string image = scratch / "volume.img";
  ASSERT_TRUE(Shell("mkfs.fat -F 16 -s 1 -C " + Quoted(image) + " 4096 >/dev/null"));
  const FatLayout layout = ReadLayout(image);
  const uint64_t data_sectors = layout.data_offset / layout.bytes_per_sector;
  struct Case {
    uint64_t clusters;
    int bits;
  };
  for (const Case& c : {Case{4084, 12}, Case{4085, 16}}) {
    Patch(image, 19, Le(data_sectors + c.clusters, 2));
    std::string error;
    auto volume = testing::OpenImage(image, &error);
    ASSERT_NE(volume, nullptr) << error;
    EXPECT_EQ(volume->fat_bits(), c.bits) << c.clusters;
  }
}

TEST(FatVolumeTypeTest, Fat32NeedsAtLeast65525Clusters) {
  if (!testing::HaveFatTools()) GTEST_SKIP() << "mkfs.fat or mtools missing";
  ScratchFolder scratch;
  const std::string image = scratch / "volume.img";
  ASSERT_TRUE(Shell("mkfs.fat -F 32 -s 1 -C " + Quoted(image) + " 33792 >/dev/null"));
  const FatLayout layout = ReadLayout(image);
  const uint64_t data_sectors = layout.data_offset / layout.bytes_per_sector;
  Patch(image, 32, Le(data_sectors + 65525, 4));
  std::string error;
  auto volume = testing::OpenImage(image, &error);
  ASSERT_NE(volume, nullptr) << error;
  EXPECT_EQ(volume->fat_bits(), 32);
  // One cluster fewer makes it FAT16, which needs a fixed root that this layout lacks.
  Patch(image, 32, Le(data_sectors + 65524, 4));
  EXPECT_EQ(testing::OpenImage(image, &error), nullptr);
}

TEST(FatVolumeMemoryTest, MemorySourceReadsOnlyWithinItsBytes) {
  auto source = MakeMemoryBlockSource({1, 2, 3, 4});
  uint8_t out[4] = {};
  EXPECT_TRUE(source->Read(1, out, 3));
  EXPECT_EQ(out[2], 4);
  EXPECT_FALSE(source->Read(2, out, 3));
  EXPECT_FALSE(source->Read(~uint64_t{0}, out, 2));
  EXPECT_EQ(source->Size(), 4u);
  std::string error;
  EXPECT_EQ(OpenFatVolume(MakeMemoryBlockSource({}), &error), nullptr);
  EXPECT_NE(error, "");
}

TEST_P(FatVolumeTest, ALongNameSearchGivesEachEntryItsVfatName) {
  const SearchFilter filter("*", 0xFF & ~kVolumeLabel, SearchFilter::Names::kLong);
  std::vector<DosEntry> entries;
  ASSERT_EQ(List({}, &entries, filter), 0);
  const DosEntry* long_named = Find(entries, "ALONGN~1.TXT");
  ASSERT_NE(long_named, nullptr);
  EXPECT_EQ(long_named->long_name, "A long name.txt");
  // Names that are 8.3 already have no slots: the long name is the 8.3 name.
  ASSERT_NE(Find(entries, "README.TXT"), nullptr);
  EXPECT_EQ(Find(entries, "README.TXT")->long_name, "README.TXT");

  // A pattern finds an entry by its long name as well as by its 8.3 name.
  for (const char* pattern : {"a long*", "*.txt", "ALONGN~1.TXT", "A LONG NAME.TXT"}) {
    entries.clear();
    ASSERT_EQ(List({}, &entries, SearchFilter(pattern, 0x16, SearchFilter::Names::kLong)), 0);
    EXPECT_NE(Find(entries, "ALONGN~1.TXT"), nullptr) << pattern;
  }
  // A short search hands out no long names.
  entries.clear();
  ASSERT_EQ(List({}, &entries), 0);
  EXPECT_EQ(Find(entries, "ALONGN~1.TXT")->long_name, "");
}

TEST_P(FatVolumeTest, DamagedSlotsLeaveTheEightThreeName) {
  const uint64_t entry = EntryOffset("ALONGN~1TXT");
  const std::vector<uint8_t> image = testing::ReadImage(image_);
  // "A long name.txt" takes two slots, just before its entry; the first on disk is the last.
  ASSERT_EQ(image[entry - 32], 0x01);
  ASSERT_EQ(image[entry - 64], 0x42);
  const SearchFilter filter("*", 0x16, SearchFilter::Names::kLong);
  const struct {
    const char* what;
    uint64_t offset;
    uint8_t value;
  } damage[] = {
      {"checksum", entry - 32 + 13, static_cast<uint8_t>(image[entry - 32 + 13] ^ 1)},
      {"sequence", entry - 32, 0x03},
      {"deleted slot", entry - 64, 0xE5},
  };
  for (const auto& d : damage) {
    testing::Patch(image_, d.offset, {d.value});
    std::vector<DosEntry> entries;
    ASSERT_EQ(List({}, &entries, filter), 0);
    const DosEntry* found = Find(entries, "ALONGN~1.TXT");
    ASSERT_NE(found, nullptr) << d.what;
    EXPECT_EQ(found->long_name, "ALONGN~1.TXT") << d.what;
    testing::Patch(image_, d.offset, {image[d.offset]});
  }
}

}  // namespace
}  // namespace fresh
