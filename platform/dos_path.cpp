/*
 * Parses DOS paths. SplitDrivePrefix separates the drive letter. WalkPath folds "." and ".." from
 * a start directory and passes each other component through NormalizeComponent, which uses
 * ToFcbName to get the 8+3 form. The DirPath it returns therefore holds only normalized names, and
 * FormatDirectory joins them after the drive letter.
 */
#include "platform/dos_path.h"

#include "platform/dos_name.h"

namespace fresh {

// For example, "@:" gives 64 - 65 = -1, masked to 255, and "c:" gives 'C' - 'A' = 2.
DrivePrefix SplitDrivePrefix(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    // Counted in a byte, as DOS does, so that a character before "A" names no drive either.
    return {(static_cast<unsigned char>(UpperCase(path[0])) - 'A') & 0xFF, path.substr(2)};
  }
  return {-1, path};
}

std::string NormalizeComponent(std::string_view component) {
  const FcbName fcb = ToFcbName(component);
  const std::string_view base(fcb.data(), 8);
  const std::string_view extension(fcb.data() + 8, 3);
  // If the base is all blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, so the base
  // is empty.
  std::string name(base.substr(0, base.find_last_not_of(' ') + 1));
  const std::size_t extension_end = extension.find_last_not_of(' ');
  // A blank extension drops the dot as well: "foo." becomes "FOO".
  if (extension_end != std::string_view::npos) {
    name += '.';
    name += extension.substr(0, extension_end + 1);
  }
  return name;
}

std::optional<DirPath> WalkPath(const DirPath& start, std::string_view path,
                                bool allow_trailing_separator) {
  DirPath dir = start;
  if (!path.empty() && path.front() == '\\') {
    dir.clear();
    path.remove_prefix(1);
  }
  // Only one separator is removed, so "sub\\\\" still ends in an empty component and fails.
  if (allow_trailing_separator && !path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return dir;
  while (true) {
    const std::size_t separator = path.find('\\');
    const std::string_view component = path.substr(0, separator);
    // An empty component comes from a doubled "\" or from a trailing "\" that is not allowed.
    if (component.empty() || component.find_first_of("*?") != std::string_view::npos) {
      return std::nullopt;
    }
    if (component == "..") {
      // ".." at the root leaves the root as it is.
      if (!dir.empty()) dir.pop_back();
    } else if (component != ".") {
      dir.push_back(NormalizeComponent(component));
    }
    if (separator == std::string_view::npos) return dir;
    path.remove_prefix(separator + 1);
  }
}

std::string FormatDirectory(int drive, const DirPath& dir) {
  std::string text;
  // Drive 3 gives 'D'; the range is not checked here.
  text += static_cast<char>('A' + drive);
  text += ":\\";
  for (std::size_t i = 0; i < dir.size(); ++i) {
    if (i > 0) text += '\\';
    text += dir[i];
  }
  return text;
}

}  // namespace fresh
