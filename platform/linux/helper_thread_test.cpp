#include "platform/linux/helper_thread.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace fresh {
namespace {

TEST(HelperThreadTest, RunsItsWorkWithEverySignalBlockedAndIsJoined) {
  std::atomic<bool> ran{false};
  std::atomic<bool> all_blocked{false};
  {
    HelperThread thread;
    ASSERT_TRUE(thread.Start([&] {
      sigset_t mask;
      pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      all_blocked = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1;
      ran = true;
    }));
    EXPECT_TRUE(thread.joinable());
  }  // joined here
  EXPECT_TRUE(ran);
  EXPECT_TRUE(all_blocked);
}

// The process's address space as /proc counts it, in bytes.
unsigned long long AddressSpace() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  unsigned long long kib = 0;
  while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmSize: %llu", &kib) == 1) break;
  }
  if (status != nullptr) std::fclose(status);
  return kib * 1024;
}

// Under an address-space limit that leaves little room, no helper starts: what it would take
// must never make the program's own thread run short. Exits 0 when that held.
[[noreturn]] void StartUnderALimit(unsigned long long room) {
  struct rlimit limit;
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = AddressSpace() + room;
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(10);
  const bool room_for_helpers = HelperThread::RoomForHelpers();
  HelperThread thread;
  const bool started = thread.Start([] {});
  std::exit(room_for_helpers == started && started == (room >= (2ull << 30)) ? 0 : 11);
}

TEST(HelperThreadDeathTest, NoHelperStartsWhereALimitLeavesLittleRoom) {
  EXPECT_TRUE(HelperThread::RoomForHelpers());  // no limit here
  EXPECT_EXIT(StartUnderALimit(64ull << 20), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(StartUnderALimit(4ull << 30), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace fresh
