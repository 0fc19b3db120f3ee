#include "platform/linux/volume_label.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace fresh {
namespace {

// A label that udev publishes with escaped control bytes never reaches a terminal raw: each
// control byte, escaped or not, comes back as "_"; bytes from 0x80 stay.
TEST(VolumeLabelOfDeviceTest, ShowsControlBytesAsUnderscores) {
  std::string folder = (std::filesystem::temp_directory_path() / "label-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const dev_t device = makedev(7, 210);
  if (mknod((folder + "/node").c_str(), S_IFBLK | 0600, device) != 0) {
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << "cannot make a block device node here";
  }
  const struct {
    const char* link;
    const char* label;
  } cases[] = {
      {"\\x1b]0;pwn\\x07", "_]0;pwn_"},   {"A\\x1b[2JB\\x7fC", "A_[2JB_C"},
      {"\\x0d\\x0a\\x09\\x00X", "____X"}, {"CAF\xc3\xa9\\x20\\x9b", "CAF\xc3\xa9 \x9b"},
      {"RAW\x1b\x7f", "RAW__"},
  };
  std::filesystem::create_directory(folder + "/by-label");
  for (const auto& c : cases) {
    const std::string link = folder + "/by-label/" + c.link;
    ASSERT_EQ(symlink("../node", link.c_str()), 0) << c.link;
    EXPECT_EQ(VolumeLabelOfDevice(device, folder + "/by-label"), c.label) << c.link;
    unlink(link.c_str());
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace fresh
