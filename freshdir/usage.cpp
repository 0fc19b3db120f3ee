#include "freshdir/usage.h"

namespace fresh {

// At most 24 lines of at most 79 columns: one screen, with the prompt.
const ProgramInfo kFreshDirProgram{
    "freshdir",
    "Usage: freshdir [SPEC...]\n"
    "Lists, for each DOS search specification, the entries of one directory that\n"
    "carry today's date (the system's local date); without one, *.* of the current\n"
    "directory. Lines end in CR LF. Every argument is a specification, even -h or\n"
    "/?: sub lists SUB\\*.*, notes lists NOTES.*, a: the current directory of A:,\n"
    "'..\\*.c' the C files one level up. Quote wildcards and backslashes from the\n"
    "shell: freshdir '*.txt' 'd:\\'\n"
    "\n"
    "Drives (environment): with no setting, C: is the file system of the working\n"
    "directory, and current.\n"
    "  FRESH_DRIVE_<letter>=<path>   a host directory, a FAT image file or a block\n"
    "                                device; add ,partition=N to choose a partition\n"
    "                                of a partitioned disk (else the first FAT one)\n"
    "  FRESH_CURRENT_DRIVE=<letter>  the current drive\n"
    "A working directory longer than 66 characters as a DOS path gets a drive of\n"
    "its own, the first free letter from D:, named on standard error.\n"
    "Example: FRESH_DRIVE_A=floppy.img freshdir 'a:\\'\n"
    "\n"
    "Exit status: 0 done (also when nothing was found), 2 a bad drive setting,\n"
    "255 Ctrl-C or another break, any other the run-time error code.\n"
    "freshdir --version prints the version. More in the manual: man freshdir\n",
};

}  // namespace fresh
