// The host listing read under hostile conditions: signals arriving while the directory is read.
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

#include "platform/linux/unique_fd.h"
#include "platform/testing/host_tree.h"

namespace fresh {
namespace {

using testing::MakeFile;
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

}  // namespace
}  // namespace fresh
