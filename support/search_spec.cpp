/*
 * Turns what a user typed into a full search specification. ExpandPath makes a path absolute from
 * the current drive and directory and folds "." and "..", IsDirectory decides whether the result
 * is a directory, and Complete appends the pattern. NormalizeSearchSpec and UncutSearchSpec differ
 * only in the length their string keeps. CompleteLongSearchSpec repeats these steps for long names
 * and shares only FoldLastComponent.
 */
#include "support/search_spec.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_name.h"
#include "platform/dos_services.h"
#include "platform/dos_types.h"

namespace fresh {
namespace {

// "C:\" and the like: what CurrentDirectory puts before a directory's own path.
constexpr std::size_t kRootPrefixLength = 3;

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Folds a "." or ".." that ends `result` into the directory it names; called at every "\" of
// the text and once at its end.
void FoldLastComponent(std::string& result) {
  if (EndsWith(result, "\\.")) {
    result.resize(result.size() - 2);
  } else if (EndsWith(result, "\\..")) {
    result.resize(result.size() - 3);
    if (!EndsWith(result, ":")) {
      const std::size_t separator = result.rfind('\\');
      // For "C:\WORK\.." this leaves "C:", which later gets its "\" back; a ".." right after "C:"
      // is simply dropped, so the path stays at the root.
      result.resize(separator == std::string::npos ? 0 : separator);
    }
  }
}

}  // namespace

BoundedString<> ExpandPath(BoundedString<> path) {
  char letter;
  std::string_view rest;
  if (path.size() >= 2 && path[1] == ':') {
    letter = UpperCase(path[0]);
    rest = path.view().substr(2);
  } else {
    // CurrentDrive counts A as 0, so 2 gives C.
    letter = static_cast<char>('A' + CurrentDrive());
    rest = path.view();
  }

  std::string text{letter, ':'};
  if (rest.empty() || rest.front() != '\\') {
    text += '\\';
    // CurrentDirectory counts A as 1 and takes 0 (from "@") as the current drive.
    const auto drive = static_cast<uint8_t>(static_cast<unsigned char>(letter) - 64);
    const std::string current = CurrentDirectory(drive);
    // At the root, "C:\" adds nothing; at "C:\WORK" it adds "WORK\".
    if (current.size() > kRootPrefixLength) {
      text += std::string_view(current).substr(kRootPrefixLength);
      text += '\\';
    }
  }
  text += rest;

  std::string result;
  // Each separator first folds the component it closes, so a ".." takes effect before the next
  // component is added; letters are upper-cased on the way.
  for (char c : text) {
    if (c == '\\') {
      FoldLastComponent(result);
      result += c;
    } else {
      result += UpperCase(c);
    }
  }
  FoldLastComponent(result);
  if (EndsWith(result, ":")) result += '\\';
  return result;
}

bool IsDirectory(BoundedString<> path) {
  if (path.empty()) return false;
  // A trailing "." covers ".", ".." and names such as "FOO.".
  if (path.back() == ':' || path.back() == '.') return true;
  FoundEntry entry;
  // Comparing with == rejects a directory that has any other attribute bit set.
  return FindFirstEntry(path.view(), kDirectory, &entry) == 0 && entry.attribute == kDirectory;
}

namespace {

template <std::size_t Max>
void Complete(BoundedString<Max>& spec) {
  if (spec.empty()) spec = "*.*";
  spec = ExpandPath(spec);
  // This is checked before IsDirectory, since a trailing "\" needs only "*.*".
  if (spec.back() == '\\') {
    spec += "*.*";
    return;
  }
  if (IsDirectory(spec)) {
    if (spec.back() != '*') spec += "\\*.*";
    return;
  }
  // Any "." counts, even one in the directory path, so "C:\MY.DIR\FOO" gets nothing appended.
  if (spec.view().find_first_of("*.?") == std::string_view::npos) spec += ".*";
}

// Whether `path` names a directory for a long-name search: an entry with the directory bit.
bool IsLongDirectory(const std::string& path) {
  if (path.back() == ':') return true;
  FoundEntry entry;
  return LongFindFirstEntry(path, kDirectory | kHidden | kSystem, &entry) == 0 &&
         (entry.attribute & kDirectory) != 0;
}

}  // namespace

void NormalizeSearchSpec(SearchSpec& spec) { Complete(spec); }

BoundedString<> UncutSearchSpec(BoundedString<> spec) {
  Complete(spec);
  return spec;
}

std::string CompleteLongSearchSpec(std::string spec) {
  if (spec.empty()) spec = "*.*";
  for (char& c : spec) {
    if (c == '/') c = '\\';
  }
  char letter;
  std::string_view rest = spec;
  if (spec.size() >= 2 && spec[1] == ':') {
    letter = UpperCase(spec[0]);
    rest.remove_prefix(2);
  } else {
    letter = static_cast<char>('A' + CurrentDrive());
  }
  std::string text{letter, ':'};
  if (rest.empty() || rest.front() != '\\') {
    const auto drive = static_cast<uint8_t>(static_cast<unsigned char>(letter) - 64);
    text = LongCurrentDirectory(drive);
    if (text.back() != '\\') text += '\\';
  }
  text += rest;

  std::string result;
  for (char c : text) {
    // Folding before the duplicate check turns "C:\WORK\..\work\\sub" into "C:\work\sub": the ".."
    // leaves "C:", and the second "\" after "work" is skipped.
    if (c == '\\') FoldLastComponent(result);
    // A doubled separator names the same directory, as on the host.
    if (c == '\\' && !result.empty() && result.back() == '\\') continue;
    result += c;
  }
  FoldLastComponent(result);
  if (EndsWith(result, ":")) result += '\\';
  if (result.back() == '\\') return result + "*.*";
  if (IsLongDirectory(result)) return result.back() == '*' ? result : result + "\\*.*";
  const std::size_t separator = result.rfind('\\');
  // Only the last component, from the final "\" on, is searched for a wildcard or a dot.
  if (result.find_first_of("*.?", separator) == std::string::npos) result += ".*";
  return result;
}

}  // namespace fresh
