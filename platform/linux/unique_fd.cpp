/*
 * Closes the held descriptor on destruction, and before move assignment takes another's.
 */
#include "platform/linux/unique_fd.h"

#include <unistd.h>

namespace fresh {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace fresh
