#include "platform/linux/host_listing.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>

#include "platform/linux/alias_shortage.h"
#include "platform/linux/dos_error.h"
#include "platform/linux/file_status.h"
#include "platform/pauses.h"
#include "platform/short_alias.h"

namespace fresh {
namespace {

const uint32_t kEarliestStamp = PackDateTime({1980, 1, 1, 0, 0, 0});
const uint32_t kLatestStamp = PackDateTime({2107, 12, 31, 23, 59, 58});
constexpr int64_t kSecondsPerDay = 86400;

uint32_t PackLocal(int64_t year, int month, int day, int hour, int minute, int second) {
  if (year < 1980) return kEarliestStamp;
  if (year > 2107) return kLatestStamp;
  return PackDateTime({static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                       static_cast<uint16_t>(day), static_cast<uint16_t>(hour),
                       static_cast<uint16_t>(minute), static_cast<uint16_t>(std::min(second, 59))});
}

uint32_t LibraryStamp(time_t seconds) {
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) {
    return seconds < 0 ? kEarliestStamp : kLatestStamp;
  }
  return PackLocal(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min, local.tm_sec);
}

int64_t FloorDivide(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

struct Civil {
  int64_t year;
  int month, day, hour, minute, second;
};

// The calendar date and time of `seconds` after 1970-01-01 00:00, leap seconds not counted
// (the days-to-civil conversion of the proleptic Gregorian calendar).
Civil CivilOf(int64_t seconds) {
  const int64_t days = FloorDivide(seconds, kSecondsPerDay);
  const int64_t rest = seconds - days * kSecondsPerDay;
  const int64_t shifted = days + 719468;  // from 0000-03-01
  const int64_t era = FloorDivide(shifted, 146097);
  const int64_t day_of_era = shifted - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_index = (5 * day_of_year + 2) / 153;  // from March
  Civil civil;
  civil.day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  civil.month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  civil.year = year_of_era + era * 400 + (civil.month <= 2);
  civil.hour = static_cast<int>(rest / 3600);
  civil.minute = static_cast<int>(rest / 60 % 60);
  civil.second = static_cast<int>(rest % 60);
  return civil;
}

bool Agrees(const Civil& civil, const struct tm& local) {
  return civil.year == local.tm_year + 1900 && civil.month == local.tm_mon + 1 &&
         civil.day == local.tm_mday && civil.hour == local.tm_hour &&
         civil.minute == local.tm_min && civil.second == local.tm_sec;
}

using ClockReader = int (*)(clockid_t, struct timespec*);

// The kernel's clock_gettime in the vDSO, which the dynamic linker maps into every process
// under this name; nullptr where there is none.
ClockReader KernelClock() {
  void* vdso = dlopen("linux-vdso.so.1", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  if (vdso == nullptr) return nullptr;
  for (const char* name : {"__vdso_clock_gettime", "__kernel_clock_gettime"}) {
    if (void* found = dlsym(vdso, name)) return reinterpret_cast<ClockReader>(found);
  }
  return nullptr;
}

uint8_t HiddenBit(std::string_view host_name) {
  return !host_name.empty() && host_name.front() == '.' ? kHidden : 0;
}

// The bits a search filter needs, from the type that the directory itself records.
uint8_t AttributeOfType(unsigned char type) {
  switch (type) {
    case DT_DIR:
      return kDirectory;
    case DT_REG:
      return kArchive;
    default:
      return kSystem;
  }
}

uint8_t AttributeOf(const struct stat& status) {
  // A directory the owner may not write (/proc, a module cache) is still an ordinary directory
  // to DOS, which enters it; only a file is read-only.
  if (S_ISDIR(status.st_mode)) return kDirectory;
  if (!S_ISREG(status.st_mode)) return kSystem;
  return (status.st_mode & S_IWUSR) == 0 ? kArchive | kReadOnly : kArchive;
}

}  // namespace

uint32_t StampMaker::Stamp(const struct timespec& modified) {
  const int64_t seconds = modified.tv_sec;
  constexpr int64_t kFar = int64_t{1} << 40;  // far beyond 2107 either way
  if (seconds < -kFar || seconds > kFar) return LibraryStamp(static_cast<time_t>(seconds));
  const int64_t number = FloorDivide(seconds, kSecondsPerDay);
  Day& day = days_[static_cast<uint64_t>(number) & (days_.size() - 1)];
  if (day.number != number) {
    day.number = static_cast<int32_t>(number);
    day.dates[0] = kNotUniform;
    const time_t first = static_cast<time_t>(number * kSecondsPerDay);
    const time_t last = first + kSecondsPerDay - 1;
    struct tm at_first, at_last;
    // Leap-second time zones and days with a change of offset fail the check and stay with the
    // C library.
    if (localtime_r(&first, &at_first) != nullptr && localtime_r(&last, &at_last) != nullptr &&
        at_first.tm_gmtoff == at_last.tm_gmtoff &&
        Agrees(CivilOf(first + at_first.tm_gmtoff), at_first) &&
        Agrees(CivilOf(last + at_last.tm_gmtoff), at_last)) {
      day.offset = static_cast<int32_t>(at_first.tm_gmtoff);
      for (int i = 0; i < 2; ++i) {
        const Civil date = CivilOf((number + (day.offset < 0 ? -1 : 0) + i) * kSecondsPerDay);
        day.dates[i] = date.year < 1980   ? kClampedEarly
                       : date.year > 2107 ? kClampedLate
                                          : PackLocal(date.year, date.month, date.day, 0, 0, 0);
      }
    }
  }
  if (day.dates[0] == kNotUniform) return LibraryStamp(static_cast<time_t>(seconds));
  const int64_t local = seconds + day.offset;
  const int64_t local_day = FloorDivide(local, kSecondsPerDay);
  const uint32_t date = day.dates[local_day != number + (day.offset < 0 ? -1 : 0)];
  if (date == kClampedEarly) return kEarliestStamp;
  if (date == kClampedLate) return kLatestStamp;
  const auto time_of_day = static_cast<uint32_t>(local - local_day * kSecondsPerDay);
  return date | (time_of_day / 3600) << 11 | (time_of_day / 60 % 60) << 5 | time_of_day % 60 / 2;
}

int64_t MonotonicMicroseconds() {
  static const ClockReader kernel_clock = KernelClock();
  struct timespec now;
  if (kernel_clock == nullptr || kernel_clock(CLOCK_MONOTONIC, &now) != 0) {
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now);
  }
  return int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

char* DirentBuffer::data() {
  if (data_ == nullptr) data_ = std::make_unique_for_overwrite<char[]>(kSize);
  return data_.get();
}

namespace {

// The working tables of reading one directory, kept by each thread from one directory to the
// next so that a walk does not allocate them anew for every directory; given back after a
// directory so large that keeping them would hold much memory for nothing.
struct ListingScratch {
  struct Raw {
    uint32_t offset;
    uint32_t length;
    unsigned char type;
  };
  // A DOS name's two keys and the index of its entry.
  struct Keyed {
    uint64_t high;
    uint32_t low;
    uint32_t index;
  };
  static constexpr std::size_t kKeptEntries = 4096;

  void Clear() {
    if (raw.capacity() > kKeptEntries) {
      *this = ListingScratch();
      return;
    }
    raw.clear();
    names.clear();
    order.clear();
  }

  std::vector<Raw> raw;
  std::vector<std::string_view> names;
  std::vector<ShortName> dos;
  std::vector<Keyed> order;
};

}  // namespace

uint16_t HostListing::Read(int fd, DirentBuffer* buffer, const SearchFilter* filter) {
  arena_.clear();
  items_.clear();
  thread_local ListingScratch scratch;
  scratch.Clear();
  auto& raw = scratch.raw;
  for (;;) {
    const ssize_t got = getdents64(fd, buffer->data(), buffer->size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno);
    }
    if (got == 0) break;
    // Room for the names of this read at once: a record is more than its name, and at least
    // 24 bytes.
    arena_.reserve(arena_.size() + static_cast<std::size_t>(got));
    raw.reserve(raw.size() + static_cast<std::size_t>(got) / 24);
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer->data() + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      // The name ends within the record, whose last bytes are padding of zeros.
      const std::size_t length = strnlen(name, entry->d_reclen - offsetof(struct dirent64, d_name));
      raw.push_back(
          {static_cast<uint32_t>(arena_.size()), static_cast<uint32_t>(length), entry->d_type});
      arena_.append(name, length + 1);  // with its NUL, for the system calls
    }
  }
  auto& names = scratch.names;
  names.reserve(raw.size());
  for (const auto& name : raw) names.emplace_back(arena_.data() + name.offset, name.length);
  auto& dos = scratch.dos;
  AssignShortNames(names, &dos);
  auto& order = scratch.order;
  order.reserve(raw.size());
  std::size_t without_alias = 0;
  for (uint32_t i = 0; i < raw.size(); ++i) {
    if (dos[i].empty()) {
      ++without_alias;
      continue;
    }
    if (filter != nullptr && raw[i].type != DT_UNKNOWN &&
        !filter->Accepts(dos[i].view(), AttributeOfType(raw[i].type) | HiddenBit(names[i]),
                         names[i])) {
      continue;  // never reached by the search: not worth sorting
    }
    order.push_back({dos[i].high(), dos[i].low(), i});
  }
  if (without_alias != 0) NoteNamesWithoutAlias(fd, without_alias);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
  });
  items_.reserve(order.size());
  for (const auto& keyed : order) {
    const uint32_t i = keyed.index;
    items_.push_back({dos[i], raw[i].offset, raw[i].length, raw[i].type});
  }
  return 0;
}

std::size_t HostListing::Find(std::string_view dos) const { return IndexOfShortName(items_, dos); }

EntryRead ReadEntry(int fd, const HostListing& listing, std::size_t i, const SearchFilter& filter,
                    StampMaker* stamps, EntryDetails* entry, uint16_t* error) {
  const std::string_view dos = listing.dos_name(i);
  const std::string_view host = listing.host_view(i);
  const uint8_t hidden = HiddenBit(host);
  // 0, or the errno value of the failure.
  const auto read = [&](struct stat* status) {
    return FileStatusAt(fd, listing.host_name(i), status);
  };
  const auto failure = [&](int error_number) {
    if (error_number == ENOENT) return EntryRead::kSkipped;  // gone since the directory was read
    *error = DosErrorFromErrno(error_number);
    return EntryRead::kFailed;
  };
  struct stat status;
  uint8_t attribute;
  if (listing.type(i) == DT_UNKNOWN) {
    if (const int failed = read(&status); failed != 0) return failure(failed);
    attribute = AttributeOf(status) | hidden;
    if (!filter.Accepts(dos, attribute, host)) return EntryRead::kSkipped;
  } else {
    attribute = AttributeOfType(listing.type(i)) | hidden;
    // Rejected entries cost no system call.
    if (!filter.Accepts(dos, attribute, host)) return EntryRead::kSkipped;
    if (const int failed = read(&status); failed != 0) return failure(failed);
    const uint8_t actual = AttributeOf(status) | hidden;
    // Replaced by an entry of another type since the directory was read.
    if ((actual ^ attribute) & (kDirectory | kSystem) && !filter.Accepts(dos, actual, host)) {
      return EntryRead::kSkipped;
    }
    attribute = actual;
  }
  entry->attribute = attribute;
  entry->date_time = stamps->Stamp(status.st_mtim);
  entry->size = S_ISREG(status.st_mode) ? static_cast<int64_t>(status.st_size) : 0;
  return EntryRead::kFound;
}

DirectoryRead::DirectoryRead(UniqueFd fd, const SearchFilter& filter,
                             std::function<void(const DirectoryRead&)> finished)
    : fd_(std::move(fd)), filter_(filter), finished_(std::move(finished)) {}

DirectoryRead::~DirectoryRead() {
  if (const int fd = other_fd_.load(); fd >= 0) close(fd);
}

int DirectoryRead::FdForThisThread() {
  // A directory too small to share is not worth a descriptor more.
  if (listing_.size() < kSharedFrom || std::this_thread::get_id() == maker_) return fd_.get();
  int fd = other_fd_.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  const int opened = openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return fd_.get();
  if (other_fd_.compare_exchange_strong(fd, opened, std::memory_order_acq_rel)) return opened;
  close(opened);  // another thread was first
  return fd;
}

uint16_t DirectoryRead::ReadNames(DirentBuffer* buffer) {
  if (const uint16_t code = listing_.Read(fd_.get(), buffer, &filter_); code != 0) return code;
  const std::size_t size = listing_.size();
  results_.resize(size);
  // Small chunks for the small directories of a walk, so that two threads share even those;
  // larger ones where there are many entries.
  chunk_size_ = size <= 256 ? 8 : size <= 4096 ? 32 : 64;
  chunk_count_ = (size + chunk_size_ - 1) / chunk_size_;
  chunks_ = std::make_unique<Chunk[]>(chunk_count_);
  if (chunk_count_ == 0 && finished_) finished_(*this);
  return 0;
}

std::size_t DirectoryRead::ClaimChunk(StampMaker* stamps) {
  if (!HasUnclaimed()) return SIZE_MAX;
  const std::size_t chunk = next_chunk_.fetch_add(1);
  if (chunk >= chunk_count_) return SIZE_MAX;
  Chunk& state = chunks_[chunk];
  state.pauses = PausesSoFar();
  state.read_at = MonotonicMicroseconds();
  const std::size_t end = std::min(listing_.size(), (chunk + 1) * chunk_size_);
  const int fd = FdForThisThread();
  for (std::size_t i = chunk * chunk_size_; i < end; ++i) {
    EntryResult& result = results_[i];
    result.read = ReadEntry(fd, listing_, i, filter_, stamps, &result.entry, &result.error);
  }
  state.done.store(1, std::memory_order_release);
  if (chunks_read_.fetch_add(1, std::memory_order_acq_rel) + 1 == chunk_count_ && finished_) {
    finished_(*this);
  }
  return chunk;
}

bool DirectoryRead::ReadChunk(StampMaker* stamps) { return ClaimChunk(stamps) != SIZE_MAX; }

bool DirectoryRead::Fresh(std::size_t chunk) const {
  const Chunk& state = chunks_[chunk];
  return state.pauses == PausesSoFar() &&
         MonotonicMicroseconds() - state.read_at <= kFreshForMicroseconds;
}

const EntryResult& DirectoryRead::ReadOwn(std::size_t chunk, std::size_t i, StampMaker* stamps) {
  const std::size_t first = chunk * chunk_size_;
  const std::size_t end = std::min(listing_.size(), first + chunk_size_);
  own_results_.resize(chunk_size_);
  const int fd = FdForThisThread();
  for (std::size_t k = first; k < end; ++k) {
    EntryResult& result = own_results_[k - first];
    result.read = ReadEntry(fd, listing_, k, filter_, stamps, &result.entry, &result.error);
  }
  own_chunk_ = chunk;
  return own_results_[i - first];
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
    const int64_t until = MonotonicMicroseconds() + 200;
    while (!ChunkDone(chunk)) {
      for (int spin = 0; spin < 64 && !ChunkDone(chunk); ++spin) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      }
      if (!ChunkDone(chunk) && MonotonicMicroseconds() > until) return ReadOwn(chunk, i, stamps);
    }
  }
  // Read earlier, by another thread or on the way to an earlier entry.
  if (!Fresh(chunk)) return ReadOwn(chunk, i, stamps);
  checked_chunk_ = chunk;
  return results_[i];
}

}  // namespace fresh
