// libFuzzer target: a pattern and a name of any bytes, an attribute mask and an attribute byte.
// The directory-search filter and the wildcard matcher are compared with a plain reference:
// each part cut to its field (first dot, 8 and 3 characters), then matched character by
// character, where "*" takes the rest of its field and "?" takes one character or the blank
// padding past the end of the name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dos_name.h"
#include "platform/dos_types.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

struct Parts {
  std::string_view base;
  std::string_view extension;
};

Parts Cut(std::string_view name) {
  Parts parts{name, {}};
  if (name != "." && name != "..") {
    const std::size_t dot = name.find('.');
    if (dot != std::string_view::npos) parts = {name.substr(0, dot), name.substr(dot + 1)};
  }
  parts.base = parts.base.substr(0, 8);
  parts.extension = parts.extension.substr(0, 3);
  return parts;
}

// Whether the name's field, blank-padded past its end, matches the pattern's.
bool FieldMatches(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.find_first_not_of(' ') == std::string_view::npos;
  const char p = pattern.front();
  if (p == '*') return true;
  const char n = name.empty() ? ' ' : name.front();
  const std::string_view name_rest = name.empty() ? name : name.substr(1);
  if (p != '?' && Upper(p) != Upper(n)) return false;
  return FieldMatches(pattern.substr(1), name_rest);
}

bool ReferenceMatches(std::string_view pattern, std::string_view name) {
  const Parts p = Cut(pattern);
  const Parts n = Cut(name);
  return FieldMatches(p.base, n.base) && FieldMatches(p.extension, n.extension);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const uint8_t mask = data[0];
  const uint8_t attribute = data[1];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::size_t split = data[2] % (rest.size() + 1);
  const std::string_view pattern = rest.substr(0, split);
  const std::string_view name = rest.substr(split);
  // Names found on a drive hold no wildcard: a "*" in one would turn into "?" padding.
  if (name.find_first_of("*?") != std::string_view::npos) return 0;

  const bool expected = ReferenceMatches(pattern, name);
  Require(fresh::MatchesPattern(pattern, name) == expected);

  const fresh::FcbName fields = fresh::ToFcbName(name);
  for (char c : fields) Require(!(c >= 'a' && c <= 'z'));
  Require(fresh::MatchesFcb(fields, fields));
  Require(fresh::MatchesPattern("*.*", name));

  constexpr uint8_t kDeciding =
      fresh::kHidden | fresh::kSystem | fresh::kVolumeLabel | fresh::kDirectory;
  const bool wanted = mask == fresh::kVolumeLabel ? (attribute & fresh::kVolumeLabel) != 0
                                                  : (attribute & kDeciding & ~mask) == 0;
  Require(fresh::SearchFilter(pattern, mask).Accepts(name, attribute) == (wanted && expected));
  return 0;
}
