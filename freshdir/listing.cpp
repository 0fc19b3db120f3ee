#include "freshdir/listing.h"

#include <cstdint>

#include "freshdir/entry_line.h"
#include "platform/dos_name.h"
#include "platform/dos_services.h"
#include "platform/dos_types.h"
#include "platform/short_alias.h"
#include "support/drive_routines.h"
#include "support/output_channel.h"
#include "support/termination.h"

namespace fresh {
namespace {

constexpr uint8_t kEveryAttribute = 0xFF;

void WriteLine(const BoundedString<>& text) {
  WriteText(text);
  WriteLineEnd();
  CloseStatement();
}

void WriteHeader(std::string_view spec) {
  WriteLine(kBannerTitle);
  WriteLine(kBannerNotice);
  WriteLine("");
  ShowVolumeLine();
  WriteText(" Directory of ");
  WriteLongText(spec);
  WriteLineEnd();
  CloseStatement();
  WriteLine("");
}

bool IsDated(const DateTimeParts& stamp, const DosDate& date) {
  return stamp.year == date.year && stamp.month == date.month && stamp.day == date.day;
}

void WriteTotals(int64_t count, int64_t bytes) {
  if (count == 0) {
    WriteLine("File not found.");
    return;
  }
  WriteText("         ");
  WriteNumber(bytes);
  WriteText(" bytes in ");
  WriteNumber(count);
  WriteText(count == 1 ? " file" : " files");
  WriteLineEnd();
  CloseStatement();
}

// Lists what the search for `spec` finds that is dated today, and the totals line; returns
// the count.
int64_t ListDated(std::string_view spec, bool long_names) {
  const DosDate today = CurrentDate();
  int64_t count = 0;
  int64_t bytes = 0;
  FoundEntry entry;
  SearchStatus status = long_names ? LongFindFirstEntry(spec, kEveryAttribute, &entry)
                                   : FindFirstEntry(spec, kEveryAttribute, &entry);
  for (; status == 0; status = FindNextEntry(&entry)) {
    if (!IsDated(UnpackDateTime(entry.date_time), today)) continue;
    ShowEntryLine(entry, long_names);
    bytes += entry.size;
    ++count;
  }
  WriteTotals(count, bytes);
  return count;
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

std::string UpperCased(std::string text) {
  for (char& c : text) c = UpperCase(c);
  return text;
}

// What the user should learn of an argument that the 8.3 names do not take as typed.
void NoteWhatWasUnderstood(const std::string& argument, int64_t listed) {
  // The completion adds at most "\*.*" to the expanded path, so only a path that comes near
  // the limit is completed again, uncut, to tell (which costs a directory search).
  constexpr std::size_t kMostAdded = 4;
  if (argument.size() > kSearchSpecLength ||
      (ExpandPath(argument).size() + kMostAdded > kSearchSpecLength &&
       UncutSearchSpec(argument).size() > kSearchSpecLength)) {
    SearchSpec cut = argument;
    NormalizeSearchSpec(cut);
    WriteNote("the specification was cut at " + std::to_string(kSearchSpecLength) +
              " characters, to " + cut.str());
  }
  if (listed != 0 || argument.empty() || HasWildcard(argument)) return;
  const std::string short_path = ShortPathOf(argument);
  // Said also when only the separators differ: "/" separates nothing in a DOS path.
  if (short_path.empty() || short_path == UpperCased(argument)) return;
  WriteNote(argument + " is " + short_path + " here; FRESH_LONG_NAMES=1 takes long names");
}

}  // namespace

int64_t ListSearchSpec(SearchSpec spec) {
  NormalizeSearchSpec(spec);
  WriteHeader(spec);
  return ListDated(spec, false);
}

int64_t ListLongSearchSpec(const std::string& spec) {
  const std::string completed = CompleteLongSearchSpec(spec);
  // The user's own text may hold what a terminal must not see, as a long name may.
  WriteHeader(ShownLongName(completed));
  return ListDated(completed, true);
}

void FreshDirMain() {
  BindStandardOutput();
  const int count = ArgumentCount();
  if (count == 0) {
    if (LongNamesOn()) {
      ListLongSearchSpec("*.*");
    } else {
      ListSearchSpec("*.*");
    }
  } else {
    for (int index = 1; index <= count; ++index) {
      const std::string argument = Argument(index);
      if (LongNamesOn()) {
        ListLongSearchSpec(argument);
      } else {
        NoteWhatWasUnderstood(argument, ListSearchSpec(argument));
      }
    }
  }
  StopRun(0);
}

}  // namespace fresh
