#include "platform/linux/volume_label.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <string_view>

#include "platform/linux/directory_stream.h"
#include "platform/linux/unique_fd.h"

namespace fresh {
namespace {

constexpr std::size_t kLabelLength = 11;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// udev writes bytes that are unsafe in a file name (space, slash, ...) as "\xNN". A control
// byte so written (ESC, BEL, DEL, ...) comes back as "_", so that a label can never drive the
// terminal it is shown on.
std::string Unescape(std::string_view name) {
  std::string text;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        HexValue(name[i + 2]) >= 0 && HexValue(name[i + 3]) >= 0) {
      const int byte = HexValue(name[i + 2]) * 16 + HexValue(name[i + 3]);
      text.push_back(byte < 0x20 || byte == 0x7F ? '_' : static_cast<char>(byte));
      i += 3;
    } else {
      const auto byte = static_cast<unsigned char>(name[i]);
      text.push_back(byte < 0x20 || byte == 0x7F ? '_' : name[i]);
    }
  }
  return text;
}

std::string CutLabel(std::string label) {
  if (label.size() <= kLabelLength) return label;
  std::size_t end = kLabelLength;
  while (end > 0 && (static_cast<unsigned char>(label[end]) & 0xC0) == 0x80) --end;
  label.resize(end);
  return label;
}

}  // namespace

std::string VolumeLabelOfDevice(dev_t device, const std::string& by_label_dir) {
  const UniqueFd dir(open(by_label_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return "";
  DirentBuffer buffer(16 * 1024);
  DirectoryStream stream(dir.get(), &buffer);
  for (DirectoryRecord record; stream.Next(&record);) {
    struct stat target;
    // Follows the link, which udev points at the device node.
    if (fstatat(dir.get(), record.name.data(), &target, 0) != 0) continue;
    if (S_ISBLK(target.st_mode) && target.st_rdev == device) return CutLabel(Unescape(record.name));
  }
  return "";
}

}  // namespace fresh
