// Output streams over the process's file descriptors: standard output, the terminal, nothing.
#ifndef FRESH_PLATFORM_FD_OUTPUT_STREAM_LINUX_H_
#define FRESH_PLATFORM_FD_OUTPUT_STREAM_LINUX_H_

#include <memory>

#include "platform/devices.h"

namespace fresh {

// A stream that writes to `fd`, closing it at the end when `owned`. It is a character device
// when fstat says so at creation (a terminal, /dev/null, a printer); anything else (a file, a
// pipe, a socket, a closed descriptor) is a file.
//
// Write hands on every byte it can, across partial writes and interrupted calls, and stops at
// the first failure with the bytes written so far and the failure's DOS code (DosErrorFromErrno:
// a full disk or a file grown past its size limit 101, a closed pipe 109, a closed descriptor 6).
// It also stops, with no error, when a call is interrupted while a break is pending, so that a
// break is never held up behind a reader that takes nothing: the caller then finds fewer bytes
// written and the break pending.
std::unique_ptr<OutputStream> NewFdOutputStream(int fd, bool owned);

// A character device that takes every byte and keeps none: the screen of a run with no
// terminal.
std::unique_ptr<OutputStream> NewDiscardingStream();

}  // namespace fresh

#endif  // FRESH_PLATFORM_FD_OUTPUT_STREAM_LINUX_H_
