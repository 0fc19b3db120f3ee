#include "platform/linux/cache_warmer.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/helper_thread.h"
#include "platform/linux/open_beneath.h"
#include "platform/linux/unique_fd.h"

namespace fresh {
namespace {

// Blocks this thread has read from devices so far (in 512-byte units, as the kernel counts).
long BlockInputOfThisThread() {
  struct rusage usage;
  return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_inblock : 0;
}

// A host path no longer than this is opened; anything deeper is left to the walk.
constexpr std::size_t kMostPathLength = 4000;

// The threads are worth their cost while at least one directory in kWorthOneIn meets the
// device: they start, or stop resting, once that many of the walk's last 64 searches waited on
// it, and rest when fewer of the directories they read met it. A tree cached all but here and
// there is not worth them: they would read again, for nothing, nearly all that the walk reads.
constexpr int kWorthOneIn = 8;

// Below this limit of open descriptors no thread starts.
constexpr rlim_t kFewestDescriptors = 256;

// Bytes of directory records read per call.
constexpr std::size_t kBufferSize = 16 * 1024;

// How often a thread reading a large directory looks whether it is to stop, and whether it
// still meets the device.
constexpr std::size_t kLookEveryEntries = 64;
constexpr std::size_t kStopLookingUpAfterCached = 1024;

struct Pending {
  std::string host_path;  // below the root, "" for the root
  int depth = 0;
  // Not empty: the directory was read before and had more subdirectories than are kept at a
  // time; only its subdirectories that come before this name are wanted now, and its entries'
  // metadata, looked up then, are not looked up again.
  std::string before;
};

// Case-blind ASCII order: near enough the order of DOS names for the walk to meet the
// directories in about the order they were read.
bool BeforeIgnoringCase(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
    if (y >= 'a' && y <= 'z') y -= 'a' - 'A';
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

}  // namespace

struct CacheWarmer::State {
  State(int root_fd, dev_t root_device, Limits the_limits)
      : root(root_fd), device(root_device), limits(the_limits) {}

  void StartThreads();
  void Work();
  // Reads one directory: looks up its entries' metadata and returns its subdirectories, in
  // name order; when it has more than are kept at a time, those the walk enters first, and
  // *more is set. Sets *failure to an errno value that ends all warming (out of descriptors,
  // the call is missing), else leaves it.
  std::vector<std::string> Warm(const Pending& item, bool* more, int* failure);
  bool HasWork() const { return !resting && !pending.empty() && listed < searched + limits.ahead; }
  void StopForGood() {
    stopped = true;
    halt.store(true, std::memory_order_relaxed);
    pending.clear();
    pending.shrink_to_fit();
    work.notify_all();
    idle.notify_all();
  }
  // Wakes one waiting thread when there is work for it; that one wakes the next, and so on, so
  // that a search of the walk costs one wake-up at most, not one per thread.
  void WakeOne() {
    if (waiting > 0 && HasWork()) work.notify_one();
  }

  const int root;
  const dev_t device;
  const Limits limits;
  mutable std::mutex mutex;
  std::condition_variable work;      // work, or an end
  std::condition_variable idle;      // a thread has finished a directory
  int waiting = 0;                   // threads waiting for work
  std::vector<Pending> pending{{}};  // a stack: the back is read first; the root to begin with
  std::vector<HelperThread> threads;
  std::size_t searched = 0;       // searches of the walk so far
  std::size_t listed = 0;         // directories taken by the threads so far
  std::size_t judged_read = 0;    // directories read in the window being judged
  std::size_t judged_useful = 0;  // of those, the ones that met the device
  std::size_t warmed = 0;         // directories read whole
  std::size_t entries = 0;        // looked up
  int active = 0;                 // threads reading a directory now (each holds a descriptor)
  bool resting = false;
  // At least half of the directories of the last window judged met the device.
  bool mostly_met_device = true;
  bool stop = false;              // the object is going away
  bool stopped = false;           // for good: descriptors or memory ran out
  std::atomic<bool> halt{false};  // stop or stopped, for threads in the middle of a directory
  long walk_input = 0;            // the drive thread's block input at its last search
  uint64_t recent_waits = 0;      // one bit for each of its last 64 searches: it waited
};

void CacheWarmer::State::StartThreads() {
  // Under a tight limit of descriptors the walk needs every one it has.
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < kFewestDescriptors) return;
  // Fewer threads than wished, or none: the walk reads what they do not.
  try {
    threads.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i) {
      HelperThread thread;
      if (!thread.Start([this] { Work(); })) break;
      threads.push_back(std::move(thread));
    }
  } catch (const std::bad_alloc&) {
  }
}

void CacheWarmer::State::Work() {
  std::unique_lock lock(mutex);
  for (;;) {
    ++waiting;
    work.wait(lock, [&] { return stop || stopped || HasWork(); });
    --waiting;
    if (stop || stopped) return;
    const Pending item = std::move(pending.back());
    pending.pop_back();
    // Reading a large directory again costs as much as reading thousands of small ones: only
    // worth it while most of what the threads read comes from the device.
    if (!item.before.empty() && !mostly_met_device) {
      idle.notify_all();
      continue;
    }
    ++listed;
    ++active;
    WakeOne();
    lock.unlock();
    int failure = 0;
    bool more = false;
    std::vector<std::string> children;
    const long input_before = BlockInputOfThisThread();
    try {
      children = Warm(item, &more, &failure);
    } catch (const std::bad_alloc&) {
      failure = ENOMEM;
    }
    const bool cached = BlockInputOfThisThread() == input_before;
    lock.lock();
    --active;
    if (failure != 0) {
      StopForGood();
      continue;
    }
    judged_useful += cached ? 0 : 1;
    if (++judged_read == limits.judged_over) {
      resting = judged_useful * kWorthOneIn < judged_read;
      mostly_met_device = judged_useful * 2 >= judged_read;
      judged_read = judged_useful = 0;
    }
    if (!stop && !stopped && item.depth + 1 <= kMostDepth) {
      try {
        pending.reserve(pending.size() + children.size() + 1);
        // The rest of a directory too large to keep whole comes after the part kept, as the
        // walk reaches it after them: read again for its next part when its turn comes.
        if (more && !children.empty()) {
          pending.push_back({item.host_path, item.depth, children.front()});
        }
        for (std::string& name : children) {
          std::string path = item.host_path;
          if (!path.empty()) path += '/';
          path += name;
          if (path.size() <= kMostPathLength)
            pending.push_back({std::move(path), item.depth + 1, {}});
        }
        if (pending.size() > limits.most_pending) {
          // The bottom of the stack is what the walk reaches last.
          pending.erase(pending.begin(),
                        pending.begin() + static_cast<long>(pending.size() - limits.most_pending));
        }
      } catch (const std::bad_alloc&) {
        StopForGood();
        continue;
      }
    }
    WakeOne();
    idle.notify_all();
  }
}

std::vector<std::string> CacheWarmer::State::Warm(const Pending& item, bool* more, int* failure) {
  std::vector<std::string> subdirectories;
  const char* path = item.host_path.empty() ? "." : item.host_path.c_str();
  UniqueFd fd(OpenDirectoryBeneath(root, path, O_RDONLY));
  if (fd.get() < 0) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOMEM || OpenBeneathUnsupported(errno)) {
      *failure = errno;
    }
    return subdirectories;
  }
  struct stat self;
  if (fstat(fd.get(), &self) != 0 || self.st_dev != device) return subdirectories;

  // Each batch of records is looked up in inode order, which is the order of the inode
  // tables on disk.
  struct Record {
    ino_t inode;
    const char* name;
    unsigned char type;
  };
  std::vector<Record> batch;
  std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  // A directory larger than the room keeps the subdirectories that the walk enters first, the
  // last in name order: a heap whose front is the first in name order, the one to drop. The
  // room leaves a place among the pending directories for the rest of this one.
  const std::size_t room = std::max<std::size_t>(limits.most_pending, 2) - 1;
  const auto later = [](const std::string& a, const std::string& b) {
    return BeforeIgnoringCase(b, a);
  };
  const auto keep = [&](const char* name) {
    if (!item.before.empty() && !BeforeIgnoringCase(name, item.before)) return;
    if (subdirectories.size() < room) {
      subdirectories.emplace_back(name);
      std::push_heap(subdirectories.begin(), subdirectories.end(), later);
    } else {
      *more = true;
      if (!BeforeIgnoringCase(subdirectories.front(), name)) return;
      std::pop_heap(subdirectories.begin(), subdirectories.end(), later);
      subdirectories.back() = name;
      std::push_heap(subdirectories.begin(), subdirectories.end(), later);
    }
  };
  // Once a long run of entries was found cached, the rest of the directory most likely is too:
  // only the types of its entries are still read, to find its subdirectories.
  bool look_up = item.before.empty();
  long input_before = BlockInputOfThisThread();
  std::size_t cached_run = 0;
  std::size_t seen = 0;
  std::size_t looked_up = 0;
  for (;;) {
    const long got = syscall(SYS_getdents64, fd.get(), buffer.get(), kBufferSize);
    if (got <= 0) break;
    batch.clear();
    for (long offset = 0; offset < got;) {
      const auto* record = reinterpret_cast<const struct dirent64*>(buffer.get() + offset);
      offset += record->d_reclen;
      // Names with a leading dot are hidden: the walk neither shows nor enters them.
      if (record->d_name[0] == '.') continue;
      batch.push_back({record->d_ino, record->d_name, record->d_type});
    }
    std::sort(batch.begin(), batch.end(),
              [](const Record& a, const Record& b) { return a.inode < b.inode; });
    for (const Record& record : batch) {
      if (++seen % kLookEveryEntries == 0) {
        if (halt.load(std::memory_order_relaxed)) return {};
        if (look_up) {
          const long input = BlockInputOfThisThread();
          cached_run = input == input_before ? cached_run + kLookEveryEntries : 0;
          input_before = input;
          look_up = cached_run < kStopLookingUpAfterCached;
        }
      }
      bool directory = record.type == DT_DIR;
      if (look_up || record.type == DT_UNKNOWN) {
        struct stat entry;
        const bool found = fstatat(fd.get(), record.name, &entry, AT_SYMLINK_NOFOLLOW) == 0;
        directory = directory || (record.type == DT_UNKNOWN && found && S_ISDIR(entry.st_mode));
        ++looked_up;
      }
      if (directory) keep(record.name);
    }
  }
  {
    std::lock_guard lock(mutex);
    ++warmed;
    entries += looked_up;
  }
  std::sort(subdirectories.begin(), subdirectories.end(), BeforeIgnoringCase);
  return subdirectories;
}

CacheWarmer::CacheWarmer(int root, dev_t device, Start start, Limits limits)
    : state_(std::make_shared<State>(root, device, limits)) {
  state_->walk_input = BlockInputOfThisThread();
  if (start == Start::kAtOnce) {
    std::lock_guard lock(state_->mutex);
    state_->StartThreads();
  }
}

CacheWarmer::~CacheWarmer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
    state_->halt.store(true, std::memory_order_relaxed);
    state_->work.notify_all();
  }
  for (HelperThread& thread : state_->threads) thread.join();
}

void CacheWarmer::Searched() {
  State& state = *state_;
  const long input = BlockInputOfThisThread();
  state.recent_waits = (state.recent_waits << 1) | (input != state.walk_input ? 1 : 0);
  state.walk_input = input;
  std::lock_guard lock(state.mutex);
  ++state.searched;
  if (state.stopped) return;
  if (std::popcount(state.recent_waits) * kWorthOneIn >= 64 &&
      (state.resting || state.threads.empty())) {
    state.resting = false;
    state.judged_read = state.judged_useful = 0;
    if (state.threads.empty()) state.StartThreads();
  }
  state.WakeOne();
}

bool CacheWarmer::GiveBackDescriptors() {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  const bool held = state.active > 0;
  state.StopForGood();
  state.idle.wait(lock, [&] { return state.active == 0; });
  return held;
}

CacheWarmer::Counts CacheWarmer::counts() const {
  std::lock_guard lock(state_->mutex);
  return {state_->warmed, state_->entries, state_->stopped};
}

void CacheWarmer::WaitUntilIdle() {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  state.idle.wait(lock, [&] {
    return state.threads.empty() || (state.active == 0 && (state.stopped || !state.HasWork()));
  });
}

}  // namespace fresh
