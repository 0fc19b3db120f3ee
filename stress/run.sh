#!/usr/bin/env bash
# Stress run (not a test): builds hostile directory trees and runs freshscan and freshdir on
# them, built with AddressSanitizer and UndefinedBehaviorSanitizer. Each run must end with its
# expected status, print only paths that name what the tree holds, and leave no sanitizer report.
# Writes the table of runs (case, program, expected status, status, time, peak memory) to
# stress/RESULTS.md. Needs root (the permission cases run as "nobody"), python3 and
# /usr/bin/time; takes a few minutes.
#
#   stress/run.sh                    builds build-stress (sanitizers) and runs every case
#   STRESS_SANITIZER=thread stress/run.sh      the same with ThreadSanitizer (build-stress-thread;
#                                              the host drive reads ahead on helper threads),
#                                              table in stress/RESULTS-thread.md
#   FRESHSCAN=... FRESHDIR=... stress/run.sh   uses those binaries instead
#   STRESS_DIR=/somewhere stress/run.sh        where the trees go (default: a tmpfs if any)
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

sanitizer=${STRESS_SANITIZER:-address}
results=$repo/stress/RESULTS.md
sanitizer_name="AddressSanitizer and UndefinedBehaviorSanitizer"
if [ "$sanitizer" = thread ]; then
  results=$repo/stress/RESULTS-thread.md
  sanitizer_name="ThreadSanitizer"
fi
if [ -z "${FRESHSCAN:-}" ] || [ -z "${FRESHDIR:-}" ]; then
  if [ "$sanitizer" = thread ]; then
    build=build-stress-thread
    flags=(-DCMAKE_CXX_FLAGS="-fsanitize=thread -g" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread)
  else
    build=build-stress
    flags=(-DFRESH_SANITIZE=ON)
  fi
  echo "== building the programs with $sanitizer_name ($build)"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFRESH_TESTS=OFF "${flags[@]}" \
    >/dev/null || exit 1
  cmake --build "$build" -j"$(nproc)" --target freshscan freshdir >/dev/null || exit 1
  FRESHSCAN=$repo/$build/freshscan/freshscan
  FRESHDIR=$repo/$build/freshdir/freshdir
fi
[ "$(id -u)" -eq 0 ] || { echo "run as root: the permission cases run as nobody" >&2; exit 1; }

# Trees on a tmpfs when there is one: a million files are made and removed in seconds there.
base=${STRESS_DIR:-}
if [ -z "$base" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; else base=${TMPDIR:-/tmp}; fi
fi
work=$(mktemp -d "$base/fresh-stress.XXXXXX")
chmod 755 "$work"
background=()
cleanup() {
  for pid in "${background[@]}"; do kill "$pid" 2>/dev/null; done
  chmod -R u+rwx "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

make_tree() { python3 "$repo/stress/make_tree.py" "$@"; }

export ASAN_OPTIONS=abort_on_error=0:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
CR=$'\r'
rows=()
failures=0

# run_case CASE PROGRAM EXPECTED DIR CHECK [ARGS...]: runs PROGRAM (freshscan or freshdir) with
# DIR as drive C: and as working directory (CASE_CWD, when set, is the working directory instead;
# CASE_ENV adds settings), as root, or as nobody when the case name starts with "noperm".
# EXPECTED is the status the run must end with; CHECK names a function that reads the output
# ($out, and standard error in $err) and prints what is wrong with it, if anything.
run_case() {
  local name=$1 program=$2 expected=$3 dir=$4 check=$5
  shift 5
  local binary=$FRESHSCAN
  [ "$program" = freshdir ] && binary=$FRESHDIR
  out=$work/$name.$program.out
  err=$work/$name.$program.err
  local times=$work/$name.$program.time
  local runner=()
  [[ $name == noperm* ]] && runner=(runuser -u nobody --)
  local settings=("FRESH_DRIVE_C=$dir")
  [ -n "${CASE_ENV:-}" ] && settings+=("$CASE_ENV")
  (cd "${CASE_CWD:-$dir}" && /usr/bin/time -f '%e %M' -o "$times" \
    "${runner[@]}" env "${settings[@]}" "$binary" "$@" >"$out" 2>"$err" </dev/null)
  local status=$?
  local seconds kib problem=""
  # The last line: time puts "Command exited with non-zero status N" before it.
  read -r seconds kib < <(tail -n 1 "$times" 2>/dev/null) || { seconds=?; kib=0; }
  [ "$status" = "$expected" ] || problem="status $status, expected $expected"
  if grep -aqE 'Sanitizer|runtime error:' "$err"; then
    problem="${problem:+$problem; }sanitizer report"
  fi
  local complaint
  note=$work/note
  : >"$note"
  complaint=$("$check" "$@")
  [ -n "$complaint" ] && problem="${problem:+$problem; }$complaint"
  local verdict=ok
  [ -s "$note" ] && verdict="ok ($(cat "$note"))"
  if [ -n "$problem" ]; then
    verdict="FAILED: $problem"
    failures=$((failures + 1))
    echo "!! $name $program: $problem" >&2
    head -c 2000 "$err" >&2
  fi
  printf '%-22s %-9s expected %-3s status %-3s %8ss %8s KiB  %s\n' "$name" "$program" \
    "$expected" "$status" "$seconds" "$kib" "$verdict"
  rows+=("| $name | $program | $expected | $status | $seconds | $((kib / 1024)) | $verdict |")
}

# Output helpers. Lines end in CR LF; the scan prints a banner of three lines first.
paths() { grep -a '^C:\\' "$out" | tr -d '\r'; }
entry_lines() { tail -n +7 "$out" | grep -av '^ *[0-9]* bytes in ' | grep -av '^File not found'; }
scan_count() {  # the number in the scan's count line
  grep -aE '^ +[0-9]+ Files?'"$CR"'$' "$out" | awk '{print $1}'
}
list_count() {  # the number of files in freshdir's totals line
  grep -aE ' bytes in [0-9]+ files?' "$out" | sed -E 's/.* bytes in ([0-9]+) file.*/\1/'
}
# Every path and name must be one DOS could hold: an upper-case 8.3 name in each component, no
# control character.
bad_dos_paths() {
  local c='[^]\\. a-z[:cntrl:]"*+,/:;<=>?|[]'
  paths | LC_ALL=C grep -avE "^C:(\\\\$c{1,8}(\\.$c{1,3})?)+\$" | head -n 3
}

# Checks, one per kind of run. Each prints nothing when the output is right; what it writes to
# $note goes into the table.
check_million_scan() {
  local n
  n=$(paths | grep -cxE 'C:\\F[0-9]{7}')
  [ "$n" = 1000000 ] || echo "$n paths of 1000000"
  [ "$(scan_count)" = 1000000 ] || echo "count line $(scan_count)"
  [ "$(paths | sort -u | wc -l)" = 1000000 ] || echo "paths repeat"
}
check_million_list() {
  [ "$(entry_lines | grep -caE '^F[0-9]{7} +0 ')" = 1000000 ] || echo "entry lines missing"
  [ "$(list_count)" = 1000000 ] || echo "totals $(list_count)"
}
check_alias_scan() {
  [ "$(paths | sort -u | wc -l)" = 10000 ] || echo "$(paths | sort -u | wc -l) distinct paths"
  [ "$(scan_count)" = 10000 ] || echo "count line $(scan_count)"
  bad_dos_paths
}
check_alias_list() {
  [ "$(list_count)" = 10000 ] || echo "totals $(list_count)"
  [ "$(entry_lines | awk '{print $1}' | sort -u | wc -l)" = 10000 ] || echo "names repeat"
}
check_bytes_scan() {
  [ "$(paths | sort -u | wc -l)" = "$bytes_files" ] || echo "$(paths | sort -u | wc -l) paths"
  [ "$(scan_count)" = "$bytes_files" ] || echo "count line $(scan_count)"
  bad_dos_paths
}
check_bytes_list() {
  # Every name and the directory; no line may hold a control character but the line end.
  [ "$(list_count)" = "$((bytes_files))" ] || echo "totals $(list_count)"
  tr -d '\r\n' <"$out" | LC_ALL=C grep -aq '[[:cntrl:]]' && echo "control character printed"
}
check_shortage_scan() {
  [ "$(scan_count)" = 999999 ] || echo "count line $(scan_count)"
  local err=$work/alias_shortage.freshscan.err
  grep -qx "freshscan: 11 names in $work/shortage left out: no 8.3 alias was left for them" \
    "$err" || echo "no line on standard error for the 11 names"
  echo "999,999 printed; stderr: $(grep -a 'left out' "$err")" >"$note"
}
# No byte from 0x80 to 0x9F may reach the output: neither a C1 control nor a part of a
# bidirectional mark's sequence.
check_unsafe_scan() {
  [ "$(scan_count)" = 4 ] || echo "count line $(scan_count)"
  LC_ALL=C grep -aq $'[\x80-\x9f]' "$out" && echo "a C1 byte or a mark was printed"
}
check_unsafe_list() {
  [ "$(list_count)" = 4 ] || echo "totals $(list_count)"
  LC_ALL=C grep -aq $'[\x80-\x9f]' "$out" && echo "a C1 byte or a mark was printed"
}
check_case_scan() {
  [ "$(paths | sort -u | wc -l)" = 3003 ] || echo "$(paths | sort -u | wc -l) paths"
  bad_dos_paths
  # Each marker file sits in its own directory of the three case twins, and only there.
  local dirs
  dirs=$(paths | grep -E '\\(UPPER|LOWER|MIXED)\.TXT$' | sed -E 's/\\[^\\]*$//' | sort -u | wc -l)
  [ "$dirs" = 3 ] || echo "markers in $dirs directories"
  paths | grep -qxF 'C:\SUB\UPPER.TXT' || echo "SUB does not hold UPPER.TXT"
}
check_case_list() {
  [ "$(list_count)" = 3003 ] || echo "totals $(list_count)"
}
check_deep_scan() {
  # The root's F, then one level deeper each line, while the directory's path (the prefix less
  # its last "\") keeps to 127 characters; the next directory is passed by, and said so.
  local expected=() i prefix='C:\'
  for ((i = 0; ${#prefix} - 1 <= 127; i++)); do
    expected+=("${prefix}F")
    prefix+='D\'
  done
  [ "$(paths)" = "$(printf '%s\n' "${expected[@]}")" ] || echo "paths differ from the tree"
  [ "$(scan_count)" = "${#expected[@]}" ] || echo "count line $(scan_count)"
  grep -q '1 directory was passed by, too deep for a DOS path; the first: /' "$err" ||
    echo "no note of the directory passed by"
}
# Run in the deepest directory, whose DOS path is far past what a current directory may be:
# the working directory becomes a drive of its own (E:, D: being set), which freshdir lists,
# and the scan of another drive can put the directories back at its end.
check_deep_list() {
  grep -aqx ' Directory of E:\\\*\.\*'"$CR" "$out" || echo "not the working directory's drive"
  [ "$(list_count)" = 1 ] || echo "totals $(list_count)"
  grep -q '^freshdir: drive E: is /' "$err" || echo "no line for the drive of its own"
}
check_deep_other_scan() {
  [ "$(grep -a '^[A-Z]:\\' "$out" | tr -d '\r')" = 'D:\X.TXT' ] || echo "paths differ"
  [ "$(scan_count)" = 1 ] || echo "count line $(scan_count)"
}
check_removed_scan() {
  # Z's tree in full, then the failed change into A, which was removed while it waited.
  [ "$(paths | grep -cE '^C:\\Z\\D[0-9]{5}\\F[0-9]{5}$')" = "$(paths | wc -l)" ] ||
    echo "a path outside Z"
  [ "$(paths | wc -l)" = "$removed_files" ] || echo "$(paths | wc -l) of Z's $removed_files files"
  grep -aqE '^Runtime error 003 at ' "$out" || echo "no report of error 3"
  grep -qxF "freshscan: cannot enter C:\\A (host path $work/removed/A)" "$err" ||
    echo "standard error does not name the directory"
}
check_deleted_scan() {
  local n
  n=$(paths | wc -l)
  [ "$(paths | grep -cxE 'C:\\F[0-9]{7}')" = "$n" ] || echo "a path that names no file made"
  [ "$(scan_count)" = "$n" ] || echo "count line $(scan_count) for $n paths"
  [ "$n" -lt "$deleted_files" ] || echo "nothing was deleted in time ($n paths)"
  echo "$n of $deleted_files files printed" >"$note"
}
check_deleted_list() {
  local n
  n=$(entry_lines | grep -caE '^F[0-9]{7} +0 ')
  if [ "$n" = 0 ]; then
    grep -aq '^File not found' "$out" || echo "no entry and no File not found"
  else
    [ "$(list_count)" = "$n" ] || echo "totals $(list_count) for $n lines"
  fi
  [ "$n" -lt "$deleted_files" ] || echo "nothing was deleted in time ($n lines)"
  echo "$n of $deleted_files files listed" >"$note"
}
check_noperm_scan() {
  # What cannot be read or searched lists nothing; nothing stops the scan. A directory the
  # owner may not write is still a directory: NONE (mode 000) is entered and lists nothing.
  [ "$(paths)" = 'C:\TOP.TXT'$'\n''C:\OPEN\IN.TXT' ] ||
    echo "paths: $(paths | tr '\n' ' ')"
}
check_noperm_root_scan() {
  [ -z "$(paths)" ] || echo "paths: $(paths | tr '\n' ' ')"
  [ "$(scan_count)" = 0 ] || echo "count line $(scan_count)"
}
check_noperm_list() {
  # Nothing inside is shown: "File not found.", or only the directory's own "." and "..",
  # whose stamp needs no search permission.
  if ! grep -aq '^File not found' "$out"; then
    [ -z "$(entry_lines | grep -av '^\.\.\? ')" ] || echo "entries listed: $(entry_lines)"
  fi
}
check_links_scan() {
  [ "$(paths)" = 'C:\REAL.TXT'$'\n''C:\SUB\IN.TXT' ] || echo "paths: $(paths | tr '\n' ' ')"
}
check_links_list() {
  [ "$(list_count)" = 5 ] || echo "totals $(list_count)"
}
check_bind_scan() {
  [ "$(paths)" = 'C:\MINE.TXT' ] || echo "paths: $(paths | tr '\n' ' ')"
}
check_bind_list() {
  # The bind mount's root lists as empty: "." and "..".
  [ "$(list_count)" = 2 ] || echo "totals $(list_count)"
}

echo "== trees in $work"

# Hostile conditions for the helper threads (STRESS_ONLY=conditions runs only these). The memory
# and descriptor sweeps need a build without sanitizers (whose shadow memory no `ulimit -v`
# allows): FRESHSCAN_PLAIN, or build-stress-plain.
if [ -z "${FRESHSCAN_PLAIN:-}" ]; then
  cmake -S . -B build-stress-plain -G Ninja -DCMAKE_BUILD_TYPE=Release -DFRESH_TESTS=OFF \
    >/dev/null && cmake --build build-stress-plain -j"$(nproc)" --target freshscan >/dev/null ||
    exit 1
  FRESHSCAN_PLAIN=$repo/build-stress-plain/freshscan/freshscan
fi
make_tree spread "$work/spread" 400 40
expected_paths=$work/spread.paths
(cd "$work/spread" && FRESH_DRIVE_C="$work/spread" FRESH_HOST_THREADS=1 "$FRESHSCAN_PLAIN" \
  </dev/null | grep -a '^C:\\' | tr -d '\r' >"$expected_paths")
# sweep CASE LIMITS SETTING COMMAND...: runs COMMAND (in the tree, with one helper thread) once
# per limit with `ulimit SETTING` at that limit; each run must end with status 0 and every
# path, or (for memory) with run-time error 203 and a part of them, and never by a signal.
sweep() {
  local name=$1 limits=$2 setting=$3
  shift 3
  local bad="" worst="" limit status seen
  for limit in $limits; do
    out=$work/$name.$limit.out
    (cd "$work/spread" && ulimit "$setting" "$limit" &&
      FRESH_DRIVE_C="$work/spread" FRESH_HOST_THREADS=2 "$@" </dev/null >"$out" 2>"$out.err")
    status=$?
    seen=$(grep -a '^C:\\' "$out" | tr -d '\r')
    if [ "$status" = 0 ] && [ "$seen" = "$(cat "$expected_paths")" ]; then
      continue
    elif [ "$status" = 203 ] && [ "$setting" = -v ] &&
      comm -23 <(printf '%s\n' "$seen" | sort) <(sort "$expected_paths") | grep -q . ; then
      bad="$bad $limit:203-with-wrong-paths"
    elif [ "$status" = 203 ] && [ "$setting" = -v ]; then
      worst="$worst $limit"
    else
      bad="$bad $limit:status-$status"
    fi
  done
  local verdict="ok${worst:+ (203 at$worst)}"
  [ -n "$bad" ] && { verdict="FAILED:$bad"; failures=$((failures + 1)); echo "!! $name$bad" >&2; }
  printf '%-22s %-9s %s\n' "$name" freshscan "$verdict"
  local expected=0
  [ "$setting" = -v ] && expected="0 or 203"
  rows+=("| $name | freshscan | $expected | - | - | - | $verdict |")
}
echo "-- memory sweep (ulimit -v, two threads, no sanitizer)"
sweep memory_sweep "$(seq 6000 100 8000) $(seq 9000 1000 40000)" -v "$FRESHSCAN_PLAIN"
echo "-- descriptor sweep (ulimit -n, two threads, no sanitizer)"
# Without sanitizers too: under a handful of descriptors the sanitizer runtime cannot open the
# pipe with which it checks memory, and reports sound objects as having an invalid vptr.
sweep descriptor_sweep "40 32 24 16 12 10 8 7" -n "$FRESHSCAN_PLAIN"
echo "-- a parent that leaves 990 descriptors open"
sweep descriptors_held "1024" -n bash -c \
  'for i in $(seq 990); do exec {fd}</dev/null; done; exec "$0"' "$FRESHSCAN"

echo "-- SIGCONT every moment while a large directory is read, at a terminal (tmux)"
make_tree files "$work/storm" 300000 F%07d
storm_out=$work/storm.out
tmux kill-session -t fresh-stress 2>/dev/null
# No leak check at the end: it stops every thread under ptrace, which a storm of SIGCONT keeps
# waking, so the process never ends and neither does the storm.
storm_asan=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
tmux new-session -d -s fresh-stress -x 120 -y 40 \
  "cd '$work/storm' && echo \$\$ >'$work/storm.pid' && exec env FRESH_DRIVE_C='$work/storm' \
    ASAN_OPTIONS='$storm_asan' '$FRESHSCAN' >'$storm_out' 2>'$storm_out.err'; "
for _ in $(seq 100); do [ -s "$work/storm.pid" ] && break; sleep 0.05; done
storm_pid=$(cat "$work/storm.pid")
# Until the scan has ended: a process that has exited but is not yet reaped (a tmux server
# already running may be slow to) still takes signals, so its state is looked at now and then.
while kill -CONT "$storm_pid" 2>/dev/null; do
  for _ in {1..200}; do kill -CONT "$storm_pid" 2>/dev/null; done
  read -r storm_state <"/proc/$storm_pid/stat" 2>/dev/null || break
  [[ ${storm_state##*) } == Z* ]] && break
done
tmux kill-session -t fresh-stress 2>/dev/null
out=$storm_out
storm_count=$(paths | grep -cxE 'C:\\F[0-9]{7}')
if [ "$storm_count" = 300000 ] && [ "$(scan_count)" = 300000 ]; then
  verdict=ok
else
  verdict="FAILED: $storm_count paths of 300000, count line $(scan_count)"
  failures=$((failures + 1))
  echo "!! sigcont_storm: $verdict" >&2
fi
printf '%-22s %-9s %s\n' sigcont_storm freshscan "$verdict"
rows+=("| sigcont_storm | freshscan | 0 | - | - | - | $verdict |")
rm -rf "$work/storm" "$work/spread"

echo "-- a sibling made while a walk of 70,000 directories is under way"
# 70,000 directories "d x 00000" to "d x 69999", each holding its own file. The scan is stopped
# once 20 KB are out, a directory that takes an alias before most of them is made, and the scan
# goes on: every file must still be printed once, under the alias its directory had when the
# root was listed, as an undisturbed run prints it.
mkdir -p "$work/siblings"
python3 - "$work/siblings" <<'PY'
import os, sys
os.chdir(sys.argv[1])
for i in range(70000):
    os.mkdir("d x %05d" % i)
    os.close(os.open("d x %05d/f%05d.txt" % (i, i), os.O_WRONLY | os.O_CREAT, 0o644))
PY
(cd "$work/siblings" && FRESH_DRIVE_C="$work/siblings" FRESH_HOST_THREADS=1 "$FRESHSCAN_PLAIN" \
  </dev/null | grep -a '^C:\\' >"$work/siblings.expected")
for threads in 1 2; do
  out=$work/siblings.$threads.out
  (cd "$work/siblings" && FRESH_DRIVE_C="$work/siblings" FRESH_HOST_THREADS=$threads \
    exec "$FRESHSCAN" </dev/null >"$out" 2>"$out.err") &
  pid=$!
  while kill -0 "$pid" 2>/dev/null && [ "$(stat -c %s "$out" 2>/dev/null || echo 0)" -lt 20480 ]; do
    sleep 0.01
  done
  kill -STOP "$pid" 2>/dev/null
  mkdir "$work/siblings/d x 00000a"
  kill -CONT "$pid" 2>/dev/null
  status=0
  wait "$pid" || status=$?
  rmdir "$work/siblings/d x 00000a"
  printed=$(grep -ac '^C:\\' "$out")
  if [ "$status" = 0 ] && cmp -s "$work/siblings.expected" <(grep -a '^C:\\' "$out") &&
    [ "$(scan_count)" = 70000 ]; then
    verdict="ok (70000 files, each under its own directory)"
  else
    verdict="FAILED: status $status, $printed files, count line $(scan_count)"
    failures=$((failures + 1))
    echo "!! sibling_during_walk_threads_$threads: $verdict" >&2
  fi
  printf '%-22s %-9s %s\n' "sibling_during_walk_$threads" freshscan "$verdict"
  rows+=("| sibling_during_walk_threads_$threads | freshscan | 0 | $status | - | - | $verdict |")
done

echo "-- the same tree under ulimit -v, helpers against one thread (no sanitizer)"
bad="" limits_ok=0 limits_203=0
for limit in $(seq 26000 1000 48000); do
  for threads in 1 auto 2; do
    (cd "$work/siblings" && ulimit -v "$limit" && FRESH_DRIVE_C="$work/siblings" \
      FRESH_HOST_THREADS=$threads exec "$FRESHSCAN_PLAIN" </dev/null >"$work/limit.$threads" \
      2>/dev/null)
    echo $? >"$work/limit.$threads.status"
  done
  alone=$(cat "$work/limit.1.status")
  if [ "$alone" = 0 ]; then limits_ok=$((limits_ok + 1)); else limits_203=$((limits_203 + 1)); fi
  for threads in auto 2; do
    if [ "$(cat "$work/limit.$threads.status")" != "$alone" ] ||
      ! cmp -s "$work/limit.1" "$work/limit.$threads"; then
      bad="$bad $limit:$threads:$(cat "$work/limit.$threads.status")-vs-$alone"
    fi
  done
done
verdict="ok (one thread: 0 at $limits_ok limits, 203 at $limits_203; helpers the same at each)"
[ -n "$bad" ] && { verdict="FAILED:$bad"; failures=$((failures + 1)); echo "!! memory_threads$bad" >&2; }
printf '%-22s %-9s %s\n' memory_threads freshscan "$verdict"
rows+=("| memory_threads | freshscan | as one thread | - | - | - | $verdict |")
rm -rf "$work/siblings"

if [ "${STRESS_ONLY:-}" = conditions ]; then
  printf '%s\n' "${rows[@]}"
  echo "== $((${#rows[@]} - failures)) passed, $failures failed"
  [ "$failures" -eq 0 ]
  exit
fi

echo "-- a directory of 1,000,000 entries"
make_tree files "$work/million" 1000000 F%07d
run_case million freshscan 0 "$work/million" check_million_scan
run_case million freshdir 0 "$work/million" check_million_list
rm -rf "$work/million"

echo "-- 10,000 names that want the same alias"
make_tree files "$work/alias" 10000 'a long file name that wants one alias %05d.text'
run_case same_alias freshscan 0 "$work/alias" check_alias_scan
run_case same_alias freshdir 0 "$work/alias" check_alias_list
rm -rf "$work/alias"

echo "-- names with every byte from 1 to 255 but /"
bytes_files=$(make_tree all-bytes "$work/bytes")
run_case all_bytes freshscan 0 "$work/bytes" check_bytes_scan
run_case all_bytes freshdir 0 "$work/bytes" check_bytes_list '*.*'

echo "-- 1,000,010 names that want the same stem: the last 11 get no alias"
make_tree files "$work/shortage" 1000010 'samestem%07d'
run_case alias_shortage freshscan 0 "$work/shortage" check_shortage_scan
rm -rf "$work/shortage"

echo "-- host names holding C1 controls and bidirectional overrides"
mkdir -p "$work/unsafe"
touch "$work/unsafe/"$'\x9b''2J.TXT' "$work/unsafe/A"$'\xc2\x9b''B' \
  "$work/unsafe/"$'\xe2\x80\xae''TXT.EXE' "$work/unsafe/X"$'\xd8\x9c'
run_case unsafe_names freshscan 0 "$work/unsafe" check_unsafe_scan
run_case unsafe_names freshdir 0 "$work/unsafe" check_unsafe_list
rm -rf "$work/unsafe"

echo "-- names differing only in case"
mkdir -p "$work/case"
make_tree files "$work/case" 1000 'name%03d.txt'
make_tree files "$work/case" 1000 'NAME%03d.TXT'
make_tree files "$work/case" 1000 'Name%03d.Txt'
mkdir "$work/case/SUB" "$work/case/sub" "$work/case/Sub"
touch "$work/case/SUB/upper.txt" "$work/case/sub/lower.txt" "$work/case/Sub/mixed.txt"
run_case case_twins freshscan 0 "$work/case" check_case_scan
run_case case_twins freshdir 0 "$work/case" check_case_list

echo "-- a tree 300 levels deep"
make_tree deep "$work/deep" 300
run_case deep_300 freshscan 0 "$work/deep" check_deep_scan
mkdir -p "$work/other"
touch "$work/other/x.txt"
CASE_CWD=$work/deep$(printf '/d%.0s' $(seq 300))
CASE_ENV=FRESH_DRIVE_D=$work/other
run_case deep_300_cwd freshdir 0 "$work/deep" check_deep_list
run_case deep_300_cwd freshscan 0 "$work/deep" check_deep_other_scan D:
unset CASE_CWD CASE_ENV

echo "-- a directory removed while it waits on the scan's stack"
# A is pushed before Z and visited after Z's whole tree, which takes seconds; it is removed
# once the scan is under way.
mkdir -p "$work/removed/A"
touch "$work/removed/A/GONE.TXT"
make_tree spread "$work/removed/Z" 300 1000
removed_files=300000
(sleep 0.5 && rm -rf "$work/removed/A") &
background+=($!)
run_case removed_on_stack freshscan 3 "$work/removed" check_removed_scan
rm -rf "$work/removed"

echo "-- files deleted between the listing and the reading of their stamps"
deleted_files=300000
for program in freshscan freshdir; do
  make_tree files "$work/deleted" "$deleted_files" F%07d
  # The deleter starts once the program has read the names (a few tenths of a second; more
  # under ThreadSanitizer, which is slower to start) and takes longer than the program's reading
  # of their stamps, so it races them.
  delay=0.5
  [ "$sanitizer" = thread ] && delay=1.5
  (sleep "$delay" && make_tree delete-shuffled "$work/deleted" 1) &
  background+=($!)
  check=check_deleted_scan
  [ "$program" = freshdir ] && check=check_deleted_list
  run_case deleted_before_stat "$program" 0 "$work/deleted" "$check"
  wait
  rm -rf "$work/deleted"
done

echo "-- directories without read or search permission (as nobody)"
mkdir -p "$work/noperm/open" "$work/noperm/noread/sub" "$work/noperm/nosearch/sub" \
  "$work/noperm/none/sub"
touch "$work/noperm/top.txt" "$work/noperm/open/in.txt" "$work/noperm/noread/in.txt" \
  "$work/noperm/noread/sub/in.txt" "$work/noperm/nosearch/in.txt" \
  "$work/noperm/nosearch/sub/in.txt" "$work/noperm/none/in.txt"
chmod 311 "$work/noperm/noread"
chmod 644 "$work/noperm/nosearch"
chmod 000 "$work/noperm/none"
run_case noperm freshscan 0 "$work/noperm" check_noperm_scan
# A drive whose root itself may be neither read nor searched: it is made current, lists
# nothing, and the scan counts no file.
mkdir -p "$work/noperm_root/sub"
touch "$work/noperm_root/file.txt"
chmod 000 "$work/noperm_root"
CASE_CWD=$work run_case noperm_root freshscan 0 "$work/noperm_root" check_noperm_root_scan
run_case noperm_noread freshdir 0 "$work/noperm" check_noperm_list 'noread\*.*'
run_case noperm_nosearch freshdir 0 "$work/noperm" check_noperm_list 'nosearch\*.*'
run_case noperm_none freshdir 0 "$work/noperm" check_noperm_list 'none\sub'

echo "-- symbolic-link loops"
mkdir -p "$work/links/sub"
touch "$work/links/real.txt" "$work/links/sub/in.txt"
ln -s loop2 "$work/links/loop1"
ln -s loop1 "$work/links/loop2"
ln -s self "$work/links/self"
ln -s .. "$work/links/sub/up"
ln -s ../sub "$work/links/sub/again"
run_case links freshscan 0 "$work/links" check_links_scan
run_case links freshdir 0 "$work/links" check_links_list

echo "-- a bind mount of the same file system inside the drive"
mkdir -p "$work/bind/mnt" "$work/elsewhere/sub"
touch "$work/bind/mine.txt" "$work/elsewhere/secret.txt" "$work/elsewhere/sub/deeper.txt"
if mount --bind "$work/elsewhere" "$work/bind/mnt"; then
  for threads in 1 2; do
    CASE_ENV=FRESH_HOST_THREADS=$threads run_case "bind_mount_threads_$threads" freshscan 0 \
      "$work/bind" check_bind_scan
  done
  run_case bind_mount freshdir 0 "$work/bind" check_bind_list 'mnt\*.*'
  umount "$work/bind/mnt"
else
  echo "   skipped: mount --bind is not allowed here"
fi

echo "-- standard descriptors closed at the start"
# run_closed CASE EXPECTED REDIRECTIONS: freshscan on a small tree with the given descriptors
# closed; standard output, when open, goes to $out.
mkdir -p "$work/closed/sub"
touch "$work/closed/a.txt" "$work/closed/sub/b.txt"
run_closed() {
  local name=$1 expected=$2 redirections=$3
  out=$work/$name.out
  local status
  (cd "$work/closed" &&
    eval "FRESH_DRIVE_C='$work/closed' '$FRESHSCAN' >'$out' 2>'$work/$name.err' $redirections")
  status=$?
  local problem=""
  [ "$status" = "$expected" ] || problem="status $status, expected $expected"
  if [ "$expected" = 0 ] && [ "$(scan_count)" != 2 ]; then
    problem="${problem:+$problem; }count line $(scan_count)"
  fi
  local verdict=ok
  if [ -n "$problem" ]; then
    verdict="FAILED: $problem"
    failures=$((failures + 1))
    echo "!! $name: $problem" >&2
  fi
  printf '%-22s %-9s expected %-3s status %-3s  %s\n' "$name" freshscan "$expected" "$status" \
    "$verdict"
  rows+=("| $name | freshscan | $expected | $status | - | - | $verdict |")
}
run_closed closed_in_out 6 '<&- 1>&-'
run_closed closed_in_out_err 6 '<&- 1>&- 2>&-'
run_closed closed_in_err 0 '<&- 2>&-'
rm -rf "$work/closed"

echo "-- a terminal hang-up while the scan is paused (tmux)"
# The pane's shell dies of the hang-up, and the system then sends SIGHUP to the scan's process
# group once more, at any moment of the scan's end. The scan must end with 255 each time.
hangup_tries=8
hangup_asan=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
hangup_ok=0
hangup_seen=""
make_tree spread "$work/hangup" 200 500
for try in $(seq 1 "$hangup_tries"); do
  run=$work/hangup.$try
  mkdir -p "$run"
  # No leak check at the end: LeakSanitizer stops the process with ptrace to look, and the
  # SIGCONT that the system sends the newly orphaned process group can undo that stop, which
  # leaves the check waiting for ever (a run that ended with 255 then shows no status).
  cat >"$run/scenario.sh" <<SCENARIO
trap : HUP
cd '$work/hangup'
ASAN_OPTIONS='$hangup_asan' FRESH_DRIVE_C='$work/hangup' '$FRESHSCAN' >'$run/out' 2>'$run/err'
echo "rc=\$?" >'$run/status.part'
trap '' HUP  # the second SIGHUP must not kill the mv that records the status
mv '$run/status.part' '$run/status'
SCENARIO
  socket=$run/tmux.socket
  tmux -S "$socket" new-session -d -s hangup -x 120 -y 30 "bash -c 'bash $run/scenario.sh & wait'"
  for _ in $(seq 1 600); do [ "$(stat -c %s "$run/out" 2>/dev/null || echo 0)" -gt 4096 ] && break; sleep 0.05; done
  tmux -S "$socket" send-keys -t hangup -l x
  last=-1
  for _ in $(seq 1 600); do  # until the output stands still: paused
    size=$(stat -c %s "$run/out")
    [ "$size" = "$last" ] && break
    last=$size
    sleep 0.5
  done
  tmux -S "$socket" kill-server
  for _ in $(seq 1 600); do [ -e "$run/status" ] && break; sleep 0.05; done
  result=$(cat "$run/status" 2>/dev/null || echo none)
  hangup_seen="$hangup_seen ${result#rc=}"
  [ "$result" = rc=255 ] && hangup_ok=$((hangup_ok + 1))
done
verdict="ok ($hangup_ok of $hangup_tries tries 255; statuses:$hangup_seen)"
if [ "$hangup_ok" != "$hangup_tries" ]; then
  verdict="FAILED: $hangup_ok of $hangup_tries tries 255; statuses:$hangup_seen"
  failures=$((failures + 1))
fi
echo "hangup_paused          freshscan $verdict"
rows+=("| hangup_paused | freshscan | 255 | ${hangup_seen# } | - | - | $verdict |")
rm -rf "$work/hangup"*

echo "-- crafted FAT images: cross-links, hostile names, a broken chain"
make_image() { python3 "$repo/e2e/make_fat_image.py" "$1" "$work/$1.img" "$(date +%F)"; }
# No byte below 0x20 but the line ends, and no 0x7F, anywhere in the output.
control_bytes() {
  tr -d '\r\n' <"$out" | LC_ALL=C grep -q '[[:cntrl:]]' && echo "control byte in the output"
}
check_crosslink_scan() {
  [ "$(paths)" = 'C:\LOOP\TODAY.TXT' ] || echo "paths: $(paths | head -n 3 | tr '\n' ' ')"
  [ "$(scan_count)" = 1 ] || echo "count $(scan_count), expected 1"
}
check_hostile_scan() {
  control_bytes
  paths | grep -aF '\..' && echo "a path leaves its directory"
  [ "$(scan_count)" = 8 ] || echo "count $(scan_count), expected 8"
  paths | grep -qxF 'C:\_____\OK.TXT' || echo "C:\_____\OK.TXT missing"
}
check_hostile_list() {
  control_bytes
  [ "$(list_count)" = 9 ] || echo "$(list_count) files, expected 9"
}
check_damaged_scan() {
  [ "$(scan_count)" = 15 ] || echo "count $(scan_count), expected 15"
  [ "$(paths | grep -c '^C:\\SUB\\F')" = 14 ] || echo "SUB's 14 files not all printed"
}
for kind in crosslink hostile damaged; do make_image "$kind"; done
CASE_CWD=$work run_case fat_crosslink freshscan 0 "$work/crosslink.img" check_crosslink_scan
CASE_CWD=$work run_case fat_hostile freshscan 0 "$work/hostile.img" check_hostile_scan
CASE_CWD=$work run_case fat_hostile freshdir 0 "$work/hostile.img" check_hostile_list
CASE_CWD=$work run_case fat_damaged freshscan 0 "$work/damaged.img" check_damaged_scan

{
  echo "# Stress runs"
  echo
  echo "Made by \`stress/run.sh\` on $(date -u '+%Y-%m-%d'): hostile trees on $(stat -f -c %T "$work"),"
  echo "both programs built with $sanitizer_name (times and peak memory are those of"
  echo "the sanitizer build, measured by \`/usr/bin/time -f '%e %M'\`)."
  echo "Each run must end with the expected status, print only paths that name what the tree"
  echo "holds, and leave no sanitizer report on standard error."
  echo
  echo "| case | program | expected status | status | time (s) | peak memory (MiB) | result |"
  echo "|---|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
  cat <<'LEGEND'

Cases (the drive is C:, rooted at the case's tree, which is also the working directory):

- million: one directory of 1,000,000 files; every one printed once, in order of name.
- same_alias: 10,000 long names that all start alike and want the same alias; each gets its
  own valid 8.3 name.
- all_bytes: names holding every byte from 1 to 255 but "/" (and a directory of such a name);
  every one printed under a valid DOS name, no control character reaches the output.
- case_twins: names differing only in case, and directories SUB, sub and Sub each holding its
  own marker file; all visible, each marker under its own directory's name.
- deep_300: a tree 300 levels deep with a file at every level. Every file whose directory has
  a DOS path of at most 127 characters is printed with its true path; the next directory is
  listed as 0x14 and passed by, the run ends normally with its count line (status 0), and
  standard error says one directory was passed by, naming it by its host path.
- deep_300_cwd: the same tree, run from its deepest directory, whose DOS path is far past the
  66 characters of a current directory: it becomes a drive of its own (E:, D: being set), so
  freshdir lists that directory, and `freshscan D:` scans another drive and puts the
  directories back (status 0).
- removed_on_stack: a directory removed after it was pushed and before it was visited. The
  change into it fails and the run stops with run-time error 3 after every path of the
  directories visited before it, as any failed change does; standard error names the
  directory by its DOS path and its host path.
- deleted_before_stat: 300,000 files deleted in a shuffled order while the program reads the
  names and then their stamps; the entries gone by then are skipped, the rest printed and
  counted, status 0.
- noperm: directories without read permission, without search permission and without either,
  run as nobody: they list nothing and nothing stops (a directory is never read-only, so the
  mode-000 directory is entered like the others); freshdir on each gives "File not found.".
- noperm_root: a drive whose root may be neither read nor searched (as nobody): the scan
  changes to it, lists nothing and counts 0 files. freshdir in a directory that may be read
  but not searched shows at most its "." and ".." (their stamp is the directory's own).
- alias_shortage: 1,000,010 names that all want the stem S (`samestem0000000` and on): the
  first 999,999 get aliases and are printed, the last 11 get none; one line on standard error
  at the end says so and names the directory.
- unsafe_names: host names holding a C1 control (byte 0x9B, U+009B) or a bidirectional mark
  or override (U+202E, U+061C), valid 8.3 names otherwise: each gets an alias, and no byte from
  0x80 to 0x9F reaches the output.
- closed_in_out, closed_in_out_err, closed_in_err: freshscan started with standard input and
  output (and error) closed, without a terminal: nothing the program opens takes their place;
  a closed standard output ends the run with run-time error 6, a closed standard error changes
  nothing.
- hangup_paused: freshscan paused at a terminal (tmux), then the terminal hung up (tmux
  killed), the pane's shell dying of it so that SIGHUP comes to the scan once more: every try
  must end with status 255 (129 is "killed by SIGHUP").
- memory_sweep: the scan of 400 directories of 40 files on two threads under `ulimit -v` from
  6,000 to 40,000 KiB (a build without sanitizers): every run ends with status 0 and every
  path, or with run-time error 203 after a part of them; never by a signal (an allocation that
  fails on a helper thread ends only the reading ahead).
- sibling_during_walk_threads_1, _2: 70,000 directories `d x 00000` to `d x 69999`, each
  with its own file; the scan is stopped (SIGSTOP) once 20 KB are out, `d x 00000a` is made,
  and the scan goes on (SIGCONT). Every file is printed once, under the alias its directory had
  when the root was listed, exactly as an undisturbed run prints them (status 0).
- memory_threads: the same tree under `ulimit -v` from 26,000 to 48,000 KiB (no sanitizer):
  at every limit the default and two threads end with the status and output of one thread.
- descriptor_sweep: the same under `ulimit -n` from 40 down to 7 (without sanitizers, whose
  runtime needs descriptors of its own to check memory): status 0 and every path (the helpers
  keep to the descriptors left free, and give theirs back when the program's thread runs
  out).
- descriptors_held: the same run from a parent that leaves 990 of 1,024 descriptors open.
- sigcont_storm: a directory of 300,000 files scanned at a terminal (tmux), where SIGCONT is
  handled, with SIGCONT sent without pause all along: every file printed and counted (a read
  of the directory that a signal cuts short is not its end).
- links: symbolic links in loops (two links naming each other, one naming itself, one naming
  its parent): never followed; freshdir lists them as entries.
- bind_mount: `mount --bind` of a directory of the same file system, from outside the drive,
  into it: another mount, found by its mount id where the device number is the same. The scan
  (on one thread and on two) never prints what is below it; freshdir lists its root as empty.

- fat_crosslink (drive C: a FAT image made by e2e/make_fat_image.py, as are the next two): a
  directory LOOP whose 65,532 subdirectories, and 511 more in the root, all name LOOP itself.
  LOOP is searched once; every other entry naming it is a cross-link whose search fails, so
  the scan prints LOOP's one file of today and ends (status 0), in bounded memory.
- fat_hostile: names and a label holding terminal escapes (clear screen, window title, erase
  the line above, ask the terminal to answer), wildcards, separators, lower case, DEL, and a
  directory named `..\..`: no control byte reaches the output, no path names a place above its
  directory, and the directory shown as `_____` is entered by that name.
- fat_damaged: a directory whose chain breaks after its first cluster: its 14 files there are
  printed, the search then ends, and the run goes on to the end (status 0).
LEGEND
} >"$results"

echo "== $((${#rows[@]} - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
