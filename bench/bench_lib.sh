# What the bench scripts share; sourced, not run.

# Stops the bench, naming the first of the given programs that is missing.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
  done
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
