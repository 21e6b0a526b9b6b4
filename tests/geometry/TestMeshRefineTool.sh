#!/usr/bin/env bash
# meshtool -subdiv end to end: TestMeshRefineTool.sh MESHTOOL WORK
# Two steps on the sample rock saved as binary glTF hold 16 times its
# triangles, as assimp reads them; twenty steps end with status 1 at once.
set -euo pipefail
tool="$1"
work="$2"
cd "$(dirname "$0")/../.."
mkdir -p "$work"
"$tool" meshtool/samples/rock.obj -subdiv 2 -o "$work/rock_subdiv.glb" > "$work/subdiv.log" 2>&1 || {
    cat "$work/subdiv.log"
    echo "subdiv: status $?"
    exit 1
}
faces=$(assimp info "$work/rock_subdiv.glb" 2>/dev/null | sed -n -E 's/^Faces: +([0-9]+)$/\1/p')
[ "$faces" = "129024" ] || { echo "subdiv: assimp reads \"$faces\" faces, not 16 x 8064"; exit 1; }
status=0
"$tool" meshtool/samples/rock.obj -subdiv 20 -o "$work/rock_20.glb" > "$work/subdiv20.log" 2>&1 || status=$?
[ "$status" = "1" ] || { cat "$work/subdiv20.log"; echo "subdiv 20: status $status, not 1"; exit 1; }
grep -q "meshtool: can't subdiv" "$work/subdiv20.log" || { cat "$work/subdiv20.log"; echo "subdiv 20: no error line"; exit 1; }
[ ! -e "$work/rock_20.glb" ] || { echo "subdiv 20: a file was written"; exit 1; }
echo "subdiv: 8064 -> $faces triangles; 20 steps refused"
