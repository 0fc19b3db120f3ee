#include "platform/linux/dos_error.h"

#include <errno.h>

#include "platform/dos_types.h"

namespace fresh {
namespace {

// DOS's own "insufficient memory" code, which a failed system call reports; the run-time
// error 203 is what the programs make of an allocation that fails.
constexpr uint16_t kInsufficientMemory = 8;

}  // namespace

uint16_t DosErrorFromErrno(int error_number) {
  switch (error_number) {
    case ENOSPC:
    case EFBIG:
      return kDiskFull;
    case EPIPE:
      return kBrokenPipe;
    case EBADF:
      return kBadHandle;
    case EACCES:
    case EPERM:
      return kAccessDenied;
    case EROFS:
      return kWriteProtected;
    case ENOENT:
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:  // the process's descriptors are all in use
    case ENFILE:  // the system's
      return kTooManyOpenFiles;
    case ENOMEM:
      return kInsufficientMemory;
    case ENOMEDIUM:  // a removable drive with no disk in it
    case ENXIO:      // a device that has gone away
      return kDriveNotReady;
    default:
      return kGeneralFailure;
  }
}

}  // namespace fresh
