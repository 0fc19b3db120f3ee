// The 8.3 DOS names of one host directory's entries. Pure: names in, names out, no system calls.
//
// The algorithm, for the names of one directory (distinct host names, "." and ".." excluded):
//
// 1. The names are taken in ascending byte order, so the result depends on the set of names and
//    never on the order in which the system listed them.
// 2. Own names: a name whose upper-cased form (letters a to z only) is a valid 8.3 name keeps
//    that form, unless an earlier name in byte order already keeps it. So of the case twins
//    "README.TXT" and "readme.txt" the first keeps README.TXT and the second gets an alias.
// 3. Aliases, for every other name, again in byte order:
//    - Leading dots are dropped (".bashrc" is BASHRC~1). The extension is what follows the last
//      remaining dot; the base is what precedes it.
//    - Each character is upper-cased when it is a to z; one that DOS does not allow in a name
//      (space, control characters, inner dots, + , ; = [ ] and the like) becomes "_". A
//      well-formed UTF-8 sequence is kept whole, as DOS keeps the bytes of its code page; a byte
//      of 128 or more outside such a sequence becomes "_". Cuts never split a sequence.
//    - A character that a terminal takes as a command or that turns the order of the text (the
//      C1 controls U+0080 to U+009F, U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to
//      U+2069) becomes "_", its whole sequence, and so does a lone byte from 0x80 to 0x9F. A
//      name holding one never keeps its own name, valid 8.3 or not: it gets an alias.
//    - The extension is cut to 3 bytes; an empty base becomes "_".
//    - The alias is STEM~N.EXT (or STEM~N without extension), where STEM is the base cut so that
//      STEM~N fits in 8 bytes: 6 bytes for N from 1 to 9, 5 for 10 to 99, down to 1 byte for
//      100000 to 999999. N is the smallest number not yet used for that stem, extension and
//      number of digits whose alias no other entry holds: each (stem, extension, digits) keeps a
//      counter that only moves forward, and a hash set holds the names already given, so every
//      candidate is tried at most once and the whole directory costs O(n log n): only the names
//      that want an alias are sorted, and a directory of valid 8.3 names is not sorted at all.
//    - A name whose every candidate, up to STEM~999999, is taken gets no DOS name (an empty
//      string); the drive leaves such an entry out. It takes about a million names sharing
//      their first byte and extension.
#ifndef FRESH_PLATFORM_SHORT_ALIAS_H_
#define FRESH_PLATFORM_SHORT_ALIAS_H_

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fresh {

// A DOS name of at most 12 bytes held in place, so that a directory's names cost no allocation
// each. The bytes past the name are zero, so the name orders as its two keys do.
class ShortName {
 public:
  static constexpr std::size_t kMostBytes = 12;

  ShortName() = default;
  // `text` has at most kMostBytes bytes and no NUL.
  explicit ShortName(std::string_view text) { Assign(text); }
  void Assign(std::string_view text) {
    std::memset(bytes_, 0, sizeof bytes_);
    std::memcpy(bytes_, text.data(), text.size());
    size_ = static_cast<uint8_t>(text.size());
  }

  std::string_view view() const { return {bytes_, size_}; }
  bool empty() const { return size_ == 0; }
  // The first eight bytes and the last four, big-endian: (high, low) sorts as the names do.
  uint64_t high() const {
    uint64_t key;
    std::memcpy(&key, bytes_, 8);
    if constexpr (std::endian::native == std::endian::big) return key;
    return __builtin_bswap64(key);
  }
  uint32_t low() const {
    uint32_t key;
    std::memcpy(&key, bytes_ + 8, 4);
    if constexpr (std::endian::native == std::endian::big) return key;
    return __builtin_bswap32(key);
  }
  bool operator==(const ShortName& other) const {
    return size_ == other.size_ && std::memcmp(bytes_, other.bytes_, sizeof bytes_) == 0;
  }

 private:
  char bytes_[kMostBytes] = {};
  uint8_t size_ = 0;
};

// The DOS names of `names`, the host names of one directory (distinct, neither "." nor ".."),
// given in any order. The result is parallel to `names`: each element is a valid 8.3 name
// (IsValidShortName), no two are equal, or an element is empty when no alias was left.
std::vector<std::string> AssignShortNames(const std::vector<std::string>& names);

// The same for names given as views: *dos is made parallel to `names`; an empty ShortName
// stands for no alias.
void AssignShortNames(std::span<const std::string_view> names, std::vector<ShortName>* dos);

// The same for names that `name_at` gives by index, from 0 to `count` - 1, each view valid
// while the call lasts: names held elsewhere need no table of views, which for a directory of a
// million names is 16 MB.
void AssignShortNames(std::size_t count, const std::function<std::string_view(uint32_t)>& name_at,
                      std::vector<ShortName>* dos);

// The index of the element of `items` whose `dos` member (a ShortName; the elements sorted by
// it) is `dos`, or items.size() when there is none.
template <typename Items>
std::size_t IndexOfShortName(const Items& items, std::string_view dos) {
  const auto found = std::lower_bound(
      items.begin(), items.end(), dos,
      [](const auto& item, std::string_view name) { return item.dos.view() < name; });
  return found != items.end() && found->dos.view() == dos
             ? static_cast<std::size_t>(found - items.begin())
             : items.size();
}

// The length of the well-formed UTF-8 sequence at `text[at]` when it encodes a character that a
// name never shows (a C1 control, a bidirectional mark or override: see above); else 0.
std::size_t UnsafeSequenceLength(std::string_view text, std::size_t at);

// `text` (a host path, say) as a message may show it: each byte below 0x20 and 0x7F becomes "_",
// and so does each character or lone byte that the aliases above replace.
std::string ShownText(std::string_view text);

// A long name as a terminal may show it: each control byte (below 0x20, 0x7F), each character
// that the aliases above replace (C1 controls, bidirectional marks) and each byte that is not
// part of a well-formed UTF-8 sequence becomes "?"; every other character stays as it is.
std::string ShownLongName(std::string_view name);
// The same into *shown, which is replaced (and whose room is reused: no allocation per name).
void AssignShownLongName(std::string_view name, std::string* shown);

}  // namespace fresh

#endif  // FRESH_PLATFORM_SHORT_ALIAS_H_
