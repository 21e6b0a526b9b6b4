#!/usr/bin/python3
# Writes the seed corpus of the OpenFlight fuzz target: small record files
# with every hierarchy record the reader converts (groups with animation
# flags, levels of detail, switches, objects, degrees of freedom, external
# references), the attribute records that follow them, every vertex record
# kind and a texture palette. Run from this directory.
import os
import struct

def record(opcode, payload=b''):
    return struct.pack('>HH', opcode, len(payload) + 4) + payload

def text(s, n):
    return s.encode()[:n].ljust(n, b'\0')

class File:
    def __init__(self, version=1610):
        self.version = version
        self.data = record(1, (text('db', 8) + struct.pack('>I', version)).ljust(320, b'\0'))
        self.offsets = []

    def add(self, data):
        self.data += data
        return self

    def push(self):
        return self.add(record(10))

    def pop(self):
        return self.add(record(11))

    def palette(self, points, opcode=68):
        self.add(record(67, b'\0' * 4))
        offset = 8
        for i, (x, y, z) in enumerate(points):
            body = struct.pack('>HHddd', 0, 0, x, y, z)
            if opcode in (69, 70):
                body += struct.pack('>fff', 0, 0, 1)
            if opcode in (70, 71):
                body += struct.pack('>ff', x, y)
            body += struct.pack('>II', 0, 0)
            if opcode in (69, 70):
                body += b'\0' * 4
            self.offsets.append(offset)
            offset += len(body) + 4
            self.add(record(opcode, body))
        return self

    def group(self, name, flags=0):
        body = text(name, 8) + struct.pack('>hHIIhB', 0, 0, flags, 0, 0, 0) + b'\0' * 5
        if self.version >= 1580:
            body += b'\0' * 12
        return self.add(record(2, body))

    def lod(self, name, switch_out):
        body = text(name, 8) + b'\0' * 4 + struct.pack('>dd', 1000, switch_out) + b'\0' * 8 + b'\0' * 24 + b'\0' * 8
        if self.version >= 1580:
            body += b'\0' * 8
        return self.add(record(73, body))

    def switch(self, name, current, words, masks):
        body = text(name, 8) + b'\0' * 4 + struct.pack('>III', current, len(masks) // words, words)
        return self.add(record(96, body + b''.join(struct.pack('>I', m) for m in masks)))

    def face(self, vertices, pattern=0xffff):
        body = (text('f', 8) + b'\0' * 14 + struct.pack('>I', pattern)).ljust(76, b'\0')
        self.add(record(5, body)).push()
        self.add(record(72, b''.join(struct.pack('>I', self.offsets[v]) for v in vertices)))
        return self.pop()

square = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]

def scene():
    f = File()
    f.add(record(64, text('a\\b.rgb', 200) + struct.pack('>Iii', 1, 0, 0)))
    f.palette(square, 70)
    f.group('root').add(record(31, text('comment', 8))).add(record(33, text('long name', 12)))
    f.add(record(49, struct.pack('>16f', 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)))
    f.add(record(74, b'\0' * 4 + struct.pack('>6d', 0, 0, 0, 1, 1, 1))).add(record(105, b'\0' * 4 + struct.pack('>d', 1)))
    f.push().face([0, 1, 2, 3], 1).add(record(52, struct.pack('>IHHHH', 0x80000000, 1, 0, 0, 0)))
    f.switch('sw', 0, 1, [1]).add(record(132, struct.pack('>I', 0) + text('on', 4))).push()
    f.group('on').push().face([0, 1, 2]).pop().pop()
    f.add(record(63, text('other.flt', 200) + b'\0' * 12))
    return f.pop().data

def animation():
    f = File().palette(square, 69)
    f.group('anim', 0x40000000).push()
    for name in ('f1', 'f2'):
        f.group(name).push().face([0, 1, 2]).pop()
    return f.pop().data

def levels():
    f = File(1570).palette(square, 71)
    f.group('lods').push()
    for name, out in (('near', 0), ('far', 100)):
        f.lod(name, out).push().face([0, 2, 3]).pop()
    f.pop()
    f.add(record(4, text('obj', 8) + b'\0' * 16))
    return f.data

def objects():
    f = File().palette(square)
    f.add(record(4, text('obj', 8) + b'\0' * 16)).push().face([0, 1, 2]).pop()
    f.add(record(14, text('dof', 8) + b'\0' * 372)).push().add(record(72, struct.pack('>III', 8, 48, 88)))
    f.add(record(53, struct.pack('>I', 0x80000000) + struct.pack('>6f', 0, 0, 1, 0, 1, 1))).pop()
    return f.data

def write(name, data):
    assert len(data) < 4096, name
    os.makedirs(os.path.dirname(name), exist_ok=True)
    with open(name, 'wb') as f:
        f.write(data)

for name, make in (('scene', scene), ('animation', animation), ('levels', levels), ('objects', objects)):
    write('corpus/flt/%s.flt' % name, make())
