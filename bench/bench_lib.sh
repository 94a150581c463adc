# What the bench scripts share; sourced, not run.

# Stops the bench, naming the first of the given programs that is missing.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
  done
}

# The backup benches' programs: sets build (the folder given, or
# build/release beside the benches), vornbackup and setup, and loads
# pellora_machine. Needs here (the bench folder).
backup_programs() {
  build=$(realpath "${1:-$here/../build/release}")
  vornbackup=$build/app/vornbackup
  setup=$build/tools/vorn-setup
  source "$here/pellora_machine.sh"
}

# Sets $work to a fresh folder, removed when the bench ends however it ends.
make_work() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# Runs a command in $work's log; prints "seconds peak_kb" (elapsed time and
# peak resident memory), or shows the log and stops the bench when it fails.
measure() {
  /usr/bin/time -f '%e %M' -o "$work/t" "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
  tail -n 1 "$work/t"
}

# The upload race of the FTP benches: `rounds` rounds of `ours` then `peer`
# (functions the script defines, each uploading $work/payload.bin under the
# name it is given), each upload checked against the payload on the server
# ($work/root) and removed; a table of MB/s and the best of each, then the
# ratio line named `ratio_name`. Needs size_mb and rounds.
upload_race() {
  local ratio_name=$1 r t0 t1 v c best_ours=0 best_peer=0
  now() { date +%s.%N; }
  speed() { awk -v mb="$size_mb" -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", mb / (b - a) }'; }
  check() {
    cmp -s "$work/payload.bin" "$work/root/$1" || { echo "$1 differs from the payload" >&2; exit 1; }
    rm -f "$work/root/$1"
  }
  printf '%-8s %12s %12s\n' round "vornftp MB/s" "curl MB/s"
  for ((r = 1; r <= rounds; r++)); do
    t0=$(now); ours vorn.bin; t1=$(now); check vorn.bin; v=$(speed "$t0" "$t1")
    t0=$(now); peer curl.bin; t1=$(now); check curl.bin; c=$(speed "$t0" "$t1")
    printf '%-8s %12s %12s\n' "$r" "$v" "$c"
    best_ours=$(awk -v a="$best_ours" -v b="$v" 'BEGIN { print (b > a) ? b : a }')
    best_peer=$(awk -v a="$best_peer" -v b="$c" 'BEGIN { print (b > a) ? b : a }')
  done
  printf '%-8s %12s %12s\n' best "$best_ours" "$best_peer"
  echo "ratio $ratio_name $(awk -v a="$best_ours" -v b="$best_peer" 'BEGIN { printf "%.3f", a / b }')"
}
