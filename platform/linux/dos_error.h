// The one place where a system error number becomes a DOS status code.
#ifndef FRESH_PLATFORM_DOS_ERROR_LINUX_H_
#define FRESH_PLATFORM_DOS_ERROR_LINUX_H_

#include <cstdint>

namespace fresh {

// The DOS code for `error_number` (an errno value): a full disk or a file grown too large 101,
// broken pipe 109, bad handle 6, access denied 5, read-only file system 150, a missing file or
// directory 3, no descriptor left 4, out of memory 8, and for anything else (an I/O error included)
// 162.
uint16_t DosErrorFromErrno(int error_number);

}  // namespace fresh

#endif  // FRESH_PLATFORM_DOS_ERROR_LINUX_H_
