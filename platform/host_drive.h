// A drive over a directory tree of the host's file system.
#ifndef FRESH_PLATFORM_HOST_DRIVE_H_
#define FRESH_PLATFORM_HOST_DRIVE_H_

#include <cstddef>
#include <memory>
#include <string>

#include "platform/drive.h"

namespace fresh {

// How a host drive uses threads: kOne keeps it to the caller's thread, kTwo gives it one helper
// that reads ahead, always; kAuto gives it a pool of helpers from the first search, as many as
// the walk's waiting shows to be worth their cost (see linux/prefetcher.h). The output is the
// same either way.
enum class HostThreads { kAuto, kOne, kTwo };

struct HostDriveOptions {
  // False for a drive made for a working directory too deep for a DOS path (as DOS's SUBST
  // makes one): it has no volume label.
  bool labelled = true;
  HostThreads threads = HostThreads::kAuto;
};

// Opens the host directory `root` as a drive. Returns nullptr and sets *error to a message
// for the user when `root` is missing or not a directory.
//
// Every host entry gets an 8.3 DOS name: a name that is a valid 8.3 name once upper-cased keeps
// it, any other gets a unique BASE~N.EXT alias, numbered deterministically over the directory's
// names in sorted order. Entries are listed in ascending byte order of their DOS names; a
// subdirectory lists "." and ".." first. The drive never reaches outside `root`: symbolic links
// are never followed, and the root of another mount (another file system, or a bind mount of
// this one) lists as an empty directory.
//
// A search reads the entries' metadata a few at a time as it reaches them; helper threads of
// the drive may read them sooner, and read ahead the directories a walk searches next (see
// linux/prefetcher.h and HostThreads). A
// subdirectory's "." and ".." both carry its own stamp, as DOS writes them when it makes a
// directory; a subdirectory that a listing has shown gives them the stamp that listing showed, so
// a walk reads no stamp twice. A search that directly follows a
// check of the same directory lists the directory that the check opened.
//
// A subdirectory whose DOS path would pass 127 characters cannot be entered: it is listed with
// the system bit beside the directory bit (0x14), and TakeNotes then says how many there were
// and gives the first one's host path. Its notes also say which directories held names that got
// no DOS name (see linux/alias_shortage.h).
std::unique_ptr<Drive> OpenHostDrive(const std::string& root, std::string* error,
                                     const HostDriveOptions& options = {});

// For tests, on a drive that OpenHostDrive made: waits until its helpers have nothing left to
// do, and counts the directories they read ahead that a search was handed.
void TEST_WaitForHelpers(Drive& drive);
std::size_t TEST_DirectoriesServedAhead(Drive& drive);

}  // namespace fresh

#endif  // FRESH_PLATFORM_HOST_DRIVE_H_
