# Times Pillow's decoding of a DDS file: prints the seconds of one decode, the
# best of a few runs.
import sys
import time

from PIL import Image

best = None
for _ in range(5):
    start = time.perf_counter()
    with Image.open(sys.argv[1]) as image:
        image.load()
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(best)
