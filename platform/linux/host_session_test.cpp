#include "platform/host_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/break.h"
#include "platform/dos_path.h"
#include "platform/testing/temp_folder.h"

namespace fresh {
namespace {

// A temporary directory tree, removed with the test.
class Tree {
 public:
  Tree() : root_(Canonical(folder_.path())) {}
  // The canonical path of `relative` below the root.
  std::string operator/(const std::string& relative) const { return root_ + "/" + relative; }
  const std::string& root() const { return root_; }
  void Directory(const std::string& relative) const {
    std::filesystem::create_directories(*this / relative);
  }
  void File(const std::string& relative, const std::string& content = "") const {
    FILE* file = std::fopen((*this / relative).c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(content.c_str(), file);
    std::fclose(file);
  }
  static std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : "";
  }

 private:
  testing::TempFolder folder_{"host-session"};
  std::string root_;
};

// An environment block: NAME=value strings and the closing null pointer.
class Environment {
 public:
  Environment(std::initializer_list<std::string> entries)
      : Environment(std::vector<std::string>(entries)) {}
  explicit Environment(std::vector<std::string> entries) : entries_(std::move(entries)) {
    for (const std::string& entry : entries_) pointers_.push_back(entry.c_str());
    pointers_.push_back(nullptr);
  }
  const char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<const char*> pointers_;
};

std::vector<std::string> Names(Drive& drive, const DirPath& dir) {
  std::vector<DosEntry> entries;
  EXPECT_EQ(drive.ListDirectory(dir, SearchFilter::All(), &entries), 0);
  std::vector<std::string> names;
  for (const DosEntry& entry : entries) names.push_back(entry.name);
  return names;
}

bool Lists(Drive& drive, const DirPath& dir, const std::string& name) {
  const std::vector<std::string> names = Names(drive, dir);
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Build(const Environment& environment, const std::string& cwd, MountTable* table) {
  return BuildMountTable(environment.get(), cwd, table);
}

TEST(BuildMountTableTest, DefaultCIsTheFileSystemOfTheWorkingDirectoryRootedAtItsMountPoint) {
  Tree tree;
  tree.Directory("Long Name/sub");
  tree.File("Long Name/sub/marker.txt");
  const std::string cwd = tree / "Long Name/sub";
  MountTable table;
  ASSERT_EQ(Build({"HOME=/root", "FRESH_OTHER=1"}, cwd, &table), "");
  EXPECT_EQ(table.current_drive, 2);
  for (int index = 0; index < kDriveCount; ++index) {
    EXPECT_EQ(table.drives[index] != nullptr, index == 2) << index;
  }
  const DirPath& dir = table.directories[2];
  ASSERT_GE(dir.size(), 2u);
  EXPECT_EQ(dir.back(), "SUB");
  EXPECT_TRUE(Lists(*table.drives[2], dir, "MARKER.TXT"));

  // The root is the working directory less as many components as the DOS path has: the
  // highest directory on the working directory's device.
  std::filesystem::path root = cwd;
  for (std::size_t i = 0; i < dir.size(); ++i) root = root.parent_path();
  struct stat cwd_status, root_status, parent_status;
  ASSERT_EQ(stat(cwd.c_str(), &cwd_status), 0);
  ASSERT_EQ(stat(root.c_str(), &root_status), 0);
  ASSERT_EQ(stat(root.parent_path().c_str(), &parent_status), 0);
  EXPECT_EQ(root_status.st_dev, cwd_status.st_dev);
  EXPECT_TRUE(root == "/" || parent_status.st_dev != root_status.st_dev) << root;
}

// A working directory that is a drive's root, "/" too, is that drive's root directory.
TEST(BuildMountTableTest, AWorkingDirectoryThatIsADrivesRootIsItsRootDirectory) {
  Tree tree;
  for (const std::string& root : {std::string("/"), tree / ""}) {
    const std::string path =
        root.size() > 1 && root.back() == '/' ? root.substr(0, root.size() - 1) : root;
    MountTable table;
    ASSERT_EQ(Build({"FRESH_DRIVE_C=" + path}, path, &table), "") << path;
    EXPECT_EQ(table.current_drive, 2) << path;
    EXPECT_TRUE(table.directories[2].empty()) << path;
    EXPECT_EQ(table.drives[3], nullptr) << path;  // no drive of its own
    EXPECT_EQ(table.note, "") << path;
  }
}

TEST(BuildMountTableTest, SettingsMapLettersAndTheDeepestRootHoldingTheWorkingDirectoryIsCurrent) {
  Tree tree;
  tree.Directory("a/b");
  tree.Directory("other");
  tree.File("a/b/here.txt");
  MountTable table;
  ASSERT_EQ(Build({"FRESH_DRIVE_D=" + tree.root(), "FRESH_DRIVE_E=" + (tree / "a"),
                   "FRESH_DRIVE_F=" + (tree / "other")},
                  tree / "a/b", &table),
            "");
  EXPECT_EQ(table.current_drive, 4);
  EXPECT_EQ(table.directories[4], (DirPath{"B"}));
  EXPECT_EQ(table.directories[3], (DirPath{"A", "B"}));
  EXPECT_TRUE(table.directories[5].empty());
  EXPECT_NE(table.drives[2], nullptr);  // C: is still the default
  EXPECT_TRUE(Lists(*table.drives[3], table.directories[3], "HERE.TXT"));
  EXPECT_TRUE(Lists(*table.drives[4], table.directories[4], "HERE.TXT"));
}

// FRESH_HOST_THREADS reaches every host drive of the table: with 2 a search starts the drive's
// one helper, with 1 it starts none.
TEST(BuildMountTableTest, TheThreadsSettingReachesTheHostDrives) {
  const auto task_count = [] {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/self/task")) {
      ++count;
    }
    return count;
  };
  Tree tree;
  tree.Directory("sub");
  const struct {
    const char* setting;
    std::size_t threads_added;
  } cases[] = {{"FRESH_HOST_THREADS=2", 1}, {"FRESH_HOST_THREADS=1", 0}};
  for (const auto& c : cases) {
    MountTable table;
    ASSERT_EQ(Build({"FRESH_DRIVE_D=" + tree.root(), c.setting}, tree.root(), &table), "");
    const std::size_t before = task_count();
    std::vector<DosEntry> entries;
    ASSERT_EQ(table.drives[3]->ListDirectory({}, SearchFilter::All(), &entries), 0);
    EXPECT_EQ(task_count(), before + c.threads_added) << c.setting;
  }
}

TEST(BuildMountTableTest, TheWayIsNamedWithTheDrivesOwnAliases) {
  Tree tree;
  tree.Directory("Sub");
  tree.Directory("SUB");
  tree.Directory("Sub/a long name.d/x");
  tree.File("Sub/a long name.d/x/lower.txt");
  tree.File("SUB/upper.txt");
  const Environment environment = {"FRESH_DRIVE_D=" + tree.root()};
  MountTable upper;
  ASSERT_EQ(Build(environment, tree / "SUB", &upper), "");
  EXPECT_EQ(upper.directories[3], (DirPath{"SUB"}));
  EXPECT_TRUE(Lists(*upper.drives[3], upper.directories[3], "UPPER.TXT"));

  MountTable lower;
  ASSERT_EQ(Build(environment, tree / "Sub/a long name.d/x", &lower), "");
  const DirPath& dir = lower.directories[3];
  ASSERT_EQ(dir.size(), 3u);
  EXPECT_NE(dir[0], "SUB");
  EXPECT_EQ(dir[2], "X");
  EXPECT_TRUE(Lists(*lower.drives[3], dir, "LOWER.TXT"));
  EXPECT_TRUE(Lists(*lower.drives[3], {}, dir[0]));
}

TEST(BuildMountTableTest, SymbolicLinkedRootHoldsWhatItsTargetHolds) {
  Tree tree;
  tree.Directory("a/b");
  std::filesystem::create_directory_symlink(tree / "a", tree / "link");
  MountTable table;
  ASSERT_EQ(Build({"FRESH_DRIVE_C=" + tree.root(), "FRESH_DRIVE_D=" + (tree / "link")},
                  tree / "a/b", &table),
            "");
  EXPECT_EQ(table.current_drive, 3);
  EXPECT_EQ(table.directories[3], (DirPath{"B"}));
  EXPECT_EQ(table.directories[2], (DirPath{"A", "B"}));
}

TEST(BuildMountTableTest, DriveThatDoesNotHoldTheWorkingDirectoryStartsAtItsRoot) {
  Tree tree;
  tree.Directory("a/b");
  tree.Directory("other");
  MountTable table;
  ASSERT_EQ(Build({"FRESH_DRIVE_C=" + (tree / "a")}, tree / "other", &table), "");
  EXPECT_EQ(table.current_drive, 2);
  EXPECT_TRUE(table.directories[2].empty());
}

// A current directory is at most 66 characters long (C:\ and 63 more). A deeper working
// directory gets a drive of its own: the first letter from D: that no setting maps, rooted at
// the working directory, current, without a label, and a note for the standard error.
TEST(BuildMountTableTest, WorkingDirectoryDeeperThanACurrentDirectoryGetsADriveOfItsOwn) {
  Tree tree;
  std::string longest;  // C:\D\...\D\AB: 66 characters
  for (int i = 0; i < 30; ++i) longest += "d/";
  longest += "abc";
  std::string deepest = longest;  // 150 characters on C:
  while (deepest.size() + 2 < 150) deepest += "/d";
  tree.Directory(deepest);
  tree.File(longest + "/d/mark.txt");
  tree.File(deepest + "/mark.txt");
  const struct {
    std::string directory;
    std::vector<std::string> settings;
    int own_drive;  // -1: none
    int current_drive;
  } cases[] = {
      {longest, {}, -1, 2},
      {longest + "/d", {}, 3, 3},
      {deepest, {}, 3, 3},
      {deepest, {"FRESH_DRIVE_D=" + tree.root(), "FRESH_DRIVE_F=" + tree.root()}, 4, 4},
      {deepest, {"FRESH_CURRENT_DRIVE=C"}, 3, 2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> settings = c.settings;
    settings.push_back("FRESH_DRIVE_C=" + tree.root());
    Environment environment(settings);
    MountTable table;
    ASSERT_EQ(Build(environment, tree / c.directory, &table), "") << c.directory;
    EXPECT_EQ(table.current_drive, c.current_drive) << c.directory;
    if (c.own_drive < 0) {
      EXPECT_EQ(FormatDirectory(2, table.directories[2]).size(), 66u);
      EXPECT_EQ(table.note, "");
      continue;
    }
    EXPECT_TRUE(table.directories[2].empty()) << c.directory;
    Drive* own = table.drives[c.own_drive].get();
    ASSERT_NE(own, nullptr) << c.directory;
    EXPECT_TRUE(table.directories[c.own_drive].empty());
    EXPECT_EQ(own->VolumeLabel(), "");
    EXPECT_EQ(table.note, std::string("drive ") + static_cast<char>('A' + c.own_drive) + ": is " +
                              tree / c.directory + ", too deep for a DOS path");
    EXPECT_TRUE(Lists(*own, {}, "MARK.TXT")) << "not rooted at the working directory";
  }
}

// A working directory below a directory that may be searched but not listed (mode 0711, as
// seen by anyone but its owner) has no DOS path the platform can learn: it gets a drive of its
// own, so that a run lists it and never the root. Exits 0 when that held.
[[noreturn]] void BuildBelowAnUnlistableDirectory(const std::string& root,
                                                  const std::string& working) {
  if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) std::exit(10);  // as nobody
  Environment environment({"FRESH_DRIVE_C=" + root});
  MountTable table;
  if (!Build(environment, working, &table).empty()) std::exit(11);
  if (table.current_drive != 3 || table.drives[3] == nullptr) std::exit(12);
  if (table.note !=
      "drive D: is " + working +
          ", whose DOS path cannot be learned: a directory above it cannot be listed") {
    std::exit(13);
  }
  if (!Lists(*table.drives[3], {}, "MARK.TXT")) std::exit(14);
  std::exit(0);
}

TEST(BuildMountTableDeathTest, WorkingDirectoryBelowAnUnlistableDirectoryGetsADriveOfItsOwn) {
  Tree tree;
  tree.Directory("locked/work");
  tree.File("locked/work/mark.txt");
  ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
  ASSERT_EQ(chmod((tree / "locked").c_str(), 0711), 0);
  EXPECT_EXIT(BuildBelowAnUnlistableDirectory(tree.root(), tree / "locked/work"),
              ::testing::ExitedWithCode(0), "");
  chmod((tree / "locked").c_str(), 0755);
}

TEST(BuildMountTableTest, CurrentDriveSetting) {
  Tree tree;
  const struct {
    const char* value;
    int current;  // -1: an error
  } cases[] = {{"D", 3},  {"d", 3},   {"D:", 3},   {"c:", 2}, {"Q", -1},
               {"7", -1}, {"DD", -1}, {"D:x", -1}, {":", -1}};
  for (const auto& c : cases) {
    MountTable table;
    const std::string error =
        Build({"FRESH_DRIVE_D=" + tree.root(), std::string("FRESH_CURRENT_DRIVE=") + c.value}, "/",
              &table);
    if (c.current < 0) {
      EXPECT_NE(error.find("FRESH_CURRENT_DRIVE"), std::string::npos) << c.value << ": " << error;
    } else {
      EXPECT_EQ(error, "") << c.value;
      EXPECT_EQ(table.current_drive, c.current) << c.value;
    }
  }
}

TEST(BuildMountTableTest, BadSettingsAreErrorsThatNameTheSetting) {
  Tree tree;
  tree.File("garbage.img", std::string(4096, 'x'));
  const struct {
    std::string entry;
    std::string named;  // what the message must contain
  } cases[] = {
      {"FRESH_DRIVE_D=" + (tree / "missing"), "FRESH_DRIVE_D: " + (tree / "missing")},
      {"FRESH_DRIVE_1=" + tree.root(), "FRESH_DRIVE_1"},
      {"FRESH_DRIVE_d=" + tree.root(), "FRESH_DRIVE_d"},
      {"FRESH_DRIVE_DD=" + tree.root(), "FRESH_DRIVE_DD"},
      {"FRESH_DRIVE_=" + tree.root(), "FRESH_DRIVE_"},
      {"FRESH_DRIVE_E=/dev/null", "FRESH_DRIVE_E: /dev/null"},
      {"FRESH_DRIVE_A=" + (tree / "garbage.img"), "FRESH_DRIVE_A: " + (tree / "garbage.img")},
  };
  for (const auto& c : cases) {
    MountTable table;
    const std::string error = Build({c.entry}, tree.root(), &table);
    EXPECT_NE(error.find(c.named), std::string::npos) << c.entry << " gave: " << error;
  }
}

TEST(BuildMountTableTest, EmptySettingsCountAsUnset) {
  Tree tree;
  MountTable table;
  ASSERT_EQ(
      Build({"FRESH_DRIVE_D=", "FRESH_DRIVE_1=", "FRESH_CURRENT_DRIVE="}, tree.root(), &table), "");
  EXPECT_EQ(table.drives[3], nullptr);
  EXPECT_EQ(table.current_drive, 2);
}

TEST(BuildMountTableTest, UnknownWorkingDirectoryNeedsASettingForC) {
  Tree tree;
  MountTable table;
  EXPECT_NE(Build({}, "", &table), "");
  MountTable set;
  ASSERT_EQ(Build({"FRESH_DRIVE_C=" + tree.root()}, "", &set), "");
  EXPECT_EQ(set.current_drive, 2);
  EXPECT_TRUE(set.directories[2].empty());
}

TEST(BuildMountTableTest, ImageFileIsAFatDrive) {
  Tree tree;
  const std::string image = tree / "floppy.img";
  const std::string command =
      "PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.fat -C -n FLOPPY '" + image + "' 1440 >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "mkfs.fat is not available";
  MountTable table;
  ASSERT_EQ(Build({"FRESH_DRIVE_A=" + image, "FRESH_CURRENT_DRIVE=A"}, tree.root(), &table), "");
  EXPECT_EQ(table.current_drive, 0);
  ASSERT_NE(table.drives[0], nullptr);
  EXPECT_EQ(table.drives[0]->VolumeLabel(), "FLOPPY");
  EXPECT_TRUE(table.directories[0].empty());
}

// /proc is a file system of its own on every Linux system: a drive rooted at / does not reach
// a working directory inside it, and the default C: is rooted at /proc.
TEST(BuildMountTableTest, WorkingDirectoryOnAnotherFileSystemIsNotReached) {
  struct stat root_status, proc_status;
  if (stat("/", &root_status) != 0 || stat("/proc/sys", &proc_status) != 0 ||
      root_status.st_dev == proc_status.st_dev) {
    GTEST_SKIP() << "no /proc of its own";
  }
  MountTable table;
  ASSERT_EQ(Build({"FRESH_DRIVE_D=/"}, "/proc/sys", &table), "");
  EXPECT_TRUE(table.directories[3].empty());
  EXPECT_EQ(table.directories[2], (DirPath{"SYS"}));
  EXPECT_EQ(table.current_drive, 2);
}

// A command line for a session, made before it and gone after it. It also puts back the
// signal mask, since a session leaves the break signals blocked at its end.
class ScopedArgs {
 public:
  ScopedArgs(std::initializer_list<std::string> args) : args_(args) {
    for (std::string& arg : args_) pointers_.push_back(arg.data());
    pointers_.push_back(nullptr);
    sigprocmask(SIG_SETMASK, nullptr, &mask_);
  }
  ~ScopedArgs() { sigprocmask(SIG_SETMASK, &mask_, nullptr); }
  int argc() const { return static_cast<int>(args_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<char*> pointers_;
  sigset_t mask_;
};

TEST(HostSessionTest, CommandTailIsTheArgumentsJoinedBySingleSpacesCutAt127) {
  ScopedArgs short_args = {"/usr/bin/freshdir", "*.TXT", "two  spaces", "C:\\DOS"};
  HostSession session(short_args.argc(), short_args.argv(), HostSession::KeyboardUse::kNone);
  EXPECT_EQ(session.platform().command_tail(), "*.TXT two  spaces C:\\DOS");

  ScopedArgs long_args = {"freshdir", std::string(100, 'a'), std::string(100, 'b')};
  HostSession long_session(long_args.argc(), long_args.argv(), HostSession::KeyboardUse::kNone);
  EXPECT_EQ(long_session.platform().command_tail(),
            std::string(100, 'a') + " " + std::string(26, 'b'));
}

TEST(HostSessionTest, PlatformHoldsStandardOutputTheClockAndTheDrives) {
  ScopedArgs args = {"freshdir"};
  HostSession session(args.argc(), args.argv(), HostSession::KeyboardUse::kNone);
  Platform& platform = session.platform();
  struct stat status;
  const bool device = fstat(STDOUT_FILENO, &status) == 0 && S_ISCHR(status.st_mode);
  EXPECT_EQ(platform.standard_output().IsCharacterDevice(), device);
  EXPECT_TRUE(platform.screen().IsCharacterDevice());
  EXPECT_GE(platform.clock().Now().date.year, 2024);
  EXPECT_FALSE(platform.keyboard().KeyAvailable());
  EXPECT_NE(platform.drive(2), nullptr);
  EXPECT_NE(platform.drive(platform.current_drive()), nullptr);
}

struct Disposition {
  int signal;
  struct sigaction action;
};

std::vector<Disposition> Dispositions() {
  std::vector<Disposition> result;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
    Disposition d = {signal, {}};
    sigaction(signal, nullptr, &d.action);
    result.push_back(d);
  }
  return result;
}

TEST(HostSessionTest, BreakSignalsAreTakenWhileTheSessionLastsAndGivenBack) {
  const std::vector<Disposition> before = Dispositions();
  {
    ScopedArgs args = {"freshscan"};
    HostSession session(args.argc(), args.argv(), HostSession::KeyboardUse::kNone);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction action;
      sigaction(signal, nullptr, &action);
      EXPECT_EQ(action.sa_flags & SA_RESTART, 0) << signal;
      ASSERT_FALSE(BreakRequested());
      raise(signal);
      EXPECT_TRUE(TakeBreakRequest()) << signal;
    }
    for (int signal : {SIGPIPE, SIGXFSZ}) {
      struct sigaction action;
      sigaction(signal, nullptr, &action);
      EXPECT_EQ(action.sa_handler, SIG_IGN) << signal;
    }
  }
  const std::vector<Disposition> after = Dispositions();
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].action.sa_handler, before[i].action.sa_handler) << before[i].signal;
  }
}

// A break signal the parent left ignored (SIGINT of a background job, SIGHUP under nohup, a
// script's trap '' TERM) stays ignored for the whole run.
TEST(HostSessionTest, IgnoredBreakSignalsStayIgnored) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction ignore = {}, previous;
    ignore.sa_handler = SIG_IGN;
    sigaction(signal, &ignore, &previous);
    {
      ScopedArgs args = {"freshscan"};
      HostSession session(args.argc(), args.argv(), HostSession::KeyboardUse::kNone);
      struct sigaction action;
      sigaction(signal, nullptr, &action);
      EXPECT_EQ(action.sa_handler, SIG_IGN) << signal;
      raise(signal);
      EXPECT_FALSE(TakeBreakRequest()) << signal;
    }
    sigaction(signal, &previous, nullptr);
  }
}

// A break that comes once the session is over (a hang-up sends SIGHUP again when the shell
// goes) does not end the process by the default action: its status is already decided.
[[noreturn]] void BreakAfterTheSession() {
  std::string name = "freshscan";
  char* argv[] = {name.data(), nullptr};
  { HostSession session(1, argv, HostSession::KeyboardUse::kNone); }
  for (int signal : {SIGHUP, SIGINT, SIGTERM}) raise(signal);
  std::exit(7);
}

TEST(HostSessionDeathTest, BreakAfterTheSessionDoesNotEndTheProcess) {
  EXPECT_EXIT(BreakAfterTheSession(), ::testing::ExitedWithCode(7), "");
}

// Standard descriptors closed at the start are filled with /dev/null before anything else is
// opened, and a closed standard output stays closed to the program. Exits 0 when all held.
[[noreturn]] void StartWithClosedDescriptors(std::vector<int> closed) {
  const int null_output = open("/dev/null", O_WRONLY);  // an open standard output writes here
  dup2(null_output, STDOUT_FILENO);
  close(null_output);
  for (int fd : closed) close(fd);
  std::string name = "freshdir";
  char* argv[] = {name.data(), nullptr};
  HostSession session(1, argv, HostSession::KeyboardUse::kTerminal);
  struct stat null, status;
  if (stat("/dev/null", &null) != 0) std::exit(10);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fstat(fd, &status) != 0) std::exit(11);
    const bool is_null = S_ISCHR(status.st_mode) && status.st_rdev == null.st_rdev;
    const bool was_closed = std::find(closed.begin(), closed.end(), fd) != closed.end();
    if (was_closed && !is_null) std::exit(12 + fd);
  }
  const bool output_closed = std::find(closed.begin(), closed.end(), 1) != closed.end();
  const uint16_t error = session.platform().standard_output().Write("x").error;
  if (error != (output_closed ? 6 : 0)) std::exit(20);
  std::exit(0);
}

TEST(HostSessionDeathTest, ClosedStandardDescriptorsAreFilledAndOutputStaysClosed) {
  const std::vector<int> cases[] = {{0}, {1}, {2}, {0, 1}, {0, 1, 2}};
  for (const std::vector<int>& closed : cases) {
    EXPECT_EXIT(StartWithClosedDescriptors(closed), ::testing::ExitedWithCode(0), "")
        << ::testing::PrintToString(closed);
  }
}

[[noreturn]] void StartWithBadMountTable(const char* name, const char* value,
                                         const char* program = "/usr/local/bin/freshscan") {
  setenv(name, value, 1);
  ScopedArgs args = {program, "D:"};
  HostSession session(args.argc(), args.argv(), HostSession::KeyboardUse::kTerminal);
  std::exit(0);
}

TEST(HostSessionDeathTest, BadMountTableEndsTheProcessWithStatus2BeforeTheRun) {
  EXPECT_EXIT(StartWithBadMountTable("FRESH_DRIVE_D", "/nonexistent/dir"),
              ::testing::ExitedWithCode(2),
              "^freshscan: FRESH_DRIVE_D: /nonexistent/dir: No such file or directory\n$");
}

// A setting, or the program's own name, holding terminal controls (ESC, an OSC title, BEL, a C1
// CSI as UTF-8 or as a lone byte, a bidirectional override) reaches standard error as a name
// shows them: every one of them as "_".
TEST(HostSessionDeathTest, BadSettingsReachStandardErrorWithoutTerminalControls) {
  EXPECT_EXIT(StartWithBadMountTable("FRESH_DRIVE_D",
                                     "/nonexistent\x1b]0;PWNED\a\xC2\x9B"
                                     "1m"),
              ::testing::ExitedWithCode(2),
              "^freshscan: FRESH_DRIVE_D: /nonexistent_]0;PWNED__1m: No such file or directory\n$");
  EXPECT_EXIT(StartWithBadMountTable("FRESH_CURRENT_DRIVE", "\x1b[2J"),
              ::testing::ExitedWithCode(2), "^freshscan: FRESH_CURRENT_DRIVE=_\\[2J: not a drive");
  EXPECT_EXIT(StartWithBadMountTable("FRESH_DRIVE_D", "/nonexistent",
                                     "/bin/fresh\x9B"
                                     "2J\xE2\x80\xAE"),
              ::testing::ExitedWithCode(2), "^fresh_2J_: FRESH_DRIVE_D: /nonexistent: No such");
}

// In a new session whose controlling terminal is the pseudo-terminal `slave`: the session puts
// /dev/tty in its reading mode, writes the screen there, and gives the mode back when the run
// releases its handlers. Exits 0 when all of it held.
[[noreturn]] void RunSessionOnTerminal(const char* slave) {
  setsid();
  const int fd = open(slave, O_RDWR);  // the first terminal a session leader opens is its own
  termios before;
  if (fd < 0 || tcgetattr(fd, &before) != 0) std::exit(10);
  // Not the test runner's pipe, whose reader would own the keyboard.
  dup2(fd, STDOUT_FILENO);
  ScopedArgs args = {"freshscan"};
  HostSession session(args.argc(), args.argv(), HostSession::KeyboardUse::kTerminal);
  termios during;
  tcgetattr(fd, &during);
  if ((during.c_lflag & (ICANON | ECHO)) != 0 || (during.c_lflag & ISIG) == 0) std::exit(11);
  if (session.platform().screen().Write("^C\r\n").written != 4) std::exit(12);
  session.platform().ReleaseHandlers();
  termios after;
  tcgetattr(fd, &after);
  if (after.c_lflag != before.c_lflag || after.c_iflag != before.c_iflag) std::exit(13);
  std::exit(0);
}

TEST(HostSessionDeathTest, TerminalIsTheKeyboardAndTheScreenAndIsGivenBackOnRelease) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  EXPECT_EXIT(RunSessionOnTerminal(slave.c_str()), ::testing::ExitedWithCode(0), "");
  char screen[16] = {};
  const ssize_t n = read(master, screen, sizeof screen - 1);
  EXPECT_GE(n, 0);
  EXPECT_NE(std::string(screen).find("^C"), std::string::npos) << screen;
  close(master);
}

// In a new session whose controlling terminal is the pseudo-terminal `slave`, with standard
// output a pipe, a socket or a file: a pipe's or a socket's reader (a pager) owns the keyboard,
// so the session leaves the terminal's mode alone; a file's does not. Exits 0 when that held.
[[noreturn]] void RunSessionWithOutput(const char* slave, const std::string& output) {
  setsid();
  const int fd = open(slave, O_RDWR);
  termios before, during;
  if (fd < 0 || tcgetattr(fd, &before) != 0) std::exit(10);
  int ends[2] = {-1, -1};
  if (output == "pipe" && pipe(ends) != 0) std::exit(11);
  if (output == "socket" && socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::exit(11);
  if (output == "file") {
    char path[] = "/tmp/host-session-output-XXXXXX";
    ends[1] = mkstemp(path);
    unlink(path);
  }
  if (ends[1] < 0 || dup2(ends[1], STDOUT_FILENO) < 0) std::exit(12);
  std::string name = "freshscan";
  char* argv[] = {name.data(), nullptr};
  HostSession session(1, argv, HostSession::KeyboardUse::kTerminal);
  tcgetattr(fd, &during);
  const bool changed = during.c_lflag != before.c_lflag;
  std::exit(changed == (output == "file") ? 0 : 13);
}

TEST(HostSessionDeathTest, OutputToAPipeOrASocketLeavesTheTerminalAlone) {
  for (const char* output : {"pipe", "socket", "file"}) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    EXPECT_EXIT(RunSessionWithOutput(slave.c_str(), output), ::testing::ExitedWithCode(0), "")
        << output;
    close(master);
  }
}

}  // namespace
}  // namespace fresh
