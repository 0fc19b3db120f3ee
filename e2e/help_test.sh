#!/usr/bin/env bash
# --help and --version: as the only argument, each program answers on standard output with
# Unix text of at most one screen and status 0, before it reads a drive setting, so nothing is
# scanned or listed; any other argument, -h and /? included, is taken as the programs take it.
source "$(dirname "$0")/lib.sh"

# The project's version, as the build of the programs under test knows it.
BUILD_DIR=$(cd "$(dirname "$FRESHDIR")/.." && pwd)
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")
[[ $VERSION =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no project version in $BUILD_DIR: '$VERSION'"

# A drive with a file of today, and an empty folder to run in.
DRIVE=$TMP_DIR/drive
EMPTY=$TMP_DIR/empty
mkdir "$DRIVE" "$EMPTY"
printf 'fresh\n' >"$DRIVE/fresh.txt"

# answer NAME PROGRAM ARGUMENT [ENV...]: runs PROGRAM ARGUMENT in the empty folder with the
# given settings, stdin and the terminal out of reach; sets STATUS, $TMP_DIR/out and
# $TMP_DIR/err.
answer() {
  local program=$1 argument=$2
  shift 2
  STATUS=0
  env -C "$EMPTY" "$@" setsid "$program" "$argument" </dev/null >"$TMP_DIR/out" \
    2>"$TMP_DIR/err" || STATUS=$?
}

# Each program, each request, under settings that a run would use or refuse: a drive with a
# file of today made current, a drive that does not exist, a current drive that is not set.
SETTINGS=("FRESH_DRIVE_D=$DRIVE FRESH_CURRENT_DRIVE=D" "FRESH_DRIVE_Q=$TMP_DIR/missing"
          "FRESH_CURRENT_DRIVE=M" "")
for program in "$FRESHDIR" "$FRESHSCAN"; do
  name=$(basename "$program")
  for argument in --help --version; do
    reference=""
    for settings in "${SETTINGS[@]}"; do
      what="$name $argument${settings:+ with $settings}"
      # shellcheck disable=SC2086  # the settings are words
      answer "$program" "$argument" $settings
      assert_status "$what" 0
      [[ -s $TMP_DIR/err ]] && fail "$what: standard error: $(cat "$TMP_DIR/err")"
      grep -q $'\r' "$TMP_DIR/out" && fail "$what: CR in the answer"
      grep -qE 'FRESH(DIR|SCAN) 1\.0|File not found|[0-9] Files?|[A-Z]:\\' "$TMP_DIR/out" &&
        fail "$what: a banner, a listing or a scan: $(head -n 5 "$TMP_DIR/out")"
      lines=$(wc -l <"$TMP_DIR/out")
      ((lines <= 24)) || fail "$what: $lines lines, more than a screen"
      wide=$(awk 'length > 79' "$TMP_DIR/out")
      [[ -z $wide ]] || fail "$what: lines wider than 79 columns: $wide"
      LC_ALL=C grep -qP '[^\x20-\x7E]' "$TMP_DIR/out" && fail "$what: not plain printable ASCII"
      # The settings change nothing.
      if [[ -z $reference ]]; then
        cp "$TMP_DIR/out" "$TMP_DIR/reference"
        reference=yes
      else
        assert_same "$what against no drive setting" "$TMP_DIR/reference" "$TMP_DIR/out"
      fi
    done
    if [[ $argument == --version ]]; then
      [[ $(cat "$TMP_DIR/out") == "$name $VERSION" ]] ||
        fail "$name --version: $(cat "$TMP_DIR/out")"
    else
      for fact in "Usage: $name" FRESH_DRIVE_ FRESH_CURRENT_DRIVE ",partition=N" FRESH_LONG_NAMES=1 \
        "FRESH_DRIVE_A=floppy.img $name" "66 characters" "Exit status: 0" "2 a bad drive" \
        "255 Ctrl-C" "man $name"; do
        grep -qF -- "$fact" "$TMP_DIR/out" || fail "$name --help does not say \"$fact\""
      done
    fi
  done
done
answer "$FRESHSCAN" --help
grep -qF '1 Esc' "$TMP_DIR/out" || fail "freshscan --help: no status 1 for Esc"

# Every other argument is the programs' own: for freshdir a specification, found nowhere in an
# empty folder; for freshscan not a drive, so the current drive (the empty folder) is scanned.
for argument in -h /? -help --HELP --help= -V; do
  answer "$FRESHDIR" "$argument"
  assert_status "freshdir $argument" 0
  [[ $(tail -n 1 "$TMP_DIR/out") == $'File not found.\r' ]] ||
    fail "freshdir $argument: not a specification: $(cat -A "$TMP_DIR/out")"
  answer "$FRESHSCAN" "$argument" FRESH_DRIVE_C="$EMPTY"
  assert_status "freshscan $argument" 0
  [[ $(tail -n 1 "$TMP_DIR/out") == $'        0 Files\r' ]] ||
    fail "freshscan $argument: not a scan of the current drive: $(cat -A "$TMP_DIR/out")"
done

# --help with another argument is two specifications, and for freshscan no drive.
run "$TMP_DIR/out" env -C "$EMPTY" "$FRESHDIR" --help --version
assert_status "freshdir --help --version" 0
[[ $(grep -c $'^File not found.\r$' "$TMP_DIR/out") == 2 ]] ||
  fail "freshdir --help --version: not two listings: $(cat -A "$TMP_DIR/out")"
run "$TMP_DIR/out" env -C "$EMPTY" FRESH_DRIVE_D="$DRIVE" FRESH_CURRENT_DRIVE=D \
  "$FRESHSCAN" --help d: </dev/null
assert_status "freshscan --help d:" 0
[[ $(tail -n 2 "$TMP_DIR/out") == $'D:\\FRESH.TXT\r\n        1 File\r' ]] ||
  fail "freshscan --help d:: not a scan: $(cat -A "$TMP_DIR/out")"

# An answer that cannot be written ends with the DOS code of the failure, and says so.
for program in "$FRESHDIR" "$FRESHSCAN"; do
  name=$(basename "$program")
  STATUS=0
  "$program" --help >/dev/full 2>"$TMP_DIR/err" || STATUS=$?
  assert_status "$name --help >/dev/full" 101
  [[ $(cat "$TMP_DIR/err") == "$name: cannot write to standard output: error 101" ]] ||
    fail "$name --help >/dev/full: $(cat "$TMP_DIR/err")"
done

finish
