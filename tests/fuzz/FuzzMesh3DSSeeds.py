#!/usr/bin/python3
# Writes the seed corpus of the 3DS fuzz target: small chunk trees with every
# kind of chunk the reader takes (objects with positions, faces, per-face
# materials, smoothing groups, texture coordinates and frames, a material
# library with colours, percentages and maps, keyframer nodes with tracks),
# one file starting at the editor chunk. Run from this directory.
import os
import struct

def chunk(id, *parts):
    body = b''.join(parts)
    return struct.pack('<HI', id, len(body) + 6) + body

def text(s):
    return s.encode() + b'\0'

def vertices(points):
    return chunk(0x4110, struct.pack('<H', len(points)), b''.join(struct.pack('<3f', *p) for p in points))

def faces(indices, *sub):
    body = struct.pack('<H', len(indices) // 3)
    for i in range(0, len(indices), 3):
        body += struct.pack('<4H', indices[i], indices[i + 1], indices[i + 2], 7)
    return chunk(0x4120, body, *sub)

def face_material(name, numbers):
    return chunk(0x4130, text(name), struct.pack('<H', len(numbers)), struct.pack('<%dH' % len(numbers), *numbers))

def texcoords(uvs):
    return chunk(0x4140, struct.pack('<H', len(uvs)), b''.join(struct.pack('<2f', *uv) for uv in uvs))

def frame(origin):
    return chunk(0x4160, struct.pack('<12f', 1, 0, 0, 0, 1, 0, 0, 0, 1, *origin))

def color(r, g, b):
    return chunk(0x0011, struct.pack('<3B', r, g, b))

def percent(p):
    return chunk(0x0030, struct.pack('<H', p))

def track(id, keys, flags=0):
    body = struct.pack('<HIII', 0, 0, 0, len(keys))
    for frame_number, values in enumerate(keys):
        body += struct.pack('<IH', frame_number, flags)
        body += struct.pack('<%df' % bin(flags & 31).count('1'), *([0.5] * bin(flags & 31).count('1')))
        body += struct.pack('<%df' % len(values), *values)
    return chunk(id, body)

def node(kind, name, parent, *body):
    return chunk(kind, chunk(0xB010, text(name), struct.pack('<Ih', 0, parent)), *body)

QUAD = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]

def quad(name, *extra, face_sub=()):
    return chunk(0x4000, text(name), chunk(0x4100, vertices(QUAD), faces([0, 1, 2, 0, 2, 3], *face_sub), *extra))

def material(name):
    return chunk(0xAFFF, chunk(0xA000, text(name)), chunk(0xA010, color(10, 10, 10)), chunk(0xA020, color(200, 20, 20)),
                 chunk(0xA030, chunk(0x0012, struct.pack('<3B', 255, 255, 255))), chunk(0xA040, percent(50)),
                 chunk(0xA050, percent(25)), chunk(0xA081), chunk(0xA200, percent(100), chunk(0xA300, text('TEX.PNG'))),
                 chunk(0xA204, chunk(0xA300, text('SPEC.PNG'))))

def main(editor, keyframer=b''):
    return chunk(0x4D4D, chunk(0x0002, struct.pack('<I', 3)), chunk(0x3D3D, editor), keyframer)

seeds = {
    'quad.3ds': main(quad('Quad')),
    'materials.3ds': main(material('Red') + quad('Quad', face_sub=(face_material('Red', [0]), chunk(0x4150, struct.pack('<2I', 1, 2)))) +
                          quad('Mapped', texcoords([(0, 0), (1, 0), (1, 1), (0, 1)]), frame((2, 0, 0)))),
    'keyframer.3ds': main(quad('A') + quad('B'), chunk(0xB000,
                          chunk(0xB00A, struct.pack('<H', 5), text('MAXSCENE'), struct.pack('<I', 100)),
                          node(0xB002, 'A', -1, chunk(0xB013, struct.pack('<3f', 1, 2, 3)), track(0xB020, [(0, 0, 5), (1, 1, 1)], 3),
                               track(0xB021, [(1.5707964, 0, 0, 1)], 24), track(0xB022, [(2, 2, 2)])),
                          node(0xB002, 'B', 0, chunk(0xB011, text('B.1'))),
                          node(0xB003, 'Camera', -1), node(0xB004, 'Camera.Target', 2))),
    'editor.3ds': chunk(0x3D3D, quad('Quad', frame((1, 2, 3)))),
}

os.makedirs('corpus/3ds', exist_ok=True)
for name, data in seeds.items():
    assert len(data) < 4096
    with open(os.path.join('corpus/3ds', name), 'wb') as f:
        f.write(data)
