#!/bin/bash
# Makes the seed images of the fat_volume fuzz target with mkfs.fat and mtools. Seeds stay small:
# the FAT12 image is whole, the FAT16 and FAT32 images keep only their first clusters, and the
# FAT32 one declares a one-sector FAT, which the reader accepts by bounding the cluster numbers.
# Usage: fuzz/make_fat_corpus.sh [output folder]
set -euo pipefail
out=${1:-$(dirname "$0")/corpus/fat_volume}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1
mkdir -p "$out"

# Fills image $1 with a small tree: a label, nested directories, long names (VFAT slots), a
# deleted file, hidden, system and read-only attributes.
fill() {
  local img=$1
  echo hello >"$work/file.txt"
  touch -d '2026-12-12 12:00:00' "$work/file.txt"
  mmd -i "$img" ::/SUB ::/SUB/DEEP ::/EMPTY
  mcopy -m -i "$img" "$work/file.txt" ::/README.TXT
  mcopy -m -i "$img" "$work/file.txt" ::/SUB/NOTE.TXT
  mcopy -m -i "$img" "$work/file.txt" "::/SUB/DEEP/A long file name.text"
  # Long names of several slots, one of them with characters beyond ASCII.
  LC_ALL=C.UTF-8 mcopy -m -i "$img" "$work/file.txt" "::/A name that needs three slots.text"
  LC_ALL=C.UTF-8 mcopy -m -i "$img" "$work/file.txt" "::/caf$(printf '\xc3\xa9') menu.txt"
  mcopy -m -i "$img" "$work/file.txt" ::/GONE.TXT
  mdel -i "$img" ::/GONE.TXT
  mattrib -i "$img" +h ::/README.TXT
  mattrib -i "$img" +s +r ::/SUB/NOTE.TXT
  # Enough entries for a directory of several clusters, interleaved with the files' data.
  mmd -i "$img" ::/MANY
  for i in $(seq 10 29); do cp "$work/file.txt" "$work/F$i.TXT"; done
  mcopy -i "$img" "$work"/F??.TXT ::/MANY/
}

mkfs.fat -F 12 -n FUZZLABEL12 -r 32 -C "$work/fat12.img" 64 >/dev/null
fill "$work/fat12.img"
cp "$work/fat12.img" "$out/fat12.img"
head -c 6144 "$work/fat12.img" >"$out/fat12_truncated.img"

mkfs.fat -F 16 -s 1 -n FAT16 -C "$work/fat16.img" 2200 >/dev/null
fill "$work/fat16.img"
head -c 65536 "$work/fat16.img" >"$out/fat16_head.img"

mkfs.fat -F 32 -s 1 -f 1 -n FAT32 -C "$work/fat32.img" 33792 >/dev/null
fill "$work/fat32.img"
# Reserved sectors, one sector of the FAT, then the first 64 clusters; the FAT size field says 1.
reserved=$(od -An -tu2 -j14 -N2 "$work/fat32.img" | tr -d ' ')
fat_sectors=$(od -An -tu4 -j36 -N4 "$work/fat32.img" | tr -d ' ')
{
  head -c $((reserved * 512)) "$work/fat32.img"
  dd if="$work/fat32.img" bs=512 skip="$reserved" count=1 status=none
  dd if="$work/fat32.img" bs=512 skip=$((reserved + fat_sectors)) count=64 status=none
} >"$out/fat32_compact.img"
printf '\x01\x00\x00\x00' | dd of="$out/fat32_compact.img" bs=1 seek=36 conv=notrunc status=none

# Images no formatting tool makes, from the end-to-end tests' generator, cut to their first
# 64 KiB (the tables, the root and the first clusters): hostile names and label, cross-linked
# directories, a chain broken after its first cluster, attribute 0x50.
for kind in hostile crosslink damaged attr50; do
  python3 "$(dirname "$0")/../e2e/make_fat_image.py" "$kind" "$work/$kind.img" 2026-12-12
  head -c 65536 "$work/$kind.img" >"$out/crafted_$kind.img"
done
