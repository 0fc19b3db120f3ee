// Which mount a host directory belongs to. Two directories on one file system may still lie on
// different mounts (a bind mount shows a directory of the same file system elsewhere), so the
// device number alone cannot tell that a walk stayed inside its drive; the mount's own id can.
#ifndef FRESH_PLATFORM_MOUNT_IDENTITY_LINUX_H_
#define FRESH_PLATFORM_MOUNT_IDENTITY_LINUX_H_

#include <sys/types.h>

#include <cstdint>

namespace fresh {

struct MountIdentity {
  dev_t device = 0;
  uint64_t mount_id = 0;
  bool has_mount_id = false;  // false where the kernel gives no mount id (before 5.8)

  // Whether both name the same mount: by the mount id where both have one, else by device.
  bool SameMount(const MountIdentity& other) const;
};

// The mount of the file or directory open as `fd` (O_PATH will do). False when it cannot be
// read.
bool MountIdentityOf(int fd, MountIdentity* identity);

// The mount of `path`, not following a symbolic link at its end.
bool MountIdentityOfPath(const char* path, MountIdentity* identity);

}  // namespace fresh

#endif  // FRESH_PLATFORM_MOUNT_IDENTITY_LINUX_H_
