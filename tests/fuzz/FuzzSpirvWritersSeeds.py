#!/usr/bin/python3
# Writes the seeds of the SpirvWriters target: the shaders of the GLSL writer
# tests (every stage) and the CUDA writer's compute kernels, made by glslangValidator for Vulkan 1.0 and 1.2, each
# under 4 KB, and two large ones for Vulkan 1.2: constructs nested 400 deep, and 10^4 swizzles of one value
# in a row assembled by spirv-as.
# Run once; the seeds are kept in the tree.
import glob
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))


def swizzles(count):
    # a chain of shuffles of one vector, as a compiler writes v.wzyx.yxz... (glslang folds
    # them into one): swizzles of every width in a cycle that starts and ends with four components
    cycle = [(4, [3, 2, 1, 0]), (3, [1, 0, 2]), (3, [2, 0, 1]), (2, [1, 0]), (4, [1, 0, 1, 0]), (4, [2, 3, 0, 1])]
    text = ("OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint GLCompute %main \"main\" %b\n"
            "OpExecutionMode %main LocalSize 1 1 1\nOpDecorate %B Block\nOpMemberDecorate %B 0 Offset 0\n"
            "OpMemberDecorate %B 1 Offset 16\nOpDecorate %b DescriptorSet 0\nOpDecorate %b Binding 0\n"
            "%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n%int = OpTypeInt 32 1\n"
            "%v2 = OpTypeVector %float 2\n%v3 = OpTypeVector %float 3\n%v4 = OpTypeVector %float 4\n"
            "%B = OpTypeStruct %v4 %v4\n%pB = OpTypePointer StorageBuffer %B\n%pv4 = OpTypePointer StorageBuffer %v4\n"
            "%b = OpVariable %pB StorageBuffer\n%c0 = OpConstant %int 0\n%c1 = OpConstant %int 1\n"
            "%main = OpFunction %void None %fn\n%l = OpLabel\n%p = OpAccessChain %pv4 %b %c0\n%s0 = OpLoad %v4 %p\n")
    for i in range(count):
        width, selectors = cycle[i % len(cycle)]
        text += "%%s%d = OpVectorShuffle %%v%d %%s%d %%s%d %s\n" % (i + 1, width, i, i, " ".join(map(str, selectors)))
    return text + "%%q = OpAccessChain %%pv4 %%b %%c1\nOpStore %%q %%s%d\nOpReturn\nOpFunctionEnd\n" % count


def nesting(depth):
    # an if, a loop and a switch in turn, each inside the one before
    opened, closed = "", ""
    for level in range(depth):
        kind = level % 3
        if kind == 0:
            opened += "if(v[%d] > %d.0) {\n" % (level % 4, level)
        elif kind == 1:
            opened += "for(uint i%d = 0u; i%d < 2u; i%d++) {\n" % (level, level, level)
        else:
            opened += "switch(s & 3u) {\ncase 0u: s += 1u; break;\ndefault: {\n"
            closed = "}\n" + closed
        closed = "}\n" + closed
    return ("#version 450\nlayout(local_size_x = 1) in;\nlayout(std430, binding = 0) buffer B { vec4 v; uint r; };\n"
            "void main() {\nuint s = 0u;\n%ss += 7u;\n%sr = s;\n}\n" % (opened, closed))


large = {"nesting.comp": nesting(400)}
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
    # the large seeds, kept whatever their size
    for name, source in large.items():
        stem, stage = name.rsplit(".", 1)
        path = os.path.join(directory, name)
        with open(path, "w") as file:
            file.write(source)
        target = os.path.join(output, "%s-%s-vulkan12.spv" % (stem, stage))
        subprocess.run(["glslangValidator", "-V", "--target-env", "vulkan1.2", path, "-o", target], check=True, stdout=subprocess.DEVNULL)
    path = os.path.join(directory, "swizzles.spvasm")
    with open(path, "w") as file:
        file.write(swizzles(10002))
    target = os.path.join(output, "swizzles-comp-vulkan12.spv")
    subprocess.run(["spirv-as", "--target-env", "vulkan1.2", path, "-o", target], check=True)
    subprocess.run(["spirv-val", "--target-env", "vulkan1.2", target], check=True)
