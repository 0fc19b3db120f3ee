// libFuzzer target: the input is a volume image. Opens it, reads the label, lists the root and
// walks a few levels of subdirectories, checking the promises of the drive contract on the way:
// among them, that no name or label handed out holds a control byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_name.h"
#include "platform/fat_volume.h"
#include "platform/short_alias.h"

namespace {

constexpr std::size_t kMaxListings = 24;
constexpr std::size_t kMaxDepth = 4;

// A failed requirement names its line, so that a crash found by the fuzzer says which one.
void Require(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "requirement failed at line %d\n", line);
  std::abort();
}

// Nothing read from an image may put a control byte on a terminal.
bool HasNoControlByte(const std::string& text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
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
  const std::string label = volume->VolumeLabel();
  Require(label.size() <= 11 && HasNoControlByte(label));

  std::deque<fresh::DirPath> pending = {{}};
  std::size_t listings = 0;
  while (!pending.empty() && listings < kMaxListings) {
    const fresh::DirPath dir = pending.front();
    pending.pop_front();
    ++listings;
    std::vector<fresh::DosEntry> entries = {{"KEEP", 0, 0, 0, {}}};
    const uint16_t status = volume->ListDirectory(dir, fresh::SearchFilter::All(), &entries);
    // A failed listing leaves what was there before, and nothing else.
    Require(!entries.empty() && entries[0].name == "KEEP");
    if (status != 0) {
      Require(entries.size() == 1);
      // A search hands out what lies before the damage, then ends with the listing's code.
      std::unique_ptr<fresh::DirectorySearch> search;
      const uint16_t started = volume->StartSearch(dir, fresh::SearchFilter::All(), &search);
      if (started != 0) {
        Require(started == status);
        continue;
      }
      fresh::DosEntry entry;
      uint16_t next = 0;
      while ((next = search->Next(&entry)) == 0) Require(HasNoControlByte(entry.name));
      Require(next == status);
      continue;
    }
    Require(volume->CheckDirectory(dir) == 0);
    std::vector<fresh::DosEntry> labels;
    Require(volume->ListDirectory(dir, fresh::SearchFilter("*.*", fresh::kVolumeLabel), &labels) ==
            0);
    // A long-name listing finds the same entries, each with a long name (from its VFAT slots,
    // else its 8.3 name) that is whole and names no other place.
    std::vector<fresh::DosEntry> long_entries;
    Require(volume->ListDirectory(dir,
                                  fresh::SearchFilter("*", 0xFF, fresh::SearchFilter::Names::kLong),
                                  &long_entries) == 0);
    Require(long_entries.size() == entries.size() - 1);
    for (std::size_t i = 0; i < long_entries.size(); ++i) {
      const fresh::DosEntry& entry = long_entries[i];
      Require(entry.name == entries[i + 1].name);
      // Only a label that is all blanks has no name, and so no long name either.
      Require(!entry.long_name.empty() || entry.name.empty());
      // A label's long name is its name, which may hold any printable byte; another entry's
      // names one entry of this directory only.
      const bool label = (entry.attribute & fresh::kVolumeLabel) != 0;
      Require(label ||
              entry.long_name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos);
      const bool dot = entry.name == "." || entry.name == "..";
      Require(dot || (entry.long_name != "." && entry.long_name != ".."));
      Require(fresh::ShownLongName(entry.long_name).size() <= entry.long_name.size());
    }
    for (std::size_t i = 1; i < entries.size(); ++i) {
      const fresh::DosEntry& entry = entries[i];
      Require(entry.name.size() <= 12 && entry.size >= 0);
      Require(HasNoControlByte(entry.name));
      // Every name but a label's is one that DOS allows, so that it names only that entry.
      if ((entry.attribute & fresh::kVolumeLabel) == 0) {
        Require(entry.name == "." || entry.name == ".." || fresh::IsValidShortName(entry.name));
      }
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
