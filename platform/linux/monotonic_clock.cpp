#include "platform/linux/monotonic_clock.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>

namespace fresh {
namespace {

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

}  // namespace

int64_t MonotonicMicroseconds() {
  static const ClockReader kernel_clock = KernelClock();
  struct timespec now;
  if (kernel_clock == nullptr || kernel_clock(CLOCK_MONOTONIC, &now) != 0) {
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now);
  }
  return int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

}  // namespace fresh
