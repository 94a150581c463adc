#!/bin/bash
# A product's backup through the terminal front end ("vornbackup backup
# PELLO --file ...") against "zip -6" on the same data files, side by side:
# elapsed time and peak resident memory (/usr/bin/time -v) of each. The
# product's connection file names a generated ~200 MB data folder on a
# machine made for the run; the window's whole start-up is part of the time.
#
# usage: bench/backup_vs_zip.sh [BUILD_DIR] [SIZE_MB]
#   BUILD_DIR  default: build/release
#   SIZE_MB    default: 200
# Goals: backup_time_vs_zip6 <= 1.0, backup_peak_rss_mb < 64; then the
# small-file case of bench/backup_small_files.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build/release}")
size_mb=${2:-200}
vornbackup=$build/app/vornbackup
setup=$build/tools/vorn-setup
for tool in zip /usr/bin/python3 /usr/bin/time "$vornbackup" "$setup"; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/make_zip_bench_data.py" "$work/data" "$size_mb"
echo "data folder: $(du -sm "$work/data" | cut -f1) MB in $(ls "$work/data" | wc -l) files"

# The machine: Pellora installed, its data in the generated folder.
source "$here/pellora_machine.sh"
pellora_machine "$setup" "$work/machine" "$work/data"
mkdir -p "$work/out"

measure() { # command... -> "seconds peak_kb"
  /usr/bin/time -v -o "$work/t" "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
  awk -F': ' '/Elapsed/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; t = s }
              /Maximum resident/ { m = $2 } END { print t, m }' "$work/t"
}
# Warm the page cache so both sides read from memory.
cat "$work"/data/* >/dev/null

read -r zip_s zip_kb < <(cd "$work/data" && measure zip -6 -q "$work/out/zip6.zip" ./*)
read -r vb_s vb_kb < <(measure "$vornbackup" backup PELLO --file "$work/out/PELLO.zip")
grep -q '^Backup Complete\.' "$work/log" || { cat "$work/log" >&2; exit 1; }

printf '%-28s %10s %14s %14s\n' "" "seconds" "peak RSS (KB)" "archive bytes"
printf '%-28s %10s %14s %14s\n' "zip -6" "$zip_s" "$zip_kb" "$(stat -c %s "$work/out/zip6.zip")"
printf '%-28s %10s %14s %14s\n' "vornbackup backup --file" "$vb_s" "$vb_kb" "$(stat -c %s "$work/out/PELLO.zip")"
awk -v a="$vb_s" -v b="$zip_s" 'BEGIN { printf "ratio backup_time_vs_zip6 %.3f\n", a / (b > 0 ? b : 0.001) }'
awk -v a="$vb_kb" 'BEGIN { printf "ratio backup_peak_rss_mb %.1f\n", a / 1024 }'

# The same backup over 20,000 small files, in the same run.
"$here/backup_small_files.sh" "$build"
