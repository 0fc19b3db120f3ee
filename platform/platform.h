// The machine a run sees: its drive table with one current directory per drive, the current
// drive, the command tail, its devices, the pending I/O error and the break. A program reaches
// it only through the DOS services (dos_services.h), which act on the installed platform.
#ifndef FRESH_PLATFORM_PLATFORM_H_
#define FRESH_PLATFORM_PLATFORM_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices.h"
#include "platform/drive.h"

namespace fresh {

// Drive numbers: 0 is A:, 2 is C:, the drive a session starts on when nothing else says.
inline constexpr int kDriveCount = 26;
inline constexpr int kDriveA = 0;
inline constexpr int kDriveC = 2;
// The command tail's length at most, as in the program segment prefix.
inline constexpr std::size_t kCommandTailLimit = 127;
// The bytes of all the arguments of a long-name run at most.
inline constexpr std::size_t kLongArgumentsLimit = 65536;

// Thrown by Platform::EndProcess to end a run; caught by RunProgram (support/run.h) so that the
// end of a run is a return, observable by tests, and not the end of the process.
struct RunEnded {
  uint16_t status;
};

class Platform {
 public:
  struct Devices {
    OutputStream* standard_output = nullptr;
    OutputStream* screen = nullptr;  // the console, for text that bypasses redirection
    Keyboard* keyboard = nullptr;
    Clock* clock = nullptr;
    // Where the run-time error report goes when the standard output cannot take it; optional.
    OutputStream* standard_error = nullptr;
  };

  explicit Platform(Devices devices);
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // Drive table. `index` counts A as 0. A mounted drive starts at its root.
  void MountDrive(int index, std::unique_ptr<Drive> drive);
  Drive* drive(int index) const;  // nullptr when none is mounted (or the index is out of range)

  int current_drive() const { return current_drive_; }
  void set_current_drive(int index) { current_drive_ = index; }
  const DirPath& current_directory(int index) const { return current_directories_.at(index); }
  void set_current_directory(int index, DirPath dir) {
    current_directories_.at(index) = std::move(dir);
  }

  // The command tail; anything past kCommandTailLimit characters is dropped.
  void set_command_tail(std::string_view tail) {
    command_tail_ = tail.substr(0, kCommandTailLimit);
  }
  const std::string& command_tail() const { return command_tail_; }

  // Long names (an opt-in of the user's): entries carry their long names, paths follow the
  // host's limits, and the arguments are the words the program was given, each whole (a name
  // with a space in it is one argument), rather than the command tail's words.
  bool long_names() const { return long_names_; }
  void set_long_names(bool on) { long_names_ = on; }
  // The words of a long-name run; those past kLongArgumentsLimit bytes in all are dropped.
  void set_long_arguments(std::vector<std::string> words);
  const std::vector<std::string>& long_arguments() const { return long_arguments_; }

  OutputStream& standard_output() const { return *devices_.standard_output; }
  OutputStream& screen() const { return *devices_.screen; }
  Keyboard& keyboard() const { return *devices_.keyboard; }
  Clock& clock() const { return *devices_.clock; }
  OutputStream* standard_error() const { return devices_.standard_error; }

  // The error that a failed write or directory change left for the next I/O check; 0 if none.
  uint16_t pending_io_error() const { return pending_io_error_; }
  void set_pending_io_error(uint16_t code) { pending_io_error_ = code; }

  // What failed, in words for the user ("cannot enter D:\\GONE (host path /srv/gone)"), when
  // a run-time error report ends the run: set with the pending error that it explains.
  const std::string& failure() const { return failure_; }
  void set_failure(std::string failure) { failure_ = std::move(failure); }

  // How the standard output is known on the host ("/var/log/out.txt", "pipe:[1234]"), for the
  // failure of a write to it; may be empty.
  const std::string& standard_output_name() const { return standard_output_name_; }
  void set_standard_output_name(std::string name) { standard_output_name_ = std::move(name); }

  // The start of each line the platform writes to the standard error ("freshscan: ").
  void set_message_prefix(std::string prefix) { message_prefix_ = std::move(prefix); }

  // Writes `line` and a line end to the standard error, after the message prefix; nothing when
  // there is no standard error. The line may hold untrusted text (host paths, settings): it is
  // written as ShownText (short_alias.h) shows it.
  void WriteMessage(std::string_view line);

  // The second code of an extended key, held for the next read; -1 when none is held.
  int held_scan_code() const { return held_scan_code_; }
  void set_held_scan_code(int code) { held_scan_code_ = code; }

  // Break handling. A run routes the break to its own stop with SetBreakHandler. PollBreak acts
  // on a break requested since the last poll (see RequestBreak in break.h): it calls the
  // handler, or ends the process with status 255 when there is none. Every DOS service polls.
  void SetBreakHandler(std::function<void()> handler) { break_handler_ = std::move(handler); }
  void PollBreak();
  void HandleBreak();

  // What the run took over from the system (terminal mode, break handling) and gives back at
  // its end. The host sets the hook; ReleaseHandlers runs it at most once per run.
  void SetReleaseHook(std::function<void()> hook) { release_hook_ = std::move(hook); }
  void ReleaseHandlers();

  // Ends the run with `status` by throwing RunEnded. First the drives' notes (Drive::TakeNotes)
  // go to the standard error, so that a run says at its end what it passed by.
  [[noreturn]] void EndProcess(uint16_t status);

  // Prepares a new run: no pending error or failure, no held key, no break handler, handlers
  // taken.
  void StartRun();

 private:
  Devices devices_;
  std::array<std::unique_ptr<Drive>, kDriveCount> drives_;
  std::array<DirPath, kDriveCount> current_directories_;
  int current_drive_ = kDriveC;
  std::string command_tail_;
  bool long_names_ = false;
  std::vector<std::string> long_arguments_;
  uint16_t pending_io_error_ = 0;
  std::string failure_;
  std::string standard_output_name_;
  std::string message_prefix_;
  int held_scan_code_ = -1;
  std::function<void()> break_handler_;
  std::function<void()> release_hook_;
  bool handlers_released_ = false;
};

// The platform that the DOS services act on. Install one before a run.
void InstallPlatform(Platform* platform);
Platform& InstalledPlatform();

}  // namespace fresh

#endif  // FRESH_PLATFORM_PLATFORM_H_
