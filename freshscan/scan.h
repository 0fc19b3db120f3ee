// The drive scan: from the root of one drive, visit every directory with a stack of pending
// directories (never recursively), and print the full path of each file dated today.
#ifndef FRESH_FRESHSCAN_SCAN_H_
#define FRESH_FRESHSCAN_SCAN_H_

#include <cstdint>
#include <string>

#include "freshscan/directory_stack.h"
#include "platform/dos_types.h"
#include "support/bounded_string.h"

namespace fresh {

// What the scan keeps for the whole run.
struct ScanState {
  DirectoryStack Stack;
  int64_t MatchCount = 0;  // files printed so far; never wraps
  bool DriveSwitched = false;
  // Current directories to go back to; long, with long names on, in a deep folder.
  std::string InitialDirectory;
  std::string SearchedDriveDirectory;
  BoundedString<> DriveArgument;
};
extern ScanState Scan;

// The program: banner, the walk of the current drive (or of the drive its one argument names),
// the count line, exit status 0.
void FreshScanMain();

// Lists directory `path` (a full path such as D:\ or D:\DOS), pushes each subdirectory (attribute
// exactly 0x10) and hands every other entry to CheckFile. The keyboard is polled first.
void VisitDirectory(BoundedString<> path, DirectoryStack& stack);

// Prints `directory`\`entry` and counts it when the entry carries the current date; "." and ".."
// never.
void CheckFile(const FoundEntry& entry, const BoundedString<>& directory);

}  // namespace fresh

#endif  // FRESH_FRESHSCAN_SCAN_H_
