#!/usr/bin/python3
# Makes the TIFF test files in a folder with ImageMagick, tiffcp, raw2tiff,
# gdal_translate, maketx and tifffile, and beside each one the pixels it must
# load to: "name.raw" (every level, rows top to bottom, little-endian), listed
# in "manifest.txt" as "name format width height mipmaps". Lossless variants
# are checked against tifffile's reading of their uncompressed source, JPEG
# files against Pillow's.
# Usage: TestImageTIFF.py DIR
import os
import subprocess
import sys

import numpy
import tifffile
from PIL import Image

folder = sys.argv[1]
manifest = []


def path(name):
    return os.path.join(folder, name)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


pending = []


def later(*args):
    """Runs a command beside the others; finish() waits for them all."""
    while len(pending) >= (os.cpu_count() or 2):
        wait_one()
    pending.append((args, subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)))


def wait_one():
    args, process = pending.pop(0)
    if process.wait() != 0:
        raise subprocess.CalledProcessError(process.returncode, args)


def finish():
    while pending:
        wait_one()


def expect(name, format, levels):
    """levels: arrays of height x width (x channels) in the loaded layout."""
    with open(path(name + ".raw"), "wb") as file:
        for level in levels:
            file.write(numpy.ascontiguousarray(level).astype(level.dtype.newbyteorder("<")).tobytes())
    manifest.append("%s %s %d %d %d" % (name, format, levels[0].shape[1], levels[0].shape[0], len(levels)))


def tiffcp(source, name, *options):
    run("tiffcp", *options, path(source + ".tif"), path(name + ".tif"))


def tiffcp_later(source, name, *options):
    later("tiffcp", *options, path(source + ".tif"), path(name + ".tif"))


convert = "/usr/bin/convert"

# sources
run(convert, "rose:", "-depth", "8", "-compress", "none", path("rose.tif"))
run(convert, "rose:", "-colorspace", "gray", "-depth", "8", "-compress", "none", path("gray.tif"))
run(convert, "rose:", "-depth", "16", "-compress", "none", path("rose16.tif"))
run(convert, "logo:", "-resize", "160x120", "-type", "TrueColor", "-depth", "8", "-compress", "none", path("logo.tif"))
random = numpy.random.RandomState(23)
rgba = random.randint(0, 256, (24, 33, 4)).astype(numpy.uint8)
tifffile.imwrite(path("rgba.tif"), rgba, photometric="rgb", extrasamples=[2])
gray16 = random.randint(0, 65536, (19, 21)).astype(numpy.uint16)
tifffile.imwrite(path("gray16.tif"), gray16, photometric="minisblack")
(random.rand(20, 30) * 4 - 1).astype("<f4").tofile(path("f1.raw"))
(random.rand(20, 30, 3) * 4).astype("<f4").tofile(path("f3.raw"))
# raw2tiff writes the bits of each byte in reverse order: tiffcp puts them back
run("raw2tiff", "-w", "30", "-l", "20", "-d", "float", "-b", "1", path("f1.raw"), path("f1-raw.tif"))
run("raw2tiff", "-w", "30", "-l", "20", "-d", "float", "-b", "3", "-p", "rgb", path("f3.raw"), path("f3-raw.tif"))
for name in ("f1", "f3"):
    run("tiffcp", "-f", "msb2lsb", "-c", "none", path(name + "-raw.tif"), path(name + ".tif"))
    os.remove(path(name + ".raw"))
    os.remove(path(name + "-raw.tif"))

formats = {"rose": "RGBu8n", "gray": "Ru8n", "rose16": "RGBu16n", "logo": "RGBu8n", "rgba": "RGBAu8n", "gray16": "Ru16n", "f1": "Rf32", "f3": "RGBf32"}
sources = {name: tifffile.imread(path(name + ".tif")) for name in formats}

# compressions and predictors of every source
for source in ("rose", "gray", "rose16", "logo", "rgba", "gray16"):
    for compression in ("none", "lzw", "lzw:2", "zip", "zip:2", "packbits"):
        name = "%s-%s" % (source, compression.replace(":", ""))
        tiffcp_later(source, name, "-c", compression)
        expect(name, formats[source], [sources[source]])

# layouts: planes, tiles, strips of 7 rows, BigTIFF, big-endian
layouts = [
    ("rose-separate", "rose", ["-p", "separate", "-c", "lzw"]),
    ("rose-tiles", "rose", ["-t", "-w", "16", "-l", "16", "-c", "zip:2"]),
    ("rose-tiles-separate", "rose", ["-t", "-w", "32", "-l", "16", "-p", "separate"]),
    ("rose-r7", "rose", ["-r", "7", "-c", "packbits"]),
    ("rose-bigtiff", "rose", ["-8", "-c", "lzw:2"]),
    ("rose-bigtiff-tiles", "rose", ["-8", "-t", "-w", "16", "-l", "32"]),
    ("rose-big", "rose", ["-B", "-c", "zip"]),
    ("rose16-big", "rose16", ["-B", "-c", "lzw:2"]),
    ("rose16-big-none", "rose16", ["-B"]),
    ("gray16-big-r5", "gray16", ["-B", "-r", "5", "-c", "zip:2"]),
    ("f1-big", "f1", ["-B"]),
    ("f1-zip3", "f1", ["-c", "zip:3"]),
    ("f3-zip3", "f3", ["-c", "zip:3"]),
    ("f3-zip", "f3", ["-c", "zip"]),
    ("f3-lzw", "f3", ["-c", "lzw", "-t", "-w", "16", "-l", "16"]),
]
for name, source, options in layouts:
    tiffcp_later(source, name, *options)
    expect(name, formats[source], [sources[source]])

# big-endian floating-point prediction: libtiff's reading is the reference
tiffcp("f3", "f3-big-zip3", "-B", "-c", "zip:3", "-r", "3")
tiffcp("f3-big-zip3", "f3-big-zip3-decoded", "-c", "none")
expect("f3-big-zip3", "RGBf32", [tifffile.imread(path("f3-big-zip3-decoded.tif"))])

# floating-point prediction written by gdal, chunky and planar
for source, interleave in (("f1", "PIXEL"), ("f3", "PIXEL"), ("f3", "BAND")):
    name = "%s-gdal-%s" % (source, interleave.lower())
    later("gdal_translate", "-q", "-co", "COMPRESS=DEFLATE", "-co", "PREDICTOR=3", "-co", "INTERLEAVE=" + interleave, path(source + ".tif"), path(name + ".tif"))
    expect(name, formats[source], [sources[source]])

# JPEG strips: grey, and RGB without a colour transform
tiffcp("gray", "gray-jpeg", "-c", "jpeg", "-r", "16")
expect("gray-jpeg", "Ru8n", [numpy.asarray(Image.open(path("gray-jpeg.tif")))])
tiffcp("rose", "rose-jpegrgb", "-c", "jpeg:r", "-r", "16")
expect("rose-jpegrgb", "RGBu8n", [numpy.asarray(Image.open(path("rose-jpegrgb.tif")).convert("RGB"))])


# 1-bit grey, both polarities; 4-bit grey
for name, polarity in (("bilevel-black", "min-is-black"), ("bilevel-white", "min-is-white")):
    run(convert, "rose:", "-colorspace", "gray", "-threshold", "50%", "-depth", "1", "-define", "quantum:polarity=" + polarity, "-compress", "none", path(name + ".tif"))
    with tifffile.TiffFile(path(name + ".tif")) as tiff:
        page = tiff.pages[0]
        assert page.bitspersample == 1
        values = page.asarray().astype(numpy.uint8) * 255
        if page.photometric == 0:
            values = 255 - values
    expect(name, "Ru8n", [values])
run(convert, "rose:", "-colorspace", "gray", "-depth", "4", "-compress", "none", path("gray4.tif"))
expect("gray4", "Ru8n", [numpy.asarray(Image.open(path("gray4.tif")))])

def expect_palette(name, indices, colormap):
    rgb = colormap[:, indices].transpose(1, 2, 0)
    if colormap.max() > 255:
        expect(name, "RGBu16n", [rgb.astype(numpy.uint16)])
    else:
        expect(name, "RGBu8n", [rgb.astype(numpy.uint8)])


# palettes of 8 bits with 16-bit and with 8-bit colour maps, and of 4 bits
for name, top, compression in (("palette8-wide", 65536, None), ("palette8-narrow", 256, "zlib")):
    colormap = random.randint(0, top, (3, 256)).astype(numpy.uint16)
    indices = random.randint(0, 256, (15, 22)).astype(numpy.uint8)
    tifffile.imwrite(path(name + ".tif"), indices, photometric="palette", colormap=colormap, compression=compression)
    expect_palette(name, indices, colormap)
for name, colors, depth in (("rose-palette8", "50", "8"), ("rose-palette4", "16", "4")):
    run(convert, "rose:", "-dither", "None", "-colors", colors, "-type", "Palette", "-depth", depth, "-compress", "lzw", path(name + ".tif"))
    with tifffile.TiffFile(path(name + ".tif")) as tiff:
        assert tiff.pages[0].bitspersample == int(depth)
        expect_palette(name, numpy.asarray(Image.open(path(name + ".tif"))), tiff.pages[0].colormap)

# a tiled pyramid: every level in its own directory
run("maketx", path("rose.tif"), "-o", path("rose-maketx.tif"))
with tifffile.TiffFile(path("rose-maketx.tif")) as tiff:
    expect("rose-maketx", "RGBu8n", [page.asarray() for page in tiff.pages])


# refused: JPEG in YCbCr
tiffcp_later("rose", "rose-ycbcr", "-c", "jpeg", "-r", "16")

# metadata: orientation and resolution tags, EXIF and GPS directories
tiffcp("rose", "meta", "-c", "lzw")
for tag, value in (("274", "6"), ("282", "300"), ("283", "300"), ("296", "2")):
    run("tiffset", "-s", tag, value, path("meta.tif"))
run("exiftool", "-q", "-overwrite_original", "-ExposureTime=1/200", "-FNumber=2.8", "-GPSLatitude=52.5", "-GPSLatitudeRef=N", path("meta.tif"))

finish()
with open(path("manifest.txt"), "w") as file:
    file.write("\n".join(manifest) + "\n")
