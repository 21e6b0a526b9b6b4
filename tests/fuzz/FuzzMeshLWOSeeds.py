#!/usr/bin/python3
# Writes the seed corpus of the LightWave object fuzz target: small LWO2 files
# with layers and parents, points, faces of 3 to 5 corners, long indices,
# tags, vertex maps, surfaces with blocks and a clip, and an LWOB file with
# detail polygons. Run from this directory.
import os
import struct

def s0(text):
    data = text.encode() + b'\0'
    return data + b'\0' * (len(data) & 1)

def vx(index):
    return struct.pack('>H', index) if index < 0xff00 else struct.pack('>I', index | 0xff000000)

def chunk(tag, data):
    return tag + struct.pack('>I', len(data)) + data + b'\0' * (len(data) & 1)

def sub(tag, data):
    return tag + struct.pack('>H', len(data)) + data + b'\0' * (len(data) & 1)

def form(kind, chunks):
    body = kind + b''.join(chunks)
    return b'FORM' + struct.pack('>I', len(body)) + body

def points(coords):
    return chunk(b'PNTS', b''.join(struct.pack('>3f', *p) for p in coords))

def faces(polygons):
    data = b'FACE'
    for polygon in polygons:
        data += struct.pack('>H', len(polygon)) + b''.join(vx(i) for i in polygon)
    return chunk(b'POLS', data)

def layer(number, name, parent=None):
    data = struct.pack('>HH3f', number, 0, 0, 0, 0) + s0(name)
    if parent is not None:
        data += struct.pack('>h', parent)
    return chunk(b'LAYR', data)

def ptag(pairs):
    return chunk(b'PTAG', b'SURF' + b''.join(vx(p) + struct.pack('>H', t) for p, t in pairs))

def vmap(kind, name, dimension, entries):
    data = kind + struct.pack('>H', dimension) + s0(name)
    for index, values in entries:
        data += vx(index) + struct.pack('>%df' % dimension, *values)
    return chunk(b'VMAP', data)

square = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0.5, 1.5, 0)]

def surface(name, subs):
    return chunk(b'SURF', s0(name) + s0('') + b''.join(subs))

seeds = {}
seeds['layers.lwo'] = form(b'LWO2', [
    chunk(b'TAGS', s0('Red') + s0('Blue')),
    layer(1, 'root'), points(square), faces([[0, 1, 2, 3]]), ptag([(0, 1)]),
    layer(2, 'child', 1), points(square), faces([[0, 1, 2], [0, 2, 3, 4]]), ptag([(0, 0), (1, 1)]),
    surface('Blue', [sub(b'COLR', struct.pack('>3f', 0, 0, 1) + vx(0)), sub(b'SPEC', struct.pack('>f', 0.5) + vx(0)), sub(b'SIDE', struct.pack('>H', 3))]),
    surface('Red', [sub(b'COLR', struct.pack('>3f', 1, 0, 0) + vx(0)), sub(b'GLOS', struct.pack('>f', 0.4) + vx(0)), sub(b'SMAN', struct.pack('>f', 1.0))]),
])
seeds['maps.lwo'] = form(b'LWO2', [
    chunk(b'TAGS', s0('S')), points(square), faces([[0, 1, 2, 3, 4]]),
    vmap(b'TXUV', 'uv', 2, [(i, (i * 0.25, 1 - i * 0.25)) for i in range(5)]),
    vmap(b'RGBA', 'color', 4, [(1, (1, 0, 0, 1)), (2, (0, 1, 0, 0.5))]),
    vmap(b'RGB ', 'color3', 3, [(3, (0, 0, 1))]),
    chunk(b'VMAD', b'TXUV' + struct.pack('>H', 2) + s0('uv') + vx(0) + vx(0) + struct.pack('>2f', 0, 0)),
    surface('S', [sub(b'BLOK', sub(b'IMAP', s0('\x80') + sub(b'CHAN', b'COLR')) + sub(b'IMAG', vx(1)) + sub(b'VMAP', s0('uv'))), sub(b'TRAN', struct.pack('>f', 0.25) + vx(0))]),
    chunk(b'CLIP', struct.pack('>I', 1) + sub(b'STIL', s0('images/wood.png'))),
])
lwob_polygons = struct.pack('>H3HH', 3, 0, 1, 2, 2) + struct.pack('>H3Hh', 3, 0, 2, 3, -1) + struct.pack('>H', 1) + struct.pack('>H3HH', 3, 1, 2, 3, 2)
seeds['lwob.lwo'] = form(b'LWOB', [
    chunk(b'SRFS', s0('Red') + s0('Blue')), points(square[:4]), chunk(b'POLS', lwob_polygons),
    chunk(b'SURF', s0('Red') + sub(b'COLR', bytes([255, 0, 0, 0])) + sub(b'DIFF', struct.pack('>H', 200)) + sub(b'DTEX', s0('red.png'))),
    chunk(b'SURF', s0('Blue') + sub(b'GLOS', struct.pack('>H', 40)) + sub(b'TRAN', struct.pack('>H', 64))),
])

os.makedirs('corpus/lwo', exist_ok=True)
for name, data in seeds.items():
    assert len(data) < 4096
    with open(os.path.join('corpus/lwo', name), 'wb') as file:
        file.write(data)
