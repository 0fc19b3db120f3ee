#include "freshscan/keyboard_poll.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "freshscan/scan.h"
#include "platform/platform.h"
#include "platform/testing/fake_devices.h"
#include "platform/testing/memory_drive.h"
#include "support/run.h"

namespace fresh {
namespace {

const uint32_t kToday = PackDateTime({2026, 12, 12, 9, 41, 0});
const uint32_t kYesterday = PackDateTime({2026, 12, 11, 9, 41, 0});

constexpr int kC = 2;
constexpr int kD = 3;

const KeyPress kEsc = ScriptedKeyboard::Key(kEscKey);
const KeyPress kX = ScriptedKeyboard::Key('x');
const KeyPress kY = ScriptedKeyboard::Key('y');
const KeyPress kUp = ScriptedKeyboard::Extended(0x48);
const KeyPress kDown = ScriptedKeyboard::Extended(0x50);
const KeyPress kExtendedEsc = ScriptedKeyboard::Extended(kEscKey);

const char* const kAbortMessage = "\r\nPressed <Esc> before all files were searched.\r\n";

// The path lines of the walk of drive D, one per visit, in visit order.
const char* const kVisitLines[] = {
    "D:\\ROOT.TXT\r\n",
    "D:\\TWO\\TWO.TXT\r\n",
    "D:\\TWO\\SUB\\SUB.TXT\r\n",
    "D:\\ONE\\ONE.TXT\r\n",
};
constexpr int kVisits = 4;

// A scripted keyboard on which keys can also be typed just after a given poll has answered,
// that is, while the directory of that visit is being listed.
class ListingKeyboard : public ScriptedKeyboard {
 public:
  void TypeAfterPoll(int poll, KeyPress key) { after_poll_[poll].push_back(key); }

  bool KeyAvailable() override {
    const bool available = ScriptedKeyboard::KeyAvailable();
    if (auto keys = after_poll_.find(polls()); keys != after_poll_.end()) {
      for (const KeyPress& key : keys->second) Type(key);
    }
    return available;
  }

 private:
  std::map<int, std::vector<KeyPress>> after_poll_;
};

// A run of "FRESHSCAN D:" started on drive C in C:\HOME, with D:\ONE as D's current directory.
// Drive D holds one file dated today in each of its four directories.
class KeyboardTest : public ::testing::Test {
 protected:
  KeyboardTest() {
    auto c = std::make_unique<MemoryDrive>();
    c->AddDirectory("\\HOME", kYesterday);
    c_ = c.get();
    auto d = std::make_unique<MemoryDrive>();
    d->AddFile("\\ROOT.TXT", kToday);
    d->AddFile("\\ONE\\ONE.TXT", kToday);
    d->AddFile("\\TWO\\TWO.TXT", kToday);
    d->AddFile("\\TWO\\SUB\\SUB.TXT", kToday);
    d_ = d.get();
    platform_.MountDrive(kC, std::move(c));
    platform_.MountDrive(kD, std::move(d));
    platform_.set_current_drive(kC);
    platform_.set_current_directory(kC, {"HOME"});
    platform_.set_current_directory(kD, {"ONE"});
    platform_.set_command_tail("D:");
  }
  ~KeyboardTest() override { InstallPlatform(nullptr); }

  uint16_t Run() { return RunProgram(platform_, FreshScanMain); }

  // The banner as this run printed it, the path lines of the first `visits` visits, then
  // `ending`.
  std::string Printed(int visits, const std::string& ending) const {
    const std::string& output = output_.text();
    EXPECT_EQ(output.rfind("FRESHSCAN", 0), 0u) << output;
    std::size_t banner_end = 0;
    for (int line = 0; line < 3 && banner_end != std::string::npos; ++line) {
      banner_end = output.find("\r\n", banner_end);
      if (banner_end != std::string::npos) banner_end += 2;
    }
    std::string text = output.substr(0, banner_end);
    for (int visit = 0; visit < visits; ++visit) text += kVisitLines[visit];
    return text + ending;
  }

  // The current drive and the current directories of C and D.
  std::string Directories() const {
    std::string text(1, static_cast<char>('A' + platform_.current_drive()));
    for (int drive : {kC, kD}) {
      text += ' ';
      const DirPath& dir = platform_.current_directory(drive);
      if (dir.empty()) text += "\\";
      for (const std::string& name : dir) text += "\\" + name;
    }
    return text;
  }

  RecordingStream output_;
  RecordingStream screen_{true};
  ListingKeyboard keyboard_;
  FixedClock clock_{FixedClock::At(2026, 12, 12)};
  Platform platform_{{&output_, &screen_, &keyboard_, &clock_}};
  MemoryDrive* c_ = nullptr;
  MemoryDrive* d_ = nullptr;
};

TEST_F(KeyboardTest, WithoutKeysEveryVisitPollsOnceAndNothingWaits) {
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(output_.text(), Printed(kVisits, "        4 Files\r\n"));
  EXPECT_EQ(keyboard_.polls(), kVisits);
  EXPECT_EQ(keyboard_.waits(), 0);
  EXPECT_EQ(Directories(), "C \\HOME \\ONE");
}

struct KeyCase {
  const char* name;
  std::vector<KeyPress> before_start;
  std::map<int, std::vector<KeyPress>> after_poll;  // typed while that poll's visit lists
  std::vector<KeyPress> when_waiting;               // typed only once a read waits for a key
  bool aborts;
  int visits_listed;  // before the abort; every visit otherwise
  int waits;          // the pauses
  std::size_t unread;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyTransitionTest : public KeyboardTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTransitionTest, RunsPausesOrAbortsAndPutsTheDirectoriesBack) {
  const KeyCase& c = GetParam();
  for (const KeyPress& key : c.before_start) keyboard_.Type(key);
  for (const auto& [poll, keys] : c.after_poll) {
    for (const KeyPress& key : keys) keyboard_.TypeAfterPoll(poll, key);
  }
  for (const KeyPress& key : c.when_waiting) keyboard_.TypeWhenWaiting(key);

  if (c.aborts) {
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(output_.text(), Printed(c.visits_listed, kAbortMessage));
    EXPECT_EQ(d_->listings().size(), static_cast<std::size_t>(c.visits_listed));
  } else {
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(output_.text(), Printed(kVisits, "        4 Files\r\n"));
  }
  EXPECT_EQ(keyboard_.waits(), c.waits);
  EXPECT_EQ(keyboard_.unread(), c.unread);
  EXPECT_EQ(screen_.text(), "");
  EXPECT_EQ(Directories(), "C \\HOME \\ONE");
}

// Keys typed "after poll n" arrive while visit n lists its directory, so poll n + 1 finds them.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTransitionTest,
    ::testing::Values(
        KeyCase{"NoKey", {}, {}, {}, false, kVisits, 0, 0},
        KeyCase{"EscFirstAborts", {}, {{1, {kEsc}}}, {}, true, 1, 0, 0},
        // Esc is acted on at once: a key behind it is not read.
        KeyCase{"EscFirstLeavesTheNextKeyUnread", {}, {{2, {kEsc, kX}}}, {}, true, 2, 0, 1},
        KeyCase{"KeyThenWaitingEscAborts", {}, {{1, {kX, kEsc}}}, {}, true, 1, 0, 0},
        KeyCase{"TwoQuickKeysGoOn", {}, {{1, {kX, kY}}}, {}, false, kVisits, 0, 0},
        KeyCase{"KeyAlonePausesAndTheNextResumes", {}, {{2, {kX}}}, {kY}, false, kVisits, 1, 0},
        KeyCase{"EscDuringThePauseAborts", {}, {{2, {kX}}}, {kEsc}, true, 2, 1, 0},
        KeyCase{"ExtendedKeyWhileRunningDoesNotPause", {}, {{1, {kUp}}}, {}, false, kVisits, 0, 0},
        // Its 0 ends the pause; its scan code is the next poll's first code, so that poll
        // pauses again.
        KeyCase{"ExtendedKeyEndingAPausePausesTheNextVisit",
                {},
                {{1, {kX}}},
                {kDown, kY},
                false,
                kVisits,
                2,
                0},
        KeyCase{"ExtendedKeyWithSecondCode27Aborts", {}, {{1, {kExtendedEsc}}}, {}, true, 1, 0, 0},
        KeyCase{"PauseEndedByExtendedKeyWithSecondCode27AbortsAtTheNextVisit",
                {},
                {{1, {kX}}},
                {kExtendedEsc},
                true,
                2,
                1,
                0},
        // The second read takes the extended key's 0 only: its scan code pauses the next poll.
        KeyCase{"KeyThenQuickExtendedKeyPausesTheNextVisit",
                {},
                {{1, {kX, kUp}}},
                {kY},
                false,
                kVisits,
                1,
                0},
        KeyCase{"EscTypedBeforeTheStartAbortsBeforeAnyPath", {kEsc}, {}, {}, true, 0, 0, 0},
        KeyCase{"KeyTypedBeforeTheStartPausesAtTheRoot", {kX}, {}, {kY}, false, kVisits, 1, 0},
        // No poll follows the last visit: the key has no effect and stays in the buffer.
        KeyCase{
            "KeyDuringTheLastListingIsLeftUnread", {}, {{kVisits, {kX}}}, {}, false, kVisits, 0, 1},
        KeyCase{"EscDuringTheLastListingIsLeftUnread",
                {},
                {{kVisits, {kEsc}}},
                {},
                false,
                kVisits,
                0,
                1}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, BreakDuringAPauseEndsWith255AndPutsNothingBack) {
  keyboard_.TypeAfterPoll(2, kX);  // and nothing more: the wait of the pause meets the break
  EXPECT_EQ(Run(), 255);
  EXPECT_EQ(keyboard_.waits(), 1);
  EXPECT_EQ(screen_.text(), "^C\r\n");
  EXPECT_EQ(output_.text(), Printed(2, ""));  // no count line, no message
  // The pause came before the third visit changed directory or listed anything.
  EXPECT_EQ(d_->listings(), (std::vector<std::string>{"\\", "\\TWO"}));
  EXPECT_EQ(Directories(), "D \\HOME \\TWO");
}

TEST_F(KeyboardTest, KeyTypedBeforeTheStartPausesBeforeTheRootIsListed) {
  keyboard_.Type(kX);
  EXPECT_EQ(Run(), 255);  // the break ends the pause and shows where it was
  EXPECT_EQ(output_.text(), Printed(0, ""));
  EXPECT_TRUE(d_->listings().empty());
  EXPECT_EQ(Directories(), "D \\HOME \\");
}

TEST_F(KeyboardTest, RestoreThatFailsDuringAnAbortStopsWithTheReportAndNoMessage) {
  keyboard_.TypeAfterPoll(1, kEsc);
  keyboard_.OnPoll([this](ScriptedKeyboard&) { c_->Remove("\\HOME"); });
  EXPECT_EQ(Run(), kPathNotFound);
  const std::string& text = output_.text();
  const std::string before_stop = Printed(1, "");
  ASSERT_EQ(text.rfind(before_stop, 0), 0u) << text;
  EXPECT_TRUE(std::regex_match(text.substr(before_stop.size()),
                               std::regex(R"(Runtime error 003 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n)")))
      << text;
  // D got its directory back; the change to C:\HOME selected C and then failed.
  EXPECT_EQ(Directories().substr(0, 1), "C");
  EXPECT_EQ(platform_.current_directory(kD), DirPath{"ONE"});
}

}  // namespace
}  // namespace fresh
