// An in-memory drive for tests: a tree of DOS entries built by setup calls, listed in the order
// the entries were added, with injectable failures and a log of what was asked of it.
#ifndef FRESH_PLATFORM_MEMORY_DRIVE_H_
#define FRESH_PLATFORM_MEMORY_DRIVE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_types.h"
#include "platform/drive.h"

namespace fresh {

class MemoryDrive : public Drive {
 public:
  explicit MemoryDrive(std::string label = "");
  ~MemoryDrive() override;

  // Adds a file or a directory at `path`, a DOS path from the root such as "\\DOS\\EDIT.COM"
  // (upper case, 8.3 names). Missing parent directories are created with the attribute 0x10
  // and the same stamp. A directory added with AddDirectory lists "." (its own stamp) and
  // ".." (its parent's stamp; the root's is 0) before its other entries.
  void AddFile(std::string_view path, uint32_t stamp, int64_t size = 0,
               uint8_t attribute = kArchive);
  void AddDirectory(std::string_view path, uint32_t stamp, uint8_t attribute = kDirectory);
  // Removes the entry at `path` and everything below it, as a user deleting it would; nothing
  // happens when there is none.
  void Remove(std::string_view path);

  // Every listing of `dir` (DOS path from the root, "\\" for the root) fails with `code`;
  // CheckDirectory still succeeds, as for a directory that exists but cannot be read.
  void FailListing(std::string_view dir, uint16_t code);

  // Every search started (a listing is one too), as a DOS path from the root ("\\", "\\DOS").
  const std::vector<std::string>& listings() const { return listings_; }
  // Volume label lookups made so far.
  int label_reads() const { return label_reads_; }

  uint16_t StartSearch(const DirPath& dir, const SearchFilter& filter,
                       std::unique_ptr<DirectorySearch>* search) override;
  uint16_t CheckDirectory(const DirPath& dir) override;
  std::string VolumeLabel() override;

 private:
  struct Node;
  Node* Find(const DirPath& dir);
  Node* MakeDirectories(std::string_view path, uint32_t stamp);

  std::unique_ptr<Node> root_;
  std::string label_;
  std::map<std::string, uint16_t> failures_;
  std::vector<std::string> listings_;
  int label_reads_ = 0;
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_MEMORY_DRIVE_H_
