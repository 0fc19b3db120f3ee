// The FAT reader: a FAT12, FAT16 or FAT32 volume, read-only, as a drive. It reads through an
// abstract block source and makes no system call itself, so that it can be tested and fuzzed
// over bytes in memory; fat_drive.h puts it over an image file or a block device.
#ifndef FRESH_PLATFORM_FAT_VOLUME_H_
#define FRESH_PLATFORM_FAT_VOLUME_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/drive.h"

namespace fresh {

// Where the bytes of a volume come from. Abstract so that the reader needs no system calls.
class BlockSource {
 public:
  BlockSource() = default;
  BlockSource(const BlockSource&) = delete;
  BlockSource& operator=(const BlockSource&) = delete;
  virtual ~BlockSource() = default;

  // Copies the `size` bytes at `offset` into `out`. Returns false, with `out` in any state, when
  // any of them lies at or past Size() or cannot be read.
  virtual bool Read(uint64_t offset, void* out, std::size_t size) = 0;

  // The number of bytes the source holds.
  virtual uint64_t Size() = 0;

  // A hint that the `size` bytes at `offset`, all within Size(), are likely to be read soon: a
  // source over a file may start reading them in the background. The default does nothing.
  virtual void ReadSoon(uint64_t /*offset*/, uint64_t /*size*/) {}
};

// A block source over a copy of `bytes`.
std::unique_ptr<BlockSource> MakeMemoryBlockSource(std::vector<uint8_t> bytes);

class FatVolume : public Drive {
 public:
  // 12, 16 or 32: the width of a FAT entry, which the volume's cluster count decides.
  virtual int fat_bits() const = 0;
};

// Reads the boot sector of the volume that `source` holds. Returns nullptr and sets *error to a
// message for the user when the boot sector cannot be read or describes no FAT volume whose
// tables and fixed root directory lie within the source.
//
// Everything else is read on demand through a few fixed windows of the source (1 MiB in all),
// so memory does not grow with the size of the volume; each directory read whole is remembered
// by its first cluster with the names of its subdirectories (a bounded number of names), so
// paths resolve without reading the directories on the way again. Entries come back in
// on-disk order with the attribute byte as stored: "." and ".." as stored, deleted entries and
// long-name slots skipped, the first 0x00 byte ending the directory. Names are "NAME.EXT" with
// trailing blanks trimmed and every byte that DOS does not allow in a name (control bytes,
// 0x7F, lower case, blanks and dots inside, \ / * ? and the like) shown as "_"; bytes from
// 0x80 stay. A directory answers to the name so shown. The stamp is the entry's write date and
// time; a directory's size is 0. The root lists its volume label entries (and only the root: a
// label entry in a subdirectory is skipped) in file-name form: the label's first 8 characters,
// then "." and the rest when it is longer. VolumeLabel is the root's first label entry, its
// control bytes shown as "_"; the label field of the boot sector is not used.
//
// Damage fails with kGeneralFailure: a cluster chain that loops, leaves the data area, or holds
// a free or bad cluster; a directory longer than FAT allows (65536 entries); a read past the
// source's end; a cross-link, a subdirectory whose first cluster an earlier entry already
// names (the first entry on disk, of the directories read so far, owns it). A search hands out
// every entry before the damage, then ends with the code (so ListDirectory fails with it);
// a directory on the way that meets damage fails the path. CheckDirectory succeeds for a
// damaged or cross-linked directory at the path's end: it exists, though it cannot be read.
// Paths of more than kMaxFatDepth components name nothing (kPathNotFound).
//
// A long-name search (SearchFilter::WantsLongNames) gives each entry the VFAT long name of the
// slots before it where they are sound (see vfat_name.h), else its 8.3 name with the letters
// that the entry's case bits mark as lower case (byte 12: 0x08 the name, 0x10 the extension)
// in lower case.
std::unique_ptr<FatVolume> OpenFatVolume(std::unique_ptr<BlockSource> source, std::string* error);

inline constexpr std::size_t kMaxFatDepth = 128;

}  // namespace fresh

#endif  // FRESH_PLATFORM_FAT_VOLUME_H_
