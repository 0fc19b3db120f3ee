#include "platform/fat_drive.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "platform/fat_disk.h"
#include "platform/fat_volume.h"
#include "platform/linux/unique_fd.h"

namespace fresh {
namespace {

// An image file or a block device, read with pread so that nothing but the bytes asked for
// is ever held.
class FileBlockSource : public BlockSource {
 public:
  FileBlockSource(UniqueFd fd, uint64_t size) : fd_(std::move(fd)), size_(size) {}

  bool Read(uint64_t offset, void* out, std::size_t size) override {
    if (offset > size_ || size > size_ - offset) return false;
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
      const ssize_t got = pread(fd_.get(), bytes, size, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      // An error, or a file that shrank since it was opened.
      if (got <= 0) return false;
      bytes += got;
      offset += static_cast<uint64_t>(got);
      size -= static_cast<std::size_t>(got);
    }
    return true;
  }

  uint64_t Size() override { return size_; }

  // The system reads the span into its cache in the background; a failure only loses the hint.
  void ReadSoon(uint64_t offset, uint64_t size) override {
    posix_fadvise(fd_.get(), static_cast<off_t>(offset), static_cast<off_t>(size),
                  POSIX_FADV_WILLNEED);
  }

 private:
  UniqueFd fd_;
  uint64_t size_;
};

}  // namespace

std::unique_ptr<Drive> OpenFatDrive(const std::string& path, int partition, std::string* error) {
  UniqueFd owned(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  const int fd = owned.get();
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat info;
  uint64_t size = 0;
  uint32_t sector_size = 512;  // an image file does not say; disk images use 512
  if (fstat(fd, &info) != 0) {
    *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (S_ISBLK(info.st_mode)) {
    if (ioctl(fd, BLKGETSIZE64, &size) != 0) {
      *error = path + ": cannot get the device size: " + std::strerror(errno);
      return nullptr;
    }
    int logical_sector = 0;
    if (ioctl(fd, BLKSSZGET, &logical_sector) == 0 && logical_sector >= 512) {
      sector_size = static_cast<uint32_t>(logical_sector);
    }
  } else if (S_ISREG(info.st_mode)) {
    size = static_cast<uint64_t>(info.st_size);
  } else {
    *error = path + ": not an image file or a block device";
    return nullptr;
  }
  std::string reason;
  auto volume = OpenFatDisk(std::make_unique<FileBlockSource>(std::move(owned), size), sector_size,
                            partition, &reason);
  if (volume == nullptr) {
    *error = path + ": " + reason;
    return nullptr;
  }
  return volume;
}

}  // namespace fresh
