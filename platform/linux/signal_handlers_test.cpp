#include "platform/linux/signal_handlers.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace fresh {
namespace {

volatile sig_atomic_t ours_seen = 0;
volatile sig_atomic_t theirs_seen = 0;
void Ours(int) { ours_seen = ours_seen + 1; }
void Theirs(int) { theirs_seen = theirs_seen + 1; }
void OursWithInfo(int, siginfo_t*, void*) { ours_seen = ours_seen + 1; }

struct sigaction Current(int signal) {
  struct sigaction action = {};
  sigaction(signal, nullptr, &action);
  return action;
}

// Sets the disposition a test starts from (what a parent or the test runner left), and puts the
// default back at the end.
class SignalHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ours_seen = 0;
    theirs_seen = 0;
  }
  void TearDown() override {
    Set(SIGUSR1, SIG_DFL);
    Set(SIGUSR2, SIG_DFL);
  }
  static void Set(int signal, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
};

TEST_F(SignalHandlersTest, TakesAndGivesBackTheParentsHandler) {
  Set(SIGUSR1, Theirs);
  SignalHandlers handlers;
  ASSERT_TRUE(handlers.Take(SIGUSR1, Ours, SignalHandlers::Restart::kNo));
  raise(SIGUSR1);
  EXPECT_EQ(ours_seen, 1);
  EXPECT_EQ(theirs_seen, 0);
  handlers.GiveBack(SIGUSR1);
  raise(SIGUSR1);
  EXPECT_EQ(ours_seen, 1);
  EXPECT_EQ(theirs_seen, 1);
  // Given back once: a second give-back (from a handler, then at the end) changes nothing.
  Set(SIGUSR1, SIG_IGN);
  handlers.GiveBack(SIGUSR1);
  handlers.GiveAllBack();
  EXPECT_EQ(Current(SIGUSR1).sa_handler, SIG_IGN);
}

// The flags a taking installs: SA_RESTART as asked, SA_SIGINFO for a handler that takes the
// signal's information.
TEST_F(SignalHandlersTest, InstallsTheFlagsAsked) {
  struct Case {
    bool with_info;
    SignalHandlers::Restart restart;
    int flags;
  };
  for (const Case& c : {Case{false, SignalHandlers::Restart::kNo, 0},
                        Case{false, SignalHandlers::Restart::kYes, SA_RESTART},
                        Case{true, SignalHandlers::Restart::kNo, SA_SIGINFO},
                        Case{true, SignalHandlers::Restart::kYes, SA_SIGINFO | SA_RESTART}}) {
    SignalHandlers handlers;
    ASSERT_TRUE(c.with_info ? handlers.Take(SIGUSR1, OursWithInfo, c.restart)
                            : handlers.Take(SIGUSR1, Ours, c.restart));
    EXPECT_EQ(Current(SIGUSR1).sa_flags & (SA_RESTART | SA_SIGINFO), c.flags) << c.flags;
    raise(SIGUSR1);
    handlers.GiveAllBack();
    EXPECT_EQ(Current(SIGUSR1).sa_handler, SIG_DFL);
  }
  EXPECT_EQ(ours_seen, 4);
}

// A signal the parent ignores (nohup) stays ignored; one it did not is taken.
TEST_F(SignalHandlersTest, LeavesAnIgnoredSignalAlone) {
  Set(SIGUSR1, SIG_IGN);
  SignalHandlers handlers;
  EXPECT_FALSE(handlers.TakeUnlessIgnored(SIGUSR1, Ours, SignalHandlers::Restart::kNo));
  EXPECT_FALSE(handlers.TakeUnlessIgnored(SIGUSR1, OursWithInfo, SignalHandlers::Restart::kNo));
  EXPECT_EQ(Current(SIGUSR1).sa_handler, SIG_IGN);
  EXPECT_TRUE(handlers.TakeUnlessIgnored(SIGUSR2, Ours, SignalHandlers::Restart::kNo));
  EXPECT_EQ(Current(SIGUSR2).sa_handler, Ours);
  handlers.GiveAllBack();
  EXPECT_EQ(Current(SIGUSR1).sa_handler, SIG_IGN);
  EXPECT_EQ(Current(SIGUSR2).sa_handler, SIG_DFL);
}

// Taken twice, a signal gets back what it had before the first taking, not our own handler.
TEST_F(SignalHandlersTest, GivesAllBackTheFirstPreviousActions) {
  Set(SIGUSR1, Theirs);
  SignalHandlers handlers;
  ASSERT_TRUE(handlers.Take(SIGUSR1, Ours, SignalHandlers::Restart::kNo));
  ASSERT_TRUE(handlers.Take(SIGUSR2, SIG_IGN, SignalHandlers::Restart::kNo));
  ASSERT_TRUE(handlers.Take(SIGUSR1, OursWithInfo, SignalHandlers::Restart::kYes));
  handlers.GiveAllBack();
  EXPECT_EQ(Current(SIGUSR1).sa_handler, Theirs);
  EXPECT_EQ(Current(SIGUSR2).sa_handler, SIG_DFL);
}

TEST_F(SignalHandlersTest, RefusesNumbersThatAreNoSignal) {
  SignalHandlers handlers;
  for (int signal : {0, -1, NSIG, NSIG + 1}) {
    EXPECT_FALSE(handlers.Take(signal, Ours, SignalHandlers::Restart::kNo)) << signal;
    handlers.GiveBack(signal);  // no effect, no fault
  }
  handlers.GiveAllBack();
}

}  // namespace
}  // namespace fresh
