/*
 * Checks AssignShortNames three ways: against hand-written expected names, against a plainly
 * written reference implementation on random directories that collide often, and against itself
 * under shuffled input and the by-index overload. Further tests trace the shrinking stem, run the
 * counters out past a million names, and check ShownText, ShownLongName and the ordering keys of
 * ShortName. The reference namespace re-derives every rule without the real code's shortcuts, so
 * agreement on hundreds of random directories backs the claims made in the header.
 */
#include "platform/short_alias.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <unordered_set>

#include "platform/dos_name.h"

namespace fresh {
namespace {

// Host name -> DOS name for one directory.
std::map<std::string, std::string> Assign(const std::vector<std::string>& names) {
  // Keys the result by host name, so comparisons ignore the order of the input; the names are
  // distinct, so no entry is overwritten.
  const std::vector<std::string> dos = AssignShortNames(names);
  EXPECT_EQ(dos.size(), names.size());
  std::map<std::string, std::string> result;
  for (std::size_t i = 0; i < names.size(); ++i) result[names[i]] = dos[i];
  return result;
}

// Checks the two promises of the result: every name is valid 8.3 and none is given twice. Callers
// pass only names that received an alias.
void ExpectValidAndDistinct(const std::vector<std::string>& dos) {
  std::unordered_set<std::string> seen;
  for (const std::string& name : dos) {
    EXPECT_TRUE(IsValidShortName(name)) << "'" << name << "'";
    EXPECT_TRUE(seen.insert(name).second) << "given twice: " << name;
  }
}

struct AliasCase {
  const char* what;
  std::map<std::string, std::string> expected;  // every name of the directory
};

// Each map is a whole directory. In the case twins, byte order is "README.TXT" < "Readme.txt" <
// "readme.txt" ('E' is 0x45, 'e' is 0x65), so the first keeps its own name and the others take ~1
// and ~2 in that order.
const AliasCase kCases[] = {
    {"a valid name keeps its upper-cased form",
     {{"readme.txt", "README.TXT"}, {"Makefile", "MAKEFILE"}, {"a", "A"}, {"x.c", "X.C"}}},
    {"DOS punctuation is kept in own names", {{"$dollar!.{~}", "$DOLLAR!.{~}"}, {"it's", "IT'S"}}},
    {"case twins: the first in byte order keeps the name",
     {{"readme.txt", "README~2.TXT"},
      {"README.TXT", "README.TXT"},
      {"Readme.txt", "README~1.TXT"}}},
    {"long base and long extension are cut",
     {{"Long File Name.text", "LONG_F~1.TEX"}, {"x.html", "X~1.HTM"}}},
    {"extension from the last dot, inner dots replaced",
     {{"my.file.name.txt", "MY_FIL~1.TXT"}, {"archive.tar.gz", "ARCHIV~1.GZ"}}},
    {"leading dots are dropped",
     {{".bashrc", "BASHRC~1"}, {".config.yml", "CONFIG~1.YML"}, {".a", "A~1"}, {"...", "_~1"}}},
    {"trailing dot and empty extension", {{"name.", "NAME~1"}, {"name..", "NAME_~1"}}},
    {"characters DOS does not allow become underscores",
     {{"new\nline", "NEW_LI~1"},
      {"a+b=c;d", "A_B_C_~1"},
      {"tab\there", "TAB_HE~1"},
      {"a b", "A_B~1"},
      {"[x]", "_X_~1"}}},
    {"an own name blocks the alias that would equal it, whatever the order",
     {{"AAAAAAAAA.TXT", "AAAAAA~2.TXT"}, {"AAAAAA~1.TXT", "AAAAAA~1.TXT"}}},
    {"numbers count per stem and extension",
     {{"longname one.txt", "LONGNA~1.TXT"},
      {"longname two.txt", "LONGNA~2.TXT"},
      {"longname one.doc", "LONGNA~1.DOC"},
      {"longnexts", "LONGNE~1"}}},
    {"UTF-8 characters are kept whole and never split by a cut",
     {{"caf\xC3\xA9.txt", "CAF\xC3\xA9.TXT"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E file.txt", "\xE6\x97\xA5\xE6\x9C\xAC~1.TXT"},
      {"aaaaa\xE6\x97\xA5\xE6\x9C\xAC.txt", "AAAAA~1.TXT"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80.txt", "\xF0\x9F\x98\x80~1.TXT"},
      {"a b.\xF0\x9F\x98\x80", "A_B~1"}}},
    {"bytes of 128 and up outside UTF-8 become underscores in an alias",
     {{"\xE9t\xE9 long.txt", "_T__LO~1.TXT"},
      {"\xE9t\xE9.txt", "\xE9T\xE9.TXT"},
      {"x\xC3", "X\xC3"},
      {"lo\xC3ngname.txt", "LO_NGN~1.TXT"}}},
    {"C1 controls and bidirectional marks never show: such names get aliases",
     {{"\x9B"
       "2J.txt",
       "_2J~1.TXT"},
      {"a\xC2\x9B"
       "b",
       "A_B~1"},
      {"\xE2\x80\xAE"
       "txt.exe",
       "_TXT~1.EXE"},
      {"x\xD8\x9C", "X_~1"},
      {"\xE2\x80\x8F"
       "c",
       "_C~1"},
      {"\xE2\x81\xA9"
       "d",
       "_D~1"},
      {"\xE2\x80\xAA"
       "e",
       "_E~1"},
      {"\x80"
       "f",
       "_F~1"},
      {"\xC2\x80"
       "g",
       "_G~1"},
      {"h.\xC2\x9F", "H~1._"}}},
    {"the characters next to them keep their own names",
     {{"\xA0"
       "a",
       "\xA0"
       "A"},
      {"\xC2\xA0"
       "b",
       "\xC2\xA0"
       "B"},
      {"\xE2\x80\x8D"
       "c",
       "\xE2\x80\x8D"
       "C"},
      {"\xE2\x80\xAF"
       "d",
       "\xE2\x80\xAF"
       "D"},
      {"\xD8\x9B"
       "e",
       "\xD8\x9B"
       "E"}}},
};

// The rules written plainly, without the shortcuts of the real thing: every name sorted, own
// names in byte order, a std::set of given names, each part sanitized whole.
namespace reference {

// The length of the well-formed UTF-8 sequence at `at`, or 0. Narrowing the second byte's range
// rejects overlong forms (after E0 and F0), encoded surrogates (after ED, so ED A0 80 gives 0) and
// points above U+10FFFF (after F4).
std::size_t Utf8Length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text gives 0, as for "ab\xE6\x97".
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = at + 2; i < at + length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// The same code points as the header's list of characters that never show.
bool Unsafe(uint32_t point) {
  return (point >= 0x80 && point <= 0x9F) || point == 0x61C || point == 0x200E || point == 0x200F ||
         (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

// The code point of a well-formed sequence of `length` bytes.
uint32_t Decode(const std::string& text, std::size_t at, std::size_t length) {
  // The mask keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4. For C3
  // A9: 0xC3 & 0x1F = 3, and 3 << 6 | 0x29 = 0xE9.
  uint32_t point = static_cast<unsigned char>(text[at]) & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    point = point << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  return point;
}

// ASCII never counts. A lone byte from 0x80 to 0x9F counts, but a lone byte of 0xA0 or more does
// not, so "\xA0" "a" keeps its own name.
bool HoldsUnsafe(const std::string& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) continue;
    const std::size_t length = Utf8Length(name, i);
    if (length == 0 && byte <= 0x9F) return true;
    if (length != 0 && Unsafe(Decode(name, i, length))) return true;
    // Skips the continuation bytes, so they are not judged again as lone bytes.
    if (length != 0) i += length - 1;
  }
  return false;
}

// Sanitized text and the offsets where its characters start.
std::pair<std::string, std::vector<std::size_t>> Sanitize(const std::string& raw) {
  // `starts` records where each output character begins, so Cut can cut only between whole
  // characters.
  std::string text;
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < raw.size();) {
    starts.push_back(text.size());
    const std::size_t length = static_cast<unsigned char>(raw[i]) >= 0x80 ? Utf8Length(raw, i) : 0;
    // An unsafe sequence shrinks to a single "_" byte, which changes the offsets that follow; this
    // is why starts are taken from the output, not the input.
    if (length != 0 && Unsafe(Decode(raw, i, length))) {
      text += '_';
      i += length;
    } else if (length != 0) {
      text += raw.substr(i, length);
      i += length;
    } else {
      // A lone byte is upper-cased and kept only when it is ASCII and allowed by IsShortNameChar;
      // any other byte becomes "_".
      const char c = UpperCase(raw[i++]);
      text += static_cast<unsigned char>(c) < 0x80 && IsShortNameChar(c) ? c : '_';
    }
  }
  return {text, starts};
}

// The longest prefix of whole characters within `limit` bytes: the last start not past the limit
// ends it. For "日本語_FILE" with limit 6, the starts are 0, 3, 6, 9, so the result is "日本".
std::string Cut(const std::pair<std::string, std::vector<std::size_t>>& part, std::size_t limit) {
  if (part.first.size() <= limit) return part.first;
  std::size_t end = 0;
  for (const std::size_t start : part.second) {
    if (start <= limit) end = start;
  }
  return part.first.substr(0, end);
}

// Sorts every name, unlike the real code, then runs two passes: first every own name, then every
// alias.
std::map<std::string, std::string> Assign(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::map<std::string, std::string> result;
  std::set<std::string> given;
  std::vector<std::string> wanting;
  for (const std::string& name : names) {
    const std::string upper = UpperCased(name);
    // The insert into `given` happens in the first pass, so an own name such as "AAAAAA~1.TXT"
    // blocks the equal alias whichever name sorts first. It also leaves later case twins to the
    // alias pass.
    if (IsValidShortName(upper) && !HoldsUnsafe(name) && given.insert(upper).second) {
      result[name] = upper;
    } else {
      wanting.push_back(name);
    }
  }
  // The next number to try, keyed by stem, extension and digit count; each counter starts at
  // 10^(digits-1).
  std::map<std::string, int> next;
  for (const std::string& name : wanting) {
    // Drops the leading dots; an all-dot name such as "..." leaves an empty rest, whose base then
    // becomes "_", giving "_~1".
    std::string rest =
        name.substr(name.find_first_not_of('.') == std::string::npos ? name.size()
                                                                     : name.find_first_not_of('.'));
    // With no dot, rfind gives npos: substr then takes the whole rest as the base and the
    // extension stays empty.
    const std::size_t dot = rest.rfind('.');
    auto base = Sanitize(rest.substr(0, dot));
    if (base.first.empty()) base = Sanitize("_");
    const std::string extension =
        Cut(Sanitize(dot == std::string::npos ? "" : rest.substr(dot + 1)), 3);
    std::string& alias = result[name];
    // The stem may take 7 - digits bytes: 6 bytes for one digit, down to 1 byte for six.
    for (int digits = 1; digits <= 6 && alias.empty(); ++digits) {
      std::string stem = Cut(base, 7 - digits);
      // A first character longer than the limit leaves an empty cut, as a 4-byte emoji does at
      // limit 3; the stem is then "_".
      if (stem.empty()) stem = "_";
      // try_emplace keeps an existing counter, so all names sharing a key continue the same run of
      // numbers.
      int& number = next.try_emplace(stem + "." + extension + "/" + std::to_string(digits),
                                     static_cast<int>(std::pow(10, digits - 1)))
                        .first->second;
      // The counter advances past each candidate tried, taken or not, including the one just
      // given, so no candidate is ever tried twice.
      for (; number < std::pow(10, digits) && alias.empty(); ++number) {
        const std::string candidate =
            stem + "~" + std::to_string(number) + (extension.empty() ? "" : "." + extension);
        // The insert both tests whether the candidate is free and reserves it.
        if (given.insert(candidate).second) alias = candidate;
      }
    }
  }
  return result;
}

}  // namespace reference

// Random directories whose names collide often: few letters in both cases, blanks, dots,
// UTF-8 and stray high bytes, lengths around the 8.3 limits, and names that look like aliases.
TEST(AssignShortNamesTest, AgreesWithThePlainRulesOnRandomDirectories) {
  // Pieces chosen to collide: case twins, dots, blanks, alias-like "~1" and "~", UTF-8, a lone
  // high byte, and unsafe sequences.
  const std::vector<std::string> pieces = {"a",
                                           "A",
                                           "b",
                                           "B",
                                           ".",
                                           " ",
                                           "~1",
                                           "~2",
                                           "ab",
                                           "AB",
                                           "x",
                                           "\xC3\xA9",
                                           "\xE6\x97\xA5",
                                           "\xE9",
                                           "+",
                                           "_",
                                           "1",
                                           "9",
                                           "~",
                                           "$",
                                           "abcdefgh",
                                           "\xF0\x9F\x98\x80",
                                           "\x9B",
                                           "\xC2\x9B",
                                           "\xE2\x80\xAE"};
  // A fixed seed keeps every round reproducible.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::set<std::string> unique;
    // The first 250 rounds use up to 40 names; the last 50 use up to 400, so counters reach two
    // digits.
    const int count = 1 + static_cast<int>(random() % (round < 250 ? 40 : 400));
    while (static_cast<int>(unique.size()) < count) {
      std::string name;
      const int length = 1 + static_cast<int>(random() % 7);
      for (int i = 0; i < length; ++i) name += pieces[random() % pieces.size()];
      // The function requires that neither "." nor ".." be given.
      if (name != "." && name != "..") unique.insert(name);
    }
    std::vector<std::string> names(unique.begin(), unique.end());
    // Shuffling makes the input order differ from the sorted order the reference works in.
    std::shuffle(names.begin(), names.end(), random);
    ASSERT_EQ(Assign(names), reference::Assign(names)) << "round " << round;
  }
}

TEST(AssignShortNamesTest, GivesTheExpectedNames) {
  for (const AliasCase& c : kCases) {
    std::vector<std::string> names;
    for (const auto& [host, dos] : c.expected) names.push_back(host);
    EXPECT_EQ(Assign(names), c.expected) << c.what;
    // On top of the exact names, checks validity and distinctness directly.
    ExpectValidAndDistinct(AssignShortNames(names));
  }
}

TEST(AssignShortNamesTest, ResultDoesNotDependOnInputOrder) {
  // "LONGFI~1.TXT" and "LONG_F~1.TXT" are own names that equal possible aliases, so the shuffles
  // also exercise the blocking.
  std::vector<std::string> names = {
      "Long File Name.txt", "long file name.txt", "LONGFI~1.TXT", "Long File Nam2.txt",
      "readme.txt",         "README.TXT",         ".hidden",      "x y z",
      "LONG_F~1.TXT"};
  const auto expected = Assign(names);
  std::mt19937 random(42);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(names.begin(), names.end(), random);
    EXPECT_EQ(Assign(names), expected);
  }
}

// Names given by index, as a listing holds them, get what the same names given as a table get.
TEST(AssignShortNamesTest, NamesGivenByIndexGetTheSameNames) {
  for (const AliasCase& c : kCases) {
    std::vector<std::string> names;
    for (const auto& [host, dos] : c.expected) names.push_back(host);
    std::vector<ShortName> by_index;
    // Each view points into `names`, which outlives the call.
    AssignShortNames(
        names.size(), [&](uint32_t i) { return std::string_view(names[i]); }, &by_index);
    const std::vector<std::string> expected = AssignShortNames(names);
    ASSERT_EQ(by_index.size(), expected.size()) << c.what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(by_index[i].view(), expected[i]) << c.what << ": " << names[i];
    }
  }
}

// "abcdeXYZ" sorts before "abcdefgh" ('X' is 0x58, 'f' is 0x66). Its 00 to 08 take ABCDEX~1 to ~9,
// and its 09 to 11 take ABCDE~10 to ~12 on the shared five-byte stem.
TEST(AssignShortNamesTest, StemShrinksAsTheNumberGrows) {
  std::vector<std::string> names;
  char name[32];
  for (int i = 0; i < 12; ++i) {
    std::snprintf(name, sizeof name, "abcdeXYZ %02d.txt", i);
    names.push_back(name);
  }
  for (int i = 0; i < 1200; ++i) {
    std::snprintf(name, sizeof name, "abcdefgh %04d.txt", i);
    names.push_back(name);
  }
  const auto dos = Assign(names);
  // "abcdeXYZ ..." sorts first and takes ABCDE~10 to ~12, which the other names share.
  EXPECT_EQ(dos.at("abcdeXYZ 00.txt"), "ABCDEX~1.TXT");
  EXPECT_EQ(dos.at("abcdeXYZ 09.txt"), "ABCDE~10.TXT");
  EXPECT_EQ(dos.at("abcdeXYZ 11.txt"), "ABCDE~12.TXT");
  EXPECT_EQ(dos.at("abcdefgh 0000.txt"), "ABCDEF~1.TXT");
  EXPECT_EQ(dos.at("abcdefgh 0008.txt"), "ABCDEF~9.TXT");
  // The abcdefgh names continue the shared ABCDE counter at 13, so 0095 reaches 99 and 0096 moves
  // to the four-byte stem at 100. The 900 three-digit numbers end at 0995, so 0996 gets 1000 and
  // 1007 gets 1011.
  EXPECT_EQ(dos.at("abcdefgh 0009.txt"), "ABCDE~13.TXT");
  EXPECT_EQ(dos.at("abcdefgh 0095.txt"), "ABCDE~99.TXT");
  EXPECT_EQ(dos.at("abcdefgh 0096.txt"), "ABCD~100.TXT");
  EXPECT_EQ(dos.at("abcdefgh 0996.txt"), "ABC~1000.TXT");
  EXPECT_EQ(dos.at("abcdefgh 1007.txt"), "ABC~1011.TXT");
  ExpectValidAndDistinct(AssignShortNames(names));
}

// The six stems SAMEST to S hold 9 + 90 + 900 + 9000 + 90000 + 900000 = 999999 aliases in all. The
// zero-padded names sort in index order, so index 999998 takes S~999999 and the last two get
// nothing.
TEST(AssignShortNamesTest, RunsOutOfAliasesOnlyPastAMillionNamesOfOneStem) {
  std::vector<std::string> names;
  const int kCount = 1000001;
  names.reserve(kCount);
  for (int i = 0; i < kCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "samestem%07d", i);
    names.push_back(name);
  }
  const std::vector<std::string> dos = AssignShortNames(names);
  EXPECT_EQ(dos[0], "SAMEST~1");
  EXPECT_EQ(dos[999998], "S~999999");
  EXPECT_EQ(dos[999999], "");
  EXPECT_EQ(dos[1000000], "");
  // Checks only the names that received an alias.
  ExpectValidAndDistinct(std::vector<std::string>(dos.begin(), dos.begin() + 999999));
}

// ShownText keeps a lone byte of 0xA0 or more, such as "\xE9", replacing only the lone bytes that
// aliases replace.
TEST(ShownTextTest, ControlsAndUnsafeCharactersBecomeUnderscores) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"/home/user/caf\xC3\xA9", "/home/user/caf\xC3\xA9"},
      {"/tmp/\x1B[2J\r\n\x7F", "/tmp/_[2J___"},
      {"/tmp/\x9B"
       "1m/\xC2\x9B"
       "2m",
       "/tmp/_1m/_2m"},
      {"/tmp/\xE2\x80\xAE"
       "exe.txt",
       "/tmp/_exe.txt"},
      {"/tmp/\xE9t\xE9", "/tmp/\xE9t\xE9"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownText(c.text), c.shown) << c.text;
}

// Here any byte outside a well-formed sequence becomes "?", so a rejected 3-byte surrogate gives
// three.
TEST(ShownLongNameTest, OnlyWellFormedSafeCharactersStay) {
  const struct {
    std::string name, shown;
  } cases[] = {
      {"Button.tsx", "Button.tsx"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.txt",
       "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.txt"},
      {"a\x1B]0;x\x07\r\n\x7F", "a?]0;x????"},
      {"\xC2\x9B"
       "2J\xE2\x80\xAE"
       "gpj.exe",
       "?2J?gpj.exe"},
      // Not UTF-8: a lone byte of a code page, a cut sequence, an encoded surrogate.
      {"\xE9t\xE9", "?t?"},
      {"ab\xE6\x97", "ab??"},
      {"\xED\xA0\x80x", "???x"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownLongName(c.name), c.shown) << c.name;
}

// A signed comparison would put 0x80 and up before ASCII; string_view compares as unsigned char.
// The zero padding puts "A" before "A.B", since 0 < '.'.
TEST(ShortNameTest, KeysOrderAsTheBytesDo) {
  // Names of every length, with bytes from 0x80 up, which a signed comparison would put first.
  const std::vector<std::string> names = {"A",
                                          "A.B",
                                          "AB",
                                          "ABCDEFGH",
                                          "ABCDEFGH.I",
                                          "ABCDEFGH.IJK",
                                          "ABCDEFGH.IJL",
                                          "ABCDEFGI",
                                          "Z~1",
                                          "\xC3\x89T\xC3\x89",
                                          "\xFF",
                                          "_",
                                          "A.\xE9",
                                          "A.Z",
                                          "0",
                                          "~"};
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      const ShortName x(a), y(b);
      // Compares the keys as a pair, high first, which must agree with the byte order of the
      // names.
      const bool keys_less = x.high() != y.high() ? x.high() < y.high() : x.low() < y.low();
      EXPECT_EQ(keys_less, std::string_view(a) < std::string_view(b)) << a << " " << b;
      EXPECT_EQ(x == y, a == b) << a << " " << b;
      EXPECT_EQ(x.view(), a);
    }
  }
}

}  // namespace
}  // namespace fresh
