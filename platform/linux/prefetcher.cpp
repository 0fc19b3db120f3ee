#include "platform/linux/prefetcher.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/linux/file_status.h"
#include "platform/linux/helper_thread.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/open_beneath.h"
#include "platform/linux/unique_fd.h"
#include "platform/pauses.h"

namespace fresh {
namespace {

// A directory that a walk is expected to search, not yet read ahead.
struct Predicted {
  std::string key;
  std::string host_path;
  SearchFilter filter;
};

// A directory read ahead, waiting for its search.
struct Waiting {
  std::string key;
  SearchFilter filter;
  ReadStart start;  // of the reading of its names
  std::shared_ptr<DirectoryRead> read;
  FileIdentity identity;  // when it was opened
};

// The entries of the directories waiting read ahead stay below this many, whatever their
// sizes, so that memory stays bounded.
constexpr std::size_t kMostWaitingEntries = 65536;

// At most this many directories wait read ahead: descriptors are the limit, each holding one.
constexpr int kMostWaiting = 256;

// However often directories read ahead go stale, this many may wait.
constexpr std::size_t kFewestWaiting = 2;

// A search looks for its directory among this many predictions at the top of the stack.
constexpr std::size_t kLookedAtInTake = 64;

// Descriptors that the program's own thread keeps for itself: the directories of its walk and
// of a change of directory, its output, a check.
constexpr int kDescriptorsKept = 16;

// How many directories may wait read ahead with the descriptors left free now: each holds one.
int WaitingForFreeDescriptors() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (1 << 20)) return kMostWaiting;
  int open_now = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++open_now;
  }
  if (error) return 0;  // unknown: read nothing ahead
  const int free = static_cast<int>(limit.rlim_cur) - open_now;
  return std::clamp(free - kDescriptorsKept, 0, kMostWaiting);
}

// The processors that the threads of this process may run on; one where that is unknown.
int ProcessorsForThisProcess() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

// The scheduler's account of one thread, stretch by stretch between judgments: its time
// runnable (on a processor, or waiting for one), and the rest, blocked (on the device, the file
// system, a lock or a peer). Of its time reading, the part it was blocked is what its reads
// waited: time blocked elsewhere (writing the output, resting) and time waiting for a
// processor on a busy machine are no waits of the reads.
class ThreadAccount {
 public:
  ThreadAccount() : tid_(gettid()), runnable_(Runnable()) {}  // on its thread
  // Adds the stretch since the last call to `judgment`, with `reading` its time reading so far.
  void AddTo(Prefetcher::Judgment* judgment, int64_t reading) {
    const int64_t runnable = Runnable();
    if (runnable >= 0 && runnable_ >= 0) {
      const int64_t read = reading - reading_, ran = runnable - runnable_;
      judgment->reading += read;
      judgment->runnable += ran;
      judgment->waited += std::clamp<int64_t>(judgment->wall - ran, 0, std::max<int64_t>(read, 0));
    }
    runnable_ = runnable, reading_ = reading;
  }

 private:
  // Microseconds runnable so far, read without holding a descriptor; -1 where none are kept.
  int64_t Runnable() const {
    char path[64], text[96];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", static_cast<int>(tid_));
    const UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    const ssize_t got = fd.get() < 0 ? -1 : read(fd.get(), text, sizeof text - 1);
    if (got <= 0) return -1;
    text[got] = '\0';
    // "<on a processor> <waiting for one> <time slices>", in nanoseconds.
    unsigned long long on, queued;
    if (std::sscanf(text, "%llu %llu", &on, &queued) != 2) return -1;
    return static_cast<int64_t>((on + queued) / 1000);
  }

  pid_t tid_;
  int64_t runnable_, reading_ = 0;
};

}  // namespace

struct Prefetcher::State : std::enable_shared_from_this<Prefetcher::State> {
  State(int root_fd, dev_t root_device, Options the_options)
      : root(root_fd), device(root_device), options(the_options) {}

  void Run(int index);
  void ReadAheadOne(Predicted item, DirentBuffer* buffer);
  // The hook that predicts the subdirectories of a DirectoryRead of `key`, at `host_path`.
  std::function<void(const DirectoryRead&)> PredictorFor(std::string key, std::string host_path) {
    return [weak = weak_from_this(), key = std::move(key),
            host_path = std::move(host_path)](const DirectoryRead& read) {
      const std::shared_ptr<State> state = weak.lock();
      if (state == nullptr) return;
      try {
        state->Predict(read, key, host_path);
      } catch (const std::bad_alloc&) {
        state->GiveUp();  // only the reading ahead ends
      }
    };
  }
  // Predicts the subdirectories of `read`, whose entries are all read, as searches to come.
  void Predict(const DirectoryRead& read, const std::string& key, const std::string& host_path);
  // Reads nothing ahead any more and lets go of everything read ahead (and its descriptors).
  void GiveUp();
  // Sets the width, starting threads up to it; under the lock.
  void SetWidth(int wanted);
  // Judges the width from what was measured since the last judgment; on the drive's thread.
  void Judge(int64_t now);
  // Judges the width from `judgment`; under the lock.
  void Apply(const Judgment& judgment);
  // Adds work under the lock held by the caller, waking a resting helper.
  void Wake() {
    version.fetch_add(1, std::memory_order_relaxed);
    if (sleeping > 0) work.notify_all();
  }
  std::size_t WaitingEntries() const {
    std::size_t entries = 0;
    for (const Waiting& one : waiting) entries += one.read->listing().size();
    return entries;
  }
  void WentStale() {
    ++stale;
    if (meter.waiting_often()) window = std::max<std::size_t>(kFewestWaiting, window - window / 4);
  }
  // Drops the directories that can no longer be handed out, which hold descriptors and places
  // of the waiting ones for nothing.
  void DropStale() {
    std::erase_if(waiting, [&](Waiting& one) {
      if (one.start.Fresh()) return false;
      one.read->Abandon();
      WentStale();
      return true;
    });
  }
  // The directory whose chunks a helper reads next: the one being searched, then those read
  // ahead, first read first.
  std::shared_ptr<DirectoryRead> ChunksToRead() const {
    if (std::shared_ptr<DirectoryRead> read = helping.lock(); read && read->HasUnclaimed()) {
      return read;
    }
    for (const Waiting& one : waiting) {
      if (one.read->HasUnclaimed()) return one.read;
    }
    return nullptr;
  }
  bool MayOpen() const {
    return can_open && !predicted.empty() && waiting.size() + opening.size() < window &&
           opened < searched + options.most_ahead && WaitingEntries() < kMostWaitingEntries;
  }
  bool Idle() const { return active == 0 && (width == 0 || (!ChunksToRead() && !MayOpen())); }

  const int root;
  const dev_t device;
  const int processors = ProcessorsForThisProcess();
  const Options options;
  ReadMeter meter;
  mutable std::mutex mutex;
  std::condition_variable work;     // helpers within the width wait on it for work
  std::condition_variable rest;     // helpers beyond the width wait on it for the width
  std::condition_variable changed;  // a helper has opened a directory, or gone idle
  bool stop = false;
  int sleeping = 0;
  int active = 0;                        // helpers at work now
  std::atomic<uint64_t> version{0};      // moves with every new piece of work
  std::weak_ptr<DirectoryRead> helping;  // the directory being searched
  std::vector<Predicted> predicted;      // a stack: the back is searched first
  std::deque<Waiting> waiting;           // in the order in which they were read ahead
  std::vector<std::string> opening;      // taken from the predictions, not yet waiting
  bool can_open = true;   // false where the system lacks openat2, or memory or descriptors ran out
  std::size_t ahead = 0;  // directories that may wait read ahead, as descriptors allow
  // Of those, how many may wait now: where reads are nearly all waits, fewer each time one went
  // stale unused (the walk reaches them too late) and one more with each one handed out.
  std::size_t window = 0;
  std::size_t searched = 0;
  std::size_t opened = 0;
  std::size_t served = 0;
  std::size_t stale = 0;
  int width = 0;
  std::atomic<bool> working{false};  // width > 0, read without the lock
  std::array<HelperThread, kMostThreads> threads;
  int started = 0;  // of the threads
  bool no_more_threads = false;
  // For judging the width, on the drive's thread: when the last judgment was, and the counts
  // of reads (ReadMeter) and of pauses (PausesSoFar()) then.
  int64_t judged_at = MonotonicMicroseconds();
  uint64_t judged_reads = 0, judged_pauses = PausesSoFar();
  // Of the drive's thread (0) and of each helper (1 and on), each made on its thread.
  std::array<std::optional<ThreadAccount>, 1 + kMostThreads> accounts;
  static_assert(ReadMeter::kThreads == 1 + kMostThreads, "a meter slot for each account");
};

void Prefetcher::State::GiveUp() {
  std::lock_guard lock(mutex);
  can_open = false;
  for (Waiting& one : waiting) one.read->Abandon();
  waiting.clear();
  predicted.clear();
  predicted.shrink_to_fit();
  changed.notify_all();
}

void Prefetcher::State::SetWidth(int wanted) {
  wanted = std::clamp(wanted, 0, std::min(options.most_threads, kMostThreads));
  // The descriptors free are counted when the first helper starts: a drive whose reads never
  // wait pays nothing for a pool it does not use.
  if (wanted > 0 && started == 0 && !no_more_threads) {
    window = ahead = static_cast<std::size_t>(WaitingForFreeDescriptors());
  }
  for (; started < wanted && !no_more_threads; ++started) {
    const int index = started;
    try {
      // A limit: the pool stays as wide as it is.
      no_more_threads = !threads[index].Start([this, index] { Run(index); });
    } catch (const std::bad_alloc&) {
      no_more_threads = true;
    }
    if (no_more_threads) break;
  }
  width = std::min(wanted, started);
  working.store(width > 0, std::memory_order_relaxed);
  rest.notify_all();
  Wake();
}

void Prefetcher::State::Run(int index) {
  {
    std::lock_guard lock(mutex);
    accounts[1 + index].emplace();
  }
  ReadMeter::ThisThreadIs(1 + index);
  DirentBuffer buffer;
  // 128 KiB of days: on the heap, not on a helper's small stack.
  std::unique_ptr<StampMaker> stamps;
  bool had_work = false;  // since the last look at the shared state
  try {
    stamps = std::make_unique<StampMaker>();
    for (;;) {
      std::shared_ptr<DirectoryRead> chunks;
      std::optional<Predicted> next;
      {
        std::unique_lock lock(mutex);
        if (had_work) {
          had_work = false;
          --active;
          changed.notify_all();
        }
        if (stop) return;
        if (index < width && !(chunks = ChunksToRead())) {
          DropStale();
          if (MayOpen()) {
            next = std::move(predicted.back());
            predicted.pop_back();
            opening.push_back(next->key);
          }
        }
        if (!chunks && !next) {
          // Nothing to do: wait until the walk or another helper adds work. Beyond the width:
          // rest until the width takes this helper in again, whatever work comes meanwhile.
          const uint64_t seen = version.load(std::memory_order_relaxed);
          ++sleeping;
          changed.notify_all();  // for TEST_WaitUntilIdle
          if (index < width) {
            work.wait(lock, [&] {
              return stop || index >= width || version.load(std::memory_order_relaxed) != seen;
            });
          } else {
            rest.wait(lock, [&] { return stop || index < width; });
          }
          --sleeping;
          continue;
        }
        ++active;
        had_work = true;
      }
      if (chunks) {
        chunks->ReadChunk(stamps.get());
      } else {
        ReadAheadOne(std::move(*next), &buffer);
      }
    }
  } catch (const std::bad_alloc&) {
    if (had_work) {
      std::lock_guard lock(mutex);
      --active;
    }
    GiveUp();  // reading ahead ends; the drive's thread reads everything
  }
}

void Prefetcher::State::ReadAheadOne(Predicted item, DirentBuffer* buffer) {
  ReadStart start;
  // Where the call is missing, nothing is read ahead: the drive's own thread does it all.
  const int64_t opening_at = MonotonicMicroseconds();
  UniqueFd fd(OpenDirectoryBeneath(root, item.host_path.c_str(), O_RDONLY));
  const int open_error = fd.get() < 0 ? errno : 0;
  meter.Note(MonotonicMicroseconds() - opening_at);
  struct stat self;
  std::shared_ptr<DirectoryRead> read;
  if (fd.get() >= 0 && FileStatus(fd.get(), &self) == 0 && self.st_dev == device) {
    read = std::make_shared<DirectoryRead>(std::move(fd), item.filter,
                                           PredictorFor(item.key, item.host_path), &meter);
    // The names are as old as their reading; the directory itself is checked again when its
    // search takes it.
    start = ReadStart::Now();
    if (read->ReadNames(buffer) != 0) read.reset();
  }
  std::lock_guard lock(mutex);
  std::erase(opening, item.key);
  changed.notify_all();
  if (OpenBeneathUnsupported(open_error)) can_open = false;
  // Out of descriptors: fewer directories wait from now on, and the program's thread keeps
  // what is left.
  if (open_error == EMFILE || open_error == ENFILE) window = ahead = waiting.size() / 2;
  if (read == nullptr || stop || !can_open) return;
  ++opened;
  waiting.push_back({std::move(item.key), item.filter, start, std::move(read), FileIdentity(self)});
  Wake();  // its chunks are work for the others
}

void Prefetcher::State::Predict(const DirectoryRead& read, const std::string& key,
                                const std::string& host_path) {
  const HostListing& listing = read.listing();
  const std::size_t most = options.most_predicted;
  // The last `most` subdirectories at most, since only those would stay; the last first.
  std::vector<Predicted> children;
  for (std::size_t i = listing.size(); i-- > 0 && children.size() < most;) {
    const EntryResult& result = read.FinishedResult(i);
    // What a walk descends into: a plain directory, not read-only, hidden or system.
    if (result.read != EntryRead::kFound || result.attribute != kDirectory) continue;
    std::string child_key = key;
    (child_key += '\\') += listing.dos_name(i);
    children.push_back(
        {std::move(child_key), JoinHostPath(host_path, listing.host_view(i)), read.filter()});
  }
  if (children.empty()) return;
  std::lock_guard lock(mutex);
  if (stop || !can_open) return;
  predicted.insert(predicted.end(), std::make_move_iterator(children.rbegin()),
                   std::make_move_iterator(children.rend()));
  if (predicted.size() > most) {
    // The bottom of the stack is what the walk reaches last.
    predicted.erase(predicted.begin(), predicted.begin() + (predicted.size() - most));
  }
  Wake();
}

void Prefetcher::State::Judge(int64_t now) {
  const uint64_t reads = meter.reads(), pauses = PausesSoFar();
  // Nothing read since: nothing to judge (a directory over a slow file system may take longer
  // than a judgment's time).
  if (reads == judged_reads && pauses == judged_pauses) return;
  Judgment judgment{.wall = now - judged_at};
  // A wait for a key is no measure of anything.
  const bool paused = pauses != judged_pauses;
  judged_at = now, judged_reads = reads, judged_pauses = pauses;
  std::lock_guard lock(mutex);
  for (int i = 0; i <= started; ++i) {
    if (accounts[i]) accounts[i]->AddTo(&judgment, meter.reading_microseconds(i));
  }
  if (!paused) Apply(judgment);
}

void Prefetcher::State::Apply(const Judgment& judgment) {
  // The reads of all threads waited on the device or the file system a quarter of the time.
  const bool waited = judgment.waited * 4 >= judgment.wall;
  // Reads that are nearly all waits (a network or FUSE file system, not a disk whose reads
  // also cost the kernel work): even small pieces are shared, and what goes stale costs the
  // walk a read that it waits for again. Else what went stale has filled the caches.
  meter.SetWaitingOften(waited && judgment.waited * 4 >= judgment.reading * 3);
  if (!meter.waiting_often()) {
    window = std::min(ahead, std::max<std::size_t>(window * 2, kFewestWaiting));
  }
  if (options.width == Width::kOne) return;
  if (!can_open && waiting.empty()) return SetWidth(0);
  // Where reads waited, as many more threads as the processors have room for: twice as many
  // while the threads want less processor time than there is, half as many when they want
  // twice that. Where they did not (served from the caches, or only held up by a busy
  // machine), half as many at each judgment: a helper would only spend processor time.
  const int64_t room = processors * judgment.wall;
  if (!waited || judgment.runnable >= 2 * room) return SetWidth(width / 2);
  if (judgment.runnable < room) SetWidth(std::max(2, width * 2));
}

Prefetcher::Prefetcher(int root, dev_t device, Options options)
    : state_(std::make_shared<State>(root, device, options)) {
  State& state = *state_;
  state.accounts[0].emplace();
  std::lock_guard lock(state.mutex);
  state.SetWidth(options.width == Width::kOne ? 1 : 0);
}

Prefetcher::~Prefetcher() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
    state_->work.notify_all();
    state_->rest.notify_all();
    state_->changed.notify_all();
  }
  for (HelperThread& thread : state_->threads) thread.join();
}

ReadMeter* Prefetcher::meter() { return &state_->meter; }

void Prefetcher::Searched() {
  State& state = *state_;
  const int64_t now = MonotonicMicroseconds();
  {
    std::lock_guard lock(state.mutex);
    ++state.searched;
    if (state.opened + 1 == state.searched + state.options.most_ahead) state.Wake();
  }
  if (now - state.judged_at >= kJudgeEveryMicroseconds) state.Judge(now);
}

bool Prefetcher::GiveBackDescriptors() {
  State& state = *state_;
  {
    std::lock_guard lock(state.mutex);
    if (!state.can_open && state.waiting.empty()) return false;
  }
  state.GiveUp();
  // A helper still at work may hold a directory it is opening, or one whose chunk it reads.
  std::unique_lock lock(state.mutex);
  state.changed.wait(lock, [&] { return state.active == 0; });
  return true;
}

std::function<void(const DirectoryRead&)> Prefetcher::Predictor(std::string key,
                                                                std::string host_path) {
  // With no helper at work, predictions would only cost the walk: the next directory searched
  // after the pool widens predicts again.
  if (!state_->working.load(std::memory_order_relaxed)) return nullptr;
  return state_->PredictorFor(std::move(key), std::move(host_path));
}

void Prefetcher::Help(const std::shared_ptr<DirectoryRead>& read) {
  std::lock_guard lock(state_->mutex);
  state_->helping = read;
  state_->Wake();
}

std::shared_ptr<DirectoryRead> Prefetcher::Take(const std::string& key, const SearchFilter& filter,
                                                int fd) {
  State& state = *state_;
  std::shared_ptr<DirectoryRead> taken;
  FileIdentity identity;
  {
    std::unique_lock lock(state.mutex);
    if (state.waiting.empty() && state.predicted.empty() && state.opening.empty()) return nullptr;
    // Searched now: no longer to be read ahead. Usually the top of the stack, so only the top is
    // looked at; a directory that a walk takes out of order costs a useless read ahead at worst.
    const std::size_t look = std::min(state.predicted.size(), kLookedAtInTake);
    for (auto it = state.predicted.rbegin(); it != state.predicted.rbegin() + look; ++it) {
      if (it->key == key) {
        state.predicted.erase(std::next(it).base());
        break;
      }
    }
    // Being opened: that takes some microseconds, unless the helper is held up (the machine is
    // busy); then the search reads the directory itself rather than wait. Where reads wait on
    // the file system, the helper waits as this thread would: then it is waited for.
    const auto being_opened = [&] {
      return std::find(state.opening.begin(), state.opening.end(), key) != state.opening.end();
    };
    const int64_t most = state.meter.waiting_often() ? kFreshForMicroseconds : 300;
    state.changed.wait_for(lock, std::chrono::microseconds(most),
                           [&] { return state.stop || !being_opened(); });
    const auto found = std::find_if(state.waiting.begin(), state.waiting.end(), [&](auto& one) {
      return one.key == key && one.filter == filter && one.start.Fresh();
    });
    if (found != state.waiting.end()) {
      taken = std::move(found->read);
      identity = found->identity;
      ++state.served;
      state.window = std::min(state.window + 1, state.ahead);
      state.waiting.erase(found);
    }
    state.DropStale();  // this one if stale, and what was read ahead of those the walk passed
    state.Wake();       // room for more
  }
  struct stat self;
  if (taken != nullptr && (FileStatus(fd, &self) != 0 || !(FileIdentity(self) == identity))) {
    taken->Abandon();  // changed since: read it again
    return nullptr;
  }
  return taken;
}

Prefetcher::TEST_Counts Prefetcher::TEST_counts() const {
  std::lock_guard lock(state_->mutex);
  const State& state = *state_;
  return {state.opened, state.served,  state.stale,     state.window,
          state.width,  state.started, !state.can_open, state.processors};
}

void Prefetcher::TEST_WaitUntilIdle() {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  state.changed.wait(
      lock, [&] { return state.stop || (state.sleeping == state.started && state.Idle()); });
}

void Prefetcher::TEST_Judge(const Judgment& judgment) {
  std::lock_guard lock(state_->mutex);
  state_->Apply(judgment);
}

}  // namespace fresh
