#!/usr/bin/env bash
# Builds and runs the whole test suite: the asan configuration (debug with
# AddressSanitizer and UBSan, every invariant check active), the release
# configuration, the libFuzzer targets (clang, for a bounded time each), and
# the arm64 cross build run under qemu-user.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
bash scripts/setup.sh --arm64

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# paths relative to the checkout, so that a clone elsewhere hits the same cache
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
jobs=$(nproc)

for preset in asan release fuzz arm64; do
    stage=$(date +%s)
    echo "== $preset: build"
    bash scripts/build.sh "$preset"
    echo "== $preset: test"
    ctest --preset "$preset" -j "$jobs" --timeout 600
    echo "== $preset: $(( $(date +%s) - stage )) s"
done
echo "== all tests passed in $(( $(date +%s) - start )) s"
