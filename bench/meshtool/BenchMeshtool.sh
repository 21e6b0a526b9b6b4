#!/usr/bin/env bash
# meshtool in.glb -reduce 0.5 -o out.glb beside gltfpack -i in.glb -o out.glb -si 0.5 -noq,
# under hyperfine, on a noisy rock of about 500,000 triangles. Prints the
# ratio of the mean times (meshtool / gltfpack). Both run on all cores they
# want; meshtool's reduction itself is single-threaded.
#     bench/meshtool/BenchMeshtool.sh [segments rings]
set -euo pipefail
cd "$(dirname "$0")/../.."
segments="${1:-500}"
rings="${2:-501}"
cmake --preset release >/dev/null && cmake --build --preset release -j 3 --target meshtool >/dev/null
tool=./build/release/meshtool/meshtool
work=build/release/bench-meshtool
mkdir -p "$work"
/usr/bin/python3 meshtool/samples/make_rock.py "$work" "$segments" "$rings"
"$tool" "$work/rock.obj" -o "$work/in.glb"
hyperfine --warmup 1 --runs 5 --export-json "$work/times.json" \
    -n meshtool "$tool $work/in.glb -reduce 0.5 -o $work/out_meshtool.glb" \
    -n gltfpack "gltfpack -i $work/in.glb -o $work/out_gltfpack.glb -si 0.5 -noq"
/usr/bin/python3 - "$work/times.json" <<'PY'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
print("meshtool reduce 0.5 / gltfpack -si 0.5: %.3f (%.3f s / %.3f s)" % (results["meshtool"] / results["gltfpack"], results["meshtool"], results["gltfpack"]))
PY
for name in meshtool gltfpack; do
    printf '%s: ' "$name"
    assimp info "$work/out_$name.glb" 2>/dev/null | grep -i '^faces' || echo
done
