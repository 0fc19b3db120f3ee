#include "support/termination.h"

#include <cstdio>
#include <string_view>

#include "platform/platform.h"
#include "support/output_channel.h"

namespace fresh {
namespace {

// A fixed segment for each source file, so that one place of detection always gives the same
// pair and different files give different segments.
uint16_t SegmentOf(std::string_view file) {
  const std::size_t slash = file.rfind('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  uint32_t hash = 2166136261u;
  for (char c : file) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return static_cast<uint16_t>(0x1000 + hash % 0xF000);
}

uint16_t OffsetOf(const std::source_location& where) {
  return static_cast<uint16_t>((where.line() << 4) | (where.column() & 0x0F));
}

[[noreturn]] void Stop(uint16_t status, const std::string* report) {
  Platform& platform = InstalledPlatform();
  CloseChannel();
  platform.ReleaseHandlers();
  if (report != nullptr) {
    // Character by character, unbuffered, after the channel's last text. When the standard
    // output cannot take it (a full disk, a closed stream, a reader gone), the report goes to
    // the standard error instead, so that the user still learns why the run stopped.
    bool delivered = true;
    for (char c : *report) {
      delivered &= platform.standard_output().Write(std::string_view(&c, 1)).written == 1;
    }
    if (!delivered) {
      if (OutputStream* error = platform.standard_error()) error->Write(*report);
    }
    // The report gives a code; the standard error says what failed.
    if (!platform.failure().empty()) platform.WriteMessage(platform.failure());
  }
  platform.EndProcess(status);
}

}  // namespace

std::string RunErrorReport(uint16_t code, std::source_location where) {
  char text[48];
  std::snprintf(text, sizeof text, "Runtime error %03u at %04X:%04X.\r\n", code & 0xFFu,
                static_cast<unsigned>(SegmentOf(where.file_name())),
                static_cast<unsigned>(OffsetOf(where)));
  return text;
}

void StopRun(uint16_t status) { Stop(status, nullptr); }

void StopWithRunError(uint16_t code, std::source_location where) {
  const std::string report = RunErrorReport(code, where);
  Stop(code, &report);
}

void FatalExit(const BoundedString<>& message, uint16_t status) {
  WriteLineEnd();
  EndStatement();
  CheckIoError();
  WriteText(message, 0);
  WriteLineEnd();
  EndStatement();
  CheckIoError();
  StopRun(status);
}

}  // namespace fresh
