/*
 * Keeps a search's subdirectories sorted by DOS name, with their host names packed one after
 * another into a single string. Find rebuilds a child's host path from the stored offset and
 * length, joined to the listed directory's own path. MarkSearched counts down the unsearched
 * entries that Done checks.
 */
#include "platform/linux/listed_subdirectories.h"

#include <algorithm>

#include "platform/linux/host_listing.h"

namespace fresh {

void ListedSubdirectories::Add(std::string_view dos, std::string_view host_name, uint32_t stamp) {
  // A name not strictly above the last one, including a duplicate, is dropped. This keeps items_
  // sorted for IndexOf's lookup.
  if (!items_.empty() && !(items_.back().dos.view() < dos)) return;
  Item item;
  item.dos.Assign(dos);
  item.offset = static_cast<uint32_t>(names_.size());
  item.length = static_cast<uint32_t>(host_name.size());
  item.stamp = stamp;
  names_.append(host_name);
  items_.push_back(item);
  ++unsearched_;
}

std::optional<KnownDirectory> ListedSubdirectories::Find(std::string_view dos) const {
  const std::size_t i = IndexOf(dos);
  if (i == items_.size()) return std::nullopt;
  const Item* item = &items_[i];
  KnownDirectory known;
  known.host_path =
      JoinHostPath(host_path_, std::string_view(names_).substr(item->offset, item->length));
  known.stamped = true;
  known.self_stamp = item->stamp;
  return known;
}

void ListedSubdirectories::MarkSearched(std::string_view dos) {
  const std::size_t i = IndexOf(dos);
  // The searched flag stops a repeated mark from counting down unsearched_ twice.
  if (i == items_.size() || items_[i].searched) return;
  items_[i].searched = true;
  --unsearched_;
}

}  // namespace fresh
