// One host directory read for a DOS search: its names with the DOS names given to them, in DOS
// order, and each entry's metadata read when the search reaches it. Works on an open
// directory and keeps no state of the drive, so that any thread can read a directory.
#ifndef FRESH_PLATFORM_HOST_LISTING_LINUX_H_
#define FRESH_PLATFORM_HOST_LISTING_LINUX_H_

#include <sys/stat.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/drive.h"
#include "platform/linux/unique_fd.h"
#include "platform/short_alias.h"

namespace fresh {

// Microseconds of a clock that only moves forward, read from the kernel's own: a library that
// stands the C library's clocks still (as tests do to fix "today") does not stop this one, so
// that an age measured with it always grows.
int64_t MonotonicMicroseconds();

// The age beyond which metadata read ahead of a search is read again rather than handed out.
inline constexpr int64_t kFreshForMicroseconds = 50'000;

// DOS stamps (local time, clamped to 1980..2107) of host modification times. It keeps the UTC
// offset of the days it has met, so that the C library's conversion runs about once per day
// rather than once per entry; a day in which the offset changes is converted entry by entry.
class StampMaker {
 public:
  uint32_t Stamp(const struct timespec& modified);

 private:
  // 16 bytes, so that the table stays in the cache between the system calls of a walk.
  struct Day {
    int32_t number = INT32_MIN;  // days since 1970-01-01 UTC
    int32_t offset = 0;          // seconds east of UTC, all day long
    // The stamps of midnight of the two local days that the UTC day overlaps, or a mark: the
    // year is clamped, or (in the first) the day is to be converted with the C library.
    uint32_t dates[2] = {};
  };
  static constexpr uint32_t kNotUniform = 0xFFFFFFFF;
  static constexpr uint32_t kClampedEarly = 1;  // no stamp has a date part of 0
  static constexpr uint32_t kClampedLate = 2;
  // By day number: any twenty-two years without a collision, as the stamps of a system spread
  // over many years (a table of eleven missed one entry in five on such a tree).
  std::array<Day, 8192> days_;
};

// Scratch space for reading directories; one per thread. Allocated at its first use, so that a
// drive costs no memory before it is read.
class DirentBuffer {
 public:
  char* data();
  std::size_t size() const { return kSize; }

 private:
  static constexpr std::size_t kSize = 256 * 1024;
  std::unique_ptr<char[]> data_;  // left uninitialized: pages a small directory never reaches
                                  // are never touched
};

// The names of one host directory ("." and ".." left out) and their DOS names, in ascending
// byte order of the DOS names. A name left without a DOS name is left out.
class HostListing {
 public:
  // Reads the directory open as `fd` to its end (a read that the kernel cuts short when a
  // signal arrives is not the end). Returns 0 or a DOS code. With a filter, only the entries
  // that it may accept are kept (and sorted): those it accepts by the DOS name and the type
  // the directory records, or whose type is unknown.
  uint16_t Read(int fd, DirentBuffer* buffer, const SearchFilter* filter = nullptr);

  std::size_t size() const { return items_.size(); }
  std::string_view dos_name(std::size_t i) const { return items_[i].dos.view(); }
  // NUL-terminated, for the system calls.
  const char* host_name(std::size_t i) const { return arena_.data() + items_[i].offset; }
  std::string_view host_view(std::size_t i) const { return {host_name(i), items_[i].length}; }
  // The type the directory records for the entry: DT_DIR, DT_REG, DT_UNKNOWN, ...
  unsigned char type(std::size_t i) const { return items_[i].type; }
  // Index of the entry whose DOS name is `dos`, or size() when there is none.
  std::size_t Find(std::string_view dos) const;

 private:
  struct Item {
    ShortName dos;
    uint32_t offset;  // of the host name in arena_
    uint32_t length;
    unsigned char type;
  };
  std::string arena_;
  std::vector<Item> items_;
};

// One entry's details as a search reads them; its names are the listing's own, so that a
// directory read for a search holds a few bytes per entry beyond them.
struct EntryDetails {
  uint8_t attribute = 0;
  uint32_t date_time = 0;  // packed DOS stamp
  int64_t size = 0;        // true size in bytes; 0 for directories
};

// What reading one entry of a listing gave.
enum class EntryRead {
  kFound,    // *entry holds it
  kSkipped,  // the filter does not accept it, or it is gone since the directory was read
  kFailed,   // its metadata cannot be read: *error holds the DOS code
};

// Entry `i` of `listing`, whose directory is open as `fd`, as a search with `filter` finds it.
// An entry that the filter rejects by the type the directory records costs no system call;
// any other costs one fstatat.
EntryRead ReadEntry(int fd, const HostListing& listing, std::size_t i, const SearchFilter& filter,
                    StampMaker* stamps, EntryDetails* entry, uint16_t* error);

// What reading one entry gave.
struct EntryResult {
  EntryRead read = EntryRead::kSkipped;
  uint16_t error = 0;  // kFailed: the DOS code
  EntryDetails entry;  // kFound: the entry
};

// The second thread shares the entries of a directory being searched from this many on; a
// smaller one is read by one thread, which is cheaper than sharing it (the second thread reads
// the directories that come next meanwhile), and needs no descriptor of its own.
constexpr std::size_t kSharedFrom = 256;

// One directory being read for a search: its listing, then its entries' metadata in chunks,
// each chunk read once by whichever thread claims it. Chunks are claimed in order, so the
// drive's thread, which takes the results in order, reads on its own what no other thread has
// reached yet and waits only for a chunk that another thread is reading.
//
// A chunk read before a wait for a key ended (see pauses.h), or more than
// kFreshForMicroseconds before the search reaches it, is read again by the taking thread: what
// a search hands out is never older than that, and never from before a pause.
class DirectoryRead {
 public:
  // `finished` (optional) runs once, on the thread that completes the last chunk, or in
  // Prepare when there is none.
  DirectoryRead(UniqueFd fd, const SearchFilter& filter,
                std::function<void(const DirectoryRead&)> finished = nullptr);
  ~DirectoryRead();
  DirectoryRead(const DirectoryRead&) = delete;
  DirectoryRead& operator=(const DirectoryRead&) = delete;

  int fd() const { return fd_.get(); }
  const SearchFilter& filter() const { return filter_; }
  const HostListing& listing() const { return listing_; }

  // Reads the names; then the entries can be read. 0 or a DOS code.
  uint16_t ReadNames(DirentBuffer* buffer);

  // Reads the first chunk that nobody has claimed; false when none is left.
  bool ReadChunk(StampMaker* stamps);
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

 private:
  // Claims and reads the first chunk that nobody has claimed; its index, or SIZE_MAX when none
  // is left.
  std::size_t ClaimChunk(StampMaker* stamps);
  bool ChunkDone(std::size_t chunk) const {
    return chunks_[chunk].done.load(std::memory_order_acquire) != 0;
  }
  // Whether a chunk read earlier may still be handed out.
  bool Fresh(std::size_t chunk) const;
  // Reads `chunk` again on the taking thread; the result for entry `i` in it.
  const EntryResult& ReadOwn(std::size_t chunk, std::size_t i, StampMaker* stamps);

  // The descriptor for the thread that made the object, and one of its own for the other
  // thread, opened when it first reads a chunk: threads that share one open directory bounce
  // its reference count between processors on every system call.
  int FdForThisThread();

  UniqueFd fd_;
  std::thread::id maker_ = std::this_thread::get_id();
  std::atomic<int> other_fd_{-1};
  SearchFilter filter_;
  std::function<void(const DirectoryRead&)> finished_;
  HostListing listing_;
  std::vector<EntryResult> results_;
  std::size_t chunk_size_ = 1;
  std::size_t chunk_count_ = 0;
  struct Chunk {
    std::atomic<uint32_t> done{0};
    // Set before `done`, by the reading thread: when its reading started.
    uint64_t pauses = 0;
    int64_t read_at = 0;  // MonotonicMicroseconds()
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
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_HOST_LISTING_LINUX_H_
