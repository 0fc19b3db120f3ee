// The date test of the scan, per file: CheckFile with the system clock, for a file of another
// day (nearly every file) and for one of today (printed into a stream that drops it); and the
// clock reading and stamp unpacking that it makes for every file.
#include <benchmark/benchmark.h>

#include <memory>

#include "freshscan/scan.h"
#include "platform/linux/system_clock.h"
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

class SystemPlatform {
 public:
  SystemPlatform() {
    InstallPlatform(&platform_);
    BindStandardOutput();
  }
  ~SystemPlatform() { InstallPlatform(nullptr); }
  DosDate Today() { return clock_->Now().date; }

 private:
  NullStream output_, screen_;
  ScriptedKeyboard keyboard_;
  std::unique_ptr<Clock> clock_ = NewSystemClock();
  Platform platform_{{&output_, &screen_, &keyboard_, clock_.get()}};
};

void BM_CheckFile(benchmark::State& state, bool today) {
  SystemPlatform host;
  const DosDate date = host.Today();
  FoundEntry entry;
  entry.name = "NOTES~12.TXT";
  entry.attribute = kArchive;
  entry.date_time = today ? PackDateTime({date.year, date.month, date.day, 9, 30, 0})
                          : PackDateTime({2019, 5, 17, 9, 30, 0});
  const BoundedString<> directory = "D:\\PROJECTS\\ARCHIVE\\2019";
  for (auto _ : state) CheckFile(entry, directory);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_CheckFile, other_day, false);
BENCHMARK_CAPTURE(BM_CheckFile, today, true);

void BM_SystemClockNow(benchmark::State& state) {
  std::unique_ptr<Clock> clock = NewSystemClock();
  for (auto _ : state) benchmark::DoNotOptimize(clock->Now());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SystemClockNow);

void BM_UnpackDateTime(benchmark::State& state) {
  uint32_t stamp = PackDateTime({2019, 5, 17, 9, 30, 0});
  for (auto _ : state) {
    benchmark::DoNotOptimize(UnpackDateTime(stamp));
    stamp += 0x10000;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnpackDateTime);

}  // namespace
}  // namespace fresh
