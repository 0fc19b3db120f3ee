#include "platform/linux/helper_thread.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace fresh {
namespace {

// Enough for the helpers' work, which keeps its data on the heap; a default stack (8 MiB) would
// be 8 MiB of address space each.
constexpr size_t kStackBytes = 512 * 1024;

// The room a limit must leave for helpers to start: each helper thread may reserve a memory
// arena of 64 MiB of address space besides its stack, and the read-ahead holds directories
// before the walk asks for them.
constexpr unsigned long long kHeadroomBytes = 1ull << 30;

void* RunWork(void* argument) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(argument));
  (*work)();
  return nullptr;
}

// What the process uses of the resource that `resource` limits, in bytes, from /proc; 0 when
// it cannot be read (the limit alone then decides).
unsigned long long InUse(int resource) {
  const char* format = resource == RLIMIT_AS ? "VmSize: %llu" : "VmData: %llu";
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return 0;
  char line[256];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, format, &kib) == 1) break;
  }
  std::fclose(status);
  return kib * 1024;
}

}  // namespace

HelperThread::~HelperThread() { join(); }

bool HelperThread::Start(std::function<void()> work) {
  join();
  if (!RoomForHelpers()) return false;
  auto argument = std::make_unique<std::function<void()>>(std::move(work));
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kStackBytes);
  // The thread starts with the signal mask of its maker: all blocked.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  const int failed = pthread_create(&thread_, &attributes, RunWork, argument.get());
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  if (failed != 0) return false;
  argument.release();  // the thread owns it now
  started_ = true;
  return true;
}

void HelperThread::join() {
  if (!started_) return;
  pthread_join(thread_, nullptr);
  started_ = false;
}

bool HelperThread::RoomForHelpers() {
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) continue;
    const unsigned long long used = InUse(resource);
    if (limit.rlim_cur < used || limit.rlim_cur - used < kHeadroomBytes) return false;
  }
  return true;
}

}  // namespace fresh
