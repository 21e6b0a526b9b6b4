#!/usr/bin/python3
# Peer files of the small image streams, made and checked with Pillow.
#   make KIND DIR: writes KIND files and, per file, NAME.raw with the pixels
#                  they must load to (rows top-down) and a line of files.txt
#                  "NAME FORMAT WIDTH HEIGHT"
#   check DIR:     reads files.txt beside our saves and prints "NAME ok" for
#                  each file whose pixels Pillow reads equal to NAME.raw
import os
import sys

from PIL import Image

FORMATS = {'L': 'Ru8n', 'LA': 'RGu8n', 'RGB': 'RGBu8n', 'RGBA': 'RGBAu8n'}


def pattern(mode, width, height, seed):
    state = seed * 2654435761 + 1
    data = bytearray()
    for _ in range(width * height * len(mode)):
        state = (state * 1664525 + 1013904223) & 0xffffffff
        data.append(state >> 24)
    return Image.frombytes(mode, (width, height), bytes(data))


def runs(mode, width, height):
    # long runs of a few colours, for the run-length forms
    image = Image.new(mode, (width, height))
    colours = [pattern(mode, 1, 1, i).getpixel((0, 0)) for i in range(4)]
    for y in range(height):
        for x in range(width):
            image.putpixel((x, y), colours[(x // 37 + y // 5) % 4])
    return image


def record(directory, lines, name, image, mode, extension, **options):
    image.save(os.path.join(directory, name + '.' + extension), **options)
    if mode == 'RGB+L':
        # the fourth bytes of Pillow's gray colour maps repeat the gray value, so they are alpha
        expected = image.convert('RGB')
        expected.putalpha(image.convert('L'))
        mode = 'RGBA'
    else:
        expected = image.convert(mode)
    with open(os.path.join(directory, name + '.raw'), 'wb') as file:
        file.write(expected.tobytes())
    lines.append('%s %s %u %u' % (name, FORMATS[mode], image.width, image.height))


def make(kind, directory):
    lines = []
    if kind == 'tga':
        for mode in ('L', 'LA', 'RGB', 'RGBA'):
            record(directory, lines, 'raw-' + mode, pattern(mode, 13, 7, 1), mode, 'tga')
            record(directory, lines, 'rle-' + mode, runs(mode, 200, 9), mode, 'tga', compression='tga_rle')
        palette = runs('RGB', 40, 6).quantize(5)
        record(directory, lines, 'raw-P', palette, 'RGB', 'tga')
        record(directory, lines, 'rle-P', palette, 'RGB', 'tga', compression='tga_rle')
        record(directory, lines, 'top-RGB', pattern('RGB', 5, 3, 2), 'RGB', 'tga', orientation=1)
    elif kind == 'bmp':
        # the fourth bytes of a two-entry map are 0 and 255 only: reserved, no alpha
        record(directory, lines, 'bits1', pattern('L', 19, 5, 3).convert('1'), 'RGB', 'bmp')
        record(directory, lines, 'gray8', pattern('L', 17, 6, 4), 'RGB+L', 'bmp')
        record(directory, lines, 'palette8', runs('RGB', 23, 4).quantize(7), 'RGB', 'bmp')
        record(directory, lines, 'rgb24', pattern('RGB', 3, 5, 5), 'RGB', 'bmp')
        record(directory, lines, 'rgba32', pattern('RGBA', 7, 3, 6), 'RGBA', 'bmp')
    elif kind == 'dds':
        record(directory, lines, 'bgra', pattern('RGBA', 9, 5, 7), 'RGBA', 'dds')
    with open(os.path.join(directory, 'files.txt'), 'w') as file:
        file.write(''.join(line + '\n' for line in lines))


def check(directory):
    with open(os.path.join(directory, 'files.txt')) as file:
        for line in file:
            name, extension, mode = line.split()
            with Image.open(os.path.join(directory, name + '.' + extension)) as image:
                with open(os.path.join(directory, name + '.raw'), 'rb') as raw:
                    expected = raw.read()
                if mode == 'RGBX':
                    # a reader that takes the fourth byte for padding
                    expected = bytes(b for i, b in enumerate(expected) if i % 4 != 3)
                    mode = 'RGB'
                got = image.convert(mode).tobytes()
                print('%s %s' % (name, 'ok' if got == expected else 'differs'))


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make(sys.argv[2], sys.argv[3])
    else:
        check(sys.argv[2])
