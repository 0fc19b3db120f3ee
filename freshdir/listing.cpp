#include "freshdir/listing.h"

#include <cstdint>

#include "freshdir/entry_line.h"
#include "platform/dos_services.h"
#include "platform/dos_types.h"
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

void WriteHeader(const SearchSpec& spec) {
  WriteLine(kBannerTitle);
  WriteLine(kBannerNotice);
  WriteLine("");
  ShowVolumeLine();
  WriteText(" Directory of ");
  WriteText(spec);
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

}  // namespace

void ListSearchSpec(SearchSpec spec) {
  NormalizeSearchSpec(spec);
  WriteHeader(spec);

  const DosDate today = CurrentDate();
  int64_t count = 0;
  int64_t bytes = 0;
  FoundEntry entry;
  for (SearchStatus status = FindFirstEntry(spec.view(), kEveryAttribute, &entry); status == 0;
       status = FindNextEntry(&entry)) {
    if (!IsDated(UnpackDateTime(entry.date_time), today)) continue;
    ShowEntryLine(entry);
    bytes += entry.size;
    ++count;
  }
  WriteTotals(count, bytes);
}

void FreshDirMain() {
  BindStandardOutput();
  const int count = ArgumentCount();
  if (count == 0) {
    ListSearchSpec("*.*");
  } else {
    for (int index = 1; index <= count; ++index) ListSearchSpec(Argument(index));
  }
  StopRun(0);
}

}  // namespace fresh
