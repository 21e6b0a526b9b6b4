#!/usr/bin/python3
# Writes the stream fixtures into tests/data/stream/ (run it again only to
# change them; it needs gzip and python3-lz4):
#     /usr/bin/python3 tests/data/make_stream.py
#   numbers.bin      little-endian numbers from struct, in the order of TestStream's table
#   text.txt         the plain text the compressed files hold
#   text.txt.gz      gzip -9 -n of it
#   text.zlib        zlib.compress at level 9 (zlib format)
#   text.deflate     raw deflate (window bits -15)
#   text.lz4         one raw LZ4 block (lz4.block, fast coder)
#   text.lz4hc       one raw LZ4 block (lz4.block, high compression level 9)
import os
import struct
import subprocess
import zlib

import lz4.block

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'stream')
os.makedirs(here, exist_ok=True)


def put(name, data):
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)


# (format, value) in the order the test reads them
numbers = [
    ('<b', -128), ('<b', 127), ('<B', 0xA5),
    ('<h', -12345), ('<H', 0xBEEF),
    ('<i', -123456789), ('<I', 0xDEADBEEF),
    ('<q', -1234567890123456789), ('<Q', 0xFEDCBA9876543210),
    ('<f', 3.25), ('<f', -0.1),
    ('<d', 2.718281828459045), ('<d', -1e300),
]
put('numbers.bin', b''.join(struct.pack(f, v) for f, v in numbers))

# words picked by a linear congruential generator: text that compresses about 3:1
words = ['stream', 'block', 'zlib', 'deflate', 'window', 'match', 'literal', 'offset',
         'the', 'a', 'of', 'and', 'to', 'in', 'buffer', 'output', 'input', 'bytes',
         'Norvane', 'Pelk', '0123456789', 'inflate', 'sequence', 'token']
state = 20240515
lines = []
for i in range(500):
    line = []
    for j in range(8):
        state = (state * 1103515245 + 12345) & 0x7fffffff
        line.append(words[(state >> 16) % len(words)])
    lines.append(' '.join(line))
text = ('\n'.join(lines) + '\n').encode()
put('text.txt', text)

gz = subprocess.run(['gzip', '-9', '-n', '-c'], input=text, stdout=subprocess.PIPE, check=True).stdout
put('text.txt.gz', gz)
put('text.zlib', zlib.compress(text, 9))
raw = zlib.compressobj(9, zlib.DEFLATED, -15)
put('text.deflate', raw.compress(text) + raw.flush())
put('text.lz4', lz4.block.compress(text, store_size=False))
put('text.lz4hc', lz4.block.compress(text, mode='high_compression', compression=9, store_size=False))

# every file decodes back to the text with the peers themselves
assert zlib.decompress(gz, 31) == text
assert zlib.decompress(open(os.path.join(here, 'text.deflate'), 'rb').read(), -15) == text
for name in ('text.lz4', 'text.lz4hc'):
    block = open(os.path.join(here, name), 'rb').read()
    assert lz4.block.decompress(block, uncompressed_size=len(text)) == text
