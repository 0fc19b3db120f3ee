/*
 * Tests the info-request support against a fixed ProgramInfo and RecordingStream: which command
 * lines count as requests, the exact help and version texts, a single write on success, and the
 * exit status and message when the write fails.
 */
#include "support/program_info.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/testing/fake_devices.h"

namespace fresh {
namespace {

constexpr ProgramInfo kProgram{"freshtest", "Usage: freshtest [X]\nDoes a test.\n", "The end.\n"};
// The expected help text is the three parts joined in order, with nothing between them.
const std::string kHelp =
    "Usage: freshtest [X]\nDoes a test.\n" + std::string(kDriveSettingsUsage) + "The end.\n";

TEST(ProgramInfoTest, OnlyTheExactLoneOptionIsARequest) {
  struct Case {
    std::vector<const char*> arguments;  // after the program's name
    InfoRequest expected;
  };
  const Case cases[] = {
      {{"--help"}, InfoRequest::kHelp},
      {{"--version"}, InfoRequest::kVersion},
      {{}, InfoRequest::kNone},
      {{"-h"}, InfoRequest::kNone},
      {{"/?"}, InfoRequest::kNone},
      {{"-?"}, InfoRequest::kNone},
      {{"--HELP"}, InfoRequest::kNone},
      {{"--help="}, InfoRequest::kNone},
      {{"--hel"}, InfoRequest::kNone},
      {{"-version"}, InfoRequest::kNone},
      {{" --help"}, InfoRequest::kNone},
      {{"--help", "a:"}, InfoRequest::kNone},
      {{"a:", "--help"}, InfoRequest::kNone},
      {{"--version", "--help"}, InfoRequest::kNone},
      {{"--help --version"}, InfoRequest::kNone},
  };
  for (const Case& c : cases) {
    // Each case's arguments follow the program name, so argc is always one more than the case's
    // count.
    std::vector<const char*> argv{"freshtest"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // Only the first argument is shown in a failure message; the count tells cases such as
    // "--help" and "--help a:" apart.
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.front();
    EXPECT_EQ(FindInfoRequest(static_cast<int>(argv.size()), argv.data()), c.expected)
        << shown << " and " << c.arguments.size() << " argument(s) in all";
  }
}

// The version must be three dot-separated numbers, and both texts are compared whole.
TEST(ProgramInfoTest, VersionIsTheProgramNameAndAThreePartVersion) {
  EXPECT_TRUE(std::regex_match(std::string(ProjectVersion()), std::regex(R"(\d+\.\d+\.\d+)")))
      << ProjectVersion();
  EXPECT_EQ(InfoText(kProgram, InfoRequest::kVersion),
            "freshtest " + std::string(ProjectVersion()) + "\n");
  EXPECT_EQ(InfoText(kProgram, InfoRequest::kHelp), kHelp);
}

TEST(ProgramInfoTest, AnswerWritesTheTextInOneRequestAndEndsWithStatusZero) {
  const char* argv[] = {"freshtest", "--help"};
  RecordingStream out, error;
  EXPECT_EQ(AnswerInfoRequest(2, argv, kProgram, out, error), 0);
  // Exactly one recorded write, equal to the whole help text, checks that the answer is not split.
  EXPECT_EQ(out.writes(), std::vector<std::string>{kHelp});
  EXPECT_EQ(error.text(), "");
}

TEST(ProgramInfoTest, AnyOtherCommandLineWritesNothing) {
  const char* argv[] = {"freshtest", "-h"};
  RecordingStream out, error;
  EXPECT_EQ(AnswerInfoRequest(2, argv, kProgram, out, error), std::nullopt);
  EXPECT_TRUE(out.writes().empty());
  EXPECT_TRUE(error.writes().empty());
}

TEST(ProgramInfoTest, AFailedWriteEndsWithItsDosCodeAndSaysSo) {
  struct Case {
    bool full;      // the stream stops short without an error, as a full disk does
    uint16_t code;  // the failure's code, when not full
    int expected;
  };
  // The first two cases pass the stream's code through as the status; the full case, with no code,
  // expects the fallback 101.
  const Case cases[] = {{false, 109, 109}, {false, 6, 6}, {true, 0, 101}};
  const char* argv[] = {"freshtest", "--version"};
  for (const Case& c : cases) {
    RecordingStream out, error;
    if (c.full) {
      // Either way the stream stops short of the version line, so every case takes the failure
      // path.
      out.FillAfter(3);
    } else {
      out.FailAfter(3, c.code);
    }
    EXPECT_EQ(AnswerInfoRequest(2, argv, kProgram, out, error), c.expected);
    EXPECT_EQ(error.text(), "freshtest: cannot write to standard output: error " +
                                std::to_string(c.expected) + "\n");
  }
}

}  // namespace
}  // namespace fresh
