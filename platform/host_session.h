// The Linux process around a program run: it builds the platform from the command line, the
// environment's mount table, standard output, the terminal and the clock, takes the signals
// that become a break, and gives everything back at the end. A program's main reads:
//
//   int main(int argc, char** argv) {
//     fresh::HostSession host(argc, argv, fresh::HostSession::KeyboardUse::kTerminal);
//     return fresh::RunProgram(host.platform(), fresh::FreshScanMain);
//   }
#ifndef FRESH_PLATFORM_HOST_SESSION_H_
#define FRESH_PLATFORM_HOST_SESSION_H_

#include <array>
#include <memory>
#include <new>
#include <string>

#include "platform/devices.h"
#include "platform/drive.h"
#include "platform/platform.h"

namespace fresh {

class TerminalKeyboard;

// The drives of a run as the environment sets them, before they are mounted.
struct MountTable {
  std::array<std::unique_ptr<Drive>, kDriveCount> drives;
  std::array<DirPath, kDriveCount> directories;  // each drive's current directory
  int current_drive = kDriveC;
  std::string note;  // a line for the standard error, or empty
  bool long_names = false;
};

// Builds the mount table from `environment` (NAME=value strings, ending with a null pointer)
// and the process's working directory `working_directory` (canonical and absolute; empty when
// it cannot be known). Returns an empty string, or a message for the user naming the setting
// that is wrong, and then *table is not to be used.
//
// - FRESH_DRIVE_<letter>=<path>, letter A to Z, maps the drive to a host directory (a host
//   drive) or to a regular file or block device (a FAT image). A path that does not exist, that
//   is something else, or that cannot be opened as that kind of drive is an error. A disk
//   image or device with a partition table gives its first FAT partition (see fat_disk.h);
//   "<path>,partition=<N>" gives its partition N instead, unless a file of that whole name
//   exists, which is then that file.
// - Without FRESH_DRIVE_C, C: is the file system holding the working directory, rooted at its
//   mount point: the highest ancestor of the working directory on the same mount.
// - A host drive whose root holds the working directory, and can reach it on its own mount by
//   a DOS path of at most 66 characters (the longest current directory), starts there (in the
//   DOS names it lists); every other drive starts at its root, and does not count as holding it.
// - When no drive holds the working directory only because the path would be too long, the
//   first letter from D: that is not set stands for the working directory itself, as DOS's
//   SUBST makes a drive: without a label, current unless FRESH_CURRENT_DRIVE says otherwise;
//   table->note then says so.
// - FRESH_CURRENT_DRIVE=<letter> (or <letter>:) names the current drive, which must be set;
//   without it the current drive is the one whose root holds the working directory (the
//   deepest root, then the first letter), else C:.
// - FRESH_HOST_THREADS=1 keeps every host drive to the program's thread, =2 gives each a second
//   thread that reads ahead; unset or any other value, HostThreads::kAuto (see host_drive.h).
// - FRESH_LONG_NAMES=1 turns long names on for the run (Platform::long_names); any other value
//   leaves them off. With long names a working directory needs no DOS path of 66 characters:
//   the drive whose root holds it starts there however deep it lies.
// - A setting with an empty value counts as not set.
std::string BuildMountTable(const char* const* environment, const std::string& working_directory,
                            MountTable* table);

class HostSession {
 public:
  enum class KeyboardUse { kNone, kTerminal };

  // Builds the platform of a real run. Descriptors 0 to 2 that are closed are first filled
  // with /dev/null, so that nothing the run opens takes their place; a closed standard output
  // stays closed to the program (every write fails with code 6). Then come the mount table of
  // BuildMountTable (on an error it
  // writes "<program>: <message>" to standard error and exits with status 2, before anything
  // else is touched), the command tail (argv[1..] joined by single spaces, cut to 127
  // characters), standard output (fd 1), the screen (/dev/tty, or nothing when there is no
  // terminal), the local clock and, with kTerminal, the terminal keyboard (see
  // linux/terminal_keyboard.h), unless standard output is a pipe or a socket, whose reader (a
  // pager) owns the keyboard: the terminal is then not touched. With kNone, or without the
  // terminal, no key is ever waiting.
  //
  // Signals: SIGINT, SIGTERM and SIGHUP request a break (without SA_RESTART, so a blocked call
  // returns); one that the parent left ignored (SIGINT of a background job, SIGHUP under nohup)
  // stays ignored. SIGPIPE and SIGXFSZ
  // are ignored, so that a write to a closed pipe or past the file size limit fails like any
  // other write. The terminal's mode is given back when the run releases its handlers
  // (Platform::ReleaseHandlers) and in any case by the destructor, which also gives back every
  // signal disposition it took. It blocks SIGINT, SIGTERM and SIGHUP first and leaves them
  // blocked: the run's status is decided, and a break that comes now (a hang-up's second SIGHUP)
  // must not end the process by the default action.
  //
  // An allocation that fails while the session is being built ends the process with status
  // 203 and a line on standard error, as exhausted memory ends a run.
  HostSession(int argc, char** argv, KeyboardUse keyboard);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  Platform& platform() { return *platform_; }

 private:
  struct TakenSignals;  // the dispositions taken, to be given back
  void ReleaseTerminal();

  // While the session is being built, a failed allocation ends the process with status 203 (no
  // run has started to report it); this is the handler that was there before.
  std::new_handler outer_new_handler_;
  std::unique_ptr<OutputStream> standard_output_;
  std::unique_ptr<OutputStream> screen_;
  std::unique_ptr<OutputStream> standard_error_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<fresh::Keyboard> keyboard_;
  TerminalKeyboard* terminal_ = nullptr;  // keyboard_, when it is a terminal keyboard
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<TakenSignals> signals_;
};

}  // namespace fresh

#endif  // FRESH_PLATFORM_HOST_SESSION_H_
