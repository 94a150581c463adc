"""What must hold in every crash state. Each checker returns None when the
state keeps its promise, else the reason it does not."""

import hashlib
import os
import shutil
import sqlite3
import subprocess
import tempfile

from crash_states import DIR


# Reasons that start so lose data outright; the report shows them first,
# and a broken variant counts as caught only with one of them.
DAMAGED = "data lost"
MIXED = "the data folder mixes old and new files"
STRAY = "the data folder holds what is neither old nor new"


def digest(data):
    return hashlib.sha1(data).hexdigest()[:12] if data is not None else "nothing"


class WholeArchives:
    """Archives known whole: each read back in full (every entry decoded,
    CRCs checked) by `vornzip test`, once per content."""

    def __init__(self, vornzip):
        self.vornzip = vornzip
        self.verdicts = {}

    def whole(self, data):
        key = hashlib.sha1(data).digest()
        if key not in self.verdicts:
            with tempfile.NamedTemporaryFile(suffix=".zip") as f:
                f.write(data)
                f.flush()
                run = subprocess.run([self.vornzip, "test", f.name], capture_output=True)
                self.verdicts[key] = run.returncode == 0 and len(data) > 0
        return self.verdicts[key]


class BackupChecker:
    """The archive's path holds the old archive or the new one, whole, and
    nothing else; once the run has finished, only the new one."""

    def __init__(self, archive, old, new, archives):
        self.archive, self.old, self.new = archive, old, new
        self.archives = archives
        for label, data in (("old", old), ("new", new)):
            if data is not None and not archives.whole(data):
                raise RuntimeError(f"the {label} archive itself fails its read-back")

    def check(self, state):
        entry = state.entry(self.archive)
        if entry is not None and not isinstance(entry, int):
            return f"{self.archive} is a folder or a link"
        data = state.read(self.archive)
        if state.finished and data != self.new:
            return (f"{DAMAGED}: the run had finished, yet {self.archive} holds {digest(data)}, "
                    f"not the new archive {digest(self.new)}")
        if data == self.new or data == self.old:
            return None
        if data is None:
            return f"{DAMAGED}: {self.archive} is gone (the old archive was there)"
        return f"{DAMAGED}: {self.archive} holds {len(data)} bytes ({digest(data)}): neither the old archive nor the new one"


class SettingsChecker:
    """Both tables open and pass SQLite's integrity check (a hot journal
    rolled back as SQLite does on open); the product's backup record, when it
    names a backup, names an archive that exists and is whole."""

    def __init__(self, data_dir, code, machine_root, archives):
        self.data_dir, self.code = data_dir, code
        self.machine_root = machine_root
        self.archives = archives
        self.cache = {}

    def host_path(self, state, windows):
        """A Windows path of the machine's C: drive, case-insensitively."""
        drive, _, rest = windows.partition(":")
        path = os.path.join(self.machine_root, "drives", drive.upper())
        for part in [p for p in rest.split("\\") if p]:
            match = [n for n in state.names if os.path.dirname(n) == path and os.path.basename(n).lower() == part.lower()]
            if not match:
                return None
            path = match[0]
        return path

    def check(self, state):
        files = {}
        for table in ("Path.ADT", "Defaults.ADT"):
            for suffix in ("", "-journal", "-wal"):
                files[table + suffix] = state.read(os.path.join(self.data_dir, table + suffix))
        key = tuple(sorted((n, digest(d)) for n, d in files.items()))
        if key not in self.cache:
            self.cache[key] = self._open(files)
        verdict, record = self.cache[key]
        if verdict:
            return verdict
        folder, stamp = record
        if not stamp:
            return None
        host = self.host_path(state, folder)
        archive = host and self._archive_in(state, host)
        if archive is None:
            return f"the backup record names {folder}\\{self.code}.zip ({stamp}), which does not exist"
        if not self.archives.whole(state.read(archive)):
            return f"the backup record names {archive}, which fails its read-back"
        return None

    def _archive_in(self, state, host):
        want = (self.code + ".zip").lower()
        for n, v in state.names.items():
            if os.path.dirname(n) == host and os.path.basename(n).lower() == want and isinstance(v, int):
                return n
        return None

    def _open(self, files):
        with tempfile.TemporaryDirectory() as tmp:
            for name, data in files.items():
                if data is not None:
                    with open(os.path.join(tmp, name), "wb") as f:
                        f.write(data)
            record = ("", "")
            for table in ("Path.ADT", "Defaults.ADT"):
                if files[table] is None:
                    return f"the table {table} is gone", None
                try:
                    db = sqlite3.connect(os.path.join(tmp, table))
                    ok = db.execute("PRAGMA integrity_check").fetchone()[0]
                    if ok != "ok":
                        return f"{table}: integrity check says {ok}", None
                    if table == "Path.ADT":
                        row = db.execute(
                            'SELECT PfPath, PfFileName FROM "Path" WHERE PfProduct = ?', (self.code + "-B",)
                        ).fetchone()
                        record = tuple(row) if row else ("", "")
                    db.close()
                except sqlite3.Error as e:
                    return f"{table} does not open: {e}", None
            return None, record


class RestoreChecker:
    """After the recovery step runs on the state, the data folder is all old
    or all new, byte for byte. The state is written where the machine was
    (the program keeps host paths in its journal), so one at a time."""

    def __init__(self, data_dir, old, new, machine_root, recover=None):
        self.data_dir, self.old, self.new = data_dir, old, new
        self.machine_root = machine_root
        self.recover = recover  # callable(), run on the machine folder, or None
        self.cache = {}

    def check(self, state):
        if self.recover is None:
            return self._compare(state.under(self.data_dir))
        key = state.key()
        if key not in self.cache:
            shutil.rmtree(self.machine_root)
            state.materialize(self.machine_root, self.machine_root)
            self.recover()
            self.cache[key] = self._compare(read_folder(self.data_dir))
        return self.cache[key]

    def _compare(self, view):
        if view == self.new or view == self.old:
            return None
        damaged, stray = [], []
        for name in sorted(set(view) | set(self.old) | set(self.new)):
            have = view.get(name)
            if have == self.new.get(name) or have == self.old.get(name):
                continue
            what = "absent" if have is None else "a folder" if have == DIR else f"{len(have)} bytes {digest(have)}"
            (damaged if name in self.old or name in self.new else stray).append(f"{name} is {what}")
        if damaged:
            return f"{DAMAGED}: " + "; ".join(damaged[:4])
        diff = stray
        if not diff:
            names = set(self.old) | set(self.new)
            old_names = [n for n in sorted(names) if view.get(n) == self.old.get(n) != self.new.get(n)]
            new_names = [n for n in sorted(names) if view.get(n) == self.new.get(n) != self.old.get(n)]
            return f"{MIXED}: old {', '.join(old_names[:3])}; new {', '.join(new_names[:3])}"
        return f"{STRAY}: " + "; ".join(diff[:4])


def read_folder(folder):
    out = {}
    for here, dirs, files in os.walk(folder):
        for d in dirs:
            out[os.path.relpath(os.path.join(here, d), folder)] = DIR
        for f in files:
            with open(os.path.join(here, f), "rb") as h:
                out[os.path.relpath(os.path.join(here, f), folder)] = h.read()
    return out
