/*
 * Tests long-path walking against an in-memory drive whose directories are keyed by their
 * backslash-joined DOS path. LongNamedDrive passes each stored entry through the search filter,
 * strips long names when the filter does not ask for them, and hands the rest to a listed search.
 * The fixture builds a root with long-named directories, two files, a pair of case twins, and a
 * file with a subdirectory entry that can never be reached. The tests cover walks, file lookups
 * and the reverse lookup of long names.
 */
#include "platform/long_path.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_types.h"

namespace fresh {
namespace {

// A drive whose directories are given as lists of entries with their long names.
class LongNamedDrive : public Drive {
 public:
  // Entries keep the order in which they were added. That is the listing order, and so it decides
  // which case twin a folded lookup finds first. By default an entry is a directory.
  void Add(const std::string& dir, const std::string& name, const std::string& long_name,
           uint8_t attribute = kDirectory) {
    dirs_[dir].push_back({name, attribute, 0, 0, long_name});
  }
  uint16_t StartSearch(const DirPath& dir, const SearchFilter& filter,
                       std::unique_ptr<DirectorySearch>* search) override {
    ++listings;
    const auto found = dirs_.find(Key(dir));
    // An unknown directory answers kPathNotFound before any entry is filtered.
    if (found == dirs_.end()) return kPathNotFound;
    std::vector<DosEntry> entries;
    for (DosEntry entry : found->second) {
      if (!filter.Accepts(entry.name, entry.attribute, entry.long_name)) continue;
      // Without a long-name request, entries come back with empty long names, the way a drive that
      // lists only 8.3 names would give them.
      if (!filter.WantsLongNames()) entry.long_name.clear();
      entries.push_back(entry);
    }
    *search = NewListedSearch(std::move(entries));
    return 0;
  }
  uint16_t CheckDirectory(const DirPath& dir) override {
    return dirs_.count(Key(dir)) != 0 ? 0 : kPathNotFound;
  }
  std::string VolumeLabel() override { return {}; }

  int listings = 0;

 private:
  // The root is the empty key and each component adds a leading backslash. So {"SRC", "COMPON~1"}
  // becomes "\SRC\COMPON~1", the same form of key that SetUp passes to Add.
  static std::string Key(const DirPath& dir) {
    std::string key;
    for (const std::string& name : dir) key += "\\" + name;
    return key;
  }
  std::map<std::string, std::vector<DosEntry>> dirs_;
};

class LongPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // MYFILE~1 is added before its twin, so a case-folded match finds it first.
    drive_.Add("", "SRC", "src");
    drive_.Add("", "PACKAG~1.JSO", "package.json", 0);
    drive_.Add("", "PACKAG~2.JSO", "package.json.bak", 0);
    drive_.Add("", "MYFILE~1", "My Files");
    drive_.Add("", "MYFILE~2", "my files");  // a case twin
    drive_.Add("", "NOTES", "Notes", 0);     // a file, not a directory
    // FindByLongName skips these dot entries, so they never match a component.
    drive_.Add("\\SRC", ".", ".");
    drive_.Add("\\SRC", "..", "..");
    drive_.Add("\\SRC", "COMPON~1", "components");
    drive_.Add("\\SRC\\COMPON~1", "BUTTON.TSX", "Button.tsx", 0);
    drive_.Add("\\MYFILE~1", "A", "a");
    drive_.Add("\\MYFILE~2", "B", "b");
    drive_.Add("\\NOTES", "X", "x");  // never reached: NOTES is a file
  }
  LongNamedDrive drive_;
};

TEST_F(LongPathTest, ComponentsNameDirectoriesByLongOrShortName) {
  // "Src/Components/" matches by folded case: "Src" finds SRC and "Components" finds COMPON~1. The
  // trailing separator keeps a trailing backslash in the short form.
  const struct {
    DirPath start;
    std::string path;
    std::optional<DirPath> dir;
    std::string short_form;
  } cases[] = {
      {{}, "src/components", DirPath{"SRC", "COMPON~1"}, "SRC\\COMPON~1"},
      {{}, "SRC\\COMPON~1", DirPath{"SRC", "COMPON~1"}, "SRC\\COMPON~1"},
      {{}, "Src/Components/", DirPath{"SRC", "COMPON~1"}, "SRC\\COMPON~1\\"},
      {{"SRC"}, "components", DirPath{"SRC", "COMPON~1"}, "COMPON~1"},
      {{"SRC"}, "/src//./components", DirPath{"SRC", "COMPON~1"}, "\\SRC\\.\\COMPON~1"},
      {{"SRC", "COMPON~1"}, "../..", DirPath{}, "..\\.."},
      {{}, "..", DirPath{}, ".."},                        // ".." stays at the root
      {{}, "My Files", DirPath{"MYFILE~1"}, "MYFILE~1"},  // exact case first
      {{}, "my files", DirPath{"MYFILE~2"}, "MYFILE~2"},
      {{}, "MY FILES", DirPath{"MYFILE~1"}, "MYFILE~1"},  // else the first folded match
      {{}, "Notes", std::nullopt, ""},                    // a file is no directory
      {{}, "src/nothing", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    std::string short_form;
    EXPECT_EQ(WalkLongPath(drive_, c.start, c.path, &short_form), c.dir) << c.path;
    // Only successful walks write short_form, so it is compared only then.
    if (c.dir) {
      EXPECT_EQ(short_form, c.short_form) << c.path;
    }
  }
}

TEST_F(LongPathTest, FilesAreFoundOnlyWhenAsked) {
  DosEntry entry;
  // An exact long-name match on a file succeeds only while directories_only is false.
  ASSERT_TRUE(FindByLongName(drive_, {}, "package.json", false, &entry));
  EXPECT_EQ(entry.name, "PACKAG~1.JSO");
  EXPECT_FALSE(FindByLongName(drive_, {}, "package.json", true, &entry));
  // No long name equals "PACKAG~2.JSO", even with case ignored, so the entry is found by its 8.3
  // name.
  ASSERT_TRUE(FindByLongName(drive_, {}, "PACKAG~2.JSO", false, &entry));
  EXPECT_EQ(entry.long_name, "package.json.bak");
  EXPECT_FALSE(FindByLongName(drive_, {}, "package", false, &entry));  // no pattern, no stem
}

TEST_F(LongPathTest, LongNamesOfADirectoryComeFromItsParents) {
  // SRC comes from the root's listing and COMPON~1 from the listing of \SRC, giving "src" and
  // "components".
  EXPECT_EQ(LongNamesOf(drive_, {"SRC", "COMPON~1"}),
            (std::vector<std::string>{"src", "components"}));
  // A component that its parent does not list keeps its DOS name.
  EXPECT_EQ(LongNamesOf(drive_, {"SRC", "GONE"}), (std::vector<std::string>{"src", "GONE"}));
}

}  // namespace
}  // namespace fresh
