#!/usr/bin/python3
# Writes the seeds of the VKShader target: the shader stage fixtures of the
# Vulkan tests (tests/foundation/vulkan/shaders), built by glslangValidator
# for Vulkan 1.2. Run once; the seeds are kept in the tree.
import os
import subprocess
import sys

root = os.path.dirname(os.path.abspath(__file__))
shaders = os.path.join(root, "..", "foundation", "vulkan", "shaders")
corpus = os.path.join(root, "corpus", "vkshader")
os.makedirs(corpus, exist_ok=True)
for name in sorted(os.listdir(shaders)):
    base, stage = name.rsplit(".", 1)
    # stage.<stage> gives <stage>.spv, any other file <name>_<stage>.spv
    output = os.path.join(corpus, (stage if base == "stage" else base + "_" + stage) + ".spv")
    if subprocess.call(["glslangValidator", "--target-env", "vulkan1.2", "-o", output, os.path.join(shaders, name)], stdout=subprocess.DEVNULL) != 0:
        sys.exit("can't build " + name)
