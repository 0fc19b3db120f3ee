// The DOS services that the programs call: directory search, date, drives and current
// directories, keyboard and command line. Each acts on the installed platform (platform.h) and
// polls the break first.
//
// Paths are DOS paths: an optional drive prefix (a letter and ":"), "\" between components,
// "." and ".." as components, names compared as 8+3 fields in upper case. A path longer than a
// service's limit fails with status 3 rather than being cut into another path; with long names
// on, the limits are the host's (kLongPathLimit, and 8 times that for a directory's 8.3 path).
#ifndef FRESH_PLATFORM_DOS_SERVICES_H_
#define FRESH_PLATFORM_DOS_SERVICES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_types.h"

namespace fresh {

// Longest path that FindFirstEntry and ChangeDirectory take, and longest current directory.
inline constexpr std::size_t kSearchSpecLimit = 79;
inline constexpr std::size_t kDirectoryPathLimit = 127;
// The same for ChangeDirectory and a current directory with long names on: the 8.3 path of a
// directory whose host path is as long as the host allows.
inline constexpr std::size_t kLongDirectoryPathLimit = 8 * 4096;
// The drive number that names the current drive where 1 is A:.
inline constexpr uint8_t kDefaultDrive = 0;

// Starts a search for `specification` (a path whose last component is a pattern with "?" and
// "*") and `mask`. On status 0, *entry holds the first match and the state for FindNextEntry.
// An entry matches when its hidden, system, volume-label and directory bits all lie in the mask;
// a mask of exactly 0x08 finds only the drive's volume label. Status: 2 nothing matches, 3 the
// directory does not exist or `specification` is too long, 15 no such drive, 150 and up a
// device error.
SearchStatus FindFirstEntry(std::string_view specification, uint8_t mask, FoundEntry* entry);

// The next match of the search that *entry holds; 18 when there is none, or the DOS code of a
// failure that ended the search before it (a drive reads entries as the search reaches them).
SearchStatus FindNextEntry(FoundEntry* entry);

// For tests: how many entries the search of *entry holds in memory now.
std::size_t TEST_EntriesHeld(const FoundEntry& entry);

// The date of the system clock.
DosDate CurrentDate();

// The current directory of `drive` (0 the current drive, 1 A, 2 B, ...): "C:\" for a root,
// "C:\DOS\UTIL" otherwise. A drive that does not exist gives its letter, ":" and "\".
std::string CurrentDirectory(uint8_t drive);

// Changes the current directory. An empty path does nothing. A path whose second character is
// ":" first selects that drive; when it cannot be made current the change fails with 15 and
// nothing more happens. A drive prefix alone stops there. Otherwise the directory is made
// current on its drive. A failure leaves its code (3 path not found) as the pending I/O error
// (unless one is already pending) for the next I/O check, and is also returned.
uint16_t ChangeDirectory(std::string_view path);

// Makes drive `drive` (0 = A) current; a drive that does not exist changes nothing.
void SelectDrive(uint8_t drive);
// The current drive, 0 = A.
uint8_t CurrentDrive();

// Whether a key code is waiting, the held second code of an extended key included.
bool KeyWaiting();
// The next key code, waiting for one. An extended key gives 0 and holds its second code for the
// next call. A break while waiting writes "^C" and a line end to the screen and ends the run
// through the break handler.
uint8_t ReadKeyCode();

// The command tail split into words at every character of code 32 or below; in a long-name
// run, the words the program was given, each whole.
int ArgumentCount();
// Word `index` (1 is the first); empty past the count.
std::string Argument(int index);

// Writes `line` to the standard error, after the program's name: what a run understood, for
// the user. Never to the standard output; untrusted text in it is shown safely.
void WriteNote(std::string_view line);

// Where the root of `drive` (0 the current drive, 1 A, ...) is on the host; empty when the
// drive is no host directory or does not exist.
std::string HostRootOf(uint8_t drive);

// --- Long names: the services of a run whose user asked for them. ---

// The longest path the long-name services take: the host's.
inline constexpr std::size_t kLongPathLimit = 4095;

// Whether long names are on for this run.
bool LongNamesOn();

// As FindFirstEntry, with long names: each component of the specification's directory names a
// directory by its long or its 8.3 name, "" or "/" between them; the last component is a
// pattern that an entry matches by its long name or its 8.3 name (MatchesLongPattern). The
// specification may be kLongPathLimit characters long. Each entry found, here and by
// FindNextEntry, carries its long name as a terminal may show it (ShownLongName).
SearchStatus LongFindFirstEntry(std::string_view specification, uint8_t mask, FoundEntry* entry);

// The current directory of `drive` (as CurrentDirectory numbers it) in long names, each as a
// terminal may show it: "C:\work\main".
std::string LongCurrentDirectory(uint8_t drive);

// The path that `path` (as LongFindFirstEntry takes it, without wildcards) names, in 8.3
// names: its drive prefix and its "." and ".." as typed, "" between components
// ("src/components" is "SRC\COMPON~1"). Empty when it names nothing.
std::string ShortPathOf(std::string_view path);

}  // namespace fresh

#endif  // FRESH_PLATFORM_DOS_SERVICES_H_
