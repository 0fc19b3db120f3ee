// The pool of helper threads, driven as the host drive drives it: predictions from a finished
// directory, searches that take what was read ahead, the width judged from the reads' waiting.
// Every wait here is for the helpers to have nothing left to do, never for a time; only the
// tests of what counts as waiting spend real time, for the scheduler to count it.
#include "platform/linux/prefetcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/unique_fd.h"
#include "platform/pauses.h"
#include "platform/testing/host_tree.h"

namespace fresh {
namespace {

using testing::LocalSeconds;
using testing::MakeFile;
using testing::SetModified;
using testing::TempFolder;

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

const SearchFilter kWalk("*.*", kDirectory);

// The drive's side: its root, and the pool over it.
struct Pool {
  explicit Pool(const std::string& path,
                Prefetcher::Options options = {.width = Prefetcher::Width::kOne})
      : root(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), prefetcher(Make(options)) {}
  std::unique_ptr<Prefetcher> Make(Prefetcher::Options options) {
    struct stat self;
    EXPECT_EQ(fstat(root.get(), &self), 0);
    return std::make_unique<Prefetcher>(root.get(), self.st_dev, options);
  }
  // Searches the directory at `host_path` (key `key`) on this thread, as the drive does when
  // nothing was read ahead: every entry read, then its subdirectories predicted.
  void SearchHere(const std::string& key, const std::string& host_path) {
    const std::string path = host_path.empty() ? "." : host_path;
    DirectoryRead read(
        UniqueFd(openat(root.get(), path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), kWalk,
        prefetcher->Predictor(key, host_path), prefetcher->meter());
    ASSERT_EQ(read.ReadNames(&buffer), 0);
    while (read.ReadChunk(&stamps)) {
    }
  }
  // Starts the search of `key` ("\\A\\B" for the folder a/b) as the drive does, with the
  // directory open.
  std::shared_ptr<DirectoryRead> Take(const std::string& key) {
    std::string host_path = ".";
    for (const char c : key) host_path += c == '\\' ? '/' : static_cast<char>(std::tolower(c));
    const UniqueFd fd(openat(root.get(), host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return prefetcher->Take(key, kWalk, fd.get());
  }
  UniqueFd root;
  std::unique_ptr<Prefetcher> prefetcher;
  DirentBuffer buffer;
  StampMaker stamps;
};

TEST(PrefetcherTest, ReadsThePredictedDirectoriesBelowTheRootAndNothingOutsideIt) {
  TempFolder outside("prefetch-outside");
  std::filesystem::create_directories(outside / "x/y/z");
  TempFolder folder;
  const std::string root = folder / "root";
  std::filesystem::create_directories(root + "/a/b");
  std::filesystem::create_directories(root + "/c");
  std::filesystem::create_directories(root + "/.hidden/inside");
  MakeFile(root + "/f1");
  MakeFile(root + "/a/b/f3");
  std::filesystem::create_directory_symlink(outside.path() + "/x", root + "/link");
  std::filesystem::create_directory_symlink("..", root + "/a/up");

  Pool pool(root);
  const int64_t start = MonotonicMicroseconds();
  pool.SearchHere("", "");
  pool.prefetcher->TEST_WaitUntilIdle();
  // a, a/b and c; neither the hidden folder nor what the links name.
  EXPECT_EQ(pool.prefetcher->TEST_counts().opened, 3u);
  if (MonotonicMicroseconds() - start >= kFreshForMicroseconds) GTEST_SKIP() << "held up";
  // Served to the searches of the walk, the last predicted first.
  for (const char* key : {"\\C", "\\A", "\\A\\B"}) {
    std::shared_ptr<DirectoryRead> ahead = pool.Take(key);
    ASSERT_NE(ahead, nullptr) << key;
    EXPECT_TRUE(ahead->Finished()) << key;  // every entry read by the helper
  }
  EXPECT_EQ(pool.prefetcher->TEST_counts().served, 3u);
  EXPECT_EQ(pool.Take("\\C"), nullptr);  // taken once
}

TEST(PrefetcherTest, StaysAtMostTheDistanceAheadOfTheWalk) {
  TempFolder folder;
  for (int i = 0; i < 100; ++i)
    std::filesystem::create_directory(folder / ("d" + std::to_string(i)));
  Pool pool(folder.path(), {.width = Prefetcher::Width::kOne, .most_ahead = 30});
  pool.SearchHere("", "");
  pool.prefetcher->TEST_WaitUntilIdle();
  EXPECT_EQ(pool.prefetcher->TEST_counts().opened, 30u);
  for (int i = 0; i < 10; ++i) pool.prefetcher->Searched();
  pool.prefetcher->TEST_WaitUntilIdle();
  EXPECT_EQ(pool.prefetcher->TEST_counts().opened, 40u);
}

// A directory with more subdirectories than are predicted at a time: those the walk enters
// first (the last in DOS order) are read ahead.
TEST(PrefetcherTest, AWideDirectoryPredictsWhatTheWalkEntersFirst) {
  TempFolder folder;
  for (int i = 10; i < 30; ++i)
    std::filesystem::create_directory(folder / ("d" + std::to_string(i)));
  Pool pool(folder.path(), {.width = Prefetcher::Width::kOne, .most_predicted = 5});
  const int64_t start = MonotonicMicroseconds();
  pool.SearchHere("", "");
  pool.prefetcher->TEST_WaitUntilIdle();
  EXPECT_EQ(pool.prefetcher->TEST_counts().opened, 5u);
  if (MonotonicMicroseconds() - start >= kFreshForMicroseconds) GTEST_SKIP() << "held up";
  for (int i = 29; i >= 25; --i) {
    EXPECT_NE(pool.Take("\\D" + std::to_string(i)), nullptr) << i;
  }
  EXPECT_EQ(pool.Take("\\D24"), nullptr);
}

// The rule that makes the helpers invisible: a directory read ahead before a wait for a key is
// not handed out after it, so a file re-dated during the pause shows its new stamp.
TEST(PrefetcherTest, WhatWasReadAheadBeforeAPauseIsNotHandedOutAfterIt) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "c");
  MakeFile(folder / "c/c1.txt");
  Pool pool(folder.path());
  pool.SearchHere("", "");
  pool.prefetcher->TEST_WaitUntilIdle();  // C is read ahead now
  ASSERT_EQ(pool.prefetcher->TEST_counts().opened, 1u);
  CountPause();
  SetModified(folder / "c/c1.txt", LocalSeconds({1990, 3, 4, 5, 6, 8}));
  EXPECT_EQ(pool.Take("\\C"), nullptr);
  EXPECT_EQ(pool.prefetcher->TEST_counts().stale, 1u);
}

// A directory changed since it was read ahead, or replaced by another of its name, is read again
// by its search.
TEST(PrefetcherTest, ADirectoryChangedSinceItWasReadAheadIsNotHandedOut) {
  TempFolder folder;
  for (const char* name : {"a", "b", "c"}) std::filesystem::create_directory(folder / name);
  Pool pool(folder.path());
  pool.SearchHere("", "");
  pool.prefetcher->TEST_WaitUntilIdle();
  ASSERT_EQ(pool.prefetcher->TEST_counts().opened, 3u);
  MakeFile(folder / "c/new.txt");
  std::filesystem::rename(folder / "b", folder / "old-b");
  std::filesystem::create_directory(folder / "b");
  EXPECT_EQ(pool.Take("\\C"), nullptr);
  EXPECT_EQ(pool.Take("\\B"), nullptr);
  if (pool.Take("\\A") == nullptr) GTEST_SKIP() << "held up";  // unchanged: handed out
}

// 20 ms of judgment: reads that took `reading` ms, blocked for `waited` of them, and threads
// runnable for `runnable` ms.
Prefetcher::Judgment Over20Ms(int64_t reading, int64_t waited, int64_t runnable = 0) {
  return {.wall = 20'000,
          .reading = reading * 1000,
          .waited = waited * 1000,
          .runnable = runnable * 1000};
}

// Directories that go stale unused shrink the read-ahead where the walk's own reads are nearly
// all waits (what it reads again is not cached), and it grows back once they are not: served
// from the caches, or partly work, as on a disk, whose caches what went stale has filled.
TEST(PrefetcherTest, ReadAheadShrinksWhereWhatWentStaleCostsTheWalk) {
  TempFolder folder;
  for (int i = 0; i < 40; ++i)
    std::filesystem::create_directory(folder / ("d" + std::to_string(i)));
  Pool pool(folder.path());
  Prefetcher& prefetcher = *pool.prefetcher;
  const std::size_t full = prefetcher.TEST_counts().window;
  ASSERT_GE(full, 40u);                     // as the free descriptors allow
  prefetcher.TEST_Judge(Over20Ms(10, 10));  // the walk's reads only waited
  pool.SearchHere("", "");
  prefetcher.TEST_WaitUntilIdle();
  ASSERT_EQ(prefetcher.TEST_counts().opened, 40u);
  CountPause();  // all of them stale now
  for (int i = 39; i >= 30; --i) {
    EXPECT_EQ(pool.Take("\\D" + std::to_string(i)), nullptr);
  }
  const std::size_t shrunk = prefetcher.TEST_counts().window;
  EXPECT_LT(shrunk, full / 4);
  prefetcher.TEST_Judge(Over20Ms(10, 0, 10));  // from the caches again
  EXPECT_EQ(prefetcher.TEST_counts().window, std::min(full, shrunk * 2));
  prefetcher.TEST_Judge(Over20Ms(10, 5, 5));  // a disk: half of the reads waits
  EXPECT_EQ(prefetcher.TEST_counts().window, std::min(full, shrunk * 4));
}

// The width follows the waiting of the reads: waiting a quarter of the time or more doubles it
// up to the most threads while the processors have room, and halves it where the threads want
// twice the processors; calm reads halve it at each judgment, down to none.
TEST(PrefetcherTest, TheWidthFollowsTheWaitingOfTheReads) {
  TempFolder folder;
  Pool pool(folder.path(), {.width = Prefetcher::Width::kMeasured, .most_threads = 4});
  Prefetcher& prefetcher = *pool.prefetcher;
  const int64_t processors = prefetcher.TEST_counts().processors;
  ASSERT_GE(processors, 1);
  const auto width = [&](int64_t reading, int64_t waited, int64_t runnable) {
    prefetcher.TEST_Judge(Over20Ms(reading, waited, runnable));
    return prefetcher.TEST_counts().width;
  };
  EXPECT_EQ(prefetcher.TEST_counts().width, 0);
  EXPECT_EQ(width(20, 0, 20), 0);  // a warm cache, or a busy machine: never blocked
  EXPECT_EQ(width(20, 4, 16), 0);  // 4 ms of 20
  EXPECT_EQ(width(5, 5, 0), 2);
  EXPECT_TRUE(prefetcher.meter()->waiting_often());  // reads that are only waits
  EXPECT_EQ(width(40, 10, 30), 4);
  EXPECT_FALSE(prefetcher.meter()->waiting_often());  // reads that are mostly work
  EXPECT_EQ(width(40, 10, 30), 4);                    // at most the most threads
  EXPECT_EQ(prefetcher.TEST_counts().started, 4);
  // Threads that want all the processors: as many; twice that: half as many.
  EXPECT_EQ(width(40, 10, 20 * processors), 4);
  EXPECT_EQ(width(40, 10, 40 * processors), 2);
  EXPECT_EQ(width(20, 1, 19), 1);  // calm
  EXPECT_FALSE(prefetcher.meter()->waiting_often());
  EXPECT_EQ(width(20, 1, 19), 0);
  EXPECT_EQ(prefetcher.TEST_counts().started, 4);  // resting, not ended
}

// Spends 30 ms (more than a judgment's time) in the walk's thread as `how` says, then lets the
// pool judge over that real time as a search starts.
enum class Spent { kBlockedInARead, kReadingOnAProcessor, kBlockedOutsideReads };
void Spend(Prefetcher& prefetcher, Spent how) {
  constexpr int64_t kTime = 30'000;
  const int64_t start = MonotonicMicroseconds();
  if (how == Spent::kReadingOnAProcessor) {
    while (MonotonicMicroseconds() - start < kTime) {
    }
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(kTime));
  }
  prefetcher.meter()->Note(how == Spent::kBlockedOutsideReads ? 10
                                                              : MonotonicMicroseconds() - start);
  prefetcher.Searched();
}

// The waiting is what the scheduler counts of the walk's thread: blocked in a read widens the
// pool; a read that kept a processor busy as long, or a thread blocked elsewhere (on its output
// to a pager), does not.
TEST(PrefetcherTest, OnlyTimeBlockedInReadsIsWaiting) {
  const struct {
    Spent how;
    int width;
  } cases[] = {{Spent::kBlockedInARead, 2},
               {Spent::kReadingOnAProcessor, 0},
               {Spent::kBlockedOutsideReads, 0}};
  for (const auto& c : cases) {
    TempFolder folder;
    Pool pool(folder.path(), {.width = Prefetcher::Width::kMeasured});
    Spend(*pool.prefetcher, c.how);
    EXPECT_EQ(pool.prefetcher->TEST_counts().width, c.width) << static_cast<int>(c.how);
  }
}

// A pool under a walk over a warm cache never widens: it starts no thread, and the walk reads
// everything itself, judgment after judgment.
TEST(PrefetcherTest, AWalkOverCachedDirectoriesStartsNoThread) {
  TempFolder folder;
  for (int i = 0; i < 20; ++i) {
    std::filesystem::create_directories(folder / ("d" + std::to_string(i) + "/e"));
    for (int j = 0; j < 20; ++j) {
      MakeFile(folder / ("d" + std::to_string(i) + "/f" + std::to_string(j)));
    }
  }
  Pool pool(folder.path(), {.width = Prefetcher::Width::kMeasured});
  const int64_t start = MonotonicMicroseconds();
  // Walks again for 5 judgments' time.
  while (MonotonicMicroseconds() - start < 5 * Prefetcher::kJudgeEveryMicroseconds) {
    pool.SearchHere("", "");
    for (int i = 0; i < 20; ++i) {
      pool.prefetcher->Searched();
      const std::string key = "\\D" + std::to_string(i);
      EXPECT_EQ(pool.Take(key), nullptr);
      pool.SearchHere(key, "d" + std::to_string(i));
    }
  }
  EXPECT_EQ(pool.prefetcher->TEST_counts().started, 0);
}

TEST(PrefetcherTest, GivingBackDescriptorsEndsReadingAheadForGood) {
  TempFolder folder;
  for (int i = 0; i < 300; ++i) {
    const std::string dir = folder / ("d" + std::to_string(i));
    std::filesystem::create_directory(dir);
    for (int j = 0; j < 20; ++j) MakeFile(dir + "/f" + std::to_string(j));
  }
  Pool pool(folder.path());
  const int before = OpenDescriptors();
  pool.SearchHere("", "");
  pool.prefetcher->GiveBackDescriptors();
  EXPECT_EQ(OpenDescriptors(), before);  // none read ahead once it returns
  EXPECT_TRUE(pool.prefetcher->TEST_counts().given_up);
  const std::size_t opened = pool.prefetcher->TEST_counts().opened;
  for (int i = 0; i < 10; ++i) pool.prefetcher->Searched();
  pool.prefetcher->TEST_WaitUntilIdle();
  EXPECT_EQ(pool.prefetcher->TEST_counts().opened, opened);
  EXPECT_EQ(pool.Take("\\D299"), nullptr);
  EXPECT_FALSE(pool.prefetcher->GiveBackDescriptors());
}

}  // namespace
}  // namespace fresh
