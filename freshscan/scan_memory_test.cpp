// Heap use of a whole scan, measured by counting every allocation of this test binary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "freshscan/scan.h"
#include "platform/testing/fake_platform.h"
#include "support/run.h"

namespace {

// Each block carries its size in front, so that a release knows what it gives back.
constexpr std::size_t kHeader = alignof(std::max_align_t);
std::size_t in_use = 0;
std::size_t peak = 0;

void* Allocate(std::size_t size) {
  auto* block = static_cast<char*>(std::malloc(size + kHeader));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  in_use += size;
  if (in_use > peak) peak = in_use;
  return block + kHeader;
}

void Release(void* pointer) {
  if (pointer == nullptr) return;
  char* block = static_cast<char*>(pointer) - kHeader;
  in_use -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Release(pointer); }

namespace fresh {
namespace {

const uint32_t kToday = PackDateTime({2026, 12, 12, 9, 41, 0});
const uint32_t kYesterday = PackDateTime({2026, 12, 11, 9, 41, 0});

// Takes everything and keeps nothing, so that the output costs no memory of its own.
class CountingStream : public OutputStream {
 public:
  bool IsCharacterDevice() override { return false; }
  WriteResult Write(std::string_view bytes) override {
    taken += bytes.size();
    return {bytes.size(), 0};
  }
  std::size_t taken = 0;
};

// The most heap that a scan of `directories` directories of `files` files each holds at once,
// beyond what the drive itself holds. One file in a hundred is dated today.
std::size_t ScanPeak(int directories, int files) {
  FakePlatform fake;
  CountingStream output;
  Platform platform({&output, &fake.screen, &fake.keyboard, &fake.clock});
  auto drive = std::make_unique<MemoryDrive>();
  for (int d = 0; d < directories; ++d) {
    const std::string dir = "\\DIR" + std::to_string(d);
    for (int f = 0; f < files; ++f) {
      drive->AddFile(dir + "\\F" + std::to_string(f) + ".TXT", f % 100 == 0 ? kToday : kYesterday);
    }
  }
  platform.MountDrive(3, std::move(drive));
  platform.set_current_drive(3);
  const std::size_t before = in_use;
  peak = in_use;
  EXPECT_EQ(RunProgram(platform, FreshScanMain), 0);
  EXPECT_EQ(output.taken > 0, true);
  return peak - before;
}

TEST(ScanMemoryTest, PeakFollowsOneDirectoryNotTheWholeDrive) {
  const std::size_t few = ScanPeak(4, 2000);
  const std::size_t many = ScanPeak(40, 2000);  // ten times the files, same directory size
  ASSERT_GT(few, 0u);
  // The 36 extra pending directories cost a node each; nothing else may grow.
  EXPECT_LT(many, few + few / 10) << "4 directories: " << few << " bytes, 40: " << many;
}

}  // namespace
}  // namespace fresh
