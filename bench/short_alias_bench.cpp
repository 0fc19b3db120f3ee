// Alias generation for one directory: names that are all valid 8.3 names, a mix as real
// directories hold, and names that all want the same alias stem (the numbering's worst case).
// The long-name cases report their complexity, which must stay O(n log n).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/short_alias.h"

namespace fresh {
namespace {

std::vector<std::string> ShortNames(int count) {
  std::vector<std::string> names;
  names.reserve(count);
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.%s", i, i % 2 ? "TXT" : "dat");
    names.emplace_back(name);
  }
  return names;
}

// Long names with blanks, varied first words and extensions, and about one in three short.
std::vector<std::string> MixedNames(int count) {
  static const char* const kWords[] = {"report", "Annual", "draft",  "Meeting", "photo",
                                       "budget", "notes",  "backup", "Invoice", "summary"};
  static const char* const kExtensions[] = {".txt", ".docx", ".jpeg", "", ".tar.gz", ".c"};
  std::mt19937 random(1);
  std::vector<std::string> names;
  names.reserve(count);
  for (int i = 0; i < count; ++i) {
    char name[96];
    if (i % 3 == 0) {
      std::snprintf(name, sizeof name, "f%06d.log", i);
    } else {
      std::snprintf(name, sizeof name, "%s %s %d%s", kWords[random() % 10], kWords[random() % 10],
                    i, kExtensions[random() % 6]);
    }
    names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> SharedStemNames(int count) {
  std::vector<std::string> names;
  names.reserve(count);
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "same long name %06d.txt", i);
    names.emplace_back(name);
  }
  return names;
}

void Run(benchmark::State& state, std::vector<std::string> (*make)(int)) {
  const std::vector<std::string> names = make(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> dos = AssignShortNames(names);
    benchmark::DoNotOptimize(dos.data());
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AliasShortNames(benchmark::State& state) { Run(state, ShortNames); }
void BM_AliasMixedNames(benchmark::State& state) { Run(state, MixedNames); }
void BM_AliasSharedStem(benchmark::State& state) { Run(state, SharedStemNames); }

BENCHMARK(BM_AliasShortNames)->RangeMultiplier(10)->Range(100, 100000)->Complexity();
BENCHMARK(BM_AliasMixedNames)->RangeMultiplier(10)->Range(100, 100000)->Complexity();
BENCHMARK(BM_AliasSharedStem)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 17)
    ->Complexity(benchmark::oNLogN);

}  // namespace
}  // namespace fresh
