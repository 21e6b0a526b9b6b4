#!/usr/bin/env bash
# Builds the release meshtool and runs the main job: the sample rock, printed,
# reduced to a quarter, printed again and saved as glTF binary. Arguments
# given to the script replace that command line.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release meshtool
if [ "$#" -gt 0 ]; then
    exec ./build/release/meshtool/meshtool "$@"
fi
exec ./build/release/meshtool/meshtool -verbose meshtool/samples/rock.obj -info all -reduce 0.25 -info -o build/release/rock_low.glb
