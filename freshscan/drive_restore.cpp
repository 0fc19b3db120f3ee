#include "freshscan/drive_restore.h"

#include "freshscan/scan.h"
#include "platform/dos_services.h"
#include "support/drive_routines.h"
#include "support/output_channel.h"

namespace fresh {

void TakeDriveArgument() {
  Scan.InitialDirectory = CurrentDirectory(kDefaultDrive);
  if (ArgumentCount() != 1) return;
  Scan.DriveArgument = Argument(1);
  if (Scan.DriveArgument.size() < 2 || Scan.DriveArgument[1] != ':') return;
  SelectDriveOf(Scan.DriveArgument);
  Scan.DriveSwitched = true;
  Scan.SearchedDriveDirectory = CurrentDirectory(kDefaultDrive);
}

void RestoreDirectories(bool drive_switched, BoundedString<> initial_directory,
                        BoundedString<> searched_drive_directory) {
  if (drive_switched) {
    ChangeDirectory(searched_drive_directory);
    CheckIoError();
  }
  ChangeDirectory(initial_directory);
  CheckIoError();
}

}  // namespace fresh
