/*
 * Reads the device and mount id of a file with statx, neither following a final symbolic link nor
 * triggering an automount, and compares two such readings.
 */
#include "platform/linux/mount_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fresh {
namespace {

bool Identify(int at, const char* path, int flags, MountIdentity* identity) {
  struct statx status;
  if (statx(at, path, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &status) != 0) {
    return false;
  }
  identity->device = makedev(status.stx_dev_major, status.stx_dev_minor);
  // The kernel sets STATX_MNT_ID in stx_mask only where it supplies the id. Otherwise mount_id
  // stays 0 and SameMount falls back to the device.
  identity->has_mount_id = (status.stx_mask & STATX_MNT_ID) != 0;
  identity->mount_id = identity->has_mount_id ? status.stx_mnt_id : 0;
  return true;
}

}  // namespace

bool MountIdentity::SameMount(const MountIdentity& other) const {
  if (has_mount_id && other.has_mount_id) return mount_id == other.mount_id;
  return device == other.device;
}

bool MountIdentityOf(int fd, MountIdentity* identity) {
  return Identify(fd, "", AT_EMPTY_PATH, identity);
}

bool MountIdentityOfPath(const char* path, MountIdentity* identity) {
  return Identify(AT_FDCWD, path, 0, identity);
}

}  // namespace fresh
