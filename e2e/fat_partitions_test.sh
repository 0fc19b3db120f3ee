#!/usr/bin/env bash
# Hard-disk images as drive A, end to end: an MBR disk as DOS tools lay it out (FAT16 at sector
# 63, an extended partition holding a logical FAT16 drive and a Linux one), an SD card (one
# FAT32 partition at sector 8192) and a GPT disk, made with sfdisk, sgdisk, mkfs.fat --offset
# and mcopy -i image@@offset, with the clock standing at 12 December 2026, noon. freshscan and
# freshdir read the default partition and a chosen one exactly as they read the same volume
# copied out to an image of its own; the Sleuth Kit's fls finds the same files; a loop device
# over the disk reads like the image.
source "$(dirname "$0")/lib.sh"

NOW='2026-12-12 12:00:00'
export MTOOLS_SKIP_CHECK=1
PATH=$PATH:/usr/sbin:/sbin
for tool in sfdisk sgdisk fls mkfs.fat mcopy; do
  command -v "$tool" >/dev/null || { fail "$tool is missing (packages fdisk, gdisk, sleuthkit)"; }
done
((FAILURES == 0)) || finish

host_file() {
  head -c "$2" /dev/zero >"$TMP_DIR/$1"
  touch -d "$3" "$TMP_DIR/$1"
}
host_file readme.txt 11 '2026-12-12 09:15:00'
host_file a.txt 6 '2026-12-12 10:30:00'
host_file own.txt 1500 '2026-12-12 11:46:00'

# volume IMAGE SECTOR KIB FAT LABEL: a FAT volume of KIB KiB at SECTOR, labelled LABEL (at most
# 8 characters), holding README.TXT, SUB\A.TXT and a file named after the label, all of today.
volume() {
  local img=$1 sector=$2 kib=$3 fat=$4 label=$5 at_offset
  local -a options=(-F "$fat" -n "$label" --offset "$sector")
  [[ $fat == 32 ]] && options+=(-s 1)
  at '2026-12-12 08:00:00' mkfs.fat "${options[@]}" "$img" "$kib" >/dev/null 2>&1
  at_offset="$img@@$((sector * 512))"
  mcopy -m -i "$at_offset" "$TMP_DIR/readme.txt" ::/README.TXT
  at '2026-12-12 09:00:00' mmd -i "$at_offset" ::/SUB
  mcopy -m -i "$at_offset" "$TMP_DIR/a.txt" ::/SUB/A.TXT
  mcopy -m -i "$at_offset" "$TMP_DIR/own.txt" "::/$label.TXT"
}

mbr=$TMP_DIR/mbr.img
truncate -s 40M "$mbr"
sfdisk -q "$mbr" <<'EOF'
label: dos
start=63, size=20417, type=6
start=20480, size=61440, type=5
start=20543, size=20417, type=6
start=41024, size=40896, type=83
EOF
volume "$mbr" 63 10208 16 DOSDRIVE
volume "$mbr" 20543 10208 16 LOGICAL5

sd=$TMP_DIR/sd.img
truncate -s 40M "$sd"
echo 'start=8192, type=c' | sfdisk -q "$sd"
volume "$sd" 8192 36864 32 SDCARD

gpt=$TMP_DIR/gpt.img
truncate -s 24M "$gpt"
sgdisk -n 1:2048:+4M -t 1:ef00 -n 2:0:+1M -t 2:0700 -n 3:0:+12M -t 3:0700 -n 4:0:+1M -t 4:8300 \
  "$gpt" >/dev/null 2>&1
volume "$gpt" 2048 4096 12 ESP
volume "$gpt" 12288 12288 16 GPTDATA

on_a() {
  local drive=$1
  shift
  FRESH_DRIVE_A=$drive FRESH_CURRENT_DRIVE=A at "$NOW" "$@"
}

# extract IMAGE NUMBER: the partition copied out to an image of its own, where sfdisk (not our
# reader) says it lies.
extract() {
  local line start size
  line=$(sfdisk -d "$1" | grep "^$1$2 :")
  start=$(sed -E 's/.*start= *([0-9]+).*/\1/' <<<"$line")
  size=$(sed -E 's/.*size= *([0-9]+).*/\1/' <<<"$line")
  dd if="$1" of="$TMP_DIR/part.img" bs=512 skip="$start" count="$size" status=none
  echo "$start"
}

# check_partition NAME DRIVE IMAGE NUMBER LABEL: freshscan and freshdir on DRIVE give what they
# give on partition NUMBER of IMAGE copied out; the volume line and the files are that
# partition's; fls finds the files freshscan prints.
check_partition() {
  local name=$1 drive=$2 image=$3 number=$4 label=$5 start
  start=$(extract "$image" "$number")
  for program in "$FRESHSCAN" "$FRESHDIR"; do
    local base
    base=$(basename "$program")
    run "$TMP_DIR/got" on_a "$drive" "$program" A:
    assert_status "$name: $base A:" 0
    run "$TMP_DIR/want" on_a "$TMP_DIR/part.img" "$program" A:
    assert_same "$name: $base A: against the partition copied out" "$TMP_DIR/want" "$TMP_DIR/got"
  done
  run "$TMP_DIR/dir" on_a "$drive" "$FRESHDIR" 'A:\*.TXT'
  grep -q "^ Volume in drive A: is $label"$'\r'"\$" "$TMP_DIR/dir" ||
    fail "$name: the volume line does not show $label"
  run "$TMP_DIR/scan" on_a "$drive" "$FRESHSCAN" A:
  crlf 'A:\README.TXT' "A:\\$label.TXT" 'A:\SUB\A.TXT' '        3 Files' >"$TMP_DIR/expected"
  tail -n 4 "$TMP_DIR/scan" >"$TMP_DIR/scan_tail"
  assert_same "$name: freshscan A:" "$TMP_DIR/expected" "$TMP_DIR/scan_tail"
  # The Sleuth Kit's paths of regular files, label and its own $ entries left out.
  fls -r -p -o "$start" "$image" | grep -v 'Volume Label Entry' | awk -F'\t' '
    $1 ~ /^r\/r/ && $2 !~ /^\$/ { print $2 }' | sort >"$TMP_DIR/fls"
  grep -a '^A:\\' "$TMP_DIR/scan" | tr -d '\r' | sed 's/^A:\\//; s/\\/\//g' | sort \
    >"$TMP_DIR/ours"
  assert_same "$name: fls -r -p against freshscan" "$TMP_DIR/fls" "$TMP_DIR/ours"
}

check_partition "mbr default" "$mbr" "$mbr" 1 DOSDRIVE
check_partition "mbr partition 1" "$mbr,partition=1" "$mbr" 1 DOSDRIVE
check_partition "mbr logical partition 5" "$mbr,partition=5" "$mbr" 5 LOGICAL5
check_partition "sd card default" "$sd" "$sd" 1 SDCARD
check_partition "gpt default" "$gpt" "$gpt" 3 GPTDATA
check_partition "gpt EFI system partition 1" "$gpt,partition=1" "$gpt" 1 ESP

# A first logical entry of type 0 with a size, then two FAT16 logical drives: Linux counts every
# entry with a size, so partx numbers them 5, 6 and 7, and so must we. partx and the Sleuth
# Kit's mmls, not our reader, say where each lies.
typed0=$TMP_DIR/typed0.img
truncate -s 40M "$typed0"
sfdisk -q "$typed0" <<'EOF'
label: dos
start=2048, size=79872, type=5
start=4096, size=20480, type=6
start=26624, size=20480, type=6
start=49152, size=20480, type=6
EOF
printf '\x00' | dd of="$typed0" bs=1 seek=$((2048 * 512 + 446 + 4)) conv=notrunc status=none
volume "$typed0" 26624 10240 16 SECOND
volume "$typed0" 49152 10240 16 THIRD
partx_start() { partx -g -o NR,START "$typed0" | awk -v n="$1" '$1 == n { print $2 }'; }
[[ $(partx -g -o NR "$typed0" | tr -s ' \n' ' ') == ' 1 5 6 7 ' ]] ||
  fail "type 0 logical entry: partx numbers $(partx -g -o NR "$typed0" | tr '\n' ' ')"
mmls "$typed0" | grep -qE "^[0-9]+: +[0-9]+:[0-9]+ +0*$(partx_start 5) .*Empty" ||
  fail "type 0 logical entry: mmls does not list the entry at sector $(partx_start 5)"
for entry in "6 SECOND" "7 THIRD"; do
  read -r number label <<<"$entry"
  run "$TMP_DIR/typed0.dir" on_a "$typed0,partition=$number" "$FRESHDIR" 'A:\*.TXT'
  assert_status "type 0 logical entry: partition $number" 0
  grep -q "^ Volume in drive A: is $label"$'\r'"\$" "$TMP_DIR/typed0.dir" ||
    fail "type 0 logical entry: partition $number is not $label"
done
# The partitions listed for a number that is missing carry partx's numbers and starts.
STATUS=0
on_a "$typed0,partition=8" "$FRESHDIR" >/dev/null 2>"$TMP_DIR/typed0.err" || STATUS=$?
assert_status "type 0 logical entry: partition 8" 2
for number in 1 5 6 7; do
  grep -q "  partition $number: .*start sector $(partx_start "$number")," "$TMP_DIR/typed0.err" ||
    fail "type 0 logical entry: no partition $number at $(partx_start "$number") in" \
      "$(cat "$TMP_DIR/typed0.err")"
done

# refused NAME DRIVE TEXT...: both programs end with status 2 before printing anything, with a
# message holding each TEXT.
refused() {
  local name=$1 drive=$2 text
  shift 2
  for program in "$FRESHDIR" "$FRESHSCAN"; do
    STATUS=0
    on_a "$drive" "$program" >"$TMP_DIR/out" 2>"$TMP_DIR/err" || STATUS=$?
    assert_status "$name: $(basename "$program")" 2
    [[ ! -s $TMP_DIR/out ]] || fail "$name: $(basename "$program") printed output"
    for text in "$@"; do
      grep -qF -- "$text" "$TMP_DIR/err" || fail "$name: no '$text' in: $(cat "$TMP_DIR/err")"
    done
  done
}

refused "a Linux partition" "$mbr,partition=6" "FRESH_DRIVE_A: $mbr: partition 6: type 0x83 Linux" \
  "not a FAT partition"
refused "a missing partition" "$mbr,partition=7" "no partition 7; the disk holds:" \
  "  partition 5: type 0x06 FAT16, start sector 20543, 20417 sectors (10.0 MiB)"
for number in 0 x 1x '' 99999999999; do
  refused "partition '$number'" "$mbr,partition=$number" \
    "FRESH_DRIVE_A: $mbr,partition=$number: the number after ,partition= must be a partition"
done
refused "a partition of a missing image" "$TMP_DIR/none.img,partition=1" "$TMP_DIR/none.img: No such"
refused "a partition of a directory" "$TMP_DIR,partition=1" "only on an image file or block device"
linux=$TMP_DIR/linux.img
truncate -s 8M "$linux"
echo 'start=2048, type=83' | sfdisk -q "$linux"
refused "no FAT partition" "$linux" "no FAT partition; the disk holds:" \
  "  partition 1: type 0x83 Linux, start sector 2048, 14336 sectors (7.0 MiB)"
# A chain of logical drives that loops: the second record links back to the first.
loop=$TMP_DIR/loop.img
cp "$mbr" "$loop"
printf '\x05\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00' |
  dd of="$loop" bs=1 seek=$((41023 * 512 + 446 + 16 + 4)) conv=notrunc status=none
refused "a looping chain" "$loop" "the chain of logical partitions loops back to sector 20480"

# An existing path as given always wins: a floppy image whose name ends like a choice.
named=$TMP_DIR/floppy.img,partition=5
at '2026-12-12 08:00:00' mkfs.fat -F 12 -n COMMA -C "$named" 1440 >/dev/null
run "$TMP_DIR/named" on_a "$named" "$FRESHDIR" A:
assert_status "a file named like a choice" 0
grep -q "^ Volume in drive A: is COMMA"$'\r'"\$" "$TMP_DIR/named" ||
  fail "a file named like a choice: not read as that file"

# A whole disk as a block device, and one partition of it as a device of its own, where this
# machine lets the test make loop devices.
if [[ $(id -u) == 0 ]] && disk=$(losetup --find --show --read-only "$mbr" 2>/dev/null); then
  part=$(losetup --find --show --read-only --offset $((20543 * 512)) --sizelimit $((20417 * 512)) \
    "$mbr" 2>/dev/null) || part=
  check_partition "loop device, default" "$disk" "$mbr" 1 DOSDRIVE
  check_partition "loop device, partition 5" "$disk,partition=5" "$mbr" 5 LOGICAL5
  [[ -n $part ]] && check_partition "loop device of partition 5 alone" "$part" "$mbr" 5 LOGICAL5
  losetup --detach "$disk"
  [[ -n $part ]] && losetup --detach "$part"
else
  echo "SKIP: loop devices: cannot make one here (not root, or no loop support)"
fi

finish
