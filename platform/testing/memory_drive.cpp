/*
 * Keeps the drive as a tree of nodes, each owned by its parent, with children kept in the order
 * they were added. Setup calls split a backslash path into names and walk or grow the tree.
 * StartSearch logs the described path, finds the directory by exact name match, applies injected
 * failures, and hands filtered copies of the entries to a listed search.
 */
#include "platform/testing/memory_drive.h"

#include "platform/dos_path.h"

namespace fresh {

struct MemoryDrive::Node {
  DosEntry entry;
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;  // in the order they were added

  bool IsDirectory() const { return (entry.attribute & kDirectory) != 0; }

  // Returns the first exact match, so a duplicate name added later is never found by lookup.
  Node* Child(std::string_view name) {
    for (auto& child : children) {
      if (child->entry.name == name) return child.get();
    }
    return nullptr;
  }
};

namespace {

// "\\DOS\\UTIL" or "\\" for the root.
std::string Describe(const DirPath& dir) {
  std::string text;
  for (const auto& name : dir) text += "\\" + name;
  return text.empty() ? "\\" : text;
}

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> names;
  while (!path.empty()) {
    if (path.front() == '\\') {
      path.remove_prefix(1);
      continue;
    }
    const std::size_t end = path.find('\\');
    names.emplace_back(path.substr(0, end));
    path.remove_prefix(end == std::string_view::npos ? path.size() : end);
  }
  return names;
}

}  // namespace

MemoryDrive::MemoryDrive(std::string label)
    : root_(std::make_unique<Node>()), label_(std::move(label)) {
  root_->entry.attribute = kDirectory;
}

// Missing directories are made with kDirectory and the given stamp; an existing node of that name
// is reused even if it is a file.
MemoryDrive::Node* MemoryDrive::MakeDirectories(std::string_view path, uint32_t stamp) {
  Node* node = root_.get();
  for (const std::string& name : SplitPath(path)) {
    Node* child = node->Child(name);
    if (child == nullptr) {
      auto made = std::make_unique<Node>();
      made->entry = {name, kDirectory, stamp, 0, {}};
      made->parent = node;
      child = made.get();
      node->children.push_back(std::move(made));
    }
    node = child;
  }
  return node;
}

void MemoryDrive::AddFile(std::string_view path, uint32_t stamp, int64_t size, uint8_t attribute) {
  const std::size_t slash = path.rfind('\\');
  Node* parent =
      MakeDirectories(path.substr(0, slash == std::string_view::npos ? 0 : slash), stamp);
  auto node = std::make_unique<Node>();
  // With no backslash, slash + 1 wraps from npos to 0, so the whole path is the name and the root
  // is the parent.
  node->entry = {std::string(path.substr(slash + 1)), attribute, stamp, size, {}};
  node->parent = parent;
  parent->children.push_back(std::move(node));
}

void MemoryDrive::AddDirectory(std::string_view path, uint32_t stamp, uint8_t attribute) {
  Node* node = MakeDirectories(path, stamp);
  node->entry.attribute = attribute;
  node->entry.date_time = stamp;
}

void MemoryDrive::Remove(std::string_view path) {
  std::vector<std::string> names = SplitPath(path);
  if (names.empty()) return;
  const std::string name = names.back();
  names.pop_back();
  Node* parent = Find(names);
  if (parent == nullptr) return;
  // Erasing a child frees its whole subtree, and every child of that name is removed.
  std::erase_if(parent->children, [&](const auto& child) { return child->entry.name == name; });
}

void MemoryDrive::FailListing(std::string_view dir, uint16_t code) {
  failures_[std::string(dir)] = code;
}

MemoryDrive::Node* MemoryDrive::Find(const DirPath& dir) {
  Node* node = root_.get();
  for (const std::string& name : dir) {
    node = node->Child(name);
    if (node == nullptr || !node->IsDirectory()) return nullptr;
  }
  return node;
}

uint16_t MemoryDrive::StartSearch(const DirPath& dir, const SearchFilter& filter,
                                  std::unique_ptr<DirectorySearch>* search) {
  const std::string described = Describe(dir);
  // Logged before the lookup, so searches of missing and failing directories are recorded too.
  listings_.push_back(described);
  Node* node = Find(dir);
  if (node == nullptr) return kPathNotFound;
  if (auto failure = failures_.find(described); failure != failures_.end()) {
    return failure->second;
  }
  std::vector<DosEntry> entries;
  // Every name here is its own long name.
  auto offer = [&](const DosEntry& entry) {
    if (!filter.Accepts(entry.name, entry.attribute)) return;
    entries.push_back(entry);
    if (filter.WantsLongNames()) entries.back().long_name = entry.name;
  };
  // Every directory but the root lists dot entries. Both carry the directory's own stamp and pass
  // through the filter like the rest.
  if (node != root_.get()) {
    offer({".", kDirectory, node->entry.date_time, 0, {}});
    offer({"..", kDirectory, node->entry.date_time, 0, {}});  // as DOS writes it with the directory
  }
  // The search gets copies of the entries, so later changes to the tree do not show in it.
  for (const auto& child : node->children) offer(child->entry);
  *search = NewListedSearch(std::move(entries));
  return 0;
}

MemoryDrive::~MemoryDrive() = default;

uint16_t MemoryDrive::CheckDirectory(const DirPath& dir) {
  // Injected listing failures do not apply here, and a path through a file gives kPathNotFound.
  return Find(dir) != nullptr ? 0 : kPathNotFound;
}

std::string MemoryDrive::VolumeLabel() {
  ++label_reads_;
  return label_;
}

}  // namespace fresh
