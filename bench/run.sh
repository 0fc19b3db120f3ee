#!/usr/bin/env bash
# The benchmark: freshscan against GNU find on a generated tree, freshdir against
# find -maxdepth 1 on a directory of 100,000 files; wall-time ratios from paired hyperfine
# runs, system calls per entry from strace -c, peak memory from /usr/bin/time -v.
#
#   bench/run.sh [--build DIR] [--work DIR] [--runs N] [--large] [--fat] [--no-build]
#                [--cold] [--busy] [--subdirs N]
#
#   --build DIR  Release build directory (default: build-bench in the repository); configured
#                and built here unless --no-build.
#   --work DIR   where the trees are made and kept between runs (default /tmp/fresh-bench).
#   --runs N     hyperfine runs per command (default 10, after 3 warm-up runs).
#   --large      also the tree ten times larger (50,000 directories, 2,000,000 files; making it
#                takes a few minutes the first time): time and peak memory.
#   --cold       also the tree with the page cache dropped before every run (needs root, else
#                skipped with a note): freshscan, find, bfs and fd taken in turn, --rounds rounds.
#   --busy       also the tree while two busy processes (started and ended here) keep both
#                processors busy: freshscan against find in paired rounds.
#   --subdirs N  also one directory of N subdirectories (1% of them holding a file of today):
#                freshscan against find in paired rounds.
#   --rounds N   rounds of the cold, busy and subdirectory runs (default 5).
#
# bfs and fd (fd-find) are installed from Debian's packages when missing and the script runs as
# root; a peer that is missing is left out of the cold table.
#   --busy-disk  also the tree while another find walks a second tree over and over: freshscan
#                against find in paired rounds, the other processes reading the disk too.
#   --slow       also a slow file system: a FUSE pass-through (bench/slow_fs.cpp, built here with
#                libfuse3) that waits 1 ms on every lookup, getattr and readdir, over a tree of
#                10,000 files, as a model of an NFS or SMB share: freshscan against find, fd and
#                bfs in paired rounds (needs root for the mount).
#   --tree DIR   also a real tree: DIR's whole file system (/ for the machine's own), warm;
#                every tool's files of today are compared before anything is timed, then
#                freshscan against find, fd and bfs in paired rounds, with CPU time and peak
#                memory.
#   --fat        also the FAT section (bench/fat.sh): freshscan against mdir on FAT32 images,
#                warm and cold, read calls and peak memory; table appended to the results.
#
# Needs: cmake, ninja, a C++20 compiler, python3, hyperfine, strace, GNU time (/usr/bin/time)
# and GNU find. Prints a Markdown table and keeps it in WORK/results.md.
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$REPO/build-bench
WORK=/tmp/fresh-bench
RUNS=10
LARGE=0
FAT=0
DO_BUILD=1
COLD=0
BUSY=0
SUBDIRS=0
ROUNDS=5
BUSY_DISK=0
SLOW=0
REAL_TREE=""
while (($#)); do
  case $1 in
    --build) BUILD=$(realpath -m "$2"); shift 2 ;;
    --work) WORK=$(realpath -m "$2"); shift 2 ;;
    --runs) RUNS=$2; shift 2 ;;
    --large) LARGE=1; shift ;;
    --fat) FAT=1; shift ;;
    --no-build) DO_BUILD=0; shift ;;
    --cold) COLD=1; shift ;;
    --busy) BUSY=1; shift ;;
    --subdirs) SUBDIRS=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --busy-disk) BUSY_DISK=1; shift ;;
    --slow) SLOW=1; shift ;;
    --tree) REAL_TREE=$(realpath -m "$2"); shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--work DIR] [--runs N] [--large] [--fat] [--no-build]" \
      "[--cold] [--busy] [--busy-disk] [--slow] [--tree DIR] [--subdirs N] [--rounds N]" >&2
      exit 2 ;;
  esac
done

for tool in hyperfine strace /usr/bin/time python3 find; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

# The peers of the cold runs, from Debian's packages.
if ((COLD || SLOW)) || [[ -n $REAL_TREE ]] && [[ $(id -u) == 0 ]]; then
  for package in bfs fd-find; do
    dpkg -s "$package" >/dev/null 2>&1 ||
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$package" >/dev/null || true
  done
fi

if ((DO_BUILD)); then
  cmake -S "$REPO" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" --target freshscan freshdir >/dev/null
fi
FRESHSCAN=$BUILD/freshscan/freshscan
FRESHDIR=$BUILD/freshdir/freshdir
MAKE_TREE=$REPO/bench/make_tree.py
mkdir -p "$WORK"
TODAY=$(date +%F)
OUT=$WORK/out
mkdir -p "$OUT"

# ensure KIND ROOT ARGS...: makes the tree once; later runs only re-date today's files.
ensure() {
  local kind=$1 root=$2
  shift 2
  if [[ ! -e $root.date ]]; then
    rm -rf "$root"
    python3 "$MAKE_TREE" "$kind" "$root" "$@"
  elif [[ $(cat "$root.date") != "$TODAY" ]]; then
    python3 "$MAKE_TREE" retouch "$root"
  fi
}

TREE=$WORK/tree-5k-200k
FLAT=$WORK/flat-100k
LARGE_TREE=$WORK/tree-50k-2m
ensure tree "$TREE" --dirs 5000 --files 200000 --seed 1
ensure flat "$FLAT" --files 100000 --seed 2
((LARGE)) && ensure tree "$LARGE_TREE" --dirs 50000 --files 2000000 --seed 3

scan() { # scan ROOT [THREADS]: freshscan of ROOT as drive D
  env FRESH_DRIVE_D="$1" FRESH_CURRENT_DRIVE=D ${2:+FRESH_HOST_THREADS=$2} "$FRESHSCAN" D:
}

# The scan's lines between banner and count line, without CR.
check_scan() { # check_scan ROOT [THREADS]
  local root=$1 got=$OUT/scan.txt
  scan "$root" "${2:-}" >"$got"
  local lines
  lines=$(wc -l <"$root.expected")
  if ! sed -n '4,$p' "$got" | head -n -1 | tr -d '\r' | cmp -s - "$root.expected" ||
    [[ $(tail -n 1 "$got" | tr -d '\r') != "        $lines Files" ]]; then
    echo "FAIL: freshscan ${2:+(FRESH_HOST_THREADS=$2) }on $root differs from $root.expected" >&2
    exit 1
  fi
}

# The names freshdir listed, one per line.
check_listing() { # check_listing PATTERN EXPECTED_FILE [THREADS]
  local got=$OUT/dir.txt
  env FRESH_DRIVE_D="$FLAT" FRESH_CURRENT_DRIVE=D ${3:+FRESH_HOST_THREADS=$3} "$FRESHDIR" "D:\\$1" >"$got"
  if ! sed -n '7,$p' "$got" | head -n -1 | tr -d '\r' | cut -d' ' -f1 | cmp -s - "$2"; then
    echo "FAIL: freshdir D:\\$1 on $FLAT lists other names than $2" >&2
    exit 1
  fi
}

check_scan "$TREE"
check_scan "$TREE" 1
check_scan "$TREE" 2
((LARGE)) && check_scan "$LARGE_TREE"
grep '\.RPT$' "$FLAT.expected" >"$OUT/rpt.expected" || true
for threads in 1 2; do
  check_listing '*.*' "$FLAT.expected" $threads
  check_listing '*.RPT' "$OUT/rpt.expected" $threads
done
[[ $(find "$TREE" -type f -newermt "$TODAY" | wc -l) == $(wc -l <"$TREE.expected") ]] ||
  { echo "FAIL: find and freshscan count different files" >&2; exit 1; }

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)

# hyperfine NAME COMMAND... pairs; writes $OUT/NAME.json.
compare() {
  local name=$1
  shift
  local args=()
  while (($#)); do
    args+=(-n "$1" "$2")
    shift 2
  done
  hyperfine -N --style none --warmup 3 --runs "$RUNS" --export-json "$OUT/$name.json" "${args[@]}" \
    >"$OUT/$name.hyperfine.txt" 2>&1
}

SCAN_ENV="env FRESH_DRIVE_D=$TREE FRESH_CURRENT_DRIVE=D"
compare scan \
  find "env find $TREE -type f -newermt $TODAY" \
  freshscan "$SCAN_ENV $FRESHSCAN D:" \
  "freshscan, 1 thread" "$SCAN_ENV FRESH_HOST_THREADS=1 $FRESHSCAN D:" \
  "freshscan, 2 threads" "$SCAN_ENV FRESH_HOST_THREADS=2 $FRESHSCAN D:" \
  "freshscan, long names" "$SCAN_ENV FRESH_LONG_NAMES=1 $FRESHSCAN D:"
DIR_ENV="env FRESH_DRIVE_D=$FLAT FRESH_CURRENT_DRIVE=D"
compare dir \
  "find -maxdepth 1" "env find $FLAT -maxdepth 1 -newermt $TODAY" \
  "freshdir *.*" "$DIR_ENV $FRESHDIR D:\\*.*" \
  "freshdir *.RPT" "$DIR_ENV $FRESHDIR D:\\*.RPT" \
  "freshdir *.*, 1 thread" "$DIR_ENV FRESH_HOST_THREADS=1 $FRESHDIR D:\\*.*" \
  "freshdir *.*, 2 threads" "$DIR_ENV FRESH_HOST_THREADS=2 $FRESHDIR D:\\*.*"
if ((LARGE)); then
  LARGE_ENV="env FRESH_DRIVE_D=$LARGE_TREE FRESH_CURRENT_DRIVE=D"
  RUNS_SAVED=$RUNS
  RUNS=3
  compare large \
    find "env find $LARGE_TREE -type f -newermt $TODAY" \
    freshscan "$LARGE_ENV $FRESHSCAN D:" \
    "freshscan, 1 thread" "$LARGE_ENV FRESH_HOST_THREADS=1 $FRESHSCAN D:"
  RUNS=$RUNS_SAVED
fi

# Paired rounds: each round runs every command once, in turn, so that a change of load between
# hyperfine's blocks of runs cannot bias the ratio; the median of the per-round ratios.
# PAIRED_PREP, when set, is a command run (untimed) before every timed one.
paired() { # paired NAME ROUNDS label=command...
  local name=$1 rounds=$2
  shift 2
  python3 - "$OUT/$name.paired.json" "$rounds" "$@" <<'PY'
import json, os, subprocess, sys, time
out, rounds, pairs = sys.argv[1], int(sys.argv[2]), [a.split("=", 1) for a in sys.argv[3:]]
prep = os.environ.get("PAIRED_PREP")
times = {label: [] for label, _ in pairs}
for r in range(rounds + 1):  # the first round warms up
    for label, command in pairs:
        if prep:
            subprocess.run(prep, shell=True, check=True)
        start = time.perf_counter()
        subprocess.run(command, shell=True, stdout=subprocess.DEVNULL, check=True)
        if r > 0:
            times[label].append(time.perf_counter() - start)
json.dump(times, open(out, "w"))
PY
}
paired scan "$RUNS" \
  "find=env find $TREE -type f -newermt $TODAY" \
  "freshscan=$SCAN_ENV $FRESHSCAN D:" \
  "freshscan, 1 thread=$SCAN_ENV FRESH_HOST_THREADS=1 $FRESHSCAN D:" \
  "freshscan, 2 threads=$SCAN_ENV FRESH_HOST_THREADS=2 $FRESHSCAN D:" \
  "freshscan, long names=$SCAN_ENV FRESH_LONG_NAMES=1 $FRESHSCAN D:"
paired dir "$RUNS" \
  "find -maxdepth 1=env find $FLAT -maxdepth 1 -newermt $TODAY" \
  "freshdir *.*=$DIR_ENV $FRESHDIR 'D:\\*.*'" \
  "freshdir *.RPT=$DIR_ENV $FRESHDIR 'D:\\*.RPT'" \
  "freshdir *.*, 1 thread=$DIR_ENV FRESH_HOST_THREADS=1 $FRESHDIR 'D:\\*.*'" \
  "freshdir *.*, 2 threads=$DIR_ENV FRESH_HOST_THREADS=2 $FRESHDIR 'D:\\*.*'"

LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)

# Extra modes: each writes a table of medians and paired ratios, with the load average.
# ratios NAME BASE TITLE: the table of $OUT/NAME.paired.json against BASE.
ratios() {
  python3 - "$OUT/$1.paired.json" "$2" "$3" "$(cut -d' ' -f1-3 /proc/loadavg)" <<'PY'
import json, statistics, sys
times, base, title, load = json.load(open(sys.argv[1])), sys.argv[2], sys.argv[3], sys.argv[4]
print(f"\n### {title} (load average {load} at the end)\n")
print("| command | median | paired ratio to " + base + " |")
print("|---|---|---|")
for label, t in times.items():
    ratio = statistics.median(a / b for a, b in zip(t, times[base]))
    print(f"| {label} | {statistics.median(t) * 1000:.0f} ms | {ratio:.2f} |")
PY
}
EXTRA=$OUT/extra.md
: >"$EXTRA"
EXPECTED_COUNT=$(wc -l <"$TREE.expected")
# Each peer's output is checked before it is timed: as many files as freshscan found.
check_count() { # check_count LABEL COMMAND...
  local n
  n=$("${@:2}" | wc -l)
  [[ $n == "$EXPECTED_COUNT" ]] || { echo "FAIL: $1 finds $n files, not $EXPECTED_COUNT" >&2; exit 1; }
}
if ((COLD)); then
  if [[ $(id -u) != 0 ]]; then
    echo "cold mode skipped: dropping the page cache needs root" | tee -a "$EXTRA"
  else
    cold=("find=find $TREE -type f -newermt $TODAY"
      "freshscan=$SCAN_ENV $FRESHSCAN D:"
      "freshscan, 1 thread=$SCAN_ENV FRESH_HOST_THREADS=1 $FRESHSCAN D:")
    if command -v bfs >/dev/null; then
      check_count bfs bfs "$TREE" -type f -newermt "$TODAY"
      cold+=("bfs=bfs $TREE -type f -newermt $TODAY")
    fi
    if command -v fdfind >/dev/null; then
      check_count fd fdfind -uu --type f --changed-after "$TODAY 00:00:00" . "$TREE"
      cold+=("fd=fdfind -uu --type f --changed-after '$TODAY 00:00:00' . $TREE")
    fi
    PAIRED_PREP="sync; echo 3 >/proc/sys/vm/drop_caches" paired cold "$ROUNDS" "${cold[@]}"
    ratios cold find "Cold cache: page cache dropped before every run, $ROUNDS rounds" >>"$EXTRA"
  fi
fi
# paired_warm NAME TITLE: find, freshscan and freshscan on one thread over the bench tree, warm,
# in paired rounds, and their table; for the modes that load the machine first.
paired_warm() {
  paired "$1" "$ROUNDS" \
    "find=env find $TREE -type f -newermt $TODAY" \
    "freshscan=$SCAN_ENV $FRESHSCAN D:" \
    "freshscan, 1 thread=$SCAN_ENV FRESH_HOST_THREADS=1 $FRESHSCAN D:"
  ratios "$1" find "$2" >>"$EXTRA"
}
if ((BUSY)); then
  busy=()
  for _ in 1 2; do
    sh -c 'while :; do :; done' &
    busy+=($!)
  done
  trap 'kill "${busy[@]}" 2>/dev/null' EXIT
  paired_warm busy "Warm, both processors kept busy by two other processes, $ROUNDS rounds"
  kill "${busy[@]}" 2>/dev/null
  wait "${busy[@]}" 2>/dev/null || true
  trap - EXIT
fi
# paired_peers NAME ROOT ENV TITLE [LIVE]: freshscan of ROOT (as drive D: with ENV) against
# find, and fd and bfs where installed. With LIVE (a tree that others change meanwhile, such as
# /), a tool that meets a file vanishing under it and says so with its status is still timed.
paired_peers() {
  local name=$1 root=$2 env=$3 title=$4 live=${5:-} n end=""
  [[ -n $live ]] && end=" 2>/dev/null || true"
  n=$(find "$root" -xdev -type f -newermt "$TODAY" 2>/dev/null | wc -l)
  local peers=("find=find $root -xdev -type f -newermt $TODAY$end"
    "freshscan=env $env FRESH_DRIVE_D=$root FRESH_CURRENT_DRIVE=D $FRESHSCAN D:$end"
    "freshscan, 1 thread=env $env FRESH_DRIVE_D=$root FRESH_CURRENT_DRIVE=D FRESH_HOST_THREADS=1 $FRESHSCAN D:$end")
  if command -v bfs >/dev/null; then
    peers+=("bfs=bfs $root -xdev -type f -newermt $TODAY$end")
  fi
  if command -v fdfind >/dev/null; then
    peers+=("fd=fdfind -uu --one-file-system --type f --changed-after '$TODAY 00:00:00' . $root$end")
  fi
  paired "$name" "$ROUNDS" "${peers[@]}"
  ratios "$name" find "$title ($n files of today), $ROUNDS rounds" >>"$EXTRA"
}

if ((BUSY_DISK)); then
  # The other tree: the flat directory and a copy-free walk of the system's own /usr.
  sh -c "while :; do find $FLAT /usr -xdev -newermt $TODAY >/dev/null 2>&1; done" &
  other=$!
  trap 'kill "$other" 2>/dev/null' EXIT
  paired_warm busy_disk "Warm, another find walking other trees all along, $ROUNDS rounds"
  kill "$other" 2>/dev/null
  wait "$other" 2>/dev/null || true
  trap - EXIT
fi

if ((SLOW)); then
  if [[ $(id -u) != 0 ]] || ! pkg-config --exists fuse3 || [[ ! -e /dev/fuse ]]; then
    echo "slow mode skipped: needs root, /dev/fuse and libfuse3-dev" | tee -a "$EXTRA"
  else
    SLOW_TREE=$WORK/tree-500-10k
    ensure tree "$SLOW_TREE" --dirs 500 --files 10000 --seed 4
    g++ -std=c++20 -O2 "$REPO/bench/slow_fs.cpp" $(pkg-config --cflags --libs fuse3) \
      -o "$WORK/slow_fs"
    MOUNT=$WORK/slow-mount
    mkdir -p "$MOUNT"
    mountpoint -q "$MOUNT" && umount "$MOUNT"
    "$WORK/slow_fs" "$SLOW_TREE" "$MOUNT" 1000
    trap 'umount "$MOUNT" 2>/dev/null' EXIT
    cp "$SLOW_TREE.expected" "$MOUNT.expected"
    check_scan "$MOUNT"
    paired_peers slow "$MOUNT" "" "Slow file system: FUSE, 1 ms per lookup, getattr and readdir"
    umount "$MOUNT"
    trap - EXIT
  fi
fi

if [[ -n $REAL_TREE ]]; then
  # The files of today as each tool sees them, as host paths below the tree's mount point,
  # hidden names left out as freshscan leaves them out; compared before anything is timed.
  top=$(stat -c %m "$REAL_TREE")
  # The bench's own files change meanwhile: they are left out.
  find "$top" -xdev -type f -newermt "$TODAY" -not -path '*/.*' 2>/dev/null |
    grep -v "^$WORK/" | sort >"$OUT/real.find" || true
  FRESH_LONG_NAMES=1 FRESH_DRIVE_D=$top FRESH_CURRENT_DRIVE=D "$FRESHSCAN" D: 2>/dev/null |
    tr -d '\r' | sed -n 's|^D:\\||p' | tr '\\' / | sed "s|^|${top%/}/|" | grep -v "^$WORK/" |
    sort >"$OUT/real.fresh" || true
  if ! cmp -s "$OUT/real.find" "$OUT/real.fresh"; then
    echo "note: find and freshscan differ on $top (files changed meanwhile?):" >&2
    diff "$OUT/real.find" "$OUT/real.fresh" | head -n 10 >&2
  fi
  paired_peers real "$top" "" "Warm, the file system of $top" live
  {
    echo
    echo "CPU time and peak memory on $top (/usr/bin/time, one run each):"
    echo
    echo "| command | wall | user + sys | peak |"
    echo "|---|---|---|---|"
    for label in find freshscan "freshscan, 1 thread"; do
      case $label in
        find) command=(find "$top" -xdev -type f -newermt "$TODAY") ;;
        freshscan) command=(env FRESH_DRIVE_D="$top" FRESH_CURRENT_DRIVE=D "$FRESHSCAN" D:) ;;
        *) command=(env FRESH_DRIVE_D="$top" FRESH_CURRENT_DRIVE=D FRESH_HOST_THREADS=1 "$FRESHSCAN" D:) ;;
      esac
      { /usr/bin/time -f "| $label | %e s | %U + %S s | %M KiB |" "${command[@]}" 2>&1 >/dev/null ||
        true; } | tail -n 1
    done
  } >>"$EXTRA"
fi

if ((SUBDIRS)); then
  WIDE=$WORK/subdirs-$SUBDIRS
  if [[ ! -e $WIDE.date || $(cat "$WIDE.date") != "$TODAY" ]]; then
    rm -rf "$WIDE"
    python3 - "$WIDE" "$SUBDIRS" <<'PY'
import os, sys, time
root, count = sys.argv[1], int(sys.argv[2])
os.makedirs(root)
old = time.time() - 400 * 86400
for i in range(count):
    d = os.path.join(root, "d%07d" % i)
    os.mkdir(d)
    if i % 100 == 0:
        open(os.path.join(d, "today.txt"), "w").close()
    os.utime(d, (old, old))
PY
    echo "$TODAY" >"$WIDE.date"
  fi
  WIDE_ENV="env FRESH_DRIVE_D=$WIDE FRESH_CURRENT_DRIVE=D"
  n=$($WIDE_ENV "$FRESHSCAN" D: | grep -c 'TODAY.TXT')
  [[ $n == $(((SUBDIRS + 99) / 100)) ]] || { echo "FAIL: freshscan finds $n files in $WIDE" >&2; exit 1; }
  paired subdirs "$ROUNDS" \
    "find=find $WIDE -type f -newermt $TODAY" \
    "freshscan=$WIDE_ENV $FRESHSCAN D:" \
    "freshscan, 1 thread=$WIDE_ENV FRESH_HOST_THREADS=1 $FRESHSCAN D:"
  ratios subdirs find "One directory of $SUBDIRS subdirectories, $ROUNDS rounds" >>"$EXTRA"
fi

# Peak resident memory in KiB from /usr/bin/time -v.
peak() { # peak COMMAND...
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }'
}

ENTRIES=$(find "$TREE" -mindepth 1 -printf x | wc -c)
FLAT_ENTRIES=$(find "$FLAT" -mindepth 1 -printf x | wc -c)

strace -f -c -o "$OUT/find.strace.txt" find "$TREE" -type f -newermt "$TODAY" >"$OUT/find.stdout"
env FRESH_DRIVE_D="$TREE" FRESH_CURRENT_DRIVE=D FRESH_HOST_THREADS=1 \
  strace -f -c -o "$OUT/scan1.strace.txt" "$FRESHSCAN" D: >"$OUT/scan1.stdout"
env FRESH_DRIVE_D="$TREE" FRESH_CURRENT_DRIVE=D FRESH_HOST_THREADS=2 \
  strace -f -c -o "$OUT/scan2.strace.txt" "$FRESHSCAN" D: >"$OUT/scan2.stdout"
strace -f -c -o "$OUT/findflat.strace.txt" find "$FLAT" -maxdepth 1 -newermt "$TODAY" \
  >"$OUT/findflat.stdout"
env FRESH_DRIVE_D="$FLAT" FRESH_CURRENT_DRIVE=D FRESH_HOST_THREADS=1 \
  strace -f -c -o "$OUT/dir1.strace.txt" "$FRESHDIR" 'D:\*.*' >"$OUT/dir1.stdout"
env FRESH_DRIVE_D="$FLAT" FRESH_CURRENT_DRIVE=D FRESH_HOST_THREADS=1 \
  strace -f -c -o "$OUT/rpt1.strace.txt" "$FRESHDIR" 'D:\*.RPT' >"$OUT/rpt1.stdout"

PEAK_FIND=$(peak find "$TREE" -type f -newermt "$TODAY")
PEAK_SCAN=$(peak env FRESH_DRIVE_D="$TREE" FRESH_CURRENT_DRIVE=D "$FRESHSCAN" D:)
PEAK_SCAN1=$(peak env FRESH_DRIVE_D="$TREE" FRESH_CURRENT_DRIVE=D FRESH_HOST_THREADS=1 "$FRESHSCAN" D:)
PEAK_SCAN2=$(peak env FRESH_DRIVE_D="$TREE" FRESH_CURRENT_DRIVE=D FRESH_HOST_THREADS=2 "$FRESHSCAN" D:)
PEAK_DIR=$(peak env FRESH_DRIVE_D="$FLAT" FRESH_CURRENT_DRIVE=D "$FRESHDIR" 'D:\*.*')
PEAK_FINDFLAT=$(peak find "$FLAT" -maxdepth 1 -newermt "$TODAY")
if ((LARGE)); then
  PEAK_FIND_LARGE=$(peak find "$LARGE_TREE" -type f -newermt "$TODAY")
  PEAK_SCAN_LARGE=$(peak env FRESH_DRIVE_D="$LARGE_TREE" FRESH_CURRENT_DRIVE=D "$FRESHSCAN" D:)
  PEAK_SCAN1_LARGE=$(peak env FRESH_DRIVE_D="$LARGE_TREE" FRESH_CURRENT_DRIVE=D \
    FRESH_HOST_THREADS=1 "$FRESHSCAN" D:)
  PEAK_SCAN2_LARGE=$(peak env FRESH_DRIVE_D="$LARGE_TREE" FRESH_CURRENT_DRIVE=D \
    FRESH_HOST_THREADS=2 "$FRESHSCAN" D:)
fi

export PEAK_FIND PEAK_SCAN PEAK_SCAN1 PEAK_SCAN2 PEAK_DIR PEAK_FINDFLAT PEAK_FIND_LARGE \
  PEAK_SCAN_LARGE PEAK_SCAN1_LARGE PEAK_SCAN2_LARGE
python3 - "$OUT" "$ENTRIES" "$FLAT_ENTRIES" "$LARGE" <<'EOF' >"$OUT/table.md"
import json, os, re, statistics, sys

out, entries, flat_entries, large = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "1"
env = os.environ

def runs(name):
    with open(os.path.join(out, name + ".json")) as f:
        return {r["command"]: r for r in json.load(f)["results"]}

def paired(name):
    path = os.path.join(out, name + ".paired.json")
    return json.load(open(path)) if os.path.exists(path) else None

def row(results, base, name, pairs=None):
    r, b = results[name], results[base]
    med, bmed = statistics.median(r["times"]), statistics.median(b["times"])
    cpu = r["user"] + r["system"]
    bcpu = b["user"] + b["system"]
    ratio = "-"
    if pairs and name in pairs:
        ratio = f"**{statistics.median(a / c for a, c in zip(pairs[name], pairs[base])):.2f}**"
    return (f"| {name} | {ratio} | {med * 1000:.0f} ms | {r['mean'] * 1000:.0f} ± {r['stddev'] * 1000:.0f} ms "
            f"| {med / bmed:.2f} | {r['user'] * 1000:.0f} + {r['system'] * 1000:.0f} ms | {cpu / bcpu:.2f} |")

def calls(name):
    with open(os.path.join(out, name + ".strace.txt")) as f:
        for line in f:
            fields = line.split()
            if fields and fields[-1] == "total":
                return int(fields[3])
    return 0

header = ("| command | paired ratio | median | mean ± σ | ratio of medians | CPU user + sys | CPU ratio |\n"
          "|---|---|---|---|---|---|---|")
print("### freshscan against find, 5,000 directories, 200,000 files (1% dated today)\n")
print(header)
scan = runs("scan")
for name in scan:
    print(row(scan, "find", name, paired("scan")))
p = paired("scan")
if p and "freshscan, long names" in p:
    ratio = statistics.median(a / b for a, b in zip(p["freshscan, long names"], p["freshscan"]))
    print(f"\nLong names (FRESH_LONG_NAMES=1) against the same scan without them, paired: "
          f"**{ratio:.2f}**")
print("\n### freshdir against find -maxdepth 1, one directory of 100,000 files\n")
print(header)
d = runs("dir")
for name in d:
    print(row(d, "find -maxdepth 1", name, paired("dir")))
if large:
    print("\n### The tree ten times larger: 50,000 directories, 2,000,000 files\n")
    print(header)
    l = runs("large")
    for name in l:
        print(row(l, "find", name))

print("\n### System calls (strace -c -f, output to a file)\n")
print("| command | entries | calls | calls per entry |")
print("|---|---|---|---|")
for label, name, n in [("find ROOT -type f -newermt", "find", entries),
                       ("freshscan, FRESH_HOST_THREADS=1", "scan1", entries),
                       ("freshscan, FRESH_HOST_THREADS=2", "scan2", entries),
                       ("find DIR -maxdepth 1 -newermt", "findflat", flat_entries),
                       ("freshdir D:\\*.*, FRESH_HOST_THREADS=1", "dir1", flat_entries),
                       ("freshdir D:\\*.RPT, FRESH_HOST_THREADS=1", "rpt1", flat_entries)]:
    c = calls(name)
    print(f"| {label} | {n} | {c} | {c / n:.3f} |")

print("\n### Peak resident memory (/usr/bin/time -v)\n")
print("| command | 200,000 files | 2,000,000 files |")
print("|---|---|---|")
def kib(v):
    return f"{int(v) / 1024:.1f} MiB" if v else "-"
print(f"| find | {kib(env['PEAK_FIND'])} | {kib(env.get('PEAK_FIND_LARGE'))} |")
print(f"| freshscan | {kib(env['PEAK_SCAN'])} | {kib(env.get('PEAK_SCAN_LARGE'))} |")
print(f"| freshscan, FRESH_HOST_THREADS=1 | {kib(env['PEAK_SCAN1'])} | {kib(env.get('PEAK_SCAN1_LARGE'))} |")
print(f"| freshscan, FRESH_HOST_THREADS=2 | {kib(env['PEAK_SCAN2'])} | {kib(env.get('PEAK_SCAN2_LARGE'))} |")
print(f"| find DIR -maxdepth 1 (100,000 files) | {kib(env['PEAK_FINDFLAT'])} | |")
print(f"| freshdir D:\\*.* (100,000 files) | {kib(env['PEAK_DIR'])} | |")
EOF

{
  echo "## Results $(date '+%F %H:%M'), $(nproc) CPUs, load average $LOAD_BEFORE before and $LOAD_AFTER after"
  echo
  echo "Kernel $(uname -r), $(find --version | head -n 1), $(hyperfine --version), file system" \
    "$(df --output=fstype "$WORK" | tail -n 1). hyperfine: $RUNS runs after 3 warm-up runs, output to /dev/null." \
    "Paired ratio: median over $RUNS rounds (after one warm-up round) of each round's time" \
    "divided by the baseline's in the same round; every round runs each command once, in turn."
  echo
  cat "$OUT/table.md"
  cat "$EXTRA"
} >"$WORK/results.md"
# The FAT section: freshscan against mdir on FAT images.
if ((FAT)); then
  "$REPO/bench/fat.sh" --build "$BUILD" --work "$WORK" --runs "$RUNS" --no-build >/dev/null
  { echo; cat "$WORK/fat-results.md"; } >>"$WORK/results.md"
fi
cat "$WORK/results.md"
