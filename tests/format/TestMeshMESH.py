#!/usr/bin/python3
# Reader and writer of the native .mesh file, written from its layout alone,
# as the oracle of TestMeshMESH.cpp:
#     TestMeshMESH.py dump FILE                   one line per record; exit 1 on a broken file
# The listing gives SHA-1 digests of what it decoded: the local transform of a
# node as 12 doubles, the values of an index buffer as u32, the elements of an
# attribute as stored.
#     TestMeshMESH.py rewrite FILE OUT [VERSION]  reads FILE, writes it again as VERSION and lists it
#     TestMeshMESH.py versions FILE DIR           writes DIR/VERSION.mesh in each readable version
# The writer makes every choice itself (transform codes, index codes, delta
# and narrowed joint attributes, blob ids) from the decoded content, so a
# rewrite of a file the library wrote must give the same bytes. Format numbers,
# names and sizes come from the library's format table.
import hashlib
import os
import struct
import sys

VERSIONS = [20200409, 20210112, 20211028, 20230725, 20230801, 20240605, 20250120]
V01, V02, V03, V04, V05, V06 = VERSIONS[1:]
INDICES_TYPES = ['Unknown', 'Point', 'Line', 'Triangle', 'Quadrilateral', 'Tetrahedron', 'Material', 'Island', 'Group', 'Joint', 'Edge']
ATTRIBUTE_TYPES = ['Unknown', 'Position', 'Basis', 'Normal', 'Tangent', 'Binormal', 'TexCoord', 'Weights', 'Joints', 'Color', 'Crease', 'Index']
ATTACHMENT_TYPES = ['Unknown', 'LightGlobal', 'LightPoint', 'LightSpot', 'LightImage', 'CameraPerspective', 'CameraOrthographic']
MATERIAL_FIELDS = [(1, 'bool'), (2, 'scalar'), (4, 'vector'), (8, 'matrix'), (16, 'color')]
MATERIAL_TEXTURE = 32 | 128 | 256
ATTACHMENT_FIELDS = [(1, 'bool'), (2, 'scalar'), (4, 'vector'), (8, 'color'), (16, 'name')]


class Broken(Exception):
    pass


def load_formats():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'Pelk', 'source', 'foundation', 'PelkFormat.tsv')
    numbers, rows = {}, {}
    with open(path) as f:
        for line in f:
            if line.startswith('#') or not line.strip():
                continue
            cells = line.rstrip('\n').split('\t')
            number, name = int(cells[0]), cells[1]
            numbers[name] = number
            rows[number] = {'name': name, 'components': int(cells[4]), 'bytes': int(cells[5]), 'flags': int(cells[8], 16),
                            'unsigned': cells[14], 'bit8': cells[16], 'bit16': cells[17]}
    return numbers, rows


FORMAT_NUMBERS, FORMATS = load_formats()
RU8, RU16, RU32 = FORMAT_NUMBERS['Ru8'], FORMAT_NUMBERS['Ru16'], FORMAT_NUMBERS['Ru32']


def format_name(number):
    return FORMATS[number]['name'] if number in FORMATS else 'Unknown'


def restore_format(number, name):
    if 0 < number < 128 and format_name(number) == name:
        return number
    return FORMAT_NUMBERS.get(name, 0)


def is_attribute_format(number):
    # pixel or mixed formats
    return number in FORMATS and number != 0 and (FORMATS[number]['flags'] & 0x0018) != 0


# joint indices: unsigned integers of 1, 2 or 4 bytes per component
def convert_integers(data, source, target):
    s, t = FORMATS[source], FORMATS[target]
    if s['components'] != t['components']:
        raise Broken('joints conversion %s to %s' % (s['name'], t['name']))
    sw, tw = s['bytes'] // s['components'], t['bytes'] // t['components']
    codes = {1: 'B', 2: 'H', 4: 'I'}
    if sw not in codes or tw not in codes:
        raise Broken('joints conversion %s to %s' % (s['name'], t['name']))
    values = struct.unpack('<%d%s' % (len(data) // sw, codes[sw]), data)
    limit = (1 << (8 * tw)) - 1
    return struct.pack('<%d%s' % (len(values), codes[tw]), *[min(v, limit) for v in values])


def joints_format(number, joints):
    def step(n, column):
        cell = FORMATS[n][column]
        return n if cell == '.' else FORMAT_NUMBERS.get(cell, 0)
    if joints > 65534:
        return number
    unsigned = step(number, 'unsigned')
    if unsigned == 0:
        return number
    ret = step(unsigned, 'bit8' if joints <= 254 else 'bit16')
    return ret if is_attribute_format(ret) else number


# ---------------------------------------------------------------- reading

class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, size):
        if size < 0 or self.pos + size > len(self.data):
            raise Broken('short read of %d bytes at %d' % (size, self.pos))
        ret = self.data[self.pos:self.pos + size]
        self.pos += size
        return ret

    def unpack(self, fmt):
        return struct.unpack('<' + fmt, self.take(struct.calcsize('<' + fmt)))

    def u8(self):
        return self.unpack('B')[0]

    def u16(self):
        return self.unpack('H')[0]

    def u32(self):
        return self.unpack('I')[0]

    def f32(self, n=1):
        return list(self.unpack('%df' % n))

    def f64(self, n=1):
        return list(self.unpack('%dd' % n))

    def u32e(self):
        value = 0
        for k in range(4):
            b = self.u8()
            value |= (b & 0x7f) << (7 * k)
            if b & 0x80:
                return value
        return (value | (self.u8() << 28)) & 0xffffffff

    def string(self):
        return self.take(self.u32e())

    def echo(self, expected, what):
        value = self.u32e()
        if value != expected:
            raise Broken('%s echo %d, expected %d' % (what, value, expected))

    def matrix(self, double, rows=3, columns=4):
        read = self.f64 if double else self.f32
        code = self.u8()
        m = [1.0 if r == c else 0.0 for r in range(rows) for c in range(columns)]
        if code == 0:
            m = read(rows * columns)
        elif code == 2:
            for r, v in enumerate(read(rows)):
                m[r * columns + columns - 1] = v
        elif code == 3:
            for r in range(rows):
                m[r * columns:r * columns + columns - 1] = read(columns - 1)
        elif code != 1:
            raise Broken('transform code %d' % code)
        return code, m

    def quaternion(self):
        code = self.u8()
        if code == 0:
            return self.f32(4)
        if code != 1:
            raise Broken('rotation code %d' % code)
        return [0.0, 0.0, 0.0, 1.0]


def read_mesh(data, out):
    r = Reader(data)
    if r.u32() != 0x6873656D:
        raise Broken('magic')
    version = r.u32()
    if version not in VERSIONS:
        raise Broken('version %d' % version)
    fmt, a0, a1, a2 = r.unpack('4B')
    if fmt not in (1, 2):
        raise Broken('format %d' % fmt)
    double = (fmt == 1)
    N, G, A = r.u32e(), r.u32e(), r.u32e()
    out('header version %d format %d axes %d %d %d nodes %d geometries %d animations %d' % (version, fmt, a0, a1, a2, N, G, A))
    mesh = {'version': version, 'format': fmt, 'axes': [a0, a1, a2], 'nodes': [], 'geometries': [], 'animations': []}
    hints = []
    if version >= V05:
        hints = [(r.u32e(), r.u32e()) for _ in range(N)] + [(r.u32e(),) for _ in range(G)]
    for i in range(N):
        start = r.pos
        node = {'name': r.string(), 'parent': r.u32e()}
        ng, na = r.u32e(), r.u32e()
        node['geometries'] = [r.u32e() for _ in range(ng)]
        node['num_attachments'] = na
        codes, node['transforms'] = [], []
        for _ in range(3):
            code, m = r.matrix(double)
            codes.append(code)
            node['transforms'].append(m)
        node['morph'] = r.f32(4)
        r.echo(i, 'node')
        if node['parent'] not in (N, 0xffffffff) and node['parent'] >= N:
            raise Broken('parent %d' % node['parent'])
        if any(g >= G for g in node['geometries']):
            raise Broken('geometry of node %d' % i)
        local = hashlib.sha1(struct.pack('<12d', *node['transforms'][0])).hexdigest()
        out('node %d name %r parent %d geometries %s attachments %d codes %s bytes %d local %s' % (i, node['name'], node['parent'], node['geometries'], na, codes, r.pos - start, local))
        mesh['nodes'].append(node)
    for i in range(G):
        start = r.pos
        g = {'name': r.string(), 'parents': [G, G]}
        if version >= V02:
            g['parents'] = [r.u32e(), r.u32e()]
        g['counts'] = [r.u32e() for _ in range(4)]
        g['bbox'] = r.f32(6)
        g['bsphere'] = r.f32(4)
        g['transform'] = r.matrix(False)[1]
        g['jit'] = r.matrix(False)[1] if version >= V01 else None
        g['range'] = None
        g['error'] = 0.0
        if version >= V03:
            if r.u8():
                g['range'] = r.f32(2)
            g['error'] = r.f32()[0]
        r.echo(i, 'geometry')
        out('geometry %d name %r parents %s counts %s range %s bytes %d' % (i, g['name'], g['parents'], g['counts'], g['range'], r.pos - start))
        mesh['geometries'].append(g)
    for i in range(A):
        a = {'name': r.string(), 'num_transforms': r.u32e()}
        r.echo(i, 'animation')
        out('animation %d name %r transforms %d' % (i, a['name'], a['num_transforms']))
        mesh['animations'].append(a)
    out('structure %d' % r.pos)

    # index buffers
    for gi, g in enumerate(mesh['geometries']):
        g['indices'] = []
        for i in range(g['counts'][0]):
            t, f = r.u32e(), r.u32e()
            b = {'type': t, 'format': f, 'name': r.string(), 'tname': r.string(), 'fname': r.string()}
            size, lo, hi = r.u32e(), r.u32e(), r.u32e()
            fmt_number = restore_format(f, b['fname'].decode())
            code = index_code(fmt_number, hi - lo) if lo <= hi else None
            if code is None:
                raise Broken('indices %d %d format %s range %d %d' % (gi, i, b['fname'], lo, hi))
            start = r.pos
            b['values'] = decode_indices(r, code, fmt_number, size, lo)
            if any(v > hi for v in b['values']):
                raise Broken('indices %d %d value above %d' % (gi, i, hi))
            payload = r.pos - start
            r.echo(i, 'indices')
            digest = hashlib.sha1(struct.pack('<%dI' % size, *b['values'])).hexdigest()
            out('indices %d %d type %s format %s size %d min %d max %d code %s payload %d values %s' % (gi, i, b['tname'].decode(), b['fname'].decode(), size, lo, hi, code, payload, digest))
            g['indices'].append(b)
    # attributes
    for gi, g in enumerate(mesh['geometries']):
        g['attributes'] = []
        for i in range(g['counts'][1]):
            t, f = r.u32e(), r.u32e()
            a = {'type': t, 'format': f, 'name': r.string(), 'tname': r.string(), 'fname': r.string()}
            a['index'], a['indices'], size = r.u32e(), r.u32e(), r.u32e()
            fmt_number = restore_format(f, a['fname'].decode())
            if not is_attribute_format(fmt_number):
                raise Broken('attribute format %r' % a['fname'])
            stride = FORMATS[fmt_number]['bytes']
            start = r.pos
            if a['tname'] == b'Joints':
                stored = r.u32e()
                if stored == f:
                    a['data'] = r.take(size * stride)
                    form = 'joint %s' % a['fname'].decode()
                else:
                    sname = r.string().decode()
                    s = restore_format(stored, sname)
                    if not is_attribute_format(s):
                        raise Broken('joints format %r' % sname)
                    a['data'] = convert_integers(r.take(size * FORMATS[s]['bytes']), s, fmt_number)
                    form = 'joint %s' % sname
            elif a['index'] != 0 and version >= V06:
                ref = r.u32e()
                if ref == 0xffffffff:
                    a['data'] = r.take(size * stride)
                    form = 'delta none'
                else:
                    if ref >= i or len(g['attributes'][ref]['data']) != size * stride:
                        raise Broken('reference %d of attribute %d %d' % (ref, gi, i))
                    n = r.u32e()
                    positions = [r.u32() if size > 65534 else r.u16() for _ in range(n)]
                    values = bytearray(g['attributes'][ref]['data'])
                    for p in positions:
                        if p >= size:
                            raise Broken('element %d of attribute %d %d' % (p, gi, i))
                        values[p * stride:(p + 1) * stride] = r.take(stride)
                    a['data'] = bytes(values)
                    form = 'delta %d n %d' % (ref, n)
            else:
                a['data'] = r.take(size * stride)
                form = 'plain'
            payload = r.pos - start
            r.echo(i, 'attribute')
            digest = hashlib.sha1(a['data']).hexdigest()
            out('attribute %d %d type %s format %s index %d indices %d size %d form %s payload %d data %s' % (gi, i, a['tname'].decode(), a['fname'].decode(), a['index'], a['indices'], size, form, payload, digest))
            g['attributes'].append(a)
    # joints
    for gi, g in enumerate(mesh['geometries']):
        g['joints'] = []
        for i in range(g['counts'][2]):
            j = {'name': r.string(), 'node': r.u32e(), 'indices': r.u32e(), 'bbox': r.f32(6), 'bsphere': r.f32(4), 'it': r.matrix(False)[1]}
            r.echo(i, 'joint')
            out('joint %d %d name %r node %d indices %d' % (gi, i, j['name'], j['node'], j['indices']))
            g['joints'].append(j)
    # materials
    blobs = {}
    for gi, g in enumerate(mesh['geometries']):
        g['materials'] = []
        for i in range(g['counts'][3]):
            m = {'name': r.string(), 'data': r.string(), 'indices': r.u32e(), 'params': []}
            for _ in range(r.u32e()):
                p = {'flags': r.u32e(), 'type': r.string()}
                for bit, key in MATERIAL_FIELDS:
                    if p['flags'] & bit:
                        p[key] = {'bool': lambda: r.u8(), 'scalar': lambda: r.f32(), 'vector': lambda: r.f32(4),
                                  'matrix': lambda: r.matrix(False, 2, 3)[1], 'color': lambda: r.f32(4)}[key]()
                text = ''
                if p['flags'] & MATERIAL_TEXTURE:
                    tex = {'name': r.string(), 'layout': r.string() if version >= V04 else b'', 'bytes': None}
                    marker = r.u8()
                    if marker == 1:
                        bid = r.u32e()
                        if bid in blobs:
                            raise Broken('blob %d twice' % bid)
                        blobs[bid] = r.take(r.u32e())
                        tex['bytes'] = blobs[bid]
                        text = ' marker 1 id %d bytes %d' % (bid, len(blobs[bid]))
                    elif marker == 2:
                        bid = r.u32e()
                        if bid not in blobs:
                            raise Broken('blob %d unknown' % bid)
                        tex['bytes'] = blobs[bid]
                        text = ' marker 2 id %d' % bid
                    elif marker != 0:
                        raise Broken('blob marker %d' % marker)
                    else:
                        text = ' marker 0'
                    text = ' texture %r layout %r' % (tex['name'], tex['layout']) + text
                    p['texture'] = tex
                out('parameter %d %d flags %d type %r%s' % (gi, i, p['flags'], p['type'], text))
                m['params'].append(p)
            r.echo(i, 'material')
            out('material %d %d name %r indices %d parameters %d' % (gi, i, m['name'], m['indices'], len(m['params'])))
            g['materials'].append(m)
    # animation keys
    for ai, a in enumerate(mesh['animations']):
        a['transforms'] = []
        for i in range(a['num_transforms']):
            start = r.pos
            counts = [r.u32e() for _ in range(4)]
            t = {'translate': [(r.f64()[0], r.f64(3) if double else r.f32(3)) for _ in range(counts[0])]}
            t['rotate'] = [(r.f64()[0], r.quaternion()) for _ in range(counts[1])]
            t['scale'] = [(r.f64()[0], r.f32(3)) for _ in range(counts[2])]
            t['morph'] = [(r.f64()[0], r.f32(4)) for _ in range(counts[3])]
            r.echo(i, 'transform')
            out('transform %d %d keys %s bytes %d' % (ai, i, counts, r.pos - start))
            a['transforms'].append(t)
    # attachments
    for ni, node in enumerate(mesh['nodes']):
        node['attachments'] = []
        for i in range(node['num_attachments']):
            at = {'type': r.u8(), 'tname': r.string(), 'name': r.string(), 'data': r.string(), 'params': []}
            for _ in range(r.u32e()):
                p = {'flags': r.u32e(), 'type': r.string()}
                for bit, key in ATTACHMENT_FIELDS:
                    if p['flags'] & bit:
                        p[key] = {'bool': lambda: r.u8(), 'scalar': lambda: r.f32(), 'vector': lambda: r.f32(4),
                                  'color': lambda: r.f32(4), 'name': lambda: r.string()}[key]()
                at['params'].append(p)
            code, at['transform'] = r.matrix(False)
            r.echo(i, 'attachment')
            out('attachment %d %d type %d %s name %r parameters %d code %d' % (ni, i, at['type'], at['tname'].decode(), at['name'], len(at['params']), code))
            node['attachments'].append(at)
    if r.pos != len(data):
        raise Broken('%d bytes after the last section' % (len(data) - r.pos))
    return mesh


def index_code(fmt, r):
    if fmt == RU8:
        return 'raw' if r < 255 else None
    if fmt not in (RU16, RU32):
        return None
    if r < 255:
        return '8'
    if r < 4095:
        return '12'
    if r < 65535:
        return 'raw' if fmt == RU16 else '16'
    if fmt == RU16:
        return None
    return '24' if r < 16777215 else 'raw'


def decode_indices(r, code, fmt, size, lo):
    if code == 'raw':
        width = {RU8: 'B', RU16: 'H', RU32: 'I'}[fmt]
        return list(r.unpack('%d%s' % (size, width)))
    if code == '8':
        return [c + lo for c in r.take(size)]
    if code == '16':
        return [c + lo for c in r.unpack('%dH' % size)]
    if code == '24':
        raw = r.take(size * 3)
        return [raw[k] + (raw[k + 1] << 8) + (raw[k + 2] << 16) + lo for k in range(0, size * 3, 3)]
    raw = r.take((size + 1) // 2 * 3)
    ret = []
    for k in range(0, len(raw), 3):
        ret.append(raw[k] + ((raw[k + 2] & 0x0f) << 8) + lo)
        ret.append(raw[k + 1] + ((raw[k + 2] >> 4) << 8) + lo)
    return ret[:size]


# ---------------------------------------------------------------- writing

class Writer:
    def __init__(self):
        self.out = bytearray()

    def pack(self, fmt, *values):
        self.out += struct.pack('<' + fmt, *values)

    def u32e(self, value):
        for k in range(4):
            group = (value >> (7 * k)) & 0x7f
            if value >> (7 * (k + 1)) == 0:
                self.out.append(group | 0x80)
                return
            self.out.append(group)
        self.out.append(0x80 | (value >> 28))

    def string(self, s):
        self.u32e(len(s))
        self.out += s

    def floats(self, values, double=False):
        self.pack('%d%s' % (len(values), 'd' if double else 'f'), *values)

    def matrix(self, m, double=False, rows=3, columns=4):
        last = columns - 1
        linear = all(m[r * columns + c] == (1.0 if r == c else 0.0) for r in range(rows) for c in range(last))
        translation = all(m[r * columns + last] == 0.0 for r in range(rows))
        if linear and translation:
            self.pack('B', 1)
        elif linear:
            self.pack('B', 2)
            self.floats([m[r * columns + last] for r in range(rows)], double)
        elif translation:
            self.pack('B', 3)
            self.floats([m[r * columns + c] for r in range(rows) for c in range(last)], double)
        else:
            self.pack('B', 0)
            self.floats(m, double)

    def quaternion(self, q):
        if q == [0.0, 0.0, 0.0, 1.0]:
            self.pack('B', 1)
        else:
            self.pack('B', 0)
            self.floats(q)


def write_mesh(mesh, version):
    w = Writer()
    double = (mesh['format'] == 1)
    nodes, geometries, animations = mesh['nodes'], mesh['geometries'], mesh['animations']
    N, G = len(nodes), len(geometries)
    w.pack('II', 0x6873656D, version)
    w.pack('4B', mesh['format'], *mesh['axes'])
    for count in (N, G, len(animations)):
        w.u32e(count)
    if version >= V05:
        for i in range(N):
            w.u32e(sum(1 for n in nodes if n['parent'] == i))
            w.u32e(len(nodes[i]['geometries']))
        for i in range(G):
            w.u32e(sum(1 for g in geometries if i in g['parents']))
    for i, n in enumerate(nodes):
        w.string(n['name'])
        w.u32e(n['parent'] if n['parent'] < N else N)
        w.u32e(len(n['geometries']))
        w.u32e(len(n['attachments']))
        for g in n['geometries']:
            w.u32e(g)
        for m in n['transforms']:
            w.matrix(m, double)
        w.floats(n['morph'])
        w.u32e(i)
    for i, g in enumerate(geometries):
        w.string(g['name'])
        if version >= V02:
            for p in g['parents']:
                w.u32e(p if p < G else G)
        for key in ('indices', 'attributes', 'joints', 'materials'):
            w.u32e(len(g[key]))
        w.floats(g['bbox'] + g['bsphere'])
        w.matrix(g['transform'])
        if version >= V01:
            w.matrix(g['jit'] if g['jit'] is not None else [1.0 if r == c else 0.0 for r in range(3) for c in range(4)])
        if version >= V03:
            if g['range'] is not None:
                w.pack('B', 1)
                w.floats(g['range'])
            else:
                w.pack('B', 0)
            w.floats([g['error']])
        w.u32e(i)
    for i, a in enumerate(animations):
        w.string(a['name'])
        w.u32e(len(a['transforms']))
        w.u32e(i)
    for g in geometries:
        for i, b in enumerate(g['indices']):
            fmt = restore_format(b['format'], b['fname'].decode())
            values = b['values']
            lo, hi = (min(values), max(values)) if values else (0, 0)
            code = index_code(fmt, hi - lo)
            w.u32e(b['type'])
            w.u32e(b['format'])
            w.string(b['name'])
            w.string(b['tname'])
            w.string(b['fname'])
            for v in (len(values), lo, hi):
                w.u32e(v)
            if code == 'raw':
                w.pack('%d%s' % (len(values), {RU8: 'B', RU16: 'H', RU32: 'I'}[fmt]), *values)
            elif code == '8':
                w.out += bytes(v - lo for v in values)
            elif code == '16':
                w.pack('%dH' % len(values), *[v - lo for v in values])
            elif code == '24':
                for v in values:
                    w.out += (v - lo).to_bytes(3, 'little')
            else:
                codes = [v - lo for v in values] + [0]
                for k in range(0, len(values), 2):
                    c0, c1 = codes[k], codes[k + 1]
                    w.out += bytes([c0 & 0xff, c1 & 0xff, ((c1 >> 8) << 4) | ((c0 >> 8) & 0x0f)])
            w.u32e(i)
    for g in geometries:
        for i, a in enumerate(g['attributes']):
            fmt = restore_format(a['format'], a['fname'].decode())
            stride = FORMATS[fmt]['bytes']
            size = len(a['data']) // stride if stride else 0
            w.u32e(a['type'])
            w.u32e(a['format'])
            w.string(a['name'])
            w.string(a['tname'])
            w.string(a['fname'])
            w.u32e(a['index'])
            w.u32e(a['indices'])
            w.u32e(size)
            if a['tname'] == b'Joints':
                stored = joints_format(fmt, len(g['joints']))
                if stored != fmt:
                    w.u32e(stored)
                    w.string(format_name(stored).encode())
                    w.out += convert_integers(a['data'], fmt, stored)
                else:
                    w.u32e(a['format'])
                    w.out += a['data']
            elif a['index'] != 0 and version >= V06:
                ref = None
                for k in range(i):
                    b = g['attributes'][k]
                    if b['index'] == 0 and b['type'] == a['type'] and b['format'] == a['format'] and len(b['data']) == len(a['data']):
                        ref = k
                        break
                positions = []
                if ref is not None:
                    base = g['attributes'][ref]['data']
                    positions = [p for p in range(size) if base[p * stride:(p + 1) * stride] != a['data'][p * stride:(p + 1) * stride]]
                width = 4 if size > 65534 else 2
                if ref is not None and len(positions) * (width + stride) <= size * stride:
                    w.u32e(ref)
                    w.u32e(len(positions))
                    w.pack('%d%s' % (len(positions), 'I' if width == 4 else 'H'), *positions)
                    for p in positions:
                        w.out += a['data'][p * stride:(p + 1) * stride]
                else:
                    w.u32e(0xffffffff)
                    w.out += a['data']
            else:
                w.out += a['data']
            w.u32e(i)
    for g in geometries:
        for i, j in enumerate(g['joints']):
            w.string(j['name'])
            w.u32e(j['node'] if j['node'] < N else N)
            w.u32e(j['indices'])
            w.floats(j['bbox'] + j['bsphere'])
            w.matrix(j['it'])
            w.u32e(i)
    names = {}
    for g in geometries:
        for i, m in enumerate(g['materials']):
            w.string(m['name'])
            w.string(m['data'])
            w.u32e(m['indices'])
            w.u32e(len(m['params']))
            for p in m['params']:
                w.u32e(p['flags'])
                w.string(p['type'])
                for bit, key in MATERIAL_FIELDS:
                    if p['flags'] & bit:
                        if key == 'bool':
                            w.pack('B', p[key])
                        elif key == 'matrix':
                            w.matrix(p[key], False, 2, 3)
                        else:
                            w.floats(p[key])
                if p['flags'] & MATERIAL_TEXTURE:
                    tex = p['texture']
                    w.string(tex['name'])
                    if version >= V04:
                        w.string(tex['layout'])
                    if tex['name'] and tex['bytes']:
                        if tex['name'] in names:
                            w.pack('B', 2)
                            w.u32e(names[tex['name']])
                        else:
                            names[tex['name']] = len(names)
                            w.pack('B', 1)
                            w.u32e(names[tex['name']])
                            w.u32e(len(tex['bytes']))
                            w.out += tex['bytes']
                    else:
                        w.pack('B', 0)
            w.u32e(i)
    for a in animations:
        for i, t in enumerate(a['transforms']):
            for key in ('translate', 'rotate', 'scale', 'morph'):
                w.u32e(len(t[key]))
            for time, v in t['translate']:
                w.floats([time], True)
                w.floats(v, double)
            for time, q in t['rotate']:
                w.floats([time], True)
                w.quaternion(q)
            for key in ('scale', 'morph'):
                for time, v in t[key]:
                    w.floats([time], True)
                    w.floats(v)
            w.u32e(i)
    for n in nodes:
        for i, at in enumerate(n['attachments']):
            w.pack('B', at['type'])
            w.string(at['tname'])
            w.string(at['name'])
            w.string(at['data'])
            w.u32e(len(at['params']))
            for p in at['params']:
                w.u32e(p['flags'])
                w.string(p['type'])
                for bit, key in ATTACHMENT_FIELDS:
                    if p['flags'] & bit:
                        if key == 'bool':
                            w.pack('B', p[key])
                        elif key == 'name':
                            w.string(p[key])
                        else:
                            w.floats(p[key])
            w.matrix(at['transform'])
            w.u32e(i)
    return bytes(w.out)


def main():
    args = sys.argv[1:]
    if len(args) < 2 or args[0] not in ('dump', 'rewrite', 'versions'):
        sys.exit(__doc__)
    with open(args[1], 'rb') as f:
        data = f.read()
    lines = []
    try:
        mesh = read_mesh(data, lines.append)
    except Broken as error:
        print('broken: %s' % error)
        sys.exit(1)
    if args[0] == 'dump':
        print('\n'.join(lines))
        return
    if args[0] == 'versions':
        for version in VERSIONS:
            with open(os.path.join(args[2], '%d.mesh' % version), 'wb') as f:
                f.write(write_mesh(mesh, version))
        return
    version = int(args[3]) if len(args) > 3 else VERSIONS[-1]
    with open(args[2], 'wb') as f:
        f.write(write_mesh(mesh, version))
    print('\n'.join(lines))


if __name__ == '__main__':
    main()
