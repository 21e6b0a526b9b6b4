#!/usr/bin/python3
# Writes the seed corpora of the FBX fuzz targets: small binary trees of both
# record widths (every property kind, nesting, a compressed array, a footer)
# and short ASCII texts. Run from this directory.
import struct
import zlib

def prop(code, value):
    if code in 'BC':
        return code.encode() + struct.pack('<B', value)
    if code == 'Y':
        return b'Y' + struct.pack('<h', value)
    if code == 'I':
        return b'I' + struct.pack('<i', value)
    if code == 'L':
        return b'L' + struct.pack('<q', value)
    if code == 'F':
        return b'F' + struct.pack('<f', value)
    if code == 'D':
        return b'D' + struct.pack('<d', value)
    if code in 'SR':
        return code.encode() + struct.pack('<I', len(value)) + value
    raise ValueError(code)

def array(code, values, compress):
    fmt = {'b': 'B', 'c': 'B', 'i': 'i', 'l': 'q', 'f': 'f', 'd': 'd'}[code]
    raw = struct.pack('<%d%s' % (len(values), fmt), *values)
    data = zlib.compress(raw) if compress else raw
    return code.encode() + struct.pack('<III', len(values), 1 if compress else 0, len(data)) + data

def record(node, wide, offset):
    name, props, children = node
    header = 25 if wide else 13
    body = b''.join(props)
    position = offset + header + len(name) + len(body)
    nested = b''
    if children:
        for child in children:
            r = record(child, wide, position)
            nested += r
            position += len(r)
        nested += b'\0' * header
        position += header
    fmt = '<QQQ' if wide else '<III'
    return struct.pack(fmt, position, len(props), len(body)) + bytes([len(name)]) + name + body + nested

def binary(nodes, version, footer):
    wide = version >= 7500
    out = b'Kaydara FBX Binary  \0\x1a\0' + struct.pack('<I', version)
    for node in nodes:
        out += record(node, wide, len(out))
    out += b'\0' * (25 if wide else 13)
    if footer:
        out += bytes.fromhex('fabcab08d0cad667b273fc821cf82e70')
        out += b'\0' * (20 - (len(out) & 15)) + struct.pack('<I', version) + b'\0' * 120
        out += bytes.fromhex('f85a8c6adef5d97eece90ce3758f290b')
    return out

tree = [
    (b'FBXHeaderExtension', [prop('I', 1003)], [(b'FBXVersion', [prop('I', 7400)], [])]),
    (b'Objects', [], [
        (b'Geometry', [prop('L', 12345), prop('S', b'Cube\0\x01Geometry'), prop('S', b'Mesh')], [
            (b'Vertices', [array('d', [0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 1.0], False)], []),
            (b'PolygonVertexIndex', [array('i', [0, 1, -3, 2, 1, -1], True)], []),
            (b'Flags', [array('c', [1, 2, 3], False), array('b', [0, 1], False), array('l', [5, -6], True), array('f', [0.5], False)], []),
        ]),
        (b'Model', [prop('Y', -3), prop('C', 84), prop('B', 1), prop('F', 0.25), prop('D', -2.5), prop('R', b'\0\xff')], [(b'References', [], [])]),
    ]),
    (b'Connections', [], [(b'C', [prop('S', b'OO'), prop('L', 12345), prop('L', 0)], [])]),
]

with open('corpus/fbx/tree7400.fbx', 'wb') as f:
    f.write(binary(tree, 7400, False))
with open('corpus/fbx/tree7500.fbx', 'wb') as f:
    f.write(binary(tree, 7500, True))

texts = {
    'basic.fbx': '; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n\tCreator: "seed"\n}\nObjects:  {\n\tModel: 1, "Model::Box", "Mesh" {\n\t\tShading: T\n\t\tCulling: "CullingOff"\n\t\tP: "Lcl Translation", "Lcl Translation", "", "A",1.5,-2,3e2\n\t\tFlag: Y N F Q\n\t}\n}\n',
    'arrays.fbx': '; FBX 7.5.0\nGeometry: 2, "Geometry::", "Mesh" {\n\tVertices: *6 {\n\t\ta: 0,1,2.5,-3,\n4,5\n\t}\n\tPolygonVertexIndex: *3 {\n\t\ta: 0,1,-3\n\t}\n\tEmpty: *0 {\n\t\ta: \n\t}\n}\n',
    'data.fbx': '; FBX 7.5.0\nVideo: 3, "Video::tex", "Clip" {\n\tContent: , "iVBORw0K",\n\t\t"GgoAAAAN"\n\tRelativeFilename: "tex.png"\n}\nTakes:  {\n\tCurrent: ""\n}\n',
}
for name, text in texts.items():
    with open('corpus/fbxtext/' + name, 'w') as f:
        f.write(text)
    with open('corpus/fbx/' + name, 'w') as f:
        f.write(text)
with open('corpus/fbxtext/bom.fbx', 'wb') as f:
    f.write(b'\xef\xbb\xbf' + texts['basic.fbx'].encode())
