#!/usr/bin/env python3
"""The crash-state builder on small hand-written logs: what each model lets a
power cut lose, and what a completed fsync keeps."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from crash_states import DIR, Recording, Tree  # noqa: E402

ROOT = "/m"


def recording(lines, files=None):
    """A Recording of `lines` (the log's calls, with "DATA" standing for the
    written bytes given after it) over a tree of `files`."""
    start = Tree()
    start.names[ROOT] = DIR
    for name, data in (files or {}).items():
        start.names[f"{ROOT}/{name}"] = start.new_inode(data)
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "calls.log")
        blob = bytearray()
        with open(log, "w") as f:
            for line in lines:
                if isinstance(line, tuple):  # ("write", fd, offset, bytes)
                    _, fd, offset, data = line
                    line = f"write\t{fd}\t{offset}\t{len(data)}\t{len(blob)}"
                    blob += data
                f.write(line.replace(" ", "\t").replace("/m/", ROOT + "/") + "\n")
        with open(log + ".data", "wb") as f:
            f.write(blob)
        return Recording(log, start)


def outcomes(rec, path, model, cut=None):
    """The distinct contents path may hold after a cut (all cuts if None)."""
    states, _ = rec.states(model)
    return {s.read(path) for s in states if cut is None or s.cut == cut}


OLD, NEW = b"o" * 10, b"n" * 10
# Write a new file, then rename it over the old one; the syncs vary.
STAGED = [
    "create /m/tmp",
    "open 3 f /m/tmp",
    ("write", 3, 0, NEW),
]
DIR_OPEN = "open 4 d /m"


class ReplaceByRename(unittest.TestCase):
    def test_syncs_decide_what_a_cut_can_leave(self):
        cases = [
            # (calls after the write, model, contents the target may hold)
            ("no syncs", ["rename /m/tmp /m/target"], "ordered", {OLD, NEW, b""}),
            ("file synced, folder not", ["fsync 3 0", "rename /m/tmp /m/target"], "ordered", {OLD, NEW}),
            ("both synced", ["fsync 3 0", "rename /m/tmp /m/target", DIR_OPEN, "fsync 4 0"], "strict", {OLD, NEW}),
            ("fsync skipped", ["skipped 3", "rename /m/tmp /m/target"], "strict", {OLD, NEW, b""}),
        ]
        for name, tail, model, expected in cases:
            with self.subTest(name):
                rec = recording(STAGED + tail, {"target": OLD})
                # A size that reached the disk before its bytes reads as zeros.
                self.assertEqual(outcomes(rec, ROOT + "/target", model) - {bytes(10)}, expected)

    def test_after_the_folder_fsync_only_the_new_file_remains(self):
        rec = recording(STAGED + ["fsync 3 0", "rename /m/tmp /m/target", DIR_OPEN, "fsync 4 0"], {"target": OLD})
        for model in ("ordered", "strict"):
            self.assertEqual(outcomes(rec, ROOT + "/target", model, cut=len(rec.events)), {NEW}, model)

    def test_a_later_journal_commit_keeps_an_earlier_rename_only_in_the_ordered_model(self):
        # The rename's folder is never synced; another folder's is, later.
        calls = STAGED + [
            "fsync 3 0",
            "rename /m/tmp /m/target",
            "mkdir /m/other",
            "create /m/other/x",
            "open 5 d /m/other",
            "fsync 5 0",
        ]
        rec = recording(calls, {"target": OLD})
        end = len(rec.events)
        self.assertEqual(outcomes(rec, ROOT + "/target", "ordered", cut=end), {NEW})
        self.assertEqual(outcomes(rec, ROOT + "/target", "strict", cut=end), {OLD, NEW})


class LostWrites(unittest.TestCase):
    def test_unsynced_writes_are_lost_whole_or_in_4_KiB_units(self):
        old, new = b"a" * 8192 + b"b" * 100, b"X" * 12288
        rec = recording(["open 3 f /m/f", ("write", 3, 0, new)], {"f": old})
        seen = outcomes(rec, ROOT + "/f", "ordered", cut=len(rec.events))
        self.assertIn(old, seen)
        self.assertIn(new, seen)
        units = {bytes(u[i : i + 4096]) for u in seen for i in range(0, len(u), 4096)}
        # Every unit is an old one, a new one, or the old tail padded with zeros.
        self.assertLessEqual(units, {b"a" * 4096, b"X" * 4096, b"b" * 100, b"b" * 100 + bytes(3996)})
        self.assertTrue(any(s not in (old, new) for s in seen), "no state mixes old and new units")

    def test_what_an_fsync_made_durable_stays(self):
        first, second = b"1" * 5000, b"2" * 5000
        rec = recording(["open 3 f /m/f", ("write", 3, 0, first), "fsync 3 0", ("write", 3, 5000, second)], {"f": b""})
        for s in outcomes(rec, ROOT + "/f", "strict", cut=len(rec.events)):
            self.assertEqual(s[:5000], first)

    def test_a_created_file_may_vanish_until_its_folder_is_synced(self):
        rec = recording(["create /m/new", "open 3 f /m/new", ("write", 3, 0, NEW), "fsync 3 0"])
        self.assertEqual(outcomes(rec, ROOT + "/new", "strict", cut=len(rec.events)), {None, NEW})
        rec = recording(["create /m/new", "open 3 f /m/new", ("write", 3, 0, NEW), "fsync 3 0", DIR_OPEN, "fsync 4 0"])
        self.assertEqual(outcomes(rec, ROOT + "/new", "strict", cut=len(rec.events)), {NEW})


if __name__ == "__main__":
    unittest.main()
