// The host drive's helper threads: one pool that reads ahead what a walk will search. The
// programs are single-threaded and search one directory at a time; most of that time is the
// kernel's, one stat per entry, and over a cold disk or a network or FUSE file system, waits for
// it. The pool takes part of it:
//
// - It helps with the directory being searched, reading chunks of its entries ahead of the
//   drive's thread (the search takes them in order, whoever read them).
// - It reads ahead the directories that a depth-first walk will search next. When a search has
//   read every entry, the subdirectories that a walk descends into (attribute exactly 0x10) are
//   predicted in order, the last on top, as a walk pushes them and pops the last first; the
//   pool reads the top ones, whose own subdirectories then come on top, and so on, at most
//   Options::most_ahead directories beyond the walk's searches.
//
// A directory read ahead is handed to a search of the same directory and filter only if the
// directory is still the same (device, inode, modification and change times) when the search
// starts, no wait for a key has ended since its reading started (pauses.h), and that reading
// started at most kFreshForMicroseconds earlier; its entries are held to the same rule when
// the search reaches them (DirectoryRead). What went stale has still brought the file system's
// caches up to date for the search that reads it again.
//
// Width. Every kJudgeEveryMicroseconds of the walk, the pool judges how many helpers are worth
// their cost from the scheduler's account of its threads: how long each was blocked while it
// read (waiting on the device or the file system, not for a processor, and not elsewhere, as
// on its output), and how much processor time they all wanted. Where the reads of all threads
// waited a quarter of that time or more, the pool doubles, up to Options::most_threads, to keep
// more reads in flight, as long as its threads want less processor time than the processors
// have; where they want twice that, it halves. Where the reads waited less (served from the
// caches, or only held up by a busy machine), it halves at each judgment, down to none: a
// helper would only spend processor time, as where the system keeps no such account. Helpers
// beyond the width rest. Results never depend on the width: the search hands out the same
// entries in the same order whoever read them.
//
// Limits. At most Options::most_ahead directories beyond the walk, fewer waiting than the free
// descriptors allow, and kMostWaitingEntries entries held for searches to come. Where the
// walk's own reads wait (no cache keeps what went stale), each directory gone stale unused
// lowers the number that may wait. Helpers block every signal and end with the drive. An
// allocation that fails, or a thread that cannot start, only narrows the pool; when the
// program's thread runs out of descriptors, reading ahead ends and it reads everything itself.
#ifndef FRESH_PLATFORM_LINUX_PREFETCHER_H_
#define FRESH_PLATFORM_LINUX_PREFETCHER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/directory_read.h"

namespace fresh {

class Prefetcher {
 public:
  static constexpr int64_t kJudgeEveryMicroseconds = 20'000;
  static constexpr int kMostThreads = 8;

  enum class Width {
    kMeasured,  // as the walk's waiting says
    kOne,       // always one helper
  };
  struct Options {
    Width width = Width::kMeasured;
    int most_threads = kMostThreads;  // at most kMostThreads
    std::size_t most_ahead = 4096;
    std::size_t most_predicted = 65536;
  };

  // `root` (an open directory, kept open by the caller for the object's life) and its device.
  Prefetcher(int root, dev_t device, Options options);
  Prefetcher(const Prefetcher&) = delete;
  Prefetcher& operator=(const Prefetcher&) = delete;
  ~Prefetcher();

  // Notes every read of the drive's directories, whichever thread reads them.
  ReadMeter* meter();

  // A search of the walk starts, on the drive's thread: the pool may go one directory further,
  // and now and then judges its width.
  void Searched();

  // The hook for a DirectoryRead of directory `key`, at `host_path` below the root: once all
  // its entries are read it predicts its subdirectories. None while no helper is at work.
  std::function<void(const DirectoryRead&)> Predictor(std::string key, std::string host_path);

  // The directory being searched now: the helpers read its chunks too, while it lasts.
  void Help(const std::shared_ptr<DirectoryRead>& read);

  // A search of `key` with `filter` starts, of the directory open as `fd`: the directory is no
  // longer to be read ahead, and what was read ahead of it is handed over if it is fresh and the
  // directory is still the same; else nullptr.
  std::shared_ptr<DirectoryRead> Take(const std::string& key, const SearchFilter& filter, int fd);

  // The program's thread is out of descriptors: nothing is read ahead any more, and the
  // descriptors of the directories read ahead are closed. False when none was held.
  bool GiveBackDescriptors();

  struct TEST_Counts {
    std::size_t opened = 0;  // directories read ahead
    std::size_t served = 0;  // of those, handed to a search
    std::size_t stale = 0;   // dropped for being stale or changed
    std::size_t window = 0;  // directories that may wait read ahead now
    int width = 0;           // helpers at work now
    int started = 0;         // threads started so far
    bool given_up = false;   // reading ahead has ended for good
    int processors = 0;      // that the threads may run on
  };
  TEST_Counts TEST_counts() const;
  // Waits until the helpers have nothing left to do (or are held at the distance ahead).
  void TEST_WaitUntilIdle();
  // What a judgment measures over `wall` microseconds, summed over the pool's threads (the
  // walk's included): time spent reading, the part of it blocked, and time runnable (on a
  // processor or waiting for one).
  struct Judgment {
    int64_t wall = 0, reading = 0, waited = 0, runnable = 0;
  };
  // Judges the width from `judgment` as though it had just been measured.
  void TEST_Judge(const Judgment& judgment);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_LINUX_PREFETCHER_H_
