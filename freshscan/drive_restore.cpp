#include "freshscan/drive_restore.h"

#include "freshscan/scan.h"
#include "platform/dos_services.h"
#include "support/drive_routines.h"
#include "support/output_channel.h"

namespace fresh {

namespace {

// An argument that names no drive (a folder, say) changes nothing: the user learns which drive
// is scanned instead, and where it is on the host.
void NoteScannedDrive(const std::string& argument) {
  std::string note = argument + " is not a drive; scanning drive " + CurrentDriveName().str();
  if (const std::string root = HostRootOf(kDefaultDrive); !root.empty()) {
    note += " (" + root + " on the host)";
  }
  WriteNote(note);
}

}  // namespace

void TakeDriveArgument() {
  Scan.InitialDirectory = CurrentDirectory(kDefaultDrive);
  if (ArgumentCount() == 0) return;
  const std::string first = Argument(1);
  const bool names_drive = ArgumentCount() == 1 && first.size() >= 2 && first[1] == ':';
  if (!names_drive && !LongNamesOn()) NoteScannedDrive(first);
  if (ArgumentCount() != 1) return;
  Scan.DriveArgument = first;
  if (Scan.DriveArgument.size() < 2 || Scan.DriveArgument[1] != ':') return;
  SelectDriveOf(Scan.DriveArgument);
  Scan.DriveSwitched = true;
  Scan.SearchedDriveDirectory = CurrentDirectory(kDefaultDrive);
}

void RestoreDirectories(bool drive_switched, const std::string& initial_directory,
                        const std::string& searched_drive_directory) {
  if (drive_switched) {
    ChangeDirectory(searched_drive_directory);
    CheckIoError();
  }
  ChangeDirectory(initial_directory);
  CheckIoError();
}

}  // namespace fresh
