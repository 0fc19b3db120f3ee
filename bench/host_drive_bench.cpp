// A whole listing of one host directory, system calls included: the host drive's cost per
// entry for the scan's search (every entry, mask 0x10) and for a pattern that one entry in a
// hundred matches (the others are never stat'ed).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_drive.h"
#include "platform/testing/temp_folder.h"

namespace fresh {
namespace {

// A temporary directory of `count` empty files, a third with long names, one in a hundred
// with the extension .RPT; removed when done.
class Folder {
 public:
  explicit Folder(int count) : folder_("host-drive-bench") {
    for (int i = 0; i < count; ++i) {
      char name[64];
      const char* extension = i % 100 == 0 ? "rpt" : "txt";
      std::snprintf(name, sizeof name, i % 3 ? "F%06d.%s" : "long file name %d.%s", i, extension);
      const int fd = open((folder_ / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) close(fd);
    }
  }
  const std::string& path() const { return folder_.path(); }

 private:
  testing::TempFolder folder_;
};

void BM_ListDirectory(benchmark::State& state, const char* pattern, uint8_t mask) {
  const Folder folder(static_cast<int>(state.range(0)));
  std::string error;
  std::unique_ptr<Drive> drive = OpenHostDrive(folder.path(), &error);
  if (drive == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  const SearchFilter filter(pattern, mask);
  std::vector<DosEntry> entries;
  for (auto _ : state) {
    entries.clear();
    drive->ListDirectory({}, filter, &entries);
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_ListDirectory, scan, "*.*", 0x10)->Arg(100)->Arg(10000);
BENCHMARK_CAPTURE(BM_ListDirectory, one_percent, "*.RPT", 0xFF)->Arg(100)->Arg(10000);

}  // namespace
}  // namespace fresh
