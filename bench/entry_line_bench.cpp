// One listing line, written into the output channel and on to a stream that drops it, as
// freshdir writes each entry dated today.
#include <benchmark/benchmark.h>

#include "freshdir/entry_line.h"
#include "platform/platform.h"
#include "platform/testing/fake_devices.h"
#include "support/output_channel.h"

namespace fresh {
namespace {

class NullStream : public OutputStream {
 public:
  bool IsCharacterDevice() override { return false; }
  WriteResult Write(std::string_view bytes) override { return {bytes.size(), 0}; }
};

void BM_ShowEntryLine(benchmark::State& state) {
  NullStream output, screen;
  ScriptedKeyboard keyboard;
  FixedClock clock(FixedClock::At(2026, 12, 12));
  Platform platform({&output, &screen, &keyboard, &clock});
  InstallPlatform(&platform);
  BindStandardOutput();
  FoundEntry file;
  file.name = "README~1.TXT";
  file.attribute = kArchive;
  file.size = 123456;
  file.date_time = PackDateTime({2026, 12, 12, 13, 5, 0});
  FoundEntry directory = file;
  directory.name = "SUB";
  directory.attribute = kDirectory;
  directory.size = 0;
  int64_t lines = 0;
  for (auto _ : state) {
    ShowEntryLine((lines++ & 7) == 0 ? directory : file);
  }
  InstallPlatform(nullptr);
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_ShowEntryLine);

}  // namespace
}  // namespace fresh
