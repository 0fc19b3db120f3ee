// The host drive's search, beyond the listing contract: entries read as the search reaches
// them, the stamps of "." and ".." of a directory that a listing found, a search that follows a
// check, and the stamp conversion that stands in for the C library's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/host_drive.h"
#include "platform/linux/directory_read.h"
#include "platform/linux/host_listing.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/prefetcher.h"
#include "platform/pauses.h"
#include "platform/testing/host_tree.h"

namespace fresh {
namespace {

using testing::LocalSeconds;
using testing::MakeDirectory;
using testing::MakeFile;
using testing::SetModified;
using testing::TempFolder;

std::unique_ptr<Drive> OpenDrive(const TempFolder& folder,
                                 HostThreads threads = HostThreads::kAuto) {
  std::string error;
  auto drive = OpenHostDrive(folder.path(), &error, {.threads = threads});
  EXPECT_NE(drive, nullptr) << error;
  return drive;
}

// The drive's threads as FRESH_HOST_THREADS names them: "1" or "2".
HostThreads ThreadsOf(std::string_view setting) {
  return setting == "1" ? HostThreads::kOne : HostThreads::kTwo;
}

std::vector<DosEntry> Drain(DirectorySearch& search) {
  std::vector<DosEntry> entries;
  DosEntry entry;
  uint16_t code;
  while ((code = search.Next(&entry)) == 0) entries.push_back(entry);
  EXPECT_EQ(code, kNoMoreEntries);
  return entries;
}

// On the drive's own thread alone, a search reads entries a few at a time, as it reaches them.
TEST(HostSearchTest, EntriesAreReadWhenTheSearchReachesThem) {
  TempFolder folder;
  for (int i = 100; i < 140; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "f%d", i);
    MakeFile(folder / name);
  }
  auto drive = OpenDrive(folder, HostThreads::kOne);
  std::unique_ptr<DirectorySearch> search;
  ASSERT_EQ(drive->StartSearch({}, SearchFilter::All(), &search), 0);
  DosEntry first;
  ASSERT_EQ(search->Next(&first), 0);
  EXPECT_EQ(first.name, "F100");
  // Changed after the start but before the search reached them.
  ASSERT_EQ(unlink((folder / "f130").c_str()), 0);
  SetModified(folder / "f131", LocalSeconds({2001, 2, 3, 4, 5, 6}));
  const std::vector<DosEntry> rest = Drain(*search);
  ASSERT_EQ(rest.size(), 38u);
  EXPECT_EQ(rest[28].name, "F129");
  EXPECT_EQ(rest[29].name, "F131");
  EXPECT_EQ(rest[29].date_time, PackDateTime({2001, 2, 3, 4, 5, 6}));
}

TEST(HostSearchTest, SearchAndListingGiveTheSameEntries) {
  TempFolder folder;
  MakeDirectory(folder / "sub");
  MakeDirectory(folder / "Long Directory");
  MakeFile(folder / "sub/x.txt", 3);
  MakeFile(folder / ".hidden");
  MakeFile(folder / "A Long File.text", 5);
  ASSERT_EQ(symlink("sub", (folder / "link").c_str()), 0);
  auto listing_drive = OpenDrive(folder);
  auto search_drive = OpenDrive(folder);
  for (const DirPath& dir : {DirPath{}, DirPath{"SUB"}, DirPath{"LONG_D~1"}}) {
    for (const SearchFilter& filter :
         {SearchFilter::All(), SearchFilter("*.*", kDirectory), SearchFilter("*.T*", 0)}) {
      std::vector<DosEntry> listed;
      ASSERT_EQ(listing_drive->ListDirectory(dir, filter, &listed), 0);
      std::unique_ptr<DirectorySearch> search;
      ASSERT_EQ(search_drive->StartSearch(dir, filter, &search), 0);
      const std::vector<DosEntry> searched = Drain(*search);
      ASSERT_EQ(searched.size(), listed.size());
      for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(searched[i].name, listed[i].name);
        EXPECT_EQ(searched[i].attribute, listed[i].attribute) << listed[i].name;
        EXPECT_EQ(searched[i].date_time, listed[i].date_time) << listed[i].name;
        EXPECT_EQ(searched[i].size, listed[i].size) << listed[i].name;
      }
    }
  }
}

// A directory whose records take several reads of the drive's buffer, with names of the
// longest length, lists every entry (a read stops early only at the end of the directory).
TEST(HostSearchTest, AListingLongerThanOneReadIsWhole) {
  TempFolder folder;
  const int kCount = 3000;  // 280-byte records: about 840 KiB
  for (int i = 0; i < kCount; ++i) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%05d", i);
    MakeFile(folder / (std::string(prefix) + std::string(250, 'x')));
  }
  for (const char* threads : {"1", "2"}) {
    auto drive = OpenDrive(folder, ThreadsOf(threads));
    std::vector<DosEntry> entries;
    ASSERT_EQ(drive->ListDirectory({}, SearchFilter::All(), &entries), 0);
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(kCount)) << threads;
  }
}

// A directory that a listing found shows in its own "." and ".." the stamp that its parent's
// listing showed for it, read once for both; a directory reached otherwise reads its own.
TEST(HostSearchTest, DotEntriesOfAListedDirectoryShowWhatItsParentsListingShowed) {
  TempFolder folder;
  MakeDirectory(folder / "sub");
  MakeDirectory(folder / "sub/inner");
  SetModified(folder / "sub/inner", LocalSeconds({2010, 1, 2, 3, 4, 6}));
  SetModified(folder / "sub", LocalSeconds({2011, 1, 2, 3, 4, 6}));
  SetModified(folder.path(), LocalSeconds({2012, 1, 2, 3, 4, 6}));
  auto drive = OpenDrive(folder);
  std::vector<DosEntry> root, sub, inner;
  ASSERT_EQ(drive->ListDirectory({}, SearchFilter::All(), &root), 0);
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].date_time, PackDateTime({2011, 1, 2, 3, 4, 6}));
  // Changed after the listing of the root: the listing's stamps stand.
  SetModified(folder / "sub", LocalSeconds({2021, 1, 2, 3, 4, 6}));
  SetModified(folder.path(), LocalSeconds({2022, 1, 2, 3, 4, 6}));
  ASSERT_EQ(drive->ListDirectory({"SUB"}, SearchFilter::All(), &sub), 0);
  ASSERT_EQ(sub.size(), 3u);
  EXPECT_EQ(sub[0].date_time, PackDateTime({2011, 1, 2, 3, 4, 6}));
  EXPECT_EQ(sub[1].date_time, PackDateTime({2011, 1, 2, 3, 4, 6}));
  EXPECT_EQ(sub[2].date_time, PackDateTime({2010, 1, 2, 3, 4, 6}));
  ASSERT_EQ(drive->ListDirectory({"SUB", "INNER"}, SearchFilter::All(), &inner), 0);
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_EQ(inner[0].date_time, PackDateTime({2010, 1, 2, 3, 4, 6}));
  EXPECT_EQ(inner[1].date_time, PackDateTime({2010, 1, 2, 3, 4, 6}));
  // Searched once, the directory is no longer known: a second listing reads its own stamps.
  sub.clear();
  ASSERT_EQ(drive->ListDirectory({"SUB"}, SearchFilter::All(), &sub), 0);
  ASSERT_EQ(sub.size(), 3u);
  EXPECT_EQ(sub[0].date_time, PackDateTime({2021, 1, 2, 3, 4, 6}));
  EXPECT_EQ(sub[1].date_time, PackDateTime({2021, 1, 2, 3, 4, 6}));
}

// A change of directory and a search of the new one: the search lists the directory that the
// check found, through the handle the check opened, as DOS lists its current directory.
TEST(HostSearchTest, ASearchRightAfterACheckListsTheCheckedDirectory) {
  TempFolder folder;
  MakeDirectory(folder / "one");
  MakeFile(folder / "one/first.txt");
  MakeDirectory(folder / "two");
  MakeFile(folder / "two/second.txt");
  auto drive = OpenDrive(folder);
  ASSERT_EQ(drive->CheckDirectory({"ONE"}), 0);
  ASSERT_EQ(rename((folder / "one").c_str(), (folder / "gone").c_str()), 0);
  std::vector<DosEntry> entries;
  ASSERT_EQ(drive->ListDirectory({"ONE"}, SearchFilter::All(), &entries), 0);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].name, "FIRST.TXT");
  // Anything else between the check and the search: the search looks the path up anew.
  ASSERT_EQ(drive->CheckDirectory({"GONE"}), 0);
  ASSERT_EQ(drive->CheckDirectory({"TWO"}), 0);
  entries.clear();
  EXPECT_EQ(drive->ListDirectory({"ONE"}, SearchFilter::All(), &entries), kPathNotFound);
  ASSERT_EQ(drive->CheckDirectory({"GONE"}), 0);
  ASSERT_EQ(rename((folder / "gone").c_str(), (folder / "one").c_str()), 0);
  EXPECT_EQ(drive->ListDirectory({"TWO"}, SearchFilter::All(), &entries), 0);
  EXPECT_EQ(entries.back().name, "SECOND.TXT");
}

// The directories a walk visits (mask 0x10, subdirectories of attribute exactly 0x10 pushed in
// order and the last taken first), each with what its search gave.
std::vector<std::pair<std::string, std::vector<DosEntry>>> Walk(Drive& drive) {
  std::vector<std::pair<std::string, std::vector<DosEntry>>> visits;
  std::vector<DirPath> pending = {DirPath{}};
  while (!pending.empty()) {
    const DirPath dir = pending.back();
    pending.pop_back();
    EXPECT_EQ(drive.CheckDirectory(dir), 0);
    std::unique_ptr<DirectorySearch> search;
    EXPECT_EQ(drive.StartSearch(dir, SearchFilter("*.*", kDirectory), &search), 0);
    if (search == nullptr) continue;
    std::vector<DosEntry> entries = Drain(*search);
    for (const DosEntry& entry : entries) {
      if (entry.attribute != kDirectory || entry.name == "." || entry.name == "..") continue;
      DirPath sub = dir;
      sub.push_back(entry.name);
      pending.push_back(sub);
    }
    std::string path;
    for (const std::string& name : dir) path += "\\" + name;
    visits.emplace_back(path, std::move(entries));
  }
  return visits;
}

// A tree of some hundred directories: long names, hidden, read-only and linked ones, files of
// several stamps.
void MakeTree(const TempFolder& folder) {
  std::mt19937 random(5);
  std::vector<std::string> dirs = {folder.path()};
  for (int i = 0; i < 300; ++i) {
    const std::string& parent = dirs[random() % dirs.size()];
    char name[40];
    std::snprintf(name, sizeof name, random() % 3 ? "d%d" : "Long Directory %d", i);
    dirs.push_back(parent + "/" + name);
    MakeDirectory(dirs.back());
  }
  for (int i = 0; i < 3000; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, random() % 4 ? "f%d.txt" : "a longer file name %d.text", i);
    const std::string path = dirs[random() % dirs.size()] + "/" + name;
    MakeFile(path, i);
    SetModified(path, 1600000000 + static_cast<time_t>(random() % 100000000));
  }
  MakeDirectory(folder / ".hidden");
  MakeFile(folder / ".hidden/inside");
  MakeDirectory(folder / "readonly");
  MakeFile(folder / "readonly/inside");
  chmod((folder / "readonly").c_str(), 0555);
  ASSERT_EQ(symlink("d1", (folder / "link").c_str()), 0);
}

TEST(HostReadAheadTest, AWalkGivesTheSameWithAndWithoutTheSecondThread) {
  TempFolder folder;
  MakeTree(folder);
  std::vector<std::pair<std::string, std::vector<DosEntry>>> walks[2];
  for (const char* threads : {"1", "2"}) {
    auto drive = OpenDrive(folder, ThreadsOf(threads));
    walks[threads[0] - '1'] = Walk(*drive);
  }
  ASSERT_GT(walks[0].size(), 250u);
  ASSERT_EQ(walks[0].size(), walks[1].size());
  for (std::size_t i = 0; i < walks[0].size(); ++i) {
    const auto& [path, one] = walks[0][i];
    const auto& two = walks[1][i].second;
    ASSERT_EQ(path, walks[1][i].first);
    ASSERT_EQ(one.size(), two.size()) << path;
    for (std::size_t k = 0; k < one.size(); ++k) {
      EXPECT_EQ(one[k].name, two[k].name) << path;
      EXPECT_EQ(one[k].attribute, two[k].attribute) << path << "\\" << one[k].name;
      EXPECT_EQ(one[k].date_time, two[k].date_time) << path << "\\" << one[k].name;
      EXPECT_EQ(one[k].size, two[k].size) << path << "\\" << one[k].name;
    }
  }
}

// What the helpers read ahead serves a search only while the directory is unchanged.
TEST(HostReadAheadTest, AChangeAfterTheReadAheadIsSeen) {
  TempFolder folder;
  for (const char* name : {"one", "two", "three"}) {
    MakeDirectory(folder / name);
    MakeFile(folder / name + "/old.txt");
  }
  auto drive = OpenDrive(folder, HostThreads::kTwo);
  Walk(*drive);  // the directories are known now, and predicted
  std::vector<DosEntry> root;
  ASSERT_EQ(drive->ListDirectory({}, SearchFilter("*.*", kDirectory), &root), 0);
  TEST_WaitForHelpers(*drive);  // ONE, TWO and THREE are read ahead now
  const std::size_t served = TEST_DirectoriesServedAhead(*drive);
  MakeFile(folder / "one/new.txt");
  ASSERT_EQ(rename((folder / "two/old.txt").c_str(), (folder / "two/renamed.txt").c_str()), 0);
  ASSERT_EQ(rename((folder / "three").c_str(), (folder / "gone").c_str()), 0);
  MakeDirectory(folder / "three");
  const SearchFilter filter("*.*", kDirectory);
  std::vector<DosEntry> one, two, three;
  ASSERT_EQ(drive->ListDirectory({"ONE"}, filter, &one), 0);
  ASSERT_EQ(drive->ListDirectory({"TWO"}, filter, &two), 0);
  ASSERT_EQ(drive->ListDirectory({"THREE"}, filter, &three), 0);
  EXPECT_EQ(TEST_DirectoriesServedAhead(*drive), served);  // each changed: read again
  ASSERT_EQ(one.size(), 4u);
  EXPECT_EQ(one[2].name, "NEW.TXT");
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[2].name, "RENAMED.TXT");
  EXPECT_EQ(three.size(), 2u);
  // Unchanged, a directory read ahead is served (unless this machine held the test up past the
  // age at which it is read again).
  const int64_t start = MonotonicMicroseconds();
  ASSERT_EQ(drive->ListDirectory({}, SearchFilter("*.*", kDirectory), &root), 0);
  TEST_WaitForHelpers(*drive);
  std::vector<DosEntry> again;
  ASSERT_EQ(drive->ListDirectory({"ONE"}, filter, &again), 0);
  if (MonotonicMicroseconds() - start < kFreshForMicroseconds) {
    EXPECT_EQ(TEST_DirectoriesServedAhead(*drive), served + 1);
  }
  EXPECT_EQ(again.size(), 4u);
}

// With few descriptors free, or a parent that leaves nearly all of them open, the second
// thread keeps out of the way of the walk's own: the walk gives what one thread gives.
TEST(HostReadAheadTest, FewDescriptorsFreeLeaveTheWalkWhole) {
  TempFolder folder;
  MakeTree(folder);
  std::vector<std::pair<std::string, std::vector<DosEntry>>> alone;
  {
    auto drive = OpenDrive(folder, HostThreads::kOne);
    alone = Walk(*drive);
  }
  struct rlimit original;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  const auto open_now = [] {
    int count = 0;
    for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      ++count;
    }
    return count - 1;  // the iterator's own
  };
  const struct {
    int limit;  // of descriptors
    int free;   // left free by descriptors held open, as a parent may leave them
  } cases[] = {{0, 12}, {0, 20}, {0, 40}, {1024, 34}};
  for (const auto& c : cases) {
    std::vector<int> held;
    const int base = open_now();
    struct rlimit limit = original;
    limit.rlim_cur = c.limit != 0 ? c.limit : base + c.free;
    ASSERT_LE(limit.rlim_cur, original.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    while (open_now() + c.free < static_cast<int>(limit.rlim_cur)) {
      held.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
      ASSERT_GE(held.back(), 0);
    }
    std::vector<std::pair<std::string, std::vector<DosEntry>>> walk;
    {
      auto drive = OpenDrive(folder, HostThreads::kTwo);
      walk = Walk(*drive);
    }
    for (const int fd : held) close(fd);
    setrlimit(RLIMIT_NOFILE, &original);
    ASSERT_EQ(walk.size(), alone.size()) << "limit " << limit.rlim_cur << ", free " << c.free;
    for (std::size_t i = 0; i < walk.size(); ++i) {
      EXPECT_EQ(walk[i].first, alone[i].first);
      EXPECT_EQ(walk[i].second.size(), alone[i].second.size()) << walk[i].first;
    }
  }
}

// The thread starts with the first search, blocks every signal (the break must reach the
// program's thread) and ends with the drive.
TEST(HostReadAheadTest, TheThreadBlocksSignalsAndEndsWithTheDrive) {
  const auto tasks = [] {
    std::vector<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      ids.push_back(task.path().filename());
    }
    return ids;
  };
  const std::vector<std::string> before = tasks();
  TempFolder folder;
  MakeDirectory(folder / "sub");
  auto drive = OpenDrive(folder, HostThreads::kTwo);
  EXPECT_EQ(tasks().size(), before.size());
  std::vector<DosEntry> entries;
  ASSERT_EQ(drive->ListDirectory({}, SearchFilter::All(), &entries), 0);
  const std::vector<std::string> during = tasks();
  ASSERT_EQ(during.size(), before.size() + 1);
  for (const std::string& id : during) {
    if (std::find(before.begin(), before.end(), id) != before.end()) continue;
    std::ifstream status("/proc/self/task/" + id + "/status");
    std::string line;
    uint64_t blocked = 0;
    while (std::getline(status, line)) {
      if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) {
      EXPECT_NE(blocked & (uint64_t{1} << (signal - 1)), 0u) << "signal " << signal;
    }
  }
  drive.reset();
  EXPECT_EQ(tasks().size(), before.size());
}

}  // namespace
}  // namespace fresh
