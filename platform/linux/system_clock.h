// The host's clock in local time.
#ifndef FRESH_PLATFORM_SYSTEM_CLOCK_LINUX_H_
#define FRESH_PLATFORM_SYSTEM_CLOCK_LINUX_H_

#include <memory>

#include "platform/devices.h"

namespace fresh {

// A clock that reads the system time at every Now() and gives it in the local time zone
// (TZ and the system's zone rules), day of week 0 for Sunday.
std::unique_ptr<Clock> NewSystemClock();

}  // namespace fresh

#endif  // FRESH_PLATFORM_SYSTEM_CLOCK_LINUX_H_
