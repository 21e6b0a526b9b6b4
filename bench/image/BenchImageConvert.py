#!/usr/bin/python3
# numpy timings of the conversions of BenchImageConvert.cpp on a 4096 x 4096
# RGBA image, run by hand (python3-numpy): median of five runs in ms.
import time
import numpy as np

n = 4096 * 4096 * 4
u8 = ((np.arange(n, dtype=np.uint64) * 7 + (np.arange(n, dtype=np.uint64) >> 12)) & 255).astype(np.uint8)
f32 = ((np.arange(n, dtype=np.uint64) % 4099).astype(np.float32) / np.float32(1024) - np.float32(2))
table = np.arange(256, dtype=np.float32) / np.float32(255)
table = (np.where(table >= 0.04045, ((table + 0.055) / 1.055) ** 2.4, table / 12.92) * 65535).astype(np.uint16)
alpha = (np.arange(256, dtype=np.uint32) * 257).astype(np.uint16)
colour = (np.arange(n) % 4) != 3

def run(name, func):
    times = []
    for _ in range(5):
        t = time.perf_counter()
        func()
        times.append((time.perf_counter() - t) * 1000)
    print('%-12s %8.1f ms' % (name, sorted(times)[2]))

run('u8 to f32', lambda: u8.astype(np.float32) * np.float32(1 / 255))
run('f32 to f16', lambda: np.clip(f32, -65504, 65504).astype(np.float16))
run('sRGB to u16', lambda: np.where(colour, table[u8], alpha[u8]))
