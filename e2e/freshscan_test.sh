#!/usr/bin/env bash
# freshscan end to end on real directory trees: exact bytes of whole scans, aliases, hidden
# entries, links and FIFOs, and how the run ends when its output cannot be written, when it is
# interrupted, and when the tree is deeper than a DOS path may be.
source "$(dirname "$0")/lib.sh"

NOW='2026-12-12 12:00:00'
BANNER=("FRESHSCAN 1.0  Finds the files dated today on a whole drive, by the Fresh team"
        "Any key pauses the scan, Esc stops it."
        "")
REPORT_101='^Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\.'

scan() {  # scan TREE [ARGS...]: freshscan with TREE as drive D, the clock at $NOW
  local tree=$1
  shift
  FRESH_DRIVE_D=$tree at "$NOW" "$FRESHSCAN" "$@"
}

# The tree. Names that are not 8.3 names are reached and printed under their aliases.
tree=$TMP_DIR/d
mkdir -p "$tree/dos/help" "$tree/util" "$tree/.git/objects" "$tree/ro" "$tree/Long Directory Name"
mkdir -p "$TMP_DIR/outside"
touch "$tree/autoexec.bat" "$tree/dos/edit.com" "$tree/dos/help/edit.hlp" "$tree/util/notes.txt" \
  "$tree/a very long file name.text" "$tree/Readme.TXT" "$tree/README.txt" \
  "$tree/$(printf 'caf\xc3\xa9.txt')" "$tree/$(printf 'new\nline')" "$tree/.profile" \
  "$tree/.git/objects/pack" "$tree/ro/inside.txt" "$tree/Long Directory Name/deep file.txt" \
  "$TMP_DIR/outside/secret.txt"
touch -d '2026-12-11 10:00' "$tree/dos/old.com"
mkfifo "$tree/fifo"
ln -s "$TMP_DIR/outside" "$tree/link"
ln -s ../outside/secret.txt "$tree/filelink"
chmod 555 "$tree/ro"
touch -d '2026-12-12 08:00' "$tree"/* "$tree"/.??* "$tree/dos/help/edit.hlp" \
  "$tree/dos/edit.com" "$tree/util/notes.txt" "$TMP_DIR/outside/secret.txt" "$tree/ro/inside.txt" \
  "$tree/Long Directory Name/deep file.txt" "$tree/.git/objects/pack" 2>/dev/null || true
touch -h -d '2026-12-12 08:00' "$tree/link" "$tree/filelink"
touch -d '2026-12-11 10:00' "$tree/dos/old.com"

# Root first; its files in DOS name order; then the subdirectories in reverse order, each
# subtree whole. The read-only directory is entered; hidden ones, links and the FIFO never show.
expected=("${BANNER[@]}"
  'D:\AUTOEXEC.BAT'
  'D:\A_VERY~1.TEX'
  "D:\\$(printf 'CAF\xc3\xa9.TXT')"
  'D:\NEW_LI~1'
  'D:\README.TXT'
  'D:\README~1.TXT'
  'D:\UTIL\NOTES.TXT'
  'D:\RO\INSIDE.TXT'
  'D:\LONG_D~1\DEEP_F~1.TXT'
  'D:\DOS\EDIT.COM'
  'D:\DOS\HELP\EDIT.HLP'
  '        11 Files')
run "$TMP_DIR/out" scan "$tree" D:
assert_status "scan" 0
assert_lines "scan" "$TMP_DIR/out" "${expected[@]}"
grep -q SECRET "$TMP_DIR/out" && fail "a symbolic link was followed"

# The same bytes when standard output is a pipe, and when it is a terminal's null device.
at "$NOW" env FRESH_DRIVE_D="$tree" "$FRESHSCAN" D: | cat >"$TMP_DIR/piped"
assert_same "piped" "$TMP_DIR/out" "$TMP_DIR/piped"
run /dev/null scan "$tree" D:
assert_status "to /dev/null" 0

# The drive argument names the drive; the path after the colon plays no part.
run "$TMP_DIR/arg" scan "$tree" 'd:\DOS\HELP'
assert_same "lower-case drive with a path" "$TMP_DIR/out" "$TMP_DIR/arg"

# Another day: nothing of today, the count says so.
run "$TMP_DIR/none" env FRESH_DRIVE_D="$tree" NO_FAKE_STAT=1 faketime '2030-01-01 12:00:00' \
  "$FRESHSCAN" D:
assert_lines "no match" "$TMP_DIR/none" "${BANNER[@]}" '        0 Files'

# Output that cannot be written ends the run with the matching code, the report last.
small=$TMP_DIR/small
mkdir -p "$small"
for i in $(seq 1 400); do touch -d "$NOW" "$small/file$i.txt"; done
(ulimit -f 4; scan "$small" D: >"$TMP_DIR/limited" 2>"$TMP_DIR/limited.err"; echo $? >"$TMP_DIR/limited.status") || true
[[ $(cat "$TMP_DIR/limited.status") == 101 ]] || fail "file size limit: status $(cat "$TMP_DIR/limited.status"), expected 101"
size=$(stat -c %s "$TMP_DIR/limited")
((size == 4096)) || fail "file size limit: $size bytes written, expected 4096"
# The file holds exactly the blocks that fitted, the text of the run as far as it goes; the
# report that the full file refuses reaches the standard error.
head -c 4096 "$TMP_DIR/limited" | cmp -s - <(at "$NOW" env FRESH_DRIVE_D="$small" "$FRESHSCAN" D: 2>/dev/null | head -c 4096) ||
  fail "file size limit: the file does not hold the run's text"
grep -Eq "$REPORT_101" "$TMP_DIR/limited.err" || fail "file size limit: no report on standard error"

run /dev/null sh -c 'FRESH_DRIVE_D="$1" exec "$2" D: >/dev/full 2>"$3"' _ "$small" "$FRESHSCAN" \
  "$TMP_DIR/full.err"
assert_status "/dev/full" 101
grep -Eq "$REPORT_101" "$TMP_DIR/full.err" || fail "/dev/full: no report on standard error"
STATUS=0; FRESH_DRIVE_D=$small "$FRESHSCAN" D: >&- 2>"$TMP_DIR/closed.err" || STATUS=$?
assert_status "closed standard output" 6
# Standard error says that standard output was closed, not what the program put in its place.
grep -q '^freshscan: cannot write to the standard output (it was closed)$' "$TMP_DIR/closed.err" ||
  fail "closed standard output: standard error says $(cat "$TMP_DIR/closed.err")"

# A reader that goes away: the broken pipe ends the run with 109, without hanging. The tree is
# made now and scanned with the real clock, so that its files are of today whatever the date.
big=$TMP_DIR/big
mkdir -p "$big"
for d in $(seq 1 40); do
  mkdir "$big/dir$d"
  (cd "$big/dir$d" && touch $(seq -f 'f%g.txt' 1 100))
done
set +o pipefail
STATUS=$( { FRESH_DRIVE_D=$big timeout 20 "$FRESHSCAN" D: 2>"$TMP_DIR/pipe.err"; echo $? >"$TMP_DIR/pipe.status"; } | head -c 100 >/dev/null; cat "$TMP_DIR/pipe.status")
set -o pipefail
assert_status "reader gone" 109
grep -q "Runtime error 109" "$TMP_DIR/pipe.err" || fail "reader gone: no report on standard error"

# interrupt NAME: starts a scan of the big tree in the background, with its output in a pipe
# that is read slowly, sends it SIGINT once the scan is blocked on the full pipe, and reads the
# rest; STATUS is the scan's exit status and $TMP_DIR/NAME what it wrote.
interrupt() {
  local slow=$TMP_DIR/fifo-$1 scanner
  mkfifo "$slow"
  FRESH_DRIVE_D=$big "$FRESHSCAN" D: >"$slow" &
  scanner=$!
  exec 7<"$slow"
  head -c 200 <&7 >"$TMP_DIR/$1"  # the scan is now blocked on the full pipe
  kill -INT $scanner
  cat <&7 >>"$TMP_DIR/$1"
  exec 7<&-
  STATUS=0
  wait $scanner || STATUS=$?
}

# Ctrl-C (SIGINT) ends the run with 255, the text found so far written, and no report. (With
# job control on, as in an interactive shell: a background job's SIGINT is not ignored.)
set -m
interrupt interrupted
set +m
assert_status "SIGINT" 255
grep -q 'Runtime error' "$TMP_DIR/interrupted" && fail "SIGINT printed a report"
grep -q 'Files' "$TMP_DIR/interrupted" && fail "SIGINT printed the count line"
head -n 1 "$TMP_DIR/interrupted" | grep -q '^FRESHSCAN' || fail "SIGINT lost the text before it"

# A background job of a script starts with SIGINT ignored, and so it stays: the scan goes on to
# its end.
interrupt ignored
assert_status "SIGINT ignored by the parent" 0
tail -n 1 "$TMP_DIR/ignored" | grep -q ' 4000 Files' ||
  fail "SIGINT ignored by the parent: ends with $(tail -n 1 "$TMP_DIR/ignored")"

# A tree whose DOS paths grow past 127 characters is scanned as far as a DOS path reaches: the
# run ends normally, says on standard error what it passed by, and every path printed is real.
deep=$TMP_DIR/deep
path=$deep
for level in $(seq 1 20); do
  path=$path/level$((level % 10))xx
  mkdir -p "$path"
  touch -d "$NOW" "$path/f.txt"
done
run "$TMP_DIR/deep.out" scan "$deep" D: 2>"$TMP_DIR/deep.err"
assert_status "deep tree" 0
tail -n 1 "$TMP_DIR/deep.out" | grep -q '^        13 Files'$'\r''$' || fail "deep tree: no count line"
grep -q '^freshscan: 1 directory was passed by' "$TMP_DIR/deep.err" || fail "deep tree: no note"
expected_path='D:'
lines=0
while IFS= read -r line; do
  line=${line%$'\r'}
  [[ $line == D:* ]] || continue
  lines=$((lines + 1))
  expected_path="$expected_path\\LEVEL$((lines % 10))XX"
  [[ $line == "$expected_path\\F.TXT" ]] || fail "deep tree: wrong path $line"
done <"$TMP_DIR/deep.out"
((lines == 13)) || fail "deep tree: $lines paths printed, expected 13"

finish
