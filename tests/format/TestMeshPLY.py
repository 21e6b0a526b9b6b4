#!/usr/bin/python3
# Fixtures of the PLY tests.
#   swap IN OUT ...   rewrites a binary little-endian PLY file as big-endian,
#                     value by value (lists too), header otherwise kept; a
#                     file cut inside a record keeps its whole records and
#                     gets a little-endian copy of them in OUT.little
#   meshio DIR        writes a small triangle and quad mesh with meshio, as
#                     text and as binary, and prints its points and cells
import struct
import sys

TYPES = {
    'char': 'b', 'int8': 'b', 'uchar': 'B', 'uint8': 'B',
    'short': 'h', 'int16': 'h', 'ushort': 'H', 'uint16': 'H',
    'int': 'i', 'int32': 'i', 'uint': 'I', 'uint32': 'I',
    'float': 'f', 'float32': 'f', 'double': 'd', 'float64': 'd',
}


def read_header(data):
    end = data.index(b'end_header')
    end = data.index(b'\n', end) + 1
    elements = []
    for line in data[:end].decode('latin-1').splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == 'element':
            elements.append((words[1], int(words[2]), []))
        elif words[0] == 'property' and elements:
            elements[-1][2].append(words[1:])
    return end, elements


def swap(source, dest):
    data = open(source, 'rb').read()
    end, elements = read_header(data)
    header = data[:end].decode('latin-1')
    big = bytearray()
    pos = end
    counts = []
    try:
        for _, count, properties in elements:
            counts.append(0)
            if all(words[0] != 'list' for words in properties):
                # fixed records: all whole ones at once, raw bytes reversed
                import numpy
                dtype = numpy.dtype([('p%d' % n, '<' + TYPES[words[0]]) for n, words in enumerate(properties)])
                whole = min(count, (len(data) - pos) // dtype.itemsize) if dtype.itemsize else count
                records = numpy.frombuffer(data, dtype=dtype, count=whole, offset=pos)
                big += records.byteswap().tobytes()
                pos += whole * dtype.itemsize
                counts[-1] = whole
                if whole < count:
                    raise struct.error('cut')
                continue
            for _ in range(count):
                record = bytearray()
                for words in properties:
                    if words[0] == 'list':
                        c, i = TYPES[words[1]], TYPES[words[2]]
                        (n,) = struct.unpack_from('<' + c, data, pos)
                        pos += struct.calcsize(c)
                        values = struct.unpack_from('<%d%s' % (n, i), data, pos)
                        pos += struct.calcsize('%d%s' % (n, i))
                        record += struct.pack('>' + c, n) + struct.pack('>%d%s' % (n, i), *values)
                    else:
                        # the bytes reversed, not the values: NaN bits stay as they are
                        size = struct.calcsize(TYPES[words[0]])
                        if pos + size > len(data):
                            raise struct.error('cut')
                        record += data[pos:pos + size][::-1]
                        pos += size
                big += record
                counts[-1] += 1
    except struct.error:
        # a file cut inside its records: the whole records, the header says so,
        # and the same cut little-endian copy beside
        lines = header.split('\n')
        index = 0
        for n, line in enumerate(lines):
            words = line.split()
            if words and words[0] == 'element':
                lines[n] = 'element %s %d' % (words[1], counts[index] if index < len(counts) else 0)
                index += 1
        header = '\n'.join(lines)
        little = data[end:end + len(big)]
        open(dest + '.little', 'wb').write(header.encode('latin-1') + little)
    out = header.replace('binary_little_endian', 'binary_big_endian').encode('latin-1') + big
    open(dest, 'wb').write(out)


def meshio_files(directory):
    import meshio
    import numpy
    points = numpy.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [2, 0, 0.5], [2, 1, -0.25]], dtype=numpy.float64)
    cells = [('triangle', numpy.array([[0, 1, 2], [1, 4, 5]])), ('quad', numpy.array([[0, 2, 3, 1]]))]
    mesh = meshio.Mesh(points, cells)
    meshio.write(directory + '/text.ply', mesh, file_format='ply', binary=False)
    meshio.write(directory + '/binary.ply', mesh, file_format='ply', binary=True)
    print(' '.join(repr(float(v)) for v in points.flatten()))
    print(' '.join(str(int(v)) for kind, c in cells for face in c for v in ([len(face)] + list(face))))


if __name__ == '__main__':
    if sys.argv[1] == 'swap':
        for n in range(2, len(sys.argv) - 1, 2):
            swap(sys.argv[n], sys.argv[n + 1])
    elif sys.argv[1] == 'meshio':
        meshio_files(sys.argv[2])
