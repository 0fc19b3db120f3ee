#include "support/search_spec.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos_types.h"
#include "platform/testing/fake_platform.h"

namespace fresh {
namespace {

// Drive C is current at C:\WORK, which holds a directory SUB, a read-only directory RO and
// the files FOO and NOTES.TXT. Drive A is at its root; there is no drive D.
class SearchSpecTest : public testing::Test {
 protected:
  SearchSpecTest() {
    c_.AddDirectory("\\WORK", 0);
    c_.AddDirectory("\\WORK\\SUB", 0);
    c_.AddDirectory("\\WORK\\RO", 0, kDirectory | kReadOnly);
    c_.AddFile("\\WORK\\FOO", 0);
    c_.AddFile("\\WORK\\NOTES.TXT", 0);
    fake_.platform.set_current_drive(2);
    fake_.platform.set_current_directory(2, {"WORK"});
  }

  std::string Normalized(const std::string& argument) {
    SearchSpec spec = argument;
    NormalizeSearchSpec(spec);
    return spec.str();
  }

  FakePlatform fake_;
  MemoryDrive& a_ = fake_.AddDrive('A');
  MemoryDrive& c_ = fake_.AddDrive('C');
};

struct Case {
  const char* input;
  const char* expected;
};

TEST_F(SearchSpecTest, ExpandPathMakesPathsFullAndFoldsDots) {
  const Case cases[] = {
      {"", "C:\\WORK\\"},
      {"foo", "C:\\WORK\\FOO"},
      {".", "C:\\WORK"},
      {"..", "C:\\"},
      {"..\\..\\x", "C:\\X"},
      {"\\foo\\.\\bar", "C:\\FOO\\BAR"},
      {"\\.", "C:\\"},
      {"sub\\", "C:\\WORK\\SUB\\"},
      {"x\\\\y", "C:\\WORK\\X\\\\Y"},
      {"foo.", "C:\\WORK\\FOO."},
      {"a..\\b", "C:\\WORK\\A..\\B"},
      {"c:", "C:\\WORK\\"},
      {"a:x", "A:\\X"},
      {"d:x", "D:\\X"},
      // More of the same rules.
      {"\\", "C:\\"},
      {"sub\\..\\..\\..", "C:\\"},
      {"sub\\.\\x.txt", "C:\\WORK\\SUB\\X.TXT"},
      {"C:\\Dos\\Util\\..", "C:\\DOS"},
      {"@:x", "@:\\WORK\\X"},  // "@" stands for the current drive's current directory
      {"1:x", "1:\\X"},        // no such drive: at its root
      {"*.txt", "C:\\WORK\\*.TXT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandPath(c.input).str(), c.expected) << "path \"" << c.input << "\"";
  }
}

TEST_F(SearchSpecTest, ExpandPathUsesTheCurrentDirectoryOfTheDriveNamed) {
  fake_.platform.set_current_directory(0, {"GAMES", "OLD"});
  EXPECT_EQ(ExpandPath("a:x").str(), "A:\\GAMES\\OLD\\X");
  EXPECT_EQ(ExpandPath("a:..").str(), "A:\\GAMES");
  EXPECT_EQ(ExpandPath("A:\\x").str(), "A:\\X");
  EXPECT_EQ(ExpandPath("x").str(), "C:\\WORK\\X");
}

TEST_F(SearchSpecTest, ExpandPathKeepsTheFirst255CharactersOfALongExpansion) {
  fake_.platform.set_current_directory(2, DirPath(20, "ABCDEFGH"));
  const std::string expanded = ExpandPath(std::string(79, 'x')).str();
  EXPECT_EQ(expanded.size(), 255u);
  EXPECT_EQ(expanded.substr(0, 12), "C:\\ABCDEFGH\\");
}

TEST_F(SearchSpecTest, IsDirectoryAsksTheDriveUnlessThePathEndsInColonOrDot) {
  a_.AddFile("\\TAB", 0);
  a_.AddDirectory("\\TUB", 0);
  a_.AddDirectory("\\HID", 0, kDirectory | kHidden);
  a_.AddDirectory("\\ARC", 0, kDirectory | kArchive);
  struct DirCase {
    const char* path;
    bool expected;
  } cases[] = {
      {"C:\\WORK\\SUB", true},  {"C:\\WORK", true},        {"C:\\WORK\\RO", false},
      {"C:\\WORK\\FOO", false}, {"C:\\WORK\\NONE", false}, {"C:\\WORK\\S?B", true},
      {"A:\\TUB", true},        {"A:\\HID", false},        {"A:\\ARC", false},
      {"A:\\T?B", false},  // the first match, TAB, is a file
      {"D:\\X", false},         {"C:\\NOPE\\SUB", false},  {"", false},
  };
  for (const DirCase& c : cases) {
    EXPECT_EQ(IsDirectory(c.path), c.expected) << "path \"" << c.path << "\"";
  }
}

TEST_F(SearchSpecTest, IsDirectoryDoesNotSearchForAPathEndingInColonOrDot) {
  for (const char* path : {"C:", "D:", ".", "..", "C:\\WORK\\FOO.", "NONE."}) {
    EXPECT_TRUE(IsDirectory(path)) << path;
  }
  EXPECT_TRUE(c_.listings().empty());
}

TEST_F(SearchSpecTest, NormalizeSearchSpecCompletesEveryKindOfArgument) {
  const Case cases[] = {
      {"", "C:\\WORK\\*.*"},
      {"sub", "C:\\WORK\\SUB\\*.*"},
      {"sub\\", "C:\\WORK\\SUB\\*.*"},
      {"ro", "C:\\WORK\\RO.*"},
      {"foo", "C:\\WORK\\FOO.*"},
      {"none", "C:\\WORK\\NONE.*"},
      {"notes.txt", "C:\\WORK\\NOTES.TXT"},
      {"*.txt", "C:\\WORK\\*.TXT"},
      {"n?tes", "C:\\WORK\\N?TES"},
      {"s?b", "C:\\WORK\\S?B\\*.*"},
      {"foo.", "C:\\WORK\\FOO.\\*.*"},
      {".", "C:\\WORK\\*.*"},
      {"..", "C:\\*.*"},
      {"\\", "C:\\*.*"},
      {"c:", "C:\\WORK\\*.*"},
      {"a:", "A:\\*.*"},
      // More of the same rules.
      {"*.*", "C:\\WORK\\*.*"},
      {"C:\\WORK\\*", "C:\\WORK\\*"},  // the first match is "." but the pattern ends in "*"
      {"d:\\x", "D:\\X.*"},
      {"-w", "C:\\WORK\\-W.*"},
      {"/w", "C:\\WORK\\/W.*"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Normalized(c.input), c.expected) << "argument \"" << c.input << "\"";
  }
}

TEST_F(SearchSpecTest, ADotInTheDirectoryPathCountsAsAnExtension) {
  c_.AddDirectory("\\MY.DIR", 0);
  fake_.platform.set_current_directory(2, {"MY.DIR"});
  EXPECT_EQ(Normalized("foo"), "C:\\MY.DIR\\FOO");
}

// "C:\" and eight directories of eight letters: 75 characters.
const std::string kDeepDirectory =
    "\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\";

TEST_F(SearchSpecTest, AnExpansionPast79CharactersIsCutBeforeAnythingIsAppended) {
  // 79 characters, the most an argument holds; relative, so the expansion is longer.
  std::string argument;
  for (int i = 0; i < 8; ++i) argument += "abcdefgh\\";
  argument += "abcdefg";
  ASSERT_EQ(argument.size(), 79u);
  const std::string full = ExpandPath(argument).str();
  ASSERT_GT(full.size(), 79u);
  EXPECT_EQ(Normalized(argument), full.substr(0, 79));
}

TEST_F(SearchSpecTest, AppendedTextIsCutAt79Characters) {
  // 78 characters naming nothing: only the "." of ".*" fits.
  const std::string missing = "C:" + kDeepDirectory.substr(0, 73) + "XYZ";
  ASSERT_EQ(missing.size(), 78u);
  EXPECT_EQ(Normalized(missing), missing + ".");

  // A directory of 77 characters: only "\*" of "\*.*" fits.
  const std::string directory = "C:" + kDeepDirectory.substr(0, 73) + "XY";
  ASSERT_EQ(directory.size(), 77u);
  c_.AddDirectory(directory.substr(2), 0);
  EXPECT_EQ(Normalized(directory), directory + "\\*");

  // A directory of 78 characters given with its trailing "\": only "*" fits.
  const std::string with_separator = directory + "\\";
  EXPECT_EQ(Normalized(with_separator), with_separator + "*");
}

// The same drives with long names on: names keep their case, "/" separates, and a directory
// is any entry with the directory bit.
class LongSearchSpecTest : public SearchSpecTest {
 protected:
  LongSearchSpecTest() {
    c_.AddFile("\\WORK\\A.B\\NOTES", 0);
    fake_.platform.set_long_names(true);
  }
};

TEST_F(LongSearchSpecTest, CompletesWithLongNamesAndCutsNothing) {
  const std::string deep = "x/" + std::string(200, 'y') + "/z.txt";
  const Case cases[] = {
      {"", "C:\\WORK\\*.*"},
      {"sub", "C:\\WORK\\sub\\*.*"},  // found by its 8.3 name, kept as typed
      {"Sub/", "C:\\WORK\\Sub\\*.*"},
      {"RO", "C:\\WORK\\RO\\*.*"},  // a read-only directory is a directory
      {"sub\\*", "C:\\WORK\\sub\\*"},
      {"foo", "C:\\WORK\\foo.*"},
      {"package.json", "C:\\WORK\\package.json"},
      {"a.b/notes", "C:\\WORK\\a.b\\notes.*"},  // only the last component decides
      {"../work//sub", "C:\\work\\sub\\*.*"},
      {"/", "C:\\*.*"},
      {"c:", "C:\\WORK\\*.*"},
      {"c:/work/*.tsx", "C:\\work\\*.tsx"},
  };
  for (const Case& c : cases) EXPECT_EQ(CompleteLongSearchSpec(c.input), c.expected) << c.input;
  EXPECT_EQ(CompleteLongSearchSpec(deep), "C:\\WORK\\x\\" + std::string(200, 'y') + "\\z.txt");
}

}  // namespace
}  // namespace fresh
