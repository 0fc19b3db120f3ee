// A read-only drive over a FAT12, FAT16 or FAT32 image file or block device.
#ifndef FRESH_PLATFORM_FAT_DRIVE_H_
#define FRESH_PLATFORM_FAT_DRIVE_H_

#include <memory>
#include <string>

#include "platform/drive.h"
#include "platform/fat_disk.h"

namespace fresh {

// Opens the image or device at `path`: a bare FAT volume, or the FAT partition `partition` of a
// disk with a partition table (kDefaultPartition: the one DOS would make the drive; see
// fat_disk.h). Returns nullptr and sets *error to a message for the user when it cannot be
// opened or holds no FAT file system that can be read.
//
// Entries come back in on-disk order; long-name slots and deleted entries are skipped; the
// volume label is the root's label entry. A damaged image never crashes, hangs or reads outside
// the image: what cannot be read fails with a DOS code.
std::unique_ptr<Drive> OpenFatDrive(const std::string& path, int partition, std::string* error);

inline std::unique_ptr<Drive> OpenFatDrive(const std::string& path, std::string* error) {
  return OpenFatDrive(path, kDefaultPartition, error);
}

}  // namespace fresh

#endif  // FRESH_PLATFORM_FAT_DRIVE_H_
