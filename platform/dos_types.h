// Values that DOS services hand to the programs: attribute bits, status codes, the packed
// directory stamp and the record of one directory search result.
#ifndef FRESH_PLATFORM_DOS_TYPES_H_
#define FRESH_PLATFORM_DOS_TYPES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace fresh {

// Attribute bits of a directory entry.
inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kVolumeLabel = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;

// DOS status codes. 0 is success everywhere.
inline constexpr uint16_t kNoMatch = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kBadHandle = 6;
inline constexpr uint16_t kInvalidDrive = 15;
inline constexpr uint16_t kNoMoreEntries = 18;
inline constexpr uint16_t kDiskFull = 101;
inline constexpr uint16_t kBrokenPipe = 109;
inline constexpr uint16_t kWriteProtected = 150;
inline constexpr uint16_t kDriveNotReady = 152;
inline constexpr uint16_t kGeneralFailure = 162;
inline constexpr uint16_t kOutOfMemory = 203;

// Status of the last directory search: 0 when an entry was found, else a DOS code.
using SearchStatus = uint16_t;

// The DOS directory stamp unpacked. Values are taken from the bit fields as they stand, so a
// damaged stamp unpacks to out-of-range values (hour 31, minute 63, month 0) rather than failing.
struct DateTimeParts {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
};

// The stamp is 32 bits: time in the low 16 (hour 15-11, minute 10-5, second/2 4-0) and date in
// the high 16 (year-1980 15-9, month 8-5, day 4-0).
DateTimeParts UnpackDateTime(uint32_t packed);

// Packs parts into a stamp. Fields are masked to their widths; years outside 1980..2107 are
// the caller's business (the drives clamp before packing).
uint32_t PackDateTime(const DateTimeParts& parts);

// The current date as the system clock gives it.
struct DosDate {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t day_of_week = 0;  // 0 is Sunday
};

// The state that a search keeps between FindFirstEntry and FindNextEntry; opaque to programs.
struct SearchState;

// One result of a directory search. Copying an entry copies the search position with it, so a
// copy continues from where the original stood, as a copied DOS transfer area would.
struct FoundEntry {
  std::shared_ptr<const SearchState> search;
  std::size_t next_index = 0;  // position of the entry that FindNextEntry gives next
  uint8_t attribute = 0;
  uint32_t date_time = 0;
  int64_t size = 0;  // true size; never wrapped into 32 bits
  std::string name;  // stored 8.3 name, upper case, at most 12 characters, no path
  // A long-name search's only: the entry's long name, as a terminal may show it (see
  // ShownLongName); empty for other searches.
  std::string long_name;
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_DOS_TYPES_H_
