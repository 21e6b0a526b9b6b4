# Mipmap count and memory of textures, written out from their definitions
# alone, for the texture tests to compare with. Reads one case a line:
#   type width height depth layers mipmaps_flag pixel_size block_width block_height block_size
# (type 1 2D, 2 3D, 3 cube; a block format has pixel size 0) and prints
#   mipmaps memory
import sys

for line in sys.stdin:
    if not line.strip():
        continue
    kind, width, height, depth, layers, flag, pixel, bw, bh, bsize = (int(v) for v in line.split())
    if kind != 2:
        depth = 1
    else:
        layers = 1
    faces = 6 if kind == 3 else 1
    largest = max(width, height, depth)
    mipmaps = 1
    if flag and largest >= 2:
        mipmaps = largest.bit_length()
    memory = 0
    for m in range(mipmaps):
        w = max(width >> m, 1)
        h = max(height >> m, 1)
        d = max(depth >> m, 1)
        if pixel:
            memory += pixel * w * h * d
        else:
            memory += bsize * -(-w // bw) * -(-h // bh) * d
    print(mipmaps, memory * faces * layers)
