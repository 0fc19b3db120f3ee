/*
 * Checks DosErrorFromErrno against a table pair by pair, tagging each failure with its errno. 0
 * and unmapped values such as EIO, ELOOP, EINVAL and EXDEV must give 162.
 */
#include "platform/linux/dos_error.h"

#include <errno.h>
#include <gtest/gtest.h>

namespace fresh {
namespace {

TEST(DosErrorFromErrnoTest, MapsEachSystemErrorToItsDosCode) {
  const struct {
    int error_number;
    uint16_t code;
  } cases[] = {
      {ENOSPC, 101}, {EFBIG, 101},     {EPIPE, 109}, {EBADF, 6},   {EACCES, 5},
      {EPERM, 5},    {EROFS, 150},     {EIO, 162},   {ENOENT, 3},  {ENOTDIR, 3},
      {ENOMEM, 8},   {ENOMEDIUM, 152}, {ENXIO, 152}, {ELOOP, 162}, {EINVAL, 162},
      {EXDEV, 162},  {EMFILE, 4},      {ENFILE, 4},  {0, 162},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosErrorFromErrno(c.error_number), c.code) << "errno " << c.error_number;
  }
}

}  // namespace
}  // namespace fresh
