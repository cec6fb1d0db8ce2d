#!/usr/bin/env python3
"""A seeded tree for the duplicate finder bench, with a truth file.

    duplicates_tree.py ROOT [--paths N] [--bytes B] [--seed S] [--tops T]

Writes ROOT/top-1 ... ROOT/top-T (none of the files at ROOT itself) and ROOT/truth.json:
{"tops": [...], "groups": [[path, ...], ...]} with every group of equal content among the
regular files (hard links listed with their group; they are one file), empty files left out.

    duplicates_tree.py --check ROOT REPORT

compares a duplicate report (the "Group / Keep / Duplicate" text) with the truth by file
identity: the report may hold one extra group, the empty files.
"""
import argparse
import json
import math
import os
import random
import sys

POOL_BYTES = 64 << 20
KIB = 1024
MIB = 1024 * 1024


def log_uniform(rng, low, high):
    return int(math.exp(rng.uniform(math.log(low), math.log(high))))


def sample_size(rng):
    r = rng.random()
    if r < 0.01:
        return 0
    if r < 0.56:
        return rng.randint(1, 4 * KIB - 1)
    if r < 0.91:
        return log_uniform(rng, 10 * KIB, MIB)
    if r < 0.9995:
        return log_uniform(rng, MIB, 10 * MIB)
    return log_uniform(rng, 10 * MIB, 200 * MIB)


NAME_STYLES = ["file {}", "report,{}", "caf\u00e9-{}", "\u65e5\u672c-{}", "photo_{}", "data.{}"]
EXTENSIONS = [".jpg", ".png", ".txt", ".pdf", ".mp4", ".bin", "", ".JPG", ".tar.gz"]


class Tree:
    def __init__(self, root, rng, pool):
        self.root = root
        self.rng = rng
        self.pool = pool
        self.folders = []  # (path, depth, top index)
        self.files = []  # dict(path, key, folder)
        self.counter = 0

    def name(self, style=None):
        self.counter += 1
        style = style or self.rng.choice(NAME_STYLES)
        return style.format(self.counter)

    def add_folder(self, parent, depth, top, hidden=False):
        name = ("." if hidden else "") + self.name(self.rng.choice(["dir {}", "Ordner,{}", "m\u00fcsli-{}", "d{}"]))
        path = os.path.join(parent, name)
        os.mkdir(path)
        self.folders.append((path, depth, top))
        return path

    def write(self, path, cid, size, flip=None):
        """Content: a 16-byte id, then the pool from an id-chosen offset, cycling."""
        header = cid.to_bytes(16, "big")
        with open(path, "wb") as out:
            if size <= 16:
                data = bytearray(header[16 - size:]) if size else bytearray()
                if flip is not None and size:
                    data[flip] ^= 1
                out.write(data)
                return
            out.write(header)
            remaining = size - 16
            offset = (cid * 7919) % (POOL_BYTES - 1)
            position = 16
            while remaining > 0:
                chunk = self.pool[offset:offset + min(remaining, POOL_BYTES - offset)]
                if flip is not None and position <= flip < position + len(chunk):
                    chunk = bytearray(chunk)
                    chunk[flip - position] ^= 1
                out.write(chunk)
                remaining -= len(chunk)
                position += len(chunk)
                offset = 0
            if flip is not None and flip < 16:
                out.seek(flip)
                out.write(bytes([header[flip] ^ 1]))

    def key(self, cid, size, flip, path):
        if size <= 64:
            with open(path, "rb") as f:
                return ("raw", f.read())
        return (cid, size, flip)

    def add_file(self, folder, cid, size, flip=None, name=None):
        path = os.path.join(folder, name or (self.name() + self.rng.choice(EXTENSIONS)))
        if os.path.lexists(path):
            path = os.path.join(folder, self.name() + ".x")
        self.write(path, cid, size, flip)
        self.files.append({"path": path, "key": self.key(cid, size, flip, path), "cid": cid,
                           "size": size, "folder": folder})
        return path


def generate(args):
    rng = random.Random(args.seed)
    pool = rng.randbytes(POOL_BYTES)
    tree = Tree(args.root, rng, pool)
    os.makedirs(args.root, exist_ok=True)
    tops = []
    for t in range(args.tops):
        top = os.path.join(args.root, "top-%d" % (t + 1))
        os.mkdir(top)
        tops.append(top)
        tree.folders.append((top, 0, t))

    n_files = int(args.paths * 0.94)
    n_folders = max(args.tops, args.paths // 40)
    for _ in range(n_folders):
        parent, depth, top = rng.choice([f for f in tree.folders[-200:] + tree.folders[:50] if f[1] < 8])
        tree.add_folder(parent, depth + 1, top, hidden=rng.random() < 0.03)
    # A few folders of thousands of entries.
    big_folders = [rng.choice(tree.folders)[0] for _ in range(4)]

    n_unique = int(n_files * 0.86)
    sizes = [sample_size(rng) for _ in range(n_unique)]
    budget = args.bytes * 0.85
    # Shrink the large files first, then everything above 4 KiB, until the budget fits.
    floor = MIB
    while sum(sizes) > budget:
        sizes = [s if s < floor else int(s * 0.8) for s in sizes]
        if max(sizes) < 2 * floor:
            floor = max(4 * KIB, floor // 4)
    cid = 1
    for size in sizes:
        if rng.random() < 0.15:
            folder = rng.choice(big_folders)
        else:
            folder = rng.choice(tree.folders)[0]
        tree.add_file(folder, cid, size)
        cid += 1
    originals = list(tree.files)

    # 12% exact copies: pairs, 3 to 5, small-file groups; same folder, nearby, far, mirrored.
    copies_wanted = int(n_files * 0.12)
    copied = 0
    copy_bytes = args.bytes * 0.12
    while copied < copies_wanted:
        base = rng.choice(originals)
        if base["size"] == 0 or base["size"] > copy_bytes / 20:
            continue
        r = rng.random()
        count = 1 if r < 0.6 else rng.randint(2, 4)
        if base["size"] < 4 * KIB and rng.random() < 0.3:
            count = rng.randint(3, 6)
        for _ in range(count):
            where = rng.random()
            if where < 0.25:
                folder = base["folder"]
            elif where < 0.5:
                parent = os.path.dirname(base["folder"])
                folder = parent if parent.startswith(tuple(tops)) else base["folder"]
            else:
                folder = rng.choice(tree.folders)[0]
            tree.add_file(folder, base["cid"], base["size"])
            copy_bytes -= base["size"]
            copied += 1
    # Mirrored folders: a small folder copied whole under another top.
    for _ in range(max(1, args.paths // 20000)):
        source = rng.choice(tree.folders[args.tops:])[0]
        members = [f for f in originals if f["folder"] == source and 0 < f["size"] < MIB][:20]
        if not members:
            continue
        mirror = tree.add_folder(rng.choice(tops), 1, 0)
        for f in members:
            tree.add_file(mirror, f["cid"], f["size"], name=os.path.basename(f["path"]))

    # Equal size, same prefix, one byte off: first, middle or last.
    for _ in range(int(n_files * 0.02)):
        base = rng.choice(originals)
        if base["size"] < 65:
            continue
        flip = rng.choice([0, base["size"] // 2, base["size"] - 1])
        tree.add_file(rng.choice(tree.folders)[0], base["cid"], base["size"], flip=flip)

    # 0.5% extra hard links: one file each.
    links = []
    for _ in range(int(n_files * 0.005)):
        target = rng.choice(tree.files)
        path = os.path.join(rng.choice(tree.folders)[0], tree.name("hard {}") + ".lnk")
        os.link(target["path"], path)
        links.append({"path": path, "key": target["key"], "cid": target["cid"],
                      "size": target["size"], "folder": os.path.dirname(path)})
    tree.files.extend(links)

    # Links of every kind; never followed.
    for i in range(max(5, args.paths // 500)):
        folder, depth, _ = rng.choice(tree.folders)
        kind = i % 5
        path = os.path.join(folder, tree.name("link {}"))
        if kind == 0:
            os.symlink(rng.choice(tree.files)["path"], path)
        elif kind == 1:
            os.symlink(rng.choice(tree.folders)[0], path)
        elif kind == 2:
            os.symlink(os.path.join(folder, "nothing-here"), path)
        elif kind == 3:
            os.symlink(folder, path)
        else:
            os.symlink(os.path.dirname(os.path.dirname(folder)), path)

    groups = {}
    for f in tree.files:
        if f["size"] == 0:
            continue
        groups.setdefault(f["key"], []).append(f["path"])
    truth = []
    for paths in groups.values():
        inodes = {os.lstat(p).st_ino for p in paths}
        if len(inodes) >= 2:
            truth.append(sorted(paths))
    with open(os.path.join(args.root, "truth.json"), "w") as out:
        json.dump({"tops": tops, "groups": truth}, out)
    total = sum(f["size"] for f in tree.files if f not in links)
    print("%d files, %d folders, %.2f GB, %d true groups" %
          (len(tree.files), len(tree.folders), total / 1e9, len(truth)))


def read_report(path):
    groups = []
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith("Group "):
            groups.append([])
        elif line.startswith("  Keep: ") or line.startswith("  Duplicate: "):
            groups[-1].append(line.split(": ", 1)[1])
    return groups


def identity_set(paths):
    return frozenset((os.lstat(p).st_dev, os.lstat(p).st_ino) for p in paths)


def check(root, report):
    truth = {identity_set(g) for g in json.load(open(os.path.join(root, "truth.json")))["groups"]}
    reported = read_report(report)
    ours = {identity_set(g): g for g in reported}
    extra = [paths for ids, paths in ours.items() if ids not in truth]
    missing = [ids for ids in truth if ids not in ours]
    empty = [g for g in extra if all(os.lstat(p).st_size == 0 for p in g)]
    ok = not missing and len(extra) <= 1 and len(empty) == len(extra)
    print("truth groups %d, report groups %d, missing %d, extra %d (of empty files %d): %s" %
          (len(truth), len(reported), len(missing), len(extra), len(empty),
           "truth plus the empty files" if ok else "DIFFERENT"))
    return 0 if ok else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("report", nargs="?")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--paths", type=int, default=200_000)
    parser.add_argument("--bytes", type=float, default=10e9)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--tops", type=int, default=4)
    args = parser.parse_args()
    if args.check:
        return check(args.root, args.report)
    generate(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
