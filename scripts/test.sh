#!/usr/bin/env bash
# Builds and runs the whole test suite: the asan configuration (debug with
# AddressSanitizer and UBSan, every invariant check active), then release.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
bash scripts/setup.sh

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
jobs=$(nproc)

for preset in asan release; do
    echo "== $preset: build"
    bash scripts/build.sh "$preset"
    echo "== $preset: test"
    ctest --preset "$preset" -j "$jobs" --timeout 600
done
echo "== all tests passed in $(( $(date +%s) - start )) s"
