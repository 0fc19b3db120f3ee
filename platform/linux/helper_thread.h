// A thread that helps the drive's own (reading ahead, warming caches): started with a small
// stack and every signal blocked, so that it costs little address space and never takes the
// break that must interrupt the drive's thread. Joined when it goes.
#ifndef FRESH_PLATFORM_LINUX_HELPER_THREAD_H_
#define FRESH_PLATFORM_LINUX_HELPER_THREAD_H_

#include <pthread.h>

#include <functional>
#include <memory>

namespace fresh {

class HelperThread {
 public:
  HelperThread() = default;
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;
  ~HelperThread();

  // Starts `work` on a new thread. False when the system refuses (no memory, too many threads)
  // or when RoomForHelpers() says no: the caller then does without.
  bool Start(std::function<void()> work);
  bool joinable() const { return started_; }
  void join();

  // Whether helper threads may start: under a limit of the address space or of data (ulimit -v,
  // ulimit -d), only while the room left below it is large, so that what the helpers take (their
  // stacks, and the C library's memory arenas that each thread reserves) never makes the
  // program's own thread run short where it would not have alone.
  static bool RoomForHelpers();

 private:
  pthread_t thread_{};
  bool started_ = false;
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_LINUX_HELPER_THREAD_H_
