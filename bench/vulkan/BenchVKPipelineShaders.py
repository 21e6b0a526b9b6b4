#!/usr/bin/python3
# Writes BenchVKPipelineShaders.h: the pipeline-creation benchmark's stages
# (shaders/pipeline.*) as SPIR-V words by glslangValidator for Vulkan 1.0.
# Run once; the header is kept in the tree.
import os
import subprocess
import sys
import tempfile

root = os.path.dirname(os.path.abspath(__file__))
lines = ["// Written by BenchVKPipelineShaders.py from shaders/pipeline.vert and .frag.", "#pragma once", "", "#include <cstdint>", ""]
for stage, name in (("vert", "pipeline_vertex_words"), ("frag", "pipeline_fragment_words")):
    with tempfile.TemporaryDirectory() as directory:
        output = os.path.join(directory, "stage.spv")
        if subprocess.call(["glslangValidator", "-V", "--target-env", "vulkan1.0", "-o", output, os.path.join(root, "shaders", "pipeline." + stage)], stdout=subprocess.DEVNULL) != 0:
            sys.exit("can't build pipeline." + stage)
        data = open(output, "rb").read()
    words = [int.from_bytes(data[i:i + 4], "little") for i in range(0, len(data), 4)]
    lines.append("constexpr uint32_t %s[] = {" % name)
    for i in range(0, len(words), 8):
        lines.append("\t" + " ".join("0x%08x," % word for word in words[i:i + 8]))
    lines.append("};")
    lines.append("")
open(os.path.join(root, "BenchVKPipelineShaders.h"), "w").write("\n".join(lines))
