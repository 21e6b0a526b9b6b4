#!/usr/bin/env bash
# The README's main job as a test: meshtool MESHTOOL WORK
# Runs the main job's line on the sample rock (the output in WORK), checks the
# status, the reduced triangle count, that assimp reads that count from the
# file, and that a second run writes the same bytes.
set -euo pipefail
tool="$1"
work="$2"
cd "$(dirname "$0")/../.."
mkdir -p "$work"
run() {
    "$tool" -verbose meshtool/samples/rock.obj -info all -reduce 0.25 -info -o "$1" > "$work/main_job.log" 2>&1 || {
        cat "$work/main_job.log"
        echo "main job: status $?"
        exit 1
    }
}
run "$work/rock_low.glb"
# the reduce timing line: "rock.obj: reduce 0.250000 0.000000 (8.06 K -> 2.01 K) ..."
line=$(grep -a 'rock.obj: reduce 0.250000 0.000000 (' "$work/main_job.log" | tr '\r' '\n' | grep 'reduce 0.250000' | tail -n 1)
before=$(sed -E 's/.*\(([0-9.]+ K) -> ([0-9.]+ K)\).*/\1/' <<< "$line")
after=$(sed -E 's/.*\(([0-9.]+ K) -> ([0-9.]+ K)\).*/\2/' <<< "$line")
[ "$before" = "8.06 K" ] || { echo "main job: reduced from \"$before\", not 8.06 K: $line"; exit 1; }
case "$after" in
    1.9?\ K|2.0?\ K) ;;
    *) echo "main job: reduced to \"$after\", not about 2,000: $line"; exit 1 ;;
esac
# the summary after the reduction names the saved geometry count and the saved file holds the triangles
faces=$(assimp info "$work/rock_low.glb" 2>/dev/null | sed -n -E 's/^Faces: +([0-9]+)$/\1/p')
[ -n "$faces" ] || { echo "main job: assimp can't read rock_low.glb"; exit 1; }
if [ "$faces" -lt 1900 ] || [ "$faces" -gt 2100 ]; then
    echo "main job: assimp reads $faces triangles, not about 2,000"
    exit 1
fi
expected=$(awk -v n="$faces" 'BEGIN { printf "%.2f K", n / 1000 }')
[ "$after" = "$expected" ] || { echo "main job: the tool says $after, assimp reads $faces"; exit 1; }
run "$work/rock_low_again.glb"
cmp "$work/rock_low.glb" "$work/rock_low_again.glb" || { echo "main job: a second run wrote other bytes"; exit 1; }
echo "main job: 8064 -> $faces triangles, the same bytes twice"
