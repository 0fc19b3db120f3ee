// Paths in long names: each component names an entry of a drive by its long name or by its
// 8.3 name, with "\" or "/" between components. The walk lists the directories on the way
// with long-name searches, so it works alike on every kind of drive.
#ifndef FRESH_PLATFORM_LONG_PATH_H_
#define FRESH_PLATFORM_LONG_PATH_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drive.h"

namespace fresh {

inline bool IsLongPathSeparator(char c) { return c == '\\' || c == '/'; }

// The entry of directory `dir` that `component` names: the one whose long name is `component`
// byte for byte, else the first whose long name is the same but for the case of ASCII letters,
// else the one whose 8.3 name is the component's (NormalizeComponent). With
// `directories_only`, only subdirectories count. False when none does, or `dir` cannot be
// listed.
bool FindByLongName(Drive& drive, const DirPath& dir, std::string_view component,
                    bool directories_only, DosEntry* found);

// Walks `path` from `start` through directories: a leading separator starts at the root,
// empty components (a doubled or trailing separator) and "." stay, ".." goes up (and stays at
// the root), every other component is found by FindByLongName. Nothing when a component names
// no directory. *short_form, when given, receives the path as typed with each name replaced
// by its 8.3 name and "/" by "\".
std::optional<DirPath> WalkLongPath(Drive& drive, const DirPath& start, std::string_view path,
                                    std::string* short_form = nullptr);

// The long names of the components of `dir`, each learned from a listing of its parent; one
// that cannot be learned is its DOS name.
std::vector<std::string> LongNamesOf(Drive& drive, const DirPath& dir);

}  // namespace fresh

#endif  // FRESH_PLATFORM_LONG_PATH_H_
