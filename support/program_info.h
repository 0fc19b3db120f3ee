// What a program answers, before it starts, to a command line that asks about the program
// instead of asking it to run: `--help` or `--version` as the only argument. Nothing here opens
// a drive, reads a setting or touches the terminal, so such a run never scans or lists.
#ifndef FRESH_SUPPORT_PROGRAM_INFO_H_
#define FRESH_SUPPORT_PROGRAM_INFO_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/devices.h"

namespace fresh {

struct ProgramInfo {
  std::string_view name;  // as typed: "freshscan"
  // The --help text is `usage`, the drive settings both programs share (kDriveSettingsUsage),
  // then `usage_end`; each part made of lines ended by "\n".
  std::string_view usage;
  std::string_view usage_end;
};

// The paragraph on the drive settings in either program's --help text.
extern const std::string_view kDriveSettingsUsage;

enum class InfoRequest { kNone, kHelp, kVersion };

// kHelp or kVersion when the arguments after the program's name are exactly "--help" or exactly
// "--version" and nothing else; kNone for every other command line ("-h", "/?", "--HELP",
// "--help a:" included), which the program then takes as it takes any argument.
InfoRequest FindInfoRequest(int argc, const char* const* argv);

// The version of the project the programs belong to, such as "1.0.0".
std::string_view ProjectVersion();

// The text that answers `request` (not kNone): the usage, or "<name> <version>" and a line end.
std::string InfoText(const ProgramInfo& program, InfoRequest request);

// When the command line is a request, writes its answer to `out` and returns the exit status:
// 0, or the DOS code of the write that failed, after a one-line message on `error`. Returns
// nothing for any other command line, having written nothing.
std::optional<int> AnswerInfoRequest(int argc, const char* const* argv, const ProgramInfo& program,
                                     OutputStream& out, OutputStream& error);

}  // namespace fresh

#endif  // FRESH_SUPPORT_PROGRAM_INFO_H_
