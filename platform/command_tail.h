// The command tail as words: the one place that splits what follows a program's name.
#ifndef FRESH_PLATFORM_COMMAND_TAIL_H_
#define FRESH_PLATFORM_COMMAND_TAIL_H_

#include <string_view>
#include <vector>

namespace fresh {

// The words of `tail`, in order: the runs of characters of code above 32. Every character of
// code 32 or below separates words, a run of them counting as one; there is no quoting. Each
// word is non-empty and views `tail`, so it lives only as long as `tail` does.
std::vector<std::string_view> SplitCommandTail(std::string_view tail);

}  // namespace fresh

#endif  // FRESH_PLATFORM_COMMAND_TAIL_H_
