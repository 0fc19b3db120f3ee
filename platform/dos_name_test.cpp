/*
 * Tests for the DOS name rules: matching patterns against names as blank-padded 8+3 fields,
 * ASCII-only upper-casing, which short names and bytes are valid, how a SearchFilter's attribute
 * mask and long-name mode decide a match, and long-name patterns. Each table test checks every row
 * and streams the row's inputs into the failure message, so a failing row is named in the output.
 */
#include "platform/dos_name.h"

#include <gtest/gtest.h>

namespace fresh {
namespace {

// The table expects each field to be matched separately. "*" fills the rest of its field, and any
// characters after it in that field are ignored. "?" also matches a missing character. Text past 8
// or 3 characters is cut off, so "VERYLONGNAME.TEXT" meets "VERYLONG.TEX". A pattern without a dot
// needs a blank extension, so "*" rejects "README.TXT".
TEST(DosNameTest, PatternsFollowTheEightPlusThreeRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.*", "README.TXT", true},
      {"*.*", "README", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*", "README", true},
      {"*", "README.TXT", false},
      {"*.", "README", true},
      {"*.", "README.TXT", false},
      {"FOO.*", "FOO", true},
      {"FOO.*", "FOO.TXT", true},
      {"FOO.*", "FOOD.TXT", false},
      {"FOO?", "FOO", true},
      {"FOO?", "FOOD", true},
      {"FOO?", "FOODS", false},
      {"foo.txt", "FOO.TXT", true},
      {"*.TXT", "NOTES.TXT", true},
      {"*.TXT", "NOTES.TX", false},
      {"N?TES", "NOTES", true},
      {"VERYLONGNAME.TEXT", "VERYLONG.TEX", true},
      {"F*X.TXT", "FOO.TXT", true},  // characters after "*" in a field are ignored
      {"???", "AB", true},
      {"???", "ABCD", false},
      {".", ".", true},
      {".", "..", false},
      {"..", "..", true},
      {"FILE.TAR.GZ", "FILE.TAR", true},  // the extension runs from the first dot
      {"*.TAR.GZ", "FILE.TAR", true},
      {"*.GZ", "FILE.TAR", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

// Only a to z change; "{}~", the digit, the dot and a byte above 127 keep their values.
TEST(DosNameTest, UpperCaseChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCased("abz{}~\xe9"
                       "1."),
            "ABZ{}~\xe9"
            "1.");
}

// Rejected: lower case, a name part over 8 or an extension over 3, a leading, trailing or second
// dot, space or "+", and the empty name. Bytes above 127 and the allowed punctuation pass.
TEST(DosNameTest, ShortNameValidity) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"README.TXT", true}, {"A", true},           {"ABCDEFGH.IJK", true}, {"ABCDEFGHI", false},
      {"A.BCDE", false},    {"readme.txt", false}, {"A B", false},         {".PROFILE", false},
      {"A.", false},        {"A.B.C", false},      {"$~!.{}~", true},      {"\xe9T\xe9", true},
      {"A+B", false},       {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidShortName(c.name), c.valid) << c.name;
}

TEST(DosNameTest, ShortNameCharactersAreExactlyTheDosSet) {
  // Every byte: upper-case letters, digits, these punctuation marks and the bytes of a code
  // page's upper half, nothing else (no lower case, space, dot, control or + , ; = [ ] and so on).
  const std::string_view allowed_ascii = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'()-@^_`{}~";
  int allowed = 0;
  for (int byte = 0; byte < 256; ++byte) {
    // The cast gives the char that each byte value is stored as, which is negative where char is
    // signed, so bytes 128 to 255 are checked in that form too.
    const char c = static_cast<char>(byte);
    const bool expected = byte >= 128 || allowed_ascii.find(c) != std::string_view::npos;
    EXPECT_EQ(IsShortNameChar(c), expected) << byte;
    allowed += IsShortNameChar(c) ? 1 : 0;
  }
  // 52 is 26 letters, 10 digits and the 16 punctuation marks of allowed_ascii.
  EXPECT_EQ(allowed, 128 + 52);
}

// The hidden, system, label and directory bits of an attribute must all lie in the mask. Read-only
// and archive never matter, so mask 0 finds plain files only. The label is found by 0xFF or by
// exactly 0x08, but not by 0x10.
TEST(DosNameTest, MaskDecidesByHiddenSystemLabelAndDirectoryBitsOnly) {
  struct Case {
    uint8_t mask;
    uint8_t attribute;
    bool found;
  };
  const Case cases[] = {
      {0x00, kArchive, true},
      {0x00, kReadOnly | kArchive, true},
      {0x00, kHidden, false},
      {0x00, kDirectory, false},
      {0x10, kDirectory, true},
      {0x10, kDirectory | kReadOnly, true},
      {0x10, kDirectory | kHidden, false},
      {0x10, kSystem, false},
      {0x16, kDirectory | kHidden | kSystem, true},
      {0xFF, kVolumeLabel, true},
      {0x10, kVolumeLabel, false},
      {0x08, kVolumeLabel, true},
      {0x08, kArchive, false},  // exactly 0x08 asks for the label alone
      {0x08, kDirectory, false},
  };
  for (const Case& c : cases) {
    // The pattern "*.*" matches "NAME", so only the mask and the attribute decide the result.
    EXPECT_EQ(SearchFilter("*.*", c.mask).Accepts("NAME", c.attribute), c.found)
        << "mask " << int(c.mask) << " attribute " << int(c.attribute);
  }
}

TEST(MatchesLongPatternTest, WindowsRulesForLongNames) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*", "package.json", true},
      {"*.*", "Makefile", true},
      {"*.*", ".bashrc", true},
      {"*.json", "package.json", true},
      {"*.JSON", "package.json", true},    // ASCII case folded
      {"*.tsx", "Button.test.tsx", true},  // "*" runs over dots
      {"*.ts", "Button.tsx", false},
      {"package.*", "package.json", true},
      {"README.*", "README", true},  // ".*" also finds no extension
      {"README.*", "READ", false},
      {"?utton.tsx", "Button.tsx", true},
      {"caf?", "caf\xC3\xA9", true},  // "?" is one character, not one byte
      {"caf??", "caf\xC3\xA9", false},
      {"CAF\xC3\xA9", "caf\xC3\x89", false},  // only ASCII letters fold
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*x", "", false},
      {"my file*", "my file (2).txt", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesLongPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

// In kLong mode an entry is accepted when either its 8.3 name or its long name matches the
// pattern. A filter built without a Names argument does not want long names.
TEST(SearchFilterTest, ALongNameSearchMatchesTheLongOrTheShortName) {
  const SearchFilter filter("*.json", kDirectory, SearchFilter::Names::kLong);
  EXPECT_TRUE(filter.WantsLongNames());
  EXPECT_TRUE(filter.Accepts("PACKAG~1.JSO", 0, "package.json"));
  EXPECT_FALSE(filter.Accepts("PACKAG~1.JSO", 0, "package.jso"));
  const SearchFilter short_name("PACKAG~1.JSO", 0, SearchFilter::Names::kLong);
  EXPECT_TRUE(short_name.Accepts("PACKAG~1.JSO", 0, "package.json"));
  // The mask still decides: a hidden entry is not found without the hidden bit.
  EXPECT_FALSE(filter.Accepts("PACKAG~1.JSO", kHidden, "package.json"));
  EXPECT_FALSE(SearchFilter("*.json", 0).WantsLongNames());
}

}  // namespace
}  // namespace fresh
