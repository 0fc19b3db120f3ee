#!/usr/bin/env bash
# FAT images that no formatting tool makes, written byte by byte by make_fat_image.py, as drive
# A with the clock standing at 12 December 2026, 1 p.m.: names and labels that hold terminal
# escapes, wildcards and separators; cross-linked directories; a directory whose chain breaks
# after its first cluster; an entry whose attribute byte is 0x50.
source "$(dirname "$0")/lib.sh"

NOW='2026-12-12 13:00:00'
MAKE_IMAGE=$(dirname "$0")/make_fat_image.py

# body FILE: the output after the banner (the lines up to the first empty one).
body() {
  sed '1,/^\r$/d' "$1"
}

on_a() {
  local image=$1
  shift
  FRESH_DRIVE_A=$image FRESH_CURRENT_DRIVE=A at "$NOW" "$@"
}

# no_control_bytes NAME FILE: nothing below 0x20 but the line ends, and no 0x7F.
no_control_bytes() {
  if tr -d '\r\n' <"$2" | LC_ALL=C grep -q '[[:cntrl:]]'; then
    fail "$1: a control byte reached the output"
    cat -A "$2" >&2
  fi
}

for kind in hostile crosslink damaged attr50; do
  python3 "$MAKE_IMAGE" "$kind" "$TMP_DIR/$kind.img" 2026-12-12
done

# Hostile names: every byte DOS does not allow in a name is shown as "_", bytes from 0x80 stay
# as stored, and the directory stored as ..\.. is _____, which the drive answers to.
run "$TMP_DIR/scan" on_a "$TMP_DIR/hostile.img" "$FRESHSCAN" A:
assert_status "hostile: freshscan A:" 0
no_control_bytes "hostile: freshscan A:" "$TMP_DIR/scan"
body "$TMP_DIR/scan" >"$TMP_DIR/actual"
crlf 'A:\__2J__31._XY' 'A:\__A__2K_.ZZZ' 'A:\__6_.TXT' 'A:\____.___' 'A:\A_B___.TXT' \
  "A:\\__$(printf '\x9b.\x85\xe9\xe5')" 'A:\EVIL.EXE' 'A:\_____\OK.TXT' '        8 Files' \
  >"$TMP_DIR/expected"
assert_same "hostile: freshscan A:" "$TMP_DIR/expected" "$TMP_DIR/actual"

run "$TMP_DIR/dir" on_a "$TMP_DIR/hostile.img" "$FRESHDIR" 'A:\_____'
assert_status "hostile: freshdir A:\\_____" 0
no_control_bytes "hostile: freshdir A:\\_____" "$TMP_DIR/dir"
body "$TMP_DIR/dir" >"$TMP_DIR/actual"
crlf ' Volume in drive A: is _]0;pwn__[J' ' Directory of A:\_____\*.*' '' \
  '.             <DIR>      12-12-126   12:00p' \
  '..            <DIR>      12-12-126   12:00p' \
  'OK.TXT               5    12-12-126   12:00p' \
  '         5 bytes in 3 files' >"$TMP_DIR/expected"
assert_same "hostile: freshdir A:\\_____" "$TMP_DIR/expected" "$TMP_DIR/actual"

run "$TMP_DIR/root" on_a "$TMP_DIR/hostile.img" "$FRESHDIR" A:
assert_status "hostile: freshdir A:" 0
no_control_bytes "hostile: freshdir A:" "$TMP_DIR/root"

# Cross-links: LOOP's 65,532 subdirectories and the root's 511 others all name LOOP. Each is
# found once, its search fails, and the scan goes on to the end.
run "$TMP_DIR/scan" on_a "$TMP_DIR/crosslink.img" "$FRESHSCAN" A:
assert_status "crosslink: freshscan A:" 0
body "$TMP_DIR/scan" >"$TMP_DIR/actual"
crlf 'A:\LOOP\TODAY.TXT' '        1 File' >"$TMP_DIR/expected"
assert_same "crosslink: freshscan A:" "$TMP_DIR/expected" "$TMP_DIR/actual"
run "$TMP_DIR/dir" on_a "$TMP_DIR/crosslink.img" "$FRESHDIR" 'A:\R0'
assert_status "crosslink: freshdir A:\\R0" 0
[[ $(body "$TMP_DIR/dir" | tail -1) == $'File not found.\r' ]] ||
  fail "crosslink: freshdir A:\\R0 listed a cross-linked directory"

# A chain broken after the first cluster: its 14 files are found, the rest is lost, and the
# run ends normally (a failed search is not reported).
run "$TMP_DIR/scan" on_a "$TMP_DIR/damaged.img" "$FRESHSCAN" A:
assert_status "damaged: freshscan A:" 0
body "$TMP_DIR/scan" >"$TMP_DIR/actual"
{
  crlf 'A:\AFTER.TXT'
  for n in 01 02 03 04 05 06 07 08 09 10 11 12 13 14; do crlf "A:\\SUB\\F$n.TXT"; done
  crlf '        15 Files'
} >"$TMP_DIR/expected"
assert_same "damaged: freshscan A:" "$TMP_DIR/expected" "$TMP_DIR/actual"
run "$TMP_DIR/dir" on_a "$TMP_DIR/damaged.img" "$FRESHDIR" 'A:\SUB\F1?.TXT'
assert_status "damaged: freshdir A:\\SUB\\F1?.TXT" 0
body "$TMP_DIR/dir" >"$TMP_DIR/actual"
{
  crlf ' Volume in drive A: has no label' ' Directory of A:\SUB\F1?.TXT' ''
  for n in 10 11 12 13 14; do crlf "F$n.TXT              5    12-12-126   12:00p"; done
  crlf '         25 bytes in 5 files'
} >"$TMP_DIR/expected"
assert_same "damaged: freshdir A:\\SUB\\F1?.TXT" "$TMP_DIR/expected" "$TMP_DIR/actual"

# Attribute 0x50 is not 0x10: a file row, never entered.
run "$TMP_DIR/scan" on_a "$TMP_DIR/attr50.img" "$FRESHSCAN" A:
assert_status "attr50: freshscan A:" 0
body "$TMP_DIR/scan" >"$TMP_DIR/actual"
crlf 'A:\D50' 'A:\PLAIN\SEEN.TXT' '        2 Files' >"$TMP_DIR/expected"
assert_same "attr50: freshscan A:" "$TMP_DIR/expected" "$TMP_DIR/actual"
run "$TMP_DIR/dir" on_a "$TMP_DIR/attr50.img" "$FRESHDIR" A:
assert_status "attr50: freshdir A:" 0
body "$TMP_DIR/dir" >"$TMP_DIR/actual"
crlf ' Volume in drive A: has no label' ' Directory of A:\*.*' '' \
  'D50                  0    12-12-126   12:00p' \
  'PLAIN         <DIR>      12-12-126   12:00p' \
  '         0 bytes in 2 files' >"$TMP_DIR/expected"
assert_same "attr50: freshdir A:" "$TMP_DIR/expected" "$TMP_DIR/actual"

finish
