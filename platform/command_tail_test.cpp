#include "platform/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fresh {
namespace {

std::vector<std::string> Words(std::string_view tail) {
  std::vector<std::string> words;
  for (std::string_view word : SplitCommandTail(tail)) words.emplace_back(word);
  return words;
}

TEST(CommandTailTest, SplitsAtEveryByteUpToSpace) {
  using W = std::vector<std::string>;
  EXPECT_EQ(Words(""), W{});
  EXPECT_EQ(Words(" \t\r\n\x01\x1f"), W{});
  EXPECT_EQ(Words("a"), W{"a"});
  EXPECT_EQ(Words("  a:  \t*.txt\x01/x -y "), (W{"a:", "*.txt", "/x", "-y"}));
  // No quoting; bytes from 127 up are word characters, not separators of a signed char.
  EXPECT_EQ(Words("\"a b\" \x7f\x80\xff"), (W{"\"a", "b\"", "\x7f\x80\xff"}));
  EXPECT_EQ(Words(std::string("x\0y", 3)), (W{"x", "y"}));
}

}  // namespace
}  // namespace fresh
