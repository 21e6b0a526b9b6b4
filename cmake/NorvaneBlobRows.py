#!/usr/bin/python3
# Resource rows of the embedded blobs: the data deflated by zlib at level 9,
# cut into rows of 256 bytes; byte 0 of a row is 254 minus the payload bytes
# it holds (up to 254), and a row starting with 255 ends the resource.
#     NorvaneBlobRows.py <input> <output.inc> <array name>
import os
import sys
import zlib


def rows(data):
    payload = zlib.compress(data, 9)
    ret = []
    for start in range(0, len(payload), 254):
        chunk = payload[start:start + 254]
        ret.append(bytes([254 - len(chunk)]) + chunk + bytes(255 - len(chunk)))
    ret.append(bytes([255]) + bytes(255))
    return ret


def write_rows(f, name, data):
    table = rows(data)
    f.write('static const uint8_t %s[%d][256] = {\n' % (name, len(table)))
    for row in table:
        f.write('\t{\n')
        for k in range(0, 256, 32):
            f.write('\t\t%s,\n' % ', '.join('%d' % b for b in row[k:k + 32]))
        f.write('\t},\n')
    f.write('};\n')


if __name__ == '__main__':
    source, output, name = sys.argv[1:4]
    with open(source, 'rb') as f:
        data = f.read()
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output + '.tmp', 'w') as f:
        f.write('// Generated from %s; do not edit.\n' % os.path.basename(source))
        write_rows(f, name, data)
    os.replace(output + '.tmp', output)
