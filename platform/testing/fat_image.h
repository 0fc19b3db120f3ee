// Test helpers for FAT images made by mkfs.fat and mtools: a scratch folder, the tools, a block
// source over an image file that counts what is read, and byte patches for damaging images.
#ifndef FRESH_PLATFORM_FAT_IMAGE_TESTING_H_
#define FRESH_PLATFORM_FAT_IMAGE_TESTING_H_

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/fat_volume.h"

namespace fresh::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fat-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a shell command with mtools told not to check the geometry of images; true on success.
// mkfs.fat lives in /usr/sbin, which an unprivileged PATH may lack.
inline bool Shell(const std::string& command) {
  const std::string full = "export PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1; " + command;
  return std::system(full.c_str()) == 0;
}

inline bool HaveFatTools() {
  return Shell(
      "command -v mkfs.fat && command -v mmd && command -v mcopy && "
      "command -v mattrib && command -v mlabel && command -v mdel >/dev/null 2>&1");
}

// Quotes `text` for the shell.
inline std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Reads an image file through a stream, counting the bytes asked for and the calls made.
class CountingFileSource : public BlockSource {
 public:
  CountingFileSource(const std::string& path, uint64_t* bytes_read, uint64_t* reads = nullptr)
      : file_(path, std::ios::binary), bytes_read_(bytes_read), reads_(reads) {
    file_.seekg(0, std::ios::end);
    size_ = file_ ? static_cast<uint64_t>(file_.tellg()) : 0;
  }

  bool Read(uint64_t offset, void* out, std::size_t size) override {
    if (bytes_read_ != nullptr) *bytes_read_ += size;
    if (reads_ != nullptr) ++*reads_;
    if (offset > size_ || size > size_ - offset) return false;
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset));
    file_.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(file_.gcount()) == size;
  }
  uint64_t Size() override { return size_; }

 private:
  std::ifstream file_;
  uint64_t size_ = 0;
  uint64_t* bytes_read_;
  uint64_t* reads_;
};

inline std::unique_ptr<FatVolume> OpenImage(const std::string& path, std::string* error,
                                            uint64_t* bytes_read = nullptr,
                                            uint64_t* reads = nullptr) {
  return OpenFatVolume(std::make_unique<CountingFileSource>(path, bytes_read, reads), error);
}

inline std::vector<uint8_t> ReadImage(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

inline void Patch(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> Le(uint64_t value, int width) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return bytes;
}

// Where the regions of an image lie, in bytes, worked out from its boot sector independently
// of the reader, so that tests can damage exactly what they mean to.
struct FatLayout {
  uint64_t bytes_per_sector = 0;
  uint64_t cluster_bytes = 0;
  uint64_t fat_offset = 0;
  uint64_t fat_bytes = 0;
  uint64_t root_offset = 0;  // FAT12/16: the fixed root
  uint64_t data_offset = 0;
  uint64_t clusters = 0;
  int fat_bits = 0;

  uint64_t ClusterOffset(uint64_t cluster) const {
    return data_offset + (cluster - 2) * cluster_bytes;
  }
};

inline FatLayout ReadLayout(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  uint8_t b[64] = {};
  file.read(reinterpret_cast<char*>(b), sizeof b);
  auto u16 = [&](int at) { return uint64_t{b[at]} | uint64_t{b[at + 1]} << 8; };
  auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
  FatLayout layout;
  layout.bytes_per_sector = u16(11);
  layout.cluster_bytes = layout.bytes_per_sector * b[13];
  const uint64_t fat_sectors = u16(22) != 0 ? u16(22) : u32(36);
  const uint64_t total = u16(19) != 0 ? u16(19) : u32(32);
  layout.fat_offset = u16(14) * layout.bytes_per_sector;
  layout.fat_bytes = fat_sectors * layout.bytes_per_sector;
  layout.root_offset = layout.fat_offset + b[16] * layout.fat_bytes;
  const uint64_t root_bytes = u16(17) * 32;
  layout.data_offset = layout.root_offset + (root_bytes + layout.bytes_per_sector - 1) /
                                                layout.bytes_per_sector * layout.bytes_per_sector;
  layout.clusters = (total * layout.bytes_per_sector - layout.data_offset) / layout.cluster_bytes;
  layout.fat_bits = layout.clusters < 4085 ? 12 : layout.clusters < 65525 ? 16 : 32;
  return layout;
}

// Sets FAT entry `cluster` to `value` in every FAT copy.
inline void SetFatEntry(const std::string& path, uint64_t cluster, uint32_t value) {
  const FatLayout layout = ReadLayout(path);
  std::ifstream in(path, std::ios::binary);
  uint8_t fats = 0;
  in.seekg(16);
  in.read(reinterpret_cast<char*>(&fats), 1);
  for (uint64_t copy = 0; copy < fats; ++copy) {
    const uint64_t base = layout.fat_offset + copy * layout.fat_bytes;
    if (layout.fat_bits == 12) {
      const uint64_t at = base + cluster + cluster / 2;
      uint8_t old[2] = {};
      in.seekg(static_cast<std::streamoff>(at));
      in.read(reinterpret_cast<char*>(old), 2);
      uint16_t word = static_cast<uint16_t>(old[0] | old[1] << 8);
      word = (cluster & 1) != 0 ? static_cast<uint16_t>((word & 0x000F) | (value << 4))
                                : static_cast<uint16_t>((word & 0xF000) | (value & 0xFFF));
      Patch(path, at, Le(word, 2));
    } else {
      const int width = layout.fat_bits / 8;
      Patch(path, base + cluster * width, Le(value, width));
    }
  }
}

// The offset of the first live directory entry whose 11-byte name field is `name11` (blank
// padded, as stored), searching the image in 32-byte steps from `from`; 0 when there is none.
inline uint64_t FindEntry(const std::string& path, const std::string& name11, uint64_t from = 0) {
  const std::vector<uint8_t> image = ReadImage(path);
  for (uint64_t at = from; at + 32 <= image.size(); at += 32) {
    if ((image[at + 11] & 0x3F) != 0x0F &&
        std::equal(name11.begin(), name11.end(), image.begin() + static_cast<long>(at))) {
      return at;
    }
  }
  return 0;
}

// The first cluster of the entry at `offset`.
inline uint32_t EntryCluster(const std::string& path, uint64_t offset) {
  const std::vector<uint8_t> image = ReadImage(path);
  const uint8_t* e = image.data() + offset;
  return static_cast<uint32_t>(e[26] | e[27] << 8 | e[20] << 16 | e[21] << 24);
}

}  // namespace fresh::testing

#endif  // FRESH_PLATFORM_FAT_IMAGE_TESTING_H_
