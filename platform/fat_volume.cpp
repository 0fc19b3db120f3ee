#include "platform/fat_volume.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/cluster_map.h"
#include "platform/dos_name.h"
#include "platform/dos_types.h"
#include "platform/fat_name_index.h"
#include "platform/short_alias.h"
#include "platform/vfat_name.h"

namespace fresh {
namespace {

constexpr std::size_t kEntrySize = 32;
// FAT caps a directory at 65536 entries; a chain that runs on past that is damaged.
constexpr uint64_t kMaxDirectoryEntries = 65536;
constexpr uint8_t kDeletedMark = 0xE5;
// A name whose first byte really is 0xE5 is stored with 0x05 so as not to read as deleted.
constexpr uint8_t kEscapedE5 = 0x05;
constexpr uint8_t kLongNameSlot = kReadOnly | kHidden | kSystem | kVolumeLabel;
constexpr uint8_t kLongNameBits = 0x3F;
// Directory sectors are visited in runs of consecutive clusters of up to this many bytes.
constexpr std::size_t kRunBytes = 64 * 1024;
// Everything is read through a few aligned windows of the volume, the least recently used one
// replaced: one read call then serves the FAT entries of thousands of clusters, or many small
// directories that lie side by side, as they do when made one after another. 1 MiB in all.
constexpr std::size_t kWindowBytes = 128 * 1024;
constexpr std::size_t kWindows = 8;
// A reader that goes down through the volume has the source fetch this much below it ahead.
constexpr uint64_t kReadBehindBytes = 2 * 1024 * 1024;
// The directories and subdirectory names kept for resolving paths without reading directories
// again; past this many of both the kept ones are dropped and read again as needed, so memory
// stays bounded on any volume.
constexpr std::size_t kMaxRemembered = 1 << 18;
// FAT32 entries are 28 bits wide, and the values from 0x0FFFFFF7 up mark bad clusters and ends.
constexpr uint64_t kMaxFat32Cluster = 0x0FFFFFF6;
// The owner recorded for the root directory's own first cluster: no entry names it.
constexpr uint64_t kRootOwner = ~uint64_t{0};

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

// `text` as shown: where bytes from 0x80 form the UTF-8 of a C1 control or a bidirectional
// mark, which a terminal would obey, the whole sequence becomes one "_"; every other byte that
// `keep` refuses becomes "_" too.
template <typename Keep>
std::string Shown(std::string_view text, const Keep& keep) {
  std::string shown;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t unsafe = UnsafeSequenceLength(text, i); unsafe != 0) {
      shown += '_';
      i += unsafe;
      continue;
    }
    shown += keep(text[i]) ? text[i] : '_';
    ++i;
  }
  return shown;
}

// One field of a name as shown: every byte that DOS does not allow in a name (a control byte,
// a blank inside the name, a lower-case letter, \ / * ? . and the like) becomes "_", so that
// nothing stored in an image can reach a terminal as a control sequence or read as a path
// separator or wildcard. Bytes from 0x80 are the code page's letters and stay, one by one,
// unless they form an unsafe sequence (see Shown).
std::string ShownField(std::string_view field) {
  return Shown(TrimTrailingBlanks(field), IsShortNameChar);
}

// The entry's name as the drive lists it and answers to: "NAME.EXT", or "." and "..".
std::string FileName(const uint8_t* entry) {
  const std::string raw = RawName(entry);
  const std::string_view base = std::string_view(raw).substr(0, 8);
  const std::string_view extension = std::string_view(raw).substr(8);
  if (TrimTrailingBlanks(extension).empty() && (base == ".       " || base == "..      ")) {
    return std::string(TrimTrailingBlanks(base));
  }
  std::string name = ShownField(base);
  if (name.empty()) name.push_back('_');
  const std::string shown_extension = ShownField(extension);
  if (!shown_extension.empty()) {
    name += '.';
    name += shown_extension;
  }
  return name;
}

// A label may hold blanks and any printable byte; control bytes are replaced, and so are the
// UTF-8 sequences of C1 controls and bidirectional marks, each by one "_".
std::string LabelText(const uint8_t* entry) {
  return Shown(TrimTrailingBlanks(RawName(entry)), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7F;
  });
}

// A label in the form a directory search gives it: 8 characters, then "." and the rest.
std::string LabelEntryName(const uint8_t* entry) {
  std::string label = LabelText(entry);
  if (label.size() > 8) label.insert(8, 1, '.');
  return label;
}

// The long name of an entry without sound slots: its 8.3 name, with the letters of the name
// and of the extension in lower case where the entry's case bits (byte 12: 0x08 the name,
// 0x10 the extension) say so, as Windows NT and Linux show "readme.txt" stored so.
std::string CasedShortName(std::string name, uint8_t case_bits) {
  const std::size_t dot = name == "." || name == ".." ? name.size() : name.find('.');
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool lower = (case_bits & (i < dot ? 0x08 : 0x10)) != 0;
    if (lower && name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<char>(name[i] + 32);
  }
  return name;
}

bool IsLongNameSlot(const uint8_t* raw) { return (raw[11] & kLongNameBits) == kLongNameSlot; }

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

// A search over a directory read at its start: the entries found before any damage, then the
// code that the damage gave.
class FatVolumeImpl : public FatVolume {
 public:
  FatVolumeImpl(std::unique_ptr<BlockSource> source, const Geometry& geometry)
      : source_(std::move(source)), geometry_(geometry) {
    if (geometry_.fat_bits == 32) owners_.TryEmplace(geometry_.root_cluster, kRootOwner);
  }

  int fat_bits() const override { return geometry_.fat_bits; }

  uint16_t StartSearch(const DirPath& dir, const SearchFilter& filter,
                       std::unique_ptr<DirectorySearch>* search) override {
    Location where;
    if (const uint16_t status = Resolve(dir, &where, /*enter=*/true); status != 0) return status;
    std::vector<DosEntry> found;
    const uint16_t status = CollectFrom(where, filter, &found);
    *search = NewListedSearch(std::move(found), status != 0 ? status : kNoMoreEntries);
    return 0;
  }

  uint16_t CheckDirectory(const DirPath& dir) override {
    Location where;
    return Resolve(dir, &where, /*enter=*/false);
  }

  std::string VolumeLabel() override {
    std::string label;
    Scan(RootLocation(), [&](const uint8_t* raw, uint64_t) {
      if ((raw[11] & kVolumeLabel) == 0) return true;
      label = LabelText(raw);
      return false;
    });
    return label;
  }

 private:
  struct Window {
    bool valid = false;
    uint64_t start = 0;  // byte offset in the source, a multiple of kWindowBytes
    uint64_t last_use = 0;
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

  static bool IsSubdirectory(const uint8_t* raw, const std::string& name) {
    return (raw[11] & kDirectory) != 0 && (raw[11] & kVolumeLabel) == 0 && name != "." &&
           name != "..";
  }

  Location RootLocation() const {
    Location root;
    root.is_root = true;
    root.fixed_root = geometry_.fat_bits != 32;
    root.first_cluster = geometry_.root_cluster;
    return root;
  }

  bool ValidCluster(uint32_t cluster) const {
    return cluster >= 2 && cluster <= geometry_.max_cluster;
  }

  uint16_t CollectFrom(const Location& where, const SearchFilter& filter,
                       std::vector<DosEntry>* found) {
    // A directory read whole is remembered for the paths through it, unless it already is.
    const uint32_t key = IndexKey(where);
    const bool remember = !index_.StatusOf(key).has_value();
    if (remember) MakeRoom();
    const bool long_names = filter.WantsLongNames();
    collect_long_names_ = long_names;
    const uint16_t status = Scan(where, [&](const uint8_t* raw, uint64_t offset) {
      const uint8_t attribute = raw[11];
      const bool label = (attribute & kVolumeLabel) != 0;
      // The volume's label lives in the root; elsewhere a label entry is debris.
      if (label && !where.is_root) return true;
      std::string name = label ? LabelEntryName(raw) : FileName(raw);
      if (remember) Remember(key, raw, offset, name);
      std::string long_name;
      if (long_names) {
        long_name = label                ? name
                    : long_name_.empty() ? CasedShortName(name, raw[12])
                                         : std::move(long_name_);
      }
      if (!filter.Accepts(name, attribute, long_name)) return true;
      const int64_t size = (attribute & (kDirectory | kVolumeLabel)) != 0 ? 0 : Le32(raw + 28);
      found->push_back({std::move(name), attribute, Stamp(raw), size, std::move(long_name)});
      return true;
    });
    collect_long_names_ = false;
    if (remember) index_.AddDirectory(key, status);
    return status;
  }

  uint32_t IndexKey(const Location& where) const {
    // Cluster 0 never starts a directory that can be read, so it stands for the fixed root.
    return where.fixed_root ? 0 : where.first_cluster;
  }

  // Drops what is remembered unless there is room for one more directory of the most entries
  // FAT allows.
  void MakeRoom() {
    if (index_.size() + kMaxDirectoryEntries + 1 > kMaxRemembered) index_.Clear();
  }

  // Remembers the entry of the directory `key` being read when it names a subdirectory.
  void Remember(uint32_t key, const uint8_t* raw, uint64_t offset, const std::string& name) {
    if (!IsSubdirectory(raw, name)) return;
    const FatSubdirectory child{FirstCluster(raw, geometry_.fat_bits), offset};
    // The first entry of a name is the one a search by that name finds.
    if (!index_.AddName(key, name, child)) return;
    // The first entry to name a cluster owns it; any other is a cross-link.
    if (ValidCluster(child.first_cluster)) owners_.TryEmplace(child.first_cluster, offset);
  }

  // The status of the directory at `where` as remembered, read now unless it is; nothing with
  // *status set when the directory's start cannot be read at all.
  std::optional<uint16_t> IndexOf(const Location& where, uint16_t* status) {
    if (!where.fixed_root && !ValidCluster(where.first_cluster)) {
      *status = kGeneralFailure;
      return std::nullopt;
    }
    const uint32_t key = IndexKey(where);
    if (const std::optional<uint16_t> known = index_.StatusOf(key)) return known;
    MakeRoom();
    const uint16_t read = Scan(where, [&](const uint8_t* raw, uint64_t offset) {
      if ((raw[11] & kVolumeLabel) == 0) Remember(key, raw, offset, FileName(raw));
      return true;
    });
    index_.AddDirectory(key, read);
    return read;
  }

  // Finds the directory that `dir` names, one component at a time from the root, through the
  // remembered indexes. A directory whose first cluster another entry reached first is a
  // cross-link: it cannot be entered (162), though a check that it exists succeeds when it is
  // the last component, as for any directory that exists but cannot be read.
  uint16_t Resolve(const DirPath& dir, Location* where, bool enter) {
    if (dir.size() > kMaxFatDepth) return kPathNotFound;
    Location current = RootLocation();
    for (std::size_t i = 0; i < dir.size(); ++i) {
      uint16_t status = 0;
      const std::optional<uint16_t> read = IndexOf(current, &status);
      if (!read) return status;
      const FatSubdirectory* found = index_.Find(IndexKey(current), dir[i]);
      if (found == nullptr) return *read != 0 ? *read : kPathNotFound;
      const FatSubdirectory child = *found;
      const uint64_t* owner = owners_.Find(child.first_cluster);
      const bool cross_link = owner != nullptr && *owner != child.entry_offset;
      if (cross_link && (enter || i + 1 < dir.size())) return kGeneralFailure;
      current = Location{};
      current.first_cluster = child.first_cluster;
    }
    *where = current;
    return 0;
  }

  // The window that starts at `start`, read now unless it is held; nullptr when it cannot be
  // read (the source ends inside it, or a read error).
  const Window* WindowAt(uint64_t start) {
    ++use_clock_;
    Window* victim = &windows_[0];
    for (Window& window : windows_) {
      if (window.valid && window.start == start) {
        window.last_use = use_clock_;
        return &window;
      }
      if (!window.valid || window.last_use < victim->last_use) victim = &window;
    }
    victim->valid = false;
    ReadBehindIfGoingDown(start);
    victim->bytes.resize(std::min<uint64_t>(kWindowBytes, source_->Size() - start));
    if (!source_->Read(start, victim->bytes.data(), victim->bytes.size())) return nullptr;
    victim->valid = true;
    victim->start = start;
    victim->last_use = use_clock_;
    return victim;
  }

  // A walk goes down through the volume where it visits the directories made last first, as a
  // walk with a stack of pending directories does; the system's read-ahead follows only reads
  // that go up. So when the window just above the one about to be read is held, the source is
  // asked to fetch the kReadBehindBytes below ahead, again each time half of that is used.
  void ReadBehindIfGoingDown(uint64_t start) {
    if (start == 0) return;
    const bool above_held = std::any_of(windows_.begin(), windows_.end(), [&](const Window& w) {
      return w.valid && w.start == start + kWindowBytes;
    });
    if (!above_held) return;
    // Asked for already: the bytes below down to half the span, or to the volume's start.
    if (start >= behind_low_ && start <= behind_high_ &&
        (behind_low_ == 0 || start - behind_low_ >= kReadBehindBytes / 2)) {
      return;
    }
    behind_low_ = start > kReadBehindBytes ? start - kReadBehindBytes : 0;
    behind_high_ = start;
    source_->ReadSoon(behind_low_, behind_high_ - behind_low_);
  }

  // Copies the `size` bytes at `offset` through the windows. False when any lies past the
  // source's end or cannot be read.
  bool Read(uint64_t offset, uint8_t* out, std::size_t size) {
    const uint64_t source_size = source_->Size();
    if (offset > source_size || size > source_size - offset) return false;
    while (size > 0) {
      const uint64_t start = offset / kWindowBytes * kWindowBytes;
      const Window* window = WindowAt(start);
      // A window that cannot be read whole may still hold the bytes asked for.
      if (window == nullptr) return source_->Read(offset, out, size);
      const std::size_t skip = static_cast<std::size_t>(offset - start);
      const std::size_t count = std::min(size, window->bytes.size() - skip);
      std::memcpy(out, window->bytes.data() + skip, count);
      offset += count;
      out += count;
      size -= count;
    }
    return true;
  }

  // The `size` bytes at `offset`, where they lie in a window when one holds them all, else
  // copied into run_; nullptr when any lies past the source's end or cannot be read. Valid until
  // the next read of the volume.
  const uint8_t* View(uint64_t offset, std::size_t size) {
    const uint64_t source_size = source_->Size();
    if (offset > source_size || size > source_size - offset) return nullptr;
    const uint64_t start = offset / kWindowBytes * kWindowBytes;
    const std::size_t skip = static_cast<std::size_t>(offset - start);
    if (size <= kWindowBytes - skip) {
      const Window* window = WindowAt(start);
      if (window != nullptr && size <= window->bytes.size() - skip) {
        return window->bytes.data() + skip;
      }
    }
    run_.resize(size);
    return Read(offset, run_.data(), size) ? run_.data() : nullptr;
  }

  // The `size` FAT bytes at `offset` from the start of the FAT copy in use; false when any of
  // them lies past the FAT's end or cannot be read.
  bool ReadFatBytes(uint64_t offset, uint8_t* out, std::size_t size) {
    const uint64_t fat_size = geometry_.fat_sectors * geometry_.bytes_per_sector;
    if (offset > fat_size || size > fat_size - offset) return false;
    return Read(geometry_.fat_start * geometry_.bytes_per_sector + offset, out, size);
  }

  // The cluster after `cluster` in its chain; `cluster` must be a valid cluster number.
  Step NextCluster(uint32_t cluster, uint32_t* next) {
    const uint64_t offset = geometry_.fat_bits == 12   ? cluster + cluster / 2
                            : geometry_.fat_bits == 16 ? uint64_t{cluster} * 2
                                                       : uint64_t{cluster} * 4;
    const std::size_t width = geometry_.fat_bits == 32 ? 4 : 2;
    uint8_t bytes[4] = {};
    if (!ReadFatBytes(offset, bytes, width)) return Step::kBroken;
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

  using Visitor = std::function<bool(const uint8_t* raw, uint64_t offset)>;
  enum class Visit { kMore, kDone, kFailed };

  // Reads `count` sectors from `first` in runs of up to kRunBytes and visits their live
  // entries, at most `limit` counted in *seen. kDone when the directory ends (a 0x00 entry, or
  // the visitor stops), kFailed when a sector cannot be read.
  Visit VisitSectors(uint64_t first, uint64_t count, uint64_t limit, uint64_t* seen,
                     const Visitor& visit) {
    const uint64_t sector_bytes = geometry_.bytes_per_sector;
    const uint64_t per_run = std::max<uint64_t>(1, kRunBytes / sector_bytes);
    while (count > 0) {
      const uint64_t sectors = std::min(count, per_run);
      const std::size_t size = sectors * sector_bytes;
      const uint64_t start = first * sector_bytes;
      const uint8_t* bytes = View(start, size);
      if (bytes == nullptr) {
        // Visit what can be read before the sector that cannot.
        if (sectors == 1) return Visit::kFailed;
        for (uint64_t s = 0; s < sectors; ++s) {
          const Visit result = VisitSectors(first + s, 1, limit, seen, visit);
          if (result != Visit::kMore) return result;
        }
        return Visit::kMore;
      }
      // The visitor reads nothing of the volume, so `bytes` stays valid throughout.
      for (std::size_t at = 0; at < size; at += kEntrySize) {
        if (*seen >= limit) return Visit::kMore;
        ++*seen;
        const uint8_t* raw = bytes + at;
        if (raw[0] == 0x00) return Visit::kDone;
        if (raw[0] == kDeletedMark) {
          vfat_.Reset();
          continue;
        }
        if (IsLongNameSlot(raw)) {
          if (collect_long_names_) vfat_.AddSlot(raw);
          continue;
        }
        if (collect_long_names_) long_name_ = vfat_.TakeFor(raw);
        if (!visit(raw, start + at)) return Visit::kDone;
      }
      first += sectors;
      count -= sectors;
    }
    return Visit::kMore;
  }

  // Calls `visit` with each live 32-byte entry of the directory at `where` and its offset on
  // the volume, in on-disk order, until it returns false or the directory ends. Returns 0, or
  // the DOS code of the damage that stopped the walk after the entries before it were visited.
  uint16_t Scan(const Location& where, const Visitor& visit) {
    uint64_t seen = 0;
    vfat_.Reset();
    if (where.fixed_root) {
      const uint64_t root_sectors =
          (uint64_t{geometry_.root_entries} * kEntrySize + geometry_.bytes_per_sector - 1) /
          geometry_.bytes_per_sector;
      const Visit result =
          VisitSectors(geometry_.root_start, root_sectors, geometry_.root_entries, &seen, visit);
      return result == Visit::kFailed ? kGeneralFailure : 0;
    }

    uint32_t cluster = where.first_cluster;
    if (!ValidCluster(cluster)) return kGeneralFailure;
    // A chain that comes back to a cluster loops: the damage is met there, so no entry is
    // handed out twice. The set stays small: a directory of 65536 entries spans at most 4096
    // clusters.
    chain_.Clear();
    chain_.TryEmplace(cluster, 0);
    const uint64_t per_run = std::max<uint64_t>(
        1, kRunBytes / (uint64_t{geometry_.bytes_per_sector} * geometry_.sectors_per_cluster));
    while (true) {
      // A run of consecutive clusters, read at once; the step that ended it says what follows.
      const uint32_t run_start = cluster;
      uint64_t run_clusters = 1;
      uint32_t next = 0;
      Step step = Step::kNext;
      while (true) {
        step = NextCluster(cluster, &next);
        if (step == Step::kNext && !chain_.TryEmplace(next, 0)) step = Step::kBroken;
        if (step != Step::kNext || next != cluster + 1 || run_clusters == per_run) break;
        cluster = next;
        ++run_clusters;
      }
      const uint64_t first =
          geometry_.data_start + uint64_t{run_start - 2} * geometry_.sectors_per_cluster;
      const uint64_t run_sectors = run_clusters * geometry_.sectors_per_cluster;
      const uint64_t run_entries = run_sectors * geometry_.bytes_per_sector / kEntrySize;
      const uint64_t seen_before = seen;
      const Visit result = VisitSectors(first, run_sectors, kMaxDirectoryEntries, &seen, visit);
      if (result == Visit::kDone) return 0;
      // A directory with room for more entries than FAT allows is damaged.
      if (result == Visit::kFailed || seen_before + run_entries > kMaxDirectoryEntries) {
        return kGeneralFailure;
      }
      switch (step) {
        case Step::kEnd:
          return 0;
        case Step::kBroken:
          return kGeneralFailure;
        case Step::kNext:
          cluster = next;
          break;
      }
    }
  }

  std::unique_ptr<BlockSource> source_;
  Geometry geometry_;
  std::array<Window, kWindows> windows_;
  uint64_t use_clock_ = 0;
  // The span the source was last asked to fetch ahead below a reader going down.
  uint64_t behind_low_ = 0;
  uint64_t behind_high_ = 0;
  std::vector<uint8_t> run_;
  // The clusters of the chain being walked by Scan.
  ClusterMap chain_;
  // Long names: gathered from the slots while a search that wants them runs; long_name_ is
  // that of the short entry being visited (empty when its slots spell none).
  bool collect_long_names_ = false;
  VfatNameAssembler vfat_;
  std::string long_name_;
  // Paths resolve through this without reading a directory twice, so a walk that visits
  // every directory costs the same per directory however wide its parent is.
  FatNameIndex index_;
  // The entry that first named each directory cluster, by its offset: bounded by the cluster
  // count, since each key is a cluster.
  ClusterMap owners_;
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
