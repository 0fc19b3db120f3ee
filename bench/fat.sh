#!/usr/bin/env bash
# The FAT benchmark: freshscan against `mdir -/ -b` (mtools) on the same images, output to a
# file, warm and cold (page cache dropped before every run of either, which needs root); the
# ratio is the median over paired rounds, each round running both once in turn. Read calls
# from strace, peak memory from /usr/bin/time -v.
#
#   bench/fat.sh [--build DIR] [--work DIR] [--runs N] [--no-build] [--base FRESHSCAN]
#
#   --build DIR   Release build directory (default: build-bench in the repository); configured
#                 and built here unless --no-build.
#   --work DIR    where the tree and the images are made and kept (default /tmp/fresh-bench).
#   --runs N      paired rounds per case (default 10, after one warm-up round).
#   --base PATH   another freshscan (an earlier build, say) measured beside this one on the
#                 tree image.
#
# Images: a sparse 32 GiB FAT32 volume holding a tree of 6,000 directories and 200,000 empty
# files (1% dated today, long names as generated), copied in by mcopy; and a FAT32 root of
# 65,534 subdirectories made by e2e/make_fat_image.py (mtools would take hours to make it).
# Needs: mtools, dosfstools, python3, strace, GNU time; root for the cold runs. Prints a
# Markdown table and keeps it in WORK/fat-results.md.
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$REPO/build-bench
WORK=/tmp/fresh-bench
RUNS=10
DO_BUILD=1
BASE=
while (($#)); do
  case $1 in
    --build) BUILD=$(realpath -m "$2"); shift 2 ;;
    --work) WORK=$(realpath -m "$2"); shift 2 ;;
    --runs) RUNS=$2; shift 2 ;;
    --no-build) DO_BUILD=0; shift ;;
    --base) BASE=$(realpath "$2"); shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--work DIR] [--runs N] [--no-build] [--base FRESHSCAN]" >&2
       exit 2 ;;
  esac
done
PATH=$PATH:/usr/sbin:/sbin
export MTOOLS_SKIP_CHECK=1
for tool in mdir mcopy mkfs.fat strace /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
if ((DO_BUILD)); then
  cmake -S "$REPO" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" --target freshscan >/dev/null
fi
FRESHSCAN=$BUILD/freshscan/freshscan
mkdir -p "$WORK"
OUT=$WORK/fat-out
mkdir -p "$OUT"
TODAY=$(date +%F)

TREE=$WORK/fat-tree-6k-200k
IMAGE=$WORK/fat32-6k-200k.img
WIDE=$WORK/fat32-wide-65534.img
if [[ ! -e $IMAGE.date || $(cat "$IMAGE.date") != "$TODAY" ]]; then
  rm -rf "$TREE" "$TREE".* "$IMAGE"
  python3 "$REPO/bench/make_tree.py" tree "$TREE" --dirs 6000 --files 200000 --seed 4 >/dev/null
  truncate -s 32G "$IMAGE"
  mkfs.fat -F 32 -n FATBENCH "$IMAGE" >/dev/null
  # mcopy renames a few clashing short names its own way and says so; what it copied is the
  # benchmark's tree.
  mcopy -s -m -i "$IMAGE" "$TREE"/* ::/ >/dev/null 2>&1 || true
  echo "$TODAY" >"$IMAGE.date"
fi
if [[ ! -e $WIDE.date || $(cat "$WIDE.date") != "$TODAY" ]]; then
  python3 "$REPO/e2e/make_fat_image.py" wide "$WIDE" "$TODAY"
  echo "$TODAY" >"$WIDE.date"
fi

scan() { FRESH_DRIVE_A=$2 FRESH_CURRENT_DRIVE=A "$1" A: >"$OUT/scan.txt"; }

# The scan must find exactly the files that mdir lists with today's date.
check() { # check IMAGE
  scan "$FRESHSCAN" "$1"
  local want got
  want=$(mdir -/ -i "$1" :: | awk -v d="$TODAY" '$0 ~ d && $0 !~ /<DIR>/' | wc -l)
  got=$(tail -n 1 "$OUT/scan.txt" | tr -dc 0-9)
  [[ $want == "$got" ]] || { echo "FAIL: freshscan found $got files of today, mdir $want" >&2; exit 1; }
}
check "$IMAGE"
check "$WIDE"

COLD=0
[[ $(id -u) == 0 && -w /proc/sys/vm/drop_caches ]] && COLD=1

# paired NAME COLD label=command...: the median over rounds of each command's time divided by
# the first's in the same round; with COLD=1 the page cache is dropped before every run.
paired() {
  local name=$1 cold=$2
  shift 2
  python3 - "$OUT/$name.json" "$RUNS" "$cold" "$@" <<'PY'
import json, statistics, subprocess, sys, time
out, rounds, cold = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
pairs = [a.split("=", 1) for a in sys.argv[4:]]
times = {label: [] for label, _ in pairs}
for r in range(rounds + 1):  # the first round warms up
    for label, command in pairs:
        if cold:
            subprocess.run("sync; echo 3 > /proc/sys/vm/drop_caches", shell=True, check=True)
        start = time.perf_counter()
        subprocess.run(command, shell=True, stdout=subprocess.DEVNULL, check=True)
        if r > 0:
            times[label].append(time.perf_counter() - start)
base = pairs[0][0]
summary = {label: {"median": statistics.median(t),
                   "ratio": statistics.median(a / b for a, b in zip(t, times[base]))}
           for label, t in times.items()}
json.dump(summary, open(out, "w"))
PY
}

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
for image_name in IMAGE WIDE; do
  image=${!image_name}
  commands=("mdir -/ -b=mdir -/ -b -i $image :: >$OUT/mdir.txt"
            "freshscan=FRESH_DRIVE_A=$image FRESH_CURRENT_DRIVE=A $FRESHSCAN A: >$OUT/fresh.txt")
  # The base only on the tree: a reader that walks paths from the root takes minutes per run
  # on the wide root.
  [[ -n $BASE && $image_name == IMAGE ]] &&
    commands+=("freshscan (base)=FRESH_DRIVE_A=$image FRESH_CURRENT_DRIVE=A $BASE A: >$OUT/base.txt")
  paired "$image_name-warm" 0 "${commands[@]}"
  ((COLD)) && paired "$image_name-cold" 1 "${commands[@]}"
done
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)

# reads COMMAND...: read calls of every kind (read, pread64, readv, preadv), cold when root.
reads() {
  ((COLD)) && { sync; echo 3 >/proc/sys/vm/drop_caches; }
  strace -f -c -e trace=read,pread64,readv,preadv,preadv2 -o "$OUT/strace.txt" "$@" >/dev/null
  awk '$NF == "total" { print $4 }' "$OUT/strace.txt"
}
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }'; }

declare -A CALLS PEAK
for image_name in IMAGE WIDE; do
  image=${!image_name}
  CALLS[$image_name,mdir]=$(reads mdir -/ -b -i "$image" ::)
  CALLS[$image_name,fresh]=$(reads env FRESH_DRIVE_A="$image" FRESH_CURRENT_DRIVE=A "$FRESHSCAN" A:)
  PEAK[$image_name,mdir]=$(peak mdir -/ -b -i "$image" ::)
  PEAK[$image_name,fresh]=$(peak env FRESH_DRIVE_A="$image" FRESH_CURRENT_DRIVE=A "$FRESHSCAN" A:)
  if [[ -n $BASE && $image_name == IMAGE ]]; then
    CALLS[$image_name,base]=$(reads env FRESH_DRIVE_A="$image" FRESH_CURRENT_DRIVE=A "$BASE" A:)
    PEAK[$image_name,base]=$(peak env FRESH_DRIVE_A="$image" FRESH_CURRENT_DRIVE=A "$BASE" A:)
  fi
done

{
  echo "## FAT results $(date '+%F %H:%M'), $(nproc) CPUs, load average $LOAD_BEFORE before and $LOAD_AFTER after"
  echo
  echo "$(mdir --version 2>&1 | head -n 1). Paired ratio: median over $RUNS rounds (after a warm-up" \
    "round) of freshscan's time divided by mdir's in the same round; output to a file." \
    "Cold: page cache dropped before every run of either."
  echo
  echo "| image | command | warm median | warm ratio | cold median | cold ratio | read calls | peak memory |"
  echo "|---|---|---|---|---|---|---|---|"
  for image_name in IMAGE WIDE; do
    title="32 GiB FAT32, 6,000 dirs, 200,000 files"
    [[ $image_name == WIDE ]] && title="FAT32 root of 65,534 dirs"
    labels=("mdir -/ -b:mdir" "freshscan:fresh")
    [[ -n $BASE && $image_name == IMAGE ]] && labels+=("freshscan (base):base")
    for pair in "${labels[@]}"; do
      label=${pair%%:*} key=${pair##*:}
      python3 - "$OUT/$image_name-warm.json" "$OUT/$image_name-cold.json" "$label" "$title" \
        "${CALLS[$image_name,$key]}" "${PEAK[$image_name,$key]}" <<'PY'
import json, os, sys
warm, cold, label, title, calls, peak = sys.argv[1:7]
def cell(path):
    if not os.path.exists(path):
        return "-", "-"
    r = json.load(open(path))[label]
    return f"{r['median'] * 1000:.0f} ms", f"**{r['ratio']:.2f}**"
wm, wr = cell(warm)
cm, cr = cell(cold)
print(f"| {title} | {label} | {wm} | {wr} | {cm} | {cr} | {calls} | {int(peak) / 1024:.1f} MiB |")
PY
    done
  done
} >"$WORK/fat-results.md"
cat "$WORK/fat-results.md"
