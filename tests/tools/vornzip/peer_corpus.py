#!/usr/bin/env python3
"""Builds archives other programs make, in a folder given on the command line,
and a MANIFEST.tsv beside them: archive, entry, what it must extract to (a
file of the folder's src/, or "refuse:<method>"), password, entry count.

What no peer here writes is built by hand from what a peer packs: Zstandard
entries wrap what the zstd program compresses; an AE-1 entry is encrypted
with the crypto module's AES and HMAC; an entry with an unknown method.
Archives whose peer is missing are left out (the manifest says which)."""
import hashlib
import hmac
import os
import random
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

out = os.path.abspath(sys.argv[1])
src = os.path.join(out, "src")
os.makedirs(src, exist_ok=True)
rows = []
skipped = []

rng = random.Random(27)
files = {
    "text.txt": b"".join(b"line %d of a text that repeats itself\n" % (i % 50) for i in range(4000)),
    "random.bin": bytes(rng.getrandbits(8) for _ in range(70000)),
    "empty.dat": b"",
}
for name, data in files.items():
    with open(os.path.join(src, name), "wb") as f:
        f.write(data)


def have(tool):
    return shutil.which(tool) is not None


def run(args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def expect(archive, names=files, password="", refuse=None):
    for n in names:
        rows.append((archive, n, refuse.get(n, n) if refuse else n, password))


def raw_zip(path, entries):
    """entries: (name, method, flags, crc, packed, size, extra, version)."""
    body = bytearray()
    central = bytearray()
    for name, method, flags, crc, packed, size, extra, version in entries:
        n = name.encode()
        offset = len(body)
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, version, flags, method, 0, 0x5A21, crc,
                            len(packed), size, len(n), len(extra)) + n + extra + packed
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x033F, version, flags, method, 0, 0x5A21, crc,
                               len(packed), size, len(n), len(extra), 0, 0, 0, 0o100644 << 16, offset) + n + extra
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(body), 0)
    with open(path, "wb") as f:
        f.write(body + central + end)


# The 7z archiver in each ZIP method it writes, and AES at two strengths.
if have("7z"):
    for method in ["Deflate64", "BZip2", "LZMA", "XZ", "PPMd"]:
        name = "7z-%s.zip" % method.lower()
        run(["7z", "a", "-tzip", "-mm=" + method, os.path.join(out, name)] + list(files), cwd=src)
        # It stores what does not shrink; what it did pack in PPMd is
        # refused.
        with zipfile.ZipFile(os.path.join(out, name)) as z:
            ppmd = {i.filename: "refuse:98" for i in z.infolist() if i.compress_type == 98}
        expect(name, refuse=ppmd)
    for bits in ["256", "128"]:
        name = "7z-aes%s.zip" % bits
        run(["7z", "a", "-tzip", "-mem=AES" + bits, "-pvorn-pw", os.path.join(out, name)] + list(files), cwd=src)
        expect(name, password="vorn-pw")
else:
    skipped.append("7z")

# The zipfile module's writer: bzip2 and LZMA.
for method, tag in [(zipfile.ZIP_BZIP2, "bzip2"), (zipfile.ZIP_LZMA, "lzma")]:
    name = "py-%s.zip" % tag
    with zipfile.ZipFile(os.path.join(out, name), "w", method) as z:
        for n in files:
            z.write(os.path.join(src, n), n)
    expect(name)

# Zstandard (93) entries: what the zstd program packs, wrapped.
if have("zstd"):
    entries = []
    for n, data in files.items():
        packed = subprocess.run(["zstd", "-q", "-c", "-19"], input=data, stdout=subprocess.PIPE, check=True).stdout
        entries.append((n, 93, 0, zlib.crc32(data), packed, len(data), b"", 63))
    raw_zip(os.path.join(out, "zstd-wrapped.zip"), entries)
    expect("zstd-wrapped.zip")
else:
    skipped.append("zstd")

# AE-1 (the CRC kept) and AE-2, AES-256 over Deflate, and an unknown method
# beside a plain entry.
try:
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

    def aes_entry(name, data, version, password=b"vorn-pw"):
        salt = bytes(rng.getrandbits(8) for _ in range(16))
        keys = hashlib.pbkdf2_hmac("sha1", password, salt, 1000, 66)
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        plain = c.compress(data) + c.flush()
        ecb = Cipher(algorithms.AES(keys[:32]), modes.ECB()).encryptor()
        blocks = b"".join(struct.pack("<QQ", i + 1, 0) for i in range((len(plain) + 15) // 16))
        stream = ecb.update(blocks) + ecb.finalize()
        enc = bytes(a ^ b for a, b in zip(plain, stream))
        code = hmac.new(keys[32:64], enc, hashlib.sha1).digest()[:10]
        extra = struct.pack("<HHH2sBH", 0x9901, 7, version, b"AE", 3, 8)
        crc = zlib.crc32(data) if version == 1 else 0
        return (name, 99, 1, crc, salt + keys[64:66] + enc + code, len(data), extra, 51)

    raw_zip(os.path.join(out, "aes-by-hand.zip"),
            [aes_entry("text.txt", files["text.txt"], 1), aes_entry("random.bin", files["random.bin"], 2)])
    expect("aes-by-hand.zip", names=["text.txt", "random.bin"], password="vorn-pw")
except ImportError:
    skipped.append("python3-cryptography")

raw_zip(os.path.join(out, "unknown-method.zip"),
        [("odd.bin", 77, 0, 0, b"whatever", 8, b"", 20),
         ("text.txt", 0, 0, zlib.crc32(files["text.txt"]), files["text.txt"], len(files["text.txt"]), b"", 10)])
expect("unknown-method.zip", names=["odd.bin", "text.txt"], refuse={"odd.bin": "refuse:77"})

# The zip program: forced ZIP64 records, and archives behind a program stub (the
# offsets left as they were, and adjusted to the stub).
if have("zip"):
    run(["zip", "-q", "-fz", os.path.join(out, "zip-fz-zip64.zip")] + list(files), cwd=src)
    expect("zip-fz-zip64.zip")
    run(["zip", "-q", os.path.join(out, "plain.zip")] + list(files), cwd=src)
    with open(os.path.join(out, "plain.zip"), "rb") as f:
        plain = f.read()
    os.remove(os.path.join(out, "plain.zip"))
    stub = b"MZ" + bytes(rng.getrandbits(8) for _ in range(3000))
    for name in ["sfx-unadjusted.exe", "sfx-adjusted.exe"]:
        with open(os.path.join(out, name), "wb") as f:
            f.write(stub + plain)
        expect(name)
    run(["zip", "-q", "-A", os.path.join(out, "sfx-adjusted.exe")])
    with open(os.path.join(out, "padded-no-extension"), "wb") as f:
        f.write(b"\0" * 1000 + plain)
    expect("padded-no-extension")
else:
    skipped.append("zip")

with open(os.path.join(out, "MANIFEST.tsv"), "w") as f:
    for row in rows:
        f.write("\t".join(row) + "\n")
print("skipped peers: " + (", ".join(skipped) if skipped else "none"))
