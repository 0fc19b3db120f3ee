// Drive routines of the support library: select the drive that a path names, name the current
// drive, read its volume label and print the volume line that heads every directory listing.
// They reach the system only through the DOS services.
#ifndef FRESH_SUPPORT_DRIVE_ROUTINES_H_
#define FRESH_SUPPORT_DRIVE_ROUTINES_H_

#include "support/bounded_string.h"

namespace fresh {

// Makes current the drive named by the first character of `path` (a or A is drive 0); the rest
// of the path plays no part, so "A:" and "C:\DOS" both serve. A letter that names no drive
// leaves the current drive as it is. An empty path, or a first character whose upper-cased
// code lies below 'A' (a digit, ":", "."), names no drive number at all: nothing happens.
void SelectDriveOf(BoundedString<> path);

// The current drive's letter and ":", such as "C:"; always two characters.
BoundedString<> CurrentDriveName();

// The volume label of the current drive, at most 11 characters, from one volume-label search;
// empty when the drive has no label or the search fails for any reason.
BoundedString<> VolumeLabel();

// Writes, as one print statement, " Volume in drive C: is LABEL" or " Volume in drive C: has no
// label", always about the current drive. The label is read once to choose the form and, when
// there is one, once more for the text written.
void ShowVolumeLine();

}  // namespace fresh

#endif  // FRESH_SUPPORT_DRIVE_ROUTINES_H_
