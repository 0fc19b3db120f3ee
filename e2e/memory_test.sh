#!/usr/bin/env bash
# Exhausted memory at any moment of a run, from the start on: under a falling address-space
# limit each program ends with its own status (0, or 203 for memory exhausted) and never by a
# signal (an abort is 134). The loader itself may fail first under the lowest limits (127).
source "$(dirname "$0")/lib.sh"

if [ -n "${ASAN_OPTIONS:-}" ]; then
  echo "SKIP: a sanitizer build reserves more address space than the limits tried here"
  exit 0
fi

mkdir -p "$TMP_DIR/drive/sub"
touch "$TMP_DIR/drive/a.txt" "$TMP_DIR/drive/sub/b.txt"
seen=""
for program in "$FRESHSCAN" "$FRESHDIR"; do
  for limit in $(seq 4000 40 9000); do
    status=0
    (ulimit -v "$limit" && cd "$TMP_DIR/drive" &&
      FRESH_DRIVE_C="$TMP_DIR/drive" exec "$program" >/dev/null 2>"$TMP_DIR/err") || status=$?
    case $status in
      0 | 127) ;;
      203) seen="$seen 203" ;;
      *) fail "$(basename "$program") under ulimit -v $limit ended with status $status:" \
        "$(head -c 200 "$TMP_DIR/err")" ;;
    esac
  done
done
# The sweep must reach the limits where memory runs out inside the program, or it shows nothing.
[[ $seen == *203* ]] || fail "no limit tried ended with 203"

# Threads that help the scan never change its result: at every limit the default (helpers where
# the machine has more than one processor) and a second thread asked for end exactly as the
# program's thread alone does, with the same output. 20,000 directories, so that the helpers
# have work to take memory for.
mkdir -p "$TMP_DIR/wide"
(cd "$TMP_DIR/wide" && for i in $(seq 20000); do mkdir "d x $i"; : >"d x $i/f$i.txt"; done)
scan_under() {  # scan_under LIMIT THREADS: "status lines"
  local status=0
  (ulimit -v "$1" && cd "$TMP_DIR/wide" && FRESH_DRIVE_C="$TMP_DIR/wide" FRESH_HOST_THREADS=$2 \
    exec "$FRESHSCAN" >"$TMP_DIR/scan.$2" 2>/dev/null) || status=$?
  echo "$status $(md5sum <"$TMP_DIR/scan.$2")"
}
passed=0 failed=0
for limit in $(seq 5000 1000 32000); do
  alone=$(scan_under "$limit" 1)
  if [[ $alone == 0* ]]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  for threads in auto 2; do
    with=$(scan_under "$limit" "$threads")
    [[ $with == "$alone" ]] ||
      fail "ulimit -v $limit, FRESH_HOST_THREADS=$threads: status and output '$with'," \
        "one thread '$alone'"
  done
done
# Both ends of the sweep: limits where one thread fails, and where it succeeds.
((passed > 0 && failed > 0)) || fail "the limits tried do not reach both ends ($passed passed)"
finish
