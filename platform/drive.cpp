#include "platform/drive.h"

#include <utility>

namespace fresh {
namespace {

// A search over a listing made at its start.
class ListedSearch : public DirectorySearch {
 public:
  explicit ListedSearch(std::vector<DosEntry> entries) : entries_(std::move(entries)) {}

  uint16_t Next(DosEntry* entry) override {
    if (next_ == entries_.size()) return kNoMoreEntries;
    *entry = std::move(entries_[next_++]);
    return 0;
  }

 private:
  std::vector<DosEntry> entries_;
  std::size_t next_ = 0;
};

}  // namespace

uint16_t Drive::StartSearch(const DirPath& dir, const SearchFilter& filter,
                            std::unique_ptr<DirectorySearch>* search) {
  std::vector<DosEntry> entries;
  if (const uint16_t code = ListDirectory(dir, filter, &entries); code != 0) return code;
  *search = std::make_unique<ListedSearch>(std::move(entries));
  return 0;
}

}  // namespace fresh
