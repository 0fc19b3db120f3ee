#!/usr/bin/env python3
"""Writes FAT16 images that mkfs.fat and mtools will not make: hostile names, cross-linked
directories, broken directory chains, attribute bytes with the top bits set.

    make_fat_image.py KIND IMAGE DATE [COUNT]

KIND is one of:
  hostile    names and a label holding terminal escapes, \\ / * ? and lower case, and a
             directory named ..\\..; each holding or being a file of DATE.
  crosslink  LOOP, a directory of COUNT entries (default 65533, the most a directory holds
             beside . and ..) that all name LOOP itself, and COUNT/128 more in the root that name
             it too; LOOP also holds TODAY.TXT.
  damaged    SUB, whose first cluster holds ., .. and 14 files of DATE and whose chain breaks
             there (the next FAT entry is free); AFTER.TXT in the root.
  attr50     D50 stored with attribute 0x50 and holding INSIDE.TXT; PLAIN, a directory, holding
             SEEN.TXT.
  wide       a FAT32 root of COUNT subdirectories (default 65534), every 1,000th holding a file
             of DATE: a volume too wide for mtools to make in reasonable time.

Every entry is stamped DATE (YYYY-MM-DD) at 12:00:00. The image is 4 MiB of FAT16 with one
sector per cluster (or larger when COUNT asks for it); "wide" is FAT32.
"""
import struct
import sys

SECTOR = 512
RESERVED = 1
FATS = 2
ROOT_ENTRIES = 512
ROOT_SECTORS = ROOT_ENTRIES * 32 // SECTOR


class Image:
    def __init__(self, sectors, fat32=False):
        self.sectors = sectors
        self.fat32 = fat32
        self.reserved = 32 if fat32 else RESERVED
        self.root_sectors = 0 if fat32 else ROOT_SECTORS
        # An entry for every cluster the volume may have, rounded up to whole sectors.
        self.fat_sectors = (sectors * (4 if fat32 else 2) + SECTOR - 1) // SECTOR
        self.data_start = self.reserved + FATS * self.fat_sectors + self.root_sectors
        self.clusters = sectors - self.data_start
        if fat32:
            assert self.clusters >= 65525, "not a FAT32 cluster count"
        else:
            assert 4085 <= self.clusters < 65525, "not a FAT16 cluster count"
        self.end = 0x0FFFFFFF if fat32 else 0xFFFF
        self.fat = [0] * (self.clusters + 2)
        self.fat[0], self.fat[1] = 0x0FFFFFF8 if fat32 else 0xFFF8, self.end
        self.next_free = 2
        self.bytes = bytearray(sectors * SECTOR)
        self.root = []  # 32-byte entries of the fixed root

    def boot_sector(self):
        b = bytearray(SECTOR)
        b[0:3] = b"\xEB\x3C\x90"
        b[3:11] = b"FRESHGEN"
        small = self.sectors if self.sectors < 65536 else 0
        large = 0 if small else self.sectors
        if self.fat32:
            struct.pack_into("<HBHBHHBHHHII", b, 11, SECTOR, 1, self.reserved, FATS, 0, 0, 0xF8,
                             0, 63, 255, 0, self.sectors)
            struct.pack_into("<IHHIHH", b, 36, self.fat_sectors, 0, 0, self.root_cluster, 1, 6)
            struct.pack_into("<BBBI11s8s", b, 64, 0x80, 0, 0x29, 0x12345678, b"NO NAME    ",
                             b"FAT32   ")
        else:
            struct.pack_into("<HBHBHHBHHHII", b, 11, SECTOR, 1, RESERVED, FATS, ROOT_ENTRIES,
                             small, 0xF8, self.fat_sectors, 63, 255, 0, large)
            struct.pack_into("<BBBI11s8s", b, 36, 0x80, 0, 0x29, 0x12345678, b"NO NAME    ",
                             b"FAT16   ")
        b[510:512] = b"\x55\xAA"
        return b

    def chain(self, count):
        """Allocates `count` consecutive clusters, chained and ended; returns the first."""
        first = self.next_free
        assert first + count <= self.clusters + 2, "image too small"
        for c in range(first, first + count):
            self.fat[c] = c + 1
        self.fat[first + count - 1] = self.end
        self.next_free += count
        return first

    def cluster_offset(self, cluster):
        return (self.data_start + cluster - 2) * SECTOR

    def write_directory(self, first, entries):
        """Writes entries into the chain from `first`, consecutive clusters."""
        data = b"".join(entries)
        at = self.cluster_offset(first)
        self.bytes[at:at + len(data)] = data

    def save(self, path):
        root = b"".join(self.root)
        if self.fat32:
            # The root is a chain like any directory, written last, after the clusters it names.
            self.root_cluster = self.chain(max(1, (len(root) + SECTOR - 1) // SECTOR))
            self.write_directory(self.root_cluster, self.root)
        else:
            assert len(self.root) <= ROOT_ENTRIES, "root too full"
            at = (RESERVED + FATS * self.fat_sectors) * SECTOR
            self.bytes[at:at + len(root)] = root
        self.bytes[0:SECTOR] = self.boot_sector()
        fat = b"".join(struct.pack("<I" if self.fat32 else "<H", v) for v in self.fat)
        for copy in range(FATS):
            at = (self.reserved + copy * self.fat_sectors) * SECTOR
            self.bytes[at:at + len(fat)] = fat
        with open(path, "wb") as out:
            out.write(self.bytes)


def stamp(date):
    year, month, day = (int(part) for part in date.split("-"))
    return (((year - 1980) << 9) | (month << 5) | day), (12 << 11)


def entry(name11, attribute, date, cluster=0, size=0):
    """A 32-byte directory entry; name11 is the 11 stored name bytes, as given."""
    assert len(name11) == 11, name11
    day, time = stamp(date)
    return struct.pack("<11sBBBHHHHHHHI", name11, attribute, 0, 0, time, day, day,
                       cluster >> 16, time, day, cluster & 0xFFFF, size)


def directory_start(cluster, parent, date):
    return [entry(b".          ", 0x10, date, cluster), entry(b"..         ", 0x10, date, parent)]


def files(image, count_bytes=5):
    """A data cluster for a small file."""
    return image.chain(1), count_bytes


def hostile(path, date):
    image = Image(8192)
    image.root.append(entry(b"\x1b]0;pwn\x07\x1b[J", 0x08, date))  # label: sets the window title
    for name in (b"\x1b[2J\x1b[31mXY",  # clears the screen, turns red
                 b"\x1b[A\x1b[2K\rZZZ",  # erases the line above
                 b"\x1b[6n    TXT",     # asks the terminal to answer into the input
                 b"evil    txt",        # lower case
                 b"A*B?/\\  TXT",       # wildcards and separators
                 b"\x7f\x01\x9b     \x85\xe9\xe5"):  # DEL, a control, then code page letters
        cluster, size = files(image)
        image.root.append(entry(name, 0x20, date, cluster, size))
    image.root.append(entry(b"EVIL    EXE", 0x20, date, *files(image)))
    # A directory named ..\.. holding OK.TXT: shown as _____, never as a way out of the drive.
    up = image.chain(1)
    image.write_directory(up, directory_start(up, 0, date) +
                          [entry(b"OK      TXT", 0x20, date, *files(image))])
    image.root.append(entry(b"..\\..      ", 0x10, date, up))
    image.save(path)


def crosslink(path, date, count):
    per_cluster = SECTOR // 32
    loop_clusters = (count + 2 + per_cluster - 1) // per_cluster
    sectors = max(8192, loop_clusters + 200)
    image = Image(sectors)
    loop = image.chain(loop_clusters)
    today = entry(b"TODAY   TXT", 0x20, date, *files(image))
    # The entries that name LOOP from inside it, numbered in base 36 to stay 8.3 names.
    digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"

    def name(n, prefix):
        text = ""
        while True:
            text = digits[n % 36] + text
            n //= 36
            if n == 0:
                break
        return (prefix + text).ljust(11).encode()

    inside = [entry(name(n, "L"), 0x10, date, loop) for n in range(count - 1)]
    image.write_directory(loop, directory_start(loop, 0, date) + [today] + inside)
    image.root.append(entry(b"LOOP       ", 0x10, date, loop))
    for n in range(min(count // 128, ROOT_ENTRIES - 1)):
        image.root.append(entry(name(n, "R"), 0x10, date, loop))
    image.save(path)


def damaged(path, date):
    image = Image(8192)
    sub = image.chain(2)
    names = [("F%02d" % n).ljust(8).encode() + b"TXT" for n in range(1, 15)]
    entries = directory_start(sub, 0, date)
    entries += [entry(n, 0x20, date, *files(image)) for n in names]
    # The second cluster would hold more; the chain breaks before it.
    entries += [entry(b"LOST    TXT", 0x20, date, *files(image))]
    image.write_directory(sub, entries)
    image.fat[sub] = 0
    image.root.append(entry(b"SUB        ", 0x10, date, sub))
    image.root.append(entry(b"AFTER   TXT", 0x20, date, *files(image)))
    image.save(path)


def attr50(path, date):
    image = Image(8192)
    for dir_name, attribute, file_name in ((b"D50        ", 0x50, b"INSIDE  TXT"),
                                           (b"PLAIN      ", 0x10, b"SEEN    TXT")):
        first = image.chain(1)
        image.write_directory(first, directory_start(first, 0, date) +
                              [entry(file_name, 0x20, date, *files(image))])
        image.root.append(entry(dir_name, attribute, date, first))
    image.save(path)


def wide(path, date, count):
    sectors = count + count * 32 // SECTOR + 2 * (count * 4 // SECTOR) + 2000
    image = Image(max(sectors, 70000), fat32=True)
    for n in range(count):
        first = image.chain(1)
        entries = directory_start(first, 0, date)
        if n % 1000 == 0:
            entries.append(entry(b"TODAY   TXT", 0x20, date, *files(image)))
        image.write_directory(first, entries)
        image.root.append(entry(("W%d" % n).ljust(11).encode(), 0x10, date, first))
    image.save(path)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    kind, path, date = sys.argv[1:4]
    if kind == "hostile":
        hostile(path, date)
    elif kind == "crosslink":
        crosslink(path, date, int(sys.argv[4]) if len(sys.argv) > 4 else 65533)
    elif kind == "damaged":
        damaged(path, date)
    elif kind == "attr50":
        attr50(path, date)
    elif kind == "wide":
        wide(path, date, int(sys.argv[4]) if len(sys.argv) > 4 else 65534)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
