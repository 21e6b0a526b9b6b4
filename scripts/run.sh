#!/usr/bin/env bash
# Builds the release configuration and runs the example on its bundled input.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release norvane_hello
./build/release/examples/norvane_hello "${@:-examples/hello/sample.txt}"
