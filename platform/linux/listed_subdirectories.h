// The subdirectories that one search of a host directory listed, held as that search saw them:
// each one's DOS name, host name and stamp, in DOS order, the names in one arena. A directory
// that a walk has found and not yet searched is opened again by the host name its parent's
// listing gave, never looked up by its DOS name in a new listing, where a sibling made since may
// have shifted the aliases: it stays the same host directory for the whole walk.
#ifndef FRESH_PLATFORM_LINUX_LISTED_SUBDIRECTORIES_H_
#define FRESH_PLATFORM_LINUX_LISTED_SUBDIRECTORIES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/short_alias.h"

namespace fresh {

// A directory below the drive's root, as the drive knows it from its parent's listing.
struct KnownDirectory {
  std::string host_path;  // below the root, names joined by "/"; "" for the root
  bool stamped = false;   // the listing gave the stamps of "." and ".."
  uint32_t self_stamp = 0;
};

class ListedSubdirectories {
 public:
  // `host_path`: the listed directory's own, below the drive's root ("" for the root).
  explicit ListedSubdirectories(std::string host_path) : host_path_(std::move(host_path)) {}

  // Adds a subdirectory; DOS names come in ascending order, as a search gives them (one that
  // does not is not added).
  void Add(std::string_view dos, std::string_view host_name, uint32_t stamp);

  // The subdirectory listed as `dos`, as the drive knows it; nullopt when none was.
  std::optional<KnownDirectory> Find(std::string_view dos) const;

  // Records that the subdirectory listed as `dos` has been searched.
  void MarkSearched(std::string_view dos);
  // The search that lists them is over (no more are added).
  void MarkComplete() { complete_ = true; }
  // Complete, and every subdirectory searched: nothing is left to look up.
  bool Done() const { return complete_ && unsearched_ == 0; }

 private:
  // 32 bytes an entry, beside its host name in the arena.
  struct Item {
    ShortName dos;
    bool searched = false;
    uint32_t offset = 0;  // of the host name in names_
    uint32_t length = 0;
    uint32_t stamp = 0;
  };
  // The index of the subdirectory listed as `dos`, or items_.size().
  std::size_t IndexOf(std::string_view dos) const { return IndexOfShortName(items_, dos); }

  std::string host_path_;
  std::string names_;
  std::vector<Item> items_;
  std::size_t unsearched_ = 0;
  bool complete_ = false;
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_LINUX_LISTED_SUBDIRECTORIES_H_
