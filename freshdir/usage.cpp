#include "freshdir/usage.h"

namespace fresh {

// At most 24 lines of at most 79 columns with the drive settings: one screen, with the prompt.
const ProgramInfo kFreshDirProgram{
    "freshdir",
    "Usage: freshdir [SPEC...]\n"
    "Lists, for each DOS search specification, the entries of one directory that\n"
    "carry today's date (the system's local date); without one, *.* of the current\n"
    "directory. Lines end in CR LF. Every argument is a specification, even -h or\n"
    "/?: sub lists SUB\\*.*, notes lists NOTES.*, a: the current directory of A:,\n"
    "'..\\*.c' the C files one level up. Quote wildcards and backslashes from the\n"
    "shell: freshdir '*.txt' 'd:\\'\n"
    "\n",
    // Here the drive settings that both programs share (kDriveSettingsUsage).
    "Example: FRESH_DRIVE_A=floppy.img freshdir 'a:\\'\n"
    "\n"
    "Exit status: 0 done (also when nothing was found), 2 a bad drive setting,\n"
    "255 Ctrl-C or another break, any other the run-time error code.\n"
    "freshdir --version prints the version. More in the manual: man freshdir\n",
};

}  // namespace fresh
