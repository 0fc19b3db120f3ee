/*
 * Walks one drive from its root without recursion and prints the full path of each file dated
 * today. Each visit changes to a directory, lists it, pushes its subdirectories onto the stack in
 * Scan and checks every other entry. FreshScanMain then pops and visits until that stack is empty.
 * Scan also holds the match count for the final line. With long names on, each pending directory
 * carries its 8.3 path for changing directory and its long path for printing.
 */
#include "freshscan/scan.h"

#include "freshscan/drive_restore.h"
#include "freshscan/keyboard_poll.h"
#include "platform/dos_services.h"
#include "support/output_channel.h"
#include "support/termination.h"

namespace fresh {

ScanState Scan;

namespace {

void PrintBanner() {
  WriteText("FRESHSCAN 1.0  Finds the files dated today on a whole drive, by the Fresh team");
  WriteLineEnd();
  CloseStatement();
  WriteText("Any key pauses the scan, Esc stops it.");
  WriteLineEnd();
  CloseStatement();
  WriteLineEnd();
  CloseStatement();
}

void PrintCountLine() {
  WriteText("        ");
  WriteNumber(Scan.MatchCount, 0);
  WriteText(Scan.MatchCount == 1 ? " File" : " Files");
  WriteLineEnd();
  CloseStatement();
}

bool IsDotEntry(const std::string& name) { return name == "." || name == ".."; }

// Whether `entry` is a file to print: not "." or "..", and dated today.
bool IsFileOfToday(const FoundEntry& entry) {
  if (IsDotEntry(entry.name)) return false;
  // The date is read again for each entry, so entries checked after midnight are compared with the
  // new day.
  const DosDate today = CurrentDate();
  const DateTimeParts stamp = UnpackDateTime(entry.date_time);
  return stamp.year == today.year && stamp.month == today.month && stamp.day == today.day;
}

}  // namespace

void CheckFile(const FoundEntry& entry, const BoundedString<>& directory) {
  if (!IsFileOfToday(entry)) return;
  // Copied only for the few entries that are printed.
  BoundedString<> line = directory;
  // A separator is added only when missing: "D:\" plus "ONE.TXT" gives "D:\ONE.TXT", while
  // "D:\DOS" plus "EDIT.COM" gives "D:\DOS\EDIT.COM".
  if (line.empty() || line.back() != '\\') line += '\\';
  line += entry.name;
  WriteText(line, 0);
  WriteLineEnd();
  CloseStatement();
  ++Scan.MatchCount;
}

void VisitDirectory(BoundedString<> path, DirectoryStack& stack) {
  PollKeyboard();
  ChangeDirectory(path);
  CheckIoError();
  FoundEntry entry;
  // The kDirectory mask makes the search return subdirectories along with plain files.
  SearchStatus status = FindFirstEntry("*.*", kDirectory, &entry);
  // A nonzero status ends the listing of this directory only; the walk goes on with the next
  // popped one.
  while (status == 0) {
    // The attribute must equal kDirectory exactly. A directory that also has the read-only or
    // archive bit goes to CheckFile and is printed as a file when dated today.
    if (entry.attribute == kDirectory && !IsDotEntry(entry.name)) {
      BoundedString<> subdirectory = path;
      if (path.back() != '\\') subdirectory += '\\';
      subdirectory += entry.name;
      PushDirectory(subdirectory.str(), stack);
    } else {
      CheckFile(entry, path);
    }
    status = FindNextEntry(&entry);
  }
}

namespace {

// `directory`, "\" unless it ends in one, and `name`.
std::string Joined(const std::string& directory, const std::string& name) {
  std::string path = directory;
  if (path.empty() || path.back() != '\\') path += '\\';
  path += name;
  return path;
}

void CheckFileWithLongName(const FoundEntry& entry, const std::string& long_directory) {
  if (!IsFileOfToday(entry)) return;
  WriteLongText(Joined(long_directory, entry.long_name));
  WriteLineEnd();
  CloseStatement();
  ++Scan.MatchCount;
}

void VisitDirectoryWithLongNames(const std::string& path, const std::string& long_path,
                                 DirectoryStack& stack) {
  PollKeyboard();
  ChangeDirectory(path);
  CheckIoError();
  FoundEntry entry;
  // Long-name searches use "*" as the pattern rather than "*.*".
  SearchStatus status = LongFindFirstEntry("*", kDirectory, &entry);
  while (status == 0) {
    if (entry.attribute == kDirectory && !IsDotEntry(entry.name)) {
      // The 8.3 path is what ChangeDirectory gets later, and the long path is what gets printed.
      PushDirectory(Joined(path, entry.name), stack, Joined(long_path, entry.long_name));
    } else {
      CheckFileWithLongName(entry, long_path);
    }
    status = FindNextEntry(&entry);
  }
}

}  // namespace

void FreshScanMain() {
  // Releases the nodes of any earlier run before the reset replaces the state, then builds an
  // empty stack.
  DestroyStack(Scan.Stack);
  Scan = ScanState();
  CreateStack(Scan.Stack);
  Scan.MatchCount = 0;
  Scan.DriveSwitched = false;
  BindStandardOutput();
  TakeDriveArgument();
  PrintBanner();
  // The walk starts at the root of the drive chosen by TakeDriveArgument.
  ChangeDirectory("\\");
  CheckIoError();
  if (LongNamesOn()) {
    // Each directory goes by its 8.3 path, which a change of directory takes at any depth,
    // and by its long path, which the output shows.
    const std::string root = CurrentDirectory(kDefaultDrive);
    VisitDirectoryWithLongNames(root, root, Scan.Stack);
    std::string long_path;
    // Popping the most recently pushed directory first means each subtree is finished before its
    // earlier siblings are visited.
    while (!Scan.Stack.StackEmpty) {
      const std::string path = PopDirectory(Scan.Stack, &long_path);
      VisitDirectoryWithLongNames(path, long_path, Scan.Stack);
    }
  } else {
    const BoundedString<> start_directory = CurrentDirectory(kDefaultDrive);
    VisitDirectory(start_directory, Scan.Stack);
    while (!Scan.Stack.StackEmpty) {
      VisitDirectory(PopDirectory(Scan.Stack), Scan.Stack);
    }
  }
  RestoreDirectories(Scan.DriveSwitched, Scan.InitialDirectory, Scan.SearchedDriveDirectory);
  PrintCountLine();
  StopRun(0);
}

}  // namespace fresh
