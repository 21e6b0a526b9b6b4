#!/usr/bin/python3
# Decodes a saved kernel, pipeline or traversal record at the documented
# offsets and prints one "name value" line per field (arrays space-separated).
import struct
import sys

MASK_KINDS = [
    # name, capacity, second array, its element format
    ("sampler", 16, "arrays", "B"),
    ("texture", 32, "arrays", "B"),
    ("surface", 16, "arrays", "B"),
    ("uniform", 16, "flags", "I"),
    ("storage", 32, "flags", "I"),
    ("tracing", 8, None, None),
    ("texel", 8, None, None),
]
KERNEL_KINDS = [
    ("sampler", 16, "arrays", "B"),
    ("texture", 32, "arrays", "B"),
    ("surface", 16, "arrays", "B"),
    ("uniform", 16, "flags", "I"),
    ("storage", 32, "flags", "I"),
]


def array(data, offset, count, code):
    values = struct.unpack_from("<%d%s" % (count, code), data, offset)
    return " ".join(str(v) for v in values), offset + struct.calcsize("<%d%s" % (count, code))


def mask_section(data, out):
    offset = 0
    for name, capacity, second, code in MASK_KINDS:
        out["num_%ss" % name], out["%s_offset" % name] = data[offset], data[offset + 1]
        out["%s_masks" % name], offset = array(data, offset + 2, capacity, "I")
        if second:
            out["%s_%s" % (name, second)], offset = array(data, offset, capacity, code)
    assert offset == 782, offset
    out["num_tables"], out["table_offset"] = data[782], data[783]
    out["table_types"], _ = array(data, 784, 8, "I")
    out["table_sizes"], _ = array(data, 816, 8, "I")
    out["table_masks"], _ = array(data, 848, 8, "I")
    out["table_flags"], _ = array(data, 880, 8, "I")
    return 912


def kernel_section(data, out):
    offset = 0
    for name, capacity, second, code in KERNEL_KINDS:
        out["num_%ss" % name], out["%s_offset" % name] = data[offset], data[offset + 1]
        out["%s_%s" % (name, second)], offset = array(data, offset + 2, capacity, code)
    assert offset == 266, offset
    for i, name in enumerate(["num_tracings", "tracing_offset", "num_texels", "texel_offset", "num_tables", "table_offset"]):
        out[name] = data[266 + i]
    out["table_types"], _ = array(data, 272, 8, "I")
    out["table_sizes"], _ = array(data, 304, 8, "I")
    out["table_flags"], _ = array(data, 336, 8, "I")
    return 368


def pipeline(data, out):
    mask_section(data, out)
    n = data[912]
    out["num_attributes"] = n
    for i in range(n):
        out["attribute%d" % i] = " ".join(str(b) for b in data[913 + 6 * i:919 + 6 * i])
    a = 913 + 6 * n
    for i, name in enumerate(["primitive", "fill_mode", "cull_mode", "front_mode"]):
        out[name] = data[a + i]
    out["depth_bias"], out["depth_slope"], out["depth_clamp"] = struct.unpack_from("<3f", data, a + 4)
    for i, name in enumerate(["multisample", "sample_mask", "depth_clip", "depth_replace", "scissor_test", "raster_discard",
                              "sample_shading", "alpha_to_coverage", "multisample_raster", "conservative_raster"]):
        out[name] = data[a + 16 + i]
    t = data[a + 26]
    out["num_targets"] = t
    for j in range(t):
        out["target%d" % j] = " ".join(str(b) for b in data[a + 27 + 8 * j:a + 35 + 8 * j])
    b = a + 27 + 8 * t
    out["num_viewports"], out["num_clip_distances"] = data[b], data[b + 1]
    out["depth_mask"], out["depth_format"], out["depth_func"] = data[b + 2], data[b + 3], data[b + 4]
    out["stencil_back"] = " ".join(str(v) for v in data[b + 5:b + 10])
    out["stencil_front"] = " ".join(str(v) for v in data[b + 10:b + 15])
    assert len(data) == 955 + 6 * n + 8 * t, len(data)


def main():
    kind, path = sys.argv[1], sys.argv[2]
    data = open(path, "rb").read()
    out = {"size": len(data)}
    if kind == "kernel":
        kernel_section(data, out)
        out["group_size"] = " ".join(str(v) for v in struct.unpack_from("<3H", data, 368))
        assert len(data) == 374
    elif kind == "traversal":
        mask_section(data, out)
        out["recursion_depth"] = struct.unpack_from("<H", data, 912)[0]
        assert len(data) == 914
    else:
        pipeline(data, out)
    for key, value in out.items():
        print(key, value)


main()
