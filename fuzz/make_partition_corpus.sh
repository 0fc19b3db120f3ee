#!/bin/bash
# Makes the seed disks of the partition_table fuzz target with sfdisk, sgdisk, mkfs.fat --offset
# and mtools: small FAT12 volumes in an MBR with a logical drive, in a GPT, and tables that are
# bad in the ways the reader refuses (overlap, a looping chain of logical drives).
# Usage: fuzz/make_partition_corpus.sh [output folder]
set -euo pipefail
out=${1:-$(dirname "$0")/corpus/partition_table}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 PATH=$PATH:/usr/sbin:/sbin
mkdir -p "$out"
echo hello >"$work/a.txt"

# fat IMAGE SECTOR LABEL: a 64 KiB FAT12 volume at SECTOR holding one file and a directory.
fat() {
  mkfs.fat -F 12 -n "$3" --offset "$2" "$1" 64 >/dev/null 2>&1
  mmd -i "$1@@$(($2 * 512))" ::/SUB
  mcopy -i "$1@@$(($2 * 512))" "$work/a.txt" ::/SUB/A.TXT
}

truncate -s $((600 * 512)) "$work/mbr.img"
sfdisk -q "$work/mbr.img" <<'TABLE' >/dev/null 2>&1
label: dos
start=63, size=128, type=1
start=200, size=400, type=5
start=202, size=128, type=6
start=340, size=128, type=83
TABLE
fat "$work/mbr.img" 63 PRIMARY
fat "$work/mbr.img" 202 LOGICAL
cp "$work/mbr.img" "$out/mbr_logical.img"

truncate -s $((300 * 512)) "$work/gpt.img"
sgdisk -a 1 -n 1:34:+8K -t 1:8300 -n 2:0:+64K -t 2:0700 "$work/gpt.img" >/dev/null 2>&1
fat "$work/gpt.img" 50 GPTDATA
cp "$work/gpt.img" "$out/gpt.img"

# The second primary partition overlaps the first.
cp "$work/mbr.img" "$out/mbr_overlap.img"
printf '\x50\x00\x00\x00' | dd of="$out/mbr_overlap.img" bs=1 seek=$((446 + 16 + 8)) \
  conv=notrunc status=none
# The second EBR links back to the first.
cp "$work/mbr.img" "$out/mbr_loop.img"
second_ebr=$(od -An -tu4 -j $((200 * 512 + 446 + 16 + 8)) -N4 "$work/mbr.img" | tr -d ' ')
dd if=/dev/zero of="$out/mbr_loop.img" bs=1 seek=$(((200 + second_ebr) * 512 + 446 + 16 + 8)) \
  count=4 conv=notrunc status=none
printf '\x05' | dd of="$out/mbr_loop.img" bs=1 seek=$(((200 + second_ebr) * 512 + 446 + 16 + 4)) \
  conv=notrunc status=none
printf '\x01\x00\x00\x00' | dd of="$out/mbr_loop.img" bs=1 \
  seek=$(((200 + second_ebr) * 512 + 446 + 16 + 12)) conv=notrunc status=none
