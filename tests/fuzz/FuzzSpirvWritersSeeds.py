#!/usr/bin/python3
# Writes the seeds of the SpirvWriters target: the shaders of the GLSL writer
# tests (every stage) and the CUDA writer's compute kernels, made by glslangValidator for Vulkan 1.0 and 1.2, each
# under 4 KB. Run once; the seeds are kept in the tree.
import glob
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus", "spirvwriters")
os.makedirs(output, exist_ok=True)
with tempfile.TemporaryDirectory() as directory:
    sources = {}
    # the writer tests' shaders, and compute kernels with images and atomics for the CUDA writer
    for path in sorted(glob.glob(os.path.join(here, "..", "format", "glsl", "*.*")) + glob.glob(os.path.join(here, "..", "format", "cuda", "*.comp"))):
        with open(path) as file:
            sources[os.path.basename(path)] = file.read()
    for name, source in sources.items():
        stem, stage = name.rsplit(".", 1)
        path = os.path.join(directory, name)
        with open(path, "w") as file:
            file.write(source)
        for env in ("vulkan1.0", "vulkan1.2"):
            target = os.path.join(output, "%s-%s-%s.spv" % (stem, stage, env.replace(".", "")))
            result = subprocess.run(["glslangValidator", "-V", "--target-env", env, path, "-o", target], stdout=subprocess.DEVNULL)
            if result.returncode != 0:
                if os.path.exists(target):
                    os.remove(target)
                continue
            if os.path.getsize(target) > 4096:
                print("seed above 4 KB:", target)
                os.remove(target)
