#include "platform/dos_name.h"

#include <array>

namespace fresh {
namespace {

// Fills one field (name or extension) of the field form from `part`.
void FillField(std::string_view part, char* field, std::size_t width) {
  std::size_t out = 0;
  for (char c : part) {
    if (out == width) break;
    if (c == '*') {
      while (out < width) field[out++] = '?';
      break;
    }
    field[out++] = UpperCase(c);
  }
  while (out < width) field[out++] = ' ';
}

// The attribute bits that can keep an entry out of a search; read-only and archive never do.
constexpr uint8_t kExcludingBits = kHidden | kSystem | kVolumeLabel | kDirectory;

}  // namespace

char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCased(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperCase(c);
  return result;
}

FcbName ToFcbName(std::string_view name) {
  FcbName fcb;
  // "." and ".." are names in their own right, not extensions.
  if (name == "." || name == "..") {
    FillField(name, fcb.data(), 8);
    FillField("", fcb.data() + 8, 3);
    return fcb;
  }
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  FillField(base, fcb.data(), 8);
  FillField(extension, fcb.data() + 8, 3);
  return fcb;
}

bool MatchesFcb(const FcbName& pattern, const FcbName& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  return MatchesFcb(ToFcbName(pattern), ToFcbName(name));
}

bool IsShortNameChar(char c) {
  // A table, as every byte of every name read from a directory is asked about.
  static constexpr std::array<bool, 256> kAllowed = [] {
    std::array<bool, 256> allowed{};
    for (int byte = 128; byte < 256; ++byte) allowed[byte] = true;
    for (char letter = 'A'; letter <= 'Z'; ++letter)
      allowed[static_cast<unsigned char>(letter)] = true;
    for (char digit = '0'; digit <= '9'; ++digit) allowed[static_cast<unsigned char>(digit)] = true;
    for (char other : std::string_view("!#$%&'()-@^_`{}~")) {
      allowed[static_cast<unsigned char>(other)] = true;
    }
    return allowed;
  }();
  return kAllowed[static_cast<unsigned char>(c)];
}

bool IsValidShortName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot + 1);
    if (extension.empty() || extension.size() > 3) return false;
    for (char c : extension) {
      if (!IsShortNameChar(c)) return false;
    }
  }
  for (char c : base) {
    if (!IsShortNameChar(c)) return false;
  }
  return true;
}

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of the character at `text[at]`: a whole well-formed-looking UTF-8 sequence (its
// lead byte's length, cut at the end of the text or at a byte that cannot continue it), else 1.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  std::size_t n = 1;
  while (n < length && at + n < text.size() &&
         (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) {
    ++n;
  }
  return n;
}

}  // namespace

namespace {

bool MatchesWildcards(std::string_view pattern, std::string_view name) {
  // Iterative matching with one backtrack point: the last "*" seen.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += CharacterLength(name, n);
    } else if (p < pattern.size() && LowerAscii(pattern[p]) == LowerAscii(name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      resume += CharacterLength(name, resume);
      n = resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesLongPattern(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;
  if (MatchesWildcards(pattern, name)) return true;
  // "NAME.*" also finds NAME without an extension, as "*.*" finds every name.
  return pattern.ends_with(".*") && MatchesWildcards(pattern.substr(0, pattern.size() - 2), name);
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

SearchFilter::SearchFilter(std::string_view pattern, uint8_t mask, Names names)
    : pattern_(ToFcbName(pattern)),
      mask_(mask),
      any_name_(names == Names::kLong
                    ? pattern == "*" || pattern == "*.*"
                    : pattern_ == FcbName{'?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?'}),
      names_(names) {
  if (names == Names::kLong) long_pattern_ = pattern;
}

SearchFilter SearchFilter::All() { return SearchFilter("*.*", 0xFF); }

bool SearchFilter::Accepts(std::string_view name, uint8_t attribute,
                           std::string_view long_name) const {
  if (WantsLabelOnly()) {
    if ((attribute & kVolumeLabel) == 0) return false;
  } else if ((attribute & kExcludingBits & ~mask_) != 0) {
    return false;
  }
  if (any_name_) return true;
  if (names_ == Names::kLong) {
    return MatchesLongPattern(long_pattern_, name) ||
           (!long_name.empty() && MatchesLongPattern(long_pattern_, long_name));
  }
  return MatchesFcb(pattern_, ToFcbName(name));
}

}  // namespace fresh
