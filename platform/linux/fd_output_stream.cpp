/*
 * Implements the two output streams the header declares. One loops over write until every byte is
 * taken, a call fails, the descriptor takes nothing more, or a pending break interrupts it; the
 * other discards everything. The character-device flag is fixed at construction from fstat, so a
 * descriptor later closed or replaced keeps its first answer.
 */
#include "platform/linux/fd_output_stream.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/break.h"
#include "platform/linux/dos_error.h"

namespace fresh {
namespace {

class FdOutputStream : public OutputStream {
 public:
  FdOutputStream(int fd, bool owned) : fd_(fd), owned_(owned) {
    struct stat info;
    // A failed fstat, as on a closed descriptor, counts as not a device.
    device_ = fstat(fd, &info) == 0 && S_ISCHR(info.st_mode);
  }
  ~FdOutputStream() override {
    if (owned_) close(fd_);
  }

  bool IsCharacterDevice() override { return device_; }

  WriteResult Write(std::string_view bytes) override {
    WriteResult result;
    while (result.written < bytes.size()) {
      const ssize_t n = write(fd_, bytes.data() + result.written, bytes.size() - result.written);
      if (n > 0) {
        result.written += static_cast<std::size_t>(n);
        // A signal cuts a blocked write short without EINTR once some bytes went through.
        if (result.written < bytes.size() && BreakRequested()) break;
      } else if (n == 0) {
        break;  // the stream takes no more, yet names no error
      } else if (errno == EINTR) {
        if (BreakRequested()) break;
      } else {
        // The failure's DOS code is returned beside result.written, which keeps the bytes earlier
        // calls already wrote.
        result.error = DosErrorFromErrno(errno);
        break;
      }
    }
    return result;
  }

 private:
  int fd_;
  bool owned_;
  bool device_;
};

class DiscardingStream : public OutputStream {
 public:
  bool IsCharacterDevice() override { return true; }
  WriteResult Write(std::string_view bytes) override { return {bytes.size(), 0}; }
};

}  // namespace

std::unique_ptr<OutputStream> NewFdOutputStream(int fd, bool owned) {
  return std::make_unique<FdOutputStream>(fd, owned);
}

std::unique_ptr<OutputStream> NewDiscardingStream() { return std::make_unique<DiscardingStream>(); }

}  // namespace fresh
