/*
 * Tests splitting of the drive prefix, the walk's folding of "." and "..", its cutting to 8+3 and
 * its rejection of bad components, and directory formatting.
 */
#include "platform/dos_path.h"

#include <gtest/gtest.h>

namespace fresh {
namespace {

TEST(DosPathTest, DrivePrefix) {
  EXPECT_EQ(SplitDrivePrefix("c:\\x").drive, 2);
  EXPECT_EQ(SplitDrivePrefix("c:\\x").rest, "\\x");
  EXPECT_EQ(SplitDrivePrefix("A:").drive, 0);
  EXPECT_EQ(SplitDrivePrefix("\\x").drive, -1);
  EXPECT_EQ(SplitDrivePrefix("x").drive, -1);
  // '1' is 49, below 'A' (65), so 49 - 65 masked to a byte gives 240.
  EXPECT_GE(SplitDrivePrefix("1:").drive, 26);  // below "A": a prefix, but no drive
  EXPECT_GE(SplitDrivePrefix("@:").drive, 26);
}

TEST(DosPathTest, WalkFoldsDotsAndCutsNames) {
  const DirPath work = {"WORK"};
  struct Case {
    const char* path;
    std::optional<DirPath> result;
  };
  // Results start at WORK unless the path begins at the root; ".." past the root stays at the
  // root.
  const Case cases[] = {
      {"", DirPath{"WORK"}},
      {"sub", DirPath{"WORK", "SUB"}},
      {".", DirPath{"WORK"}},
      {"..", DirPath{}},
      {"..\\..\\..", DirPath{}},
      {"\\", DirPath{}},
      {"\\a\\.\\b", DirPath{"A", "B"}},
      {"verylongname.text", DirPath{"WORK", "VERYLONG.TEX"}},
      {"foo.", DirPath{"WORK", "FOO"}},
      {"a\\\\b", std::nullopt},
      {"*.x", std::nullopt},
      {"a?", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WalkPath(work, c.path, false), c.result) << c.path;
  }
  // A trailing "\" passes only when the flag allows it.
  EXPECT_EQ(WalkPath(work, "sub\\", true), (DirPath{"WORK", "SUB"}));
  EXPECT_EQ(WalkPath(work, "sub\\", false), std::nullopt);
}

TEST(DosPathTest, FormatDirectory) {
  EXPECT_EQ(FormatDirectory(3, {}), "D:\\");
  EXPECT_EQ(FormatDirectory(3, {"DOS", "UTIL"}), "D:\\DOS\\UTIL");
}

}  // namespace
}  // namespace fresh
