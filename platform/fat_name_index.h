// The subdirectories of the FAT directories read so far, by directory and name, so that a path
// resolves without reading the directories on its way again. Held in a few arrays, with no
// allocation per name: a walk of a root of 65,534 directories builds, searches and releases it
// at the cost of those arrays.
#ifndef FRESH_PLATFORM_FAT_NAME_INDEX_H_
#define FRESH_PLATFORM_FAT_NAME_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/cluster_map.h"

namespace fresh {

// A subdirectory as its parent's entry names it: where it starts, and where that entry lies on
// the volume (which tells one entry from another that names the same cluster).
struct FatSubdirectory {
  uint32_t first_cluster = 0;
  uint64_t entry_offset = 0;
};

// Directories go by a key (their first cluster, or 0 for the fixed root of FAT12/16); each is
// remembered with the status its reading ended with, and its subdirectories by name.
class FatNameIndex {
 public:
  // The longest name kept: an 8.3 name with its dot.
  static constexpr std::size_t kMaxNameBytes = 12;

  // Adds the subdirectory `name` of `directory` unless the directory already has one of that
  // name (the first entry of a name is the one a search by that name finds). False when it
  // was not added: a name already there, or one longer than kMaxNameBytes.
  bool AddName(uint32_t directory, std::string_view name, const FatSubdirectory& subdirectory);

  // Marks `directory` as read, its names added: 0 when every entry was read, else the DOS code
  // of the damage that stopped the reading.
  void AddDirectory(uint32_t directory, uint16_t status);

  // The status `directory` was marked with, or nothing when it is not remembered.
  std::optional<uint16_t> StatusOf(uint32_t directory) const;

  // The subdirectory `name` of `directory`, or nullptr; valid until the next change.
  const FatSubdirectory* Find(uint32_t directory, std::string_view name) const;

  // Names and directories held.
  std::size_t size() const { return records_.size() + statuses_.size(); }

  // Forgets every directory and name.
  void Clear();

 private:
  struct Record {
    FatSubdirectory subdirectory;
    uint32_t directory = 0;
    uint8_t name_size = 0;
    char name[kMaxNameBytes] = {};
  };
  struct Slot {
    uint32_t hash = 0;
    uint32_t record = 0;  // index in records_ plus one; 0 marks a free slot
  };

  static uint64_t Hash(uint32_t directory, std::string_view name);
  bool Matches(const Record& record, uint32_t directory, std::string_view name) const;
  void Grow();

  std::vector<Record> records_;
  std::vector<Slot> slots_;  // a power of two of them, at most half used; linear probing
  ClusterMap statuses_;
  mutable std::size_t last_found_ = 0;  // the record Find found last, plus one; 0 for none
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_FAT_NAME_INDEX_H_
