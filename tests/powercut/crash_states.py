"""Every state a power cut may leave: the recorded calls replayed over the
starting tree under a model of what the file system keeps.

A cut after call k keeps everything that a completed fsync (or sync) made
durable before k. Of the rest:
  - a file's writes and truncations after its last fsync may be lost whole
    or in 4 KiB units (each unit holds the old or the new bytes, the size is
    the old or the new one; a unit never written reads as zeros);
  - a create, mkdir, rename, link or unlink may be undone unless its folder
    (both folders, for a rename) was fsynced after it.
Model "ordered" (ext4 data=ordered, the default): folder changes reach the
disk in the order they were made, so the kept ones are a prefix. Model
"strict": any of the unsynced folder changes may be lost, in any order.
"""

import bisect
import hashlib
import os
import random
from dataclasses import dataclass, field

from fs_log import read_log

UNIT = 4096
DIR = "dir"
META = ("create", "mkdir", "rename", "exchange", "unlink", "rmdir", "link", "symlink")
MODELS = ("ordered", "strict")


def parent(path):
    return os.path.dirname(path)


class Tree:
    """Names (path -> inode, DIR or ("link", target)) and file contents."""

    def __init__(self):
        self.names = {}
        self.data = {}
        self.attrs = {}
        self.next_inode = 1

    def new_inode(self, data=b"", attrs=None):
        ino = self.next_inode
        self.next_inode += 1
        self.data[ino] = data
        self.attrs[ino] = dict(attrs or {})
        return ino


def snapshot(root):
    """The tree under root as it is on disk now (links are not followed)."""
    tree = Tree()
    root = os.path.realpath(root)
    tree.names[root] = DIR
    for folder, dirs, files in os.walk(root):
        for d in dirs:
            path = os.path.join(folder, d)
            tree.names[path] = ("link", os.readlink(path)) if os.path.islink(path) else DIR
        for f in files:
            path = os.path.join(folder, f)
            if os.path.islink(path):
                tree.names[path] = ("link", os.readlink(path))
                continue
            with open(path, "rb") as h:
                data = h.read()
            attrs = {}
            try:
                for name in os.listxattr(path):
                    attrs[name] = os.getxattr(path, name)
            except OSError:
                pass
            tree.names[path] = tree.new_inode(data, attrs)
    return tree


def apply_meta(names, call, ino, moved=None):
    """One folder change. A change whose folder a lost change removed is
    skipped; a rename moves what its source named when it was made (captured
    in moved), so it stands on its own, as the file system journals it."""
    k, a, b = call.kind, call.path, call.path2
    if k in ("create", "mkdir", "symlink"):
        if parent(a) in names and a not in names:
            names[a] = ino if k == "create" else DIR if k == "mkdir" else ("link", b)
    elif k == "unlink":
        if names.get(a) not in (None, DIR):
            del names[a]
    elif k == "rmdir":
        if names.get(a) == DIR and not any(p.startswith(a + "/") for p in names):
            del names[a]
    elif k == "link":
        if isinstance(ino, int) and ino and parent(b) in names and b not in names:
            names[b] = ino
    elif k in ("rename", "exchange"):
        if not moved or parent(b) not in names or a == b:
            return
        if k == "exchange":
            if a in names and b in names:
                names[a], names[b] = moved["to"], moved["from"]
            return
        for p in [p for p in names if p == a or p.startswith(a + "/")]:
            if names[p] == moved.get(p[len(a) :]):
                del names[p]
        for p in [p for p in names if p == b or p.startswith(b + "/")]:
            del names[p]
        for rel, v in moved.items():
            if parent(b + rel) in names or rel == "":
                names[b + rel] = v


def captured(names, call):
    """What a rename's source names at the time of the call, by relative path."""
    a = call.path
    if call.kind == "exchange":
        return {"from": names.get(a), "to": names.get(call.path2)}
    return {p[len(a) :]: v for p, v in names.items() if p == a or p.startswith(a + "/")}


def apply_data(data, attrs, call):
    if call.kind == "write":
        if len(data) < call.offset:
            data = data + bytes(call.offset - len(data))
        data = data[: call.offset] + call.data + data[call.offset + len(call.data) :]
    elif call.kind == "truncate":
        data = data[: call.size] + bytes(max(0, call.size - len(data)))
    elif call.kind == "xattr":
        attrs = dict(attrs)
        if call.size < 0:
            attrs.pop(call.path2, None)
        else:
            attrs[call.path2] = call.data
    return data, attrs


@dataclass
class Event:
    """A call that matters to a crash: a folder change, a data change of an
    inode, a file or folder sync, or a skipped sync (for the report)."""

    call: object
    kind: str  # meta, data, fsync, dirsync, sync, skipped
    ino: int = 0
    dirs: tuple = ()  # folders whose fsync makes a meta event durable
    moved: dict = None  # a rename's source, captured
    what: str = ""  # the call, with paths


@dataclass
class State:
    cut: int  # events issued before the power cut
    names: dict
    contents: dict  # inode -> (bytes, attrs), for inodes the run touched
    base: Tree
    lost: list = field(default_factory=list)
    lost_events: set = field(default_factory=set)  # their indexes
    finished: bool = False  # the cut came after the run's last call

    def entry(self, path):
        return self.names.get(path)

    def read(self, path):
        ino = self.names.get(path)
        if ino is None or ino == DIR or isinstance(ino, tuple):
            return None
        return self.contents[ino][0] if ino in self.contents else self.base.data.get(ino, b"")

    def attrs(self, ino):
        return self.contents[ino][1] if ino in self.contents else self.base.attrs.get(ino, {})

    def under(self, folder):
        """Names below folder -> bytes (files), DIR or a link."""
        out = {}
        for p, v in self.names.items():
            if p.startswith(folder + "/"):
                out[p[len(folder) + 1 :]] = v if v == DIR or isinstance(v, tuple) else self.read(p)
        return out

    def key(self):
        """Equal for equal trees: the names that differ from the start, and
        the contents of the inodes the run touched; a state after the run is
        kept apart, as more is promised there."""
        start = self.base.names
        changed = [(p, v) for p, v in self.names.items() if start.get(p) != v]
        changed += [(p, None) for p in start if p not in self.names]
        h = hashlib.sha1(repr((self.finished, sorted(changed, key=lambda pv: pv[0]))).encode("utf-8", "surrogateescape"))
        reachable = {v for v in self.names.values() if isinstance(v, int)}
        for ino in sorted(reachable.intersection(self.contents)):
            h.update(b"%d:" % ino + hashlib.sha1(self.contents[ino][0]).digest())
            h.update(repr(sorted(self.contents[ino][1].items())).encode())
        return h.digest()

    def materialize(self, root, dest):
        """Writes the state's tree, with root's place taken by dest."""
        for p in sorted(self.names):
            v = self.names[p]
            target = dest + p[len(root) :]
            if v == DIR:
                os.makedirs(target, exist_ok=True)
            elif isinstance(v, tuple):
                os.symlink(v[1], target)
            else:
                with open(target, "wb") as f:
                    f.write(self.read(p))
                for name, value in self.attrs(v).items():
                    try:
                        os.setxattr(target, name, value)
                    except OSError:
                        pass


class Recording:
    """A recorded run over its starting tree."""

    def __init__(self, log_path, start):
        self.start = start
        self.calls = read_log(log_path)
        self.events = []
        live = Tree()
        live.names = dict(start.names)
        live.next_inode = start.next_inode
        fds = {}  # fd -> inode, or ("dir", path)
        for c in self.calls:
            if c.kind == "open":
                v = live.names.get(c.path)
                fds[c.fd] = ("dir", c.path) if c.is_dir else v if isinstance(v, int) else None
            elif c.kind == "close":
                fds.pop(c.fd, None)
            elif c.kind in META:
                ino = live.new_inode() if c.kind == "create" else live.names.get(c.path, 0)
                moved = captured(live.names, c) if c.kind in ("rename", "exchange") else None
                # A change is durable once the folder holding its new name
                # is synced (a rename is one journalled change).
                dirs = (parent(c.path2),) if c.kind in ("rename", "exchange", "link") else (parent(c.path),)
                self.events.append(Event(c, "meta", ino, dirs, moved, c.describe()))
                apply_meta(live.names, c, ino, moved)
            elif c.kind in ("write", "truncate"):
                ino = fds.get(c.fd)
                if isinstance(ino, int):
                    self.events.append(Event(c, "data", ino, what=c.describe(self._path_of(live, ino))))
            elif c.kind == "xattr":
                ino = live.names.get(c.path)
                if isinstance(ino, int):
                    self.events.append(Event(c, "data", ino, what=c.describe()))
            elif c.kind == "skipped" and c.fd == -1:
                self.events.append(Event(c, "skipped", what="skipped sync of the whole file system"))
            elif c.kind in ("fsync", "skipped"):
                target = fds.get(c.fd)
                if target is None:
                    continue
                if isinstance(target, tuple):
                    self.events.append(Event(c, "dirsync" if c.kind == "fsync" else "skipped", dirs=(target[1],),
                                             what=f"{'fsync' if c.kind == 'fsync' else 'skipped fsync'} folder {target[1]}"))
                else:
                    name = self._path_of(live, target)
                    self.events.append(Event(c, "fsync" if c.kind == "fsync" else "skipped", target,
                                             what=f"{'fsync' if c.kind == 'fsync' else 'skipped fsync'} {name}"))
            elif c.kind == "sync":
                self.events.append(Event(c, "sync", what="sync"))
        self._versions = {}  # (inode, data events applied) -> (bytes, attributes)
        self._durable = {}
        self._data_at = {}  # inode -> indexes of its data events
        for i, e in enumerate(self.events):
            if e.kind == "data":
                self._data_at.setdefault(e.ino, []).append(i)

    @staticmethod
    def _path_of(tree, ino):
        return {ino: p for p, v in tree.names.items() if v == ino}.get(ino, f"inode {ino}")

    def content(self, ino, upto):
        """The inode's bytes and attributes after its data events before upto."""
        events = self._data_at.get(ino, [])
        n = bisect.bisect_left(events, upto)
        if (ino, n) not in self._versions:
            m = n
            while m > 0 and (ino, m) not in self._versions:
                m -= 1
            version = self._versions.get((ino, m)) or (self.start.data.get(ino, b""), self.start.attrs.get(ino, {}))
            for j in range(m, n):
                version = apply_data(*version, self.events[events[j]].call)
                self._versions[(ino, j + 1)] = version
        return self._versions.get((ino, n)) or (self.start.data.get(ino, b""), self.start.attrs.get(ino, {}))

    def durability(self, cut):
        """Meta events that are durable at cut, per inode the index of its
        last fsync, and the last sync's."""
        if cut not in self._durable:
            self._durable[cut] = self._durability(cut)
        return self._durable[cut]

    def _durability(self, cut):
        durable_meta, synced_upto = set(), {}
        last_sync = -1
        dir_syncs = {}
        for i in range(cut):
            e = self.events[i]
            if e.kind == "sync":
                last_sync = i
            elif e.kind == "fsync":
                synced_upto[e.ino] = i
            elif e.kind == "dirsync":
                dir_syncs.setdefault(e.dirs[0], []).append(i)
        for i in range(cut):
            e = self.events[i]
            if e.kind == "meta" and (
                i < last_sync or all(any(j > i for j in dir_syncs.get(d, ())) for d in e.dirs)
            ):
                durable_meta.add(i)
        return durable_meta, synced_upto, last_sync

    def states(self, model="ordered", per_cut=48, limit=4000, seed=28):
        """The crash states, deduplicated; returns (states, candidates)."""
        rng = random.Random(seed)
        specs = []
        for cut in range(len(self.events)):
            specs.extend(self._specs(cut, model, per_cut, rng))
        # The states after the run are all kept: there the program has
        # said its work is complete.
        final = self._specs(len(self.events), model, per_cut, rng)
        candidates = len(specs) + len(final)
        if len(specs) > limit:
            specs = sorted(rng.sample(specs, limit), key=lambda s: s[0])
        specs += final
        seen, out = set(), []
        for spec in specs:
            state = self.build(*spec)
            k = state.key()
            if k not in seen:
                seen.add(k)
                out.append(state)
        return out, candidates

    def _specs(self, cut, model, per_cut, rng):
        durable_meta, synced_upto, last_sync = self.durability(cut)
        meta = [i for i in range(cut) if self.events[i].kind == "meta"]
        volatile_meta = [i for i in meta if i not in durable_meta]
        volatile_inodes = [
            ino
            for ino, at in sorted(self._data_at.items())
            if any(max(synced_upto.get(ino, -1), last_sync) < i < cut for i in at)
        ]
        specs = []
        all_new = {ino: "new" for ino in volatile_inodes}
        all_old = {ino: "old" for ino in volatile_inodes}
        if model == "ordered":
            first = max([meta.index(i) + 1 for i in durable_meta], default=0)
            choices = [set(meta[:p]) for p in range(first, len(meta) + 1)]
        else:
            choices = [set(meta)] + [set(meta) - {i} for i in volatile_meta] + [durable_meta]
        for kept in choices:
            specs.append((cut, kept, all_new))
            if volatile_inodes:
                specs.append((cut, kept, all_old))
        for ino in volatile_inodes:
            specs.append((cut, set(meta), {**all_new, ino: "old"}))
        for _ in range(per_cut if (volatile_meta or volatile_inodes) else 0):
            kept = rng.choice(choices) if model == "ordered" else durable_meta | {
                i for i in volatile_meta if rng.random() < 0.5}
            data = {ino: rng.choice(("new", "old", ("units", rng.getrandbits(64)))) for ino in volatile_inodes}
            specs.append((cut, kept, data))
        return specs

    def build(self, cut, kept_meta, data_choice):
        names = dict(self.start.names)
        lost, lost_events = [], set()
        for i in range(cut):
            e = self.events[i]
            if e.kind == "meta":
                if i in kept_meta:
                    apply_meta(names, e.call, e.ino, e.moved)
                else:
                    lost.append(f"undone: {e.what}")
                    lost_events.add(i)
        contents = {}
        _, synced_upto, last_sync = self.durability(cut)
        for ino in [ino for ino, at in self._data_at.items() if at[0] < cut]:
            new = self.content(ino, cut)
            choice = data_choice.get(ino, "new")
            if choice == "new":
                contents[ino] = new
                continue
            since = max(synced_upto.get(ino, -1), last_sync) + 1
            old = self.content(ino, since)
            dropped_at = [i for i in self._data_at[ino] if since <= i < cut]
            dropped = [self.events[i].what for i in dropped_at]
            lost_events.update(dropped_at[:1] + dropped_at[-2:])
            if choice == "old":
                contents[ino] = old
                span = dropped[0] if len(dropped) == 1 else f"{dropped[0]} ... {dropped[-1]}"
                lost.append(f"lost: {len(dropped)} unsynced change(s): {span}")
                continue
            bits = random.Random(choice[1])
            size = bits.choice((len(old[0]), len(new[0])))
            out = bytearray(size)
            kept_units = []
            for u in range(0, size, UNIT):
                src = new[0] if bits.random() < 0.5 else old[0]
                part = src[u : u + UNIT]
                out[u : u + len(part)] = part
                if src is new[0]:
                    kept_units.append(u // UNIT)
            contents[ino] = (bytes(out), new[1])
            lost.append(f"partly lost: {dropped[0] if dropped else 'inode'}: size {size}, new 4 KiB units kept {kept_units}")
        return State(cut, names, contents, self.start, lost, lost_events, cut == len(self.events))

    def history(self, state, last=8):
        """The calls before the cut that tell the story: the last few, every
        skipped sync, and the first call of each change the cut lost."""
        shown = set(range(max(0, state.cut - last), state.cut)) | state.lost_events
        shown |= {i for i in range(state.cut) if self.events[i].kind == "skipped"}
        lines, previous = [], -1
        for i in sorted(shown):
            if i != previous + 1:
                lines.append("  ...")
            mark = "  <- lost" if i in state.lost_events else ""
            lines.append(f"  {i + 1:4}. {self.events[i].what}{mark}")
            previous = i
        return lines
