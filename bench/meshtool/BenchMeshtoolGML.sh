#!/usr/bin/env bash
# meshtool city.gml -info beside citygmltest city.gml, under hyperfine, on a
# generated model of 10,000 box buildings (walls, roof and ground as
# thematic surfaces, a texture on every roof). Prints the ratio of the mean
# times (meshtool / citygmltest).
#     bench/meshtool/BenchMeshtoolGML.sh [buildings]
set -euo pipefail
cd "$(dirname "$0")/../.."
buildings="${1:-10000}"
cmake --preset release >/dev/null && cmake --build --preset release -j 3 --target meshtool >/dev/null
tool=./build/release/meshtool/meshtool
work=build/release/bench-meshtool-gml
mkdir -p "$work"
/usr/bin/python3 - "$work/city.gml" "$buildings" <<'PY'
import sys
path, count = sys.argv[1], int(sys.argv[2])
def ring(rid, points):
    numbers = " ".join("%.3f %.3f %.3f" % p for p in points + points[:1])
    return '<gml:surfaceMember><gml:Polygon><gml:exterior><gml:LinearRing gml:id="%s"><gml:posList srsDimension="3">%s</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon></gml:surfaceMember>' % (rid, numbers)
def surface(kind, rings):
    return '<bldg:boundedBy><bldg:%s><bldg:lod2MultiSurface><gml:MultiSurface>%s</gml:MultiSurface></bldg:lod2MultiSurface></bldg:%s></bldg:boundedBy>' % (kind, "".join(rings), kind)
with open(path, "w") as out:
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n<core:CityModel xmlns:core="http://www.opengis.net/citygml/2.0" xmlns:bldg="http://www.opengis.net/citygml/building/2.0" xmlns:app="http://www.opengis.net/citygml/appearance/2.0" xmlns:gml="http://www.opengis.net/gml">\n')
    targets = []
    side = int(count ** 0.5) + 1
    for i in range(count):
        x, y = 500000.0 + 20.0 * (i % side), 5000000.0 + 20.0 * (i // side)
        w, d, h = 10.0 + i % 5, 8.0 + i % 3, 6.0 + i % 7
        c = [(x, y, 0), (x + w, y, 0), (x + w, y + d, 0), (x, y + d, 0)]
        top = [(p[0], p[1], h) for p in c]
        walls = [ring("b%dw%d" % (i, k), [c[k], c[(k + 1) % 4], top[(k + 1) % 4], top[k]]) for k in range(4)]
        out.write('<core:cityObjectMember><bldg:Building gml:id="b%d"><gml:name>b%d</gml:name>' % (i, i))
        out.write(surface("WallSurface", walls) + surface("RoofSurface", [ring("b%dr" % i, top)]) + surface("GroundSurface", [ring("b%dg" % i, c[::-1])]))
        out.write('</bldg:Building></core:cityObjectMember>\n')
        targets.append('<app:target uri="#b%dr"><app:TexCoordList><app:textureCoordinates ring="#b%dr">0 0 1 0 1 1 0 1 0 0</app:textureCoordinates></app:TexCoordList></app:target>' % (i, i))
    out.write('<app:appearanceMember><app:Appearance><app:surfaceDataMember><app:ParameterizedTexture><app:imageURI>roof.png</app:imageURI>%s</app:ParameterizedTexture></app:surfaceDataMember></app:Appearance></app:appearanceMember>\n' % "".join(targets))
    out.write('</core:CityModel>\n')
PY
hyperfine --warmup 1 --runs 5 --export-json "$work/times.json" \
    -n meshtool "$tool $work/city.gml -info" \
    -n citygmltest "citygmltest $work/city.gml"
/usr/bin/python3 - "$work/times.json" <<'PY'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
print("meshtool city.gml / citygmltest: %.3f (%.3f s / %.3f s)" % (results["meshtool"] / results["citygmltest"], results["meshtool"], results["citygmltest"]))
PY
