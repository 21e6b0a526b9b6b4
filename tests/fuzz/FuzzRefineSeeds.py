#!/usr/bin/python3
# Writes the seed corpus of the subdivision fuzz target: a quadrilateral and
# a triangulated square with materials, texcoords, colours, joints and
# creases, a closed tetrahedron over two steps, crease lists too short and
# past the positions, lines, and positions without primitives. Run from
# this directory.
import os


def seed(flags, positions, primitives, indices, creases=b'', crease_indices=b'', extra=b''):
    # flags: type in bits 0-1, materials 0x04, texcoords 0x08, colours 0x10,
    # joints 0x20, creases 0x40, two steps 0x80
    header = bytes([flags, len(positions) - 1, primitives, len(creases), len(crease_indices)])
    body = b''.join(bytes([c & 0xff for c in p]) for p in positions)
    return header + body + bytes(indices) + extra + bytes(creases) + bytes(crease_indices)


square = [(0, 0, 0), (8, 0, 0), (8, 8, 2), (0, 8, 0)]
tetrahedron = [(0, 0, 0), (8, 0, 0), (0, 8, 0), (0, 0, 8)]
seeds = {
    'quadrilateral': seed(0x01 | 0x04 | 0x10, square, 1, [0, 1, 2, 3], extra=bytes([2])),
    'triangles-creases': seed(0x00 | 0x40 | 0x20, square, 2, [0, 1, 2, 2, 3, 0], creases=[128, 96], crease_indices=[0, 2, 1, 2]),
    'tetrahedron-two-steps': seed(0x80 | 0x08, tetrahedron, 4, [0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3], extra=bytes([0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 2, 3])),
    'creases-short-list': seed(0x40, tetrahedron, 4, [0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3], creases=[128, 128, 128], crease_indices=[0, 1, 1]),
    'creases-past-positions': seed(0x41, square, 1, [0, 1, 2, 3], creases=[0xfe, 0xff, 200], crease_indices=[0, 9, 200, 1, 2, 3]),
    'index-past-end': seed(0x00, square, 2, [0, 1, 7, 2, 3, 0]),
    'lines': seed(0x02, square, 2, [0, 1, 2, 3]),
    'positions-without-primitives': seed(0x00, square, 0, []),
}
os.makedirs('corpus/refine', exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join('corpus/refine', name), 'wb') as f:
        f.write(data)
