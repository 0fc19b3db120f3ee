/*
 * Reads entry metadata by calling the kernel's stat system call directly where the platform
 * defines one, bypassing the C library wrapper.
 */
#include "platform/linux/file_status.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fresh {

int FileStatusAt(int dir_fd, const char* name, struct stat* status) {
  const int flags = AT_SYMLINK_NOFOLLOW | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
#ifdef SYS_newfstatat
  const long result = syscall(SYS_newfstatat, dir_fd, name, status, flags);
#else
  const int result = fstatat(dir_fd, name, status, flags);
#endif
  return result == 0 ? 0 : errno;
}

}  // namespace fresh
