// A host directory can hold more names wanting the same alias than there are aliases (about a
// million sharing their first byte and extension); the names left over get no DOS name and the
// drive leaves them out. So that this never goes unsaid, listings note it here, and a host
// drive's notes (Drive::TakeNotes) tell the user on standard error at the end of the run.
#ifndef FRESH_PLATFORM_ALIAS_SHORTAGE_LINUX_H_
#define FRESH_PLATFORM_ALIAS_SHORTAGE_LINUX_H_

#include <cstddef>
#include <string>
#include <vector>

namespace fresh {

// Records that `count` names of the directory open as `fd` got no DOS name. A directory listed
// again counts once. Safe to call from any thread.
void NoteNamesWithoutAlias(int fd, std::size_t count);

// One line (no newline) per directory noted since the last call, in the order first noted,
// saying how many names were left out and naming the directory by its host path; past
// kShortageLinesKept directories one more line sums up the rest. Empty when nothing was noted.
// Clears the record.
constexpr std::size_t kShortageLinesKept = 8;
std::vector<std::string> TakeAliasShortageReport();

}  // namespace fresh

#endif  // FRESH_PLATFORM_ALIAS_SHORTAGE_LINUX_H_
