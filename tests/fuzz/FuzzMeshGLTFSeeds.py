#!/usr/bin/python3
# Writes the seed corpora of the glTF fuzz targets: small documents with every
# kind of content the reader takes (indexed and index-less primitives, morph
# targets, materials with textures, cameras, lights, skins, animations of every
# interpolation, glTF 1.0 ids) as JSON text with data URIs and as binary
# containers. Run from this directory.
import base64
import json
import os
import struct

def pad(data, byte=b'\0'):
    return data + byte * (-len(data) % 4)

class Document:
    def __init__(self):
        self.bin = b''
        self.root = {'asset': {'version': '2.0'}, 'bufferViews': [], 'accessors': []}

    def view(self, data, stride=None):
        self.bin = pad(self.bin)
        view = {'buffer': 0, 'byteOffset': len(self.bin), 'byteLength': len(data)}
        if stride:
            view['byteStride'] = stride
        self.bin += data
        self.root['bufferViews'].append(view)
        return len(self.root['bufferViews']) - 1

    def accessor(self, fmt, values, kind, component, count, **extra):
        view = self.view(struct.pack('<' + fmt * len(values), *values))
        accessor = {'bufferView': view, 'count': count, 'type': kind, 'componentType': component}
        accessor.update(extra)
        self.root['accessors'].append(accessor)
        return len(self.root['accessors']) - 1

    def text(self):
        root = dict(self.root)
        root['buffers'] = [{'byteLength': len(self.bin), 'uri': 'data:application/octet-stream;base64,' + base64.b64encode(self.bin).decode()}]
        return json.dumps(root, separators=(',', ':')).encode()

    def glb(self):
        root = dict(self.root)
        root['buffers'] = [{'byteLength': len(self.bin)}]
        text = pad(json.dumps(root, separators=(',', ':')).encode(), b' ')
        body = pad(self.bin)
        chunks = struct.pack('<II', len(text), 0x4E4F534A) + text + struct.pack('<II', len(body), 0x004E4942) + body
        return struct.pack('<III', 0x46546C67, 2, 12 + len(chunks)) + chunks

def triangle():
    d = Document()
    p = d.accessor('f', [0, 0, 0, 1, 0, 0, 0, 1, 0], 'VEC3', 5126, 3, min=[0, 0, 0], max=[1, 1, 0])
    n = d.accessor('b', [0, 0, 127] * 3, 'VEC3', 5120, 3, normalized=True)
    t = d.accessor('H', [0, 0, 65535, 0, 0, 65535], 'VEC2', 5123, 3, normalized=True)
    i = d.accessor('B', [0, 1, 2], 'SCALAR', 5121, 3)
    d.root['meshes'] = [{'primitives': [{'attributes': {'POSITION': p, 'NORMAL': n, 'TEXCOORD_0': t}, 'indices': i, 'material': 0},
        {'attributes': {'POSITION': p}, 'mode': 0}]}]
    d.root['materials'] = [{'pbrMetallicRoughness': {'baseColorFactor': [1, 0.5, 0.25, 1], 'baseColorTexture': {'index': 0,
        'extensions': {'KHR_texture_transform': {'offset': [0.5, 0], 'rotation': 0.5, 'scale': [2, 2]}}}}, 'alphaMode': 'MASK', 'alphaCutoff': 0.25}]
    image = d.view(b'\x89PNG\r\n\x1a\n' + b'\0' * 8)
    d.root['images'] = [{'bufferView': image, 'mimeType': 'image/png'}]
    d.root['textures'] = [{'source': 0}]
    d.root['cameras'] = [{'type': 'perspective', 'perspective': {'yfov': 1, 'znear': 0.1}}]
    d.root['extensions'] = {'KHR_lights_punctual': {'lights': [{'type': 'spot', 'color': [1, 1, 1], 'spot': {'outerConeAngle': 0.5}}]}}
    d.root['nodes'] = [{'mesh': 0, 'children': [1]}, {'camera': 0, 'translation': [1, 2, 3], 'extensions': {'KHR_lights_punctual': {'light': 0}}}]
    d.root['scenes'] = [{'nodes': [0]}]
    return d

def animated():
    d = Document()
    p = d.accessor('f', [0, 0, 0, 1, 0, 0, 0, 1, 0], 'VEC3', 5126, 3)
    m = d.accessor('f', [0, 1, 0] * 3, 'VEC3', 5126, 3)
    w = d.accessor('B', [255, 0, 0, 0] * 3, 'VEC4', 5121, 3, normalized=True)
    j = d.accessor('B', [0, 1, 0, 0] * 3, 'VEC4', 5121, 3)
    ibm = d.accessor('f', [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1] * 2, 'MAT4', 5126, 2)
    time = d.accessor('f', [0, 0.5, 1], 'SCALAR', 5126, 3, min=[0], max=[1])
    move = d.accessor('f', [0, 0, 0, 1, 0, 0, 2, 0, 0], 'VEC3', 5126, 3)
    turn = d.accessor('f', [0, 0, 0, 1, 0, 0, 0.7071, 0.7071, 0, 0, 1, 0], 'VEC4', 5126, 3)
    cubic = d.accessor('f', [0, 0, 0, 1, 1, 1, 0, 0, 0] * 3, 'VEC3', 5126, 9)
    weights = d.accessor('f', [0, 0.5, 1], 'SCALAR', 5126, 3)
    d.root['meshes'] = [{'primitives': [{'attributes': {'POSITION': p, 'WEIGHTS_0': w, 'JOINTS_0': j}, 'targets': [{'POSITION': m}]}], 'weights': [0.5]}]
    d.root['skins'] = [{'joints': [1, 2], 'inverseBindMatrices': ibm}]
    d.root['nodes'] = [{'mesh': 0, 'skin': 0}, {'children': [2]}, {'scale': [1, 2, 1]}]
    d.root['scenes'] = [{'nodes': [0, 1]}]
    d.root['animations'] = [
        {'samplers': [{'input': time, 'output': move}, {'input': time, 'output': turn, 'interpolation': 'STEP'}, {'input': time, 'output': cubic, 'interpolation': 'CUBICSPLINE'}],
         'channels': [{'sampler': 0, 'target': {'node': 1, 'path': 'translation'}}, {'sampler': 1, 'target': {'node': 2, 'path': 'rotation'}},
                      {'sampler': 2, 'target': {'node': 2, 'path': 'scale'}}]},
        {'samplers': [{'input': time, 'output': weights}], 'channels': [{'sampler': 0, 'target': {'node': 0, 'path': 'weights'}}]},
    ]
    return d

def version_1():
    positions = struct.pack('<9f', 0, 0, 0, 1, 0, 0, 0, 1, 0)
    return json.dumps({
        'asset': {'version': '1.0'},
        'buffers': {'b': {'byteLength': len(positions), 'uri': 'data:;base64,' + base64.b64encode(positions).decode()}},
        'bufferViews': {'v': {'buffer': 'b', 'byteLength': len(positions)}},
        'accessors': {'p': {'bufferView': 'v', 'count': 3, 'type': 'VEC3', 'componentType': 5126}},
        'materials': {'m': {'values': {'diffuse': [1, 0, 0, 1], 'shininess': 8}}},
        'meshes': {'mesh': {'primitives': [{'attributes': {'POSITION': 'p'}, 'material': 'm', 'mode': 4}]}},
        'nodes': {'n': {'meshes': ['mesh'], 'matrix': [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1]}},
        'scenes': {'s': {'nodes': ['n']}}, 'scene': 's',
    }, separators=(',', ':')).encode()

def write(name, data):
    assert len(data) < 4096, name
    os.makedirs(os.path.dirname(name), exist_ok=True)
    with open(name, 'wb') as f:
        f.write(data)

for name, make in (('triangle', triangle), ('animated', animated)):
    write('corpus/gltf/%s.gltf' % name, make().text())
    write('corpus/glb/%s.glb' % name, make().glb())
write('corpus/gltf/version1.gltf', version_1())
