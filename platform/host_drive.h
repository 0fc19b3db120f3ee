// A drive over a directory tree of the host's file system.
#ifndef FRESH_PLATFORM_HOST_DRIVE_H_
#define FRESH_PLATFORM_HOST_DRIVE_H_

#include <memory>
#include <string>

#include "platform/drive.h"

namespace fresh {

// Opens the host directory `root` as a drive. Returns nullptr and sets *error to a message
// for the user when `root` is missing or not a directory.
//
// Every host entry gets an 8.3 DOS name: a name that is a valid 8.3 name once upper-cased keeps
// it, any other gets a unique BASE~N.EXT alias, numbered deterministically over the directory's
// names in sorted order. Entries are listed in ascending byte order of their DOS names; a
// subdirectory lists "." and ".." first. The drive never reaches outside `root`: symbolic links
// are never followed, and the mount point of another file system lists as an empty directory.
//
// A search reads the entries' metadata a few at a time as it reaches them; a second thread of
// the drive may read them sooner, and read ahead the directories a walk searches next (see
// host_read_ahead_linux.h; FRESH_HOST_THREADS=1 keeps the drive to the caller's thread). A
// subdirectory that a listing has shown gives its "." and ".." the stamps that listing showed
// for it and for its parent, so a walk reads no stamp twice. A search that directly follows a
// check of the same directory lists the directory that the check opened.
std::unique_ptr<Drive> OpenHostDrive(const std::string& root, std::string* error);

}  // namespace fresh

#endif  // FRESH_PLATFORM_HOST_DRIVE_H_
