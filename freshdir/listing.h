// The day listing program: for each search specification on the command line (or "*.*" when
// there is none), one complete listing of the entries that carry today's date.
#ifndef FRESH_FRESHDIR_LISTING_H_
#define FRESH_FRESHDIR_LISTING_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "support/search_spec.h"

namespace fresh {

// The banner's two lines; an empty line follows them.
inline constexpr std::string_view kBannerTitle =
    "FRESHDIR 1.0 - lists the entries dated today, by the Fresh team";
inline constexpr std::string_view kBannerNotice =
    "Free software, no warranty. Today is the system's local date.";

// Writes one complete listing for `spec`: the banner, the current drive's volume line,
// " Directory of " and the completed specification, an empty line, then a line for each entry
// that the completed search finds (every attribute) whose stamp carries the date read at the start
// of the listing, in search order, and last the totals line ("         1536 bytes in 3 files")
// or "File not found." when no entry was listed, whatever the search failed with. The count
// and the total are never wrapped. Changes neither the current drive nor any directory.
// Returns the number of entries listed.
int64_t ListSearchSpec(SearchSpec spec);

// The same with long names on (LongNamesOn): `spec` is completed with long names and not cut
// (CompleteLongSearchSpec), the header shows it so, and each line ends with a space and the
// entry's long name.
int64_t ListLongSearchSpec(const std::string& spec);

// The program: binds the output to the standard output stream, lists each argument (cut to 79
// characters, never taken as an option) in order, or "*.*" when there is none, and ends the
// run with status 0. With long names on, each argument is listed whole by ListLongSearchSpec.
// Without them the standard error says when a specification was cut at 79 characters, and
// when an argument that finds nothing names an entry by its long name, which 8.3 name that
// entry goes by.
void FreshDirMain();

}  // namespace fresh

#endif  // FRESH_FRESHDIR_LISTING_H_
