// Threads that bring the metadata of the directories a walk will search next into the kernel's
// caches, while the walk waits on the device.
//
// A walk over a cold cache spends its time waiting for one block at a time: a directory's
// entries, then the inodes of its files, then the next directory, each read only when the one
// before it has arrived. These threads keep many such reads in flight. They read nothing that a
// search hands out: they list directories and look up their entries' metadata, and throw the
// answers away, so that the drive's thread, when it reads the same directories a moment later,
// finds them in the caches. What the programs print cannot depend on them.
//
// They start only when the drive's thread has waited on the device (its own block input grew
// while it searched a directory) in one of every eight of its recent searches, so a walk over a
// warm cache never starts one; and they rest when fewer than one in eight of the directories
// they read met the device, until the walk waits as often again.
//
// They walk the tree depth-first from the root, the last subdirectory in name order first, as
// a walk does, at most Limits::ahead directories ahead of the searches of the walk. They
// open directories as the drive does (below the root, no symbolic link, no mount point),
// never go deeper than kMostDepth levels, keep at most Limits::most_pending directories to
// read (a directory with more subdirectories is read again for the next of them once the walk
// nears them, so that its cost per subdirectory stays the same however many it holds), and
// each holds one descriptor at a time. When descriptors or memory run out they stop for good.
#ifndef FRESH_PLATFORM_LINUX_CACHE_WARMER_H_
#define FRESH_PLATFORM_LINUX_CACHE_WARMER_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fresh {

struct CacheWarmerLimits {
  // How many directories the threads may read beyond those the walk has searched.
  std::size_t ahead = 4096;
  // The threads judge whether they are worth their cost over windows of this many of the
  // directories they read: they rest when too few of these met the device.
  std::size_t judged_over = 256;
  // Directories waiting to be read at most; one fewer subdirectories of one directory at a
  // time, and a place for the rest of it.
  std::size_t most_pending = 65536;
};

class CacheWarmer {
 public:
  // More threads than this measured no faster on a cold cache (a virtual disk, two
  // processors), and thirty-two slower.
  static constexpr int kThreads = 8;
  static constexpr int kMostDepth = 64;

  using Limits = CacheWarmerLimits;

  enum class Start {
    kWhenTheWalkWaits,  // once the walk's searches wait on the device
    kAtOnce,            // for tests
  };

  // `root` (an open directory, kept open by the caller for the object's life) and its device.
  CacheWarmer(int root, dev_t device, Start start = Start::kWhenTheWalkWaits,
              Limits limits = Limits());
  CacheWarmer(const CacheWarmer&) = delete;
  CacheWarmer& operator=(const CacheWarmer&) = delete;
  ~CacheWarmer();

  // A search of the walk starts, on the drive's thread.
  void Searched();

  // The drive's thread is out of descriptors: the threads stop for good, and this returns when
  // they hold none. False when they held none already.
  bool GiveBackDescriptors();

  // For tests.
  struct Counts {
    std::size_t directories = 0;  // read whole
    std::size_t entries = 0;      // whose metadata was looked up
    bool stopped = false;         // for good
  };
  Counts counts() const;
  // Waits until the threads have nothing to do (or are held at the distance ahead).
  void WaitUntilIdle();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_LINUX_CACHE_WARMER_H_
