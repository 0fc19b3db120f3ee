#!/usr/bin/env bash
# FAT images as drive A, end to end: freshscan and freshdir over floppy and FAT32 images made by
# mkfs.fat and mtools, with the clock standing at 12 December 2026, noon. Entries come in the
# image's own order; deleted entries and long-name slots never show; a damaged image fails its
# searches without bringing the programs down.
source "$(dirname "$0")/lib.sh"

NOW='2026-12-12 12:00:00'
export MTOOLS_SKIP_CHECK=1
PATH=$PATH:/usr/sbin:/sbin

# host_file NAME SIZE STAMP: a file of SIZE bytes in $TMP_DIR stamped STAMP (local time).
host_file() {
  head -c "$2" /dev/zero >"$TMP_DIR/$1"
  touch -d "$3" "$TMP_DIR/$1"
}

# fill IMAGE: the tree of every image here. Directories and the label take their stamps from
# the stopped clock at the time they are made.
fill() {
  local img=$1
  host_file readme.txt 11 '2026-12-12 09:15:00'
  host_file old.txt 3 '2026-12-01 18:00:00'
  host_file a.txt 6 '2026-12-12 10:30:00'
  host_file b.dat 1500 '2026-12-12 11:46:00'
  host_file c.txt 70000 '2026-12-12 07:00:00'
  host_file long.txt 4 '2026-12-12 08:20:00'
  mcopy -m -i "$img" "$TMP_DIR/readme.txt" ::/README.TXT
  mcopy -m -i "$img" "$TMP_DIR/old.txt" ::/OLD.TXT
  at '2026-12-12 09:00:00' mmd -i "$img" ::/SUB
  mcopy -m -i "$img" "$TMP_DIR/a.txt" ::/SUB/A.TXT
  mcopy -m -i "$img" "$TMP_DIR/old.txt" ::/SUB/OLD.TXT
  mcopy -m -i "$img" "$TMP_DIR/b.dat" ::/SUB/B.DAT
  at '2026-12-11 16:00:00' mmd -i "$img" ::/SUB/NESTED
  mcopy -m -i "$img" "$TMP_DIR/c.txt" ::/SUB/NESTED/C.TXT
  mcopy -m -i "$img" "$TMP_DIR/long.txt" "::/Long file name.txt"
  mcopy -m -i "$img" "$TMP_DIR/a.txt" ::/GONE.TXT
  mcopy -m -i "$img" "$TMP_DIR/a.txt" ::/HIDDEN.SYS
  mattrib -i "$img" +h ::/HIDDEN.SYS
  at '2026-12-11 16:00:00' mmd -i "$img" ::/ARCHIVE
  mdel -i "$img" ::/GONE.TXT
}

# banner_of PROGRAM: the program's banner, the lines up to its first empty one, from a run on
# an empty image.
empty=$TMP_DIR/empty.img
mkfs.fat -C "$empty" 64 >/dev/null
banner_of() {
  FRESH_DRIVE_A=$empty FRESH_CURRENT_DRIVE=A at "$NOW" "$1" | sed -n '1,/^\r$/p'
}
banner_of "$FRESHDIR" >"$TMP_DIR/freshdir_banner"
banner_of "$FRESHSCAN" >"$TMP_DIR/freshscan_banner"
[[ $(wc -l <"$TMP_DIR/freshdir_banner") -ge 1 ]] || fail "freshdir printed no banner"
[[ $(wc -l <"$TMP_DIR/freshscan_banner") -ge 1 ]] || fail "freshscan printed no banner"

# assert_output NAME PROGRAM ACTUAL_FILE LINE...: the program's banner, then exactly these lines.
assert_output() {
  local name=$1 program=$2 actual=$3
  shift 3
  { cat "$TMP_DIR/${program}_banner"; crlf "$@"; } >"$TMP_DIR/expected"
  assert_same "$name" "$TMP_DIR/expected" "$actual"
}

on_a() {
  local image=$1
  shift
  FRESH_DRIVE_A=$image FRESH_CURRENT_DRIVE=A at "$NOW" "$@"
}

floppy=$TMP_DIR/floppy.img
at '2026-12-12 08:00:00' mkfs.fat -F 12 -n TODAYDISK -i 12345678 -C "$floppy" 1440 >/dev/null
fill "$floppy"
fat32=$TMP_DIR/fat32.img
at '2026-12-12 08:00:00' mkfs.fat -F 32 -s 1 -n BIGDISK32 -C "$fat32" 33792 >/dev/null
fill "$fat32"

for kind in floppy fat32; do
  image=${!kind}
  label=TODAYDISK
  [[ $kind == fat32 ]] && label=BIGDISK32

  # The scan visits the root first, then each pending directory, the last found first. Files
  # of today only: not the hidden one (the scan asks for directories only besides files), not
  # the deleted one, not yesterday's.
  run "$TMP_DIR/scan" on_a "$image" "$FRESHSCAN" A:
  assert_status "$kind: freshscan A:" 0
  assert_output "$kind: freshscan A:" freshscan "$TMP_DIR/scan" \
    'A:\README.TXT' \
    'A:\LONGFI~1.TXT' \
    'A:\SUB\A.TXT' \
    'A:\SUB\B.DAT' \
    'A:\SUB\NESTED\C.TXT' \
    '        5 Files'

  # The root in on-disk order, its label entry and hidden file among the entries of today.
  run "$TMP_DIR/root" on_a "$image" "$FRESHDIR" A:
  assert_status "$kind: freshdir A:" 0
  assert_output "$kind: freshdir A:" freshdir "$TMP_DIR/root" \
    " Volume in drive A: is $label" \
    ' Directory of A:\*.*' \
    '' \
    "${label:0:8}.${label:8}           0    12-12-126   8:00a" \
    'README.TXT          11    12-12-126   9:15a' \
    'SUB           <DIR>      12-12-126   9:00a' \
    'LONGFI~1.TXT         4    12-12-126   8:20a' \
    'HIDDEN.SYS           6    12-12-126   10:30a' \
    '         21 bytes in 5 files'

  run "$TMP_DIR/sub" on_a "$image" "$FRESHDIR" 'A:\SUB\*.TXT'
  assert_status "$kind: freshdir A:\\SUB\\*.TXT" 0
  assert_output "$kind: freshdir A:\\SUB\\*.TXT" freshdir "$TMP_DIR/sub" \
    " Volume in drive A: is $label" \
    ' Directory of A:\SUB\*.TXT' \
    '' \
    'A.TXT                6    12-12-126   10:30a' \
    '         6 bytes in 1 file'
done

# A damaged floppy: SUB's entry names a cluster past the last one. Its listing fails like any
# failed search; the rest of the drive is still read.
damaged=$TMP_DIR/damaged.img
cp "$floppy" "$damaged"
sub_entry=$(grep -obUaP 'SUB        \x10' "$damaged" | head -1 | cut -d: -f1)
printf '\xf0\x0f' | dd of="$damaged" bs=1 seek=$((sub_entry + 26)) conv=notrunc status=none
run "$TMP_DIR/damaged_root" on_a "$damaged" "$FRESHDIR" 'A:\*.TXT'
assert_status "damaged: freshdir A:\\*.TXT" 0
assert_output "damaged: freshdir A:\\*.TXT" freshdir "$TMP_DIR/damaged_root" \
  " Volume in drive A: is TODAYDISK" \
  ' Directory of A:\*.TXT' \
  '' \
  'README.TXT          11    12-12-126   9:15a' \
  'LONGFI~1.TXT         4    12-12-126   8:20a' \
  '         15 bytes in 2 files'
run "$TMP_DIR/damaged_sub" on_a "$damaged" "$FRESHDIR" 'A:\SUB\*.*'
assert_status "damaged: freshdir A:\\SUB\\*.*" 0
assert_output "damaged: freshdir A:\\SUB\\*.*" freshdir "$TMP_DIR/damaged_sub" \
  " Volume in drive A: is TODAYDISK" \
  ' Directory of A:\SUB\*.*' \
  '' \
  'File not found.'
run "$TMP_DIR/damaged_scan" on_a "$damaged" "$FRESHSCAN" A:
assert_status "damaged: freshscan A:" 0
assert_output "damaged: freshscan A:" freshscan "$TMP_DIR/damaged_scan" \
  'A:\README.TXT' \
  'A:\LONGFI~1.TXT' \
  '        2 Files'

# What holds no FAT volume is refused before the program starts.
head -c 4096 /dev/zero >"$TMP_DIR/zero.img"
for program in "$FRESHDIR" "$FRESHSCAN"; do
  STATUS=0
  FRESH_DRIVE_A=$TMP_DIR/zero.img FRESH_CURRENT_DRIVE=A "$program" >"$TMP_DIR/out" \
    2>"$TMP_DIR/err" || STATUS=$?
  assert_status "$(basename "$program") on a zeroed image" 2
  [[ -s $TMP_DIR/err && ! -s $TMP_DIR/out ]] ||
    fail "$(basename "$program") on a zeroed image: no message, or output"
done

finish
