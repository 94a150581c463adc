#!/usr/bin/env python3
"""The power-cut explorer: runs one of the program's scenarios under the
recorder on a demo machine of its own, builds every crash state the run may
leave (crash_states.py) and checks each (checkers.py).

    explore.py SCENARIO [--variant VARIANT] [--recovery "list PELLO"]
               --vornbackup PROGRAM --vornzip PROGRAM --vorn-setup PROGRAM
               --recorder LIBRARY

Prints `powercut SCENARIO: N states, all hold`, or the states that fail.
With a variant (a sync the recorder leaves out) the run must fail somewhere:
`powercut SCENARIO VARIANT: caught, N states fail` with the call sequence
and what the cut lost. Exit status 0 when the scenario holds (or the variant
is caught), 1 otherwise, 77 when it cannot run here.
"""

import argparse
import collections
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from checkers import DAMAGED, BackupChecker, RestoreChecker, SettingsChecker, WholeArchives, read_folder  # noqa: E402
from crash_states import MODELS, Recording, snapshot  # noqa: E402

CODE = "PELLO"
TABLES = "drives/C/Program Files/TessaroInc/VornBackup/Data"
DATA = "drives/C/TessaroData/Pellora"  # the folder Pellora's connection file names


class Machine:
    """A demo machine in a folder of its own, and the programs run on it."""

    def __init__(self, args, folder):
        self.args = args
        self.root = os.path.realpath(folder)
        self.setup("--demo")
        os.makedirs(self.host("C:\\Backups"), exist_ok=True)
        # Bytes that do not compress: the archive is written in several
        # pieces, so a cut can fall between them.
        with open(os.path.join(self.root, DATA, "HISTORY.DB"), "wb") as f:
            f.write(random.Random(28).randbytes(150_000))

    def host(self, windows):
        drive, _, rest = windows.partition(":")
        return os.path.join(self.root, "drives", drive.upper(), *[p for p in rest.split("\\") if p])

    def env(self):
        env = dict(os.environ, VORN_MACHINE=self.root, QT_QPA_PLATFORM="offscreen")
        for name in ("LD_PRELOAD", "VORN_POWERCUT_LOG", "VORN_POWERCUT_ROOT", "VORN_POWERCUT_SKIP"):
            env.pop(name, None)
        return env

    def setup(self, *words):
        subprocess.run([self.args.vorn_setup, *words], env=self.env(), check=True, capture_output=True)

    def vorn(self, *words, log=None, skip=None, wrapper=(), check=True):
        env = self.env()
        if log:
            env.update(LD_PRELOAD=self.args.recorder, VORN_POWERCUT_LOG=log, VORN_POWERCUT_ROOT=self.root)
            if skip:
                env["VORN_POWERCUT_SKIP"] = skip
        run = subprocess.run([*wrapper, self.args.vornbackup, *words], env=env, capture_output=True, text=True,
                             stdin=subprocess.DEVNULL, timeout=120)
        if run.returncode != 0 and check:
            raise RuntimeError(f"vornbackup {' '.join(words)} failed ({run.returncode}): {run.stderr.strip()}")
        return run

    def change_data(self):
        """Changes the product's data so a new backup differs from the last."""
        folder = os.path.join(self.root, DATA)
        with open(os.path.join(folder, "CLIENTS.ADT"), "r+b") as f:
            f.seek(100)
            f.write(b"changed since the last backup " * 40)
        with open(os.path.join(folder, "SUMMARY.XLS"), "ab") as f:
            f.write(random.Random(24).randbytes(5000))
        os.remove(os.path.join(folder, "INVOICE.VAL"))

    def read(self, windows):
        try:
            with open(self.host(windows), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None


def record(machine, work, words, skip):
    start = snapshot(machine.root)
    log = os.path.join(work, "calls.log")
    machine.vorn(*words, log=log, skip=skip)
    return Recording(log, start)


def backup_scenario(machine, work, args, skip, replace, target="C:\\Backups\\PELLO.zip"):
    if replace:
        machine.vorn("backup", CODE, "--file", "C:\\Backups\\PELLO.zip", "--yes")
        machine.change_data()
        time.sleep(1.1)  # the record's time stamp changes too
    old = machine.read(target)
    rec = record(machine, work, ["backup", CODE, "--file", target, "--yes"], skip)
    archives = WholeArchives(args.vornzip)
    return rec, [
        BackupChecker(machine.host(target), old, machine.read(target), archives),
        SettingsChecker(os.path.join(machine.root, TABLES), CODE, machine.root, archives),
    ]


def settings_scenario(machine, work, args, skip):
    """The backup record moves: the last backup was in one folder, the new
    one goes to another."""
    machine.vorn("backup", CODE, "--file", "C:\\Backups\\PELLO.zip", "--yes")
    os.makedirs(machine.host("C:\\Offsite"))
    rec, checkers = backup_scenario(machine, work, args, skip, False, "C:\\Offsite\\PELLO.zip")
    return rec, checkers[1:]


def restore_scenario(machine, work, args, skip):
    machine.vorn("backup", CODE, "--file", "C:\\Backups\\PELLO.zip", "--yes")
    machine.change_data()
    data = os.path.join(machine.root, DATA)
    old = read_folder(data)
    rec = record(machine, work, ["restore", CODE, "--file", "C:\\Backups\\PELLO.zip", "--yes"], skip)
    new = read_folder(data)
    recover = None
    if args.recovery:
        # The next start of the program finishes or undoes what a cut left.
        def recover():
            machine.vorn(*args.recovery.split(), check=False)

    return rec, [RestoreChecker(data, old, new, machine.root, recover)]


SCENARIOS = {
    "backup-first": lambda m, w, a, s: backup_scenario(m, w, a, s, replace=False),
    "backup-replace": lambda m, w, a, s: backup_scenario(m, w, a, s, replace=True),
    "settings": settings_scenario,
    "restore": restore_scenario,
}

# Broken variants: syncs the recorder leaves out ({root} is the machine).
VARIANTS = {
    "no-archive-fsync": "file:*/PELLO.zip.part-*/PELLO.zip",
    "no-folder-fsync": "dir:{root}/drives/C/Backups",
    "no-file-syncs": "file:{root}/" + DATA + "/*",
}


def explore(rec, checkers, limit, budget=None):
    """All states of both models, each distinct state checked once; with a
    budget (the checks run the program), the states after the run and a
    sample of the others. Returns the states checked, the failures, the
    counts per model and how many states were built."""
    seen, states, counts = set(), [], {}
    for model in MODELS:
        built, candidates = rec.states(model, limit=limit)
        counts[model] = (len(built), candidates)
        for s in built:
            k = s.key()
            if k not in seen:
                seen.add(k)
                s.model = model
                states.append(s)
    built = len(states)
    if budget and len(states) > budget:
        final = [s for s in states if s.finished]
        rest = [s for s in states if not s.finished]
        states = sorted(final + random.Random(28).sample(rest, max(0, budget - len(final))), key=lambda s: s.cut)

    def verdict(state):
        for c in checkers:
            reason = c.check(state)
            if reason:
                return reason
        return None

    failures = [(s, v) for s, v in ((s, verdict(s)) for s in states) if v]
    return states, failures, counts, built


def report(rec, failures, shown, root):
    """The first failures of each kind, data lost first."""
    failures.sort(key=lambda f: (not f[1].startswith(DAMAGED), f[0].cut, len(f[0].lost)))
    chosen, kinds = [], collections.Counter()
    for f in failures:
        kind = f[1].split(":")[0]
        if kinds[kind] < shown:
            kinds[kind] += 1
            chosen.append(f)
    for s, reason in chosen:
        lines = [f"  cut after call {s.cut} of {len(rec.events)} ({s.model} model): {reason}"]
        lines += [f"    {what}" for what in s.lost[:6]]
        lines += ["    calls before the cut:"] + ["    " + line for line in rec.history(s)]
        print("\n".join(lines).replace(root + "/", "$VORN_MACHINE/"))


def tool_arguments(doc, more=None):
    """The programs under test from the command line (exit 77 when one is
    not built), and the caller's own arguments."""
    p = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    p.add_argument("--vornbackup", required=True)
    p.add_argument("--vornzip", required=True)
    p.add_argument("--vorn-setup", required=True)
    p.add_argument("--recorder", required=True)
    if more:
        more(p)
    args = p.parse_args()
    for tool in (args.vornbackup, args.vornzip, args.vorn_setup, args.recorder):
        if not os.path.exists(tool):
            print(f"powercut: skipped, {tool} is not built")
            sys.exit(77)
    return args


def scenario_arguments(p):
    p.add_argument("scenario", choices=sorted(SCENARIOS))
    p.add_argument("--variant", choices=sorted(VARIANTS))
    p.add_argument("--recovery", help="vornbackup arguments whose start finishes an interrupted restore")
    p.add_argument("--recoveries", type=int, default=150, help="states the recovery runs on (sampled beyond)")
    p.add_argument("--report-only", action="store_true", help="print failing states but exit 0")
    p.add_argument("--limit", type=int, default=3000, help="candidate states per model (sampled beyond)")
    p.add_argument("--keep", action="store_true", help="keep the work folder")


def main():
    args = tool_arguments(__doc__, scenario_arguments)

    work = tempfile.mkdtemp(prefix="powercut-")
    try:
        machine = Machine(args, os.path.join(work, "machine"))
        skip = VARIANTS[args.variant].format(root=machine.root) if args.variant else None
        rec, checkers = SCENARIOS[args.scenario](machine, work, args, skip)
        budget = args.recoveries if args.recovery else None
        states, failures, counts, built = explore(rec, checkers, args.limit, budget)
        detail = ", ".join(f"{m} model {n} of {c} candidates" for m, (n, c) in counts.items())
        print(f"powercut {args.scenario}: {len(rec.events)} calls recorded; {detail}")
        if len(states) < built:
            print(f"powercut {args.scenario}: {built} distinct states; the recovery ran on {len(states)} "
                  "(every state after the run, a sample of the rest)")
        name = f"{args.scenario} {args.variant}" if args.variant else args.scenario
        lost = [f for f in failures if f[1].startswith(DAMAGED)]
        if args.variant:
            if lost:
                print(f"powercut {name}: caught, {len(lost)} states fail")
                report(rec, lost, 1, machine.root)
                return 0
            print(f"powercut {name}: NOT caught, no state of {len(states)} loses data")
            return 1
        if not failures:
            print(f"powercut {name}: {len(states)} states, all hold")
            return 0
        kinds = collections.Counter(r.split(":")[0] for _, r in failures)
        print(f"powercut {name}: {len(states)} states, {len(failures)} fail ("
              + "; ".join(f"{n}: {k}" for k, n in kinds.most_common()) + ")")
        report(rec, failures, 2, machine.root)
        return 0 if args.report_only else 1
    finally:
        if args.keep:
            print(f"work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
