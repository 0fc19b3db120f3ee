#!/usr/bin/env python3
"""Fast makers of hostile trees for stress/run.sh.

  files DIR COUNT FORMAT         COUNT empty files named FORMAT % i (i from 0)
  all-bytes DIR                  names holding every byte from 1 to 255 except "/"
  deep DIR LEVELS                DIR/d/d/... LEVELS deep, with a file "f" at every level
  spread DIR DIRS FILES          DIRS directories of FILES files each
  delete-shuffled DIR SEED       deletes the files of DIR in a shuffled order, as fast as it can
"""
import os
import random
import sys


def make_files(directory, count, fmt):
    os.makedirs(directory, exist_ok=True)
    fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL
    try:
        for i in range(count):
            os.close(os.open(fmt % i, flags, 0o644, dir_fd=fd))
    finally:
        os.close(fd)


def all_bytes(directory):
    os.makedirs(directory, exist_ok=True)
    every = bytes(b for b in range(1, 256) if b != ord("/"))
    names = [b"a" + bytes([b]) + b"z" for b in every]
    names += [bytes([b]) for b in every if b != ord(".")]
    names += [every, every[::-1], bytes(range(128, 256)), b" lead", b"trail ", b"x..y.z", b"x..",
              b"a.b.c.d", b"~1", b"A~1", b"\x7f\x7f"]
    for name in names:
        with open(os.path.join(os.fsencode(directory), name), "wb"):
            pass
    sub = os.path.join(os.fsencode(directory), b"dir\x01\xff\x80*?<>|\"")
    os.mkdir(sub)
    with open(os.path.join(sub, b"inner\x02file"), "wb"):
        pass
    return len(names) + 1


def deep(directory, levels):
    path = os.fsencode(directory)
    os.makedirs(path, exist_ok=True)
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    for level in range(levels + 1):
        os.close(os.open("f", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd))
        if level == levels:
            break
        os.mkdir("d", dir_fd=fd)
        next_fd = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = next_fd
    os.close(fd)


def spread(directory, dirs, files):
    for d in range(dirs):
        make_files(os.path.join(directory, "D%05d" % d), files, "F%05d")


def delete_shuffled(directory, seed):
    names = os.listdir(directory)
    random.Random(seed).shuffle(names)
    fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
    for name in names:
        try:
            os.unlink(name, dir_fd=fd)
        except FileNotFoundError:
            pass
    os.close(fd)


def main(argv):
    command = argv[1]
    if command == "files":
        make_files(argv[2], int(argv[3]), argv[4])
    elif command == "all-bytes":
        print(all_bytes(argv[2]))
    elif command == "deep":
        deep(argv[2], int(argv[3]))
    elif command == "spread":
        spread(argv[2], int(argv[3]), int(argv[4]))
    elif command == "delete-shuffled":
        delete_shuffled(argv[2], int(argv[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
