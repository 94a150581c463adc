#!/bin/bash
# A product's backup through the terminal front end ("vornbackup backup
# PELLO --file ...", with its sync and read-back) against "zip -6" on the
# same data files, side by side: elapsed time and peak resident memory
# (/usr/bin/time -v) of each, beside the peers on N threads ("7z a -tzip
# -mx5 -mmt=N", and "tar | pigz -6 -p N" for one stream of the same files)
# and the backup on one thread (registry value CompressionThreads=1). The
# product's connection file names a generated ~200 MB data folder on a
# machine made for the run; the window's whole start-up is part of the time.
#
# usage: bench/backup_vs_zip.sh [BUILD_DIR] [SIZE_MB]
#   BUILD_DIR  default: build/release
#   SIZE_MB    default: 200
#   N          the machine's cores (VORN_BENCH_THREADS overrides)
# Goals: backup_time_vs_zip6 <= 0.50, backup_peak_rss_mb < 64; then the
# small-file case of bench/backup_small_files.sh (goal <= 1.0).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
size_mb=${2:-200}
threads=${VORN_BENCH_THREADS:-$(nproc)}
source "$here/bench_lib.sh"
backup_programs "${1:-}"
require_tools zip 7z pigz tar /usr/bin/python3 /usr/bin/time "$vornbackup" "$setup"
make_work
/usr/bin/python3 "$here/make_zip_bench_data.py" "$work/data" "$size_mb"
echo "data folder: $(du -sm "$work/data" | cut -f1) MB in $(ls "$work/data" | wc -l) files"

# The machine: Pellora installed, its data in the generated folder.
pellora_machine "$setup" "$work/machine" "$work/data"
mkdir -p "$work/out"

# Warm the page cache so both sides read from memory.
cat "$work"/data/* >/dev/null

# zip -6 and the backup in turns, best of three each: on a shared machine
# one run says little.
zip_s=999999 vb_s=999999 zip_kb=0 vb_kb=0
for run in 1 2 3; do
  rm -f "$work/out/zip6.zip" "$work/out/PELLO.zip"
  read -r s kb < <(cd "$work/data" && measure zip -6 -q "$work/out/zip6.zip" ./*)
  awk -v a="$s" -v b="$zip_s" 'BEGIN { exit !(a < b) }' && zip_s=$s
  ((kb > zip_kb)) && zip_kb=$kb
  read -r s kb < <(measure "$vornbackup" backup PELLO --file "$work/out/PELLO.zip")
  grep -q '^Backup Complete\.' "$work/log" || { cat "$work/log" >&2; exit 1; }
  awk -v a="$s" -v b="$vb_s" 'BEGIN { exit !(a < b) }' && vb_s=$s
  ((kb > vb_kb)) && vb_kb=$kb
done
read -r sz_s sz_kb < <(cd "$work/data" && measure 7z a -tzip -mx5 -mmt="$threads" -bd -bso0 "$work/out/7z.zip" .)
read -r pz_s pz_kb < <(cd "$work/data" && measure bash -c "tar -cf - . | pigz -6 -p $threads > $work/out/data.tar.gz")
# The same backup on one thread (the one-thread stream).
registry=$VORN_MACHINE/registry.ini
cp "$registry" "$work/registry.saved"
printf 'CompressionThreads=1\r\n' >>"$registry"
read -r vb1_s vb1_kb < <(measure "$vornbackup" backup PELLO --file "$work/out/PELLO1.zip")
grep -q '^Backup Complete\.' "$work/log" || { cat "$work/log" >&2; exit 1; }
cp "$work/registry.saved" "$registry"

printf '%-32s %10s %14s %14s\n' "" "seconds" "peak RSS (KB)" "archive bytes"
printf '%-32s %10s %14s %14s\n' "zip -6 (best of 3)" "$zip_s" "$zip_kb" "$(stat -c %s "$work/out/zip6.zip")"
printf '%-32s %10s %14s %14s\n' "vornbackup backup (best of 3)" "$vb_s" "$vb_kb" "$(stat -c %s "$work/out/PELLO.zip")"
printf '%-32s %10s %14s %14s\n' "vornbackup, CompressionThreads=1" "$vb1_s" "$vb1_kb" "$(stat -c %s "$work/out/PELLO1.zip")"
printf '%-32s %10s %14s %14s\n' "7z a -tzip -mx5 -mmt=$threads" "$sz_s" "$sz_kb" "$(stat -c %s "$work/out/7z.zip")"
printf '%-32s %10s %14s %14s\n' "tar | pigz -6 -p $threads" "$pz_s" "$pz_kb" "$(stat -c %s "$work/out/data.tar.gz")"
awk -v a="$vb_s" -v b="$zip_s" 'BEGIN { printf "ratio backup_time_vs_zip6 %.3f\n", a / (b > 0 ? b : 0.001) }'
awk -v a="$vb1_s" -v b="$zip_s" 'BEGIN { printf "ratio backup_threads1_time_vs_zip6 %.3f\n", a / (b > 0 ? b : 0.001) }'
awk -v a="$vb_s" -v b="$sz_s" -v n="$threads" 'BEGIN { printf "ratio backup_time_vs_7z_mmt%d %.3f\n", n, a / (b > 0 ? b : 0.001) }'
awk -v a="$vb_kb" 'BEGIN { printf "ratio backup_peak_rss_mb %.1f\n", a / 1024 }'

# The same backup over 20,000 small files, in the same run.
"$here/backup_small_files.sh" "$build"
