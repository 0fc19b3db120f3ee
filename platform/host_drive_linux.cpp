#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/dos_error_linux.h"
#include "platform/host_drive.h"
#include "platform/short_alias.h"
#include "platform/volume_label_linux.h"

namespace fresh {
namespace {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }

 private:
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

const uint32_t kEarliestStamp = PackDateTime({1980, 1, 1, 0, 0, 0});
const uint32_t kLatestStamp = PackDateTime({2107, 12, 31, 23, 59, 58});

uint32_t StampOf(const struct timespec& modified) {
  const time_t seconds = modified.tv_sec;
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) {
    return seconds < 0 ? kEarliestStamp : kLatestStamp;
  }
  const int year = local.tm_year + 1900;
  if (year < 1980) return kEarliestStamp;
  if (year > 2107) return kLatestStamp;
  return PackDateTime({static_cast<uint16_t>(year), static_cast<uint16_t>(local.tm_mon + 1),
                       static_cast<uint16_t>(local.tm_mday), static_cast<uint16_t>(local.tm_hour),
                       static_cast<uint16_t>(local.tm_min),
                       static_cast<uint16_t>(std::min(local.tm_sec, 59))});
}

uint8_t HiddenBit(std::string_view host_name) {
  return !host_name.empty() && host_name.front() == '.' ? kHidden : 0;
}

// The bits a search filter needs, from the type that the directory itself records.
uint8_t AttributeOfType(unsigned char type) {
  switch (type) {
    case DT_DIR:
      return kDirectory;
    case DT_REG:
      return kArchive;
    default:
      return kSystem;
  }
}

uint8_t AttributeOf(const struct stat& status) {
  uint8_t attribute;
  if (S_ISDIR(status.st_mode)) {
    attribute = kDirectory;
  } else if (S_ISREG(status.st_mode)) {
    attribute = kArchive;
  } else {
    return kSystem;
  }
  if ((status.st_mode & S_IWUSR) == 0) attribute |= kReadOnly;
  return attribute;
}

// Errors that mean a directory on the way is not there (any more), or is not a directory.
bool MeansNotFound(int error_number) {
  return error_number == ENOENT || error_number == ENOTDIR || error_number == ELOOP ||
         error_number == EXDEV;
}

// The names of one host directory and the DOS names given to them.
struct Listing {
  std::vector<std::string> names;
  std::vector<unsigned char> types;  // d_type: DT_DIR, DT_REG, DT_UNKNOWN, ...
  std::vector<std::string> dos;      // empty where no alias was left
};

// Cached host names, keyed by DOS path ("\\DOS\\UTIL"), stay below this count; past it the
// cache starts over, so memory follows the directories being visited, not the drive.
constexpr std::size_t kCacheLimit = 65536;

class HostDrive : public Drive {
 public:
  HostDrive(UniqueFd root, dev_t device) : root_(std::move(root)), device_(device) {}

  uint16_t ListDirectory(const DirPath& dir, const SearchFilter& filter,
                         std::vector<DosEntry>* entries) override;
  uint16_t CheckDirectory(const DirPath& dir) override;
  std::string VolumeLabel() override;

 private:
  uint16_t Open(const DirPath& dir, int flags, UniqueFd* fd);
  int OpenHostPath(const std::vector<std::string>& host_path, int flags, UniqueFd* fd);
  uint16_t Read(int fd, Listing* listing);
  void Remember(const std::string& key, const Listing& listing);

  UniqueFd root_;  // O_PATH
  dev_t device_;
  std::unordered_map<std::string, std::string> host_names_;
  bool try_openat2_ = true;
  std::optional<std::string> label_;
  std::vector<char> buffer_;
};

uint16_t HostDrive::Read(int fd, Listing* listing) {
  buffer_.resize(64 * 1024);
  for (;;) {
    const ssize_t got = getdents64(fd, buffer_.data(), buffer_.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno);
    }
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer_.data() + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      listing->names.emplace_back(name);
      listing->types.push_back(entry->d_type);
    }
  }
  listing->dos = AssignShortNames(listing->names);
  return 0;
}

void HostDrive::Remember(const std::string& key, const Listing& listing) {
  if (host_names_.size() + listing.names.size() > kCacheLimit) host_names_.clear();
  for (std::size_t i = 0; i < listing.names.size(); ++i) {
    if (host_names_.size() >= kCacheLimit) break;
    const unsigned char type = listing.types[i];
    if ((type != DT_DIR && type != DT_UNKNOWN) || listing.dos[i].empty()) continue;
    host_names_[key + "\\" + listing.dos[i]] = listing.names[i];
  }
}

// Opens a path of host names below the root without following a symbolic link or leaving the
// root's file system on the way. Returns 0 or an errno value.
int HostDrive::OpenHostPath(const std::vector<std::string>& host_path, int flags, UniqueFd* fd) {
  if (try_openat2_) {
    std::string joined;
    for (const std::string& name : host_path) joined += (joined.empty() ? "" : "/") + name;
    struct open_how how;
    std::memset(&how, 0, sizeof how);
    how.flags = static_cast<uint64_t>(flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
    const long opened = syscall(SYS_openat2, root_.get(), joined.c_str(), &how, sizeof how);
    if (opened >= 0) {
      *fd = UniqueFd(static_cast<int>(opened));
      return 0;
    }
    if (errno == ENOSYS || errno == EPERM || errno == E2BIG || errno == EINVAL) {
      // Kernels before 5.6 and some sandboxes lack the call; the walk below does its work.
      try_openat2_ = false;
    } else if (errno != EXDEV && errno != EAGAIN) {
      return errno;
    }
    // EXDEV: the path may end at a mount point, which the walk below allows.
  }
  // One component at a time: a mount point may end the path (it lists as empty) but not lie on
  // the way.
  UniqueFd current;
  int at = root_.get();
  for (std::size_t i = 0; i < host_path.size(); ++i) {
    const bool last = i + 1 == host_path.size();
    UniqueFd next(openat(at, host_path[i].c_str(),
                         (last ? flags : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return errno;
    if (!last) {
      struct stat status;
      if (fstat(next.get(), &status) != 0) return errno;
      if (status.st_dev != device_) return EXDEV;
    }
    current = std::move(next);
    at = current.get();
  }
  *fd = std::move(current);
  return 0;
}

// Opens `dir` with `flags` (O_RDONLY to list it, O_PATH to see that it exists). Components are
// matched only against the DOS names of their directory's listing; host names found by earlier
// listings are taken from the cache.
uint16_t HostDrive::Open(const DirPath& dir, int flags, UniqueFd* fd) {
  for (const std::string& name : dir) {
    if (!IsValidShortName(name)) return kPathNotFound;  // no listing ever gives such a name
  }
  // keys[i] is the DOS path of dir's first i components.
  std::vector<std::string> keys(dir.size() + 1);
  for (std::size_t i = 0; i < dir.size(); ++i) keys[i + 1] = keys[i] + "\\" + dir[i];

  std::vector<std::string> host_path;
  while (host_path.size() < dir.size()) {
    const auto found = host_names_.find(keys[host_path.size() + 1]);
    if (found == host_names_.end()) break;
    host_path.push_back(found->second);
  }
  std::size_t known = host_path.size();
  UniqueFd current;
  const int known_flags = known == dir.size() ? flags : O_RDONLY;
  if (known > 0 && OpenHostPath(host_path, known_flags, &current) != 0) {
    // Stale: the tree changed since it was listed. Forget it and look again from the root.
    for (std::size_t i = 1; i <= known; ++i) host_names_.erase(keys[i]);
    known = 0;
  }
  if (known == 0) {
    current = UniqueFd(
        openat(root_.get(), ".", (dir.empty() ? flags : O_RDONLY) | O_DIRECTORY | O_CLOEXEC));
    if (current.get() < 0) return DosErrorFromErrno(errno);
  }
  for (std::size_t i = known; i < dir.size(); ++i) {
    struct stat status;
    if (fstat(current.get(), &status) != 0) return DosErrorFromErrno(errno);
    if (status.st_dev != device_) return kPathNotFound;  // another file system lists as empty
    Listing listing;
    if (const uint16_t code = Read(current.get(), &listing); code != 0) return code;
    Remember(keys[i], listing);
    const auto match = std::find(listing.dos.begin(), listing.dos.end(), dir[i]);
    if (match == listing.dos.end()) return kPathNotFound;
    const std::string& host_name = listing.names[match - listing.dos.begin()];
    const bool last = i + 1 == dir.size();
    UniqueFd next(openat(current.get(), host_name.c_str(),
                         (last ? flags : O_RDONLY) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      return MeansNotFound(errno) ? kPathNotFound : DosErrorFromErrno(errno);
    }
    current = std::move(next);
  }
  *fd = std::move(current);
  return 0;
}

uint16_t HostDrive::ListDirectory(const DirPath& dir, const SearchFilter& filter,
                                  std::vector<DosEntry>* entries) {
  UniqueFd fd;
  if (const uint16_t code = Open(dir, O_RDONLY, &fd); code != 0) return code;
  if (filter.WantsLabelOnly()) return 0;  // a host directory holds no label entry
  struct stat self;
  if (fstat(fd.get(), &self) != 0) return DosErrorFromErrno(errno);

  std::vector<DosEntry> found;
  if (!dir.empty()) {
    if (filter.Accepts(".", kDirectory)) {
      found.push_back({".", kDirectory, StampOf(self.st_mtim), 0});
    }
    if (filter.Accepts("..", kDirectory)) {
      struct stat parent;
      if (fstatat(fd.get(), "..", &parent, AT_SYMLINK_NOFOLLOW) != 0) {
        return DosErrorFromErrno(errno);
      }
      found.push_back({"..", kDirectory, StampOf(parent.st_mtim), 0});
    }
  }
  if (self.st_dev != device_) {  // a mount point: its contents belong to another drive
    entries->insert(entries->end(), found.begin(), found.end());
    return 0;
  }

  Listing listing;
  if (const uint16_t code = Read(fd.get(), &listing); code != 0) return code;
  std::string key;
  for (const std::string& name : dir) key += "\\" + name;
  Remember(key, listing);

  std::vector<std::size_t> order;
  order.reserve(listing.names.size());
  for (std::size_t i = 0; i < listing.names.size(); ++i) {
    if (!listing.dos[i].empty()) order.push_back(i);
  }
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return listing.dos[a] < listing.dos[b]; });

  for (const std::size_t i : order) {
    const std::string& name = listing.names[i];
    const std::string& dos = listing.dos[i];
    const uint8_t hidden = HiddenBit(name);
    struct stat status;
    bool have_status = false;
    uint8_t attribute;
    if (listing.types[i] == DT_UNKNOWN) {
      if (fstatat(fd.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // gone since the directory was read
        return DosErrorFromErrno(errno);
      }
      have_status = true;
      attribute = AttributeOf(status) | hidden;
    } else {
      attribute = AttributeOfType(listing.types[i]) | hidden;
    }
    // Rejected entries cost no system call.
    if (!filter.Accepts(dos, attribute)) continue;
    if (!have_status) {
      if (fstatat(fd.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        return DosErrorFromErrno(errno);
      }
      const uint8_t actual = AttributeOf(status) | hidden;
      // Replaced by an entry of another type since the directory was read.
      if ((actual ^ attribute) & (kDirectory | kSystem) && !filter.Accepts(dos, actual)) continue;
      attribute = actual;
    }
    found.push_back({dos, attribute, StampOf(status.st_mtim),
                     S_ISREG(status.st_mode) ? static_cast<int64_t>(status.st_size) : 0});
  }
  entries->insert(entries->end(), std::make_move_iterator(found.begin()),
                  std::make_move_iterator(found.end()));
  return 0;
}

uint16_t HostDrive::CheckDirectory(const DirPath& dir) {
  UniqueFd fd;
  return Open(dir, O_PATH, &fd);
}

std::string HostDrive::VolumeLabel() {
  if (!label_) label_ = VolumeLabelOfDevice(device_);
  return *label_;
}

}  // namespace

std::unique_ptr<Drive> OpenHostDrive(const std::string& root, std::string* error) {
  UniqueFd fd(open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat status;
  if (fd.get() < 0 || fstat(fd.get(), &status) != 0) {
    const int error_number = errno;
    if (error != nullptr) {
      *error =
          root + ": " + (error_number == ENOTDIR ? "not a directory" : std::strerror(error_number));
    }
    return nullptr;
  }
  return std::make_unique<HostDrive>(std::move(fd), status.st_dev);
}

}  // namespace fresh
