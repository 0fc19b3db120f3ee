#include "platform/host_session.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/break.h"
#include "platform/dos_path.h"
#include "platform/dos_services.h"
#include "platform/fat_drive.h"
#include "platform/host_drive.h"
#include "platform/linux/fd_output_stream.h"
#include "platform/linux/host_listing.h"
#include "platform/linux/mount_identity.h"
#include "platform/linux/signal_handlers.h"
#include "platform/linux/system_clock.h"
#include "platform/linux/terminal_keyboard.h"
#include "platform/linux/unique_fd.h"
#include "platform/short_alias.h"

extern char** environ;

namespace fresh {
namespace {

constexpr std::string_view kDrivePrefix = "FRESH_DRIVE_";
constexpr std::string_view kCurrentDriveName = "FRESH_CURRENT_DRIVE";
constexpr std::string_view kHostThreadsName = "FRESH_HOST_THREADS";
constexpr std::string_view kLongNamesName = "FRESH_LONG_NAMES";
// "IMAGE,partition=N" chooses partition N of a disk image or device.
constexpr std::string_view kPartitionSuffix = ",partition=";
constexpr int kMaxPartitionNumber = 99999;

// The longest current directory DOS keeps: drive, colon, backslash and 63 more.
constexpr std::size_t kCurrentDirectoryLimit = 66;

struct Settings {
  std::array<std::string, kDriveCount> paths;  // empty: not set
  int current_drive = -1;
  HostThreads threads = HostThreads::kAuto;  // "1" kOne, "2" kTwo; any other value is kAuto
  bool long_names = false;                   // "1" only
};

std::string ParseSettings(const char* const* environment, Settings* settings) {
  for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = text.substr(0, equals);
    const std::string_view value = text.substr(equals + 1);
    if (value.empty()) continue;
    if (name.starts_with(kDrivePrefix)) {
      const std::string_view letter = name.substr(kDrivePrefix.size());
      if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z') {
        return std::string(name) + ": the drive letter after FRESH_DRIVE_ must be one of A to Z";
      }
      settings->paths[letter[0] - 'A'] = std::string(value);
    } else if (name == kCurrentDriveName) {
      const char letter = static_cast<char>(value[0] & ~0x20);
      if (letter < 'A' || letter > 'Z' || value.size() > 2 ||
          (value.size() == 2 && value[1] != ':')) {
        return std::string(text) + ": not a drive letter";
      }
      settings->current_drive = letter - 'A';
    } else if (name == kHostThreadsName) {
      settings->threads = value == "1"   ? HostThreads::kOne
                          : value == "2" ? HostThreads::kTwo
                                         : HostThreads::kAuto;
    } else if (name == kLongNamesName) {
      settings->long_names = value == "1";
    }
  }
  return "";
}

// Splits a setting of the form "PATH,partition=N" into its path and number. False when `value`
// has no such suffix; true with *error set when N is not a partition number.
bool SplitPartitionSetting(std::string_view value, std::string* path, int* partition,
                           std::string* error) {
  const std::size_t at = value.rfind(kPartitionSuffix);
  if (at == std::string_view::npos || at == 0) return false;
  *path = std::string(value.substr(0, at));
  const std::string_view digits = value.substr(at + kPartitionSuffix.size());
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9' || number > kMaxPartitionNumber) {
      number = 0;
      break;
    }
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > kMaxPartitionNumber) {
    *error = "the number after ,partition= must be a partition number, from 1 up";
  }
  *partition = number;
  return true;
}

// The highest ancestor of `path` (canonical, absolute) on the same mount: the root of a bind
// mount, too, though its file system goes on above it.
std::string MountPointOf(const std::string& path) {
  MountIdentity mount;
  if (!MountIdentityOfPath(path.c_str(), &mount)) return path;
  std::string current = path;
  while (current != "/") {
    const std::size_t slash = current.rfind('/');
    const std::string parent = slash == 0 ? "/" : current.substr(0, slash);
    MountIdentity parent_mount;
    if (!MountIdentityOfPath(parent.c_str(), &parent_mount) || !parent_mount.SameMount(mount)) {
      break;
    }
    current = parent;
  }
  return current;
}

std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// Whether a host drive reaches a host directory, and by which DOS path.
enum class Reach {
  kFound,     // *dir is its DOS path
  kOutside,   // not below the root, or behind another mount (which the drive lists as empty)
  kUnlisted,  // below the root, but a directory on the way cannot be listed (it may be searched
              // without being read) or gave it no DOS name: its DOS path cannot be learned
};

// The DOS path, on a host drive rooted at `root`, of the host directory `path`, both canonical
// and absolute. The names are the drive's own, from the same listing of each directory.
Reach HostPathToDirPath(const std::string& root, const std::string& path, DirPath* dir) {
  std::string_view rest = path;
  if (root == "/") {
    if (rest == "/") rest = {};  // the root itself
  } else {
    if (!rest.starts_with(root) || (rest.size() > root.size() && rest[root.size()] != '/')) {
      return Reach::kOutside;
    }
    rest.remove_prefix(root.size());
  }
  MountIdentity root_mount;
  if (!MountIdentityOfPath(root.c_str(), &root_mount)) return Reach::kOutside;
  std::string host = root;
  dir->clear();
  DirentBuffer buffer(32 * 1024);
  HostListing listing;
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the "/"
    const std::size_t slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // Another mount on the way, a bind mount included, lists as empty: nothing below it is
    // reached, whatever its parent lists.
    const std::string below = JoinHostPath(host, name);
    struct stat status;
    MountIdentity mount;
    if (lstat(below.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        !MountIdentityOfPath(below.c_str(), &mount) || !mount.SameMount(root_mount)) {
      return Reach::kOutside;
    }
    const UniqueFd fd(open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || listing.Read(fd.get(), &buffer) != 0) return Reach::kUnlisted;
    std::size_t i = 0;
    while (i < listing.size() && listing.host_view(i) != name) ++i;
    if (i == listing.size()) return Reach::kUnlisted;  // a name left without a DOS name
    host = below;
    dir->emplace_back(listing.dos_name(i));
  }
  return Reach::kFound;
}

void OnBreakSignal(int) { RequestBreak(); }

// What the standard output is on the host: a file's path, "pipe:[1234]", "/dev/full".
std::string StandardOutputName() {
  char name[PATH_MAX];
  const ssize_t length = readlink("/proc/self/fd/1", name, sizeof name - 1);
  return length > 0 ? std::string(name, static_cast<std::size_t>(length)) : std::string();
}

// Fills each closed one of descriptors 0 to 2 with /dev/null, so that no file the run opens
// takes its place (a drive's root as standard input, the terminal as standard output). Returns
// whether standard output was closed.
bool FillClosedStandardDescriptors() {
  bool output_closed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) output_closed = true;
    // The lower ones are open: the lowest free descriptor is this one.
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  return output_closed;
}

// A pipe or a socket has a reader, a pager say, that owns the keyboard.
bool OutputHasAReader(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

}  // namespace

std::string BuildMountTable(const char* const* environment, const std::string& working_directory,
                            MountTable* table) {
  Settings settings;
  if (std::string error = ParseSettings(environment, &settings); !error.empty()) return error;
  table->long_names = settings.long_names;
  std::array<std::string, kDriveCount> host_roots;  // canonical root of each host drive
  for (int index = 0; index < kDriveCount; ++index) {
    const std::string& path = settings.paths[index];
    const std::string name = std::string(kDrivePrefix) + static_cast<char>('A' + index);
    std::string error;
    if (path.empty()) {
      if (index != 2) continue;
      if (working_directory.empty()) {
        return "cannot find the working directory; set FRESH_DRIVE_C to a directory";
      }
      host_roots[index] = MountPointOf(working_directory);
      table->drives[index] =
          OpenHostDrive(host_roots[index], &error, {.threads = settings.threads});
      if (table->drives[index] == nullptr) return "drive C: " + error;
      continue;
    }
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
      const int missing = errno;
      // An existing path as given always wins; only then is a partition suffix looked for.
      std::string image;
      int partition = kDefaultPartition;
      if (!SplitPartitionSetting(path, &image, &partition, &error)) {
        return name + ": " + path + ": " + std::strerror(missing);
      }
      if (!error.empty()) return name + ": " + path + ": " + error;
      if (stat(image.c_str(), &status) != 0) {
        return name + ": " + image + ": " + std::strerror(errno);
      }
      if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) {
        return name + ": " + image +
               ": a partition is chosen only on an image file or block device";
      }
      table->drives[index] = OpenFatDrive(image, partition, &error);
      if (table->drives[index] == nullptr) return name + ": " + error;
      continue;
    }
    if (S_ISDIR(status.st_mode)) {
      table->drives[index] = OpenHostDrive(path, &error, {.threads = settings.threads});
      host_roots[index] = Canonical(path);
    } else if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
      table->drives[index] = OpenFatDrive(path, &error);
    } else {
      return name + ": " + path + ": neither a directory nor an image file or block device";
    }
    if (table->drives[index] == nullptr) return name + ": " + error;
  }

  int deepest = -1;
  // Why a drive that holds the working directory cannot have it as its current directory: its
  // DOS path would be too long, or cannot be learned. Empty when none is held so.
  std::string unreached;
  for (int index = 0; index < kDriveCount; ++index) {
    table->directories[index].clear();
    if (host_roots[index].empty() || working_directory.empty()) continue;
    DirPath dir;
    const Reach reach = HostPathToDirPath(host_roots[index], working_directory, &dir);
    if (reach == Reach::kOutside) continue;
    if (reach == Reach::kUnlisted) {
      if (unreached.empty()) {
        unreached = "whose DOS path cannot be learned: a directory above it cannot be listed";
      }
      continue;
    }
    if (!settings.long_names && FormatDirectory(index, dir).size() > kCurrentDirectoryLimit) {
      unreached = "too deep for a DOS path";
      continue;
    }
    if (table->drives[index]->CheckDirectory(dir) != 0) continue;
    table->directories[index] = dir;
    if (deepest < 0 || host_roots[index].size() > host_roots[deepest].size()) deepest = index;
  }

  // A working directory that no drive can make current (too deep for a DOS path, or below a
  // directory that cannot be listed) gets a drive of its own, as DOS's SUBST gives one, so
  // that a run lists it rather than a cut path or another place.
  if (deepest < 0 && !unreached.empty()) {
    int letter = 3;  // D:
    while (letter < kDriveCount && table->drives[letter] != nullptr) ++letter;
    if (letter == kDriveCount) {
      return "the working directory, " + working_directory + ", " + unreached +
             ", and no drive letter is free to stand for it";
    }
    std::string error;
    table->drives[letter] =
        OpenHostDrive(working_directory, &error, {.labelled = false, .threads = settings.threads});
    if (table->drives[letter] == nullptr) return "the working directory: " + error;
    deepest = letter;
    table->note = std::string("drive ") + static_cast<char>('A' + letter) + ": is " +
                  working_directory + ", " + unreached;
  }

  if (settings.current_drive >= 0) {
    if (table->drives[settings.current_drive] == nullptr) {
      return std::string(kCurrentDriveName) + "=" +
             static_cast<char>('A' + settings.current_drive) + ": no such drive is set";
    }
    table->current_drive = settings.current_drive;
  } else {
    table->current_drive = deepest >= 0 ? deepest : kDriveC;
  }
  return "";
}

struct HostSession::TakenSignals {
  SignalHandlers handlers;

  ~TakenSignals() {
    // A break that comes once the run is over must not end the process by the default action
    // (a hang-up sends SIGHUP again when the shell goes): the status is decided. They stay
    // blocked, so what comes now waits until the process ends, and is then dropped.
    const sigset_t breaks = BreakSignalSet();
    sigprocmask(SIG_BLOCK, &breaks, nullptr);
    handlers.GiveAllBack();
  }
};

// No memory is left to build the session: say so with what needs none, and end as a run does
// that runs out of memory.
[[noreturn]] static void OutOfMemoryWhileStarting() {
  constexpr std::string_view kMessage = ": out of memory while starting\n";
  // No allocation here: the name is cut and its control bytes (C0, C1, DEL) replaced in place.
  char program[256];
  std::size_t length = 0;
  for (const char* c = program_invocation_short_name; *c != '\0' && length < sizeof program; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    program[length++] = byte < 0x20 || (byte >= 0x7F && byte <= 0x9F) ? '_' : *c;
  }
  (void)!write(STDERR_FILENO, program, length);
  (void)!write(STDERR_FILENO, kMessage.data(), kMessage.size());
  _exit(203);
}

HostSession::HostSession(int argc, char** argv, KeyboardUse keyboard)
    : outer_new_handler_(std::set_new_handler(OutOfMemoryWhileStarting)),
      signals_(std::make_unique<TakenSignals>()) {
  const bool output_closed = FillClosedStandardDescriptors();
  std::string working_directory;
  if (char* cwd = getcwd(nullptr, 0)) {
    working_directory = cwd;
    free(cwd);
  }
  MountTable table;
  const char* name = argc > 0 && argv[0] != nullptr ? argv[0] : "fresh";
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  // The program's name and the settings are the user's text: shown as names are, so that no
  // control or bidirectional mark in them reaches the terminal.
  const std::string program = ShownText(name);
  const std::string error = BuildMountTable(environ, working_directory, &table);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), ShownText(error).c_str());
    std::exit(2);
  }

  // No SA_RESTART: a break must end a blocked read or write.
  constexpr auto kNoRestart = SignalHandlers::Restart::kNo;
  SignalHandlers& handlers = signals_->handlers;
  // A break signal the parent left ignored (a background job's SIGINT, nohup's SIGHUP) stays so.
  for (const int signal : kBreakSignals) {
    handlers.TakeUnlessIgnored(signal, OnBreakSignal, kNoRestart);
  }
  handlers.Take(SIGPIPE, SIG_IGN, kNoRestart);
  handlers.Take(SIGXFSZ, SIG_IGN, kNoRestart);

  // A closed standard output stays closed to the program: each write fails (code 6).
  standard_output_ = NewFdOutputStream(output_closed ? -1 : STDOUT_FILENO, false);
  standard_error_ = NewFdOutputStream(STDERR_FILENO, false);
  const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  screen_ = tty >= 0 ? NewFdOutputStream(tty, true) : NewDiscardingStream();
  clock_ = NewSystemClock();
  if (keyboard == KeyboardUse::kTerminal && !OutputHasAReader(STDOUT_FILENO)) {
    std::unique_ptr<TerminalKeyboard> terminal = OpenTerminalKeyboard();
    terminal_ = terminal.get();
    keyboard_ = std::move(terminal);
  } else {
    keyboard_ = NewAbsentKeyboard();
  }

  platform_ = std::make_unique<Platform>(Platform::Devices{
      standard_output_.get(), screen_.get(), keyboard_.get(), clock_.get(), standard_error_.get()});
  platform_->set_message_prefix(program + ": ");
  // A closed standard output is named as such, not by the placeholder put in its place.
  platform_->set_standard_output_name(output_closed ? "it was closed" : StandardOutputName());
  if (!table.note.empty()) platform_->WriteMessage(table.note);
  for (int index = 0; index < kDriveCount; ++index) {
    if (table.drives[index] == nullptr) continue;
    platform_->MountDrive(index, std::move(table.drives[index]));
    platform_->set_current_directory(index, std::move(table.directories[index]));
  }
  platform_->set_current_drive(table.current_drive);

  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
    if (tail.size() > kCommandTailLimit) break;
  }
  platform_->set_command_tail(tail);
  if (table.long_names) {
    platform_->set_long_names(true);
    platform_->set_long_arguments(std::vector<std::string>(argv + 1, argv + argc));
  }
  platform_->SetReleaseHook([this] { ReleaseTerminal(); });
  std::set_new_handler(outer_new_handler_);
}

HostSession::~HostSession() {
  ReleaseTerminal();
  signals_.reset();  // after the terminal, so a signal now finds the terminal restored
}

void HostSession::ReleaseTerminal() {
  if (terminal_ != nullptr) terminal_->RestoreTerminal();
}

}  // namespace fresh
