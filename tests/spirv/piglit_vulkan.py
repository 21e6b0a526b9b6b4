#!/usr/bin/env python3
"""Turns piglit's generated built-in function compute tests into Vulkan GLSL.

Usage: piglit_vulkan.py <input directory> <output directory>

Each <spec>/cs-<name>.shader_test found under the input becomes
<spec>/<name>.comp and <spec>/<name>.probe in the output, and index.txt lists
them as <spec>/<name>, sorted. The shader gets "#version 450", its
default-block uniforms become the members of a set 0, binding 0 uniform block
"Uniforms" (in their order), and its image becomes the set 0, binding 1
storage buffer "Pixels" of vec4 rows, written by imageStore. The probe file
keeps the [test] lines the runner reads:
    size <width> <height>
    clear <r> <g> <b> <a>
    uniform <type> <name> <values...>
    compute <x> <y> <z>
    probe <x> <y> <r> <g> <b>
"""

import os
import re
import sys

UNIFORM = re.compile(r'^\s*uniform\s+(\w+)\s+(\w+)\s*;\s*$')
IMAGE = re.compile(r'^\s*(?:writeonly\s+)?uniform\s+image2D\s+(\w+)\s*;\s*$')
STORE = re.compile(r'imageStore\(\s*(\w+)\s*,\s*(\w+)\s*,\s*(.+)\);')
TEXTURE = re.compile(r'^texture rgbw \d+ \((\d+), (\d+)\)')


def sections(text):
    ret = {}
    name = None
    for line in text.splitlines():
        if line.startswith('[') and line.rstrip().endswith(']'):
            name = line.strip()[1:-1]
            ret[name] = []
        elif name is not None:
            ret[name].append(line)
    return ret


def convert(text):
    """The shader and probe texts of one test; raises ValueError on a line it can't take."""
    parts = sections(text)
    if 'compute shader' not in parts or 'test' not in parts:
        raise ValueError('no compute shader or test section')
    extensions, members, body = [], [], []
    image = None
    for line in parts['compute shader']:
        if line.startswith('#extension'):
            extensions.append(line)
        elif line.startswith('#version'):
            continue
        elif IMAGE.match(line):
            image = IMAGE.match(line).group(1)
        elif UNIFORM.match(line):
            members.append('\t%s %s;' % UNIFORM.match(line).groups())
        else:
            body.append(line)
    if image is None:
        raise ValueError('no image')

    width, height = None, None
    color = ['0.0', '0.0', '0.0', '0.0']
    probes = []
    for line in parts['test']:
        words = line.split()
        if not words or words[0].startswith('#'):
            continue
        match = TEXTURE.match(line)
        if match:
            width, height = match.groups()
            probes.append('size %s %s' % (width, height))
        elif words[:2] == ['clear', 'color']:
            color = words[2:6]
        elif words == ['clear']:
            probes.append('clear ' + ' '.join(color))
        elif words[0] == 'uniform':
            if words[2] == image:
                continue
            probes.append(' '.join(words))
        elif words[0] == 'compute':
            probes.append(' '.join(words[:4]))
        elif words[:2] == ['probe', 'rgb']:
            probes.append('probe ' + ' '.join(words[2:7]))
        elif words[0] in ('image', 'fb'):
            continue
        else:
            raise ValueError('unknown test line: ' + line)
    if width is None:
        raise ValueError('no texture size')

    def store(match):
        if match.group(1) != image:
            raise ValueError('imageStore of another image')
        coord = match.group(2)
        return '%s_pixels[%s.y * %s + %s.x] = %s;' % (image, coord, width, coord, match.group(3))

    shader = ['#version 450'] + extensions
    if members:
        shader += ['layout(set = 0, binding = 0) uniform Uniforms {'] + members + ['};']
    shader += ['layout(set = 0, binding = 1) buffer Pixels {', '\tvec4 %s_pixels[];' % image, '};']
    shader += [STORE.sub(store, line) for line in body]
    return '\n'.join(shader).rstrip() + '\n', '\n'.join(probes) + '\n'


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    source, target = sys.argv[1], sys.argv[2]
    names = []
    failures = 0
    for root, _, files in os.walk(source):
        for file in files:
            if not (file.startswith('cs-') and file.endswith('.shader_test')):
                continue
            path = os.path.join(root, file)
            parts = path.split(os.sep)
            spec = parts[parts.index('spec') + 1] if 'spec' in parts else 'tests'
            name = file[3:-len('.shader_test')]
            try:
                with open(path) as stream:
                    shader, probes = convert(stream.read())
            except ValueError as error:
                sys.stderr.write('%s: %s\n' % (path, error))
                failures += 1
                continue
            os.makedirs(os.path.join(target, spec), exist_ok=True)
            with open(os.path.join(target, spec, name + '.comp'), 'w') as stream:
                stream.write(shader)
            with open(os.path.join(target, spec, name + '.probe'), 'w') as stream:
                stream.write(probes)
            names.append(spec + '/' + name)
    with open(os.path.join(target, 'index.txt'), 'w') as stream:
        stream.write(''.join(name + '\n' for name in sorted(names)))
    print('piglit_vulkan: %d tests converted, %d refused' % (len(names), failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
