/*
 * Opens directories through the raw openat2 system call and sorts its errors into those that mean
 * the call itself is unavailable.
 */
#include "platform/linux/open_beneath.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace fresh {

int OpenDirectoryBeneath(int root, const char* path, int flags) {
  struct open_how how;
  // Zeroing leaves mode at 0, which openat2 requires without O_CREAT or O_TMPFILE.
  std::memset(&how, 0, sizeof how);
  how.flags = static_cast<uint64_t>(flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
  return static_cast<int>(syscall(SYS_openat2, root, path, &how, sizeof how));
}

bool OpenBeneathUnsupported(int error) {
  return error == ENOSYS || error == EPERM || error == E2BIG || error == EINVAL;
}

}  // namespace fresh
