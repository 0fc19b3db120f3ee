/*
 * AddSlot stores each slot's 13 UTF-16 units at the place its sequence number gives and tracks
 * which number must come next, dropping the run on any break. TakeFor checks that the run was
 * completed and matches the short entry's checksum, validates the terminator and padding, then
 * converts the units to UTF-8. The two share count_, checksum_, expected_ and units_, and TakeFor
 * closes the run every time.
 */
#include "platform/vfat_name.h"

#include <string_view>

namespace fresh {
namespace {

constexpr uint8_t kLastSlotFlag = 0x40;
constexpr uint8_t kSequenceBits = 0x1F;
// Where a slot keeps its 13 UTF-16 units.
constexpr int kUnitOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

void AppendUtf8(uint32_t point, std::string* out) {
  if (point < 0x80) {
    *out += static_cast<char>(point);
  } else if (point < 0x800) {
    *out += static_cast<char>(0xC0 | (point >> 6));
    *out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    *out += static_cast<char>(0xE0 | (point >> 12));
    *out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (point >> 18));
    *out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

}  // namespace

uint8_t ShortNameChecksum(const uint8_t* short_name) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) {
    // Rotates the sum right by one bit and adds the next byte, all modulo 256.
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + short_name[i]);
  }
  return sum;
}

void VfatNameAssembler::AddSlot(const uint8_t* slot) {
  const int sequence = slot[0] & kSequenceBits;
  if ((slot[0] & kLastSlotFlag) != 0) {
    // A run starts here, whatever was open before.
    expected_ = 0;
    // A bad count or a nonzero byte 12 leaves expected_ at 0, so the run stays closed.
    if (sequence < 1 || sequence > kMaxSlots || slot[12] != 0) return;
    count_ = sequence;
    checksum_ = slot[13];
  } else if (expected_ <= 0 || sequence != expected_ || slot[13] != checksum_ || slot[12] != 0) {
    expected_ = 0;
    return;
  }
  // Sequence 3 fills units 26 to 38; slots arrive from the highest number down to 1, so the buffer
  // ends up in name order.
  const int base = (sequence - 1) * kCharsPerSlot;
  for (int i = 0; i < kCharsPerSlot; ++i) {
    const int at = kUnitOffsets[i];
    units_[base + i] = static_cast<uint16_t>(slot[at] | (slot[at + 1] << 8));
  }
  expected_ = sequence - 1;
  if (expected_ == 0) expected_ = kComplete;
}

std::string VfatNameAssembler::TakeFor(const uint8_t* entry) {
  const bool complete = expected_ == kComplete;
  expected_ = 0;
  if (!complete || ShortNameChecksum(entry) != checksum_) return {};
  const int total = count_ * kCharsPerSlot;
  int length = 0;
  while (length < total && units_[length] != 0 && units_[length] != 0xFFFF) ++length;
  // After the terminating NUL only padding may follow (0xFFFF, or NULs from some writers).
  if (length < total && units_[length] != 0) return {};  // padding without the NUL
  for (int i = length + 1; i < total; ++i) {
    if (units_[i] != 0xFFFF && units_[i] != 0) return {};
  }
  // The name must reach into its last slot, or the run holds a slot too many.
  if (length <= (count_ - 1) * kCharsPerSlot) return {};
  std::string name;
  for (int i = 0; i < length; ++i) {
    uint32_t unit = units_[i];
    // A high surrogate followed by a low one combines into one code point; for example, D83D DE00
    // gives 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && units_[i + 1] >= 0xDC00 &&
        units_[i + 1] <= 0xDFFF) {
      AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (units_[i + 1] - 0xDC00), &name);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      name += '?';
    } else {
      AppendUtf8(unit, &name);
    }
  }
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string::npos) {
    return {};
  }
  return name;
}

}  // namespace fresh
