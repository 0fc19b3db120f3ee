#include "freshscan/usage.h"

namespace fresh {

// At most 24 lines of at most 79 columns with the drive settings: one screen, with the prompt.
const ProgramInfo kFreshScanProgram{
    "freshscan",
    "Usage: freshscan [D:]\n"
    "Finds the files dated today (the system's local date) on a whole DOS drive:\n"
    "prints the full path of each, then a count. Lines end in CR LF.\n"
    "D: (a letter and a colon) names the drive; any other argument, or none, scans\n"
    "the current drive, as does a letter that names no drive. By default that is\n"
    "the whole file system of the working directory.\n"
    "\n"
    "Keys: any key pauses the scan, the next goes on; Esc stops it; Ctrl-C breaks.\n"
    "\n",
    // Here the drive settings that both programs share (kDriveSettingsUsage).
    "Example: FRESH_DRIVE_A=floppy.img freshscan a:\n"
    "\n"
    "Exit status: 0 done (also when nothing was found), 1 Esc, 2 a bad drive\n"
    "setting, 255 Ctrl-C or another break, any other the run-time error code.\n"
    "freshscan --version prints the version. More in the manual: man freshscan\n",
};

}  // namespace fresh
