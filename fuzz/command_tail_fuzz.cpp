// libFuzzer target: the input is a command tail of any bytes. The words must be non-empty,
// hold no byte of code 32 or below, lie in the tail in order without overlapping, and together
// hold every byte above 32 of the tail; the argument services must agree with them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_tail.h"
#include "platform/dos_services.h"
#include "platform/testing/fake_platform.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool IsWordByte(char c) { return static_cast<unsigned char>(c) > 32; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string tail(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> words = fresh::SplitCommandTail(tail);

  std::size_t next = 0;  // where the previous word ended
  std::size_t covered = 0;
  for (std::string_view word : words) {
    Require(!word.empty());
    for (char c : word) Require(IsWordByte(c));
    const std::size_t start = static_cast<std::size_t>(word.data() - tail.data());
    Require(start >= next && start + word.size() <= tail.size());
    // Only separators stand between two words, and a word is never cut short.
    for (std::size_t i = next; i < start; ++i) Require(!IsWordByte(tail[i]));
    Require(start == 0 || !IsWordByte(tail[start - 1]));
    next = start + word.size();
    Require(next == tail.size() || !IsWordByte(tail[next]));
    covered += word.size();
  }
  std::size_t word_bytes = 0;
  for (char c : tail) word_bytes += IsWordByte(c);
  Require(covered == word_bytes);

  // The services see the tail as the platform keeps it: at most 127 characters.
  fresh::FakePlatform fake;
  fake.platform.set_command_tail(tail);
  const std::vector<std::string_view> kept =
      fresh::SplitCommandTail(std::string_view(tail).substr(0, 127));
  Require(fresh::ArgumentCount() == static_cast<int>(kept.size()));
  for (std::size_t i = 0; i < kept.size(); ++i) {
    Require(fresh::Argument(static_cast<int>(i) + 1) == kept[i]);
  }
  Require(fresh::Argument(0).empty());
  Require(fresh::Argument(static_cast<int>(kept.size()) + 1).empty());
  return 0;
}
