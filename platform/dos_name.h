// DOS names: upper-casing, the 8+3 field form of names and patterns, wildcard matching and the
// attribute-mask rule of directory searches. Written once here; every drive kind relies on it.
#ifndef FRESH_PLATFORM_DOS_NAME_H_
#define FRESH_PLATFORM_DOS_NAME_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_types.h"

namespace fresh {

// Upper-cases the letters a to z only; every other byte stays as it is.
char UpperCase(char c);
std::string UpperCased(std::string_view text);

// A name or pattern as two blank-padded fields: 8 characters of name, 3 of extension.
using FcbName = std::array<char, 11>;

// The field form of a name or pattern, upper-cased. The extension starts after the first dot
// (the names "." and ".." have none), so "FILE.TAR.GZ" is FILE.TAR, as on DOS; a name part
// longer than 8 characters is cut to 8 and an extension longer than 3 is cut to 3. In a
// pattern, "*" fills the rest of its field with "?".
FcbName ToFcbName(std::string_view name);

// True when `name` (field form) matches `pattern` (field form): "?" matches any character,
// including the blank padding; every other character must be equal.
bool MatchesFcb(const FcbName& pattern, const FcbName& name);

// Convenience form of the two above.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// True when `name`, taken as it stands, is a valid 8.3 DOS name: 1 to 8 name characters, an
// optional dot with 1 to 3 extension characters, no lower-case letters and only characters that
// DOS allows in a name.
bool IsValidShortName(std::string_view name);

// True when DOS allows `c` in a short name (upper-case letters, digits, the punctuation
// ! # $ % & ' ( ) - @ ^ _ ` { } ~ and bytes from 128 up).
bool IsShortNameChar(char c);

// True when `name` matches `pattern` by the rules of long names: "*" matches any run of
// characters, dots included, "?" exactly one character (a whole UTF-8 sequence), ASCII letters
// compare without regard to case, "*.*" matches every name and a pattern ending in ".*" also
// matches the names that the pattern without those two characters matches ("README.*" finds
// README).
bool MatchesLongPattern(std::string_view pattern, std::string_view name);

// True when `a` and `b` are the same name but for the case of ASCII letters.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// Which entries a directory search returns: a name pattern and an attribute mask.
//
// Drives call Accepts while they list a directory, with the entry's DOS name and the attribute
// bits they know before reading the entry's metadata: directory, hidden, system and volume
// label must be right; read-only and archive may be left out, since they never decide a match.
// So a drive need read no more of an entry that is rejected.
//
// A long-name search (Names::kLong) compares its pattern, by MatchesLongPattern, with the
// entry's long name and with its DOS name, and wants the drive to hand out each entry's long
// name; drives then pass the long name to Accepts too.
class SearchFilter {
 public:
  enum class Names { kShort, kLong };

  SearchFilter(std::string_view pattern, uint8_t mask, Names names = Names::kShort);

  // Matches everything: the pattern "*.*" and the mask 0xFF.
  static SearchFilter All();

  // `long_name` is the entry's long name, for a long-name search (empty: the DOS name).
  bool Accepts(std::string_view name, uint8_t attribute, std::string_view long_name = {}) const;
  // A long-name search: entries carry their long names.
  bool WantsLongNames() const { return names_ == Names::kLong; }

  // A mask of exactly kVolumeLabel asks for the volume label only.
  bool WantsLabelOnly() const { return mask_ == kVolumeLabel; }
  uint8_t mask() const { return mask_; }
  const FcbName& pattern() const { return pattern_; }
  bool operator==(const SearchFilter& other) const = default;

 private:
  FcbName pattern_;
  uint8_t mask_;
  bool any_name_;  // the pattern is all "?" (or "*" for long names): every name matches
  Names names_;
  std::string long_pattern_;  // a long-name search's pattern, as given
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_DOS_NAME_H_
