// One host directory read for a DOS search: its names with the DOS names given to them, in DOS
// order, and each entry's metadata read when the search reaches it. Works on an open
// directory and keeps no state of the drive, so that any thread can read a directory.
#ifndef FRESH_PLATFORM_LINUX_HOST_LISTING_H_
#define FRESH_PLATFORM_LINUX_HOST_LISTING_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drive.h"
#include "platform/linux/directory_stream.h"
#include "platform/linux/stamp_maker.h"
#include "platform/short_alias.h"

namespace fresh {

// The names of one host directory ("." and ".." left out) and their DOS names, in ascending
// byte order of the DOS names. A name left without a DOS name is left out. Each entry costs 20
// bytes beyond its host name, which lies with the others in blocks of one arena.
class HostListing {
 public:
  // Reads the directory open as `fd` to its end. Returns 0 or a DOS code. With a filter, only
  // the entries that it may accept are kept (and sorted): those it accepts by the DOS name and
  // the type the directory records, or whose type is unknown.
  uint16_t Read(int fd, DirentBuffer* buffer, const SearchFilter* filter = nullptr);

  std::size_t size() const { return items_.size(); }
  std::string_view dos_name(std::size_t i) const { return items_[i].dos.view(); }
  // NUL-terminated, for the system calls.
  const char* host_name(std::size_t i) const { return arena_.At(items_[i].offset); }
  std::string_view host_view(std::size_t i) const { return {host_name(i), items_[i].length}; }
  // The type the directory records for the entry: DT_DIR, DT_REG, DT_UNKNOWN, ...
  unsigned char type(std::size_t i) const { return items_[i].type; }
  // Index of the entry whose DOS name is `dos`, or size() when there is none.
  std::size_t Find(std::string_view dos) const;

 private:
  // Names with their NULs, in blocks that never move, each found by a 32-bit place: the block
  // in the high bits, the offset in it in the low ones.
  class Arena {
   public:
    static constexpr unsigned kBlockBits = 16;
    static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;

    void Clear() { blocks_.clear(), used_ = 0, room_ = 0; }
    // Copies `name` and a NUL; false when the arena is full (4 GiB of names).
    bool Add(std::string_view name, uint32_t* place);
    const char* At(uint32_t place) const {
      return blocks_[place >> kBlockBits].get() + (place & (kBlockSize - 1));
    }

   private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;  // in the last block
    std::size_t room_ = 0;  // of the last block
  };
  struct Item {
    ShortName dos;
    unsigned char type;
    uint16_t length;
    uint32_t offset;  // the host name's place in arena_
  };
  static_assert(sizeof(Item) == 20);

  Arena arena_;
  std::vector<Item> items_;
};

// `parent` (a host path; "" for a drive's root) and `name` joined by "/".
inline std::string JoinHostPath(std::string_view parent, std::string_view name) {
  std::string path(parent);
  if (!path.empty() && path.back() != '/') path += '/';
  return path.append(name);
}

// What reading one entry of a listing gave.
enum class EntryRead : uint8_t {
  kFound,    // the entry's details are set
  kSkipped,  // the filter does not accept it, or it is gone since the directory was read
  kFailed,   // its metadata cannot be read: `error` holds the DOS code
};

// One entry as a search reads it, 16 bytes: its names are the listing's own.
struct EntryResult {
  EntryRead read = EntryRead::kSkipped;
  uint8_t attribute = 0;
  uint16_t error = 0;      // kFailed: the DOS code
  uint32_t date_time = 0;  // packed DOS stamp
  int64_t size = 0;        // true size in bytes; 0 for directories
};

// Entry `i` of `listing`, whose directory is open as `fd`, as a search with `filter` finds it.
// An entry that the filter rejects by the type the directory records costs no system call;
// any other costs one fstatat.
void ReadEntry(int fd, const HostListing& listing, std::size_t i, const SearchFilter& filter,
               StampMaker* stamps, EntryResult* result);

}  // namespace fresh

#endif  // FRESH_PLATFORM_LINUX_HOST_LISTING_H_
