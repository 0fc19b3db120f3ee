// The scan's drive argument, and putting back the current drive and directories it changed.
#ifndef FRESH_FRESHSCAN_DRIVE_RESTORE_H_
#define FRESH_FRESHSCAN_DRIVE_RESTORE_H_

#include <string>

namespace fresh {

// Records the initial directory and, when the command line is exactly one argument whose second
// character is ":", makes the drive it names current and records that drive's directory.
// Only the drive letter counts; the scan always starts at the drive's root.
void TakeDriveArgument();

// Changes back to the searched drive's directory (when a drive was switched) and then to the
// initial directory, which makes the initial drive current again. Each change is checked.
void RestoreDirectories(bool drive_switched, const std::string& initial_directory,
                        const std::string& searched_drive_directory);

}  // namespace fresh

#endif  // FRESH_FRESHSCAN_DRIVE_RESTORE_H_
