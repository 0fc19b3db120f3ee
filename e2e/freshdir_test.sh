#!/usr/bin/env bash
# freshdir end to end: whole listings, byte for byte, of a real directory tree and a real FAT
# image, with the clock standing at 12 December 2026, noon.
source "$(dirname "$0")/lib.sh"

NOW='2026-12-12 12:00:00'

BANNER=("FRESHDIR 1.0 - lists the entries dated today, by the Fresh team"
        "Free software, no warranty. Today is the system's local date."
        "")

# The tree of drive D. Stamps are set deepest first: making an entry touches its directory.
tree=$TMP_DIR/d
mkdir -p "$tree/sub" "$tree/ro"
printf '%512s' '' >"$tree/readme.txt"
printf 'old' >"$tree/old.txt"
printf '0123456789' >"$tree/.hidden"
printf 'words' >"$tree/averylongname.text"
printf 'new' >"$tree/sub/new.txt"
mkfifo "$tree/pipe"
truncate -s 3G "$tree/big.img"  # sparse: takes no room
touch -d '2026-12-12 09:41' "$tree/readme.txt"
touch -d '2026-12-11 10:00' "$tree/old.txt"
touch -d '2026-12-12 08:00' "$tree/.hidden"
touch -d '2026-12-12 12:00' "$tree/averylongname.text"
touch -d '2026-12-12 09:05' "$tree/sub/new.txt"
touch -d '2026-12-12 10:15' "$tree/pipe"
touch -d '2026-12-12 11:00' "$tree/big.img"
touch -d '2026-12-12 09:00' "$tree/sub"
touch -d '2026-12-12 07:30' "$tree/ro"
touch -d '2026-12-12 12:30' "$tree"
chmod 555 "$tree/ro"

D_VOLUME=$(host_volume_line D "$tree")
on_d() { FRESH_DRIVE_D=$tree FRESH_CURRENT_DRIVE=D at "$NOW" "$FRESHDIR" "$@"; }

# No argument: the current directory, every kind of entry in DOS name order; hidden files by
# their alias, a FIFO as a system entry, a read-only directory as a directory, a sparse 3 GiB
# file at its true size in a true total. The file of yesterday is left out.
run "$TMP_DIR/root" on_d
assert_status "no argument" 0
assert_lines "no argument" "$TMP_DIR/root" "${BANNER[@]}" \
  "$D_VOLUME" \
  " Directory of D:\\*.*" \
  "" \
  "AVERYL~1.TEX         5    12-12-126   12:00p" \
  "BIG.IMG         3221225472    12-12-126   11:00a" \
  "HIDDEN~1            10    12-12-126   8:00a" \
  "PIPE                 0    12-12-126   10:15a" \
  "README.TXT         512    12-12-126   9:41a" \
  "RO            <DIR>      12-12-126   7:30a" \
  "SUB           <DIR>      12-12-126   9:00a" \
  "         3221225999 bytes in 7 files"

# Three arguments, three complete listings: a subdirectory made today (its "." and ".."
# count), a pattern that the shell must not expand, and a name that matches nothing.
run "$TMP_DIR/three" on_d sub '*.txt' nothing
assert_status "three arguments" 0
assert_lines "three arguments" "$TMP_DIR/three" \
  "${BANNER[@]}" "$D_VOLUME" " Directory of D:\\SUB\\*.*" "" \
  ".             <DIR>      12-12-126   9:00a" \
  "..            <DIR>      12-12-126   9:00a" \
  "NEW.TXT              3    12-12-126   9:05a" \
  "         3 bytes in 3 files" \
  "${BANNER[@]}" "$D_VOLUME" " Directory of D:\\*.TXT" "" \
  "README.TXT         512    12-12-126   9:41a" \
  "         512 bytes in 1 file" \
  "${BANNER[@]}" "$D_VOLUME" " Directory of D:\\NOTHING.*" "" \
  "File not found."

# A clock library that also shifts what the C library's stat calls return (faketime without
# NO_FAKE_STAT) shifts no stamp of ours: "." and ".." carry their directory's stamp, as the
# files do, not one moved by the clock's offset. (Run in the directory itself, whose stamp is
# read from it, not from its parent's listing.)
run "$TMP_DIR/shifted" env -C "$tree/sub" FRESH_DRIVE_D="$tree" faketime "$NOW" "$FRESHDIR"
assert_status "stat calls shifted" 0
assert_lines "stat calls shifted" "$TMP_DIR/shifted" \
  "${BANNER[@]}" "$D_VOLUME" " Directory of D:\\SUB\\*.*" "" \
  ".             <DIR>      12-12-126   9:00a" \
  "..            <DIR>      12-12-126   9:00a" \
  "NEW.TXT              3    12-12-126   9:05a" \
  "         3 bytes in 3 files"

# The next day nothing of the tree carries the date.
next_day() { FRESH_DRIVE_D=$tree FRESH_CURRENT_DRIVE=D at '2026-12-13 00:00:01' "$FRESHDIR" "$@"; }
run "$TMP_DIR/tomorrow" next_day 'd:\'
assert_status "the next day" 0
assert_lines "the next day" "$TMP_DIR/tomorrow" \
  "${BANNER[@]}" "$D_VOLUME" " Directory of D:\\*.*" "" "File not found."

# Drive C is a FAT image with a label, current; the tree's drive D is listed from there. The
# volume line describes drive C all the same. The image's own root comes in on-disk order,
# its label entry among the entries dated today.
image=$TMP_DIR/c.img
at '2026-12-12 08:00:00' mkfs.fat -C -n FRESHDISK -i 12345678 "$image" 1440 >/dev/null
printf 'zeta' >"$TMP_DIR/zeta.txt"
printf 'alpha' >"$TMP_DIR/alpha.txt"
touch -d '2026-12-12 10:00' "$TMP_DIR/zeta.txt"
touch -d '2026-12-11 10:00' "$TMP_DIR/alpha.txt"
MTOOLS_SKIP_CHECK=1 mcopy -m -i "$image" "$TMP_DIR/zeta.txt" "$TMP_DIR/alpha.txt" ::/
MTOOLS_SKIP_CHECK=1 at '2026-12-12 08:30:00' mmd -i "$image" ::/docs
on_c() { FRESH_DRIVE_C=$image FRESH_DRIVE_D=$tree FRESH_CURRENT_DRIVE=C at "$NOW" "$FRESHDIR" "$@"; }

run "$TMP_DIR/other" on_c 'd:readme.txt'
assert_status "another drive" 0
assert_lines "another drive" "$TMP_DIR/other" \
  "${BANNER[@]}" " Volume in drive C: is FRESHDISK" " Directory of D:\\README.TXT" "" \
  "README.TXT         512    12-12-126   9:41a" \
  "         512 bytes in 1 file"

run "$TMP_DIR/image" on_c
assert_status "FAT image" 0
assert_lines "FAT image" "$TMP_DIR/image" \
  "${BANNER[@]}" " Volume in drive C: is FRESHDISK" " Directory of C:\\*.*" "" \
  "FRESHDIS.K           0    12-12-126   8:00a" \
  "ZETA.TXT             4    12-12-126   10:00a" \
  "DOCS          <DIR>      12-12-126   8:30a" \
  "         4 bytes in 3 files"

# Output to a full disk stops the run with the report for code 101.
if [[ -w /dev/full ]]; then
  run /dev/full on_d
  assert_status "full disk" 101
fi

finish
