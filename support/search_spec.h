// Search specifications: completing what a user typed (a drive, a directory, a file, a name
// without extension or a wildcard pattern, relative or absolute) into one full specification
// of drive, directory path from the root and pattern, in upper case.
#ifndef FRESH_SUPPORT_SEARCH_SPEC_H_
#define FRESH_SUPPORT_SEARCH_SPEC_H_

#include <cstddef>

#include "platform/dos_services.h"
#include "support/bounded_string.h"

namespace fresh {

// Longest search specification; every assignment to one keeps only this many characters: the
// longest that a directory search takes.
inline constexpr std::size_t kSearchSpecLength = kSearchSpecLimit;
using SearchSpec = BoundedString<kSearchSpecLength>;

// The full form of `path`: drive letter, ":", "\" and the path from the root, letters in upper
// case, "." and ".." components folded (".." at the root stays at the root). A relative path
// starts from the current directory of the drive it names; an empty path or a bare drive gives
// that directory with a trailing "\". Only the current drive and current directories are
// consulted, so the path need not exist; a drive that does not exist counts as being at its
// root, and whatever character stands before ":" is taken as the drive letter. A trailing "\",
// doubled separators and components such as "FOO." or "A.." are kept as they stand. An
// expansion longer than 255 characters is folded in full and then cut to 255.
BoundedString<> ExpandPath(BoundedString<> path);

// Whether `path` names a directory. A path ending in ":" or "." is one without any search.
// Otherwise one search with the directory mask decides: yes only when it finds an entry whose
// attribute byte is exactly 0x10, so a read-only, hidden or archived directory counts as no,
// and a wildcard path is answered for its first match. A failed search, and an empty path,
// give no.
bool IsDirectory(BoundedString<> path);

// Completes `spec` in place: empty becomes "*.*"; then `spec` becomes its ExpandPath form;
// a directory (a trailing "\", or IsDirectory) gets "*.*" or "\*.*" appended unless it already
// ends in "*"; a spec with none of "*", "." and "?" anywhere gets ".*" appended. Every step
// keeps only the first kSearchSpecLength characters.
void NormalizeSearchSpec(SearchSpec& spec);

// What NormalizeSearchSpec would make of `spec` if no step cut it (at most 255 characters), so
// that a caller can tell the user when the completion was cut at kSearchSpecLength.
BoundedString<> UncutSearchSpec(BoundedString<> spec);

// Completes `spec` as NormalizeSearchSpec does, with long names (see LongFindFirstEntry): "/"
// becomes "\"; the drive letter is upper-cased and the rest keeps its case; a relative path
// starts from the drive's current directory in long names; "." and ".." are folded; a path
// that ends in "\" or names a directory (any entry with the directory bit) gets "*.*" or
// "\*.*", and a last component with none of "*", "." and "?" gets ".*". Nothing is cut.
std::string CompleteLongSearchSpec(std::string spec);

}  // namespace fresh

#endif  // FRESH_SUPPORT_SEARCH_SPEC_H_
