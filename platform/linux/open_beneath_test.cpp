/*
 * Checks against a temporary tree that OpenDirectoryBeneath opens a path below its root but
 * refuses every path that leaves it. Also checks that UniqueFd closes its descriptor exactly once,
 * in its final owner, and leaves it open after release.
 */
#include "platform/linux/open_beneath.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "platform/linux/unique_fd.h"
#include "platform/testing/temp_folder.h"

namespace fresh {
namespace {

using testing::TempFolder;

// The root holds a/b; beside the root stands "outside", which every path that would leave the
// root names in one way or another.
TEST(OpenDirectoryBeneathTest, OpensOnlyWhatLiesBelowTheRoot) {
  TempFolder folder;
  ASSERT_EQ(mkdir((folder / "root").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((folder / "root/a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((folder / "root/a/b").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((folder / "outside").c_str(), 0755), 0);
  // link points out of the root, and a/near points to a sibling inside it. Both must fail, since
  // RESOLVE_NO_SYMLINKS refuses any link on the way.
  ASSERT_EQ(symlink("../outside", (folder / "root/link").c_str()), 0);
  ASSERT_EQ(symlink("b", (folder / "root/a/near").c_str()), 0);
  UniqueFd root(open((folder / "root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(root.get(), 0);

  UniqueFd below(OpenDirectoryBeneath(root.get(), "a/b", O_RDONLY));
  // The test is skipped rather than failed where the kernel or sandbox cannot make the call at
  // all.
  if (below.get() < 0 && OpenBeneathUnsupported(errno)) GTEST_SKIP() << "no openat2 here";
  EXPECT_GE(below.get(), 0);

  const std::string outside = folder / "outside";
  for (const char* path : {"../outside", "a/../../outside", "link", "a/near", outside.c_str()}) {
    UniqueFd opened(OpenDirectoryBeneath(root.get(), path, O_RDONLY));
    EXPECT_LT(opened.get(), 0) << path;
    // Each refusal must come from the resolve rules, not from an error that reads as an
    // unsupported call.
    EXPECT_FALSE(OpenBeneathUnsupported(errno)) << path;
  }
}

TEST(UniqueFdTest, ClosesWhatItHoldsAndGivesUpWhatItReleases) {
  int raw;
  {
    UniqueFd held(open("/dev/null", O_RDONLY | O_CLOEXEC));
    raw = held.get();
    ASSERT_GE(raw, 0);
    UniqueFd moved = std::move(held);
    EXPECT_EQ(held.get(), -1);
    EXPECT_EQ(moved.get(), raw);
  }
  EXPECT_EQ(fcntl(raw, F_GETFD), -1);  // closed once, by the owner it was moved to

  UniqueFd kept(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int released = kept.release();
  // Resetting after release must not close the released descriptor, which fcntl then still finds
  // open.
  kept = UniqueFd();
  EXPECT_NE(fcntl(released, F_GETFD), -1);
  close(released);
}

}  // namespace
}  // namespace fresh
