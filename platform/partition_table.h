// The partition table of a hard-disk image or a whole disk: an MBR with its primary slots and
// the logical drives chained behind an extended partition, or a GPT. It reads through a block
// source and makes no system call itself, so that it can be tested and fuzzed over bytes in
// memory.
#ifndef FRESH_PLATFORM_PARTITION_TABLE_H_
#define FRESH_PLATFORM_PARTITION_TABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fat_volume.h"

namespace fresh {

enum class PartitionScheme { kNone, kMbr, kGpt };

// What the type of a partition says of its contents.
enum class PartitionKind {
  kFat,        // an MBR FAT type, or a GPT basic data partition (which may hold FAT)
  kHiddenFat,  // an MBR FAT type with its "hidden" bit, or a GPT EFI system partition
  kOther,      // anything else, never read as FAT
};

struct Partition {
  // Numbered as Linux numbers them: 1 to 4 for the primary slots of an MBR, 5 and up for the
  // logical drives in chain order, 1 to N for the entries of a GPT.
  int number = 0;
  uint8_t mbr_type = 0;                // MBR only
  std::array<uint8_t, 16> gpt_type{};  // GPT only, as stored (mixed-endian GUID)
  PartitionKind kind = PartitionKind::kOther;
  uint64_t first_sector = 0;
  uint64_t sector_count = 0;
};

struct PartitionTable {
  PartitionScheme scheme = PartitionScheme::kNone;
  uint32_t sector_size = 512;
  // The partitions in number order (the primary slots, extended partitions among them, then
  // the logical drives); empty slots are left out.
  std::vector<Partition> partitions;
};

// More than this many partitions (or EBRs in a chain, or GPT entries in use) is a bad table.
inline constexpr std::size_t kMaxPartitions = 256;

// Reads the partition table at the start of `source`, whose logical sectors are `sector_size`
// bytes long (512 for an image file). Returns true with table->scheme kNone when the first
// sector holds no partition table; true with the partitions when it holds a sound one; false
// with *error set to a message for the user when it holds a bad one: a partition that overlaps
// another, starts inside the table's own sectors or runs past the end of the source, a chain
// of extended boot records that loops or leaves its extended partition, a GPT whose header or
// entries fail their checksums, or more than kMaxPartitions partitions. Reads stay inside the
// source and their number is bounded.
bool ReadPartitionTable(BlockSource& source, uint32_t sector_size, PartitionTable* table,
                        std::string* error);

// The type of `partition` for a user: "0x0C FAT32 LBA", "EFI system", or a GUID.
std::string DescribePartitionType(const Partition& partition);

// One line on `partition` for a user: number, type, first sector and size.
std::string DescribePartition(const Partition& partition, uint32_t sector_size);

// A block source that shows the `size` bytes at `offset` of `whole` as bytes 0 to size - 1.
std::unique_ptr<BlockSource> MakeWindowBlockSource(std::shared_ptr<BlockSource> whole,
                                                   uint64_t offset, uint64_t size);

}  // namespace fresh

#endif  // FRESH_PLATFORM_PARTITION_TABLE_H_
