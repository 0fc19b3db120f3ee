#include "platform/linux/directory_read.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/linux/monotonic_clock.h"
#include "platform/pauses.h"

namespace fresh {

DirectoryRead::DirectoryRead(UniqueFd fd, const SearchFilter& filter,
                             std::function<void(const DirectoryRead&)> finished, ReadMeter* meter)
    : fd_(std::move(fd)), filter_(filter), finished_(std::move(finished)), meter_(meter) {}

uint16_t DirectoryRead::ReadNames(DirentBuffer* buffer) {
  const int64_t start = MonotonicMicroseconds();
  if (const uint16_t code = listing_.Read(fd_.get(), buffer, &filter_); code != 0) return code;
  if (meter_ != nullptr) meter_->Note(MonotonicMicroseconds() - start);
  const std::size_t size = listing_.size();
  results_.resize(size);
  // Small chunks for the small directories of a walk, so that threads share even those;
  // larger ones where there are many entries. Where each entry makes the file system wait,
  // two: as many threads as there are chunks keep reads in flight.
  const bool slow = meter_ != nullptr && meter_->waiting_often();
  chunk_size_ = slow ? 2 : size <= 256 ? 8 : size <= 4096 ? 32 : 64;
  chunk_count_ = (size + chunk_size_ - 1) / chunk_size_;
  chunks_ = std::make_unique<Chunk[]>(chunk_count_);
  if (chunk_count_ == 0 && finished_) finished_(*this);
  return 0;
}

void DirectoryRead::ReadEntries(std::size_t chunk, StampMaker* stamps, EntryResult* results) {
  const std::size_t first = chunk * chunk_size_;
  const std::size_t end = std::min(listing_.size(), first + chunk_size_);
  const int64_t start = MonotonicMicroseconds();
  for (std::size_t i = first; i < end; ++i) {
    ReadEntry(fd_.get(), listing_, i, filter_, stamps, &results[i - first]);
  }
  if (meter_ != nullptr) meter_->Note(MonotonicMicroseconds() - start);
}

std::size_t DirectoryRead::ClaimChunk(StampMaker* stamps) {
  if (!HasUnclaimed()) return SIZE_MAX;
  const std::size_t chunk = next_chunk_.fetch_add(1);
  if (chunk >= chunk_count_) return SIZE_MAX;
  Chunk& state = chunks_[chunk];
  state.start = ReadStart::Now();
  ReadEntries(chunk, stamps, &results_[chunk * chunk_size_]);
  state.done.store(1, std::memory_order_release);
  if (chunks_read_.fetch_add(1, std::memory_order_acq_rel) + 1 == chunk_count_ && finished_) {
    finished_(*this);
  }
  return chunk;
}

ReadStart ReadStart::Now() { return {PausesSoFar(), MonotonicMicroseconds()}; }

bool ReadStart::Fresh() const {
  return pauses == PausesSoFar() && MonotonicMicroseconds() - at <= kFreshForMicroseconds;
}

const EntryResult& DirectoryRead::ReadOwn(std::size_t chunk, std::size_t i, StampMaker* stamps) {
  own_results_.resize(chunk_size_);
  ReadEntries(chunk, stamps, own_results_.data());
  own_chunk_ = chunk;
  ++chunks_read_again_;
  return own_results_[i - chunk * chunk_size_];
}

const EntryResult& DirectoryRead::Result(std::size_t i, StampMaker* stamps) {
  const std::size_t chunk = i / chunk_size_;
  if (own_chunk_ == chunk) return own_results_[i - chunk * chunk_size_];
  if (checked_chunk_ == chunk) return results_[i];
  if (!ChunkDone(chunk)) {
    // Unclaimed chunks come in order: this one, or the ones after it, which this thread reads
    // rather than wait for another thread's.
    for (std::size_t read; (read = ClaimChunk(stamps)) != SIZE_MAX;) {
      if (read == chunk) {  // read just now
        checked_chunk_ = chunk;
        return results_[i];
      }
      if (ChunkDone(chunk)) break;
    }
    // Another thread reads it, which takes some microseconds. A thread held up by the scheduler
    // (the machine is busy) may take far longer: then this one reads the chunk again on its own.
    // Where reads wait on the file system, the other thread waits as this one would: then
    // this one waits as long as the chunk may be handed out.
    const bool slow = meter_ != nullptr && meter_->waiting_often();
    const int64_t until = MonotonicMicroseconds() + (slow ? kFreshForMicroseconds : 200);
    while (!ChunkDone(chunk)) {
      for (int spin = 0; spin < 64 && !ChunkDone(chunk); ++spin) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      }
      if (ChunkDone(chunk)) break;
      if (MonotonicMicroseconds() > until) return ReadOwn(chunk, i, stamps);
      // A wait of milliseconds is not spent spinning.
      if (slow) std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }
  // Read earlier, by another thread or on the way to an earlier entry.
  if (!Fresh(chunk)) return ReadOwn(chunk, i, stamps);
  checked_chunk_ = chunk;
  return results_[i];
}

}  // namespace fresh
