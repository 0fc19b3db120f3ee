/*
 * Picks the FAT volume to open on a disk image. It first tries the whole disk as a bare volume.
 * Otherwise it reads the partition table and opens either the partition asked for by number or the
 * default one. Every failure path writes a message for the user into *error and returns nullptr.
 * Each partition is opened through a byte window over the shared whole-disk source.
 */
#include "platform/fat_disk.h"

#include <utility>
#include <vector>

#include "platform/partition_table.h"

namespace fresh {
namespace {

// Gives one indented line per partition, or a single placeholder line when the table lists none.
std::string ListPartitions(const PartitionTable& table) {
  std::string list;
  for (const Partition& part : table.partitions) {
    list += "\n  " + DescribePartition(part, table.sector_size);
  }
  return list.empty() ? std::string("\n  (no partitions)") : list;
}

std::unique_ptr<FatVolume> OpenPartition(const std::shared_ptr<BlockSource>& whole,
                                         const PartitionTable& table, const Partition& part,
                                         std::string* error) {
  std::string reason;
  // Sectors are turned into bytes: with 512-byte sectors, a partition at sector 2048 starts at
  // byte 1048576.
  auto volume = OpenFatVolume(MakeWindowBlockSource(whole, part.first_sector * table.sector_size,
                                                    part.sector_count * table.sector_size),
                              &reason);
  // The volume's reason is prefixed with the partition's description.
  if (volume == nullptr) *error = DescribePartition(part, table.sector_size) + ": " + reason;
  return volume;
}

}  // namespace

std::unique_ptr<FatVolume> OpenFatDisk(std::unique_ptr<BlockSource> source, uint32_t sector_size,
                                       int partition, std::string* error) {
  std::shared_ptr<BlockSource> whole = std::move(source);
  std::string volume_error;
  // A FAT boot sector in the first sector makes the disk one volume, whatever its last bytes
  // look like.
  auto bare = OpenFatVolume(MakeWindowBlockSource(whole, 0, whole->Size()), &volume_error);
  // Only a default request takes the bare volume. A request for a numbered partition on such a
  // disk fails below.
  if (bare != nullptr && partition == kDefaultPartition) return bare;

  if (bare != nullptr) {
    *error = "the disk is one FAT volume without a partition table: it has no partition " +
             std::to_string(partition);
    return nullptr;
  }
  PartitionTable table;
  if (!ReadPartitionTable(*whole, sector_size, &table, error)) return nullptr;
  // With no partition table, a default request reports only why the bare volume failed to open.
  if (table.scheme == PartitionScheme::kNone) {
    *error =
        partition == kDefaultPartition ? volume_error : "no partition table, and " + volume_error;
    return nullptr;
  }

  if (partition != kDefaultPartition) {
    for (const Partition& part : table.partitions) {
      if (part.number != partition) continue;
      // A partition found by number must be of a FAT kind. A missing number lists what the disk
      // holds.
      if (part.kind == PartitionKind::kOther) {
        *error = DescribePartition(part, table.sector_size) + ": not a FAT partition";
        return nullptr;
      }
      return OpenPartition(whole, table, part, error);
    }
    *error =
        "no partition " + std::to_string(partition) + "; the disk holds:" + ListPartitions(table);
    return nullptr;
  }

  if (table.scheme == PartitionScheme::kMbr) {
    // Primary partitions come first in the table, then logical ones, as DOS lettered them.
    for (const Partition& part : table.partitions) {
      // In the MBR branch, the first FAT-kind partition is opened, and if it fails its error is
      // returned without trying later ones.
      if (part.kind == PartitionKind::kFat) return OpenPartition(whole, table, part, error);
    }
  } else {
    // A basic data partition may hold another file system; the first that holds FAT is taken.
    for (const Partition& part : table.partitions) {
      if (part.kind != PartitionKind::kFat) continue;
      std::string ignored;
      // In the other branch, each FAT-kind partition is tried in turn and failures are ignored
      // until one opens.
      if (auto volume = OpenPartition(whole, table, part, &ignored)) return volume;
    }
  }
  *error = "no FAT partition; the disk holds:" + ListPartitions(table);
  return nullptr;
}

}  // namespace fresh
