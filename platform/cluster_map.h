// A map from cluster numbers to 64-bit values held in one array, for the tables of a FAT
// reader that may gain an entry for every directory of a volume: no allocation per entry, so a
// table of a hundred thousand clusters is built, searched and released at the cost of a few
// arrays.
#ifndef FRESH_PLATFORM_CLUSTER_MAP_H_
#define FRESH_PLATFORM_CLUSTER_MAP_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fresh {

class ClusterMap {
 public:
  // Adds `key` with `value` unless the map holds `key`; true when it was added.
  bool TryEmplace(uint32_t key, uint64_t value);

  // The value of `key`, or nullptr; valid until the next change of the map.
  const uint64_t* Find(uint32_t key) const;

  std::size_t size() const { return size_; }

  // Forgets every key. A map that had grown past a few dozen keys gives its storage back, so
  // that clearing a map that is reused for every directory costs little whatever the largest
  // directory was.
  void Clear();

 private:
  struct Slot {
    uint64_t value = 0;
    uint32_t key = 0;
    bool used = false;
  };

  std::size_t Home(uint32_t key) const;
  void Grow();

  std::vector<Slot> slots_;  // a power of two of them, at most half used; linear probing
  std::size_t size_ = 0;
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_CLUSTER_MAP_H_
