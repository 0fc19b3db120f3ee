#include "platform/short_alias.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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

// A part of a name made fit for DOS, with the offsets where its characters start, so that it
// is cut between characters only.
struct Part {
  std::string text;
  std::vector<std::size_t> starts;

  // The longest prefix of whole characters that has at most `limit` bytes.
  std::string_view Cut(std::size_t limit) const {
    if (text.size() <= limit) return text;
    const auto end = std::upper_bound(starts.begin(), starts.end(), limit);
    return std::string_view(text).substr(0, *(end - 1));
  }
};

Part Sanitize(std::string_view raw) {
  Part part;
  part.text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    part.starts.push_back(part.text.size());
    if (static_cast<unsigned char>(raw[i]) >= 0x80) {
      if (const std::size_t length = Utf8SequenceLength(raw, i); length != 0) {
        part.text.append(raw.substr(i, length));
        i += length;
        continue;
      }
      part.text.push_back('_');
    } else {
      const char c = UpperCase(raw[i]);
      part.text.push_back(IsShortNameChar(c) ? c : '_');
    }
    ++i;
  }
  return part;
}

constexpr int kMostDigits = 6;  // STEM~N keeps at least one byte of stem
constexpr uint32_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

class AliasMaker {
 public:
  explicit AliasMaker(std::unordered_set<std::string>* taken) : taken_(taken) {}

  // An alias for `name` that no entry holds yet, now taken; empty when none is left.
  std::string Make(std::string_view name) {
    while (!name.empty() && name.front() == '.') name.remove_prefix(1);
    const std::size_t dot = name.rfind('.');
    Part base = Sanitize(name.substr(0, dot));
    if (base.text.empty()) base = Sanitize("_");
    const std::string extension(
        Sanitize(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1)).Cut(3));
    const std::string suffix = extension.empty() ? "" : "." + extension;
    for (int digits = 1; digits <= kMostDigits; ++digits) {
      std::string stem(base.Cut(8 - 1 - digits));
      if (stem.empty()) stem = "_";  // a first character too wide for the room left
      // Stem and extension hold no "." or "/", so the key names one candidate series.
      const std::string key = stem + "." + extension + "/" + static_cast<char>('0' + digits);
      uint32_t& number = next_numbers_.try_emplace(key, kPowersOfTen[digits - 1]).first->second;
      for (; number < kPowersOfTen[digits]; ++number) {
        std::string candidate = stem + "~" + std::to_string(number) + suffix;
        if (taken_->insert(candidate).second) {
          ++number;
          return candidate;
        }
      }
    }
    return "";
  }

 private:
  std::unordered_set<std::string>* taken_;
  // Per (stem, extension, digits): the next number to try.
  std::unordered_map<std::string, uint32_t> next_numbers_;
};

}  // namespace

std::vector<std::string> AssignShortNames(const std::vector<std::string>& names) {
  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });

  std::vector<std::string> result(names.size());
  std::unordered_set<std::string> taken;
  taken.reserve(names.size());
  std::vector<std::size_t> wanting_alias;
  for (const std::size_t index : order) {
    std::string upper = UpperCased(names[index]);
    if (IsValidShortName(upper) && taken.insert(upper).second) {
      result[index] = std::move(upper);
    } else {
      wanting_alias.push_back(index);
    }
  }
  AliasMaker maker(&taken);
  for (const std::size_t index : wanting_alias) result[index] = maker.Make(names[index]);
  return result;
}

}  // namespace fresh
