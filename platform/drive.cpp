/*
 * Provides a search over entries listed in advance, plus ListDirectory, which drains any drive's
 * search into a caller's vector.
 */
#include "platform/drive.h"

#include <iterator>
#include <utility>

namespace fresh {
namespace {

class ListedSearch : public DirectorySearch {
 public:
  ListedSearch(std::vector<DosEntry> entries, uint16_t end)
      : entries_(std::move(entries)), end_(end) {}

  uint16_t Next(DosEntry* entry) override {
    // Once every entry has been handed out, each further call returns end_ again.
    if (next_ == entries_.size()) return end_;
    *entry = std::move(entries_[next_++]);
    return 0;
  }

 private:
  std::vector<DosEntry> entries_;
  std::size_t next_ = 0;
  uint16_t end_;
};

}  // namespace

std::unique_ptr<DirectorySearch> NewListedSearch(std::vector<DosEntry> entries, uint16_t end) {
  return std::make_unique<ListedSearch>(std::move(entries), end);
}

uint16_t Drive::ListDirectory(const DirPath& dir, const SearchFilter& filter,
                              std::vector<DosEntry>* entries) {
  std::unique_ptr<DirectorySearch> search;
  // If the search cannot start, the code is returned before anything is appended.
  if (const uint16_t code = StartSearch(dir, filter, &search); code != 0) return code;
  std::vector<DosEntry> found;
  DosEntry entry;
  uint16_t code;
  while ((code = search->Next(&entry)) == 0) found.push_back(std::move(entry));
  // Entries are gathered in a local vector first, so a failure partway through leaves *entries as
  // it was. On success they are appended after what it already held.
  if (code != kNoMoreEntries) return code;
  entries->insert(entries->end(), std::make_move_iterator(found.begin()),
                  std::make_move_iterator(found.end()));
  return 0;
}

}  // namespace fresh
