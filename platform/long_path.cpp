/*
 * Resolves paths typed in long names to DOS directory paths, and DOS paths back to long names, by
 * listing directories with long-name searches. FindByLongName picks one entry of a listing: an
 * exact long name, else a case-folded one, else an 8.3 match. WalkLongPath calls it for each named
 * component and builds the short form as it goes. LongNamesOf goes the other way, listing each
 * parent to learn a component's long name. Each lookup lists its whole directory afresh, so a path
 * costs one listing per looked-up component.
 */
#include "platform/long_path.h"

#include "platform/dos_name.h"
#include "platform/dos_path.h"
#include "platform/dos_types.h"

namespace fresh {
namespace {

// Every entry but a label: hidden and system ones too.
constexpr uint8_t kEveryEntry = kDirectory | kHidden | kSystem;

// Only a zero result counts as a listing; any other code makes the callers treat the directory as
// unreadable.
bool ListWithLongNames(Drive& drive, const DirPath& dir, std::vector<DosEntry>* entries) {
  return drive.ListDirectory(dir, SearchFilter("*", kEveryEntry, SearchFilter::Names::kLong),
                             entries) == 0;
}

}  // namespace

bool FindByLongName(Drive& drive, const DirPath& dir, std::string_view component,
                    bool directories_only, DosEntry* found) {
  std::vector<DosEntry> entries;
  if (!ListWithLongNames(drive, dir, &entries)) return false;
  const std::string short_name = NormalizeComponent(component);
  const DosEntry* folded = nullptr;
  const DosEntry* by_short_name = nullptr;
  for (const DosEntry& entry : entries) {
    // Dot entries never match a component, so "." and ".." are left to WalkLongPath to handle
    // itself.
    if (entry.name == "." || entry.name == "..") continue;
    if (directories_only && (entry.attribute & kDirectory) == 0) continue;
    // An exact match returns at once, while the two weaker kinds keep only their first candidate.
    // With "My Files" listed before "my files", the input "MY FILES" therefore resolves to the
    // first.
    if (entry.long_name == component) {
      *found = entry;
      return true;
    }
    if (folded == nullptr && SameNameIgnoringCase(entry.long_name, component)) folded = &entry;
    if (by_short_name == nullptr && entry.name == short_name) by_short_name = &entry;
  }
  // A case-folded long-name match beats an 8.3 match, even one listed earlier.
  const DosEntry* best = folded != nullptr ? folded : by_short_name;
  if (best == nullptr) return false;
  *found = *best;
  return true;
}

std::optional<DirPath> WalkLongPath(Drive& drive, const DirPath& start, std::string_view path,
                                    std::string* short_form) {
  DirPath dir = start;
  std::string shown;
  // A leading separator resets to the root and puts a backslash at the front of the short form.
  if (!path.empty() && IsLongPathSeparator(path.front())) {
    dir.clear();
    shown += '\\';
    path.remove_prefix(1);
  }
  while (!path.empty()) {
    std::size_t separator = 0;
    while (separator < path.size() && !IsLongPathSeparator(path[separator])) ++separator;
    const std::string_view component = path.substr(0, separator);
    // At the root ".." leaves dir empty but still shows in the short form, so ".." from the root
    // gives "..".
    if (component == "..") {
      if (!dir.empty()) dir.pop_back();
      shown += component;
    } else if (component == ".") {
      shown += component;
    } else if (!component.empty()) {
      DosEntry entry;
      if (!FindByLongName(drive, dir, component, true, &entry)) return std::nullopt;
      dir.push_back(entry.name);
      shown += entry.name;
    }
    // The last component has no separator after it, so the loop stops here. A trailing separator
    // instead empties path, which keeps a final backslash in the short form.
    if (separator == path.size()) break;
    // Empty components add no backslash, so "/src//./components" gives "\SRC\.\COMPON~1".
    if (!component.empty()) shown += '\\';
    path.remove_prefix(separator + 1);
  }
  // Written only on success; a failed walk leaves *short_form as it was.
  if (short_form != nullptr) *short_form = std::move(shown);
  return dir;
}

std::vector<std::string> LongNamesOf(Drive& drive, const DirPath& dir) {
  std::vector<std::string> names;
  DirPath parent;
  for (const std::string& name : dir) {
    std::vector<DosEntry> entries;
    std::string long_name = name;
    // A failed listing, or no directory entry of that DOS name, keeps the DOS name itself.
    if (ListWithLongNames(drive, parent, &entries)) {
      for (const DosEntry& entry : entries) {
        if (entry.name == name && (entry.attribute & kDirectory) != 0) {
          long_name = entry.long_name;
          break;
        }
      }
    }
    names.push_back(std::move(long_name));
    // Parent grows by one name per step, so each component is looked up in the listing of the path
    // before it.
    parent.push_back(name);
  }
  return names;
}

}  // namespace fresh
