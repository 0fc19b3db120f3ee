/*
 * Decides whether the first sector of a block source holds an MBR, a GPT or no table, and fills a
 * PartitionTable after checking every extent it reads. ReadPartitionTable builds a TableReader,
 * whose Read first checks the MBR slots. It then either walks the primary slots and each extended
 * partition's chain of boot records, or, when a slot has the protective type, searches for a GPT
 * header at two places and up to two sector sizes. Every check reports through Fail into error_,
 * and on failure the caller's partition list is emptied. Helpers turn a partition into text for
 * the user, and a window source shows a byte range of another source from offset zero.
 */
#include "platform/partition_table.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace fresh {
namespace {

// Read takes this many bytes from offset 0 whatever the logical sector size, and every EBR read is
// the same size.
constexpr std::size_t kMbrSize = 512;
// Byte offset of the first of four slots; four 16-byte slots end at 510, where the two signature
// bytes begin.
constexpr std::size_t kMbrEntries = 446;
constexpr std::size_t kMbrEntrySize = 16;
constexpr uint8_t kProtectiveType = 0xEE;
// The GPT entry array is 16 KiB in practice; a header that declares more than this is refused
// before anything is read.
constexpr uint64_t kMaxGptArrayBytes = 1 << 20;
// ReadGptAt reads the type at bytes 0 to 15 and the first and last sector at 32 to 47 of each
// entry, all inside this minimum.
constexpr uint32_t kMinGptEntrySize = 128;
// What ReadGptAt says of a sector without the GPT signature, so that another place is tried.
constexpr const char* kNoGptHeader = "no GPT header";

// Little-endian readers build values byte by byte, so they work at any alignment and on any host
// byte order; Le32 and Le64 are built from the narrower reader.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(Le16(p)) | (static_cast<uint32_t>(Le16(p + 2)) << 16);
}

uint64_t Le64(const uint8_t* p) { return uint64_t{Le32(p)} | (uint64_t{Le32(p + 4)} << 32); }

// Table-driven CRC-32: each table entry is one byte value after eight shift-and-xor steps, so the
// main loop takes a byte per lookup. The table is built once, on the first call, as a
// function-local static. The start value and the final xor are both all ones; the test file
// computes the same checksum bit by bit as a cross-check.
uint32_t Crc32(const uint8_t* bytes, std::size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFF;
}

// ReadMbr queues partitions of these types for ReadLogicalChain, and inside a chain an entry of
// these types is a link to the next record, not a drive.
bool IsExtendedType(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// Only the codes listed come back as FAT or hidden FAT; every other type, the extended ones
// included, is kOther, so an unknown code is never read as FAT.
PartitionKind MbrKind(uint8_t type) {
  switch (type) {
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0B:
    case 0x0C:
    case 0x0E:
      return PartitionKind::kFat;
    case 0x11:
    case 0x14:
    case 0x16:
    case 0x1B:
    case 0x1C:
    case 0x1E:
    case 0xEF:
      return PartitionKind::kHiddenFat;
    default:
      return PartitionKind::kOther;
  }
}

struct TypeName {
  uint8_t type;
  const char* name;
};

constexpr TypeName kMbrTypeNames[] = {
    {0x01, "FAT12"},
    {0x04, "FAT16 <32M"},
    {0x05, "extended"},
    {0x06, "FAT16"},
    {0x07, "NTFS/exFAT"},
    {0x0B, "FAT32"},
    {0x0C, "FAT32 LBA"},
    {0x0E, "FAT16 LBA"},
    {0x0F, "extended LBA"},
    {0x11, "hidden FAT12"},
    {0x14, "hidden FAT16 <32M"},
    {0x16, "hidden FAT16"},
    {0x1B, "hidden FAT32"},
    {0x1C, "hidden FAT32 LBA"},
    {0x1E, "hidden FAT16 LBA"},
    {0x82, "Linux swap"},
    {0x83, "Linux"},
    {0x85, "Linux extended"},
    {0x8E, "Linux LVM"},
    {0xEF, "EFI system"},
    {0xFD, "Linux raid"},
};

// nullptr tells DescribePartitionType to print the code alone.
const char* MbrTypeName(uint8_t type) {
  for (const TypeName& known : kMbrTypeNames) {
    if (known.type == type) return known.name;
  }
  return nullptr;
}

// Prints a GUID from its stored bytes: the first three groups are reversed and the last two
// printed in order, so stored bytes 00 01 02 03 give a first group of 03020100. The 37-byte buffer
// holds the 36 characters and the terminator.
std::string GuidText(const std::array<uint8_t, 16>& g) {
  char text[37];
  std::snprintf(text, sizeof text,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3], g[2],
                g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14],
                g[15]);
  return text;
}

constexpr const char* kBasicDataGuid = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
constexpr const char* kEfiSystemGuid = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";

// Compares printed text, so each GUID here must be in the upper-case form GuidText produces.
const char* GptTypeName(const std::string& guid) {
  if (guid == kBasicDataGuid) return "basic data";
  if (guid == kEfiSystemGuid) return "EFI system";
  if (guid == "0FC63DAF-8483-4772-8E79-3D69D8477DE4") return "Linux filesystem";
  if (guid == "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F") return "Linux swap";
  if (guid == "E3C9E316-0B5C-4DB8-817D-F92DF00215AE") return "Microsoft reserved";
  return nullptr;
}

std::string Number(uint64_t n) { return std::to_string(n); }

// Reads the partition table; each method returns false with error_ set.
class TableReader {
 public:
  // Resets the caller's table before any read, so a source with no table comes back as kNone with
  // no partitions.
  TableReader(BlockSource& source, uint32_t sector_size, PartitionTable* table)
      : source_(source), table_(table) {
    table_->sector_size = sector_size;
    table_->scheme = PartitionScheme::kNone;
    table_->partitions.clear();
  }

  // Returns true with kNone for anything that does not look like a table: a sector size below 512,
  // a failed read, no signature, a slot whose first byte is neither 0x00 nor 0x80, or no slot in
  // use. Only after those checks does a protective slot choose the GPT path, and a protective type
  // in any slot overrides whatever the other slots hold.
  bool Read() {
    uint8_t mbr[kMbrSize];
    if (table_->sector_size < kMbrSize || !source_.Read(0, mbr, sizeof mbr) || !HasSignature(mbr)) {
      return true;
    }
    bool used = false;
    for (int slot = 0; slot < 4; ++slot) {
      const uint8_t* entry = mbr + kMbrEntries + slot * kMbrEntrySize;
      // Anything but "active" or "inactive" here is boot code, not a table.
      if (entry[0] != 0x00 && entry[0] != 0x80) return true;
      // A slot is in use only with both a type and a size; a signed sector whose slots are all
      // empty is no table.
      if (entry[4] != 0 && Le32(entry + 12) != 0) used = true;
    }
    if (!used) return true;
    for (int slot = 0; slot < 4; ++slot) {
      if (mbr[kMbrEntries + slot * kMbrEntrySize + 4] == kProtectiveType) {
        table_->scheme = PartitionScheme::kGpt;
        if (!ReadGpt()) return false;
        // A GPT has no chains, so all its partitions are compared with each other in one pass.
        return CheckOverlaps(table_->partitions);
      }
    }
    table_->scheme = PartitionScheme::kMbr;
    return ReadMbr(mbr);
  }

  const std::string& error() const { return error_; }

 private:
  static bool HasSignature(const uint8_t* sector) {
    return sector[510] == 0x55 && sector[511] == 0xAA;
  }

  // Whole sectors only; a trailing partial sector is not counted.
  uint64_t TotalSectors() { return source_.Size() / table_->sector_size; }

  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // Accepts sectors first to first + count - 1 only inside limit_first to limit_end - 1. Comparing
  // count with limit_end - first, once first is known to be at most limit_end, avoids a sum that
  // could overflow. Example: on a 1000-sector disk, first 10 with count 1000 fails because 1000 >
  // 990, and first 0 fails the lower limit of 1, which keeps partitions off the MBR sector.
  bool CheckExtent(int number, uint64_t first, uint64_t count, uint64_t limit_first,
                   uint64_t limit_end, const char* limit_name) {
    if (first < limit_first || first > limit_end || count > limit_end - first) {
      return Fail("bad partition table: partition " + std::to_string(number) + " (sectors " +
                  Number(first) + " to " + Number(first + count - 1) + ") lies outside " +
                  limit_name + " (sectors " + Number(limit_first) + " to " + Number(limit_end - 1) +
                  ")");
    }
    return true;
  }

  // Partitions that share a sector.
  bool CheckOverlaps(std::vector<Partition> parts) {
    std::sort(parts.begin(), parts.end(), [](const Partition& a, const Partition& b) {
      return a.first_sector < b.first_sector;
    });
    for (std::size_t i = 1; i < parts.size(); ++i) {
      const Partition& a = parts[i - 1];
      const Partition& b = parts[i];
      if (b.first_sector < a.first_sector + a.sector_count) {
        return Fail("bad partition table: partitions " + std::to_string(a.number) + " and " +
                    std::to_string(b.number) + " overlap");
      }
    }
    return true;
  }

  // Each nonempty primary slot is listed in slot order, extended ones included, and checked
  // against the disk. Primaries are compared with each other before any chain is walked, so an
  // extended partition shares no space with another primary. Each chain then stays inside its
  // extended partition, which keeps logical drives off the primaries too.
  bool ReadMbr(const uint8_t* mbr) {
    const uint64_t total = TotalSectors();
    std::vector<std::pair<uint64_t, uint64_t>> extended;
    for (int slot = 0; slot < 4; ++slot) {
      const uint8_t* entry = mbr + kMbrEntries + slot * kMbrEntrySize;
      Partition part;
      part.number = slot + 1;
      part.mbr_type = entry[4];
      part.kind = MbrKind(part.mbr_type);
      part.first_sector = Le32(entry + 8);
      part.sector_count = Le32(entry + 12);
      // Empty slots are left out but keep their numbers, so a filled slot 3 is still partition 4
      // after an empty slot 2.
      if (part.mbr_type == 0 || part.sector_count == 0) continue;
      if (!CheckExtent(part.number, part.first_sector, part.sector_count, 1, total, "the disk")) {
        return false;
      }
      if (IsExtendedType(part.mbr_type)) {
        extended.emplace_back(part.first_sector, part.sector_count);
      }
      table_->partitions.push_back(part);
    }
    if (!CheckOverlaps(table_->partitions)) return false;
    for (const auto& [first, count] : extended) {
      if (!ReadLogicalChain(first, count)) return false;
    }
    return true;
  }

  // Follows the chain of extended boot records inside the extended partition at `ext_first`.
  bool ReadLogicalChain(uint64_t ext_first, uint64_t ext_count) {
    const uint64_t ext_end = ext_first + ext_count;
    std::vector<Partition> logicals;
    std::vector<uint64_t> visited;
    uint64_t current = ext_first;
    for (;;) {
      if (std::find(visited.begin(), visited.end(), current) != visited.end()) {
        return Fail("bad partition table: the chain of logical partitions loops back to sector " +
                    Number(current));
      }
      if (visited.size() >= kMaxPartitions) {
        return Fail("bad partition table: more than " + std::to_string(kMaxPartitions) +
                    " extended boot records");
      }
      visited.push_back(current);
      uint8_t ebr[kMbrSize];
      // Only the first 512 bytes of each record's sector are read, whatever the sector size.
      if (!source_.Read(current * table_->sector_size, ebr, sizeof ebr)) {
        return Fail("bad partition table: cannot read the extended boot record at sector " +
                    Number(current));
      }
      if (!HasSignature(ebr)) {
        // An extended partition that holds no logical drive yet may begin with a blank sector.
        const bool blank =
            std::all_of(ebr + kMbrEntries, ebr + 510, [](uint8_t b) { return b == 0; });
        if (current == ext_first && blank) break;
        return Fail("bad partition table: the extended boot record at sector " + Number(current) +
                    " is damaged");
      }
      uint64_t next = 0;
      for (int slot = 0; slot < 4; ++slot) {
        const uint8_t* entry = ebr + kMbrEntries + slot * kMbrEntrySize;
        const uint8_t type = entry[4];
        const uint64_t start = Le32(entry + 8);
        const uint64_t count = Le32(entry + 12);
        if (count == 0) continue;
        if (IsExtendedType(type)) {
          // The link to the next record counts from the start of the extended partition.
          if (next == 0) {
            next = ext_first + start;
            if (next >= ext_end) {
              return Fail("bad partition table: the extended boot record at sector " +
                          Number(current) + " links to sector " + Number(next) +
                          ", outside its extended partition");
            }
          }
          continue;
        }
        // The bound counts every listed partition, the primaries included.
        if (table_->partitions.size() >= kMaxPartitions) {
          return Fail("bad partition table: more than " + std::to_string(kMaxPartitions) +
                      " partitions");
        }
        Partition part;
        part.mbr_type = type;
        part.kind = MbrKind(type);
        part.first_sector = current + start;
        part.sector_count = count;
        if (type == 0) {
          // An entry of type 0 holds nothing and never makes the table bad. As Linux does, it
          // takes a number in the first two slots, and in the last two only where it lies inside
          // the extended partition (elsewhere those slots are taken for garbage); it is listed
          // only where it lies inside.
          const bool inside = part.first_sector > current && part.first_sector < ext_end &&
                              part.sector_count <= ext_end - part.first_sector;
          if (!inside && slot >= 2) continue;
          part.number = next_logical_++;
          // Listed entries of type 0 go into the table but not into logicals, so they take no part
          // in the overlap check.
          if (inside) table_->partitions.push_back(part);
          continue;
        }
        part.number = next_logical_++;
        // The lower limit current + 1 keeps a drive off the sector that holds its own record.
        if (!CheckExtent(part.number, part.first_sector, part.sector_count, current + 1, ext_end,
                         "its extended partition")) {
          return false;
        }
        logicals.push_back(part);
        table_->partitions.push_back(part);
      }
      if (next == 0) break;
      current = next;
    }
    // Only the drives of this chain are compared here; the extent checks above already keep them
    // inside their extended partition.
    return CheckOverlaps(logicals);
  }

  // Tries the given sector size first and, when it is 512, 4096 after it. For each size it reads
  // the primary header at sector 1 and then the backup in the last sector. The first place whose
  // header and entries pass wins, and table_->sector_size is left at the size where it was found.
  // Example: an image with 4096-byte sectors normally has no signature at byte 512, so the search
  // goes on until sector 1 at the 4096-byte size.
  bool ReadGpt() {
    const uint32_t given = table_->sector_size;
    // An image does not say its sector size; a GPT header tells it by where it lies.
    std::vector<uint32_t> sizes = {given};
    if (given == 512) sizes.push_back(4096);
    std::string first_error;
    for (uint32_t size : sizes) {
      table_->sector_size = size;
      const uint64_t total = TotalSectors();
      // Fewer than three sectors leave no room for an MBR, a header and a backup; it also keeps
      // total - 1 above 1.
      if (total < 3) continue;
      for (uint64_t lba : {uint64_t{1}, total - 1}) {
        if (ReadGptAt(lba)) return true;
        // Keeps the first real failure, so a damaged primary header is still reported when every
        // later place holds no header at all.
        if (first_error.empty() && error_ != kNoGptHeader) first_error = error_;
        // A failed place may have listed some entries before failing; they are dropped before the
        // next try.
        table_->partitions.clear();
      }
    }
    // On failure the caller's sector size is put back.
    table_->sector_size = given;
    return Fail(first_error.empty() ? "bad partition table: a protective MBR, but no GPT header"
                                    : first_error);
  }

  // Checks, in order: the signature, the header size, the header CRC taken with its own CRC field
  // zeroed, and that the header names lba as its own place. Then come bounds on the entry array
  // and the usable range against the disk, then the array CRC, and only then are entries listed.
  // Only a failed read or a missing signature gives kNoGptHeader, which tells ReadGpt to look
  // elsewhere.
  bool ReadGptAt(uint64_t lba) {
    const uint32_t sector_size = table_->sector_size;
    std::vector<uint8_t> header(sector_size);
    if (!source_.Read(lba * sector_size, header.data(), header.size()) ||
        !std::equal(header.begin(), header.begin() + 8, "EFI PART")) {
      return Fail(kNoGptHeader);
    }
    const std::string where = "bad partition table: the GPT header at sector " + Number(lba);
    const uint32_t header_size = Le32(&header[12]);
    // Keeps the CRC inside the sector just read; the 92 bytes hold every header field read below.
    if (header_size < 92 || header_size > sector_size) return Fail(where + " has a bad size");
    const uint32_t header_crc = Le32(&header[16]);
    std::fill(header.begin() + 16, header.begin() + 20, 0);
    if (Crc32(header.data(), header_size) != header_crc || Le64(&header[24]) != lba) {
      return Fail(where + " fails its checksum");
    }
    const uint64_t first_usable = Le64(&header[40]);
    const uint64_t last_usable = Le64(&header[48]);
    const uint64_t entries_lba = Le64(&header[72]);
    const uint32_t entry_count = Le32(&header[80]);
    const uint32_t entry_size = Le32(&header[84]);
    const uint32_t entries_crc = Le32(&header[88]);
    const uint64_t total = TotalSectors();
    // Bounds the array before it is allocated and read: 100000 entries of 128 bytes come to
    // 12,800,000 bytes, over the limit, and are refused.
    if (entry_size < kMinGptEntrySize || entry_size % 8 != 0 || entry_size > kMaxGptArrayBytes ||
        uint64_t{entry_count} * entry_size > kMaxGptArrayBytes) {
      return Fail(where + " declares " + Number(entry_count) + " entries of " + Number(entry_size) +
                  " bytes");
    }
    const uint64_t array_bytes = uint64_t{entry_count} * entry_size;
    // Rounded up: 128 entries of 128 bytes are 16384 bytes, 32 sectors of 512.
    const uint64_t array_sectors = (array_bytes + sector_size - 1) / sector_size;
    // entries_lba < total is tested first so that total - entries_lba cannot wrap.
    if (entries_lba == 0 || entries_lba >= total || array_sectors > total - entries_lba) {
      return Fail(where + " puts its entries past the end of the disk");
    }
    if (first_usable > last_usable || last_usable >= total) {
      return Fail(where + " declares usable sectors past the end of the disk");
    }
    std::vector<uint8_t> entries(array_bytes);
    if (!source_.Read(entries_lba * sector_size, entries.data(), entries.size()) ||
        Crc32(entries.data(), entries.size()) != entries_crc) {
      return Fail(where + ": its partition entries fail their checksum");
    }
    // An entry's index gives its number, so unused entries leave gaps: entries 1 and 3 in use give
    // partitions 1 and 3.
    for (uint32_t i = 0; i < entry_count; ++i) {
      const uint8_t* entry = &entries[uint64_t{i} * entry_size];
      Partition part;
      std::copy(entry, entry + 16, part.gpt_type.begin());
      // An all-zero type marks an unused entry.
      if (std::all_of(entry, entry + 16, [](uint8_t b) { return b == 0; })) continue;
      if (table_->partitions.size() >= kMaxPartitions) {
        return Fail("bad partition table: more than " + std::to_string(kMaxPartitions) +
                    " partitions");
      }
      part.number = static_cast<int>(i + 1);
      const std::string guid = GuidText(part.gpt_type);
      // Only the two GUIDs named above map to a FAT kind.
      part.kind = guid == kBasicDataGuid   ? PartitionKind::kFat
                  : guid == kEfiSystemGuid ? PartitionKind::kHiddenFat
                                           : PartitionKind::kOther;
      const uint64_t first = Le64(entry + 32);
      const uint64_t last = Le64(entry + 40);
      if (last < first) {
        return Fail("bad partition table: partition " + std::to_string(part.number) +
                    " ends before it starts");
      }
      // Both ends checked before the size is worked out, so that it cannot wrap.
      if (first < first_usable || last > last_usable) {
        return Fail("bad partition table: partition " + std::to_string(part.number) + " (sectors " +
                    Number(first) + " to " + Number(last) +
                    ") lies outside the usable sectors of the disk (sectors " +
                    Number(first_usable) + " to " + Number(last_usable) + ")");
      }
      part.first_sector = first;
      part.sector_count = last - first + 1;
      table_->partitions.push_back(part);
    }
    return true;
  }

  BlockSource& source_;
  PartitionTable* table_;
  std::string error_;
  // Kept across calls of ReadLogicalChain, so numbers keep counting through every extended
  // partition in slot order.
  int next_logical_ = 5;  // the number of the next logical drive
};

// Shows bytes 0 to size - 1 as offset to offset + size - 1 of the whole source, which the shared
// pointer keeps alive.
class WindowBlockSource : public BlockSource {
 public:
  WindowBlockSource(std::shared_ptr<BlockSource> whole, uint64_t offset, uint64_t size)
      : whole_(std::move(whole)), offset_(offset), size_(size) {}

  bool Read(uint64_t offset, void* out, std::size_t size) override {
    // offset > size_ is tested before size_ - offset is taken, so nothing wraps; an offset past
    // the end fails even for zero bytes.
    if (offset > size_ || size > size_ - offset) return false;
    return whole_->Read(offset_ + offset, out, size);
  }
  uint64_t Size() override { return size_; }
  // Passed on for the bytes of the span that lie in the window.
  void ReadSoon(uint64_t offset, uint64_t size) override {
    if (offset >= size_) return;
    // Example: in a window at 10 of size 20, a hint at 15 for 100 bytes becomes 25 for 5, and a
    // hint at 20 or beyond is dropped.
    whole_->ReadSoon(offset_ + offset, std::min(size, size_ - offset));
  }

 private:
  std::shared_ptr<BlockSource> whole_;
  uint64_t offset_;
  uint64_t size_;
};

}  // namespace

bool ReadPartitionTable(BlockSource& source, uint32_t sector_size, PartitionTable* table,
                        std::string* error) {
  TableReader reader(source, sector_size, table);
  if (reader.Read()) return true;
  *error = reader.error();
  // A failed read may have listed some partitions; they are dropped, so a failure never comes back
  // with a partial list.
  table->partitions.clear();
  return false;
}

// A nonzero mbr_type selects the MBR form, the code plus its name when known; otherwise the GPT
// type is named or printed as a GUID.
std::string DescribePartitionType(const Partition& partition) {
  if (partition.mbr_type != 0) {
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", partition.mbr_type);
    const char* name = MbrTypeName(partition.mbr_type);
    return name != nullptr ? std::string(code) + " " + name : std::string(code);
  }
  const std::string guid = GuidText(partition.gpt_type);
  const char* name = GptTypeName(guid);
  return name != nullptr ? std::string(name) : guid;
}

// Sizes below 1 MiB are whole KiB, truncated: 100 sectors of 512 give 51200 bytes, 50 KiB.
std::string DescribePartition(const Partition& partition, uint32_t sector_size) {
  const uint64_t bytes = partition.sector_count * sector_size;
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  std::string size = Number(bytes >> 10) + " KiB";
  if (bytes >= kMiB) {
    // Tenths of a MiB, rounded, worked out in integers.
    const uint64_t tenths = bytes / kMiB * 10 + (bytes % kMiB * 10 + kMiB / 2) / kMiB;
    size = Number(tenths / 10) + "." + Number(tenths % 10) + " MiB";
  }
  return "partition " + std::to_string(partition.number) + ": type " +
         DescribePartitionType(partition) + ", start sector " + Number(partition.first_sector) +
         ", " + Number(partition.sector_count) + " sectors (" + size + ")";
}

std::unique_ptr<BlockSource> MakeWindowBlockSource(std::shared_ptr<BlockSource> whole,
                                                   uint64_t offset, uint64_t size) {
  return std::make_unique<WindowBlockSource>(std::move(whole), offset, size);
}

}  // namespace fresh
