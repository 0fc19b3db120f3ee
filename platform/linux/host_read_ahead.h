// The host drive's second thread. The programs are single-threaded and search one directory at
// a time; most of that time is the kernel's, one stat per entry. This thread takes part of it:
//
// - It helps with the directory being searched, reading chunks of its entries ahead of the
//   drive's thread (the search takes them in order, whoever read them).
// - It reads ahead the directories that a depth-first walk will search next. When a search has
//   read every entry, the subdirectories that a walk descends into (attribute exactly 0x10) are
//   predicted in order, the last on top, as a walk pushes them and pops the last first; the
//   thread reads the top one, whose own subdirectories then come on top, and so on.
//
// A directory read ahead is handed to a search of the same directory and filter only if the
// directory is still the same (device, inode, modification and change times) when the search
// starts, no wait for a key has ended since its reading started (pauses.h), and that reading
// started at most kFreshForMicroseconds earlier: anything added, removed or renamed in it since
// is seen, and what is handed out is what a search would have read a moment earlier. Its
// entries' metadata are held to the same rule when the search reaches them (DirectoryRead).
// At most kAhead directories wait read ahead, fewer when few descriptors are free, and the
// predictions follow the directories a walk has pending, so memory stays bounded. Results do
// not depend on the thread: the search hands out the same entries in the same order either
// way. The thread blocks every signal and ends with the drive. When an allocation fails on it,
// or the program's thread runs out of descriptors, reading ahead ends and the program's thread
// reads everything itself.
//
// Every kLookEveryMs the thread counts the tasks runnable on the machine; while other tasks
// keep the processors busy (at two looks in a row) it does not share the directory being
// searched, whose chunks would wait for a thread held up by others, but goes on reading the
// directories to come: the scheduler gives each runnable thread its share, so the two threads
// together get more of the machine than one.
#ifndef FRESH_PLATFORM_HOST_READ_AHEAD_LINUX_H_
#define FRESH_PLATFORM_HOST_READ_AHEAD_LINUX_H_

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/host_listing.h"

namespace fresh {

// A directory below the drive's root, as the drive knows it from its parent's listing.
struct KnownDirectory {
  std::string host_path;  // below the root, names joined by "/"; "" for the root
  bool stamped = false;   // the listing gave the stamps of "." and ".."
  uint32_t self_stamp = 0;
  uint32_t parent_stamp = 0;
};

// A directory read ahead, for a search that starts after it.
struct ReadAheadDirectory {
  std::shared_ptr<DirectoryRead> read;
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified = {};
  struct timespec changed = {};
};

class ReadAhead {
 public:
  static constexpr int kAhead = 128;
  static constexpr int64_t kLookEveryMs = 50;

  // `root` (an open directory, kept open by the caller for the object's life) and its device.
  ReadAhead(int root, dev_t device);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead();

  // False when the thread could not be started; then nothing is ever read ahead.
  bool running() const;

  // Whether the process may run on more than one processor.
  static bool MoreThanOneProcessor();

  // The hook for a DirectoryRead of directory `key`, at `host_path` below the root, whose own
  // stamp is `self_stamp`: once all its entries are read it predicts its subdirectories.
  std::function<void(const DirectoryRead&)> Predictor(std::string key, std::string host_path,
                                                      uint32_t self_stamp);

  // The directory being searched now: the thread reads its chunks too.
  void Help(std::shared_ptr<DirectoryRead> read);
  // The search of `read` has ended; the thread leaves it.
  void Done(const DirectoryRead* read);

  // A search of `key` with `filter` starts: the directory is no longer to be read ahead, and
  // what was read ahead of it (if any, and fresh) is handed over, else nullptr. Anything read
  // ahead of directories the walk has passed is dropped.
  std::unique_ptr<ReadAheadDirectory> Take(const std::string& key, const SearchFilter& filter);

  // The program's thread is out of descriptors: nothing is read ahead any more, and the
  // descriptors of the directories read ahead are closed. False when none was held.
  bool GiveBackDescriptors();

  // For tests: waits until the thread has read ahead everything predicted.
  void WaitUntilIdle();

 private:
  struct State;
  static std::function<void(const DirectoryRead&)> MakePredictor(std::weak_ptr<State> state,
                                                                 std::string key,
                                                                 std::string host_path,
                                                                 uint32_t self_stamp);
  std::shared_ptr<State> state_;
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_HOST_READ_AHEAD_LINUX_H_
