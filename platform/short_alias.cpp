#include "platform/short_alias.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string_view>

#include "platform/dos_name.h"

namespace fresh {
namespace {

// Length of the well-formed UTF-8 sequence of two to four bytes at `text[at]`, else 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80;  // range of the second byte, narrower after some leads
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = at + 2; i < at + length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// The code point of the well-formed UTF-8 sequence of `length` bytes at `text[at]`.
uint32_t CodePoint(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  uint32_t point = byte(at) & (0x7F >> length);
  for (std::size_t i = at + 1; i < at + length; ++i) point = point << 6 | (byte(i) & 0x3F);
  return point;
}

// Characters that a terminal takes as commands or that turn the order of what follows: the C1
// controls and the bidirectional marks and overrides. A name never shows them.
bool IsUnsafeCodePoint(uint32_t point) {
  return (point >= 0x80 && point <= 0x9F) || point == 0x61C ||
         (point >= 0x200E && point <= 0x200F) || (point >= 0x202A && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069);
}

// Length of the sequence at `text[at]` (a byte of 128 or more) that a name may show whole: a
// well-formed UTF-8 sequence of a safe character. 0: the sequence, or the lone byte, becomes
// "_"; *skip then says how many bytes that "_" stands for.
std::size_t ShownSequenceLength(std::string_view text, std::size_t at, std::size_t* skip) {
  const std::size_t length = Utf8SequenceLength(text, at);
  *skip = length == 0 ? 1 : length;
  return length != 0 && !IsUnsafeCodePoint(CodePoint(text, at, length)) ? length : 0;
}

// True when `name` holds a character that IsUnsafeCodePoint names, or a lone byte from 0x80 to
// 0x9F (in the ISO 8859 code pages, and to many terminals, a C1 control).
bool HoldsUnsafeCharacter(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(name, i);
    if (length == 0 ? byte <= 0x9F : IsUnsafeCodePoint(CodePoint(name, i, length))) return true;
    i += length == 0 ? 1 : length;
  }
  return false;
}

// Each byte as an own name holds it: upper-cased, or 0 when an 8.3 name may not hold it ("."
// stays, as the separator).
const std::array<char, 256> kOwnNameByte = [] {
  std::array<char, 256> bytes{};
  for (int byte = 1; byte < 256; ++byte) {
    const char c = UpperCase(static_cast<char>(byte));
    if (IsShortNameChar(c) || c == '.') bytes[byte] = c;
  }
  return bytes;
}();

// Upper-cases `name` into *own when the result is a valid 8.3 name that shows safely; false
// otherwise, leaving *own as it was. One pass over the name, as most names of most directories
// keep their own.
bool TakeOwnName(std::string_view name, ShortName* own) {
  if (name.empty() || name.size() > ShortName::kMostBytes) return false;
  char upper[ShortName::kMostBytes];
  std::size_t dot = name.size();
  bool wide = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    const char c = kOwnNameByte[byte];
    if (c == 0) return false;
    if (c == '.') {
      if (dot != name.size()) return false;  // a second dot
      dot = i;
    }
    wide |= byte >= 0x80;
    upper[i] = c;
  }
  if (dot == 0 || dot > 8) return false;  // the base: 1 to 8 bytes
  if (dot != name.size() && (name.size() - dot < 2 || name.size() - dot > 4)) return false;
  if (wide && HoldsUnsafeCharacter(name)) return false;
  own->Assign(std::string_view(upper, name.size()));
  return true;
}

// The first bytes of a part of a name made fit for DOS, enough for every cut the aliases make,
// with the offsets where its characters start, so that it is cut between characters only.
class Part {
 public:
  // Sanitizes `raw` until more than `keep` bytes are made (or `raw` ends).
  Part(std::string_view raw, std::size_t keep) {
    for (std::size_t i = 0; i < raw.size() && size_ <= keep;) {
      starts_[count_++] = static_cast<uint8_t>(size_);
      if (static_cast<unsigned char>(raw[i]) < 0x80) {
        const char c = kOwnNameByte[static_cast<unsigned char>(raw[i++])];
        text_[size_++] = c == 0 || c == '.' ? '_' : c;
        continue;
      }
      std::size_t skip;
      if (const std::size_t length = ShownSequenceLength(raw, i, &skip); length != 0) {
        raw.substr(i, length).copy(text_ + size_, length);
        size_ += length;
      } else {
        text_[size_++] = '_';
      }
      i += skip;
    }
  }

  bool empty() const { return size_ == 0; }

  // The longest prefix of whole characters that has at most `limit` bytes (limit <= keep).
  std::string_view Cut(std::size_t limit) const {
    if (size_ <= limit) return {text_, size_};
    if (count_ == size_) return {text_, limit};  // characters of one byte each
    std::size_t end = 0;
    for (std::size_t i = 0; i < count_ && starts_[i] <= limit; ++i) end = starts_[i];
    return {text_, end};
  }

 private:
  static constexpr std::size_t kRoom = 16;  // keep + one character of up to 4 bytes
  char text_[kRoom];
  uint8_t starts_[kRoom];
  std::size_t size_ = 0;
  std::size_t count_ = 0;
};

constexpr int kMostDigits = 6;  // STEM~N keeps at least one byte of stem
constexpr uint32_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// The DOS names given so far, as indices into the result; open addressing with the hash kept
// beside each index, so that neither a lookup nor an insertion allocates and a probe seldom
// reads a name.
class GivenNames {
 public:
  GivenNames(const std::vector<ShortName>* dos, std::size_t expected) : dos_(dos) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
  }

  // Where `name` is, or the free slot where it would go.
  struct Place {
    std::size_t slot;
    uint32_t hash;
  };
  Place Find(const ShortName& name) const {
    const uint32_t hash = Hash(name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const Slot& at = slots_[slot];
      if (at.index == kFree || (at.hash == hash && (*dos_)[at.index] == name)) {
        return {slot, hash};
      }
    }
  }
  bool Holds(const Place& place) const { return slots_[place.slot].index != kFree; }
  uint32_t Owner(const Place& place) const { return slots_[place.slot].index; }
  // Makes (*dos)[index], which equals the name looked up, the holder of `place`.
  void Set(const Place& place, uint32_t index) {
    if (slots_[place.slot].index == kFree && (++count_) * 2 > slots_.size()) {
      slots_[place.slot] = {place.hash, index};
      Grow();
      return;
    }
    slots_[place.slot] = {place.hash, index};
  }

 private:
  static constexpr uint32_t kFree = UINT32_MAX;
  struct Slot {
    uint32_t hash = 0;
    uint32_t index = kFree;
  };

  // The name's two keys mixed by multiplication: a few instructions for any name, where a hash
  // of its bytes one by one takes a multiplication per byte.
  static uint32_t Hash(const ShortName& name) {
    const uint64_t mixed = (name.high() * 0x9E3779B97F4A7C15ull) ^
                           ((uint64_t{name.low()} + 1) * 0xC2B2AE3D27D4EB4Full);
    return static_cast<uint32_t>((mixed ^ (mixed >> 29)) >> 16);
  }

  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& at : old) {
      if (at.index == kFree) continue;
      std::size_t slot = at.hash & mask;
      while (slots_[slot].index != kFree) slot = (slot + 1) & mask;
      slots_[slot] = at;
    }
  }

  const std::vector<ShortName>* dos_;
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// Per candidate series (stem, extension, number of digits): the next number to try. Open
// addressing over keys kept in place, so that a directory's many series cost no allocation each.
class SeriesCounters {
 public:
  SeriesCounters() : slots_(16) {}

  // The counter of a series, starting at `first` when the series is new.
  uint32_t& At(std::string_view stem, std::string_view extension, int digits, uint32_t first) {
    Key key{};
    // Stem and extension hold no ".", so the key names one series.
    char* end = std::copy(stem.begin(), stem.end(), key.bytes.data());
    *end++ = '.';
    end = std::copy(extension.begin(), extension.end(), end);
    *end++ = static_cast<char>('0' + digits);
    key.length = static_cast<uint8_t>(end - key.bytes.data());
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Slot& slot = slots_[Find(key)];
    if (slot.key.length == 0) {
      slot = {key, first};
      ++count_;
    }
    return slot.next;
  }

 private:
  struct Key {
    std::array<char, 16> bytes;  // 6 of stem, ".", 3 of extension, 1 digit count
    uint8_t length = 0;          // 0: a free slot
    bool operator==(const Key&) const = default;
  };
  struct Slot {
    Key key{};
    uint32_t next = 0;
  };

  std::size_t Find(const Key& key) const {
    // The bytes past the key's length are zero: its two halves, mixed by multiplication.
    uint64_t first, second;
    std::memcpy(&first, key.bytes.data(), 8);
    std::memcpy(&second, key.bytes.data() + 8, 8);
    const uint64_t hash = (first * 0x9E3779B97F4A7C15ull) ^ ((second + 1) * 0xC2B2AE3D27D4EB4Full);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = (hash ^ (hash >> 32)) & mask;; slot = (slot + 1) & mask) {
      if (slots_[slot].key.length == 0 || slots_[slot].key == key) return slot;
    }
  }

  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.key.length != 0) slots_[Find(slot.key)] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

class AliasMaker {
 public:
  explicit AliasMaker(GivenNames* given) : given_(given) {}

  // Gives (*dos)[index] an alias for `name` that no entry holds yet; empty when none is left.
  void Make(std::string_view name, uint32_t index, std::vector<ShortName>* dos) {
    while (!name.empty() && name.front() == '.') name.remove_prefix(1);
    const std::size_t dot = name.rfind('.');
    Part base(name.substr(0, dot), 8);
    if (base.empty()) base = Part("_", 8);
    const Part extension_part(
        dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1), 3);
    const std::string_view extension = extension_part.Cut(3);
    char candidate[32];
    for (int digits = 1; digits <= kMostDigits; ++digits) {
      std::string_view stem = base.Cut(8 - 1 - digits);
      if (stem.empty()) stem = "_";  // a first character too wide for the room left
      uint32_t& number = next_numbers_.At(stem, extension, digits, kPowersOfTen[digits - 1]);
      char* const digits_at = std::copy(stem.begin(), stem.end(), candidate);
      *digits_at = '~';
      for (; number < kPowersOfTen[digits]; ++number) {
        char* end = std::to_chars(digits_at + 1, std::end(candidate), number).ptr;
        if (!extension.empty()) {
          *end++ = '.';
          end = std::copy(extension.begin(), extension.end(), end);
        }
        const ShortName alias(
            std::string_view(candidate, static_cast<std::size_t>(end - candidate)));
        const GivenNames::Place place = given_->Find(alias);
        if (!given_->Holds(place)) {
          ++number;
          (*dos)[index] = alias;
          given_->Set(place, index);
          return;
        }
      }
    }
  }

 private:
  GivenNames* given_;
  SeriesCounters next_numbers_;
};

// A name's first eight bytes as a number that orders as the bytes do (names hold no NUL), so
// that most comparisons of a sort need not reach the names.
uint64_t BigEndianPrefix(std::string_view name) {
  uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    prefix = prefix << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
  }
  return prefix;
}

struct PrefixKeyed {
  uint64_t prefix;
  uint32_t index;
};

}  // namespace

namespace {

// The assignment over names that `name_at(index)` gives, for index 0 to `count` - 1.
template <typename NameAt>
void Assign(std::size_t count, const NameAt& name_at, std::vector<ShortName>* dos) {
  dos->assign(count, ShortName());
  GivenNames given(dos, count);
  // Own names first. Of names that upper-case alike, the first in byte order keeps the name,
  // whatever the order in which they come here.
  std::vector<uint32_t> wanting;
  for (uint32_t index = 0; index < count; ++index) {
    const std::string_view name = name_at(index);
    ShortName& own = (*dos)[index];
    if (!TakeOwnName(name, &own)) {
      wanting.push_back(index);
      continue;
    }
    const GivenNames::Place place = given.Find(own);
    if (!given.Holds(place)) {
      given.Set(place, index);
      continue;
    }
    const uint32_t holder = given.Owner(place);
    const uint32_t loser = name < name_at(holder) ? holder : index;
    if (loser == holder) given.Set(place, index);
    (*dos)[loser] = ShortName();
    wanting.push_back(loser);
  }
  // Then aliases, in byte order of the names that want one.
  std::vector<PrefixKeyed> order;
  order.reserve(wanting.size());
  for (const uint32_t index : wanting) order.push_back({BigEndianPrefix(name_at(index)), index});
  wanting = {};  // a directory of a million names has no room to spare
  std::sort(order.begin(), order.end(), [&](const PrefixKeyed& a, const PrefixKeyed& b) {
    return a.prefix != b.prefix ? a.prefix < b.prefix : name_at(a.index) < name_at(b.index);
  });
  AliasMaker maker(&given);
  for (const PrefixKeyed& keyed : order) maker.Make(name_at(keyed.index), keyed.index, dos);
}

}  // namespace

void AssignShortNames(std::span<const std::string_view> names, std::vector<ShortName>* dos) {
  Assign(
      names.size(), [names](uint32_t index) { return names[index]; }, dos);
}

void AssignShortNames(std::size_t count, const std::function<std::string_view(uint32_t)>& name_at,
                      std::vector<ShortName>* dos) {
  Assign(count, name_at, dos);
}

std::size_t UnsafeSequenceLength(std::string_view text, std::size_t at) {
  if (static_cast<unsigned char>(text[at]) < 0xC2) return 0;
  const std::size_t length = Utf8SequenceLength(text, at);
  return length != 0 && IsUnsafeCodePoint(CodePoint(text, at, length)) ? length : 0;
}

std::string ShownText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      shown += byte < 0x20 || byte == 0x7F ? '_' : text[i];
      ++i;
      continue;
    }
    std::size_t skip;
    const std::size_t length = ShownSequenceLength(text, i, &skip);
    if (length != 0) {
      shown.append(text.substr(i, length));
    } else {
      // A lone byte of a code page's letters stays, as in own names; a lone C1 byte and a
      // whole sequence of an unsafe character do not.
      shown += skip == 1 && byte >= 0xA0 ? text[i] : '_';
    }
    i += skip;
  }
  return shown;
}

std::string ShownLongName(std::string_view name) {
  std::string shown;
  AssignShownLongName(name, &shown);
  return shown;
}

void AssignShownLongName(std::string_view name, std::string* shown) {
  // Most names are printable ASCII throughout, and stay as they are.
  std::size_t plain = 0;
  while (plain < name.size() && name[plain] >= 0x20 && name[plain] < 0x7F) ++plain;
  shown->assign(name.substr(0, plain));
  for (std::size_t i = plain; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
      *shown += byte < 0x20 || byte == 0x7F ? '?' : name[i];
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(name, i);
    if (length == 0) {
      *shown += '?';
      ++i;
    } else {
      if (IsUnsafeCodePoint(CodePoint(name, i, length))) {
        *shown += '?';
      } else {
        shown->append(name.substr(i, length));
      }
      i += length;
    }
  }
}

std::vector<std::string> AssignShortNames(const std::vector<std::string>& names) {
  const std::vector<std::string_view> views(names.begin(), names.end());
  std::vector<ShortName> short_names;
  AssignShortNames(views, &short_names);
  std::vector<std::string> dos;
  dos.reserve(short_names.size());
  for (const ShortName& name : short_names) dos.emplace_back(name.view());
  return dos;
}

}  // namespace fresh
