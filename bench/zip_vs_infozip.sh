#!/bin/bash
# vornzip against the peer zip and unzip programs on one generated ~200 MB data folder, side by side
# in one run: create time and archive size against "zip -6 -r" and the
# peer archiver's zip mode on N threads ("7z a -tzip -mx5 -mmt=N"), with
# every core and with --threads 1; one file of the same size against
# "zip -6" and "pigz -6 -p N" (a gzip of the same file); the peak memory of
# both creates; the speed of "vornzip test" against "unzip -t" on the same
# archive, and the time of "vornzip extract" against "unzip" on that archive
# and on one of a folder of 20,000 small files. Timed steps that decide a
# ratio run three times, all sides in turns, and keep the best time of each.
#
# usage: bench/zip_vs_infozip.sh [VORNZIP] [SIZE_MB]
#   VORNZIP  default: build/release/tools/vornzip
#   SIZE_MB  default: 200
#   N        the machine's cores (VORN_BENCH_THREADS overrides)
# Goals: create_time_vs_zip6 <= 0.40 and < 1 against 7z -mmt=2,
#        create_size_vs_zip6 <= 1.01, one_file_time_vs_zip6 <= 0.55 and
#        <= 1 against pigz -p 2, one_file_size_vs_zip6 <= 1.01,
#        create_peak_rss_mb < 64, test_speed_vs_unzip >= 1,
#        extract_time_vs_unzip <= 1 (both folders).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vornzip=$(realpath "${1:-$here/../build/release/tools/vornzip}")
size_mb=${2:-200}
threads=${VORN_BENCH_THREADS:-$(nproc)}
source "$here/bench_lib.sh"
require_tools zip unzip pigz /usr/bin/python3 /usr/bin/time
make_work
/usr/bin/python3 "$here/make_zip_bench_data.py" "$work/data" "$size_mb"
echo "data folder: $(du -sm "$work/data" | cut -f1) MB in $(ls "$work/data" | wc -l) files"

seconds() { # command... -> elapsed seconds on stdout, command output discarded
  /usr/bin/time -f %e -o "$work/t" "$@" >/dev/null 2>&1
  cat "$work/t"
}
# Extraction, peer and ours in turns, three rounds: the best time of each,
# so a burst of other load on the machine does not decide the ratio. The
# side that goes first alternates, and every round extracts into new
# folders, removed only after the last: the file system is slow to hand
# out inodes just freed by a large removal, and that cost would fall on
# whichever side ran next (so the small files' source folder stays too).
# usage: extract_pair ARCHIVE; sets pair_peer and pair_ours (seconds)
extract_pair() {
  local best_peer=999999 best_ours=999999 t side round
  for round in 1 2 3; do
    for side in $( ((round % 2)) && echo peer ours || echo ours peer); do
      if [ "$side" = peer ]; then
        t=$(seconds unzip -q "$1" -d "$work/x-peer-$round")
        best_peer=$(awk -v a="$t" -v b="$best_peer" 'BEGIN { print (a < b ? a : b) }')
      else
        t=$(seconds env VORN_MACHINE="$work/no-machine" "$vornzip" extract "$1" "$work/x-ours-$round")
        best_ours=$(awk -v a="$t" -v b="$best_ours" 'BEGIN { print (a < b ? a : b) }')
      fi
    done
  done
  [ "$(find "$work/x-ours-3" -type f | wc -l)" = "$(find "$work/x-peer-3" -type f | wc -l)" ] ||
    { echo "vornzip extract of $1 is incomplete" >&2; exit 1; }
  rm -rf "$work"/x-peer-* "$work"/x-ours-*
  pair_peer=$best_peer pair_ours=$best_ours
}
# Warm the page cache so both sides read from memory.
cat "$work"/data/* >/dev/null

# Runs the named commands in turns, three rounds, each into a new output;
# best[NAME] is the best time of each.
# usage: best_of_three NAME 'COMMAND' [NAME 'COMMAND']...
declare -A best
best_of_three() {
  local round i t
  local -a pairs=("$@")
  for round in 1 2 3; do
    for ((i = 0; i < ${#pairs[@]}; i += 2)); do
      rm -f "$work"/out.*
      t=$(seconds bash -c "${pairs[i + 1]}")
      best[${pairs[i]}]=$(awk -v a="$t" -v b="${best[${pairs[i]}]:-999999}" 'BEGIN { print (a < b ? a : b) }')
      for f in "$work"/out.*; do if [ -e "$f" ]; then mv "$f" "$work/kept-${pairs[i]}.${f##*.}"; fi; done
    done
  done
}
vz="env VORN_MACHINE=$work/no-machine $vornzip"
have7z=$(command -v 7z >/dev/null && echo yes || echo no)

# Creation of the folder.
pairs=(zip6 "cd $work/data && zip -6 -r -q $work/out.zip ."
       vornzip "$vz create $work/out.zip $work/data '*.*'"
       vornzip1 "$vz create --threads 1 $work/out.zip $work/data '*.*'")
[ "$have7z" = yes ] && pairs+=(7z "cd $work/data && 7z a -tzip -mx5 -mmt=$threads -bd -bso0 $work/out.zip .")
best_of_three "${pairs[@]}"
mv "$work/kept-vornzip.zip" "$work/vornzip.zip"
zip_s=${best[zip6]} vz_s=${best[vornzip]} vz1_s=${best[vornzip1]} sz_s=${best[7z]:-}
zip_b=$(stat -c %s "$work/kept-zip6.zip")
vz_b=$(stat -c %s "$work/vornzip.zip")
vz1_b=$(stat -c %s "$work/kept-vornzip1.zip")
sz_b=$([ "$have7z" = yes ] && stat -c %s "$work/kept-7z.zip" || echo "")
peak_kb() { # command... -> peak resident KB
  /usr/bin/time -f %M -o "$work/m" "$@" >/dev/null 2>&1
  cat "$work/m"
}
vz_kb=$(peak_kb env VORN_MACHINE="$work/no-machine" "$vornzip" create "$work/peak.zip" "$work/data" '*.*')
rm -f "$work/peak.zip"

# One file of the same size: pieces on every core against pigz.
mkdir -p "$work/one"
/usr/bin/python3 "$here/make_zip_bench_data.py" "$work/one" "$size_mb" BIG.DB
cat "$work/one/BIG.DB" >/dev/null
pairs=(zip6 "cd $work/one && zip -6 -q $work/out.zip BIG.DB"
       vornzip "$vz create $work/out.zip $work/one BIG.DB"
       pigz "pigz -6 -p $threads -c $work/one/BIG.DB > $work/out.gz")
unset best
declare -A best
best_of_three "${pairs[@]}"
one_zip_s=${best[zip6]} one_vz_s=${best[vornzip]} one_pigz_s=${best[pigz]}
one_zip_b=$(stat -c %s "$work/kept-zip6.zip")
one_vz_b=$(stat -c %s "$work/kept-vornzip.zip")
one_pigz_b=$(stat -c %s "$work/kept-pigz.gz")
unzip -tq "$work/kept-vornzip.zip" >/dev/null || { echo "unzip -t fails the one-file archive" >&2; exit 1; }
one_vz_kb=$(peak_kb env VORN_MACHINE="$work/no-machine" "$vornzip" create "$work/peak.zip" "$work/one" BIG.DB)
rm -rf "$work/one" "$work"/kept-* "$work/peak.zip"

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
extract_pair "$work/small.zip"
unzip_xs=$pair_peer vxs_s=$pair_ours

printf '%-30s %10s %14s %10s\n' "" "seconds" "bytes" "peak KB"
printf '%-30s %10s %14s\n' "zip -6 -r (best of 3)" "$zip_s" "$zip_b"
printf '%-30s %10s %14s %10s\n' "vornzip create ($threads threads)" "$vz_s" "$vz_b" "$vz_kb"
printf '%-30s %10s %14s\n' "vornzip create --threads 1" "$vz1_s" "$vz1_b"
[ "$have7z" = yes ] && printf '%-30s %10s %14s\n' "7z a -tzip -mx5 -mmt=$threads" "$sz_s" "$sz_b"
printf '%-30s %10s %14s\n' "zip -6 (one file)" "$one_zip_s" "$one_zip_b"
printf '%-30s %10s %14s %10s\n' "vornzip create (one file)" "$one_vz_s" "$one_vz_b" "$one_vz_kb"
printf '%-30s %10s %14s\n' "pigz -6 -p $threads (one file)" "$one_pigz_s" "$one_pigz_b"
printf '%-26s %10s\n' "unzip -t (our archive)" "$unzip_s"
printf '%-26s %10s\n' "vornzip test" "$vt_s"
printf '%-26s %10s\n' "unzip (extract, best of 3)" "$unzip_x"
printf '%-26s %10s\n' "vornzip extract" "$vx_s"
printf '%-26s %10s\n' "unzip (20,000 files)" "$unzip_xs"
printf '%-26s %10s\n' "vornzip extract (20,000)" "$vxs_s"
awk -v a="$vz_s" -v b="$zip_s" 'BEGIN { printf "ratio create_time_vs_zip6 %.3f\n", a / (b > 0 ? b : 0.001) }'
[ "$have7z" = yes ] && awk -v a="$vz_s" -v b="$sz_s" -v n="$threads" \
  'BEGIN { printf "ratio create_time_vs_7z_mmt%d %.3f\n", n, a / (b > 0 ? b : 0.001) }'
awk -v a="$vz1_s" -v b="$zip_s" 'BEGIN { printf "ratio create_time_threads1_vs_zip6 %.3f\n", a / (b > 0 ? b : 0.001) }'
awk -v a="$vz_b" -v b="$zip_b" 'BEGIN { printf "ratio create_size_vs_zip6 %.4f\n", a / b }'
awk -v a="$vz_kb" 'BEGIN { printf "ratio create_peak_rss_mb %.1f\n", a / 1024 }'
awk -v a="$one_vz_s" -v b="$one_zip_s" 'BEGIN { printf "ratio one_file_time_vs_zip6 %.3f\n", a / (b > 0 ? b : 0.001) }'
awk -v a="$one_vz_s" -v b="$one_pigz_s" -v n="$threads" \
  'BEGIN { printf "ratio one_file_time_vs_pigz_p%d %.3f\n", n, a / (b > 0 ? b : 0.001) }'
awk -v a="$one_vz_b" -v b="$one_zip_b" 'BEGIN { printf "ratio one_file_size_vs_zip6 %.4f\n", a / b }'
awk -v a="$one_vz_kb" 'BEGIN { printf "ratio one_file_peak_rss_mb %.1f\n", a / 1024 }'
awk -v a="$unzip_s" -v b="$vt_s" 'BEGIN { printf "ratio test_speed_vs_unzip %.3f\n", a / (b > 0 ? b : 0.001) }'
awk -v a="$vx_s" -v b="$unzip_x" 'BEGIN { printf "ratio extract_time_vs_unzip %.3f\n", a / (b > 0 ? b : 0.001) }'
awk -v a="$vxs_s" -v b="$unzip_xs" 'BEGIN { printf "ratio extract_time_vs_unzip_20000_files %.3f\n", a / (b > 0 ? b : 0.001) }'
