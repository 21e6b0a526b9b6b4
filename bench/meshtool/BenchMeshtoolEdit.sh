#!/usr/bin/env bash
# meshtool's -create normal 45 tangent and -merge geometry beside assimp export
# with -gsn -cts and with -om -og, under hyperfine, on an OBJ file of 1000
# objects of 1000 triangles each (grids with texture coordinates). Both read
# the OBJ file and write binary glTF. Prints the ratio of the mean times
# (meshtool / assimp) for each pair.
#     bench/meshtool/BenchMeshtoolEdit.sh [objects [runs]]
set -euo pipefail
cd "$(dirname "$0")/../.."
objects="${1:-1000}"
runs="${2:-5}"
cmake --preset release >/dev/null && cmake --build --preset release -j 3 --target meshtool >/dev/null
tool=./build/release/meshtool/meshtool
work=build/release/bench-meshtool-edit
mkdir -p "$work"
/usr/bin/python3 - "$work/in.obj" "$objects" <<'PY'
import sys
path, objects = sys.argv[1], int(sys.argv[2])
nx, ny = 25, 20  # 1000 triangles per object
with open(path, "w") as f:
    base = 1
    for o in range(objects):
        ox, oy = (o % 40) * 30.0, (o // 40) * 30.0
        f.write("o part%d\n" % o)
        for y in range(ny + 1):
            for x in range(nx + 1):
                f.write("v %g %g %g\n" % (ox + x, oy + y, ((x * 7 + y * 3 + o) % 5) * 0.1))
                f.write("vt %g %g\n" % (x / nx, y / ny))
        row = nx + 1
        for y in range(ny):
            for x in range(nx):
                a = base + y * row + x
                b, c, d = a + 1, a + row + 1, a + row
                f.write("f %d/%d %d/%d %d/%d\n" % (a, a, b, b, c, c))
                f.write("f %d/%d %d/%d %d/%d\n" % (a, a, c, c, d, d))
        base += (nx + 1) * (ny + 1)
PY
hyperfine --warmup "$(( runs > 1 ? 1 : 0 ))" --runs "$runs" --export-json "$work/times.json" \
    -n meshtool_create "$tool $work/in.obj -create normal 45 tangent -o $work/create_meshtool.glb" \
    -n assimp_create "assimp export $work/in.obj $work/create_assimp.glb -gsn -cts" \
    -n meshtool_merge "$tool $work/in.obj -merge geometry -o $work/merge_meshtool.glb" \
    -n assimp_merge "assimp export $work/in.obj $work/merge_assimp.glb -om -og"
/usr/bin/python3 - "$work/times.json" <<'PY'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
for pair in ("create", "merge"):
    ours, peer = results["meshtool_" + pair], results["assimp_" + pair]
    print("meshtool %s / assimp export: %.3f (%.3f s / %.3f s)" % (pair, ours / peer, ours, peer))
PY
