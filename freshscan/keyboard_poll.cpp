/*
 * Reads at most two key codes per poll. Esc at either read puts the directories back, using the
 * shared Scan state, before ending the run.
 */
#include "freshscan/keyboard_poll.h"

#include "freshscan/drive_restore.h"
#include "freshscan/scan.h"
#include "platform/dos_services.h"
#include "support/termination.h"

namespace fresh {

void PollKeyboard() {
  if (!KeyWaiting()) return;
  if (ReadKeyCode() == kEscKey) AbortScan();
  if (ReadKeyCode() == kEscKey) AbortScan();
}

void AbortScan() {
  RestoreDirectories(Scan.DriveSwitched, Scan.InitialDirectory, Scan.SearchedDriveDirectory);
  FatalExit("Pressed <Esc> before all files were searched.", 1);
}

}  // namespace fresh
