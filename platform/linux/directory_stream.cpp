/*
 * Reads a directory with getdents64 into a DirentBuffer that allocates itself on first use. Next
 * steps from record to record by d_reclen and calls Fill once the buffer is spent. Fill retries
 * reads cut short by EINTR. On a zero read or an error it sets ended_ and keeps the errno in
 * error_, so every later call returns false at once.
 */
#include "platform/linux/directory_stream.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>

#include <cstddef>

namespace fresh {

char* DirentBuffer::data() {
  if (data_ == nullptr) data_ = std::make_unique_for_overwrite<char[]>(size_);
  return data_.get();
}

bool DirectoryStream::Fill() {
  for (;;) {
    got_ = getdents64(fd_, buffer_->data(), buffer_->size());
    at_ = 0;
    if (got_ > 0) return true;
    if (got_ < 0 && errno == EINTR) continue;
    error_ = got_ < 0 ? errno : 0;
    got_ = 0;
    ended_ = true;
    return false;
  }
}

bool DirectoryStream::Next(DirectoryRecord* record) {
  for (;;) {
    if (at_ >= got_ && (ended_ || !Fill())) return false;
    const auto* entry = reinterpret_cast<const struct dirent64*>(buffer_->data() + at_);
    at_ += entry->d_reclen;
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    // The name ends within the record, whose last bytes are padding of zeros.
    record->name = {name, strnlen(name, entry->d_reclen - offsetof(struct dirent64, d_name))};
    record->type = entry->d_type;
    return true;
  }
}

}  // namespace fresh
