// The wildcard match of a directory search, per entry: the field form of a name and its
// comparison with the pattern, as SearchFilter::Accepts does for every entry a drive lists.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos_name.h"

namespace fresh {
namespace {

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (int i = 0; i < 1024; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, i % 4 ? "FILE%04d.%s" : "DIR%04d", i, i % 2 ? "TXT" : "RPT");
    names.emplace_back(name);
  }
  return names;
}

void BM_FilterAccepts(benchmark::State& state, const char* pattern, uint8_t mask) {
  const std::vector<std::string> names = Names();
  const SearchFilter filter(pattern, mask);
  std::size_t i = 0;
  int64_t accepted = 0;
  for (auto _ : state) {
    accepted += filter.Accepts(names[i++ & 1023], kArchive);
  }
  benchmark::DoNotOptimize(accepted);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_FilterAccepts, all, "*.*", 0x10);
BENCHMARK_CAPTURE(BM_FilterAccepts, extension, "*.RPT", 0xFF);
BENCHMARK_CAPTURE(BM_FilterAccepts, question_marks, "FILE??1?.T?T", 0xFF);

void BM_ToFcbName(benchmark::State& state) {
  const std::vector<std::string> names = Names();
  std::size_t i = 0;
  for (auto _ : state) {
    FcbName fcb = ToFcbName(names[i++ & 1023]);
    benchmark::DoNotOptimize(fcb);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToFcbName);

void BM_IsValidShortName(benchmark::State& state) {
  const std::vector<std::string> names = Names();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(IsValidShortName(names[i++ & 1023]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IsValidShortName);

}  // namespace
}  // namespace fresh
