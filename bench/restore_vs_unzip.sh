#!/bin/bash
# A restore of many small data files through the terminal front end
# ("vornbackup restore PELLO --file ... --yes": every file staged, synced,
# journaled and renamed into place, the folder synced) against "unzip -o"
# of the same archive into a folder of its own (nothing synced), side by
# side. The product's connection file names a generated data folder on a
# machine made for the run; the window's whole start-up is part of the time.
# Each side runs three times over files that exist (a restore replaces
# them) and are on disk (a sync, not timed, before each run, as for data
# files of yesterday: freeing their blocks costs either side the same); the
# best run counts.
#
# usage: bench/restore_vs_unzip.sh [BUILD_DIR] [FILES]
#   BUILD_DIR  default: build/release
#   FILES      default: 20000
# Goal: restore_time_vs_unzip <= 1.5.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
files=${2:-20000}
source "$here/bench_lib.sh"
backup_programs "${1:-}"
require_tools unzip /usr/bin/python3 "$vornbackup" "$setup"
make_work
# Small tables of a few hundred bytes each, under the backup's masks.
/usr/bin/python3 - "$work/data" "$files" <<'PY'
import os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
rnd = random.Random(7)
for i in range(count):
    ext = ("DB", "ADT", "PX", "MB", "VAL")[i % 5]
    words = " ".join(str(rnd.randrange(100000)) for _ in range(rnd.randrange(20, 80)))
    with open(os.path.join(folder, "T%05d.%s" % (i, ext)), "w") as f:
        f.write("record %d: %s\n" % (i, words))
PY
echo "data folder: $(du -sm "$work/data" | cut -f1) MB in $(ls "$work/data" | wc -l) files"

pellora_machine "$setup" "$work/machine" "$work/data"
mkdir -p "$work/out"
"$vornbackup" backup PELLO --file "$work/out/PELLO.zip" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }

best() { # command... -> best elapsed seconds of three runs
  local best=""
  for _ in 1 2 3; do
    local start end
    sync
    start=$(date +%s.%N)
    "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
    end=$(date +%s.%N)
    best=$(awk -v a="$start" -v b="$end" -v m="$best" 'BEGIN { t = b - a; print (m == "" || t < m) ? t : m }')
  done
  echo "$best"
}
unzip -o -q -j "$work/out/PELLO.zip" -d "$work/unzipped"
unzip_s=$(best unzip -o -q -j "$work/out/PELLO.zip" -d "$work/unzipped")
restore_s=$(best "$vornbackup" restore PELLO --file "$work/out/PELLO.zip" --yes)
grep -q '^Restore Complete\.' "$work/log" || { cat "$work/log" >&2; exit 1; }

printf '%-36s %10s\n' "" "seconds"
printf '%-36s %10s\n' "unzip -o (not synced)" "$unzip_s"
printf '%-36s %10s\n' "vornbackup restore --file (synced)" "$restore_s"
awk -v a="$restore_s" -v b="$unzip_s" 'BEGIN { printf "ratio restore_time_vs_unzip %.3f\n", a / (b > 0 ? b : 0.001) }'
