#include "platform/linux/host_read_ahead.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/file_status.h"
#include "platform/linux/helper_thread.h"
#include "platform/linux/open_beneath.h"
#include "platform/pauses.h"

namespace fresh {
namespace {

// A directory that a walk is expected to search, not yet read ahead.
struct Predicted {
  std::string key;
  std::string host_path;
  uint32_t self_stamp;  // as its parent's listing showed it: the ".." of its subdirectories
  SearchFilter filter;
};

// A directory read ahead, waiting for its search.
struct Waiting {
  std::string key;
  SearchFilter filter;
  // When its reading started: handed out only with no pause since and while fresh.
  uint64_t pauses;
  int64_t read_at;  // MonotonicMicroseconds()
  std::unique_ptr<ReadAheadDirectory> directory;
};

// The entries of the directories waiting read ahead stay below this many, whatever their
// sizes, so that memory stays bounded.
constexpr std::size_t kMostWaitingEntries = 65536;

// Past this many predictions the oldest (the bottom of the stack, searched last) are dropped.
constexpr std::size_t kMostPredicted = 65536;

// A search looks for its directory among this many predictions at the top of the stack.
constexpr std::size_t kLookedAtInTake = 64;

int64_t NowMs() { return MonotonicMicroseconds() / 1000; }

// Descriptors that the program's own thread keeps for itself: the directories of its walk and
// of a change of directory, its output, a check.
constexpr int kDescriptorsKept = 16;

// How many directories may wait read ahead with the descriptors left free now: each holds one,
// and may take a second when its search is shared.
int AheadForFreeDescriptors() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (1 << 20)) return ReadAhead::kAhead;
  int open_now = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++open_now;
  }
  if (error) return 0;  // unknown: read nothing ahead
  const int free = static_cast<int>(limit.rlim_cur) - open_now;
  return std::clamp((free - kDescriptorsKept) / 2, 0, ReadAhead::kAhead);
}

bool SameFilter(const SearchFilter& a, const SearchFilter& b) { return a == b; }

int Processors() {
  cpu_set_t cpus;
  return sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? std::max(CPU_COUNT(&cpus), 1) : 1;
}

// True when the tasks runnable now, besides `ours` (this process's threads counted in them),
// leave no processor for a second thread of the drive. Where /proc cannot tell, false.
bool OthersKeepTheProcessorsBusy(int processors, int ours) {
  const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[128];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return false;
  text[got] = 0;
  // "0.46 1.62 2.91 3/129 8939": the fourth field counts the tasks runnable now, this one too.
  const char* slash = std::strchr(text, '/');
  if (slash == nullptr) return false;
  const char* start = slash;
  while (start > text && start[-1] != ' ') --start;
  return std::atoi(start) - ours >= processors - 1;
}

}  // namespace

struct ReadAhead::State : std::enable_shared_from_this<ReadAhead::State> {
  State(int root_fd, dev_t root_device) : root(root_fd), device(root_device) {}

  void Run();
  void Prefetch(Predicted item);
  // Predicts the subdirectories of `read`, whose entries are all read, as searches to come.
  void Predict(const DirectoryRead& read, const std::string& key, const std::string& host_path);
  // Reads nothing ahead any more and lets go of everything read ahead (and its descriptors).
  void GiveUp();
  // Adds work under the lock held by the caller, waking the thread if it sleeps.
  void Wake() {
    version.fetch_add(1, std::memory_order_relaxed);
    if (sleeping) work.notify_one();
  }
  std::size_t WaitingEntries() const {
    std::size_t entries = 0;
    for (const Waiting& one : waiting)
      entries += one.directory ? one.directory->read->listing().size() : 0;
    return entries;
  }
  void Drop(Waiting& waiting) {
    waiting.directory->read->Abandon();
    if (own == waiting.directory->read) own.reset();
  }

  const int root;
  const dev_t device;
  std::mutex mutex;
  std::condition_variable work;     // the thread waits for work on it
  std::condition_variable started;  // a search waits on it for a directory being opened
  bool stop = false;
  bool sleeping = false;
  std::atomic<uint64_t> version{0};  // moves with every new piece of work
  std::shared_ptr<DirectoryRead> helping;
  std::shared_ptr<DirectoryRead> own;  // the directory this thread reads ahead now
  std::vector<Predicted> predicted;    // a stack: the back is searched first
  std::deque<Waiting> waiting;         // in the order in which they were read ahead
  std::string opening;                 // taken from the predictions, not yet waiting
  bool can_open = true;  // false where the system lacks openat2, or memory or descriptors ran out
  int ahead = 0;         // directories that may wait read ahead
  // The thread's own; only it touches them.
  StampMaker stamps;
  DirentBuffer buffer;
  HelperThread thread;
};

void ReadAhead::State::GiveUp() {
  std::lock_guard lock(mutex);
  can_open = false;
  for (Waiting& one : waiting) Drop(one);
  waiting.clear();
  predicted.clear();
  predicted.shrink_to_fit();
  opening.clear();
  own.reset();
  started.notify_all();
}

void ReadAhead::State::Run() {
  const int processors = Processors();
  int64_t next_look = 0;
  bool busy = false;
  bool busy_before = false;  // a task that runs a moment is no reason to rest
  for (;;) {
    if (const int64_t now = NowMs(); now >= next_look) {
      const bool busy_now = OthersKeepTheProcessorsBusy(processors, 2);  // this and the drive's
      busy = busy_now && busy_before;
      busy_before = busy_now;
      next_look = now + kLookEveryMs;
    }
    std::shared_ptr<DirectoryRead> chunk_of;
    std::optional<Predicted> next;
    {
      std::unique_lock lock(mutex);
      if (stop) return;
      if (own && !own->HasUnclaimed()) own.reset();
      if (helping && helping->HasUnclaimed() && !busy) {
        // Shared chunks keep both threads busy while a processor is free. When others keep the
        // processors busy, a chunk claimed here waits for this thread to be scheduled, and the
        // drive's thread would wait for it or read it again: then the thread leaves the
        // directory being searched to the drive's thread and only reads the ones to come.
        chunk_of = helping;
      } else if (own) {
        chunk_of = own;
      } else if (can_open && waiting.size() < static_cast<std::size_t>(ahead) &&
                 WaitingEntries() < kMostWaitingEntries && !predicted.empty()) {
        next = std::move(predicted.back());
        predicted.pop_back();
        opening = next->key;
      } else {
        // Nothing to do. The next directory of a walk comes within microseconds: look a while
        // before sleeping, which would cost a wake-up for each.
        const uint64_t seen = version.load(std::memory_order_relaxed);
        lock.unlock();
        const int64_t until = MonotonicMicroseconds() + 50;
        while (version.load(std::memory_order_relaxed) == seen && MonotonicMicroseconds() < until) {
#if defined(__x86_64__) || defined(__i386__)
          __builtin_ia32_pause();
#endif
        }
        lock.lock();
        if (version.load(std::memory_order_relaxed) != seen) continue;
        sleeping = true;
        started.notify_all();  // for WaitUntilIdle
        work.wait_for(lock, std::chrono::milliseconds(kLookEveryMs),
                      [&] { return stop || version.load(std::memory_order_relaxed) != seen; });
        sleeping = false;
        continue;
      }
    }
    if (chunk_of) {
      chunk_of->ReadChunk(&stamps);
    } else if (next) {
      Prefetch(std::move(*next));
    }
  }
}

void ReadAhead::State::Prefetch(Predicted item) {
  const uint64_t pauses = PausesSoFar();
  const int64_t read_at = MonotonicMicroseconds();
  // Where the call is missing, nothing is read ahead: the drive's own thread does it all.
  UniqueFd fd(OpenDirectoryBeneath(root, item.host_path.c_str(), O_RDONLY));
  const int open_error = fd.get() < 0 ? errno : 0;
  const bool unsupported = OpenBeneathUnsupported(open_error);
  struct stat self;
  std::unique_ptr<ReadAheadDirectory> directory;
  if (fd.get() >= 0 && FileStatus(fd.get(), &self) == 0 && self.st_dev == device) {
    directory = std::make_unique<ReadAheadDirectory>();
    directory->device = self.st_dev;
    directory->inode = self.st_ino;
    directory->modified = self.st_mtim;
    directory->changed = self.st_ctim;
    directory->read = std::make_shared<DirectoryRead>(
        std::move(fd), item.filter,
        ReadAhead::MakePredictor(weak_from_this(), item.key, item.host_path, item.self_stamp));
    if (directory->read->ReadNames(&buffer) != 0) directory.reset();
  }
  std::lock_guard lock(mutex);
  opening.clear();
  started.notify_all();
  if (unsupported) can_open = false;
  // Out of descriptors: fewer directories wait from now on, and the program's thread keeps
  // what is left.
  if (open_error == EMFILE || open_error == ENFILE) {
    ahead = static_cast<int>(waiting.size()) / 2;
  }
  if (directory == nullptr || stop || !can_open) return;
  own = directory->read;
  waiting.push_back({std::move(item.key), item.filter, pauses, read_at, std::move(directory)});
}

std::function<void(const DirectoryRead&)> ReadAhead::MakePredictor(std::weak_ptr<State> weak,
                                                                   std::string key,
                                                                   std::string host_path,
                                                                   uint32_t self_stamp) {
  return [weak = std::move(weak), key = std::move(key), host_path = std::move(host_path),
          self_stamp](const DirectoryRead& read) {
    const std::shared_ptr<State> state = weak.lock();
    if (state == nullptr) return;
    try {
      state->Predict(read, key, host_path);
    } catch (const std::bad_alloc&) {
      state->GiveUp();  // only the reading ahead ends
    }
  };
}

void ReadAhead::State::Predict(const DirectoryRead& read, const std::string& key,
                               const std::string& host_path) {
  {
    const HostListing& listing = read.listing();
    // The last kMostPredicted subdirectories at most, since only those would stay.
    std::vector<Predicted> children;
    std::size_t i = listing.size();
    for (std::size_t kept = 0; i > 0 && kept < kMostPredicted; --i) {
      const EntryResult& result = read.FinishedResult(i - 1);
      kept += result.read == EntryRead::kFound && result.entry.attribute == kDirectory;
    }
    for (; i < listing.size(); ++i) {
      const EntryResult& result = read.FinishedResult(i);
      // What a walk descends into: a plain directory, not read-only, hidden or system.
      if (result.read != EntryRead::kFound || result.entry.attribute != kDirectory) continue;
      std::string child_path = host_path;
      if (!child_path.empty()) child_path += '/';
      child_path += listing.host_view(i);
      std::string child_key = key;
      (child_key += '\\') += listing.dos_name(i);
      children.push_back(
          {std::move(child_key), std::move(child_path), result.entry.date_time, read.filter()});
    }
    if (children.empty()) return;
    std::lock_guard lock(mutex);
    if (stop || !can_open) return;
    std::vector<Predicted>& stack = predicted;
    stack.reserve(stack.size() + children.size());
    for (Predicted& child : children) stack.push_back(std::move(child));
    if (stack.size() > kMostPredicted) {
      stack.erase(stack.begin(), stack.begin() + (stack.size() - kMostPredicted));
    }
    Wake();
  }
}

ReadAhead::ReadAhead(int root, dev_t device) : state_(std::make_shared<State>(root, device)) {
  state_->ahead = AheadForFreeDescriptors();
  // Without a thread nothing is ever read ahead, and the drive's thread does all the reading.
  state_->thread.Start([state = state_.get()] {
    try {
      state->Run();
    } catch (const std::bad_alloc&) {
      state->GiveUp();  // the thread ends; the drive's thread reads everything
    }
  });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
    state_->work.notify_all();
    state_->started.notify_all();
  }
  if (state_->thread.joinable()) state_->thread.join();
}

bool ReadAhead::MoreThanOneProcessor() { return Processors() > 1; }

bool ReadAhead::GiveBackDescriptors() {
  State& state = *state_;
  {
    std::unique_lock lock(state.mutex);
    if (!state.can_open && state.waiting.empty()) return false;
    state.can_open = false;
    // A directory being opened now joins the waiting ones, and goes with them.
    state.started.wait(lock, [&] { return state.opening.empty(); });
  }
  state.GiveUp();
  return true;
}

void ReadAhead::WaitUntilIdle() {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  state.started.wait(lock, [&] {
    return state.stop || !state.thread.joinable() ||
           (state.sleeping && state.predicted.empty() && state.opening.empty() &&
            (state.own == nullptr || !state.own->HasUnclaimed()));
  });
}

bool ReadAhead::running() const { return state_->thread.joinable(); }

std::function<void(const DirectoryRead&)> ReadAhead::Predictor(std::string key,
                                                               std::string host_path,
                                                               uint32_t self_stamp) {
  return MakePredictor(state_, std::move(key), std::move(host_path), self_stamp);
}

void ReadAhead::Help(std::shared_ptr<DirectoryRead> read) {
  std::lock_guard lock(state_->mutex);
  state_->helping = std::move(read);
  state_->Wake();
}

void ReadAhead::Done(const DirectoryRead* read) {
  std::lock_guard lock(state_->mutex);
  if (state_->helping.get() == read) state_->helping.reset();
}

std::unique_ptr<ReadAheadDirectory> ReadAhead::Take(const std::string& key,
                                                    const SearchFilter& filter) {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  // Searched now: no longer to be read ahead. Usually the top of the stack, so only the top is
  // looked at; a directory that a walk takes out of order costs a useless read ahead at worst.
  const std::size_t look = std::min<std::size_t>(state.predicted.size(), kLookedAtInTake);
  for (auto it = state.predicted.rbegin(); it != state.predicted.rbegin() + look; ++it) {
    if (it->key == key) {
      state.predicted.erase(std::next(it).base());
      break;
    }
  }
  // Being opened: that takes some microseconds, unless the thread is held up (the machine is
  // busy); then the search reads the directory itself rather than wait.
  for (const int64_t until = MonotonicMicroseconds() + 300;
       !state.stop && state.opening == key && MonotonicMicroseconds() < until;) {
    lock.unlock();
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    lock.lock();
  }
  const int64_t now = MonotonicMicroseconds();
  const uint64_t pauses = PausesSoFar();
  const auto stale = [&](const Waiting& waiting) {
    return waiting.pauses != pauses || now - waiting.read_at > kFreshForMicroseconds;
  };
  std::unique_ptr<ReadAheadDirectory> taken;
  for (std::size_t i = 0; i < state.waiting.size(); ++i) {
    Waiting& waiting = state.waiting[i];
    if (waiting.key != key || !SameFilter(waiting.filter, filter)) continue;
    if (!stale(waiting)) {
      taken = std::move(waiting.directory);
    } else {
      state.Drop(waiting);
    }
    state.waiting.erase(state.waiting.begin() + static_cast<long>(i));
    break;
  }
  while (!state.waiting.empty() && stale(state.waiting.front())) {
    state.Drop(state.waiting.front());
    state.waiting.pop_front();
  }
  state.Wake();  // room for more
  return taken;
}

}  // namespace fresh
