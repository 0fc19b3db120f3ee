// The narrow seam under the DOS services: a drive lists one directory and names its volume.
// Everything else (paths, current directories, wildcards, search state) is the services' own
// and written once above this interface. Abstract so that a host directory tree, a FAT image
// and an in-memory tree can stand behind a drive letter alike.
#ifndef FRESH_PLATFORM_DRIVE_H_
#define FRESH_PLATFORM_DRIVE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_name.h"

namespace fresh {

// A directory of a drive as the names of the directories on the way from its root:
// {} is the root, {"DOS", "UTIL"} is \DOS\UTIL. Every name is a DOS name exactly as the drive
// lists it in the directory above (upper case, 8.3); it is never "." or "..".
using DirPath = std::vector<std::string>;

// One directory entry as a drive lists it.
struct DosEntry {
  std::string name;  // "NAME.EXT", "NAME", "." or ".."; a label entry as "ABCDEFGH.IJK"
  uint8_t attribute = 0;
  uint32_t date_time = 0;  // packed DOS stamp
  int64_t size = 0;        // true size in bytes; 0 for directories
  // A long-name search's only (SearchFilter::WantsLongNames): the entry's long name as the drive
  // stores it (a host name, a FAT entry's VFAT name, else its DOS name); untrusted bytes.
  std::string long_name;
};

// The entries of one directory search, handed out one at a time in the drive's search order.
class DirectorySearch {
 public:
  DirectorySearch() = default;
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;
  virtual ~DirectorySearch() = default;

  // The next entry into *entry and 0; kNoMoreEntries after the last one; another DOS code when
  // the rest of the directory cannot be read, which ends the search.
  virtual uint16_t Next(DosEntry* entry) = 0;
};

// A search over entries listed when it started, which ends with `end` (kNoMoreEntries, or the
// code of a failure met after the last of them), for drives that read a directory whole.
std::unique_ptr<DirectorySearch> NewListedSearch(std::vector<DosEntry> entries,
                                                 uint16_t end = kNoMoreEntries);

class Drive {
 public:
  Drive() = default;
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;
  virtual ~Drive() = default;

  // Starts a search of directory `dir` that hands out, in the drive's search order, every entry
  // that `filter` accepts. A subdirectory hands out "." and ".." first; the root has neither,
  // though a FAT root hands out its volume label entry where the filter accepts it. A drive may
  // read each entry's details only when Next reaches it, so that a search read in part (the
  // first entry alone, say) costs only that part; an entry that disappears before then is left
  // out. Returns 0 with *search set, or a DOS code: 3 when `dir` names no directory, 5 or 150
  // and up when it exists but cannot be read. A search may outlive the drive.
  virtual uint16_t StartSearch(const DirPath& dir, const SearchFilter& filter,
                               std::unique_ptr<DirectorySearch>* search) = 0;

  // Lists what a search of `dir` hands out, appending it to *entries: runs StartSearch to its
  // end. Returns 0, or the code that started or ended the search; on failure *entries holds no
  // partial result.
  uint16_t ListDirectory(const DirPath& dir, const SearchFilter& filter,
                         std::vector<DosEntry>* entries);

  // 0 when `dir` names an existing directory, whether or not its entries can be read;
  // otherwise a DOS code (3 when it names nothing or a file, 150 and up for device errors).
  virtual uint16_t CheckDirectory(const DirPath& dir) = 0;

  // The volume label, at most 11 characters, without padding; empty when there is none.
  virtual std::string VolumeLabel() = 0;

  // Where `dir` is or was on the host system, for a message that names a directory that could
  // not be entered; empty for a drive that is no host directory.
  virtual std::string HostPath(const DirPath& /*dir*/) { return {}; }

  // What the user should learn at the end of a run about entries the drive could not show as
  // they are (lines without line ends, or empty), told once: the notes start over afterwards.
  virtual std::string TakeNotes() { return {}; }
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_DRIVE_H_
