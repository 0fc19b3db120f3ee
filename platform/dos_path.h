// DOS path syntax: the drive prefix, and the walk of a path's directory components from a
// current directory, folding "." and ".." and cutting each name to its 8+3 form.
#ifndef FRESH_PLATFORM_DOS_PATH_H_
#define FRESH_PLATFORM_DOS_PATH_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/drive.h"

namespace fresh {

// A path split at its drive prefix.
struct DrivePrefix {
  // The drive the prefix names (0 = A), or -1 when the path has no prefix. A prefix whose
  // letter is no drive letter gives a number from 26 to 255.
  int drive = -1;
  std::string_view rest;  // the path after the prefix
};
DrivePrefix SplitDrivePrefix(std::string_view path);

// The DOS name that a path component stands for: upper-cased, its name part cut to 8 and its
// extension to 3, a blank extension dropped with its dot ("FOO." is "FOO").
std::string NormalizeComponent(std::string_view component);

// Walks `path` (without drive prefix) from `start`: a leading "\" starts at the root, "." stays,
// ".." goes up (and stays at the root), every other component is normalized and entered. Returns
// nothing when a component is empty (a doubled "\") or holds a wildcard. A single trailing "\"
// is allowed when `allow_trailing_separator` is true.
std::optional<DirPath> WalkPath(const DirPath& start, std::string_view path,
                                bool allow_trailing_separator);

// "C:\" for the root, "C:\DOS\UTIL" otherwise.
std::string FormatDirectory(int drive, const DirPath& dir);

}  // namespace fresh

#endif  // FRESH_PLATFORM_DOS_PATH_H_
