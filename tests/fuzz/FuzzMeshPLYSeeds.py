#!/usr/bin/python3
# Writes the seed corpus of the PLY fuzz target: small files of the three body
# encodings with positions, normals, colours, texture coordinates, unknown
# values, polygons, point sets, skipped elements and lists. Run from this
# directory.
import os
import struct

XYZ = 'property float x\nproperty float y\nproperty float z\n'
FACES = 'element face %d\nproperty list uchar int vertex_indices\n'


def header(encoding, body):
    return ('ply\nformat %s 1.0\ncomment fuzz seed\n%send_header\n' % (encoding, body)).encode()


def text_files():
    yield 'cube.ply', header('ascii', 'element vertex 8\n' + XYZ + FACES % 6) + (
        '0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 0 1\n1 0 1\n1 1 1\n0 1 1\n'
        '4 0 3 2 1\n4 4 5 6 7\n4 0 1 5 4\n4 1 2 6 5\n4 2 3 7 6\n4 3 0 4 7\n').encode()
    yield 'points.ply', header('ascii', 'element vertex 3\n' + XYZ + 'property uchar red\nproperty uchar green\nproperty uchar blue\nproperty float nx\nproperty float ny\nproperty float nz\n') + (
        '0 0 0 255 0 0 0 0 1\n1 0 0 0 255 0 0 0 1\n0 1 0 0 0 255 0 0 1\n').encode()
    yield 'signed.ply', header('ascii', 'element vertex 3\nproperty double x\nproperty double y\nproperty double z\nproperty char a\nproperty short b\nproperty int c\nproperty float s\nproperty float t\n'
                               'element face 1\nproperty int flags\nproperty list uchar uint vertex_index\n') + (
        '0 0 0 -1 -2 -3 0 0\n1 0 0 4 5 6 1 0\n0 1 0 -7 8 -9 0 1\n5 3 0 1 2\n').encode()
    yield 'face0.ply', header('ascii', 'element vertex 2\n' + XYZ + FACES % 0) + b'0 0 0\n1 1 1\n'


def binary(order, name, body, vertices, faces, extra=b''):
    data = header(order, body)
    data += extra
    data += b''.join(struct.pack(('<' if 'little' in order else '>') + '3f', *v) for v in vertices)
    for face in faces:
        data += struct.pack(('<' if 'little' in order else '>') + 'B%di' % len(face), len(face), *face)
    return name, data


def binary_files():
    vertices = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
    faces = [(0, 1, 2), (0, 2, 3, 1)]
    for order in ('binary_little_endian', 'binary_big_endian'):
        short = 'le' if 'little' in order else 'be'
        yield binary(order, 'quad-%s.ply' % short, 'element vertex 4\n' + XYZ + FACES % 2, vertices, faces)
        e = '<' if 'little' in order else '>'
        # an element with a list before the vertices
        extra = struct.pack(e + 'BH2f', 1, 2, 0.5, 0.25)
        yield binary(order, 'elements-%s.ply' % short, 'element material 1\nproperty uchar id\nproperty list ushort float w\nelement vertex 4\n' + XYZ + FACES % 2, vertices, faces, extra)
    yield 'double-le.ply', header('binary_little_endian', 'element vertex 3\nproperty double x\nproperty double y\nproperty double z\nproperty ushort i\n'
                                  'element face 1\nproperty list uint ushort vertex_indices\n') + (
        b''.join(struct.pack('<3dH', x, y, z, 7) for x, y, z in [(0, 0, 0), (1, 0, 0), (0, 1, 0)]) + struct.pack('<I3H', 3, 0, 1, 2))


if __name__ == '__main__':
    directory = 'corpus/ply'
    os.makedirs(directory, exist_ok=True)
    for name, data in list(text_files()) + list(binary_files()):
        assert len(data) < 4096
        with open(os.path.join(directory, name), 'wb') as out:
            out.write(data)
