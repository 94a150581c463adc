#!/usr/bin/env python3
"""Each program's --help and its manual page name the same options, and each
program's --version says its name and the project's version.

The options of a page are the terms of its OPTIONS section; those of --help
every word of its text that starts with - or -- and a letter.

Usage: help_and_manpages_test.py VERSION MANDIR PROGRAM...
"""
import re
import subprocess
import sys
from pathlib import Path

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][A-Za-z-]*)")


def page_options(source: Path):
    options, section = set(), None
    for line in source.read_text(encoding="utf-8").splitlines():
        if line.startswith("# "):
            section = line[2:].strip()
        elif section == "OPTIONS" and line.startswith("- "):
            options.update(re.findall(r"`(-[^`]+)`", line))
    return options


def main(argv):
    version, mandir, programs = argv[1], Path(argv[2]), argv[3:]
    failures = []
    for program in programs:
        name = Path(program).name
        run = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=60,
                             env={"QT_QPA_PLATFORM": "offscreen", "PATH": "/usr/bin:/bin"})
        if run.returncode != 0:
            failures.append(f"{name} --help exited {run.returncode}")
            continue
        helped = set(OPTION.findall(run.stdout))
        paged = page_options(mandir / f"{name}.1.txt")
        if helped != paged:
            failures.append(f"{name}: only in --help: {sorted(helped - paged)}; "
                            f"only in the manual page: {sorted(paged - helped)}")
        said = subprocess.run([program, "--version"], capture_output=True, text=True, timeout=60).stdout
        if said != f"{name} {version}\n":
            failures.append(f"{name} --version says {said!r}")
        print(f"{name}: {len(helped)} options agree" if helped == paged else f"{name}: differ")
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
