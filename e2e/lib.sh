# Helpers shared by the end-to-end tests. Source it first thing:
#
#   source "$(dirname "$0")/lib.sh"
#
# It stops the script at the first failing command, makes a temporary directory $TMP_DIR that
# is removed when the script ends, and sets $FRESHDIR and $FRESHSCAN to the programs under test
# (CTest passes them; by hand they default to the build/ directory of the repository).
set -euo pipefail

# Stamps are made and read in local time: fix it, and compare bytes, not characters.
export TZ=UTC LC_ALL=C

REPO_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
FRESHDIR=${FRESHDIR:-$REPO_DIR/build/freshdir/freshdir}
FRESHSCAN=${FRESHSCAN:-$REPO_DIR/build/freshscan/freshscan}

TMP_DIR=$(mktemp -d "${TMPDIR:-/tmp}/fresh-e2e.XXXXXX")
# Directories made read-only by a test must be writable again to be removed.
trap 'chmod -R u+rwx "$TMP_DIR" 2>/dev/null; rm -rf "$TMP_DIR"' EXIT

FAILURES=0

# fail MESSAGE: records a failure and goes on, so that one run shows every failing check.
fail() {
  echo "FAIL: $*" >&2
  FAILURES=$((FAILURES + 1))
}

# crlf LINE...: each line followed by CR LF, as the programs end their lines.
crlf() {
  local line
  for line in "$@"; do printf '%s\r\n' "$line"; done
}

# at TIME COMMAND...: runs COMMAND with the clock standing still at TIME ("2026-12-12 12:00:00",
# local time). File stamps are read as they are: libfaketime would otherwise shift the stamps
# that some stat calls (fstat) return by its offset from the real clock, and not others. Set
# stamps with touch -d, outside `at`.
at() {
  local time=$1
  shift
  NO_FAKE_STAT=1 faketime "$time" "$@"
}

# run OUTPUT_FILE COMMAND...: runs COMMAND with its standard output in OUTPUT_FILE and sets
# STATUS to its exit status, without stopping the script when it fails.
run() {
  local output=$1
  shift
  STATUS=0
  "$@" >"$output" || STATUS=$?
}

# assert_status NAME EXPECTED: checks the STATUS left by `run`.
assert_status() {
  [[ $STATUS == "$2" ]] || fail "$1: exit status $STATUS, expected $2"
}

# assert_same NAME EXPECTED_FILE ACTUAL_FILE: the two files hold the same bytes; shows the
# difference (with CR shown as ^M) when they do not.
assert_same() {
  if ! cmp -s "$2" "$3"; then
    fail "$1: output differs (expected, then actual)"
    diff <(cat -A "$2") <(cat -A "$3") >&2 || true
  fi
}

# assert_lines NAME ACTUAL_FILE LINE...: the file holds exactly these lines, each ended by
# CR LF, and nothing else.
assert_lines() {
  local name=$1 actual=$2
  shift 2
  crlf "$@" >"$TMP_DIR/expected"
  assert_same "$name" "$TMP_DIR/expected" "$actual"
}

# The volume line of a drive over host directory $2: the label that udev publishes for the
# directory's file system, where it publishes one. Machines differ here; the rest does not.
host_volume_line() {
  local letter=$1 device link label=""
  device=$(stat -c '%Hd:%Ld' "$2")
  for link in /dev/disk/by-label/*; do
    [[ -b $link && $(stat -L -c '%Hr:%Lr' "$link") == "$device" ]] || continue
    label=$(printf '%b' "${link##*/}")
    label=${label:0:11}
    break
  done
  if [[ -n $label ]]; then
    echo " Volume in drive $letter: is $label"
  else
    echo " Volume in drive $letter: has no label"
  fi
}

# finish: the script's last line; its exit status tells CTest whether every check passed.
finish() {
  if ((FAILURES > 0)); then
    echo "$FAILURES check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}
