#include "platform/dos_services.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/command_tail.h"
#include "platform/dos_name.h"
#include "platform/dos_path.h"
#include "platform/long_path.h"
#include "platform/pauses.h"
#include "platform/platform.h"
#include "platform/short_alias.h"

namespace fresh {

// The entries that a search has read so far, and the drive's search that reads the rest as
// FindNextEntry reaches them. The copies of a FoundEntry share one state, each at its own
// position, so whatever one of them has read stays for the others; while only one FoundEntry
// holds the state, what it has been handed is let go, so that a search of a million entries
// holds a few of them at a time.
struct SearchState {
  // Makes entry `index` available: 0, or the status that ended the search before it.
  SearchStatus Fetch(std::size_t index) const;
  const DosEntry& At(std::size_t index) const { return entries[index - first]; }

  mutable std::vector<DosEntry> entries;
  mutable std::size_t first = 0;                    // the position of entries[0]
  mutable std::unique_ptr<DirectorySearch> source;  // none once the search has ended
  mutable SearchStatus end = kNoMoreEntries;
  bool long_names = false;  // hand out each entry's long name
};

SearchStatus SearchState::Fetch(std::size_t index) const {
  if (entries.capacity() == 0) entries.reserve(64);  // a directory of a walk, at once
  while (first + entries.size() <= index) {
    if (!source) return end;
    // Read in place: an entry is copied once, from the drive into the list.
    if (const uint16_t status = source->Next(&entries.emplace_back()); status != 0) {
      entries.pop_back();
      source.reset();
      end = status;
      return end;
    }
  }
  return 0;
}

namespace {

Platform& Begin() {
  Platform& platform = InstalledPlatform();
  platform.PollBreak();
  return platform;
}

// The name a label search gives: the first eight characters of the label and, when it is
// longer, "." and the rest, as a label entry is named in a directory.
std::string LabelEntryName(const std::string& label) {
  if (label.size() <= 8) return label;
  return label.substr(0, 8) + "." + label.substr(8);
}

SearchStatus Hand(FoundEntry* entry, std::size_t index) {
  const DosEntry& found = entry->search->At(index);
  entry->next_index = index + 1;
  entry->attribute = found.attribute;
  entry->date_time = found.date_time;
  entry->size = found.size;
  entry->name = found.name;
  if (entry->search->long_names) AssignShownLongName(found.long_name, &entry->long_name);
  return 0;
}

SearchStatus Fail(FoundEntry* entry, SearchStatus status) {
  entry->search.reset();
  entry->next_index = 0;
  return status;
}

uint16_t FailChange(Platform& platform, uint16_t code) {
  if (platform.pending_io_error() == 0) {
    platform.set_pending_io_error(code);
    platform.set_failure({});
  }
  return code;
}

// A directory that exists by name but cannot be entered: the failure names it by its DOS path
// and, on a host drive, by where it is or was on the host.
uint16_t FailEntering(Platform& platform, int index, const DirPath& dir, uint16_t code) {
  if (platform.pending_io_error() != 0) return code;
  FailChange(platform, code);
  std::string failure = "cannot enter " + FormatDirectory(index, dir);
  if (const std::string host = platform.drive(index)->HostPath(dir); !host.empty()) {
    failure += " (host path " + host + ")";
  }
  platform.set_failure(std::move(failure));
  return code;
}

}  // namespace

namespace {

// The drive a path's prefix names, or the current drive when it names none.
int DriveOf(Platform& platform, const DrivePrefix& prefix) {
  return prefix.drive < 0 ? platform.current_drive() : prefix.drive;
}

// Starts a search for the search specification `specification` with 8.3 names (`names`
// kShort: "\\" separates, each directory component is cut to 8.3, at most kSearchSpecLimit
// characters) or with long names (kLong: "\\" or "/", components found by either name, at most
// kLongPathLimit).
SearchStatus StartSearch(std::string_view specification, uint8_t mask, SearchFilter::Names names,
                         FoundEntry* entry) {
  Platform& platform = Begin();
  const bool long_names = names == SearchFilter::Names::kLong;
  if (specification.size() > (long_names ? kLongPathLimit : kSearchSpecLimit)) {
    return Fail(entry, kPathNotFound);
  }
  const DrivePrefix prefix = SplitDrivePrefix(specification);
  const std::string_view rest = prefix.rest;
  const std::size_t separator = long_names ? rest.find_last_of("\\/") : rest.rfind('\\');
  const std::string_view pattern =
      separator == std::string_view::npos ? rest : rest.substr(separator + 1);
  const int drive_index = DriveOf(platform, prefix);
  Drive* drive = platform.drive(drive_index);
  if (drive == nullptr) return Fail(entry, kInvalidDrive);
  if (pattern.empty()) return Fail(entry, kNoMatch);
  const SearchFilter filter(pattern, mask, names);

  auto state = std::make_shared<SearchState>();
  state->long_names = long_names;
  if (filter.WantsLabelOnly()) {
    const std::string label = drive->VolumeLabel();
    const std::string name = LabelEntryName(label);
    if (label.empty() || !filter.Accepts(name, kVolumeLabel, name)) return Fail(entry, kNoMatch);
    state->entries.push_back({name, kVolumeLabel, 0, 0, name});
  } else {
    const std::string_view directory = separator == std::string_view::npos ? std::string_view()
                                       : separator == 0                    ? rest.substr(0, 1)
                                                        : rest.substr(0, separator);
    const DirPath& start = platform.current_directory(drive_index);
    const std::optional<DirPath> dir =
        long_names ? WalkLongPath(*drive, start, directory) : WalkPath(start, directory, false);
    if (!dir) return Fail(entry, kPathNotFound);
    const uint16_t status = drive->StartSearch(*dir, filter, &state->source);
    if (status != 0) return Fail(entry, status);
    if (const SearchStatus first = state->Fetch(0); first != 0) {
      return Fail(entry, first == kNoMoreEntries ? kNoMatch : first);
    }
  }
  entry->search = std::move(state);
  return Hand(entry, 0);
}

}  // namespace

SearchStatus FindFirstEntry(std::string_view specification, uint8_t mask, FoundEntry* entry) {
  return StartSearch(specification, mask, SearchFilter::Names::kShort, entry);
}

SearchStatus LongFindFirstEntry(std::string_view specification, uint8_t mask, FoundEntry* entry) {
  return StartSearch(specification, mask, SearchFilter::Names::kLong, entry);
}

SearchStatus FindNextEntry(FoundEntry* entry) {
  Begin();
  if (!entry->search) return kNoMoreEntries;
  const SearchState& state = *entry->search;
  if (entry->search.use_count() == 1 && state.first + state.entries.size() == entry->next_index) {
    // No copy can ask for an entry handed out already: their room serves the next ones.
    state.entries.clear();
    state.first = entry->next_index;
  }
  if (const SearchStatus status = entry->search->Fetch(entry->next_index); status != 0) {
    return status;
  }
  return Hand(entry, entry->next_index);
}

std::size_t TEST_EntriesHeld(const FoundEntry& entry) {
  return entry.search ? entry.search->entries.size() : 0;
}

DosDate CurrentDate() { return Begin().clock().Now().date; }

std::string CurrentDirectory(uint8_t drive) {
  Platform& platform = Begin();
  const int index = drive == 0 ? platform.current_drive() : drive - 1;
  if (platform.drive(index) == nullptr) return FormatDirectory(index, {});
  return FormatDirectory(index, platform.current_directory(index));
}

uint16_t ChangeDirectory(std::string_view path) {
  Platform& platform = Begin();
  if (path.empty()) return 0;
  const std::size_t limit = platform.long_names() ? kLongDirectoryPathLimit : kDirectoryPathLimit;
  if (path.size() > limit) return FailChange(platform, kPathNotFound);
  const DrivePrefix prefix = SplitDrivePrefix(path);
  if (prefix.drive >= 0) {
    if (prefix.drive < kDriveCount) SelectDrive(static_cast<uint8_t>(prefix.drive));
    if (platform.current_drive() != prefix.drive) return FailChange(platform, kInvalidDrive);
    if (prefix.rest.empty()) return 0;
  }
  const int index = platform.current_drive();
  Drive* drive = platform.drive(index);
  if (drive == nullptr) return FailChange(platform, kInvalidDrive);
  std::optional<DirPath> dir = WalkPath(platform.current_directory(index), prefix.rest, true);
  if (!dir || FormatDirectory(index, *dir).size() > limit) {
    return FailChange(platform, kPathNotFound);
  }
  const uint16_t status = drive->CheckDirectory(*dir);
  if (status != 0) return FailEntering(platform, index, *dir, status);
  platform.set_current_directory(index, std::move(*dir));
  return 0;
}

void SelectDrive(uint8_t drive) {
  Platform& platform = Begin();
  if (platform.drive(drive) != nullptr) platform.set_current_drive(drive);
}

uint8_t CurrentDrive() { return static_cast<uint8_t>(Begin().current_drive()); }

bool KeyWaiting() {
  Platform& platform = Begin();
  return platform.held_scan_code() >= 0 || platform.keyboard().KeyAvailable();
}

uint8_t ReadKeyCode() {
  Platform& platform = Begin();
  if (platform.held_scan_code() >= 0) {
    const auto code = static_cast<uint8_t>(platform.held_scan_code());
    platform.set_held_scan_code(-1);
    return code;
  }
  KeyPress key;
  const bool got = platform.keyboard().WaitForKey(&key);
  CountPause();  // what was read ahead before the wait is read again after it
  if (!got) {
    platform.screen().Write("^C\r\n");
    platform.HandleBreak();
  }
  if (key.extended) {
    platform.set_held_scan_code(key.scan);
    return 0;
  }
  return key.code;
}

int ArgumentCount() {
  Platform& platform = Begin();
  if (platform.long_names()) return static_cast<int>(platform.long_arguments().size());
  return static_cast<int>(SplitCommandTail(platform.command_tail()).size());
}

std::string Argument(int index) {
  Platform& platform = Begin();
  if (platform.long_names()) {
    const std::vector<std::string>& words = platform.long_arguments();
    if (index < 1 || index > static_cast<int>(words.size())) return {};
    return words[index - 1];
  }
  const std::vector<std::string_view> words = SplitCommandTail(platform.command_tail());
  if (index < 1 || index > static_cast<int>(words.size())) return {};
  return std::string(words[index - 1]);
}

void WriteNote(std::string_view line) { Begin().WriteMessage(line); }

std::string HostRootOf(uint8_t drive) {
  Platform& platform = Begin();
  Drive* found = platform.drive(drive == 0 ? platform.current_drive() : drive - 1);
  return found == nullptr ? std::string() : found->HostPath({});
}

bool LongNamesOn() { return Begin().long_names(); }

std::string LongCurrentDirectory(uint8_t drive) {
  Platform& platform = Begin();
  const int index = drive == 0 ? platform.current_drive() : drive - 1;
  Drive* found = platform.drive(index);
  if (found == nullptr) return FormatDirectory(index, {});
  DirPath shown;
  for (const std::string& name : LongNamesOf(*found, platform.current_directory(index))) {
    shown.push_back(ShownLongName(name));
  }
  return FormatDirectory(index, shown);
}

std::string ShortPathOf(std::string_view path) {
  Platform& platform = Begin();
  if (path.size() > kLongPathLimit) return {};
  const DrivePrefix prefix = SplitDrivePrefix(path);
  const int index = DriveOf(platform, prefix);
  Drive* drive = platform.drive(index);
  if (drive == nullptr) return {};
  std::string_view rest = prefix.rest;
  while (rest.size() > 1 && IsLongPathSeparator(rest.back())) rest.remove_suffix(1);
  const std::size_t separator = rest.find_last_of("\\/");
  const std::string_view last =
      separator == std::string_view::npos ? rest : rest.substr(separator + 1);
  const std::string_view directory = separator == std::string_view::npos ? std::string_view()
                                     : separator == 0                    ? rest.substr(0, 1)
                                                      : rest.substr(0, separator + 1);
  std::string short_form;
  const std::optional<DirPath> dir =
      WalkLongPath(*drive, platform.current_directory(index), directory, &short_form);
  if (!dir) return {};
  if (!last.empty() && last != "." && last != "..") {
    DosEntry entry;
    if (!FindByLongName(*drive, *dir, last, false, &entry)) return {};
    if (!short_form.empty() && short_form.back() != '\\') short_form += '\\';
    short_form += entry.name;
  } else {
    short_form += last;
  }
  return std::string(path.substr(0, path.size() - prefix.rest.size())) + short_form;
}

}  // namespace fresh
