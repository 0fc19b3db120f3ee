/*
 * Converts between the 32-bit DOS stamp and its six parts with shifts and masks, with no range
 * check in either direction.
 */
#include "platform/dos_types.h"

namespace fresh {

DateTimeParts UnpackDateTime(uint32_t packed) {
  const uint32_t date = packed >> 16;
  const uint32_t time = packed & 0xFFFF;
  DateTimeParts parts;
  parts.year = static_cast<uint16_t>(1980 + (date >> 9));
  parts.month = static_cast<uint16_t>((date >> 5) & 0x0F);
  parts.day = static_cast<uint16_t>(date & 0x1F);
  parts.hour = static_cast<uint16_t>(time >> 11);
  parts.minute = static_cast<uint16_t>((time >> 5) & 0x3F);
  // Seconds are stored halved, so a field of 29 unpacks to 58.
  parts.second = static_cast<uint16_t>((time & 0x1F) * 2);
  return parts;
}

uint32_t PackDateTime(const DateTimeParts& parts) {
  // A year below 1980 wraps: 1979 - 1980 = -1, masked to 127, unpacks as 2107.
  const uint32_t date = ((static_cast<uint32_t>(parts.year - 1980) & 0x7F) << 9) |
                        ((parts.month & 0x0Fu) << 5) | (parts.day & 0x1Fu);
  const uint32_t time =
      ((parts.hour & 0x1Fu) << 11) | ((parts.minute & 0x3Fu) << 5) | ((parts.second / 2u) & 0x1Fu);
  return (date << 16) | time;
}

}  // namespace fresh
