// The chunk protocol: what another thread read is handed out by the taking thread without
// reading it again while it is fresh, and read again when a pause came between.
#include "platform/linux/directory_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/linux/monotonic_clock.h"
#include "platform/pauses.h"
#include "platform/testing/host_tree.h"

namespace fresh {
namespace {

using testing::MakeFile;
using testing::SetModified;
using testing::TempFolder;

std::string Name(const char* stem, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%d", stem, number);
  return name;
}

UniqueFd OpenFolder(const TempFolder& folder) {
  return UniqueFd(open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Another thread reads every chunk, and the notes of the meter count each read once; the
// taking thread then hands every entry out as read, reading none again while they are fresh.
TEST(DirectoryReadTest, ChunksReadByAnotherThreadAreHandedOutAsRead) {
  TempFolder folder;
  for (int i = 0; i < 300; ++i) MakeFile(folder / Name("f", i), i);
  ReadMeter meter;
  DirentBuffer buffer;
  const int64_t start = MonotonicMicroseconds();
  DirectoryRead read(OpenFolder(folder), SearchFilter::All(), nullptr, &meter);
  ASSERT_EQ(read.ReadNames(&buffer), 0);
  ASSERT_EQ(read.listing().size(), 300u);
  std::thread ahead([&] {
    StampMaker own;
    while (read.ReadChunk(&own)) {
    }
  });
  ahead.join();
  ASSERT_TRUE(read.Finished());
  EXPECT_FALSE(read.HasUnclaimed());
  StampMaker stamps;
  for (std::size_t i = 0; i < 300; ++i) {
    const EntryResult& result = read.Result(i, &stamps);
    ASSERT_EQ(result.read, EntryRead::kFound) << i;
    const int number = std::stoi(std::string(read.listing().host_view(i).substr(1)));
    EXPECT_EQ(result.size, number);
  }
  // 1 listing + 10 chunks of 32.
  EXPECT_EQ(meter.reads(), 11u);
  if (MonotonicMicroseconds() - start < kFreshForMicroseconds) {
    EXPECT_EQ(read.TEST_chunks_read_again(), 0u);
  }
}

// Where reads wait often, a directory is cut into chunks of two entries, so that many threads
// keep its reads in flight; else a small one is read in chunks of eight.
TEST(DirectoryReadTest, ChunksAreSmallWhereReadsWaitOften) {
  TempFolder folder;
  for (int i = 0; i < 20; ++i) MakeFile(folder / Name("f", i));
  for (const bool often : {false, true}) {
    ReadMeter meter;
    meter.SetWaitingOften(often);
    DirentBuffer buffer;
    DirectoryRead read(OpenFolder(folder), SearchFilter::All(), nullptr, &meter);
    ASSERT_EQ(read.ReadNames(&buffer), 0);
    StampMaker stamps;
    while (read.ReadChunk(&stamps)) {
    }
    EXPECT_EQ(meter.reads(), often ? 1u + 10u : 1u + 3u) << often;
  }
}

// Entries read ahead by another thread before a pause are read again when the search reaches
// them after it: the stamp handed out is the one the file has after the pause.
TEST(DirectoryReadTest, AnEntryReadBeforeAPauseIsReadAgainAfterIt) {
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
    EXPECT_EQ(result.date_time, after) << read.listing().host_view(i);
  }
  EXPECT_EQ(read.TEST_chunks_read_again(), 5u);  // every chunk of eight
}

}  // namespace
}  // namespace fresh
