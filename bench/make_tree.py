#!/usr/bin/env python3
"""Makes a benchmark tree for freshscan and freshdir, deterministically from a seed.

  make_tree.py tree ROOT --dirs 5000 --files 200000 [--seed 1]
  make_tree.py flat DIR --files 100000 [--seed 1]   (1% of the names end in .RPT)
  make_tree.py retouch ROOT

`tree` builds a tree of directories with a fixed fan-out (directory k holds directories
8k+1 .. 8k+8, as in a heap), so a tree ten times larger is only one level deeper and leaves
about as many directories pending at any moment of a depth-first walk. The files are spread
over the directories at random. `flat` builds one directory of files and no subdirectories.

Names are ASCII: about two thirds are short DOS-like names (some in lower case, which stay valid
8.3 names once upper-cased, and a few case twins), the rest long names with blanks, several
dots or long extensions, which need BASE~N.EXT aliases. One per cent of the files are dated
today (their modification time is the time of generation); the others carry random stamps of
earlier years and a few of yesterday evening. Every directory is dated today.

Beside ROOT it writes:
  ROOT.expected  what `freshscan D:` prints between its banner and its count line, with ROOT as
                 drive D: the DOS paths of today's files in the order of the scan (for `tree`);
                 for `flat`, the DOS names of today's files in listing order.
  ROOT.today     the host paths of today's files, relative to ROOT, for `retouch`.
  ROOT.date      the date (YYYY-MM-DD) that the files of today carry.

`retouch` sets the files of ROOT.today to the present time and rewrites ROOT.date, so that a
tree made on an earlier day serves again without being made anew.

The expected output is computed here independently of the programs: the same alias rules and
the same walk order, written again in Python, so a difference points at one of the two.
"""

import argparse
import datetime
import os
import random
import sys
import time

FANOUT = 8
TODAY_SHARE = 0.01
LONG_SHARE = 0.35

WORDS = (
    "report annual draft final notes meeting budget photo holiday invoice project archive "
    "backup summary letter scan copy old new review data export import config readme setup "
    "install release build test sample music video paper thesis chapter figure table slides"
).split()
EXTENSIONS = ["TXT", "DOC", "EXE", "COM", "BAT", "DAT", "C", "H", "CPP", "INI", "LOG", "ZIP", ""]
LONG_EXTENSIONS = ["txt", "docx", "jpeg", "html", "tar.gz", "pdf", "markdown", "c", ""]
SHORT_CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-"
ALLOWED = set("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'()-@^_`{}~")


# --- The DOS names of one directory (the host drive's alias rules) ---------------------------


def upper(name):
    return "".join(chr(ord(c) - 32) if "a" <= c <= "z" else c for c in name)


def is_valid_short(name):
    base, dot, ext = name.partition(".")
    if not 1 <= len(base) <= 8:
        return False
    if dot and not 1 <= len(ext) <= 3:
        return False
    return all(c in ALLOWED for c in base + ext)


def sanitize(part):
    return "".join(c if c in ALLOWED else "_" for c in upper(part))


def assign_short_names(names):
    """Host name -> DOS name for the names of one directory (ASCII only)."""
    ordered = sorted(names, key=lambda n: n.encode())
    result, taken, wanting = {}, set(), []
    for name in ordered:
        own = upper(name)
        if is_valid_short(own) and own not in taken:
            taken.add(own)
            result[name] = own
        else:
            wanting.append(name)
    counters = {}
    for name in wanting:
        stripped = name.lstrip(".")
        dot = stripped.rfind(".")
        base = sanitize(stripped if dot < 0 else stripped[:dot]) or "_"
        ext = sanitize("" if dot < 0 else stripped[dot + 1 :])[:3]
        suffix = "." + ext if ext else ""
        alias = ""
        for digits in range(1, 7):
            stem = base[: 8 - 1 - digits] or "_"
            key = (stem, ext, digits)
            number = counters.get(key, 10 ** (digits - 1))
            while number < 10**digits:
                candidate = f"{stem}~{number}{suffix}"
                number += 1
                if candidate not in taken:
                    alias = candidate
                    break
            counters[key] = number
            if alias:
                break
        taken.add(alias)
        result[name] = alias
    return result


# --- Names ---------------------------------------------------------------------------------


def short_name(rng):
    base = "".join(rng.choice(SHORT_CHARS) for _ in range(rng.randint(1, 8)))
    ext = rng.choice(EXTENSIONS)
    name = base + ("." + ext if ext else "")
    roll = rng.random()
    if roll < 0.25:
        name = name.lower()  # still an 8.3 name once upper-cased
    return name


def long_name(rng, directory=False):
    words = [rng.choice(WORDS) for _ in range(rng.randint(2, 4))]
    if rng.random() < 0.5:
        words = [w.capitalize() for w in words]
    words.append(str(rng.randint(1, 9999)))
    separator = rng.choice([" ", "_", "-", ".", " "])
    name = separator.join(words)
    if not directory:
        ext = rng.choice(LONG_EXTENSIONS)
        if ext:
            name += "." + ext
    return name


def unique_names(rng, count, make, used):
    names = []
    while len(names) < count:
        name = make(rng)
        if name in used:
            continue
        used.add(name)
        names.append(name)
        # A case twin now and then: both stay visible, the second under an alias.
        if len(names) < count and rng.random() < 0.01:
            twin = name.swapcase()
            if twin not in used:
                used.add(twin)
                names.append(twin)
    return names


def file_names(rng, count, used):
    return unique_names(
        rng, count, lambda r: long_name(r) if r.random() < LONG_SHARE else short_name(r), used
    )


def dir_names(rng, count, used):
    def make(r):
        if r.random() < LONG_SHARE:
            return long_name(r, directory=True)
        return "".join(r.choice(SHORT_CHARS) for _ in range(r.randint(2, 8)))

    return unique_names(rng, count, make, used)


# --- Stamps --------------------------------------------------------------------------------


def old_stamp(rng, now):
    if rng.random() < 0.02:  # yesterday evening: close to today, but not today
        midnight = datetime.datetime.combine(datetime.date.today(), datetime.time())
        return midnight.timestamp() - rng.randint(1, 6 * 3600)
    return rng.randint(int(datetime.datetime(2012, 1, 1).timestamp()), int(now) - 400 * 86400)


def touch(path, stamp):
    with open(path, "wb"):
        pass
    if stamp is not None:
        os.utime(path, (stamp, stamp))


# --- Builders ------------------------------------------------------------------------------


def write_side_files(root, expected, today_paths):
    with open(root + ".expected", "w", encoding="ascii") as out:
        out.writelines(line + "\n" for line in expected)
    with open(root + ".today", "w", encoding="ascii") as out:
        out.writelines(path + "\n" for path in today_paths)
    with open(root + ".date", "w", encoding="ascii") as out:
        out.write(datetime.date.today().isoformat() + "\n")


def build_tree(root, dir_count, file_count, seed):
    rng = random.Random(seed)
    now = time.time()
    os.makedirs(root)
    # Directory k's children are 8k+1 .. 8k+8; 0 is the root.
    children = {k: [] for k in range(dir_count + 1)}
    for k in range(1, dir_count + 1):
        children[(k - 1) // FANOUT].append(k)
    files_of = {k: 0 for k in range(dir_count + 1)}
    for _ in range(file_count):
        files_of[rng.randrange(dir_count + 1)] += 1
    today = set(rng.sample(range(file_count), round(file_count * TODAY_SHARE)))

    host_path = {0: root}
    dos_path = {0: "D:\\"}
    expected_of = {}  # directory -> (today's DOS file names in order, subdirectories in order)
    today_paths = []
    file_index = 0
    for k in range(dir_count + 1):  # parents before children
        used = set()
        subdirs = dir_names(rng, len(children[k]), used)
        files = file_names(rng, files_of[k], used)
        dos = assign_short_names(subdirs + files)
        for child, name in zip(children[k], subdirs):
            host_path[child] = os.path.join(host_path[k], name)
            os.mkdir(host_path[child])
            dos_path[child] = dos_path[k] + ("" if k == 0 else "\\") + dos[name]
        fresh = []
        for name in files:
            is_today = file_index in today
            file_index += 1
            touch(os.path.join(host_path[k], name), None if is_today else old_stamp(rng, now))
            if is_today:
                fresh.append(dos[name])
                today_paths.append(os.path.relpath(os.path.join(host_path[k], name), root))
        order = sorted(zip((dos[n] for n in subdirs), children[k]), key=lambda p: p[0].encode())
        expected_of[k] = (sorted(fresh, key=str.encode), [child for _, child in order])

    # The scan: the root first; each directory's files in DOS order; its subdirectories pushed in
    # DOS order, so the last one is visited next.
    expected, stack = [], [0]
    while stack:
        k = stack.pop()
        prefix = dos_path[k] + ("" if k == 0 else "\\")
        expected.extend(prefix + name for name in expected_of[k][0])
        stack.extend(expected_of[k][1])
    write_side_files(root, expected, today_paths)
    return len(expected)


def build_flat(directory, file_count, seed):
    rng = random.Random(seed)
    now = time.time()
    os.makedirs(directory)
    names = file_names(rng, file_count, set())
    # One name in a hundred takes the extension .RPT (which no other name has), for a search
    # pattern that matches 1% of the directory.
    for index in range(0, file_count, 100):
        base = names[index].rsplit(".", 1)[0] if "." in names[index] else names[index]
        names[index] = base + (".rpt" if base.islower() else ".RPT")
    if len(set(names)) != len(names):
        raise SystemExit("duplicate names; try another seed")
    dos = assign_short_names(names)
    today = set(rng.sample(range(file_count), round(file_count * TODAY_SHARE)))
    fresh, today_paths = [], []
    for index, name in enumerate(names):
        is_today = index in today
        touch(os.path.join(directory, name), None if is_today else old_stamp(rng, now))
        if is_today:
            fresh.append(dos[name])
            today_paths.append(name)
    write_side_files(directory, sorted(fresh, key=str.encode), today_paths)
    return len(fresh)


def retouch(root):
    now = time.time()
    with open(root + ".today", encoding="ascii") as listed:
        for line in listed:
            os.utime(os.path.join(root, line.rstrip("\n")), (now, now))
    with open(root + ".date", "w", encoding="ascii") as out:
        out.write(datetime.date.today().isoformat() + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("kind", choices=["tree", "flat", "retouch"])
    parser.add_argument("root")
    parser.add_argument("--dirs", type=int, default=5000)
    parser.add_argument("--files", type=int, default=200000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    if args.kind == "retouch":
        retouch(root)
        return 0
    if os.path.lexists(root):
        print(f"{root} exists; remove it first", file=sys.stderr)
        return 1
    if args.kind == "tree":
        count = build_tree(root, args.dirs, args.files, args.seed)
    else:
        count = build_flat(root, args.files, args.seed)
    print(f"{root}: {count} files dated today", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
