// A clock for measuring ages and waits within a run.
#ifndef FRESH_PLATFORM_LINUX_MONOTONIC_CLOCK_H_
#define FRESH_PLATFORM_LINUX_MONOTONIC_CLOCK_H_

#include <cstdint>

namespace fresh {

// Microseconds of a clock that only moves forward, read from the kernel's own: a library that
// stands the C library's clocks still (as tests do to fix "today") does not stop this one, so
// that an age measured with it always grows.
int64_t MonotonicMicroseconds();

}  // namespace fresh

#endif  // FRESH_PLATFORM_LINUX_MONOTONIC_CLOCK_H_
