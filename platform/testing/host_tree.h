// Test helpers for host drives: the temporary folder (temp_folder.h), files of a given size,
// and modification times set in local time.
#ifndef FRESH_PLATFORM_HOST_TREE_TESTING_H_
#define FRESH_PLATFORM_HOST_TREE_TESTING_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/dos_types.h"
#include "platform/testing/temp_folder.h"

namespace fresh::testing {

// A regular file of `size` bytes (sparse: its blocks are not written).
inline void MakeFile(const std::string& path, int64_t size = 0) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    ADD_FAILURE() << path << ": " << std::strerror(errno);
    return;
  }
  if (size > 0 && ftruncate(fd, size) != 0) ADD_FAILURE() << path << ": " << std::strerror(errno);
  close(fd);
}

inline void MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) ADD_FAILURE() << path << ": " << std::strerror(errno);
}

// Sets the modification time of `path` itself (a link is not followed).
inline void SetModified(const std::string& path, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    ADD_FAILURE() << path << ": " << std::strerror(errno);
  }
}

// Seconds since the epoch of a local date and time.
inline time_t LocalSeconds(const DateTimeParts& local) {
  struct tm parts = {};
  parts.tm_year = local.year - 1900;
  parts.tm_mon = local.month - 1;
  parts.tm_mday = local.day;
  parts.tm_hour = local.hour;
  parts.tm_min = local.minute;
  parts.tm_sec = local.second;
  parts.tm_isdst = -1;
  return mktime(&parts);
}

// Sets the TZ environment variable for the life of the object, and puts back what was there.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

}  // namespace fresh::testing

#endif  // FRESH_PLATFORM_HOST_TREE_TESTING_H_
