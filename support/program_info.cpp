/*
 * Answers a lone --help or --version argument before a program runs. FindInfoRequest classifies
 * the command line, InfoText builds the answer from the caller's ProgramInfo and the project
 * version, and AnswerInfoRequest writes it and turns a short write into an exit status.
 */
#include "support/program_info.h"

#include <string>

namespace fresh {

InfoRequest FindInfoRequest(int argc, const char* const* argv) {
  // Exactly one argument must follow the program name, so an argc of 1 or 3 gives kNone, and a
  // null argv[1] is treated as no request.
  if (argc != 2 || argv[1] == nullptr) return InfoRequest::kNone;
  const std::string_view argument = argv[1];
  // The comparison is byte for byte, so case and surrounding spaces matter.
  if (argument == "--help") return InfoRequest::kHelp;
  if (argument == "--version") return InfoRequest::kVersion;
  return InfoRequest::kNone;
}

const std::string_view kDriveSettingsUsage =
    "Drives (environment): with no setting, C: is the file system of the working\n"
    "directory, and current.\n"
    "  FRESH_DRIVE_<letter>=<path>   a host directory, a FAT image file or a block\n"
    "                                device; add ,partition=N to choose a partition\n"
    "                                of a partitioned disk (else the first FAT one)\n"
    "  FRESH_CURRENT_DRIVE=<letter>  the current drive\n"
    "  FRESH_LONG_NAMES=1            long names beside the 8.3 names, host limits\n"
    "A working directory longer than 66 characters as a DOS path gets a drive of\n"
    "its own, the first free letter from D:, named on standard error.\n";

std::string_view ProjectVersion() { return FRESH_VERSION; }

std::string InfoText(const ProgramInfo& program, InfoRequest request) {
  if (request == InfoRequest::kHelp) {
    std::string text(program.usage);
    text += kDriveSettingsUsage;
    text += program.usage_end;
    return text;
  }
  // Every request but kHelp lands here: with the name "freshtest" and version 1.0.0 the result is
  // "freshtest 1.0.0\n".
  std::string line(program.name);
  line += ' ';
  line += ProjectVersion();
  line += '\n';
  return line;
}

std::optional<int> AnswerInfoRequest(int argc, const char* const* argv, const ProgramInfo& program,
                                     OutputStream& out, OutputStream& error) {
  const InfoRequest request = FindInfoRequest(argc, argv);
  if (request == InfoRequest::kNone) return std::nullopt;
  const std::string text = InfoText(program, request);
  // The whole answer goes out in one Write, so success means written equals the text's size.
  const OutputStream::WriteResult result = out.Write(text);
  if (result.written == text.size()) return 0;
  // A stream that stops short without naming a cause has run out of room, as a full disk does.
  const uint16_t code = result.error != 0 ? result.error : 101;
  std::string message(program.name);
  message += ": cannot write to standard output: error " + std::to_string(code) + "\n";
  error.Write(message);
  return code;
}

}  // namespace fresh
