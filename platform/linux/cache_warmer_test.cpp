#include "platform/linux/cache_warmer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gtest/gtest.h"
#include "platform/linux/unique_fd.h"
#include "platform/testing/temp_folder.h"

namespace fresh {
namespace {

using testing::TempFolder;

void MakeFile(const std::string& path) { std::ofstream(path) << "x"; }

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

struct Root {
  explicit Root(const std::string& path) : fd(open(path.c_str(), O_PATH | O_DIRECTORY)) {
    struct stat self;
    EXPECT_EQ(fstat(fd.get(), &self), 0);
    device = self.st_dev;
  }
  UniqueFd fd;
  dev_t device = 0;
};

TEST(CacheWarmerTest, ReadsEveryDirectoryBelowTheRootAndNothingOutsideIt) {
  TempFolder outside("warm-outside");
  std::filesystem::create_directories(outside / "x/y/z");
  MakeFile(outside / "x/file");
  TempFolder folder;
  const std::string root = folder / "root";
  std::filesystem::create_directories(root + "/a/b");
  std::filesystem::create_directories(root + "/c");
  std::filesystem::create_directories(root + "/.hidden/inside");
  MakeFile(root + "/f1");
  MakeFile(root + "/a/f2");
  MakeFile(root + "/a/b/f3");
  MakeFile(root + "/.hidden/f4");
  std::filesystem::create_directory_symlink(outside.path() + "/x", root + "/link");
  std::filesystem::create_directory_symlink("..", root + "/a/up");

  Root drive(root);
  CacheWarmer warmer(drive.fd.get(), drive.device, CacheWarmer::Start::kAtOnce);
  warmer.WaitUntilIdle();
  const CacheWarmer::Counts counts = warmer.counts();
  // The root, a, a/b and c; neither the hidden folder nor what the links name.
  EXPECT_EQ(counts.directories, 4u);
  // root: a, c, f1, link; a: b, f2, up; a/b: f3.
  EXPECT_EQ(counts.entries, 8u);
  EXPECT_FALSE(counts.stopped);
}

TEST(CacheWarmerTest, StaysAtMostTheDistanceAheadOfTheWalk) {
  TempFolder folder;
  for (int i = 0; i < 100; ++i)
    std::filesystem::create_directory(folder / ("d" + std::to_string(i)));
  Root drive(folder.path());
  CacheWarmer warmer(drive.fd.get(), drive.device, CacheWarmer::Start::kAtOnce,
                     {.ahead = 30, .judged_over = 1000});
  warmer.WaitUntilIdle();
  EXPECT_EQ(warmer.counts().directories, 30u);
  for (int i = 0; i < 10; ++i) warmer.Searched();
  warmer.WaitUntilIdle();
  EXPECT_EQ(warmer.counts().directories, 40u);
}

TEST(CacheWarmerTest, RestsAfterFindingEverythingCachedForAWhile) {
  TempFolder folder;
  for (int i = 0; i < 100; ++i)
    std::filesystem::create_directory(folder / ("d" + std::to_string(i)));
  Root drive(folder.path());
  CacheWarmer warmer(drive.fd.get(), drive.device, CacheWarmer::Start::kAtOnce,
                     {.ahead = 1000, .judged_over = 25});
  warmer.WaitUntilIdle();
  // The folder was just made: every directory is in the caches. Threads that took one each
  // when the 25th was found cached may finish theirs.
  EXPECT_GE(warmer.counts().directories, 25u);
  EXPECT_LE(warmer.counts().directories, 25u + CacheWarmer::kThreads);
  const std::size_t rested_at = warmer.counts().directories;
  for (int i = 0; i < 10; ++i) warmer.Searched();  // the test's thread waits on no device
  warmer.WaitUntilIdle();
  EXPECT_EQ(warmer.counts().directories, rested_at);
}

TEST(CacheWarmerTest, AWideDirectoryIsReadInPartsInTheOrderOfTheWalk) {
  TempFolder folder;
  // d10 to d29; the walk enters the last in name order first: d25 to d29, one file each.
  for (int i = 10; i < 30; ++i) {
    const std::string dir = folder / ("d" + std::to_string(i));
    std::filesystem::create_directory(dir);
    for (int j = 0; j < (i >= 25 ? 1 : 3); ++j) MakeFile(dir + "/f" + std::to_string(j));
  }
  Root drive(folder.path());
  // Four subdirectories at a time, and a place for the rest of the root.
  CacheWarmer warmer(drive.fd.get(), drive.device, CacheWarmer::Start::kAtOnce,
                     {.ahead = 5, .judged_over = 1000, .most_pending = 5});
  warmer.WaitUntilIdle();
  // The root (its 20 entries looked up) and d26 to d29, the first the walk enters.
  EXPECT_EQ(warmer.counts().directories, 5u);
  EXPECT_EQ(warmer.counts().entries, 20u + 4u);
  // As the walk goes on, the rest: the root read again four times for its names only, and
  // every subdirectory, none twice.
  for (int i = 0; i < 100; ++i) warmer.Searched();
  warmer.WaitUntilIdle();
  EXPECT_EQ(warmer.counts().directories, 5u + 20u);
  EXPECT_EQ(warmer.counts().entries, 20u + 15u * 3u + 5u);
}

TEST(CacheWarmerTest, AWalkOverCachedDirectoriesStartsNoThread) {
  TempFolder folder;
  for (int i = 0; i < 20; ++i)
    std::filesystem::create_directories(folder / ("d/" + std::to_string(i)));
  Root drive(folder.path());
  const int before = OpenDescriptors();
  CacheWarmer warmer(drive.fd.get(), drive.device);
  for (int i = 0; i < 30; ++i) warmer.Searched();
  warmer.WaitUntilIdle();
  EXPECT_EQ(warmer.counts().directories, 0u);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(CacheWarmerTest, GivingBackDescriptorsStopsTheThreadsForGood) {
  TempFolder folder;
  for (int i = 0; i < 300; ++i) {
    const std::string dir = folder / ("d" + std::to_string(i));
    std::filesystem::create_directory(dir);
    for (int j = 0; j < 20; ++j) MakeFile(dir + "/f" + std::to_string(j));
  }
  Root drive(folder.path());
  const int before = OpenDescriptors();
  CacheWarmer warmer(drive.fd.get(), drive.device, CacheWarmer::Start::kAtOnce);
  warmer.GiveBackDescriptors();
  EXPECT_EQ(OpenDescriptors(), before);  // none held once it returns
  EXPECT_TRUE(warmer.counts().stopped);
  const std::size_t read = warmer.counts().directories;
  for (int i = 0; i < 10; ++i) warmer.Searched();
  warmer.WaitUntilIdle();
  EXPECT_EQ(warmer.counts().directories, read);
  EXPECT_FALSE(warmer.GiveBackDescriptors());
}

}  // namespace
}  // namespace fresh
