# Decodes a DDS file with Pillow and writes its pixels, in Pillow's mode, raw.
import sys

from PIL import Image

with Image.open(sys.argv[1]) as image:
    image.load()
    with open(sys.argv[2], "wb") as output:
        output.write(image.tobytes())
