/*
 * Runs the DOS services against a fake platform that holds a labelled drive C and an unlabelled
 * drive A, built as in-memory trees. Each test checks one group of services: directory searches,
 * the current drive and directory, keyboard codes, break handling, the command tail, the clock and
 * the packed date and time stamp. The fixture makes C the current drive with \WORK as its current
 * directory. Relative specifications therefore resolve against \WORK unless they name another
 * drive or start at the root.
 */
#include "platform/dos_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/break.h"
#include "platform/testing/fake_platform.h"

namespace fresh {
namespace {

// One stamp is used for every entry, so a test can compare an entry's date_time with it directly.
const uint32_t kStamp = PackDateTime({2026, 12, 12, 9, 41, 0});

class DosServicesTest : public ::testing::Test {
 protected:
  // c_ and a_ are references returned by fake_, so fake_ must be declared before them: members are
  // built in declaration order, not in initializer order.
  DosServicesTest() : c_(fake_.AddDrive('C', "WORKDISK")), a_(fake_.AddDrive('A')) {
    c_.AddDirectory("\\WORK", kStamp);
    c_.AddFile("\\WORK\\NOTES.TXT", kStamp, 512);
    c_.AddFile("\\WORK\\FOO", kStamp, 7);
    c_.AddFile("\\WORK\\SECRET.SYS", kStamp, 1, kHidden | kSystem);
    c_.AddDirectory("\\WORK\\SUB", kStamp);
    c_.AddFile("\\AUTOEXEC.BAT", kStamp, 10);
    // Here drives count from 0 for A, so 2 is C. CurrentDrive uses the same numbering.
    fake_.platform.set_current_drive(2);
    fake_.platform.set_current_directory(2, {"WORK"});
  }

  // Every name a search finds, in order.
  std::vector<std::string> Names(std::string_view spec, uint8_t mask) {
    std::vector<std::string> names;
    FoundEntry entry;
    // The loop stops at any nonzero status, so a failed first search and the end of a search both
    // give a shorter list. Tests that need the failure code call FindFirstEntry directly.
    for (SearchStatus s = FindFirstEntry(spec, mask, &entry); s == 0; s = FindNextEntry(&entry)) {
      names.push_back(entry.name);
    }
    return names;
  }

  FakePlatform fake_;
  MemoryDrive& c_;
  MemoryDrive& a_;
};

using NameList = std::vector<std::string>;

TEST_F(DosServicesTest, SearchRelativeToTheCurrentDirectoryWithMaskRules) {
  // Mask 0 gives only plain files. Adding 0x10 adds directories, with "." and ".." first. 0xFF
  // also adds the hidden and system file. Otherwise, results keep the order in which the fixture
  // added entries.
  EXPECT_EQ(Names("*.*", 0x00), (NameList{"NOTES.TXT", "FOO"}));
  EXPECT_EQ(Names("*.*", 0x10), (NameList{".", "..", "NOTES.TXT", "FOO", "SUB"}));
  EXPECT_EQ(Names("*.*", 0xFF), (NameList{".", "..", "NOTES.TXT", "FOO", "SECRET.SYS", "SUB"}));
  // A bare "*" matches only names without an extension, so NOTES.TXT is left out.
  EXPECT_EQ(Names("*", 0x00), (NameList{"FOO"}));
  EXPECT_EQ(Names("\\*.BAT", 0x00), (NameList{"AUTOEXEC.BAT"}));
  // A lower-case drive letter with ".." climbs from C's current directory \WORK to the root.
  EXPECT_EQ(Names("c:..\\*.*", 0x00), (NameList{"AUTOEXEC.BAT"}));
  EXPECT_EQ(Names("C:\\WORK\\SUB\\*.*", 0x10), (NameList{".", ".."}));
  // A name without wildcards matches regardless of case, and the stored upper-case name comes
  // back.
  EXPECT_EQ(Names("sub", 0x10), (NameList{"SUB"}));
}

TEST_F(DosServicesTest, SearchFailuresGiveTheirCodes) {
  FoundEntry entry;
  EXPECT_EQ(FindFirstEntry("*.XYZ", 0xFF, &entry), kNoMatch);
  EXPECT_EQ(FindFirstEntry("NOWHERE\\*.*", 0xFF, &entry), kPathNotFound);
  EXPECT_EQ(FindFirstEntry("FOO\\*.*", 0xFF, &entry), kPathNotFound);  // a file, not a directory
  EXPECT_EQ(FindFirstEntry("S*B\\*.*", 0xFF, &entry), kPathNotFound);  // no wildcards on the way
  EXPECT_EQ(FindFirstEntry("Q:*.*", 0xFF, &entry), kInvalidDrive);
  EXPECT_EQ(FindNextEntry(&entry), kNoMoreEntries);  // a failed search leaves nothing to go on
  // The failure of the listing comes back from FindFirstEntry as is, not as kNoMatch.
  c_.FailListing("\\WORK", kDriveNotReady);
  EXPECT_EQ(FindFirstEntry("*.*", 0xFF, &entry), kDriveNotReady);
}

TEST_F(DosServicesTest, SpecificationLongerThanTheLimitFailsInsteadOfBeingCut) {
  FoundEntry entry;
  // The spec starts at 9 characters and grows by "\." to 78. Every "." stays in \WORK, so cutting
  // the spec at the limit would still name a real directory.
  std::string spec = "C:\\WORK\\.";
  while (spec.size() < 78) spec += "\\.";
  spec.resize(78);
  spec += "\\*.*";  // 82 characters: a cut would search another path
  EXPECT_EQ(FindFirstEntry(spec, 0xFF, &entry), kPathNotFound);
  // 8 + 71 = 79 characters are searched and simply find nothing, while 82 are refused.
  EXPECT_EQ(FindFirstEntry(std::string("C:\\WORK\\") + std::string(71, 'N'), 0xFF, &entry),
            kNoMatch);  // 79 characters is still taken
}

TEST_F(DosServicesTest, SearchEndsWithNoMoreEntriesAndCopiesCarryTheirPosition) {
  FoundEntry entry;
  ASSERT_EQ(FindFirstEntry("*.*", 0x00, &entry), 0);
  // The copy is taken after NOTES.TXT. It shares the search and keeps its own next_index, so it
  // still reaches FOO after the original has run out.
  FoundEntry copy = entry;
  ASSERT_EQ(FindNextEntry(&entry), 0);
  EXPECT_EQ(entry.name, "FOO");
  EXPECT_EQ(FindNextEntry(&entry), kNoMoreEntries);
  ASSERT_EQ(FindNextEntry(&copy), 0);
  EXPECT_EQ(copy.name, "FOO");
  EXPECT_EQ(copy.size, 7);
  EXPECT_EQ(copy.date_time, kStamp);
}

TEST_F(DosServicesTest, LabelSearchFindsOnlyTheLabelWhateverTheDirectory) {
  FoundEntry entry;
  // With mask 0x08 alone, only the drive's label is found, even though the current directory is
  // \WORK and not the root.
  ASSERT_EQ(FindFirstEntry("*.*", 0x08, &entry), 0);
  EXPECT_EQ(entry.name, "WORKDISK");
  EXPECT_EQ(entry.attribute, kVolumeLabel);
  EXPECT_EQ(FindNextEntry(&entry), kNoMoreEntries);
  EXPECT_EQ(FindFirstEntry("A:*.*", 0x08, &entry), kNoMatch);  // A has no label
  // An 11-character label comes back split as 8.3, with a dot after eight characters.
  auto& long_label = fake_.AddDrive('D', "ABCDEFGHIJK");
  (void)long_label;
  ASSERT_EQ(FindFirstEntry("D:*.*", 0x08, &entry), 0);
  EXPECT_EQ(entry.name, "ABCDEFGH.IJK");
}

TEST_F(DosServicesTest, CurrentDirectoryOfEachDrive) {
  // Unlike CurrentDrive, CurrentDirectory takes 0 for the current drive and 1 for A, so 3 is C.
  // For an absent drive it gives that drive's root rather than failing.
  EXPECT_EQ(CurrentDirectory(0), "C:\\WORK");
  EXPECT_EQ(CurrentDirectory(3), "C:\\WORK");
  EXPECT_EQ(CurrentDirectory(1), "A:\\");
  EXPECT_EQ(CurrentDirectory(4), "D:\\");  // no drive D
}

TEST_F(DosServicesTest, ChangeDirectoryCases) {
  Platform& p = fake_.platform;
  // An empty path succeeds and changes nothing.
  EXPECT_EQ(ChangeDirectory(""), 0);
  EXPECT_EQ(CurrentDirectory(0), "C:\\WORK");
  EXPECT_EQ(ChangeDirectory("sub"), 0);
  EXPECT_EQ(CurrentDirectory(0), "C:\\WORK\\SUB");
  // From \WORK\SUB, two ".." steps reach the root.
  EXPECT_EQ(ChangeDirectory("..\\.."), 0);
  EXPECT_EQ(CurrentDirectory(0), "C:\\");
  EXPECT_EQ(ChangeDirectory("a:"), 0);  // a drive alone selects it and stops there
  EXPECT_EQ(CurrentDrive(), 0);
  // A drive letter with a path selects that drive and also sets its directory.
  EXPECT_EQ(ChangeDirectory("c:\\work"), 0);
  EXPECT_EQ(CurrentDrive(), 2);
  EXPECT_EQ(CurrentDirectory(0), "C:\\WORK");
  EXPECT_EQ(p.pending_io_error(), 0);

  EXPECT_EQ(ChangeDirectory("A:\\NOWHERE"), kPathNotFound);  // the drive stays selected
  EXPECT_EQ(CurrentDrive(), 0);
  // A failure is stored as the platform's pending I/O error.
  EXPECT_EQ(p.pending_io_error(), kPathNotFound);
  EXPECT_EQ(ChangeDirectory("Q:\\"), kInvalidDrive);  // the first failure stays pending
  EXPECT_EQ(p.pending_io_error(), kPathNotFound);
  // Only after clearing the pending error does the next failure get recorded.
  p.set_pending_io_error(0);
  EXPECT_EQ(ChangeDirectory("Q:\\"), kInvalidDrive);
  EXPECT_EQ(p.pending_io_error(), kInvalidDrive);
  EXPECT_EQ(CurrentDrive(), 0);
  EXPECT_EQ(ChangeDirectory("1:\\WORK"), kInvalidDrive);  // not taken as "\\WORK" on A:
  // '@' sits just below 'A' and is refused like any other non-letter.
  EXPECT_EQ(ChangeDirectory("@:"), kInvalidDrive);
  EXPECT_EQ(CurrentDirectory(0), "A:\\");
  FoundEntry entry;
  // Searches parse the drive the same way, so "1:" is refused here too.
  EXPECT_EQ(FindFirstEntry("1:\\WORK\\*.*", 0xFF, &entry), kInvalidDrive);
}

TEST_F(DosServicesTest, ChangeDirectoryIntoAFileOrWithWildcardsFails) {
  EXPECT_EQ(ChangeDirectory("FOO"), kPathNotFound);
  EXPECT_EQ(ChangeDirectory("S?B"), kPathNotFound);
  // The failed calls leave the current directory unchanged.
  EXPECT_EQ(CurrentDirectory(0), "C:\\WORK");
}

TEST_F(DosServicesTest, ChangeDirectorySucceedsWhereTheListingWouldFail) {
  c_.FailListing("\\WORK\\SUB", kAccessDenied);
  // Entering needs only that the directory exists. The read failure only appears when its entries
  // are searched.
  EXPECT_EQ(ChangeDirectory("SUB"), 0);
  FoundEntry entry;
  EXPECT_EQ(FindFirstEntry("*.*", 0xFF, &entry), kAccessDenied);
}

TEST_F(DosServicesTest, OverlongPathsFailInsteadOfNamingAnotherDirectory) {
  // A tree whose full path reaches past the limit.
  std::string path;
  while (path.size() < 140) path += "\\DEEPDIR";
  c_.AddDirectory(path, kStamp);
  // The directory exists, but its full path is too long, so entering it fails and the current
  // directory stays \WORK.
  EXPECT_EQ(ChangeDirectory("C:" + path), kPathNotFound);  // 142 characters
  EXPECT_EQ(CurrentDirectory(0), "C:\\WORK");
  // Clears the error that the failure left pending.
  fake_.platform.set_pending_io_error(0);
  // Relative steps that each fit still may not build a current directory past the limit.
  ASSERT_EQ(ChangeDirectory("C:" + path.substr(0, 8 * 14)), 0);
  EXPECT_EQ(ChangeDirectory("DEEPDIR\\DEEPDIR"), kPathNotFound);
  // The two extra levels are refused, so the current directory is still 114 characters long.
  EXPECT_EQ(CurrentDirectory(0).size(), 2u + 8 * 14);
}

TEST_F(DosServicesTest, SelectDriveIgnoresDrivesThatDoNotExist) {
  // 0 is A here. 3 (D) and 200 name no drive and leave A selected.
  SelectDrive(0);
  EXPECT_EQ(CurrentDrive(), 0);
  SelectDrive(3);
  SelectDrive(200);
  EXPECT_EQ(CurrentDrive(), 0);
}

TEST_F(DosServicesTest, ExtendedKeysGiveZeroThenTheirScanCode) {
  fake_.keyboard.Type(ScriptedKeyboard::Key('x'));
  fake_.keyboard.Type(ScriptedKeyboard::Extended(0x48));
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 'x');
  // An extended key is read as 0 first, then its scan code on the next call. KeyWaiting counts the
  // held scan code as a waiting key.
  EXPECT_EQ(ReadKeyCode(), 0);
  EXPECT_TRUE(KeyWaiting());  // the held second code counts
  EXPECT_EQ(ReadKeyCode(), 0x48);
  EXPECT_FALSE(KeyWaiting());
  // No blocking wait took place, since every read found a key already typed.
  EXPECT_EQ(fake_.keyboard.waits(), 0);
}

TEST_F(DosServicesTest, BreakWhileWaitingEchoesAndEndsWith255) {
  try {
    ReadKeyCode();  // nothing scripted: the wait ends in a break
    FAIL() << "the run went on";
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.status, 255);
  }
  // Before ending the run with status 255, the break echoes ^C and a line end.
  EXPECT_EQ(fake_.screen.text(), "^C\r\n");
}

TEST_F(DosServicesTest, RequestedBreakIsActedOnAtTheNextCall) {
  int handled = 0;
  fake_.platform.SetBreakHandler([&] { ++handled; });
  // The request only marks a break. The next service call runs the handler, clears the mark and
  // ends the run. The call after that returns normally.
  RequestBreak();
  EXPECT_THROW(CurrentDrive(), RunEnded);
  EXPECT_EQ(handled, 1);
  EXPECT_FALSE(BreakRequested());
  EXPECT_EQ(CurrentDrive(), 2);
}

TEST_F(DosServicesTest, CommandTailSplitsAtControlCharactersAndSpaces) {
  // Tabs and other control bytes split arguments just as spaces do. Bytes above 0x7F are kept as
  // they are.
  fake_.platform.set_command_tail("  a:  \t*.txt\x01/x -y \xe9t\xe9 ");
  EXPECT_EQ(ArgumentCount(), 5);
  EXPECT_EQ(Argument(1), "a:");
  EXPECT_EQ(Argument(2), "*.txt");
  EXPECT_EQ(Argument(3), "/x");
  EXPECT_EQ(Argument(4), "-y");
  EXPECT_EQ(Argument(5), "\xe9t\xe9");
  EXPECT_EQ(Argument(6), "");
  // Index 0 and indexes past the last argument give an empty string.
  EXPECT_EQ(Argument(0), "");
  fake_.platform.set_command_tail(std::string(200, 'x'));
  // A 200-byte tail gives a first argument of only 127 characters.
  EXPECT_EQ(Argument(1).size(), 127u);
}

TEST_F(DosServicesTest, DateComesFromTheClock) {
  fake_.clock.Set(FixedClock::At(2027, 1, 2));
  const DosDate date = CurrentDate();
  EXPECT_EQ(date.year, 2027);
  EXPECT_EQ(date.month, 1);
  EXPECT_EQ(date.day, 2);
}

TEST(DateTimeTest, UnpackIsUnvalidatedAndDoublesSeconds) {
  // Every field set to all ones unpacks unchecked: year field 127 gives 2107, month 15, hour 31,
  // minute 63, and second 31 * 2 = 62.
  const DateTimeParts parts = UnpackDateTime(0xFFFFFFFF);
  EXPECT_EQ(parts.year, 1980 + 127);
  EXPECT_EQ(parts.month, 15);
  EXPECT_EQ(parts.day, 31);
  EXPECT_EQ(parts.hour, 31);
  EXPECT_EQ(parts.minute, 63);
  EXPECT_EQ(parts.second, 62);
  // 58 seconds survive the round trip because they are even. An odd second would come back one
  // lower.
  const DateTimeParts back = UnpackDateTime(PackDateTime({1990, 3, 7, 13, 5, 58}));
  EXPECT_EQ(back.year, 1990);
  EXPECT_EQ(back.month, 3);
  EXPECT_EQ(back.day, 7);
  EXPECT_EQ(back.hour, 13);
  EXPECT_EQ(back.minute, 5);
  EXPECT_EQ(back.second, 58);
}

}  // namespace
}  // namespace fresh
