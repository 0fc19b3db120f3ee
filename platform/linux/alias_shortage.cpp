#include "platform/linux/alias_shortage.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "platform/short_alias.h"

namespace fresh {
namespace {

struct NotedDirectory {
  dev_t device;
  ino_t inode;
  std::string path;
  std::size_t count;
};

// The first kShortageLinesKept directories in full; the rest only counted, so that the record
// stays small whatever the drive holds.
struct Record {
  std::mutex mutex;
  std::vector<NotedDirectory> kept;
  std::vector<std::pair<dev_t, ino_t>> others;  // bounded below
  std::size_t other_names = 0;
  std::size_t other_directories = 0;
};

Record& TheRecord() {
  static Record* record = new Record;  // never destroyed: a thread may note at the very end
  return *record;
}

// Past this many directories beyond the kept ones, a directory listed again may count twice
// in the summary line; the lines of the kept ones stay exact.
constexpr std::size_t kOthersRemembered = 4096;

std::string PathOf(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char path[PATH_MAX];
  const ssize_t length = readlink(link.c_str(), path, sizeof path);
  if (length <= 0) return "(a directory)";
  return ShownText(std::string_view(path, static_cast<std::size_t>(length)));
}

}  // namespace

void NoteNamesWithoutAlias(int fd, std::size_t count) {
  struct stat status;
  if (count == 0 || fstat(fd, &status) != 0) return;
  Record& record = TheRecord();
  std::lock_guard<std::mutex> lock(record.mutex);
  for (NotedDirectory& noted : record.kept) {
    if (noted.device == status.st_dev && noted.inode == status.st_ino) {
      noted.count = count;  // the latest listing's
      return;
    }
  }
  if (record.kept.size() < kShortageLinesKept) {
    record.kept.push_back({status.st_dev, status.st_ino, PathOf(fd), count});
    return;
  }
  const std::pair<dev_t, ino_t> key(status.st_dev, status.st_ino);
  for (const auto& other : record.others) {
    if (other == key) return;
  }
  if (record.others.size() < kOthersRemembered) record.others.push_back(key);
  ++record.other_directories;
  record.other_names += count;
}

std::vector<std::string> TakeAliasShortageReport() {
  Record& record = TheRecord();
  std::lock_guard<std::mutex> lock(record.mutex);
  std::vector<std::string> lines;
  for (const NotedDirectory& noted : record.kept) {
    lines.push_back(std::to_string(noted.count) + (noted.count == 1 ? " name" : " names") + " in " +
                    noted.path + " left out: no 8.3 alias was left for " +
                    (noted.count == 1 ? "it" : "them"));
  }
  if (record.other_directories > 0) {
    lines.push_back(std::to_string(record.other_names) + " names in " +
                    std::to_string(record.other_directories) +
                    " more directories left out the same way");
  }
  record.kept.clear();
  record.others.clear();
  record.other_names = 0;
  record.other_directories = 0;
  return lines;
}

}  // namespace fresh
