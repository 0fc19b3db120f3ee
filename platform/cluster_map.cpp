#include "platform/cluster_map.h"

#include <algorithm>
#include <utility>

namespace fresh {
namespace {

constexpr std::size_t kFirstCapacity = 16;
// Clear keeps storage of up to this many slots and releases more.
constexpr std::size_t kKeptCapacity = 64;
constexpr uint32_t kGroup = 8;

}  // namespace

std::size_t ClusterMap::Home(uint32_t key) const {
  // Clusters come in groups of kGroup neighbours, which share a stretch of the table so that a
  // walk from one directory to the next on the volume finds its slots in memory just touched;
  // Fibonacci hashing spreads the groups over the table.
  const uint64_t group = (uint64_t{key / kGroup} * 0x9E3779B97F4A7C15u) >> 32;
  return static_cast<std::size_t>(group * kGroup + key % kGroup) & (slots_.size() - 1);
}

bool ClusterMap::TryEmplace(uint32_t key, uint64_t value) {
  if ((size_ + 1) * 2 > slots_.size()) Grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = Home(key);; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (!slot.used) {
      slot = Slot{value, key, true};
      ++size_;
      return true;
    }
    if (slot.key == key) return false;
  }
}

const uint64_t* ClusterMap::Find(uint32_t key) const {
  if (size_ == 0) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = Home(key);; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (!slot.used) return nullptr;
    if (slot.key == key) return &slot.value;
  }
}

void ClusterMap::Clear() {
  if (slots_.size() > kKeptCapacity) {
    slots_ = {};
  } else if (size_ != 0) {
    std::fill(slots_.begin(), slots_.end(), Slot{});
  }
  size_ = 0;
}

void ClusterMap::Grow() {
  std::vector<Slot> old = std::exchange(slots_, {});
  slots_.resize(std::max(kFirstCapacity, old.size() * 2));
  size_ = 0;
  for (const Slot& slot : old) {
    if (slot.used) TryEmplace(slot.key, slot.value);
  }
}

}  // namespace fresh
