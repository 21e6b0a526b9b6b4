"""meshtool's glTF files through the glTF validator: the main job's file and
one conversion of a sample of every format the tool loads, each written as
.glb and as .gltf. A file passes with no error and no warning but those
named in ALLOWED with their reason.
    /usr/bin/python3 ValidGLTF.py MESHTOOL SOURCE_DIR WORK_DIR
"""
import json
import os
import subprocess
import sys

MODELS = '/usr/share/assimp/models/'

# one sample per load format; None: a generated file (make_inputs); no usdc:
# the tool writes no crate layers and no crate sample here holds a mesh
SAMPLES = [
    ('3ds', MODELS + '3DS/cubes_with_alpha.3DS'),
    ('dae', MODELS + 'Collada/cube_triangulate.dae'),
    ('drc', 'tests/meshtool/fixtures/quad.drc'),
    ('fbx', MODELS + 'FBX/spider.fbx'),
    ('flt', 'tests/fuzz/corpus/flt/scene.flt'),
    ('glb', MODELS + 'glTF2/BoxTextured-glTF-Binary/BoxTextured.glb'),
    ('gltf', MODELS + 'glTF2/BoxTextured-glTF/BoxTextured.gltf'),
    ('gml', 'tests/meshtool/gml/buildings.gml'),
    ('lwo', MODELS + 'LWO/LWO2/hierarchy_smoothed.lwo'),
    ('mesh', None),
    ('msh', 'tests/meshtool/fixtures/tet22.msh'),
    # spider.obj holds a "vn 0 0 0"
    ('obj', MODELS + 'OBJ/spider.obj'),
    ('ply', None),
    ('stl', MODELS + 'STL/Wuson.stl'),
    ('usda', 'tests/fuzz/corpus/meshusd/mesh.usda'),
    ('usdz', 'tests/fuzz/corpus/usdload/model.usdz'),
]

# issues that stay, by output name (None: every file), each with its reason
ALLOWED = {
    None: {
        # textures are named as the sample names them, relative to the
        # sample's directory: beside the output the image files are missing
        'IO_ERROR /images/': 'the image files stay beside the sample',
    },
    'from_fbx.glb': {'NON_RELATIVE_URI /images/': 'spider.fbx names its textures by absolute Windows paths'},
    'from_fbx.gltf': {'NON_RELATIVE_URI /images/': 'spider.fbx names its textures by absolute Windows paths'},
}


def is_allowed(name, code):
    for key in (None, name):
        for prefix in ALLOWED.get(key, {}):
            if code.startswith(prefix):
                return True
    return False

# uchar colours of 0..255 with the values that were written as floats
PLY = """ply
format ascii 1.0
element vertex 4
property float x
property float y
property float z
property uchar red
property uchar green
property uchar blue
property uchar alpha
element face 2
property list uchar int vertex_indices
end_header
0 0 0 255 0 0 255
1 0 0 0 255 0 127
1 1 0 0 0 255 255
0 1 0 127 127 127 0
3 0 1 2
3 0 2 3
"""


def make_inputs(tool, work, log):
    """The PLY above, and the sample rock saved by the tool in the formats
    without a sample of their own."""
    ret = {'ply': os.path.join(work, 'colors.ply')}
    with open(ret['ply'], 'w') as file:
        file.write(PLY)
    for extension in ('mesh',):
        ret[extension] = os.path.join(work, 'rock.' + extension)
        run([tool, 'meshtool/samples/rock.obj', '-o', ret[extension]], log)
    return ret


def run(command, log):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        log.append('%s: status %d\n%s' % (' '.join(command), result.returncode, result.stdout.decode(errors='replace')))
        return False
    return True


def main():
    tool, source, work = sys.argv[1:4]
    os.chdir(source)
    os.makedirs(work, exist_ok=True)
    failures = []
    outputs = []

    # the main job, and the half reduction that had other normals
    for name, ratio in (('rock_low', '0.25'), ('rock_half', '0.5')):
        for extension in ('glb', 'gltf'):
            path = os.path.join(work, '%s.%s' % (name, extension))
            if run([tool, '-verbose', 'meshtool/samples/rock.obj', '-info', 'all', '-reduce', ratio, '-info', '-o', path], failures):
                outputs.append(path)

    generated = make_inputs(tool, work, failures)
    for extension, sample in SAMPLES:
        sample = sample or generated[extension]
        if not os.path.exists(sample):
            failures.append('%s: the sample is missing' % sample)
            continue
        for output in ('glb', 'gltf'):
            path = os.path.join(work, 'from_%s.%s' % (extension, output))
            # textures go into the file: the validator sees their images
            if run([tool, sample, '-o', path, 'embed'], failures):
                outputs.append(path)

    validator = os.path.join(source, 'tests/tools/gltf/validate.js')
    result = subprocess.run(['node', validator] + outputs, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    text = result.stdout.decode(errors='replace')
    if 'Cannot find module' in text:
        failures.append('the gltf-validator module is not installed (scripts/setup.sh)')
    reports = [json.loads(line) for line in text.splitlines() if line.startswith('{')]
    if len(reports) != len(outputs):
        failures.append('the validator gave %d reports for %d files:\n%s' % (len(reports), len(outputs), text))
    for report in reports:
        name = os.path.basename(report['file'])
        if report['errors'] < 0:
            failures.append('%s: the validator failed: %s' % (name, report['codes']))
        errors = [code for code in report['codes'] if not is_allowed(name, code)]
        if errors:
            failures.append('%s: %d errors: %s' % (name, len(errors), ', '.join(sorted(set(errors)))))
        warnings = [code for code in report.get('warning_codes', []) if not is_allowed(name, code)]
        if warnings:
            failures.append('%s: %d warnings: %s' % (name, len(warnings), ', '.join(sorted(set(warnings)))))
    for failure in failures:
        print(failure)
    print('%d files validated, %d failures' % (len(reports), len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
