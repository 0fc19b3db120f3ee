#!/usr/bin/env bash
# A walk over a cold cache: an ext4 file system made from a tree (mkfs.ext4 -d) and mounted
# fresh from a loop device, so that none of its metadata is in memory, is read with the
# threads that warm the caches ahead of the walk; freshscan prints exactly what it prints for
# the same tree read warm by one thread, and so does freshdir for a large directory. Needs root
# and loop devices; skipped without them.
source "$(dirname "$0")/lib.sh"

NOW='2026-12-12 12:00:00'
PATH=$PATH:/usr/sbin:/sbin
if [[ $(id -u) != 0 ]] || ! command -v mkfs.ext4 >/dev/null || ! command -v losetup >/dev/null; then
  echo "skipped: needs root, mkfs.ext4 and losetup"
  exit 0
fi

# 4 levels of 6 subdirectories (1,555 directories), 4 files each, one in 25 of today; and one
# directory of 3,000 files.
src=$TMP_DIR/src
python3 - "$src" <<'PY'
import os, sys
root = sys.argv[1]
old, today = 1733000000, 1797061980  # 2024-11-30, 2026-12-12 07:53 UTC
n = 0
def fill(path, depth):
    global n
    os.makedirs(path, exist_ok=True)
    for i in range(4):
        name = os.path.join(path, ("file%d.txt" if i % 2 else "A long name %d.text") % i)
        open(name, "w").close()
        n += 1
        t = today if n % 25 == 0 else old
        os.utime(name, (t, t))
    if depth < 4:
        for i in range(6):
            fill(os.path.join(path, "dir%d" % i if i % 3 else "Sub Directory %d" % i), depth + 1)
    os.utime(path, (old, old))
fill(root, 0)
big = os.path.join(root, "big")
os.makedirs(big)
for i in range(3000):
    name = os.path.join(big, "entry%05d.dat" % i)
    open(name, "w").close()
    t = today if i % 7 == 0 else old
    os.utime(name, (t, t))
PY

image=$TMP_DIR/ext4.img
mkfs.ext4 -q -F -d "$src" "$image" 64M
mnt=$TMP_DIR/mnt
mkdir "$mnt"
mounted() {
  mount -o loop,ro "$image" "$mnt" 2>/dev/null
}
if ! mounted; then
  echo "skipped: cannot mount a loop device here"
  exit 0
fi
trap 'umount "$TMP_DIR/mnt" 2>/dev/null || true; rm -rf "$TMP_DIR"' EXIT

scan() { # scan ROOT OUTPUT [THREADS]
  run "$2" env FRESH_DRIVE_D="$1" FRESH_CURRENT_DRIVE=D ${3:+FRESH_HOST_THREADS=$3} \
    NO_FAKE_STAT=1 faketime "$NOW" "$FRESHSCAN" D:
}
scan "$src" "$TMP_DIR/warm.out" 1
assert_status "warm scan" 0
grep -q '^D:\\SUB_DI~1\\' "$TMP_DIR/warm.out" || fail "warm scan: the tree's long names are missing"
[[ $(tail -n 1 "$TMP_DIR/warm.out") == $'        677 Files\r' ]] ||
  fail "warm scan: $(tail -n 1 "$TMP_DIR/warm.out")"

# Mounted a moment ago: the first walk reads every block from the device.
sync
echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || true
scan "$mnt" "$TMP_DIR/cold.out"
assert_status "cold scan" 0
assert_same "cold scan" "$TMP_DIR/warm.out" "$TMP_DIR/cold.out"

listing() { # listing ROOT OUTPUT [THREADS]
  run "$2" env FRESH_DRIVE_D="$1" FRESH_CURRENT_DRIVE=D ${3:+FRESH_HOST_THREADS=$3} \
    NO_FAKE_STAT=1 faketime "$NOW" "$FRESHDIR" 'D:\BIG\*.*'
}
umount "$mnt"
mounted || fail "mount again"
listing "$src" "$TMP_DIR/warm-dir.out" 1
listing "$mnt" "$TMP_DIR/cold-dir.out"
assert_same "cold listing" "$TMP_DIR/warm-dir.out" "$TMP_DIR/cold-dir.out"
finish
