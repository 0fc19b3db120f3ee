#include "platform/fat_name_index.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace fresh {
namespace {

constexpr std::size_t kFirstCapacity = 64;
constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;

uint64_t Mix(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * kMultiplier;
  return hash ^ (hash >> 29);
}

// What a slot keeps of a name's hash to pass over most other names without reading their
// records: the high half, since the low bits choose the slot.
uint32_t Tag(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

}  // namespace

uint64_t FatNameIndex::Hash(uint32_t directory, std::string_view name) {
  // The name, at most 12 bytes, as two words padded with zeros; its length goes into the
  // second so that names which differ only by trailing NULs differ in hash too.
  unsigned char bytes[16] = {};
  std::memcpy(bytes, name.data(), name.size());
  bytes[15] = static_cast<unsigned char>(name.size());
  uint64_t low = 0;
  uint64_t high = 0;
  std::memcpy(&low, bytes, 8);
  std::memcpy(&high, bytes + 8, 8);
  return Mix(Mix(Mix(directory, low), high), 0);
}

bool FatNameIndex::Matches(const Record& record, uint32_t directory, std::string_view name) const {
  return record.directory == directory && record.name_size == name.size() &&
         std::memcmp(record.name, name.data(), name.size()) == 0;
}

bool FatNameIndex::AddName(uint32_t directory, std::string_view name,
                           const FatSubdirectory& subdirectory) {
  if (name.size() > kMaxNameBytes) return false;
  if ((records_.size() + 1) * 2 > slots_.size()) Grow();
  const uint64_t hash = Hash(directory, name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (slot.record == 0) {
      Record record;
      record.subdirectory = subdirectory;
      record.directory = directory;
      record.name_size = static_cast<uint8_t>(name.size());
      std::memcpy(record.name, name.data(), name.size());
      records_.push_back(record);
      slot = Slot{Tag(hash), static_cast<uint32_t>(records_.size())};
      return true;
    }
    if (slot.hash == Tag(hash) && Matches(records_[slot.record - 1], directory, name)) {
      return false;
    }
  }
}

void FatNameIndex::AddDirectory(uint32_t directory, uint16_t status) {
  statuses_.TryEmplace(directory, status);
}

std::optional<uint16_t> FatNameIndex::StatusOf(uint32_t directory) const {
  const uint64_t* status = statuses_.Find(directory);
  if (status == nullptr) return std::nullopt;
  return static_cast<uint16_t>(*status);
}

const FatSubdirectory* FatNameIndex::Find(uint32_t directory, std::string_view name) const {
  if (records_.empty() || name.size() > kMaxNameBytes) return nullptr;
  // A walk looks its directories up in the order of their entries or the reverse, each one
  // twice in a row (entered, then searched): the record found last and its two neighbours are
  // tried first, since they lie in memory just touched.
  const std::size_t near = last_found_ == 0 ? 0 : last_found_ - 1;
  for (const std::size_t at : {near, near - 1, near + 1}) {
    if (at < records_.size() && Matches(records_[at], directory, name)) {
      last_found_ = at + 1;
      return &records_[at].subdirectory;
    }
  }
  const uint64_t hash = Hash(directory, name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.record == 0) return nullptr;
    if (slot.hash == Tag(hash)) {
      const Record& record = records_[slot.record - 1];
      if (Matches(record, directory, name)) {
        last_found_ = slot.record;
        return &record.subdirectory;
      }
    }
  }
}

void FatNameIndex::Clear() {
  records_.clear();
  last_found_ = 0;
  std::fill(slots_.begin(), slots_.end(), Slot{});
  statuses_.Clear();
}

void FatNameIndex::Grow() {
  slots_.assign(std::max(kFirstCapacity, slots_.size() * 2), Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const Record& record = records_[i];
    const uint64_t hash = Hash(record.directory, std::string_view(record.name, record.name_size));
    std::size_t at = hash & mask;
    while (slots_[at].record != 0) at = (at + 1) & mask;
    slots_[at] = Slot{Tag(hash), static_cast<uint32_t>(i + 1)};
  }
}

}  // namespace fresh
