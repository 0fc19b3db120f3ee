// The label that the system gives a file system, found from the device it lives on.
#ifndef FRESH_PLATFORM_VOLUME_LABEL_LINUX_H_
#define FRESH_PLATFORM_VOLUME_LABEL_LINUX_H_

#include <sys/types.h>

#include <string>

namespace fresh {

// The label of the file system on block device `device` (a file's st_dev), as udev publishes
// it: the name of the link in `by_label_dir` that resolves to that device, with udev's "\xNN"
// escapes decoded and every control byte (below 0x20, and 0x7F) shown as "_", cut to 11 bytes
// (never inside a UTF-8 character). Empty when no link resolves to it, as for file systems
// without a device (tmpfs, overlay) or without a label.
std::string VolumeLabelOfDevice(dev_t device,
                                const std::string& by_label_dir = "/dev/disk/by-label");

}  // namespace fresh

#endif  // FRESH_PLATFORM_VOLUME_LABEL_LINUX_H_
