"""The recorder's log, read back.

One call a line, fields separated by tabs, paths absolute and last:

    start    PID
    open     FD  f|d  PATH          a descriptor on a file or folder in scope
    create   PATH                    an open that created PATH (before its open)
    write    FD  OFFSET  LENGTH  AT  bytes at AT in LOG.data
    truncate FD  SIZE                ftruncate, or O_TRUNC on an existing file
    fsync    FD  0                   also fdatasync: data and size are durable
    skipped  FD                      an fsync the test seam left out
    sync                             sync/syncfs: everything before is durable
    close    FD
    rename   FROM  TO                also "exchange" (RENAME_EXCHANGE)
    unlink   PATH    rmdir PATH    mkdir PATH
    link     FROM  TO                symlink PATH TARGET
    xattr    NAME  SIZE  AT  PATH    SIZE -1: removed
"""

from dataclasses import dataclass


@dataclass
class Call:
    line: int  # 1-based, in the log
    kind: str
    fd: int = -1
    path: str = ""
    path2: str = ""
    offset: int = 0
    size: int = 0
    data: bytes = b""
    is_dir: bool = False

    def describe(self, name=None):
        where = self.path or name or f"fd {self.fd}"
        if self.kind == "write":
            return f"write {where} @{self.offset} +{self.size}"
        if self.kind == "truncate":
            return f"truncate {where} to {self.size}"
        if self.kind in ("rename", "exchange", "link"):
            return f"{self.kind} {self.path} -> {self.path2}"
        if self.kind == "xattr":
            return f"setxattr {self.path2} on {self.path}"
        return f"{self.kind} {where}"


def read_log(log_path):
    with open(log_path + ".data", "rb") as f:
        blob = f.read()
    calls = []
    with open(log_path, encoding="utf-8", errors="surrogateescape") as f:
        for number, text in enumerate(f, 1):
            fields = text.rstrip("\n").split("\t")
            kind, args = fields[0], fields[1:]
            c = Call(number, kind)
            if kind == "open":
                c.fd, c.is_dir, c.path = int(args[0]), args[1] == "d", args[2]
            elif kind == "write":
                c.fd, c.offset, c.size = int(args[0]), int(args[1]), int(args[2])
                at = int(args[3])
                c.data = blob[at : at + c.size]
            elif kind == "truncate":
                c.fd, c.size = int(args[0]), int(args[1])
            elif kind in ("fsync", "fdatasync"):
                c.kind, c.fd = "fsync", int(args[0])
            elif kind in ("skipped", "close"):
                c.fd = int(args[0])
            elif kind in ("rename", "exchange", "link", "symlink"):
                c.path, c.path2 = args[0], args[1]
            elif kind in ("create", "unlink", "rmdir", "mkdir"):
                c.path = args[0]
            elif kind == "xattr":
                c.path2, c.size, c.path = args[0], int(args[1]), args[3]
                at = int(args[2])
                c.data = blob[at : at + c.size] if c.size >= 0 else b""
            elif kind not in ("start", "sync"):
                raise ValueError(f"log line {number}: unknown call {kind!r}")
            calls.append(c)
    return calls
