/*
 * Checks that noted directories are matched by device and inode, keep the count of their latest
 * note and ignore a count of zero, and that directories past kShortageLinesKept are summed up in
 * one line; each report clears the record.
 */
#include "platform/linux/alias_shortage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/testing/host_tree.h"

namespace fresh {
namespace {

using testing::MakeDirectory;
using testing::TempFolder;

// The report names a directory by the target of its /proc/self/fd link, a resolved path, so the
// expected text resolves symbolic links too.
std::string Real(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

int OpenDirectory(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  return fd;
}

TEST(AliasShortageTest, EachDirectoryIsNamedOnceWithItsCount) {
  TempFolder folder;
  MakeDirectory(folder / "big");
  MakeDirectory(folder / "one");
  const int big = OpenDirectory(folder / "big");
  const int big_again = OpenDirectory(folder / "big");
  const int one = OpenDirectory(folder / "one");
  EXPECT_TRUE(TakeAliasShortageReport().empty());
  NoteNamesWithoutAlias(big, 11);
  NoteNamesWithoutAlias(one, 1);
  // A second descriptor for the same directory matches it by device and inode.
  NoteNamesWithoutAlias(big_again, 11);  // listed again: still one line
  // A count of 0 is ignored, so "one" keeps its count of 1.
  NoteNamesWithoutAlias(one, 0);
  const std::vector<std::string> lines = TakeAliasShortageReport();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "11 names in " + Real(folder / "big") + " left out: no 8.3 alias was left for them");
  EXPECT_EQ(lines[1],
            "1 name in " + Real(folder / "one") + " left out: no 8.3 alias was left for it");
  EXPECT_TRUE(TakeAliasShortageReport().empty());
  for (int fd : {big, big_again, one}) close(fd);
}

TEST(AliasShortageTest, PastTheKeptDirectoriesOneLineSumsUpTheRest) {
  TempFolder folder;
  // With 8 lines kept, 11 directories leave 3 for the summary; each is noted twice with 2 names
  // but counted once, which makes 6 names.
  const std::size_t count = kShortageLinesKept + 3;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string path = folder / ("d" + std::to_string(i));
    MakeDirectory(path);
    const int fd = OpenDirectory(path);
    NoteNamesWithoutAlias(fd, 2);
    NoteNamesWithoutAlias(fd, 2);
    close(fd);
  }
  const std::vector<std::string> lines = TakeAliasShortageReport();
  ASSERT_EQ(lines.size(), kShortageLinesKept + 1);
  EXPECT_EQ(lines.back(), "6 names in 3 more directories left out the same way");
}

}  // namespace
}  // namespace fresh
