/*
 * Creates the folder with mkdtemp from a prefix pattern. On destruction it gives the owner full
 * permissions throughout the tree before removing it, since entries cannot be removed from a
 * directory the owner cannot write or search.
 */
#include "platform/testing/temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace fresh::testing {
namespace {

// Tests take permissions away; give them back so that everything can be removed.
void MakeRemovable(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, error);
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    // Symlinked directories are skipped, so restoring permissions never reaches outside the
    // folder.
    if (entry.is_directory(error) && !entry.is_symlink(error)) MakeRemovable(entry.path());
  }
}

}  // namespace

TempFolder::TempFolder(std::string_view prefix) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  MakeRemovable(path_);
  // Errors are swallowed so that the destructor never throws.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace fresh::testing
