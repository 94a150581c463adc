#!/bin/bash
# A product's backup of a data folder of many small files through the
# terminal front end ("vornbackup backup PELLO --file ...", to a hard
# drive: the archive is synced and read back whole before it is put in
# place) against "zip -6 -r" on the same files, side by side: elapsed time
# and peak resident memory (/usr/bin/time) of each. Here the per-file costs
# (listing, looking at each file, opening it, the item list, the read-back)
# weigh, not the compression. bench/backup_vs_zip.sh runs it after its own
# case.
#
# usage: bench/backup_small_files.sh [BUILD_DIR] [COUNT]
#   BUILD_DIR  default: build/release
#   COUNT      default: 20000 files of 200 bytes to 4 KB
# Goal: small_backup_time_vs_zip6 <= 1.0.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
count=${2:-20000}
source "$here/bench_lib.sh"
backup_programs "${1:-}"
require_tools zip /usr/bin/python3 /usr/bin/time "$vornbackup" "$setup"
make_work
/usr/bin/python3 "$here/make_small_files.py" "$work/data" "$count"
echo "small-file data folder: $(find "$work/data" -type f | wc -l) files, $(du -sk --apparent-size "$work/data" | cut -f1) KB"

pellora_machine "$setup" "$work/machine" "$work/data"
mkdir -p "$work/out"

# Warm the page cache (the folder's entries too) so both sides read from memory.
find "$work/data" -type f -exec cat {} + >/dev/null

# Best of three for each: on a shared machine one run says little.
zip_s=999999 vb_s=999999 zip_kb=0 vb_kb=0
for run in 1 2 3; do
  rm -f "$work/out/zip6.zip"
  read -r s kb < <(cd "$work/data" && measure zip -6 -q -r "$work/out/zip6.zip" .)
  awk -v a="$s" -v b="$zip_s" 'BEGIN { exit !(a < b) }' && zip_s=$s
  ((kb > zip_kb)) && zip_kb=$kb
  read -r s kb < <(measure "$vornbackup" backup PELLO --file "$work/out/PELLO.zip" --yes)
  grep -q '^Backup Complete\.' "$work/log" || { cat "$work/log" >&2; exit 1; }
  awk -v a="$s" -v b="$vb_s" 'BEGIN { exit !(a < b) }' && vb_s=$s
  ((kb > vb_kb)) && vb_kb=$kb
done

printf '%-34s %10s %14s %14s\n' "$count small files, best of 3" "seconds" "peak RSS (KB)" "archive bytes"
printf '%-34s %10s %14s %14s\n' "zip -6 -r" "$zip_s" "$zip_kb" "$(stat -c %s "$work/out/zip6.zip")"
printf '%-34s %10s %14s %14s\n' "vornbackup backup --file" "$vb_s" "$vb_kb" "$(stat -c %s "$work/out/PELLO.zip")"
awk -v a="$vb_s" -v b="$zip_s" 'BEGIN { printf "ratio small_backup_time_vs_zip6 %.3f\n", a / (b > 0 ? b : 0.001) }'
awk -v a="$vb_kb" -v b="$zip_kb" 'BEGIN { printf "ratio small_backup_peak_rss_vs_zip6 %.2f\n", a / (b > 0 ? b : 1) }'
