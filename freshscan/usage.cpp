#include "freshscan/usage.h"

namespace fresh {

// At most 24 lines of at most 79 columns: one screen, with the prompt.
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
    "\n"
    "Drives (environment): with no setting, C: is the file system of the working\n"
    "directory, and current.\n"
    "  FRESH_DRIVE_<letter>=<path>   a host directory, a FAT image file or a block\n"
    "                                device; add ,partition=N to choose a partition\n"
    "                                of a partitioned disk (else the first FAT one)\n"
    "  FRESH_CURRENT_DRIVE=<letter>  the current drive\n"
    "A working directory longer than 66 characters as a DOS path gets a drive of\n"
    "its own, the first free letter from D:, named on standard error.\n"
    "Example: FRESH_DRIVE_A=floppy.img freshscan a:\n"
    "\n"
    "Exit status: 0 done (also when nothing was found), 1 Esc, 2 a bad drive\n"
    "setting, 255 Ctrl-C or another break, any other the run-time error code.\n"
    "freshscan --version prints the version. More in the manual: man freshscan\n",
};

}  // namespace fresh
