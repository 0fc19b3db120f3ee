#include "support/program_info.h"

#include <string>

namespace fresh {

InfoRequest FindInfoRequest(int argc, const char* const* argv) {
  if (argc != 2 || argv[1] == nullptr) return InfoRequest::kNone;
  const std::string_view argument = argv[1];
  if (argument == "--help") return InfoRequest::kHelp;
  if (argument == "--version") return InfoRequest::kVersion;
  return InfoRequest::kNone;
}

std::string_view ProjectVersion() { return FRESH_VERSION; }

std::string InfoText(const ProgramInfo& program, InfoRequest request) {
  if (request == InfoRequest::kHelp) return std::string(program.usage);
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
