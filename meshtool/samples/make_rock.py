#!/usr/bin/python3
"""Writes rock.obj and rock.mtl beside this script: a closed, noisy rock of
8,064 triangles with vertex normals, spherical texture coordinates and one
material. The output is the same on every run (fixed seed).

    make_rock.py [directory [segments rings]]

writes them into another directory, with another grid (2 x segments x
(rings - 1) triangles), as the benchmarks do."""

import os
import sys

import numpy as np

SEGMENTS = 64  # around the vertical axis
RINGS = 64     # from pole to pole


def main():
    global SEGMENTS, RINGS
    rng = np.random.default_rng(20)
    here = os.path.dirname(os.path.abspath(__file__))
    if len(sys.argv) > 1:
        here = sys.argv[1]
    if len(sys.argv) > 3:
        SEGMENTS, RINGS = int(sys.argv[2]), int(sys.argv[3])

    # unit directions: the two poles and RINGS - 1 rings of SEGMENTS points
    theta = np.arange(1, RINGS) * np.pi / RINGS
    phi = np.arange(SEGMENTS) * 2.0 * np.pi / SEGMENTS
    t, p = np.meshgrid(theta, phi, indexing="ij")
    ring = np.stack([np.sin(t) * np.cos(p), np.cos(t), np.sin(t) * np.sin(p)], axis=-1).reshape(-1, 3)
    directions = np.vstack([[0.0, 1.0, 0.0], ring, [0.0, -1.0, 0.0]])

    # radius: a squashed base and a few octaves of smooth noise along random axes
    radius = np.ones(len(directions))
    for octave in range(5):
        axes = rng.normal(size=(6, 3))
        axes /= np.linalg.norm(axes, axis=1, keepdims=True)
        phases = rng.uniform(0.0, 2.0 * np.pi, size=6)
        frequency = 2.0 ** (octave + 1)
        amplitude = 0.12 / (octave + 1) ** 1.3
        for axis, phase in zip(axes, phases):
            radius += amplitude / 6.0 * np.sin(frequency * directions @ axis + phase)
    radius += rng.uniform(-0.004, 0.004, size=len(directions))
    positions = directions * radius[:, None] * np.array([1.2, 0.8, 1.0])

    # position triangles (closed surface): caps and quads split in two
    def vertex(r, s):
        return 1 + r * SEGMENTS + s % SEGMENTS

    south = len(positions) - 1
    faces = []  # (position, texcoord) corners, counter-clockwise seen from outside
    def texcoord(r, s):
        return r * (SEGMENTS + 1) + s

    for s in range(SEGMENTS):
        faces.append(((0, texcoord(0, s)), (vertex(0, s + 1), texcoord(1, s + 1)), (vertex(0, s), texcoord(1, s))))
    for r in range(RINGS - 2):
        for s in range(SEGMENTS):
            a = (vertex(r, s), texcoord(r + 1, s))
            b = (vertex(r, s + 1), texcoord(r + 1, s + 1))
            c = (vertex(r + 1, s + 1), texcoord(r + 2, s + 1))
            d = (vertex(r + 1, s), texcoord(r + 2, s))
            faces.append((a, b, c))
            faces.append((a, c, d))
    for s in range(SEGMENTS):
        faces.append(((vertex(RINGS - 2, s), texcoord(RINGS - 1, s)), (vertex(RINGS - 2, s + 1), texcoord(RINGS - 1, s + 1)), (south, texcoord(RINGS, s))))

    # texture coordinates: a grid of (RINGS + 1) x (SEGMENTS + 1), the seam column doubled
    u, v = np.meshgrid(np.arange(SEGMENTS + 1) / SEGMENTS, 1.0 - np.arange(RINGS + 1) / RINGS)
    texcoords = np.stack([u, v], axis=-1).reshape(-1, 2)

    # area-weighted vertex normals
    corners = np.array([[corner[0] for corner in face] for face in faces])
    p0, p1, p2 = (positions[corners[:, i]] for i in range(3))
    face_normals = np.cross(p1 - p0, p2 - p0)
    normals = np.zeros_like(positions)
    for i in range(3):
        np.add.at(normals, corners[:, i], face_normals)
    normals /= np.linalg.norm(normals, axis=1, keepdims=True)

    with open(os.path.join(here, "rock.mtl"), "w", newline="\n") as mtl:
        mtl.write("# made by make_rock.py\n")
        mtl.write("newmtl rock\n")
        mtl.write("Ka 0.000000 0.000000 0.000000\n")
        mtl.write("Kd 0.540000 0.480000 0.420000\n")
        mtl.write("Ks 0.050000 0.050000 0.050000\n")
        mtl.write("Ns 12.000000\n")
        mtl.write("d 1.000000\n")
        mtl.write("illum 2\n")

    with open(os.path.join(here, "rock.obj"), "w", newline="\n") as obj:
        obj.write("# made by make_rock.py: %u triangles\n" % len(faces))
        obj.write("mtllib rock.mtl\n")
        obj.write("o rock\n")
        for x, y, z in positions:
            obj.write("v %.5f %.5f %.5f\n" % (x, y, z))
        for s, t in texcoords:
            obj.write("vt %.5f %.5f\n" % (s, t))
        for x, y, z in normals:
            obj.write("vn %.5f %.5f %.5f\n" % (x, y, z))
        obj.write("usemtl rock\n")
        obj.write("s 1\n")
        for face in faces:
            obj.write("f %s\n" % " ".join("%u/%u/%u" % (p + 1, t + 1, p + 1) for p, t in face))


if __name__ == "__main__":
    main()
