#!/bin/bash
# vornzip against the peer zip and unzip programs on one generated ~200 MB data folder, side by side
# in one run: create time and archive size against "zip -6 -r", the speed
# of "vornzip test" against "unzip -t" on the same archive, and the time of
# "vornzip extract" against "unzip" on that archive and on one of a folder
# of 20,000 small files. Timed steps that decide a ratio run three times,
# the two sides in turns, and keep the best time of each.
#
# usage: bench/zip_vs_infozip.sh [VORNZIP] [SIZE_MB]
#   VORNZIP  default: build/release/tools/vornzip
#   SIZE_MB  default: 200
# Goals: create_time_vs_zip6 <= 1.5, create_size_vs_zip6 <= 1.05,
#        test_speed_vs_unzip >= 1, extract_time_vs_unzip <= 1 (both folders).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vornzip=$(realpath "${1:-$here/../build/release/tools/vornzip}")
size_mb=${2:-200}
for tool in zip unzip /usr/bin/python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/make_zip_bench_data.py" "$work/data" "$size_mb"
echo "data folder: $(du -sm "$work/data" | cut -f1) MB in $(ls "$work/data" | wc -l) files"

seconds() { # command... -> elapsed seconds on stdout, command output discarded
  /usr/bin/time -f %e -o "$work/t" "$@" >/dev/null 2>&1
  cat "$work/t"
}
# Extraction, peer and ours in turns, three rounds into fresh folders: the
# best time of each, so a burst of other load on the machine does not
# decide the ratio.
# usage: extract_pair ARCHIVE; sets pair_peer and pair_ours (seconds)
extract_pair() {
  local best_peer=999999 best_ours=999999 t
  for round in 1 2 3; do
    rm -rf "$work/x-peer" "$work/x-ours"
    t=$(seconds unzip -q "$1" -d "$work/x-peer")
    best_peer=$(awk -v a="$t" -v b="$best_peer" 'BEGIN { print (a < b ? a : b) }')
    t=$(seconds env VORN_MACHINE="$work/no-machine" "$vornzip" extract "$1" "$work/x-ours")
    best_ours=$(awk -v a="$t" -v b="$best_ours" 'BEGIN { print (a < b ? a : b) }')
  done
  [ "$(find "$work/x-ours" -type f | wc -l)" = "$(find "$work/x-peer" -type f | wc -l)" ] ||
    { echo "vornzip extract of $1 is incomplete" >&2; exit 1; }
  rm -rf "$work/x-peer" "$work/x-ours"
  pair_peer=$best_peer pair_ours=$best_ours
}
# Warm the page cache so both sides read from memory.
cat "$work"/data/* >/dev/null

# Creation the same way: three rounds in turns, each into a new archive, best of each.
zip_s=999999 vz_s=999999
for round in 1 2 3; do
  rm -f "$work/infozip.zip" "$work/vornzip.zip"
  t=$(cd "$work/data" && seconds zip -6 -r -q "$work/infozip.zip" .)
  zip_s=$(awk -v a="$t" -v b="$zip_s" 'BEGIN { print (a < b ? a : b) }')
  t=$(seconds env VORN_MACHINE="$work/no-machine" "$vornzip" create "$work/vornzip.zip" "$work/data" '*.*')
  vz_s=$(awk -v a="$t" -v b="$vz_s" 'BEGIN { print (a < b ? a : b) }')
done
zip_b=$(stat -c %s "$work/infozip.zip")
vz_b=$(stat -c %s "$work/vornzip.zip")
unzip_s=$(seconds unzip -tq "$work/vornzip.zip")
vt_s=$(seconds env VORN_MACHINE="$work/no-machine" "$vornzip" test "$work/vornzip.zip")

# Extraction of the same archive into empty folders.
extract_pair "$work/vornzip.zip"
unzip_x=$pair_peer vx_s=$pair_ours

# One folder of 20,000 small files: the per-file cost of extraction.
mkdir -p "$work/small"
/usr/bin/python3 - "$work/small" <<'PY'
import os, random, sys
rng = random.Random(7)
for i in range(20000):
    with open(os.path.join(sys.argv[1], "rec%05d.dat" % i), "wb") as f:
        f.write(("record %d " % i).encode() * rng.randrange(1, 60))
PY
env VORN_MACHINE="$work/no-machine" "$vornzip" create "$work/small.zip" "$work/small" '*.*' >/dev/null 2>&1
rm -rf "$work/small"
extract_pair "$work/small.zip"
unzip_xs=$pair_peer vxs_s=$pair_ours

printf '%-26s %10s %14s\n' "" "seconds" "bytes"
printf '%-26s %10s %14s\n' "zip -6 -r (best of 3)" "$zip_s" "$zip_b"
printf '%-26s %10s %14s\n' "vornzip create" "$vz_s" "$vz_b"
printf '%-26s %10s\n' "unzip -t (our archive)" "$unzip_s"
printf '%-26s %10s\n' "vornzip test" "$vt_s"
printf '%-26s %10s\n' "unzip (extract, best of 3)" "$unzip_x"
printf '%-26s %10s\n' "vornzip extract" "$vx_s"
printf '%-26s %10s\n' "unzip (20,000 files)" "$unzip_xs"
printf '%-26s %10s\n' "vornzip extract (20,000)" "$vxs_s"
awk -v a="$vz_s" -v b="$zip_s" 'BEGIN { printf "ratio create_time_vs_zip6 %.3f\n", a / (b > 0 ? b : 0.001) }'
awk -v a="$vz_b" -v b="$zip_b" 'BEGIN { printf "ratio create_size_vs_zip6 %.4f\n", a / b }'
awk -v a="$unzip_s" -v b="$vt_s" 'BEGIN { printf "ratio test_speed_vs_unzip %.3f\n", a / (b > 0 ? b : 0.001) }'
awk -v a="$vx_s" -v b="$unzip_x" 'BEGIN { printf "ratio extract_time_vs_unzip %.3f\n", a / (b > 0 ? b : 0.001) }'
awk -v a="$vxs_s" -v b="$unzip_xs" 'BEGIN { printf "ratio extract_time_vs_unzip_20000_files %.3f\n", a / (b > 0 ? b : 0.001) }'
