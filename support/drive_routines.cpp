#include "support/drive_routines.h"

#include <cstdint>

#include "platform/dos_name.h"
#include "platform/dos_services.h"
#include "platform/dos_types.h"
#include "support/output_channel.h"

namespace fresh {
namespace {

// A label entry is named like a file: eight characters, ".", the rest of the label.
constexpr std::size_t kLabelEntrySeparator = 8;

}  // namespace

void SelectDriveOf(BoundedString<> path) {
  if (path.empty()) return;
  const int16_t drive = static_cast<unsigned char>(UpperCase(path[0])) - 'A';
  if (drive < 0) return;  // SelectDrive takes 0 to 255 only
  SelectDrive(static_cast<uint8_t>(drive));
}

BoundedString<> CurrentDriveName() {
  BoundedString<2> name;
  name += static_cast<char>('A' + CurrentDrive());
  name += ':';
  return name;
}

BoundedString<> VolumeLabel() {
  FoundEntry entry;
  if (FindFirstEntry("*.*", kVolumeLabel, &entry) != 0) return {};
  BoundedString<> label = entry.name;
  // Whatever stands there goes: for a label entry it is the "." that the label itself lacks.
  if (label.size() > kLabelEntrySeparator) label.Erase(kLabelEntrySeparator);
  return label;
}

void ShowVolumeLine() {
  const BoundedString<> drive = CurrentDriveName();
  const BoundedString<> label = VolumeLabel();
  WriteText(" Volume in drive ");
  WriteText(drive);
  if (!label.empty()) {
    WriteText(" is ");
    WriteText(VolumeLabel());
  } else {
    WriteText(" has no label");
  }
  WriteLineEnd();
  CloseStatement();
}

}  // namespace fresh
