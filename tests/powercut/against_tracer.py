#!/usr/bin/env python3
"""The recorder sees what the kernel sees: one backup run under the recorder
and the system-call tracer at once, the calls that change files under the
machine folder compared (per call and path; written bytes per path). A new
libc entry point the program starts to use, that the recorder does not
catch, shows here before it can hide a crash state.

    against_tracer.py --vornbackup ... --vornzip ... --vorn-setup ... --recorder ...
"""

import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from explore import CODE, Machine, tool_arguments  # noqa: E402
from fs_log import read_log  # noqa: E402

TRACED = (
    "write,pwrite64,writev,pwritev,pwritev2,ftruncate,truncate,fallocate,copy_file_range,sendfile,"
    "fsync,fdatasync,sync,syncfs,rename,renameat,renameat2,unlink,unlinkat,mkdir,mkdirat,rmdir,"
    "link,linkat,symlink,symlinkat,setxattr,lsetxattr,fsetxattr"
)
LINE = re.compile(r"^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+)")
FD = re.compile(r'^-?\d+<(.*?)>')
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


def kernel_view(trace, root):
    """(call, path) counts and bytes written per path, from the tracer."""
    calls, written = collections.Counter(), collections.Counter()
    with open(trace, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = LINE.match(line)
            if not m or int(m.group(3)) < 0:
                continue
            name, args, ret = m.group(1), m.group(2), int(m.group(3))
            fd = FD.match(args)
            path = fd.group(1) if fd else (STRING.findall(args) or [""])[0]
            if name in ("renameat", "renameat2", "unlinkat", "mkdirat", "linkat"):
                # The first name, relative to the folder descriptor before it.
                strings = STRING.findall(args)
                path = strings[0] if strings else path
                if fd and not path.startswith("/"):
                    path = os.path.join(fd.group(1), path)
            if not path.startswith(root + "/") and path != root:
                continue
            kind = {"pwrite64": "write", "writev": "write", "pwritev": "write", "pwritev2": "write",
                    "fdatasync": "fsync", "unlinkat": "unlink", "renameat": "rename", "renameat2": "rename", "mkdirat": "mkdir",
                    "linkat": "link", "ftruncate": "truncate"}.get(name, name)
            if name == "unlinkat" and "AT_REMOVEDIR" in args:
                kind = "rmdir"
            if kind == "write":
                written[path] += ret
            else:
                calls[(kind, path)] += 1
    return calls, written


def recorder_view(log):
    calls, written = collections.Counter(), collections.Counter()
    fds = {}
    for c in read_log(log):
        if c.kind == "open":
            fds[c.fd] = c.path
        elif c.kind == "write":
            written[fds[c.fd]] += c.size
        elif c.kind in ("fsync", "truncate"):
            calls[(c.kind, fds[c.fd])] += 1
        elif c.kind in ("rename", "unlink", "mkdir", "rmdir", "link", "xattr"):
            calls[(c.kind if c.kind != "xattr" else "setxattr", c.path)] += 1
    return calls, written


def main():
    args = tool_arguments(__doc__)
    if not shutil.which("strace"):
        print("powercut recorder: skipped, the system-call tracer is not installed")
        return 77
    work = tempfile.mkdtemp(prefix="powercut-tracer-")
    try:
        machine = Machine(args, os.path.join(work, "machine"))
        log, trace = os.path.join(work, "calls.log"), os.path.join(work, "trace")
        machine.vorn("backup", CODE, "--file", "C:\\Backups\\PELLO.zip", "--yes", log=log,
                     wrapper=["strace", "-f", "-y", "-qq", "-s", "0", "-o", trace, "-e", "trace=" + TRACED])
        kernel, recorded = kernel_view(trace, machine.root), recorder_view(log)
        missing = (kernel[0] - recorded[0]) + collections.Counter(
            {("bytes written", p): n for p, n in (kernel[1] - recorded[1]).items()})
        # An open with O_TRUNC is a truncation the tracer lists as an open.
        extra = collections.Counter({k: n for k, n in (recorded[0] - kernel[0]).items() if k[0] != "truncate"})
        extra += collections.Counter({("bytes written", p): n for p, n in (recorded[1] - kernel[1]).items()})
        total = sum(kernel[0].values())
        if missing or extra:
            print(f"powercut recorder: differs from the kernel's {total} calls")
            for (kind, path), n in sorted(missing.items()):
                print(f"  not recorded: {kind} {path.replace(machine.root, '$VORN_MACHINE')} x{n}")
            for (kind, path), n in sorted(extra.items()):
                print(f"  recorded, not made: {kind} {path.replace(machine.root, '$VORN_MACHINE')} x{n}")
            return 1
        print(f"powercut recorder: all {total} calls and {sum(kernel[1].values())} written bytes the kernel saw are recorded")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
