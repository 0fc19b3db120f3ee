#include "platform/fat_volume.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/dos_types.h"

namespace fresh {
namespace {

constexpr std::size_t kEntrySize = 32;
// FAT caps a directory at 65536 entries; a chain that runs on past that is damaged.
constexpr uint64_t kMaxDirectoryEntries = 65536;
constexpr uint8_t kDeletedMark = 0xE5;
// A name whose first byte really is 0xE5 is stored with 0x05 so as not to read as deleted.
constexpr uint8_t kEscapedE5 = 0x05;
constexpr uint8_t kLongNameSlot = kReadOnly | kHidden | kSystem | kVolumeLabel;
constexpr uint8_t kStoredAttributeBits = 0x3F;
constexpr std::size_t kFatCacheSectors = 8;
// FAT32 entries are 28 bits wide, and the values from 0x0FFFFFF7 up mark bad clusters and ends.
constexpr uint64_t kMaxFat32Cluster = 0x0FFFFFF6;

class MemoryBlockSource : public BlockSource {
 public:
  explicit MemoryBlockSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  bool Read(uint64_t offset, void* out, std::size_t size) override {
    if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
    if (size != 0) std::memcpy(out, bytes_.data() + offset, size);
    return true;
  }
  uint64_t Size() override { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool IsPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

std::string_view TrimTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The 11 name bytes of an entry, with the 0x05 escape undone.
std::string RawName(const uint8_t* entry) {
  std::string raw(reinterpret_cast<const char*>(entry), 11);
  if (entry[0] == kEscapedE5) raw[0] = static_cast<char>(kDeletedMark);
  return raw;
}

std::string FileName(const uint8_t* entry) {
  const std::string raw = RawName(entry);
  const std::string_view base = TrimTrailingBlanks(std::string_view(raw).substr(0, 8));
  const std::string_view extension = TrimTrailingBlanks(std::string_view(raw).substr(8));
  std::string name(base);
  if (!extension.empty()) {
    name += '.';
    name += extension;
  }
  return name;
}

std::string LabelText(const uint8_t* entry) {
  return std::string(TrimTrailingBlanks(RawName(entry)));
}

// A label in the form a directory search gives it: 8 characters, then "." and the rest.
std::string LabelEntryName(const uint8_t* entry) {
  std::string label = LabelText(entry);
  if (label.size() > 8) label.insert(8, 1, '.');
  return label;
}

// What a directory is made of: the fixed root of FAT12/16, or a cluster chain.
struct Location {
  bool fixed_root = false;
  uint32_t first_cluster = 0;
  bool is_root = false;
};

// Where the volume's regions lie, in sectors, as the boot sector gives them.
struct Geometry {
  uint32_t bytes_per_sector = 0;
  uint32_t sectors_per_cluster = 0;
  uint64_t fat_start = 0;  // the FAT copy that is read
  uint64_t fat_sectors = 0;
  uint64_t root_start = 0;  // the fixed root; FAT12/16 only
  uint32_t root_entries = 0;
  uint64_t data_start = 0;
  uint32_t max_cluster = 0;   // highest cluster number that the chains may use
  uint32_t root_cluster = 0;  // FAT32 only
  int fat_bits = 0;
};

enum class Step { kNext, kEnd, kBroken };

class FatVolumeImpl : public FatVolume {
 public:
  FatVolumeImpl(std::unique_ptr<BlockSource> source, const Geometry& geometry)
      : source_(std::move(source)), geometry_(geometry) {
    for (CachedSector& cached : fat_cache_) cached.bytes.resize(geometry_.bytes_per_sector);
  }

  int fat_bits() const override { return geometry_.fat_bits; }

  uint16_t ListDirectory(const DirPath& dir, const SearchFilter& filter,
                         std::vector<DosEntry>* entries) override {
    Location where;
    if (const uint16_t status = Resolve(dir, &where); status != 0) return status;
    std::vector<DosEntry> found;
    const uint16_t status = Scan(where, [&](const uint8_t* raw) {
      const uint8_t attribute = raw[11] & kStoredAttributeBits;
      const bool label = (attribute & kVolumeLabel) != 0;
      // The volume's label lives in the root; elsewhere a label entry is debris.
      if (label && !where.is_root) return true;
      std::string name = label ? LabelEntryName(raw) : FileName(raw);
      if (!filter.Accepts(name, attribute)) return true;
      const int64_t size = (attribute & (kDirectory | kVolumeLabel)) != 0 ? 0 : Le32(raw + 28);
      found.push_back({std::move(name), attribute, Stamp(raw), size});
      return true;
    });
    if (status != 0) return status;
    entries->insert(entries->end(), std::make_move_iterator(found.begin()),
                    std::make_move_iterator(found.end()));
    return 0;
  }

  uint16_t CheckDirectory(const DirPath& dir) override {
    Location where;
    return Resolve(dir, &where);
  }

  std::string VolumeLabel() override {
    std::string label;
    Scan(RootLocation(), [&](const uint8_t* raw) {
      if ((raw[11] & kVolumeLabel) == 0) return true;
      label = LabelText(raw);
      return false;
    });
    return label;
  }

 private:
  struct CachedSector {
    bool valid = false;
    uint64_t sector = 0;
    std::vector<uint8_t> bytes;
  };

  static uint32_t Stamp(const uint8_t* raw) {
    return (static_cast<uint32_t>(Le16(raw + 24)) << 16) | Le16(raw + 22);
  }

  static uint32_t FirstCluster(const uint8_t* raw, int fat_bits) {
    const uint32_t low = Le16(raw + 26);
    // The high half is only a cluster number on FAT32; FAT12/16 put other things there.
    return fat_bits == 32 ? ((static_cast<uint32_t>(Le16(raw + 20)) << 16) | low) : low;
  }

  Location RootLocation() const {
    Location root;
    root.is_root = true;
    root.fixed_root = geometry_.fat_bits != 32;
    root.first_cluster = geometry_.root_cluster;
    return root;
  }

  bool ReadSector(uint64_t sector, uint8_t* out) {
    const uint64_t size = geometry_.bytes_per_sector;
    return source_->Read(sector * size, out, size);
  }

  bool ReadFatByte(uint64_t offset, uint8_t* out) {
    const uint64_t sector = geometry_.fat_start + offset / geometry_.bytes_per_sector;
    CachedSector& cached = fat_cache_[sector % kFatCacheSectors];
    if (!cached.valid || cached.sector != sector) {
      cached.valid = false;
      if (!ReadSector(sector, cached.bytes.data())) return false;
      cached.valid = true;
      cached.sector = sector;
    }
    *out = cached.bytes[offset % geometry_.bytes_per_sector];
    return true;
  }

  // The cluster after `cluster` in its chain; `cluster` must be a valid cluster number.
  Step NextCluster(uint32_t cluster, uint32_t* next) {
    const uint64_t offset = geometry_.fat_bits == 12   ? cluster + cluster / 2
                            : geometry_.fat_bits == 16 ? uint64_t{cluster} * 2
                                                       : uint64_t{cluster} * 4;
    const std::size_t width = geometry_.fat_bits == 32 ? 4 : 2;
    uint8_t bytes[4] = {};
    for (std::size_t i = 0; i < width; ++i) {
      if (!ReadFatByte(offset + i, &bytes[i])) return Step::kBroken;
    }
    uint32_t value = 0;
    uint32_t end_of_chain = 0;
    if (geometry_.fat_bits == 12) {
      value = Le16(bytes);
      value = (cluster & 1) != 0 ? value >> 4 : value & 0xFFF;
      end_of_chain = 0xFF8;
    } else if (geometry_.fat_bits == 16) {
      value = Le16(bytes);
      end_of_chain = 0xFFF8;
    } else {
      value = Le32(bytes) & 0x0FFFFFFF;
      end_of_chain = 0x0FFFFFF8;
    }
    if (value >= end_of_chain) return Step::kEnd;
    // Free, reserved, bad, or outside the data area: the chain is broken.
    if (value < 2 || value > geometry_.max_cluster) return Step::kBroken;
    *next = value;
    return Step::kNext;
  }

  // Calls `visit` with each live 32-byte entry of the directory at `where`, in on-disk order,
  // until it returns false or the directory ends. Returns 0 or a DOS code.
  uint16_t Scan(const Location& where, const std::function<bool(const uint8_t*)>& visit) {
    std::vector<uint8_t> sector(geometry_.bytes_per_sector);
    const std::size_t per_sector = geometry_.bytes_per_sector / kEntrySize;
    uint64_t seen = 0;
    bool done = false;
    // Visits the entries of one sector; false when the directory ends or the visitor stops.
    auto visit_sector = [&](uint64_t limit) {
      for (std::size_t i = 0; i < per_sector && seen < limit; ++i, ++seen) {
        const uint8_t* raw = sector.data() + i * kEntrySize;
        if (raw[0] == 0x00) return false;
        if (raw[0] == kDeletedMark) continue;
        if ((raw[11] & kStoredAttributeBits) == kLongNameSlot) continue;
        if (!visit(raw)) return false;
      }
      return true;
    };

    if (where.fixed_root) {
      const uint64_t root_sectors =
          (uint64_t{geometry_.root_entries} * kEntrySize + geometry_.bytes_per_sector - 1) /
          geometry_.bytes_per_sector;
      for (uint64_t s = 0; s < root_sectors && !done; ++s) {
        if (!ReadSector(geometry_.root_start + s, sector.data())) return kGeneralFailure;
        done = !visit_sector(geometry_.root_entries);
      }
      return 0;
    }

    uint32_t cluster = where.first_cluster;
    if (cluster < 2 || cluster > geometry_.max_cluster) return kGeneralFailure;
    // A chain longer than the volume has clusters must loop.
    const uint64_t max_steps = uint64_t{geometry_.max_cluster} - 1;
    for (uint64_t step = 0;; ++step) {
      if (step >= max_steps) return kGeneralFailure;
      const uint64_t first =
          geometry_.data_start + uint64_t{cluster - 2} * geometry_.sectors_per_cluster;
      for (uint32_t s = 0; s < geometry_.sectors_per_cluster && !done; ++s) {
        if (seen >= kMaxDirectoryEntries) return kGeneralFailure;
        if (!ReadSector(first + s, sector.data())) return kGeneralFailure;
        done = !visit_sector(kMaxDirectoryEntries);
      }
      if (done) return 0;
      switch (NextCluster(cluster, &cluster)) {
        case Step::kEnd:
          return 0;
        case Step::kBroken:
          return kGeneralFailure;
        case Step::kNext:
          break;
      }
    }
  }

  // Finds the directory that `dir` names, one component at a time from the root.
  uint16_t Resolve(const DirPath& dir, Location* where) {
    if (dir.size() > kMaxFatDepth) return kPathNotFound;
    Location current = RootLocation();
    for (const std::string& component : dir) {
      bool found = false;
      const uint16_t status = Scan(current, [&](const uint8_t* raw) {
        const uint8_t attribute = raw[11];
        if ((attribute & kDirectory) == 0 || (attribute & kVolumeLabel) != 0) return true;
        if (FileName(raw) != component) return true;
        found = true;
        current = Location{};
        current.first_cluster = FirstCluster(raw, geometry_.fat_bits);
        return false;
      });
      if (status != 0) return status;
      if (!found) return kPathNotFound;
    }
    *where = current;
    return 0;
  }

  std::unique_ptr<BlockSource> source_;
  Geometry geometry_;
  std::array<CachedSector, kFatCacheSectors> fat_cache_;
};

// Checks the boot sector and works out the regions of the volume, or says what is wrong.
bool ReadGeometry(BlockSource& source, Geometry* geometry, std::string* error) {
  uint8_t boot[512];
  if (!source.Read(0, boot, sizeof boot)) {
    *error = "cannot read the boot sector";
    return false;
  }
  const uint32_t bytes_per_sector = Le16(boot + 11);
  const uint32_t sectors_per_cluster = boot[13];
  const uint32_t reserved_sectors = Le16(boot + 14);
  const uint32_t fat_count = boot[16];
  const uint32_t root_entries = Le16(boot + 17);
  const uint64_t total_sectors = Le16(boot + 19) != 0 ? Le16(boot + 19) : Le32(boot + 32);
  const bool small_fat_field = Le16(boot + 22) != 0;
  const uint64_t fat_sectors = small_fat_field ? Le16(boot + 22) : Le32(boot + 36);

  if (!IsPowerOfTwo(bytes_per_sector) || bytes_per_sector < 512 || bytes_per_sector > 4096 ||
      !IsPowerOfTwo(sectors_per_cluster) || reserved_sectors == 0 || fat_count == 0 ||
      total_sectors == 0 || fat_sectors == 0) {
    *error = "no FAT file system (the boot sector holds no valid BIOS parameter block)";
    return false;
  }
  const uint64_t root_sectors =
      (uint64_t{root_entries} * kEntrySize + bytes_per_sector - 1) / bytes_per_sector;
  const uint64_t data_start = reserved_sectors + fat_count * fat_sectors + root_sectors;
  if (data_start >= total_sectors || (total_sectors - data_start) / sectors_per_cluster == 0) {
    *error = "no FAT file system (its regions do not fit in the volume)";
    return false;
  }
  const uint64_t clusters = (total_sectors - data_start) / sectors_per_cluster;
  const int fat_bits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
  if (fat_bits == 32 ? (root_entries != 0 || small_fat_field) : root_entries == 0) {
    *error = "no FAT file system (its root directory does not fit its FAT type)";
    return false;
  }
  if (data_start * bytes_per_sector > source.Size()) {
    *error = "the FAT file system is cut short (its tables lie past the end)";
    return false;
  }

  uint32_t active_fat = 0;
  uint32_t root_cluster = 0;
  if (fat_bits == 32) {
    const uint16_t flags = Le16(boot + 40);
    // With mirroring off, bits 0-3 name the one FAT copy in use.
    if ((flags & 0x80) != 0 && (flags & 0x0F) < fat_count) active_fat = flags & 0x0F;
    root_cluster = Le32(boot + 44) & 0x0FFFFFFF;
  }
  // Cluster numbers run from 2; a FAT that is too short for them all bounds them too.
  const uint64_t fat_entries = fat_sectors * bytes_per_sector * 8 / fat_bits;
  uint64_t max_cluster = std::min<uint64_t>(clusters + 1, kMaxFat32Cluster);
  if (fat_entries < max_cluster + 1) max_cluster = fat_entries == 0 ? 0 : fat_entries - 1;
  if (fat_bits == 32 && (root_cluster < 2 || root_cluster > max_cluster)) {
    *error = "no FAT file system (its root directory cluster is out of range)";
    return false;
  }

  geometry->bytes_per_sector = bytes_per_sector;
  geometry->sectors_per_cluster = sectors_per_cluster;
  geometry->fat_start = reserved_sectors + uint64_t{active_fat} * fat_sectors;
  geometry->fat_sectors = fat_sectors;
  geometry->root_start = reserved_sectors + fat_count * fat_sectors;
  geometry->root_entries = root_entries;
  geometry->data_start = data_start;
  geometry->max_cluster = static_cast<uint32_t>(max_cluster);
  geometry->root_cluster = root_cluster;
  geometry->fat_bits = fat_bits;
  return true;
}

}  // namespace

std::unique_ptr<BlockSource> MakeMemoryBlockSource(std::vector<uint8_t> bytes) {
  return std::make_unique<MemoryBlockSource>(std::move(bytes));
}

std::unique_ptr<FatVolume> OpenFatVolume(std::unique_ptr<BlockSource> source, std::string* error) {
  Geometry geometry;
  if (!ReadGeometry(*source, &geometry, error)) return nullptr;
  return std::make_unique<FatVolumeImpl>(std::move(source), geometry);
}

}  // namespace fresh
