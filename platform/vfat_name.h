// VFAT long names: the slots that stand before a short directory entry on a FAT volume and
// hold its long name in UTF-16, 13 characters a slot, last part first.
#ifndef FRESH_PLATFORM_VFAT_NAME_H_
#define FRESH_PLATFORM_VFAT_NAME_H_

#include <array>
#include <cstdint>
#include <string>

namespace fresh {

// The checksum of an 11-byte short name that every slot of its long name carries.
uint8_t ShortNameChecksum(const uint8_t* short_name);

// Gathers the slots of a directory in on-disk order and gives a short entry the long name that
// they spell. A long name counts only when its slots form one unbroken run: the first carries
// the "last" flag (0x40) and the count N (1 to 20), the others N-1 down to 1, every one the
// same checksum, and the short entry that follows has that checksum. A name that is empty,
// is followed by anything but padding after its NUL, does not reach its last slot, holds "/" or
// "\", or is "." or "..", counts as damaged. Anything
// else leaves the short entry without a long name.
class VfatNameAssembler {
 public:
  // A 32-byte slot (attribute 0x0F) that is not deleted.
  void AddSlot(const uint8_t* slot);
  // Any other entry (deleted, or one that ends the run) breaks a run in progress.
  void Reset() { expected_ = 0; }
  // The long name of short entry `entry`, as UTF-8 (an unpaired surrogate as "?"), or empty
  // when the slots just before it do not spell a sound one. Starts a new run either way.
  std::string TakeFor(const uint8_t* entry);

 private:
  static constexpr int kMaxSlots = 20;
  static constexpr int kCharsPerSlot = 13;

  static constexpr int kComplete = -1;

  int count_ = 0;  // slots of the run being gathered
  // The sequence number the next slot must carry; 0 when no run is open, kComplete when the
  // run's last slot (number 1) came and the short entry may follow.
  int expected_ = 0;
  uint8_t checksum_ = 0;
  std::array<uint16_t, kMaxSlots * kCharsPerSlot> units_{};
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_VFAT_NAME_H_
