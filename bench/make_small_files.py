#!/usr/bin/python3
"""Writes a data folder of many small data files, as a product that keeps
one record per file does: names matching the backup's data masks, sizes
from a few hundred bytes to a few KB, mostly table-like text with some
binary index files.

usage: make_small_files.py FOLDER COUNT"""
import os
import random
import sys

EXTENSIONS = [".ADT", ".ADI", ".DB", ".PX", ".MB", ".XLS", ".YDX", ".VAL"]


def record(rng, size):
    if rng.random() < 0.2:
        return bytes(rng.randrange(256) if i % 4 == 0 else 0 for i in range(size))
    rows = []
    while sum(len(r) for r in rows) < size:
        rows.append("%08d|Customer %05d|%-20s|%10.2f|%s\r\n" % (
            rng.randrange(10**8), rng.randrange(90000),
            rng.choice(["Main Street", "Harbour Road", "Mill Lane"]) + " %d" % rng.randrange(300),
            rng.randrange(10**7) / 100.0, rng.choice(["open", "paid", "void", "late"])))
    return "".join(rows).encode("ascii")[:size]


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(20261213)
    for n in range(count):
        name = "R%06d%s" % (n, EXTENSIONS[n % len(EXTENSIONS)])
        with open(os.path.join(folder, name), "wb") as f:
            f.write(record(rng, rng.randrange(200, 4096)))


if __name__ == "__main__":
    main()
