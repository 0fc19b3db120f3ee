// A read-only FUSE pass-through that waits a fixed time on every lookup, getattr and readdir:
// a model of a network file system (NFS, SMB) whose every metadata call is a round trip. The
// kernel keeps nothing cached (all timeouts 0), so every run pays the same waits, and requests
// are served by several threads, as a network file system keeps many calls in flight.
//
//   slow_fs ROOT MOUNTPOINT [DELAY_MICROSECONDS]   (default 1000; unmount with umount)
//
// Built by bench/run.sh --slow with libfuse3 (Debian's libfuse3-dev).
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string root;
useconds_t delay = 1000;

std::string Real(const char* path) { return root + path; }

void* Init(struct fuse_conn_info*, struct fuse_config* config) {
  config->use_ino = 1;
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  return nullptr;
}

int GetAttr(const char* path, struct stat* status, struct fuse_file_info*) {
  usleep(delay);
  return lstat(Real(path).c_str(), status) == 0 ? 0 : -errno;
}

int ReadLink(const char* path, char* buffer, size_t size) {
  const ssize_t length = readlink(Real(path).c_str(), buffer, size - 1);
  if (length < 0) return -errno;
  buffer[length] = 0;
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
            enum fuse_readdir_flags) {
  usleep(delay);
  DIR* dir = opendir(Real(path).c_str());
  if (dir == nullptr) return -errno;
  while (const struct dirent* entry = readdir(dir)) {
    struct stat status = {};
    status.st_ino = entry->d_ino;
    status.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (fill(buffer, entry->d_name, &status, 0, static_cast<enum fuse_fill_dir_flags>(0)) != 0) {
      break;
    }
  }
  closedir(dir);
  return 0;
}

int Open(const char* path, struct fuse_file_info* info) {
  if ((info->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  const int fd = open(Real(path).c_str(), O_RDONLY);
  if (fd < 0) return -errno;
  info->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, struct fuse_file_info* info) {
  const ssize_t got = pread(static_cast<int>(info->fh), buffer, size, offset);
  return got < 0 ? -errno : static_cast<int>(got);
}

int Release(const char*, struct fuse_file_info* info) {
  close(static_cast<int>(info->fh));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: slow_fs ROOT MOUNTPOINT [DELAY_MICROSECONDS]\n");
    return 2;
  }
  char* real = realpath(argv[1], nullptr);
  if (real == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  root = real;
  std::free(real);
  if (argc > 3) delay = static_cast<useconds_t>(std::atoi(argv[3]));

  struct fuse_operations operations = {};
  operations.init = Init;
  operations.getattr = GetAttr;
  operations.readlink = ReadLink;
  operations.readdir = ReadDir;
  operations.open = Open;
  operations.read = Read;
  operations.release = Release;
  char program[] = "slow_fs";
  char options[] = "-oro,default_permissions,fsname=slow_fs";
  char* fuse_argv[] = {program, argv[2], options, nullptr};
  return fuse_main(3, fuse_argv, &operations, nullptr);
}
