#!/usr/bin/env bash
# Host drives as a user meets them: run in the directory to list, in folders deeper than a DOS
# path, over trees deeper than a DOS path, with a bind mount inside the drive, and with a
# directory that disappears during a scan. Standard output is compared byte for byte, standard
# error for the line that says what happened.
source "$(dirname "$0")/lib.sh"

NOW='2026-12-12 12:00:00'
FRESHDIR_BANNER=("FRESHDIR 1.0 - lists the entries dated today, by the Fresh team"
                 "Free software, no warranty. Today is the system's local date."
                 "")
FRESHSCAN_BANNER=("FRESHSCAN 1.0  Finds the files dated today on a whole drive, by the Fresh team"
                  "Any key pauses the scan, Esc stops it."
                  "")

# runs_in DIR OUTPUT ERRORS COMMAND...: COMMAND run in DIR with the clock at $NOW, standard
# output to OUTPUT and standard error to ERRORS; sets STATUS.
runs_in() {
  local dir=$1 output=$2 errors=$3
  shift 3
  STATUS=0
  (cd "$dir" && NO_FAKE_STAT=1 faketime "$NOW" "$@") >"$output" 2>"$errors" || STATUS=$?
}

# --- The working directory: "." and ".." with the directory's own stamp --------------------
tree=$TMP_DIR/d
mkdir -p "$tree/today/inner" "$tree/empty"
printf 'new' >"$tree/today/new.txt"
touch -d '2026-12-12 09:05' "$tree/today/new.txt"
touch -d '2026-12-12 08:15' "$tree/today/inner"
touch -d '2026-12-12 09:00' "$tree/today"
touch -d '2026-12-12 10:30' "$tree/empty"
touch -d '2026-11-30 10:00' "$tree"
D_VOLUME=$(host_volume_line D "$tree")
export FRESH_DRIVE_D=$tree

# No argument in a directory of today: the directory itself, as "." and "..", counts.
runs_in "$tree/today" "$TMP_DIR/here" "$TMP_DIR/here.err" "$FRESHDIR"
assert_status "working directory" 0
assert_lines "working directory" "$TMP_DIR/here" "${FRESHDIR_BANNER[@]}" "$D_VOLUME" \
  " Directory of D:\\TODAY\\*.*" "" \
  ".             <DIR>      12-12-126   9:00a" \
  "..            <DIR>      12-12-126   9:00a" \
  "INNER         <DIR>      12-12-126   8:15a" \
  "NEW.TXT              3    12-12-126   9:05a" \
  "         3 bytes in 4 files"
# "." names the same directory: the same entries.
runs_in "$tree/today" "$TMP_DIR/dot" "$TMP_DIR/dot.err" "$FRESHDIR" .
tail -n +6 "$TMP_DIR/here" >"$TMP_DIR/here.entries"
tail -n +6 "$TMP_DIR/dot" >"$TMP_DIR/dot.entries"
assert_same "freshdir ." "$TMP_DIR/here.entries" "$TMP_DIR/dot.entries"

# A directory made today inside an older one: "." and "..", 0 bytes in 2 files.
runs_in "$tree/empty" "$TMP_DIR/empty" "$TMP_DIR/empty.err" "$FRESHDIR"
assert_lines "empty directory of today" "$TMP_DIR/empty" "${FRESHDIR_BANNER[@]}" "$D_VOLUME" \
  " Directory of D:\\EMPTY\\*.*" "" \
  ".             <DIR>      12-12-126   10:30a" \
  "..            <DIR>      12-12-126   10:30a" \
  "         0 bytes in 2 files"
unset FRESH_DRIVE_D

# --- Working directories deeper than a current directory may be --------------------------
# deep_folder ROOT LENGTH: makes below ROOT a folder whose DOS path on a drive rooted at ROOT
# is LENGTH characters long ("X:" and one "\NAME" per level) and prints its host path.
deep_folder() {
  local path=$1 left=$(($2 - 2)) level=0 name
  while ((left > 13)); do
    level=$((level + 1))
    name=$(printf 'lvl%05d' $level)
    path=$path/$name
    left=$((left - 9))
  done
  # The last level takes what is left: a name of 4 to 12 characters, as BASE or BASE.EXT.
  if ((left - 1 <= 8)); then
    name=$(printf 'x%0*d' $((left - 2)) 0)
  else
    name=$(printf 'x%0*d.ext' $((left - 6)) 0)
  fi
  path=$path/$name
  mkdir -p "$path"
  echo "$path"
}

for length in 80 150; do
  root=$TMP_DIR/c$length
  mkdir -p "$root"
  folder=$(deep_folder "$root" $length)
  dos_path=D:${folder#"$root"}
  ((${#dos_path} == length)) || fail "deep folder $length: the fixture is ${#dos_path} long"
  mkdir "$folder/sub"
  printf 'today' >"$folder/today.txt"
  printf 'inner' >"$folder/sub/inner.txt"
  printf 'old' >"$folder/old.txt"
  touch -d '2026-12-12 09:41' "$folder/today.txt"
  touch -d '2026-12-12 07:00' "$folder/sub/inner.txt"
  touch -d '2026-11-11 11:00' "$folder/old.txt"
  touch -d '2026-12-12 08:00' "$folder/sub"
  export FRESH_DRIVE_C=$root

  runs_in "$folder" "$TMP_DIR/deep" "$TMP_DIR/deep.err" "$FRESHDIR"
  assert_status "deep folder $length" 0
  assert_lines "deep folder $length" "$TMP_DIR/deep" "${FRESHDIR_BANNER[@]}" \
    " Volume in drive D: has no label" " Directory of D:\\*.*" "" \
    "SUB           <DIR>      12-12-126   8:00a" \
    "TODAY.TXT            5    12-12-126   9:41a" \
    "         5 bytes in 2 files"
  [[ $(cat "$TMP_DIR/deep.err") == "freshdir: drive D: is $folder, too deep for a DOS path" ]] ||
    fail "deep folder $length: standard error: $(cat "$TMP_DIR/deep.err")"

  runs_in "$folder" "$TMP_DIR/deep-sub" "$TMP_DIR/deep-sub.err" "$FRESHDIR" sub
  assert_status "deep folder $length, sub" 0
  assert_lines "deep folder $length, sub" "$TMP_DIR/deep-sub" "${FRESHDIR_BANNER[@]}" \
    " Volume in drive D: has no label" " Directory of D:\\SUB\\*.*" "" \
    ".             <DIR>      12-12-126   8:00a" \
    "..            <DIR>      12-12-126   8:00a" \
    "INNER.TXT            5    12-12-126   7:00a" \
    "         5 bytes in 3 files"

  runs_in "$folder" "$TMP_DIR/deep-scan" "$TMP_DIR/deep-scan.err" "$FRESHSCAN"
  assert_status "deep folder $length, scan" 0
  assert_lines "deep folder $length, scan" "$TMP_DIR/deep-scan" "${FRESHSCAN_BANNER[@]}" \
    'D:\TODAY.TXT' 'D:\SUB\INNER.TXT' '        2 Files'
  unset FRESH_DRIVE_C
done

# At 66 characters the folder is still drive C's current directory.
root=$TMP_DIR/c66
mkdir -p "$root"
folder=$(deep_folder "$root" 66)
touch -d '2026-12-12 09:41' "$folder/today.txt"
runs_in "$folder" "$TMP_DIR/c66.out" "$TMP_DIR/c66.err" env FRESH_DRIVE_C="$root" "$FRESHDIR"
dos_path=C:$(printf '%s' "${folder#"$root"}" | tr 'a-z/' 'A-Z\\')
((${#dos_path} == 66)) || fail "66 characters: the fixture is ${#dos_path} long"
grep -qF " Directory of $dos_path\*.*" "$TMP_DIR/c66.out" ||
  fail "66 characters: not listed as drive C's current directory"
[[ -s $TMP_DIR/c66.err ]] && fail "66 characters: $(cat "$TMP_DIR/c66.err")"

# --- A tree deeper than a DOS path: the deep directories are passed by -------------------
deep=$TMP_DIR/tree
path=$deep
for level in $(seq 1 22); do
  path=$path/$(printf 'l%02d-of-a-long-branch' "$level")
  mkdir -p "$path"
  touch -d '2026-12-12 08:00' "$path/f.txt"
done
first_passed=$(find "$deep" -mindepth 14 -maxdepth 14 -type d)
runs_in "$TMP_DIR" "$TMP_DIR/tree.out" "$TMP_DIR/tree.err" env FRESH_DRIVE_T="$deep" "$FRESHSCAN" T:
assert_status "deep tree" 0
expected_path='T:'
lines=0
while IFS= read -r line; do
  line=${line%$'\r'}
  [[ $line == T:* ]] || continue
  lines=$((lines + 1))
  expected_path="$expected_path\\$(printf 'L%02d-OF~1' "$lines")"
  [[ $line == "$expected_path\\F.TXT" ]] || fail "deep tree: wrong path $line"
done <"$TMP_DIR/tree.out"
# "T:" and 13 levels of "\Lnn-OF~1" fit in 127 characters; the 14th cannot be entered.
((lines == 13)) || fail "deep tree: $lines paths printed, expected 13"
tail -n 1 "$TMP_DIR/tree.out" | grep -q '^        13 Files'$'\r''$' || fail "deep tree: no count line"
[[ $(cat "$TMP_DIR/tree.err") == \
   "freshscan: 1 directory was passed by, too deep for a DOS path; the first: $first_passed" ]] ||
  fail "deep tree: standard error: $(cat "$TMP_DIR/tree.err")"

# --- A directory that disappears during the scan: the report and what failed -------------
# The scan writes its root's files into a FIFO that nobody reads yet; AAA has been listed by
# then. It is removed before the scan reaches it.
gone=$TMP_DIR/gone
mkdir -p "$gone/aaa"
(cd "$gone" && seq -f 'f%05g.txt' 1 8000 | xargs touch)
fifo=$TMP_DIR/fifo
mkfifo "$fifo"
FRESH_DRIVE_G=$gone "$FRESHSCAN" G: >"$fifo" 2>"$TMP_DIR/gone.err" &
scanner=$!
exec 7<"$fifo"
head -c 4096 <&7 >"$TMP_DIR/gone.out"
grep -q 'G:\\F00001.TXT' "$TMP_DIR/gone.out" || fail "vanishing directory: the root was not listed"
rmdir "$gone/aaa"
cat <&7 >>"$TMP_DIR/gone.out"
exec 7<&-
STATUS=0
wait $scanner || STATUS=$?
assert_status "vanishing directory" 3
tail -n 1 "$TMP_DIR/gone.out" | grep -Eq '^Runtime error 003 at [0-9A-F]{4}:[0-9A-F]{4}\.'$'\r''$' ||
  fail "vanishing directory: the report is not the last line"
grep -q "cannot enter" "$TMP_DIR/gone.out" && fail "vanishing directory: a message on standard output"
[[ $(cat "$TMP_DIR/gone.err") == "freshscan: cannot enter G:\\AAA (host path $gone/aaa)" ]] ||
  fail "vanishing directory: standard error: $(cat "$TMP_DIR/gone.err")"

# --- Output that cannot be written is named -----------------------------------------------
if [[ -w /dev/full ]]; then
  STATUS=0
  FRESH_DRIVE_G=$gone "$FRESHSCAN" G: >/dev/full 2>"$TMP_DIR/full.err" || STATUS=$?
  assert_status "/dev/full" 101
  grep -q '^freshscan: cannot write to the standard output (/dev/full)$' "$TMP_DIR/full.err" ||
    fail "/dev/full: standard error: $(cat "$TMP_DIR/full.err")"
fi

# --- A bind mount inside the drive is another mount: listed empty, never followed --------
bound=$TMP_DIR/bound
mkdir -p "$bound/mnt" "$TMP_DIR/elsewhere"
touch -d '2026-12-12 08:00' "$TMP_DIR/elsewhere/secret.txt" "$bound/mine.txt"
if mount --bind "$TMP_DIR/elsewhere" "$bound/mnt" 2>/dev/null; then
  trap 'umount "$TMP_DIR/bound/mnt" 2>/dev/null || true; chmod -R u+rwx "$TMP_DIR" 2>/dev/null; rm -rf "$TMP_DIR"' EXIT
  touch -d '2026-12-12 08:30' "$bound/mnt"
  runs_in "$TMP_DIR" "$TMP_DIR/bound.out" "$TMP_DIR/bound.err" env FRESH_DRIVE_B="$bound" \
    FRESH_HOST_THREADS=1 "$FRESHSCAN" B:
  assert_status "bind mount" 0
  assert_lines "bind mount" "$TMP_DIR/bound.out" "${FRESHSCAN_BANNER[@]}" 'B:\MINE.TXT' '        1 File'
  runs_in "$TMP_DIR" "$TMP_DIR/bound2.out" "$TMP_DIR/bound2.err" env FRESH_DRIVE_B="$bound" \
    FRESH_HOST_THREADS=2 "$FRESHSCAN" B:
  assert_same "bind mount, two threads" "$TMP_DIR/bound.out" "$TMP_DIR/bound2.out"
  runs_in "$TMP_DIR" "$TMP_DIR/bound3.out" "$TMP_DIR/bound3.err" env FRESH_DRIVE_B="$bound" \
    FRESH_CURRENT_DRIVE=B "$FRESHDIR" 'mnt\*.*'
  tail -n 3 "$TMP_DIR/bound3.out" | grep -q '0 bytes in 2 files' ||
    fail "bind mount: its root does not list as empty"
  # Started inside the bind mount, the default drive C: is the mount itself.
  runs_in "$bound/mnt" "$TMP_DIR/bound4.out" "$TMP_DIR/bound4.err" "$FRESHDIR"
  grep -q '^SECRET.TXT' "$TMP_DIR/bound4.out" || fail "bind mount: not listed from inside"
  umount "$bound/mnt"
else
  echo "bind mount: skipped, mount --bind is not allowed here"
fi

finish
