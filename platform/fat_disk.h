// A FAT drive on a disk: a bare FAT volume (a floppy, a partition of its own, a "superfloppy"),
// or a FAT partition of a hard-disk image or a whole disk, chosen as DOS chooses C: or by its
// number.
#ifndef FRESH_PLATFORM_FAT_DISK_H_
#define FRESH_PLATFORM_FAT_DISK_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/fat_volume.h"

namespace fresh {

// Asks for the partition DOS would make the drive: the first primary partition of a FAT type,
// else the first logical one; on a GPT disk the first basic data partition that holds FAT.
inline constexpr int kDefaultPartition = 0;

// Opens the FAT volume on the disk that `source` holds, whose logical sectors are `sector_size`
// bytes long. With kDefaultPartition, a disk whose first sector is a FAT boot sector is that
// volume; else its partition table is read and the default partition opened. A `partition`
// from 1 up opens that partition (numbered as partition_table.h says), which must be of a FAT
// type (or the hidden or EFI variants of one).
//
// Returns nullptr and sets *error to a message for the user when the disk holds no FAT volume,
// its partition table is bad, the partition asked for is missing or not of a FAT type, or its
// volume cannot be opened; where no partition is FAT the message lists those found, one line
// each.
std::unique_ptr<FatVolume> OpenFatDisk(std::unique_ptr<BlockSource> source, uint32_t sector_size,
                                       int partition, std::string* error);

}  // namespace fresh

#endif  // FRESH_PLATFORM_FAT_DISK_H_
