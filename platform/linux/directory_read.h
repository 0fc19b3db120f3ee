// One directory being read for a search by more than one thread: the protocol by which its
// entries' metadata are read in chunks, and by which a chunk read too early is read again.
#ifndef FRESH_PLATFORM_LINUX_DIRECTORY_READ_H_
#define FRESH_PLATFORM_LINUX_DIRECTORY_READ_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/drive.h"
#include "platform/linux/host_listing.h"
#include "platform/linux/unique_fd.h"

namespace fresh {

// The age beyond which metadata read ahead of a search is read again rather than handed out.
inline constexpr int64_t kFreshForMicroseconds = 50'000;

// When a reading started. What it read may be handed out while fresh: no wait for a key has
// ended since (see pauses.h), and it is at most kFreshForMicroseconds old.
struct ReadStart {
  uint64_t pauses = 0;
  int64_t at = 0;  // MonotonicMicroseconds()

  static ReadStart Now();
  bool Fresh() const;
};

// Other threads share the entries of a directory being searched from this many on; a smaller
// one is read by one thread, which is cheaper than sharing it (the others read the directories
// that come next meanwhile).
constexpr std::size_t kSharedFrom = 256;

// How long each thread of a drive spent reading its directories (names, entries, path
// lookups), whatever each read waited for, and how many reads they made. Which part of that
// time a thread was blocked, waiting on the device or the file system rather than working, the
// pool learns from the scheduler (prefetcher.h).
class ReadMeter {
 public:
  static constexpr int kThreads = 9;  // the drive's own (0) and its helpers

  // The calling thread notes its reads as thread `index` from now on; 0 until it says so.
  static void ThisThreadIs(int index) { thread_ = index; }
  // A read that took `microseconds`, by the calling thread.
  void Note(int64_t microseconds) {
    reads_.fetch_add(1, std::memory_order_relaxed);
    reading_[thread_].fetch_add(microseconds, std::memory_order_relaxed);
  }
  uint64_t reads() const { return reads_.load(std::memory_order_relaxed); }
  int64_t reading_microseconds(int thread) const {
    return reading_[thread].load(std::memory_order_relaxed);
  }

  // Whoever judges the counts says whether reads wait often now: then a thread that needs a
  // chunk another is reading waits for it, rather than read it again at the same cost.
  void SetWaitingOften(bool often) { often_.store(often, std::memory_order_relaxed); }
  bool waiting_often() const { return often_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> often_{false};
  std::atomic<uint64_t> reads_{0};
  std::array<std::atomic<int64_t>, kThreads> reading_{};
  inline static thread_local int thread_ = 0;
};

// One directory being read for a search: its listing, then its entries' metadata in chunks,
// each chunk read once by whichever thread claims it. Chunks are claimed in order, so the
// taking thread, which takes the results in order, reads on its own what no other thread has
// reached yet and waits only for a chunk that another thread is reading.
//
// A chunk read before a wait for a key ended (see pauses.h), or more than
// kFreshForMicroseconds before the search reaches it, is read again by the taking thread: what
// a search hands out is never older than that, and never from before a pause.
class DirectoryRead {
 public:
  // `finished` (optional) runs once, on the thread that completes the last chunk, or in
  // ReadNames when there is none. `meter` (optional, outliving the object) notes every read.
  DirectoryRead(UniqueFd fd, const SearchFilter& filter,
                std::function<void(const DirectoryRead&)> finished = nullptr,
                ReadMeter* meter = nullptr);
  DirectoryRead(const DirectoryRead&) = delete;
  DirectoryRead& operator=(const DirectoryRead&) = delete;

  int fd() const { return fd_.get(); }
  const SearchFilter& filter() const { return filter_; }
  const HostListing& listing() const { return listing_; }

  // Reads the names; then the entries can be read. 0 or a DOS code.
  uint16_t ReadNames(DirentBuffer* buffer);

  // Reads the first chunk that nobody has claimed; false when none is left.
  bool ReadChunk(StampMaker* stamps) { return ClaimChunk(stamps) != SIZE_MAX; }
  bool HasUnclaimed() const { return next_chunk_.load(std::memory_order_relaxed) < chunk_count_; }
  // Every chunk read (after ReadNames).
  bool Finished() const { return chunks_read_.load(std::memory_order_acquire) == chunk_count_; }

  // The result for entry `i`, once its chunk is read: by this thread when nobody has claimed
  // it, else by the thread that has, unless that thread is held up or its reading is stale,
  // when this one reads it again. Later entries may be read on the way. Only one thread takes
  // results.
  const EntryResult& Result(std::size_t i, StampMaker* stamps);

  // The result for entry `i` once every chunk is read (in the `finished` hook).
  const EntryResult& FinishedResult(std::size_t i) const { return results_[i]; }

  // No other thread claims a chunk from now on; the results read so far stay.
  void Abandon() { next_chunk_.store(chunk_count_); }

  // Chunks that the taking thread read again because the first reading was stale or held up.
  std::size_t TEST_chunks_read_again() const { return chunks_read_again_; }

 private:
  // Claims and reads the first chunk that nobody has claimed; its index, or SIZE_MAX when none
  // is left.
  std::size_t ClaimChunk(StampMaker* stamps);
  // Reads the entries of `chunk` into `results` (its first entry's place).
  void ReadEntries(std::size_t chunk, StampMaker* stamps, EntryResult* results);
  bool ChunkDone(std::size_t chunk) const {
    return chunks_[chunk].done.load(std::memory_order_acquire) != 0;
  }
  // Whether a chunk read earlier may still be handed out.
  bool Fresh(std::size_t chunk) const { return chunks_[chunk].start.Fresh(); }
  // Reads `chunk` again on the taking thread; the result for entry `i` in it.
  const EntryResult& ReadOwn(std::size_t chunk, std::size_t i, StampMaker* stamps);

  UniqueFd fd_;
  SearchFilter filter_;
  std::function<void(const DirectoryRead&)> finished_;
  ReadMeter* meter_;
  HostListing listing_;
  std::vector<EntryResult> results_;
  std::size_t chunk_size_ = 1;
  std::size_t chunk_count_ = 0;
  struct Chunk {
    std::atomic<uint32_t> done{0};
    ReadStart start;  // set before `done`, by the reading thread
  };
  std::unique_ptr<Chunk[]> chunks_;
  std::atomic<std::size_t> next_chunk_{0};
  std::atomic<std::size_t> chunks_read_{0};
  // A chunk that the taking thread read again itself, rather than wait for the thread that
  // claimed it; only the taking thread touches these.
  std::size_t own_chunk_ = SIZE_MAX;
  std::vector<EntryResult> own_results_;
  // The last chunk whose results were found fit to hand out.
  std::size_t checked_chunk_ = SIZE_MAX;
  std::size_t chunks_read_again_ = 0;
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_LINUX_DIRECTORY_READ_H_
