// The host listing read under hostile conditions: signals arriving while the directory is read,
// and stamps read by another thread before a pause.
#include "platform/linux/host_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/pauses.h"
#include "platform/testing/host_tree.h"

namespace fresh {
namespace {

using testing::MakeFile;
using testing::SetModified;
using testing::TempFolder;

void Nothing(int) {}

std::string Name(const char* stem, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%d", stem, number);
  return name;
}

// The kernel ends a directory read early, with what it has, when a signal is pending; such a
// short read is not the end of the directory. A thread sends SIGCONT (handled, as a program at a
// terminal handles it) without pause while the directory is read again and again.
TEST(HostListingTest, ASignalDuringTheReadLosesNoName) {
  TempFolder folder;
  constexpr int kFiles = 30000;  // several reads of the buffer
  for (int i = 0; i < kFiles; ++i) MakeFile(folder / Name("file", i));
  struct sigaction action = {}, previous;
  action.sa_handler = Nothing;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGCONT, &action, &previous), 0);
  const pthread_t reader = pthread_self();
  std::atomic<bool> done{false};
  std::thread storm([&] {
    while (!done.load()) pthread_kill(reader, SIGCONT);
  });
  DirentBuffer buffer;
  int lost_reads = 0;
  for (int round = 0; round < 40; ++round) {
    UniqueFd fd(open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    HostListing listing;
    ASSERT_EQ(listing.Read(fd.get(), &buffer), 0);
    lost_reads += listing.size() != kFiles;
  }
  done = true;
  storm.join();
  sigaction(SIGCONT, &previous, nullptr);
  EXPECT_EQ(lost_reads, 0);
}

// Entries read ahead by another thread before a pause are read again when the search reaches
// them after it: the stamp handed out is the one the file has after the pause.
TEST(HostListingTest, AnEntryReadBeforeAPauseIsReadAgainAfterIt) {
  TempFolder folder;
  for (int i = 0; i < 40; ++i) {
    MakeFile(folder / Name("f", i));
    SetModified(folder / Name("f", i), testing::LocalSeconds({2020, 5, 6, 10, 0, 0}));
  }
  DirentBuffer buffer;
  DirectoryRead read(UniqueFd(open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                     SearchFilter::All());
  ASSERT_EQ(read.ReadNames(&buffer), 0);
  ASSERT_EQ(read.listing().size(), 40u);
  StampMaker stamps;
  std::thread ahead([&] {
    StampMaker own;
    while (read.ReadChunk(&own)) {
    }
  });
  ahead.join();
  ASSERT_TRUE(read.Finished());
  CountPause();  // a wait for a key: the user re-dates every file meanwhile
  for (int i = 0; i < 40; ++i) {
    SetModified(folder / Name("f", i), testing::LocalSeconds({1999, 1, 2, 3, 4, 6}));
  }
  const uint32_t after = PackDateTime({1999, 1, 2, 3, 4, 6});
  for (std::size_t i = 0; i < 40; ++i) {
    const EntryResult& result = read.Result(i, &stamps);
    ASSERT_EQ(result.read, EntryRead::kFound) << i;
    EXPECT_EQ(result.entry.date_time, after) << read.listing().host_view(i);
  }
}

}  // namespace
}  // namespace fresh
