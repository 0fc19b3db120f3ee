// Opening a directory below a drive's root in one system call that cannot leave it.
#ifndef FRESH_PLATFORM_LINUX_OPEN_BENEATH_H_
#define FRESH_PLATFORM_LINUX_OPEN_BENEATH_H_

namespace fresh {

// Opens the directory `path`, relative to the directory open as `root`, with openat2: no "..",
// no symbolic link and no mount point may lie on the way (RESOLVE_BENEATH, RESOLVE_NO_SYMLINKS,
// RESOLVE_NO_MAGICLINKS, RESOLVE_NO_XDEV). `flags` as for open; O_DIRECTORY, O_NOFOLLOW and
// O_CLOEXEC are added. Returns the descriptor, or -1 with errno set: EXDEV where a mount point
// was met, and see OpenBeneathUnsupported.
int OpenDirectoryBeneath(int root, const char* path, int flags);

// Whether `error`, from OpenDirectoryBeneath, says the system cannot make the call at all
// (kernels before 5.6, some sandboxes), so that the caller must take another way.
bool OpenBeneathUnsupported(int error);

}  // namespace fresh

#endif  // FRESH_PLATFORM_LINUX_OPEN_BENEATH_H_
