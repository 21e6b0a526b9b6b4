#!/usr/bin/python3
# PNG fixtures and checks for TestImagePNG.cpp, run with Debian's Python 3.
#   make DIR:  PNG files made by Pillow and ImageMagick, each NAME.png with
#              NAME.raw holding the pixels a reader should give (16-bit samples
#              little-endian) and a line "NAME FORMAT WIDTH HEIGHT" in
#              DIR/files.txt
#   check DIR: reads every NAME.png of DIR/files.txt back (Pillow, or
#              ImageMagick for 16-bit colour that Pillow narrows) and prints
#              one line "NAME ok" or "NAME differs"
import os
import subprocess
import sys

import numpy
from PIL import Image

W, H = 13, 7


def pattern(shape, top, seed):
    values = (numpy.arange(numpy.prod(shape), dtype=numpy.uint64) * 2654435761 + seed * 40503) >> numpy.uint64(7)
    return (values % (top + 1)).astype(numpy.uint16 if top > 255 else numpy.uint8).reshape(shape)


def magick(args):
    subprocess.run(["convert"] + args, check=True)


def write_pam(path, array, tupltype):
    depth = 1 if array.ndim == 2 else array.shape[2]
    header = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 65535\nTUPLTYPE %s\nENDHDR\n" % (W, H, depth, tupltype)
    with open(path, "wb") as file:
        file.write(header.encode())
        file.write(array.astype(">u2").tobytes())


def make(root):
    files = []

    def add(name, fmt, expected):
        with open(os.path.join(root, name + ".raw"), "wb") as file:
            file.write(expected.astype("<u2").tobytes() if expected.dtype == numpy.uint16 else expected.tobytes())
        files.append("%s %s %d %d" % (name, fmt, W, H))

    def pillow(name):
        return numpy.array(Image.open(os.path.join(root, name + ".png")))

    # Pillow
    Image.fromarray(pattern((H, W), 1, 1).astype(bool)).save(os.path.join(root, "gray1.png"))
    add("gray1", "Ru8n", numpy.array(Image.open(os.path.join(root, "gray1.png")).convert("L")))
    Image.fromarray(pattern((H, W), 255, 2), "L").save(os.path.join(root, "gray8.png"))
    add("gray8", "Ru8n", pillow("gray8"))
    Image.fromarray(pattern((H, W), 65535, 3).astype(numpy.uint16)).save(os.path.join(root, "gray16.png"))
    add("gray16", "Ru16n", pillow("gray16").astype(numpy.uint16))
    Image.fromarray(pattern((H, W, 2), 255, 4), "LA").save(os.path.join(root, "grayalpha8.png"))
    add("grayalpha8", "RGu8n", pillow("grayalpha8"))
    Image.fromarray(pattern((H, W, 3), 255, 5), "RGB").save(os.path.join(root, "rgb8.png"))
    add("rgb8", "RGBu8n", pillow("rgb8"))
    Image.fromarray(pattern((H, W, 4), 255, 6), "RGBA").save(os.path.join(root, "rgba8.png"))
    add("rgba8", "RGBAu8n", pillow("rgba8"))
    palette = Image.fromarray(pattern((H, W), 15, 7), "P")
    palette.putpalette(list(pattern((48,), 255, 8)))
    palette.save(os.path.join(root, "palette.png"))
    add("palette", "RGBu8n", numpy.array(Image.open(os.path.join(root, "palette.png")).convert("RGB")))
    palette.save(os.path.join(root, "palettealpha.png"), transparency=bytes(range(0, 160, 10)))
    add("palettealpha", "RGBAu8n", numpy.array(Image.open(os.path.join(root, "palettealpha.png")).convert("RGBA")))

    # ImageMagick: low bit depths, 16-bit colour and Adam7 interlacing
    gray = pattern((H, W), 15, 9) * 17
    Image.fromarray(gray, "L").save(os.path.join(root, "gray.pgm"))
    for depth in (2, 4):
        name = "gray%d" % depth
        magick([os.path.join(root, "gray.pgm"), "-define", "png:bit-depth=%d" % depth, "-define", "png:color-type=0", os.path.join(root, name + ".png")])
        add(name, "Ru8n", pillow(name))
    for name, fmt, depth, tupltype, color in (("grayalpha16", "RGu16n", 2, "GRAYSCALE_ALPHA", 4), ("rgb16", "RGBu16n", 3, "RGB", 2), ("rgba16", "RGBAu16n", 4, "RGB_ALPHA", 6)):
        array = pattern((H, W, depth), 65535, 10 + depth)
        write_pam(os.path.join(root, name + ".pam"), array, tupltype)
        magick([os.path.join(root, name + ".pam"), "-define", "png:bit-depth=16", "-define", "png:color-type=%d" % color, os.path.join(root, name + ".png")])
        add(name, fmt, array)
    magick([os.path.join(root, "rgba8.png"), "-interlace", "PNG", "-define", "png:color-type=6", os.path.join(root, "adam7.png")])
    add("adam7", "RGBAu8n", numpy.array(Image.open(os.path.join(root, "adam7.png")).convert("RGBA")))

    with open(os.path.join(root, "files.txt"), "w") as file:
        file.write("\n".join(files) + "\n")


def check(root):
    for line in open(os.path.join(root, "files.txt")).read().split("\n"):
        if not line:
            continue
        name, fmt, width, height = line.split()
        path = os.path.join(root, name + ".png")
        expected = open(os.path.join(root, name + ".raw"), "rb").read()
        if fmt in ("RGu16n", "RGBu16n", "RGBAu16n"):
            raw = subprocess.run(["convert", path, "-depth", "16", "-endian", "LSB", "rgba:-"], check=True, capture_output=True).stdout
            rgba = numpy.frombuffer(raw, dtype="<u2").reshape(-1, 4)
            channels = {"RGu16n": [0, 3], "RGBu16n": [0, 1, 2], "RGBAu16n": [0, 1, 2, 3]}[fmt]
            actual = rgba[:, channels].astype("<u2").tobytes()
        else:
            array = numpy.array(Image.open(path))
            actual = array.astype("<u2").tobytes() if fmt == "Ru16n" else array.tobytes()
        print(name, "ok" if actual == expected else "differs")


if __name__ == "__main__":
    {"make": make, "check": check}[sys.argv[1]](sys.argv[2])
