#!/usr/bin/python3
# Resizes a raw 8-bit RGB image with Pillow for TestImageResize.cpp.
# Usage: TestImageResizePeer.py FILTER SRC_WIDTH SRC_HEIGHT WIDTH HEIGHT INPUT OUTPUT
# FILTER: nearest, box, bilinear, bicubic, lanczos, max3, min3 (3x3 rank filter,
# then the centre of every 3x3 block), linearbox (box on x^2.2 floats).
import sys

import numpy as np
from PIL import Image, ImageFilter

name, sw, sh, dw, dh, src, dest = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6], sys.argv[7]
with open(src, 'rb') as f:
    pixels = np.frombuffer(f.read(), dtype=np.uint8).reshape(sh, sw, 3)
image = Image.fromarray(pixels, 'RGB')
filters = {'nearest': Image.NEAREST, 'box': Image.BOX, 'bilinear': Image.BILINEAR, 'bicubic': Image.BICUBIC, 'lanczos': Image.LANCZOS}
if name in filters:
    out = np.asarray(image.resize((dw, dh), filters[name]))
elif name in ('max3', 'min3'):
    ranked = image.filter(ImageFilter.MaxFilter(3) if name == 'max3' else ImageFilter.MinFilter(3))
    out = np.asarray(ranked.resize((dw, dh), Image.NEAREST))
elif name == 'linearbox':
    channels = []
    for c in range(3):
        linear = Image.fromarray((pixels[:, :, c].astype(np.float32) / 255.0) ** 2.2, 'F')
        reduced = np.asarray(linear.resize((dw, dh), Image.BOX))
        channels.append(np.clip(np.maximum(reduced, 0.0) ** (1.0 / 2.2) * 255.0, 0, 255))
    out = np.stack(channels, axis=2).astype(np.uint8)
else:
    sys.exit('unknown filter ' + name)
with open(dest, 'wb') as f:
    f.write(np.ascontiguousarray(out, dtype=np.uint8).tobytes())
