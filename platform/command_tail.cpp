#include "platform/command_tail.h"

namespace fresh {
namespace {

// Bytes are compared unsigned: accented letters (128 and up) are part of a word.
bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::vector<std::string_view> SplitCommandTail(std::string_view tail) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && IsSeparator(tail[i])) ++i;
    const std::size_t start = i;
    while (i < tail.size() && !IsSeparator(tail[i])) ++i;
    if (i > start) words.push_back(tail.substr(start, i - start));
  }
  return words;
}

}  // namespace fresh
