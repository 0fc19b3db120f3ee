// libFuzzer target: the input is the start of a disk. Reads its partition table, checking what
// the reader promises of a table it accepts, then opens the drive as a session would, by
// default and by a partition number taken from the input, and lists its root.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fat_disk.h"
#include "platform/partition_table.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckTable(const uint8_t* data, std::size_t size) {
  auto source = fresh::MakeMemoryBlockSource(std::vector<uint8_t>(data, data + size));
  fresh::PartitionTable table;
  std::string error;
  if (!fresh::ReadPartitionTable(*source, 512, &table, &error)) {
    Require(!error.empty() && table.partitions.empty());
    return;
  }
  Require(table.partitions.size() <= fresh::kMaxPartitions);
  if (table.scheme == fresh::PartitionScheme::kNone) Require(table.partitions.empty());
  int previous = 0;
  for (const fresh::Partition& part : table.partitions) {
    Require(part.number > previous);
    previous = part.number;
    Require(part.sector_count > 0);
    if (table.scheme == fresh::PartitionScheme::kMbr) Require(part.first_sector > 0);
    Require(part.first_sector <= size / table.sector_size &&
            part.sector_count <= size / table.sector_size - part.first_sector);
    Require(!fresh::DescribePartition(part, table.sector_size).empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  CheckTable(data, size);
  // The last byte picks a partition to open besides the default one.
  const int chosen = size > 0 ? data[size - 1] % 16 : 0;
  for (const int partition : {fresh::kDefaultPartition, chosen}) {
    std::string error;
    auto volume =
        fresh::OpenFatDisk(fresh::MakeMemoryBlockSource(std::vector<uint8_t>(data, data + size)),
                           512, partition, &error);
    if (volume == nullptr) {
      Require(!error.empty());
      continue;
    }
    std::vector<fresh::DosEntry> entries;
    volume->ListDirectory({}, fresh::SearchFilter::All(), &entries);
    volume->VolumeLabel();
  }
  return 0;
}
