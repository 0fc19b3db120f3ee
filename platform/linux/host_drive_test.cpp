/*
 * Tests a drive that shows a Linux directory tree as a DOS drive. Each test builds a real tree in
 * a temporary folder, opens a drive on it, and checks what the drive reports. It covers DOS
 * aliases, attributes, time stamps, sizes, links, mount points, permissions, paths that try to
 * leave the root, and running out of descriptors. The fixture gives each test its own folder and
 * an opener that fails the test when opening fails. Small helpers turn a listing into lookups by
 * DOS name, and a last test checks how volume labels are read from a folder of links.
 */
#include "platform/host_drive.h"

#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <unordered_map>

#include "platform/linux/volume_label.h"
#include "platform/short_alias.h"
#include "platform/testing/host_tree.h"

namespace fresh {
namespace {

using testing::LocalSeconds;
using testing::MakeDirectory;
using testing::MakeFile;
using testing::SetModified;
using testing::TempFolder;

// The lowest stamp a DOS entry can carry; host times before it are expected to clamp to it.
const uint32_t kEarliest = PackDateTime({1980, 1, 1, 0, 0, 0});
// Ends on second 58 because DOS stamps keep seconds in two-second steps, so 59 cannot be stored;
// later host times clamp to this.
const uint32_t kLatest = PackDateTime({2107, 12, 31, 23, 59, 58});

// Lists dir with a non-fatal check that the code is 0 and prints the path when it is not. It
// returns whatever entries were gathered, so on failure callers still get a vector, possibly
// empty.
std::vector<DosEntry> ListOk(Drive& drive, const DirPath& dir,
                             const SearchFilter& filter = SearchFilter::All()) {
  std::vector<DosEntry> entries;
  EXPECT_EQ(drive.ListDirectory(dir, filter, &entries), 0) << ::testing::PrintToString(dir);
  return entries;
}

// Returns a pointer into entries, valid only while that vector lives unchanged; null when no entry
// has exactly this DOS name.
const DosEntry* Named(const std::vector<DosEntry>& entries, const std::string& name) {
  for (const DosEntry& entry : entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Keeps listing order, so tests can check sorting and exact sequences that include "." and "..".
std::vector<std::string> Names(const std::vector<DosEntry>& entries) {
  std::vector<std::string> names;
  for (const DosEntry& entry : entries) names.push_back(entry.name);
  return names;
}

class HostDriveTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_ / name; }

  // An empty root means this test's temporary folder. threads passes straight into the open
  // options. On failure the error text is attached to the failed check and null is returned.
  std::unique_ptr<Drive> Open(const std::string& root = "",
                              HostThreads threads = HostThreads::kAuto) {
    std::string error;
    auto drive = OpenHostDrive(root.empty() ? folder_.path() : root, &error, {.threads = threads});
    EXPECT_NE(drive, nullptr) << error;
    return drive;
  }

  // A fresh folder for every test, since each test gets its own fixture object.
  TempFolder folder_;
};

TEST_F(HostDriveTest, EveryNameGetsAUniqueDosNameAndEveryDirectoryCanBeEntered) {
  const std::vector<std::string> directories = {
      "My Documents",      "my documents", "Very Long Folder Name",
      "caf\xC3\xA9",       "SHORT",        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E folder",
      "new\nline",         ".config",      "a b",
      "\xE9t\xE9 latin-1", "x.y.z.w",      "-dash"};
  for (const std::string& name : directories) {
    MakeDirectory(Path(name));
    MakeDirectory(Path(name + "/Another Long Subfolder"));
    MakeFile(Path(name + "/Another Long Subfolder/deep file.txt"), 5);
  }
  for (const char* name : {"README.TXT", "readme.txt", "Long File Name.text", "tab\there"}) {
    MakeFile(Path(name));
  }
  auto drive = Open();
  const auto root = ListOk(*drive, {});
  // 12 directories plus 4 files gives 16: the root listing has no "." or ".." entries.
  ASSERT_EQ(root.size(), directories.size() + 4);
  std::set<std::string> seen;
  for (const DosEntry& entry : root) {
    EXPECT_TRUE(IsValidShortName(entry.name)) << entry.name;
    // insert(...).second is false for a name already seen, so this catches two host names mapped
    // to one alias.
    EXPECT_TRUE(seen.insert(entry.name).second) << entry.name;
  }
  const std::vector<std::string> names = Names(root);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Names that differ only in case both shorten to MY_DOC, so they get ~1 and ~2. Spaces and dots
  // inside a base become underscores, so "a b" gives A_B~1. A leading dot is dropped (.config
  // gives CONFIG~1). Only the last dot part is kept as extension, cut to three characters (.text
  // gives .TEX). Of the two readme files, one keeps README.TXT and the other gets README~1.TXT.
  for (const char* expected :
       {"MY_DOC~1", "MY_DOC~2", "VERY_L~1", "CAF\xC3\xA9", "SHORT", "\xE6\x97\xA5\xE6\x9C\xAC~1",
        "NEW_LI~1", "CONFIG~1", "A_B~1", "_T__LA~1", "X_Y_Z~1.W", "-DASH", "README.TXT",
        "README~1.TXT", "LONG_F~1.TEX", "TAB_HE~1"}) {
    EXPECT_NE(Named(root, expected), nullptr) << expected;
  }

  for (const DosEntry& entry : root) {
    if ((entry.attribute & kDirectory) == 0) continue;
    // A drive fresh from opening knows nothing of the tree; the same drive knows the root.
    auto fresh_drive = Open();
    for (Drive* d : {drive.get(), fresh_drive.get()}) {
      const auto inner = ListOk(*d, {entry.name});
      // A subdirectory listing always begins with "." and ".." before its own entries.
      EXPECT_EQ(Names(inner), (std::vector<std::string>{".", "..", "ANOTHE~1"})) << entry.name;
      const auto deep = ListOk(*d, {entry.name, "ANOTHE~1"});
      ASSERT_EQ(deep.size(), 3u) << entry.name;
      // Index 2 is the only real entry, after the two dot entries.
      EXPECT_EQ(deep[2].name, "DEEP_F~1.TXT");
      EXPECT_EQ(deep[2].size, 5);
      EXPECT_EQ(d->CheckDirectory({entry.name, "ANOTHE~1"}), 0);
    }
  }
}

// All 10000 names shorten to the same base, so the tilde number grows. To stay within eight
// characters the base loses one character for each extra digit: ~1 keeps six, ~10 five, ~100 four
// and ~1000 three.
TEST_F(HostDriveTest, TenThousandNamesWantingOneAliasStayDistinct) {
  const int kCount = 10000;
  for (int i = 0; i < kCount; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "same long name %05d.txt", i);
    MakeFile(Path(name));
  }
  auto drive = Open();
  const auto root = ListOk(*drive, {});
  ASSERT_EQ(root.size(), static_cast<std::size_t>(kCount));
  const std::vector<std::string> names = Names(root);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // On a sorted list, adjacent_find finds any duplicate; end() means every alias is distinct.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  for (const std::string& name : names) EXPECT_TRUE(IsValidShortName(name)) << name;
  for (const char* alias : {"SAME_L~1.TXT", "SAME_~10.TXT", "SAME~100.TXT", "SAM~1000.TXT"}) {
    // The alias itself is the pattern, with mask 0; exactly one match shows the alias picks out a
    // single entry.
    const auto found = ListOk(*drive, {}, SearchFilter(alias, 0));
    EXPECT_EQ(Names(found), std::vector<std::string>{alias});
  }
}

TEST_F(HostDriveTest, SymbolicLinksAreListedAsSystemEntriesAndNeverFollowed) {
  TempFolder outside;
  MakeDirectory(outside / "inner");
  MakeFile(outside / "secret.txt", 100);
  MakeFile(Path("target.txt"), 10);
  // One link points outside the drive, one relatively to a file inside it, one to nothing, and one
  // has a leading dot, so it should also be hidden.
  ASSERT_EQ(symlink(outside.path().c_str(), Path("outside").c_str()), 0);
  ASSERT_EQ(symlink("target.txt", Path("link.txt").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent/nowhere", Path("dangling").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), Path(".hidden_link").c_str()), 0);
  auto drive = Open();

  const auto root = ListOk(*drive, {});
  const struct {
    const char* name;
    uint8_t attribute;
  } cases[] = {{"OUTSIDE", kSystem},
               {"LINK.TXT", kSystem},
               {"DANGLING", kSystem},
               {"HIDDEN~1", kSystem | kHidden},
               {"TARGET.TXT", kArchive}};
  for (const auto& c : cases) {
    const DosEntry* entry = Named(root, c.name);
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(entry->attribute, c.attribute) << c.name;
    // Links report size 0 instead of their target's size; only the regular file shows its 10
    // bytes.
    EXPECT_EQ(entry->size, c.attribute == kArchive ? 10 : 0) << c.name;
  }
  // Every path through a link must fail as not found. This includes a link to a file and a path
  // below a link, and the failed listing must add no entries.
  for (const DirPath& dir : {DirPath{"OUTSIDE"}, DirPath{"OUTSIDE", "INNER"}, DirPath{"HIDDEN~1"},
                             DirPath{"LINK.TXT"}}) {
    std::vector<DosEntry> entries;
    EXPECT_EQ(drive->ListDirectory(dir, SearchFilter::All(), &entries), kPathNotFound);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(drive->CheckDirectory(dir), kPathNotFound);
  }
  // A search for plain files and directories (mask 0x10) gives none of them.
  EXPECT_EQ(Names(ListOk(*drive, {}, SearchFilter("*.*", kDirectory))),
            std::vector<std::string>{"TARGET.TXT"});
}

TEST_F(HostDriveTest, ADirectorySwappedForALinkAfterListingIsNotFollowed) {
  TempFolder outside;
  MakeDirectory(outside / "inner");
  MakeFile(outside / "inner/secret.txt");
  MakeDirectory(Path("sub"));
  MakeDirectory(Path("sub/inner"));
  auto drive = Open();
  ListOk(*drive, {});
  ListOk(*drive, {"SUB"});  // both now known to the drive
  // The real directory stays reachable as "old", which the last check uses.
  ASSERT_EQ(rename(Path("sub").c_str(), Path("old").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), Path("sub").c_str()), 0);

  // The drive already knows SUB and SUB\INNER from the listings above, yet it must not reach the
  // new link's target.
  for (const DirPath& dir : {DirPath{"SUB"}, DirPath{"SUB", "INNER"}}) {
    std::vector<DosEntry> entries;
    EXPECT_EQ(drive->ListDirectory(dir, SearchFilter::All(), &entries), kPathNotFound);
    EXPECT_EQ(Named(entries, "SECRET.TXT"), nullptr);
    EXPECT_EQ(drive->CheckDirectory(dir), kPathNotFound);
  }
  // The moved directory is still entered under its new DOS name.
  EXPECT_EQ(drive->CheckDirectory({"OLD", "INNER"}), 0);
}

TEST_F(HostDriveTest, ARenamedDirectoryIsFoundUnderItsNewNameOnly) {
  MakeDirectory(Path("first long name"));
  MakeDirectory(Path("first long name/inner"));
  auto drive = Open();
  ASSERT_NE(Named(ListOk(*drive, {}), "FIRST_~1"), nullptr);
  ASSERT_EQ(rename(Path("first long name").c_str(), Path("second long name").c_str()), 0);
  // The old alias fails, and so does any path below it.
  EXPECT_EQ(drive->CheckDirectory({"FIRST_~1"}), kPathNotFound);
  EXPECT_EQ(drive->CheckDirectory({"FIRST_~1", "INNER"}), kPathNotFound);
  EXPECT_EQ(drive->CheckDirectory({"SECOND~1", "INNER"}), 0);
}

// A check looks again each time: a directory removed or renamed since the last check of it is
// gone, even though that check left it open for a search.
TEST_F(HostDriveTest, ACheckAfterTheDirectoryWentAwayFails) {
  // Each case names a host directory whose uppercased name is already a valid DOS name, plus a
  // step that makes it go away.
  const struct {
    const char* what;
    const char* dos_name;
    std::function<void(const std::string&)> away;
  } cases[] = {
      {"removed", "REMOVED", [](const std::string& path) { ASSERT_EQ(rmdir(path.c_str()), 0); }},
      {"renamed", "RENAMED",
       [](const std::string& path) { ASSERT_EQ(rename(path.c_str(), (path + "2").c_str()), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeDirectory(Path(c.what));
    // A new drive per case, so nothing learned in an earlier case carries over.
    auto drive = Open();
    const DirPath dir = {c.dos_name};
    ASSERT_EQ(drive->CheckDirectory(dir), 0);
    c.away(Path(c.what));
    EXPECT_EQ(drive->CheckDirectory(dir), kPathNotFound);
  }
}

// Regular files get Archive. Files whose owner lacks write permission also get ReadOnly, but
// directories never do. A leading dot adds Hidden, and fifos and sockets are System.
TEST_F(HostDriveTest, AttributesFollowTypePermissionAndLeadingDot) {
  MakeFile(Path("plain.txt"));
  MakeFile(Path("locked.txt"));
  chmod(Path("locked.txt").c_str(), 0444);
  MakeDirectory(Path("dir"));
  MakeDirectory(Path("rodir"));
  chmod(Path("rodir").c_str(), 0555);
  MakeFile(Path(".profile"));
  MakeDirectory(Path(".git"));
  MakeFile(Path(".ro"));
  chmod(Path(".ro").c_str(), 0400);
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(Path(".pipe").c_str(), 0400), 0);
  // Binding the socket to a path leaves a socket file in the tree. It is closed at once because
  // only the file on disk matters.
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string socket_path = Path("sock");
  // The address was zero-filled, so copying a path shorter than sun_path leaves it terminated by a
  // zero.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(sock);
  auto drive = Open();

  const auto root = ListOk(*drive, {});
  const struct {
    const char* name;
    uint8_t attribute;
  } cases[] = {
      {"PLAIN.TXT", kArchive},
      {"LOCKED.TXT", kArchive | kReadOnly},
      {"DIR", kDirectory},
      {"RODIR", kDirectory},  // a directory the owner may not write is still entered
      {"PROFIL~1", kArchive | kHidden},
      {"GIT~1", kDirectory | kHidden},
      {"RO~1", kArchive | kHidden | kReadOnly},
      {"PIPE", kSystem},
      {"PIPE~1", kSystem | kHidden},
      {"SOCK", kSystem},
  };
  // Exactly ten entries, so nothing beyond the cases shows up.
  ASSERT_EQ(root.size(), std::size(cases));
  for (const auto& c : cases) {
    const DosEntry* entry = Named(root, c.name);
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(entry->attribute, c.attribute) << c.name;
  }
  // "." and ".." are plain directories, never hidden.
  const auto git = ListOk(*drive, {"GIT~1"});
  ASSERT_EQ(git.size(), 2u);
  EXPECT_EQ(git[0].attribute, kDirectory);
  EXPECT_EQ(git[1].attribute, kDirectory);
  // Hidden and system entries stay out of a search whose mask lacks their bits.
  EXPECT_EQ(Names(ListOk(*drive, {}, SearchFilter("*.*", kDirectory))),
            (std::vector<std::string>{"DIR", "LOCKED.TXT", "PLAIN.TXT", "RODIR"}));
  // With only the Hidden bit in the mask, hidden files join, but directories (DIR, RODIR, GIT~1)
  // and system entries stay out.
  EXPECT_EQ(Names(ListOk(*drive, {}, SearchFilter("*.*", kHidden))),
            (std::vector<std::string>{"LOCKED.TXT", "PLAIN.TXT", "PROFIL~1", "RO~1"}));
}

TEST_F(HostDriveTest, StampsAreLocalTimeClampedToTheDosRange) {
  MakeDirectory(Path("sub"));
  MakeFile(Path("sub/old"));
  MakeFile(Path("sub/future"));
  MakeFile(Path("sub/exact"));
  MakeFile(Path("sub/odd"));
  MakeFile(Path("sub/first"));
  MakeFile(Path("sub/last"));
  SetModified(Path("sub/old"), LocalSeconds({1970, 6, 1, 12, 0, 0}));
  SetModified(Path("sub/future"), LocalSeconds({2200, 1, 1, 0, 0, 0}));
  SetModified(Path("sub/exact"), LocalSeconds({2024, 3, 15, 10, 20, 30}));
  SetModified(Path("sub/odd"), LocalSeconds({2024, 3, 15, 10, 20, 31}));
  SetModified(Path("sub/first"), LocalSeconds({1980, 1, 1, 0, 0, 0}));
  SetModified(Path("sub/last"), LocalSeconds({2107, 12, 31, 23, 59, 59}));
  // Set after the files were made, because creating files inside a directory changes its
  // modification time.
  SetModified(Path("sub"), LocalSeconds({1999, 12, 31, 23, 59, 58}));
  // The root gets a different time, so it shows that ".." below SUB carries SUB's own stamp.
  SetModified(folder_.path(), LocalSeconds({2001, 2, 3, 4, 5, 6}));
  auto drive = Open();

  const auto listed = ListOk(*drive, {"SUB"});
  const struct {
    const char* name;
    uint32_t stamp;
  } cases[] = {
      {".", PackDateTime({1999, 12, 31, 23, 59, 58})},
      {"..", PackDateTime({1999, 12, 31, 23, 59, 58})},  // its own, as DOS writes it
      {"OLD", kEarliest},
      {"FUTURE", kLatest},
      {"EXACT", PackDateTime({2024, 3, 15, 10, 20, 30})},
      {"ODD", PackDateTime({2024, 3, 15, 10, 20, 30})},
      {"FIRST", kEarliest},
      {"LAST", kLatest},
  };
  for (const auto& c : cases) {
    const DosEntry* entry = Named(listed, c.name);
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(entry->date_time, c.stamp) << c.name;
  }
}

TEST_F(HostDriveTest, SizesAreTrueLengthsPast32Bits) {
  // 3 << 30 is 3221225472, above the largest signed 32-bit value, 2147483647.
  const int64_t kThreeGiB = int64_t{3} << 30;
  MakeFile(Path("big.img"), kThreeGiB);
  MakeFile(Path("small"), 1);
  MakeDirectory(Path("dir"));
  auto drive = Open();
  const auto root = ListOk(*drive, {});
  ASSERT_EQ(root.size(), 3u);
  EXPECT_EQ(Named(root, "BIG.IMG")->size, kThreeGiB);
  EXPECT_EQ(Named(root, "SMALL")->size, 1);
  // Directories always report size 0.
  EXPECT_EQ(Named(root, "DIR")->size, 0);
}

// Runs `body` as the user nobody when the test runs as root, whose rights would make every
// directory readable; returns what `body` found wrong.
std::string RunUnprivileged(const std::function<std::string()>& body) {
  // Not root: permission bits already apply, so body runs in this process.
  if (geteuid() != 0) return body();
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "pipe failed";
  // The identity change happens only in the child; the parent keeps its rights for the tests that
  // follow.
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    std::string result;
    // Groups, then group id, then user id. Once the user id is no longer root, the process could
    // not change the other two.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
      result = "cannot become nobody";
    } else {
      result = body();
    }
    // _exit skips the exit handlers and destructors of the forked copy of the test process. Exit
    // code 2 marks a failed write.
    if (write(pipe_ends[1], result.data(), result.size()) < 0) _exit(2);
    _exit(0);
  }
  // The parent drops its write end so that read returns end-of-file once the child has exited.
  close(pipe_ends[1]);
  std::string result;
  char buffer[256];
  ssize_t got;
  while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) result.append(buffer, got);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A crash or a nonzero exit adds a marker, so a failed child never looks like an empty, passing
  // result.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (child failed)";
  return result;
}

TEST_F(HostDriveTest, AnUnreadableDirectoryExistsButCannotBeListed) {
  // Lets the unprivileged user search into the temporary folder.
  chmod(folder_.path().c_str(), 0755);  // let nobody in
  MakeDirectory(Path("locked"));
  MakeDirectory(Path("locked/inside"));
  MakeDirectory(Path("unsearchable"));
  MakeFile(Path("unsearchable/file"));
  MakeDirectory(Path("open"));
  // Mode 0000 allows neither reading nor entering. 0444 (next) allows reading the names but not
  // searching the directory.
  chmod(Path("locked").c_str(), 0000);
  chmod(Path("unsearchable").c_str(), 0444);
  const std::string root = folder_.path();
  const std::string failures = RunUnprivileged([&root]() -> std::string {
    std::string error;
    auto drive = OpenHostDrive(root, &error);
    if (drive == nullptr) return "cannot open: " + error;
    std::string wrong;
    auto expect = [&](const char* what, uint16_t got, uint16_t want) {
      if (got != want) {
        wrong += std::string(what) + " gave " + std::to_string(got) + " not " +
                 std::to_string(want) + "; ";
      }
    };
    // A check only needs the directory to exist, so both locked directories check fine.
    expect("check LOCKED", drive->CheckDirectory({"LOCKED"}), 0);
    expect("check UNSEAR~1", drive->CheckDirectory({"UNSEAR~1"}), 0);
    // Seeded with one entry: each failed listing below must leave the vector at exactly that one
    // entry.
    std::vector<DosEntry> entries = {{"KEEP", kArchive, 1, 1, {}}};
    expect("list LOCKED", drive->ListDirectory({"LOCKED"}, SearchFilter::All(), &entries),
           kAccessDenied);
    // INSIDE lies beyond a directory that cannot be searched, so it also gives access denied
    // rather than not found.
    expect("list LOCKED\\INSIDE",
           drive->ListDirectory({"LOCKED", "INSIDE"}, SearchFilter::All(), &entries),
           kAccessDenied);
    expect("list UNSEAR~1", drive->ListDirectory({"UNSEAR~1"}, SearchFilter::All(), &entries),
           kAccessDenied);
    if (entries.size() != 1) wrong += "a failed listing appended entries; ";
    expect("list OPEN", drive->ListDirectory({"OPEN"}, SearchFilter::All(), &entries), 0);
    return wrong;
  });
  EXPECT_EQ(failures, "");
}

TEST_F(HostDriveTest, AnUnreadableRootCanBeMadeCurrentButNotListed) {
  chmod(folder_.path().c_str(), 0755);  // let nobody in
  MakeDirectory(Path("root"));
  MakeFile(Path("root/file"));
  const std::string root = Path("root");
  // For the unprivileged user, 0000 gives nothing, 0311 gives search only and 0444 gives read
  // only.
  for (const mode_t mode : {0000, 0311, 0444}) {
    chmod(root.c_str(), mode);
    const std::string failures = RunUnprivileged([&root]() -> std::string {
      std::string error;
      auto drive = OpenHostDrive(root, &error);
      if (drive == nullptr) return "cannot open: " + error;
      std::string wrong;
      if (const uint16_t code = drive->CheckDirectory({}); code != 0) {
        wrong += "check gave " + std::to_string(code) + "; ";
      }
      std::vector<DosEntry> entries;
      const uint16_t code = drive->ListDirectory({}, SearchFilter::All(), &entries);
      // A failure code is accepted; only a successful listing with no entries is wrong, because
      // the folder holds "file".
      if (code == 0 && entries.empty()) wrong += "listed as empty; ";
      return wrong;
    });
    EXPECT_EQ(failures, "") << "mode " << std::oct << mode;
  }
  // Gives the folder back a mode under which its contents can be reached again.
  chmod(root.c_str(), 0755);
}

TEST_F(HostDriveTest, NoDirectoryPathLeavesTheRoot) {
  MakeDirectory(Path("root"));
  MakeDirectory(Path("root/sub"));
  MakeDirectory(Path("outside"));
  MakeFile(Path("outside/secret"));
  auto drive = Open(Path("root"));
  // Dot entries, empty names, slashes, host-style paths, a backslash and the host's lowercase name
  // all must fail. So must an absolute host path to a sibling of the root.
  const std::vector<DirPath> escapes = {
      {".."},
      {"..", "OUTSIDE"},
      {"SUB", ".."},
      {"SUB", "..", ".."},
      {"."},
      {""},
      {"SUB", ""},
      {"/"},
      {"/tmp"},
      {"../outside"},
      {"SUB/../../outside"},
      {std::string("SUB\0X", 5)},
      {"SUB\\.."},
      {"sub"},
      {folder_.path() + "/outside"},
  };
  for (int round = 0; round < 2; ++round) {  // before and after the drive lists its root
    for (const DirPath& dir : escapes) {
      std::vector<DosEntry> entries;
      EXPECT_EQ(drive->ListDirectory(dir, SearchFilter::All(), &entries), kPathNotFound)
          << ::testing::PrintToString(dir);
      EXPECT_TRUE(entries.empty());
      EXPECT_EQ(drive->CheckDirectory(dir), kPathNotFound) << ::testing::PrintToString(dir);
    }
    // The root listing shows only SUB: no dot entries and nothing outside.
    EXPECT_EQ(Names(ListOk(*drive, {})), std::vector<std::string>{"SUB"});
  }
}

TEST_F(HostDriveTest, AMountPointListsAsAnEmptyDirectory) {
  struct stat root_status, proc_status;
  ASSERT_EQ(stat("/", &root_status), 0);
  // Skips unless /proc is a directory on a different device from "/", meaning it is a mount point.
  if (stat("/proc/self", &proc_status) != 0 || lstat("/proc", &proc_status) != 0 ||
      !S_ISDIR(proc_status.st_mode) || proc_status.st_dev == root_status.st_dev) {
    GTEST_SKIP() << "/proc is no mount point here";
  }
  auto drive = Open("/");
  EXPECT_EQ(drive->CheckDirectory({"PROC"}), 0);
  // The mounted file system's contents are hidden: only the two dot entries appear, and nothing
  // below is reachable.
  EXPECT_EQ(Names(ListOk(*drive, {"PROC"})), (std::vector<std::string>{".", ".."}));
  EXPECT_EQ(drive->CheckDirectory({"PROC", "SELF"}), kPathNotFound);
  EXPECT_EQ(drive->CheckDirectory({"PROC", "1"}), kPathNotFound);
}

// Directories the owner may not write, /proc and /sys among them, are ordinary directories.
TEST_F(HostDriveTest, ProcAndSysAreDirectoriesNotReadOnlyFiles) {
  auto drive = Open("/");
  const auto root = ListOk(*drive, {});
  const struct {
    const char* name;
    const char* host;
  } cases[] = {{"PROC", "/proc"}, {"SYS", "/sys"}};
  for (const auto& [name, host] : cases) {
    struct stat status;
    // Hosts without this directory skip that case.
    if (lstat(host, &status) != 0) continue;
    const DosEntry* entry = Named(root, name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->attribute, kDirectory) << name;
  }
}

// "X:" and a DOS path of at most 125 characters can be entered; a subdirectory whose path would
// be longer is listed as a system directory (0x14), which a walk passes by, and the drive's
// notes name the first one once.
TEST_F(HostDriveTest, ASubdirectoryTooDeepToEnterIsASystemEntryAndNoted) {
  // 13 levels of "\NNNNNNNN" make "X:" + 117 characters; one more makes 126 and another 135.
  std::string host = folder_.path();
  DirPath dir;
  for (int level = 0; level < 13; ++level) {
    // Each "level1nn" name is eight characters, so each DOS component "\LEVEL1nn" adds 9; 13
    // levels give 117.
    const std::string name = "level" + std::to_string(100 + level);  // LEVEL100 ...
    host += "/" + name;
    MakeDirectory(host);
    dir.push_back("LEVEL" + std::to_string(100 + level));
  }
  MakeDirectory(host + "/abcdefg");     // 2 + 117 + 8 = 127: can be entered
  MakeDirectory(host + "/abcdefgh");    // 128: cannot
  MakeDirectory(host + "/zz.ext");      // 2 + 117 + 7 = 126
  MakeDirectory(host + "/abcdefgh.x");  // 130
  // A long file name here still gets a normal alias; only directories are turned into system
  // entries.
  MakeFile(host + "/long-file-name-of-a-file.txt");
  auto drive = Open();
  // Notes are produced by listings, so none exist right after opening.
  EXPECT_EQ(drive->TakeNotes(), "");
  const auto listed = ListOk(*drive, dir);
  const struct {
    const char* name;
    uint8_t attribute;
  } cases[] = {
      {"ABCDEFG", kDirectory},    {"ABCDEFGH", kDirectory | kSystem},
      {"ZZ.EXT", kDirectory},     {"ABCDEFGH.X", kDirectory | kSystem},
      {"LONG-F~1.TXT", kArchive},
  };
  for (const auto& c : cases) {
    const DosEntry* entry = Named(listed, c.name);
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(entry->attribute, c.attribute) << c.name;
  }
  // A walk's search, which asks for directories but not system entries, never sees them.
  EXPECT_EQ(Names(ListOk(*drive, dir, SearchFilter("*.*", kDirectory))),
            (std::vector<std::string>{".", "..", "ABCDEFG", "LONG-F~1.TXT", "ZZ.EXT"}));
  const std::string note = drive->TakeNotes();
  // Both too-deep directories are counted, and the note names the first by its host path.
  // TakeNotes drains the notes, so the next call is empty.
  EXPECT_EQ(note, "2 directories were passed by, too deep for a DOS path; the first: " + host +
                      "/abcdefgh");
  EXPECT_EQ(drive->TakeNotes(), "");
}

// A long-name search hands out each host name beside its DOS name, matches patterns with
// either, and passes nothing by for its depth: every directory of the deep tree is entered.
TEST_F(HostDriveTest, ALongNameSearchGivesHostNamesAndPassesNothingBy) {
  // Fourteen levels of nine-character DOS components give 126 characters, one past the limit. The
  // long-name search must still enter the deepest one.
  std::string host = folder_.path();
  DirPath dir;
  for (int level = 0; level < 14; ++level) {
    const std::string name = "Level " + std::to_string(100 + level);  // LEVEL1~1 ...
    host += "/" + name;
    MakeDirectory(host);
    // A fresh drive at every level, so each level is reached from scratch by the DOS names
    // gathered so far.
    auto drive = Open();
    const auto listed =
        ListOk(*drive, dir, SearchFilter("level 1*", kDirectory, SearchFilter::Names::kLong));
    ASSERT_EQ(listed.size(), 1u) << host;
    const DosEntry& entry = listed.back();
    EXPECT_EQ(entry.long_name, name);
    EXPECT_EQ(entry.attribute, kDirectory) << "passed by at level " << level;
    // The alias from the listing extends the path used at the next level.
    dir.push_back(entry.name);
  }
  MakeFile(host + "/Package.JSON");
  auto drive = Open();
  EXPECT_EQ(drive->CheckDirectory(dir), 0);
  const auto listed =
      ListOk(*drive, dir, SearchFilter("*.json", kDirectory, SearchFilter::Names::kLong));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].long_name, "Package.JSON");
  // The long name matches "*.json" while the alias keeps the usual rule: base cut to six plus ~1,
  // extension cut to JSO.
  EXPECT_EQ(listed[0].name, "PACKAG~1.JSO");
  EXPECT_EQ(drive->TakeNotes(), "");
}

// A bind mount of a directory of the same file system is another mount: its root lists as
// empty and nothing below it is reached, however the drive gets there.
TEST_F(HostDriveTest, ABindMountInsideTheDriveListsAsEmpty) {
  MakeDirectory(Path("drive"));
  MakeDirectory(Path("drive/mnt"));
  MakeDirectory(Path("outside"));
  MakeDirectory(Path("outside/inner"));
  MakeFile(Path("outside/secret.txt"));
  // A bind mount needs privileges the test may not have, so a failure skips the test.
  if (std::system(("mount --bind '" + Path("outside") + "' '" + Path("drive/mnt") + "' 2>/dev/null")
                      .c_str()) != 0) {
    GTEST_SKIP() << "mount --bind is not allowed here";
  }
  // The destructor unmounts at the end of the test, even on an early return.
  struct Unmount {
    std::string path;
    ~Unmount() { std::system(("umount '" + path + "'").c_str()); }
  } unmount{Path("drive/mnt")};
  // Runs once with one host thread and once with two, and both must stop at the mount.
  for (const char* threads : {"1", "2"}) {
    auto drive = Open(Path("drive"), threads[0] == '1' ? HostThreads::kOne : HostThreads::kTwo);
    EXPECT_EQ(Names(ListOk(*drive, {})), std::vector<std::string>{"MNT"});
    EXPECT_EQ(drive->CheckDirectory({"MNT"}), 0);
    EXPECT_EQ(Names(ListOk(*drive, {"MNT"})), (std::vector<std::string>{".", ".."})) << threads;
    EXPECT_EQ(drive->CheckDirectory({"MNT", "INNER"}), kPathNotFound) << threads;
    std::vector<DosEntry> entries;
    EXPECT_EQ(drive->ListDirectory({"MNT", "INNER"}, SearchFilter::All(), &entries), kPathNotFound);
  }
}

// A directory that cannot be entered is named by where it is or was on the host.
// A walk's pending directories, however many there are, are opened as the search of their
// parent listed them: a sibling made meanwhile, which shifts the aliases of any new listing,
// changes nothing, and every directory is the one its alias named when it was listed.
TEST_F(HostDriveTest, ListedSubdirectoriesStayTheDirectoriesTheListingShowed) {
  // Each directory holds one file named after its index, so a listing can tell which host
  // directory it opened.
  constexpr int kCount = 70000;  // more than any table of the drive's holds at once
  std::vector<std::string> names;
  char name[32];
  for (int i = 0; i < kCount; ++i) {
    std::snprintf(name, sizeof name, "d x %05d", i);
    names.push_back(name);
    MakeDirectory(Path(name));
    std::snprintf(name, sizeof name, "/F%05d.TXT", i);
    MakeFile(Path(names.back() + name));
  }
  // The aliases as the listing gives them, and so the file each directory must hold.
  const std::vector<std::string> aliases = AssignShortNames(names);
  std::unordered_map<std::string, int> number_of;
  for (int i = 0; i < kCount; ++i) number_of[aliases[i]] = i;

  auto drive = Open("", HostThreads::kOne);
  const std::vector<DosEntry> listed = ListOk(*drive, {}, SearchFilter("*.*", kDirectory));
  ASSERT_EQ(listed.size(), static_cast<std::size_t>(kCount));
  // This new name sorts among the others and pushes later names onto different alias numbers.
  MakeDirectory(Path("d x 00000a"));  // a fresh listing now gives every later name another alias

  int wrong = 0;
  // Counts down from the last index; "i-- > 0" stops at zero without wrapping the unsigned index.
  for (std::size_t i = listed.size(); i-- > 0;) {
    std::snprintf(name, sizeof name, "F%05d.TXT", number_of.at(listed[i].name));
    const std::vector<DosEntry> inside = ListOk(*drive, {listed[i].name});
    // inside[2] is the only file, after the two dot entries.
    if (inside.size() != 3 || inside[2].name != name) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

// Out of descriptors, a listed directory fails with code 4 and is named by its real host path;
// once descriptors are free again it is the directory the listing showed, not the one that a
// new listing gives its alias.
TEST_F(HostDriveTest, AListedDirectoryThatCannotBeOpenedIsNamedByItsHostPathAndFoundLater) {
  MakeDirectory(Path("stable"));
  MakeDirectory(Path("stable/s191"));
  MakeDirectory(Path("stable/s191/sub"));
  MakeDirectory(Path("stable/s191/a long dir 2"));
  MakeFile(Path("stable/s191/a long dir 2/two.txt"));
  auto drive = Open("", HostThreads::kOne);
  ListOk(*drive, {});
  ListOk(*drive, {"STABLE"});
  ASSERT_NE(Named(ListOk(*drive, {"STABLE", "S191"}), "A_LONG~1"), nullptr);
  MakeDirectory(Path("stable/s191/a long dir 1"));  // A_DIR~1 in any new listing

  struct rlimit original;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  // Open returns the lowest free descriptor number. Setting the soft limit to it leaves no number
  // below the limit free, so the next open fails.
  const int lowest_free = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  struct rlimit limit = original;
  limit.rlim_cur = static_cast<rlim_t>(lowest_free);  // no descriptor left to open
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  std::unique_ptr<DirectorySearch> search;
  // Both searches run while no descriptor can be opened; the second names the listed directory
  // whose alias a new listing would give to "a long dir 1".
  const uint16_t sub = drive->StartSearch({"STABLE", "S191", "SUB"}, SearchFilter::All(), &search);
  const uint16_t dir =
      drive->StartSearch({"STABLE", "S191", "A_LONG~1"}, SearchFilter::All(), &search);
  // Restored before the checks, so the listing below can open directories again.
  setrlimit(RLIMIT_NOFILE, &original);

  EXPECT_EQ(sub, kTooManyOpenFiles);
  EXPECT_EQ(drive->HostPath({"STABLE", "S191", "SUB"}), Path("stable/s191/sub"));
  EXPECT_EQ(dir, kTooManyOpenFiles);
  // The host path is the directory the earlier listing showed under this alias, not the one a new
  // listing would give it.
  EXPECT_EQ(drive->HostPath({"STABLE", "S191", "A_LONG~1"}), Path("stable/s191/a long dir 2"));
  // With descriptors free again, the same alias opens the original directory holding two.txt.
  EXPECT_NE(Named(ListOk(*drive, {"STABLE", "S191", "A_LONG~1"}), "TWO.TXT"), nullptr);
}

TEST_F(HostDriveTest, HostPathNamesWhereADirectoryWas) {
  MakeDirectory(Path("one"));
  MakeDirectory(Path("one/gone"));
  auto drive = Open();
  // Before any lookup, the empty DOS path maps to the root folder itself.
  EXPECT_EQ(drive->HostPath({}), folder_.path());  // before anything failed
  ListOk(*drive, {});
  ListOk(*drive, {"ONE"});
  ASSERT_EQ(rmdir(Path("one/gone").c_str()), 0);
  EXPECT_EQ(drive->CheckDirectory({"ONE", "GONE"}), kPathNotFound);
  // A directory known from a listing keeps its host path after it is removed.
  EXPECT_EQ(drive->HostPath({"ONE", "GONE"}), Path("one/gone"));
  EXPECT_EQ(drive->CheckDirectory({"ONE", "NEVER", "THERE"}), kPathNotFound);
  // Components the drive never saw are appended as given, under the deepest known directory.
  EXPECT_EQ(drive->HostPath({"ONE", "NEVER", "THERE"}), Path("one/NEVER/THERE"));
  EXPECT_EQ(drive->HostPath({}), folder_.path());
}

TEST_F(HostDriveTest, OpeningAMissingRootOrAFileFails) {
  MakeFile(Path("file"));
  for (const std::string& root : {Path("missing"), Path("file")}) {
    std::string error;
    EXPECT_EQ(OpenHostDrive(root, &error), nullptr);
    // The error text must name the root that failed.
    EXPECT_NE(error.find(root), std::string::npos) << error;
  }
}

TEST(VolumeLabelOfDeviceTest, NamesTheLinkThatResolvesToTheDevice) {
  TempFolder folder;
  const dev_t device = makedev(7, 200);
  // Making a block device node needs privileges, so failure here skips the test.
  if (mknod((folder / "node").c_str(), S_IFBLK | 0600, device) != 0) {
    GTEST_SKIP() << "cannot make a block device node here";
  }
  ASSERT_EQ(mknod((folder / "other").c_str(), S_IFBLK | 0600, makedev(7, 201)), 0);
  MakeDirectory(folder / "by-label");
  // As the expectation shows, the \x20 and \x2f escapes in a link name come out as a space and a
  // slash in the label.
  ASSERT_EQ(symlink("../node", (folder / "by-label/WORK\\x20DISK\\x2fA").c_str()), 0);
  ASSERT_EQ(symlink("../other", (folder / "by-label/A VERY LONG LABEL").c_str()), 0);
  ASSERT_EQ(symlink("../missing", (folder / "by-label/BROKEN").c_str()), 0);

  EXPECT_EQ(VolumeLabelOfDevice(device, folder / "by-label"), "WORK DISK/A");
  // The label is cut to its first 11 characters.
  EXPECT_EQ(VolumeLabelOfDevice(makedev(7, 201), folder / "by-label"), "A VERY LONG");
  // No link resolves to this device, so the label is empty; the broken link does not stop the
  // search.
  EXPECT_EQ(VolumeLabelOfDevice(makedev(7, 202), folder / "by-label"), "");
  // A missing label folder gives an empty label, not an error.
  EXPECT_EQ(VolumeLabelOfDevice(device, folder / "no-such-folder"), "");
}

}  // namespace
}  // namespace fresh
