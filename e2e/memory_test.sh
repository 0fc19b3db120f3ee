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
finish
