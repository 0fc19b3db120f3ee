// The day listing program: for each search specification on the command line (or "*.*" when
// there is none), one complete listing of the entries that carry today's date.
#ifndef FRESH_FRESHDIR_LISTING_H_
#define FRESH_FRESHDIR_LISTING_H_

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
void ListSearchSpec(SearchSpec spec);

// The program: binds the output to the standard output stream, lists each argument (cut to 79
// characters, never taken as an option) in order, or "*.*" when there is none, and ends the
// run with status 0.
void FreshDirMain();

}  // namespace fresh

#endif  // FRESH_FRESHDIR_LISTING_H_
