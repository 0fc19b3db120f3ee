/*
 * Implements the Platform a run sees and the installed pointer the DOS services reach. StartRun
 * resets per-run state, while drives, devices and the prefix persist. A break ends in EndProcess,
 * which writes each mounted drive's notes to the standard error line by line before throwing
 * RunEnded.
 */
#include "platform/platform.h"

#include <algorithm>
#include <cassert>

#include "platform/break.h"
#include "platform/short_alias.h"

namespace fresh {
namespace {

Platform* installed = nullptr;

}  // namespace

Platform::Platform(Devices devices) : devices_(devices) {
  // Only the standard error may be absent.
  assert(devices_.standard_output && devices_.screen && devices_.keyboard && devices_.clock);
}

void Platform::MountDrive(int index, std::unique_ptr<Drive> drive) {
  drives_.at(index) = std::move(drive);
  // An empty path is the drive's root, so a remount starts there.
  current_directories_.at(index).clear();
}

Drive* Platform::drive(int index) const {
  if (index < 0 || index >= kDriveCount) return nullptr;
  return drives_[index].get();
}

void Platform::set_long_arguments(std::vector<std::string> words) {
  std::size_t total = 0;
  std::size_t kept = 0;
  // Stops at the first word past the limit: words of 60000, 6000 and 10 bytes keep only 60000.
  while (kept < words.size() && total + words[kept].size() <= kLongArgumentsLimit) {
    total += words[kept++].size();
  }
  words.resize(kept);
  long_arguments_ = std::move(words);
}

void Platform::PollBreak() {
  if (TakeBreakRequest()) HandleBreak();
}

void Platform::HandleBreak() {
  // Clears the request so the next PollBreak does not act on it again.
  TakeBreakRequest();
  if (break_handler_) break_handler_();
  // If the handler returns, the run still ends with status 255.
  EndProcess(255);
}

void Platform::ReleaseHandlers() {
  if (handlers_released_) return;
  handlers_released_ = true;
  break_handler_ = nullptr;
  if (release_hook_) release_hook_();
}

void Platform::WriteMessage(std::string_view line) {
  if (devices_.standard_error == nullptr) return;
  // A host path may hold any byte but "/" and NUL: it shows as a name does, so that no control
  // and no bidirectional mark reaches a terminal.
  std::string text = message_prefix_ + ShownText(line);
  text += '\n';
  devices_.standard_error->Write(text);
}

void Platform::EndProcess(uint16_t status) {
  for (const std::unique_ptr<Drive>& drive : drives_) {
    if (drive == nullptr) continue;
    const std::string notes = drive->TakeNotes();
    std::size_t start = 0;
    while (start < notes.size()) {
      // The npos of the last line is clamped, and a trailing newline adds no empty line.
      const std::size_t end = std::min(notes.find('\n', start), notes.size());
      WriteMessage(std::string_view(notes).substr(start, end - start));
      start = end + 1;
    }
  }
  throw RunEnded{status};
}

void Platform::StartRun() {
  pending_io_error_ = 0;
  failure_.clear();
  held_scan_code_ = -1;
  break_handler_ = nullptr;
  handlers_released_ = false;
}

void InstallPlatform(Platform* platform) { installed = platform; }

Platform& InstalledPlatform() {
  assert(installed != nullptr);
  return *installed;
}

}  // namespace fresh
