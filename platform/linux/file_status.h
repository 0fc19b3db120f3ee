// The metadata of a host entry, read straight from the kernel. Every stamp and identity the
// host drive compares or hands out comes through here, so that all are read the same way: a
// library preloaded to shift what the C library's stat calls return (as a test clock does) shifts
// none of them, rather than some.
#ifndef FRESH_PLATFORM_LINUX_FILE_STATUS_H_
#define FRESH_PLATFORM_LINUX_FILE_STATUS_H_

#include <sys/stat.h>

#include <utility>

namespace fresh {

// The status of `name` in the directory open as `dir_fd`, symbolic links not followed; of the
// directory itself when `name` is empty. 0, or the errno value of the failure.
int FileStatusAt(int dir_fd, const char* name, struct stat* status);

// The status of the file open as `fd`.
inline int FileStatus(int fd, struct stat* status) { return FileStatusAt(fd, "", status); }

// What shows that a directory is still the one read earlier: the same file, neither modified
// nor changed since.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::pair<time_t, long> modified, changed;  // seconds and nanoseconds

  FileIdentity() = default;
  explicit FileIdentity(const struct stat& status)
      : device(status.st_dev),
        inode(status.st_ino),
        modified(status.st_mtim.tv_sec, status.st_mtim.tv_nsec),
        changed(status.st_ctim.tv_sec, status.st_ctim.tv_nsec) {}
  bool operator==(const FileIdentity&) const = default;
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_LINUX_FILE_STATUS_H_
