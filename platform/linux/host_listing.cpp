#include "platform/linux/host_listing.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/linux/alias_shortage.h"
#include "platform/linux/dos_error.h"
#include "platform/linux/file_status.h"

namespace fresh {
namespace {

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
  // A directory the owner may not write (/proc, a module cache) is still an ordinary directory
  // to DOS, which enters it; only a file is read-only.
  if (S_ISDIR(status.st_mode)) return kDirectory;
  if (!S_ISREG(status.st_mode)) return kSystem;
  return (status.st_mode & S_IWUSR) == 0 ? kArchive | kReadOnly : kArchive;
}

// The working tables of reading one directory, kept by each thread from one directory to the
// next so that a walk does not allocate them anew for every directory; given back after a
// directory so large that keeping them would hold much memory for nothing. Each is let go as
// soon as it has served, and the names are read from the arena, never copied into a table of
// views, so that a directory of a million entries peaks at 40 to 60 bytes an entry beyond its
// names (the more of them need an alias, the more).
struct ListingScratch {
  // An entry as read, before it has a DOS name.
  struct Raw {
    uint32_t offset;  // of the host name in the arena
    uint16_t length;
    unsigned char type;
  };
  static constexpr std::size_t kKeptEntries = 4096;

  template <typename Table>
  static void Release(Table* table) {
    table->clear();
    if (table->capacity() > kKeptEntries) *table = Table();
  }

  std::vector<Raw> raw;
  std::vector<ShortName> dos;
};

}  // namespace

bool HostListing::Arena::Add(std::string_view name, uint32_t* place) {
  const std::size_t need = name.size() + 1;
  if (used_ + need > room_) {
    if (blocks_.size() == std::size_t{1} << (32 - kBlockBits) || need > kBlockSize) return false;
    // The first block as large as the names of a small directory need; then whole blocks.
    room_ = blocks_.empty() ? std::max<std::size_t>(need, 4096) : kBlockSize;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(room_));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  std::memcpy(at, name.data(), name.size());
  at[name.size()] = '\0';
  *place = static_cast<uint32_t>((blocks_.size() - 1) << kBlockBits | used_);
  used_ += need;
  return true;
}

uint16_t HostListing::Read(int fd, DirentBuffer* buffer, const SearchFilter* filter) {
  arena_.Clear();
  items_.clear();
  thread_local ListingScratch scratch;
  auto& raw = scratch.raw;
  DirectoryStream stream(fd, buffer);
  for (DirectoryRecord record; stream.Next(&record);) {
    // A host name is at most a few hundred bytes; one beyond 16 bits cannot be a real one.
    uint32_t place;
    if (record.name.size() > UINT16_MAX || !arena_.Add(record.name, &place)) {
      ListingScratch::Release(&raw);
      return DosErrorFromErrno(ENOMEM);
    }
    raw.push_back({place, static_cast<uint16_t>(record.name.size()), record.type});
  }
  if (stream.error() != 0) {
    ListingScratch::Release(&raw);
    return DosErrorFromErrno(stream.error());
  }
  const auto name = [&](uint32_t i) {
    return std::string_view(arena_.At(raw[i].offset), raw[i].length);
  };
  auto& dos = scratch.dos;
  AssignShortNames(raw.size(), name, &dos);
  items_.reserve(raw.size());
  std::size_t without_alias = 0;
  for (uint32_t i = 0; i < raw.size(); ++i) {
    if (dos[i].empty()) {
      ++without_alias;
      continue;
    }
    const unsigned char type = raw[i].type;
    if (filter != nullptr && type != DT_UNKNOWN &&
        !filter->Accepts(dos[i].view(), AttributeOfType(type) | HiddenBit(name(i)), name(i))) {
      continue;  // never reached by the search: not worth sorting
    }
    items_.push_back({dos[i], type, raw[i].length, raw[i].offset});
  }
  if (without_alias != 0) NoteNamesWithoutAlias(fd, without_alias);
  std::sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
    return a.dos.high() != b.dos.high() ? a.dos.high() < b.dos.high() : a.dos.low() < b.dos.low();
  });
  ListingScratch::Release(&raw);
  ListingScratch::Release(&dos);
  return 0;
}

std::size_t HostListing::Find(std::string_view dos) const { return IndexOfShortName(items_, dos); }

void ReadEntry(int fd, const HostListing& listing, std::size_t i, const SearchFilter& filter,
               StampMaker* stamps, EntryResult* result) {
  const std::string_view dos = listing.dos_name(i);
  const std::string_view host = listing.host_view(i);
  const uint8_t hidden = HiddenBit(host);
  result->read = EntryRead::kSkipped;
  // 0, or the errno value of the failure.
  const auto read = [&](struct stat* status) {
    return FileStatusAt(fd, listing.host_name(i), status);
  };
  const auto fail = [&](int error_number) {
    if (error_number == ENOENT) return;  // gone since the directory was read
    result->read = EntryRead::kFailed;
    result->error = DosErrorFromErrno(error_number);
  };
  struct stat status;
  uint8_t attribute;
  if (listing.type(i) == DT_UNKNOWN) {
    if (const int failed = read(&status); failed != 0) return fail(failed);
    attribute = AttributeOf(status) | hidden;
    if (!filter.Accepts(dos, attribute, host)) return;
  } else {
    attribute = AttributeOfType(listing.type(i)) | hidden;
    // Rejected entries cost no system call.
    if (!filter.Accepts(dos, attribute, host)) return;
    if (const int failed = read(&status); failed != 0) return fail(failed);
    const uint8_t actual = AttributeOf(status) | hidden;
    // Replaced by an entry of another type since the directory was read.
    if ((actual ^ attribute) & (kDirectory | kSystem) && !filter.Accepts(dos, actual, host)) {
      return;
    }
    attribute = actual;
  }
  result->read = EntryRead::kFound;
  result->attribute = attribute;
  result->date_time = stamps->Stamp(status.st_mtim);
  result->size = S_ISREG(status.st_mode) ? static_cast<int64_t>(status.st_size) : 0;
}

}  // namespace fresh
