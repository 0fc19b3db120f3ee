#!/usr/bin/env bash
# Long names (FRESH_LONG_NAMES=1) as a Linux user meets them: freshscan's paths are the host's
# paths, freshdir takes the names a user types, FAT images show the names that mtools and the
# Sleuth Kit show. Without the setting, standard error says what was understood.
source "$(dirname "$0")/lib.sh"

NOW='2026-12-12 12:00:00'
TODAY='2026-12-12 09:30'
OLD='2026-11-01 10:00'

# --- freshscan over a host tree: exactly the files that find prints ------------------------
tree=$TMP_DIR/tree
long=$(printf 'n%.0s' {1..196})  # a name of 200 bytes with ".txt"
deep=$tree/deep/$(printf 'directory-%02d/' {1..12})
mkdir -p "$tree/src/components" "$tree/with space/and.several.dots" "$tree/Case" "$tree/case" \
  "$tree/.hidden" "$tree/caf$(printf '\xc3\xa9')" "$deep"
files=("package.json" "src/components/Button.tsx" "src/components/Button.test.tsx"
       "with space/and.several.dots/file with spaces.tar.gz" "Case/twin.txt" "case/twin.txt"
       "README" "Readme" "caf$(printf '\xc3\xa9')/$(printf '\xe6\x97\xa5\xe6\x9c\xac').md"
       "$long.txt" "${deep#"$tree/"}leaf.txt" ".hidden/inside.txt" ".profile" "old.txt")
for f in "${files[@]}"; do
  printf 'x' >"$tree/$f"
  touch -d "$TODAY" "$tree/$f"
done
touch -d "$OLD" "$tree/old.txt"
touch -d "$TODAY" "$tree/src" "$tree/src/components"
((${#deep} > 127)) || fail "the deep directory is not deeper than a DOS path"

STATUS=0
FRESH_LONG_NAMES=1 FRESH_DRIVE_D=$tree at "$NOW" "$FRESHSCAN" d: >"$TMP_DIR/scan" \
  2>"$TMP_DIR/scan.err" || STATUS=$?
assert_status "long scan" 0
[[ -s $TMP_DIR/scan.err ]] && fail "long scan: standard error: $(cat "$TMP_DIR/scan.err")"
# The paths, as host paths: D:\ is the tree, "\" is "/".
tail -n +4 "$TMP_DIR/scan" | head -n -1 | tr -d '\r' | sed 's|^D:\\||; s|\\|/|g' | sort \
  >"$TMP_DIR/scan.paths"
(cd "$tree" && find . -newermt '2026-12-12' -type f -not -path '*/.*' | sed 's|^\./||' | sort) \
  >"$TMP_DIR/find.paths"
assert_same "long scan against find" "$TMP_DIR/find.paths" "$TMP_DIR/scan.paths"
[[ $(tail -n 1 "$TMP_DIR/scan") == "        11 Files"$'\r' ]] || fail "long scan: count line"

# The same tree scanned from its deepest directory, as the current drive: no drive of its own.
STATUS=0
(cd "$deep" && FRESH_LONG_NAMES=1 FRESH_DRIVE_C=$tree at "$NOW" "$FRESHSCAN") \
  >"$TMP_DIR/deep" 2>"$TMP_DIR/deep.err" || STATUS=$?
assert_status "long scan from a deep folder" 0
deep_dos=$(printf '%s' "${deep#"$tree/"}" | tr '/' '\\')
grep -qxF "C:\\${deep_dos}leaf.txt"$'\r' "$TMP_DIR/deep" ||
  fail "long scan from a deep folder: no C:\\${deep_dos}leaf.txt"
[[ -s $TMP_DIR/deep.err ]] && fail "long scan from a deep folder: $(cat "$TMP_DIR/deep.err")"

# --- Untrusted long names: no control byte reaches either stream ----------------------------
unsafe=$TMP_DIR/unsafe
mkdir -p "$unsafe/$(printf 'dir\x1b]0;PWNED\x07')"
for name in "$(printf 'esc\x1b[2J.txt')" "$(printf 'c1\xc2\x9b.txt')" "$(printf 'bidi\xe2\x80\xaegpj.exe')" \
  "$(printf 'latin\xe9.txt')" "$(printf 'dir\x1b]0;PWNED\x07')/in.txt"; do
  printf 'x' >"$unsafe/$name"
  touch -d "$TODAY" "$unsafe/$name"
done
for program in "$FRESHSCAN d:" "$FRESHDIR d:\\*"; do
  STATUS=0
  FRESH_LONG_NAMES=1 FRESH_DRIVE_D=$unsafe at "$NOW" $program >"$TMP_DIR/unsafe.out" \
    2>"$TMP_DIR/unsafe.err" || STATUS=$?
  assert_status "unsafe long names ($program)" 0
  if LC_ALL=C grep -qaP '[\x00-\x09\x0b\x0c\x0e-\x1f\x7f]|\xc2[\x80-\x9f]|\xe2\x80[\xaa-\xae]|\xe2\x81[\xa6-\xa9]' \
    "$TMP_DIR/unsafe.out" "$TMP_DIR/unsafe.err"; then
    fail "unsafe long names ($program): a control reached the output"
  fi
  grep -qa 'bidi?gpj.exe' "$TMP_DIR/unsafe.out" || fail "unsafe long names ($program): bidi mark"
  grep -qa 'latin?.txt' "$TMP_DIR/unsafe.out" || fail "unsafe long names ($program): not UTF-8"
done
FRESH_LONG_NAMES=1 FRESH_DRIVE_D=$unsafe at "$NOW" "$FRESHSCAN" d: >"$TMP_DIR/unsafe.out"
grep -qaxF 'D:\dir?]0;PWNED?\in.txt'$'\r' "$TMP_DIR/unsafe.out" ||
  fail "unsafe long names: the directory's name"



# --- freshdir: what a user types finds it --------------------------------------------------
export FRESH_DRIVE_D=$tree
freshdir_long() {
  STATUS=0
  (cd "$tree" && FRESH_LONG_NAMES=1 FRESH_CURRENT_DRIVE=D at "$NOW" "$FRESHDIR" "$@") \
    >"$TMP_DIR/dir" 2>"$TMP_DIR/dir.err" || STATUS=$?
  tail -n +5 "$TMP_DIR/dir" >"$TMP_DIR/dir.body"
}
BUTTONS=("BUTTON.TSX           1    12-12-126   9:30a Button.tsx"
         "BUTTON~1.TSX         1    12-12-126   9:30a Button.test.tsx")
freshdir_long package.json
assert_lines "freshdir package.json" "$TMP_DIR/dir.body" " Directory of D:\\package.json" "" \
  "PACKAG~1.JSO         1    12-12-126   9:30a package.json" "         1 bytes in 1 file"
freshdir_long src/components
sort -o "$TMP_DIR/dir.sorted" <(sed -n '/^BUTTON/p' "$TMP_DIR/dir.body")
assert_lines "freshdir src/components" "$TMP_DIR/dir.sorted" "${BUTTONS[@]}"
grep -q "^ Directory of D:\\\\src\\\\components\\\\\*\.\*"$'\r'"$" "$TMP_DIR/dir.body" ||
  fail "freshdir src/components: header: $(head -1 "$TMP_DIR/dir.body")"
freshdir_long 'src\components\*.tsx'
grep -c '^BUTTON' "$TMP_DIR/dir.body" | grep -qx 2 || fail "freshdir 'src\\components\\*.tsx'"
freshdir_long src/
grep -q '^COMPON~1      <DIR>.* components'$'\r'"$" "$TMP_DIR/dir.body" || fail "freshdir src/"
freshdir_long "with space/and.several.dots"
grep -q 'file with spaces.tar.gz'$'\r'"$" "$TMP_DIR/dir.body" || fail "freshdir with a space"
freshdir_long README
[[ $(grep -c '^README' "$TMP_DIR/dir.body") == 2 ]] || fail "freshdir README finds both twins"
(cd "$deep" && FRESH_LONG_NAMES=1 FRESH_CURRENT_DRIVE=D at "$NOW" "$FRESHDIR") >"$TMP_DIR/dir"
grep -qxF " Directory of D:\\${deep_dos}*.*"$'\r' "$TMP_DIR/dir" ||
  fail "freshdir in a deep folder: $(sed -n 5p "$TMP_DIR/dir")"
grep -q 'leaf.txt'$'\r'"$" "$TMP_DIR/dir" || fail "freshdir in a deep folder lists its file"

# --- Without the setting: standard output as ever, standard error says what was understood -
(cd "$tree" && FRESH_CURRENT_DRIVE=D at "$NOW" "$FRESHDIR" package.json src/components \
  Case/twin.txt) >"$TMP_DIR/off" 2>"$TMP_DIR/off.err"
grep -c '^File not found\.' "$TMP_DIR/off" | grep -qx 3 || fail "freshdir off: listings"
assert_lines "freshdir off: notes" <(sed 's/$/\r/' "$TMP_DIR/off.err") \
  "freshdir: package.json is PACKAG~1.JSO here; FRESH_LONG_NAMES=1 takes long names" \
  "freshdir: src/components is SRC\\COMPON~1 here; FRESH_LONG_NAMES=1 takes long names" \
  "freshdir: Case/twin.txt is CASE\\TWIN.TXT here; FRESH_LONG_NAMES=1 takes long names"
cut=$(printf 'x%.0s' {1..90})
(cd "$tree" && FRESH_CURRENT_DRIVE=D at "$NOW" "$FRESHDIR" "$cut") >/dev/null 2>"$TMP_DIR/off.err"
grep -q '^freshdir: the specification was cut at 79 characters, to D:\\XXXX' "$TMP_DIR/off.err" ||
  fail "freshdir off: cut: $(cat "$TMP_DIR/off.err")"
(cd "$tree" && FRESH_CURRENT_DRIVE=D at "$NOW" "$FRESHSCAN" src) >"$TMP_DIR/off" 2>"$TMP_DIR/off.err"
assert_lines "freshscan off: note" <(sed 's/$/\r/' "$TMP_DIR/off.err") \
  "freshscan: src is not a drive; scanning drive D: ($tree on the host)"
grep -q '^D:\\SRC\\COMPON~1\\BUTTON.TSX'$'\r'"$" "$TMP_DIR/off" || fail "freshscan off: 8.3 paths"
unset FRESH_DRIVE_D

# --- A FAT32 image with long names: as the Sleuth Kit and mtools show them -----------------
export MTOOLS_SKIP_CHECK=1
image=$TMP_DIR/long.img
source_tree=$TMP_DIR/fat
mkdir -p "$source_tree/My Documents/Old Reports" "$source_tree/src/components"
for f in "My Documents/Report final.docx" "My Documents/Old Reports/q1.summary.txt" \
  "src/components/Button.tsx" "src/components/Button.test.tsx" "package.json" "README.TXT" \
  "A name that is long enough to need three slots.md"; do
  printf 'x' >"$source_tree/$f"
done
find "$source_tree" -exec touch -d "$TODAY" {} +
/usr/sbin/mkfs.fat -F 32 -C "$image" 40000 >/dev/null
(cd "$source_tree" && mcopy -s -m -i "$image" ./* ::)
FRESH_LONG_NAMES=1 FRESH_DRIVE_D=$image at "$NOW" "$FRESHSCAN" d: >"$TMP_DIR/fat.out"
tail -n +4 "$TMP_DIR/fat.out" | head -n -1 | tr -d '\r' | sed 's|^D:\\||; s|\\|/|g' | sort \
  >"$TMP_DIR/fat.paths"
fls -r -p "$image" | sed -n 's|^r/r [0-9]*:\t||p' | sort >"$TMP_DIR/fls.paths"
mdir -/ -b -i "$image" | grep -v '/$' | sed 's|^::/||' | sort >"$TMP_DIR/mdir.paths"
assert_same "FAT long names against fls" "$TMP_DIR/fls.paths" "$TMP_DIR/fat.paths"
assert_same "FAT long names against mdir" "$TMP_DIR/mdir.paths" "$TMP_DIR/fat.paths"
[[ $(wc -l <"$TMP_DIR/fat.paths") == 7 ]] || fail "FAT long names: $(cat "$TMP_DIR/fat.paths")"
# freshdir by long names on the image.
FRESH_LONG_NAMES=1 FRESH_DRIVE_D=$image at "$NOW" "$FRESHDIR" 'd:/my documents/old reports' \
  >"$TMP_DIR/fatdir"
grep -q ' q1.summary.txt'$'\r'"$" "$TMP_DIR/fatdir" || fail "freshdir on FAT: $(cat "$TMP_DIR/fatdir")"

finish
