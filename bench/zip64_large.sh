#!/usr/bin/env bash
# Archives past 4 GiB, both ways: one vornzip writes (a 4.5 GiB file of
# zeros, deflated) is checked by the peers, and a peer's ZIP64 archive with
# a 4.5 GiB stored entry is read back by vornzip, byte for byte. Not part of
# the tests: it needs about 10 GiB of scratch space and a few minutes.
#   bench/zip64_large.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
vornzip="$build/tools/vornzip"
[ -x "$vornzip" ] || { echo "build vornzip first: $vornzip" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-zip64.XXXXXX")
trap 'rm -rf "$work"' EXIT
export VORN_MACHINE="$work/machine"
size=$((4608 * 1024 * 1024))
mkdir -p "$work/data"
truncate -s "$size" "$work/data/zeros.bin" # sparse: reads as zeros
check() { # name, command...
    local name=$1
    shift
    local start=$SECONDS
    if "$@" >/dev/null 2>&1; then
        echo "ok    $name ($((SECONDS - start)) s)"
    else
        echo "FAIL  $name"
        failed=1
    fi
}
failed=0
cd "$work"
check "vornzip create (4.5 GiB entry)" "$vornzip" create ours.zip data '*'
ls -l ours.zip
check "unzip -t" unzip -tq ours.zip
check "7z t" 7z t ours.zip
check "python zipfile" python3 -c 'import sys,zipfile; sys.exit(zipfile.ZipFile("ours.zip").testzip() is not None)'
check "vornzip test" "$vornzip" test ours.zip
check "vornzip extract" "$vornzip" extract ours.zip out
check "extracted bytes" cmp out/zeros.bin data/zeros.bin
rm -rf out ours.zip

python3 - "$size" <<'PY'
import sys, zipfile
size = int(sys.argv[1])
with zipfile.ZipFile("peer.zip", "w", zipfile.ZIP_STORED) as z:
    with z.open("zeros.bin", "w", force_zip64=True) as f:
        block = bytes(1 << 20)
        for _ in range(size >> 20):
            f.write(block)
    z.writestr("after.txt", "an entry past 4 GiB")
PY
ls -l peer.zip
check "vornzip test (peer's ZIP64, stored)" "$vornzip" test peer.zip
check "vornzip extract (peer's ZIP64)" "$vornzip" extract peer.zip out
check "extracted bytes" cmp out/zeros.bin data/zeros.bin
check "entry past 4 GiB" grep -q "an entry past 4 GiB" out/after.txt
exit $failed
