// The one way a host directory is read: its records, a buffer at a time, "." and ".." left
// out. A read that the kernel cuts short when a signal arrives is not the end.
#ifndef FRESH_PLATFORM_LINUX_DIRECTORY_STREAM_H_
#define FRESH_PLATFORM_LINUX_DIRECTORY_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace fresh {

// Scratch space for reading directories; one per thread. Allocated at its first use, so that a
// drive costs no memory before it is read.
class DirentBuffer {
 public:
  explicit DirentBuffer(std::size_t size = kDefaultSize) : size_(size) {}
  char* data();
  std::size_t size() const { return size_; }

  static constexpr std::size_t kDefaultSize = 256 * 1024;

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;  // left uninitialized: pages a small directory never reaches
                                  // are never touched
};

// One entry as the directory records it.
struct DirectoryRecord {
  std::string_view name;   // NUL-terminated in the buffer, for the system calls
  unsigned char type = 0;  // DT_DIR, DT_REG, DT_UNKNOWN, ...
};

// Reads the directory open as `fd` from where its offset stands:
//   DirectoryStream stream(fd, &buffer);
//   for (DirectoryRecord record; stream.Next(&record);) ...
//   if (stream.error() != 0) ...
// A record's name stays valid until the next call of Next.
class DirectoryStream {
 public:
  DirectoryStream(int fd, DirentBuffer* buffer) : fd_(fd), buffer_(buffer) {}

  // The next entry; false at the end, or on an error.
  bool Next(DirectoryRecord* record);
  // 0, or the errno value of the failed read.
  int error() const { return error_; }

 private:
  bool Fill();

  int fd_;
  DirentBuffer* buffer_;
  long got_ = 0;
  long at_ = 0;
  int error_ = 0;
  bool ended_ = false;
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_LINUX_DIRECTORY_STREAM_H_
