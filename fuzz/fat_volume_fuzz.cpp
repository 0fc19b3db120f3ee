// libFuzzer target: the input is a volume image. Opens it, reads the label, lists the root and
// walks a few levels of subdirectories, checking the promises of the drive contract on the way.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "platform/fat_volume.h"

namespace {

constexpr std::size_t kMaxListings = 24;
constexpr std::size_t kMaxDepth = 4;

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string error;
  auto volume = fresh::OpenFatVolume(
      fresh::MakeMemoryBlockSource(std::vector<uint8_t>(data, data + size)), &error);
  if (volume == nullptr) {
    Require(!error.empty());
    return 0;
  }
  Require(volume->fat_bits() == 12 || volume->fat_bits() == 16 || volume->fat_bits() == 32);
  Require(volume->VolumeLabel().size() <= 11);

  std::deque<fresh::DirPath> pending = {{}};
  std::size_t listings = 0;
  while (!pending.empty() && listings < kMaxListings) {
    const fresh::DirPath dir = pending.front();
    pending.pop_front();
    ++listings;
    std::vector<fresh::DosEntry> entries = {{"KEEP", 0, 0, 0}};
    const uint16_t status = volume->ListDirectory(dir, fresh::SearchFilter::All(), &entries);
    // A failed listing leaves what was there before, and nothing else.
    Require(!entries.empty() && entries[0].name == "KEEP");
    if (status != 0) {
      Require(entries.size() == 1);
      continue;
    }
    Require(volume->CheckDirectory(dir) == 0);
    std::vector<fresh::DosEntry> labels;
    Require(volume->ListDirectory(dir, fresh::SearchFilter("*.*", fresh::kVolumeLabel), &labels) ==
            0);
    for (std::size_t i = 1; i < entries.size(); ++i) {
      const fresh::DosEntry& entry = entries[i];
      Require(entry.name.size() <= 12 && entry.size >= 0);
      Require((entry.attribute & 0xC0) == 0);
      if ((entry.attribute & fresh::kDirectory) != 0) Require(entry.size == 0);
      if ((entry.attribute & fresh::kVolumeLabel) != 0) Require(dir.empty());
      const bool subdirectory = (entry.attribute & fresh::kDirectory) != 0 &&
                                (entry.attribute & fresh::kVolumeLabel) == 0 && entry.name != "." &&
                                entry.name != "..";
      if (subdirectory && dir.size() < kMaxDepth) {
        fresh::DirPath child = dir;
        child.push_back(entry.name);
        pending.push_back(std::move(child));
      }
    }
  }
  return 0;
}
