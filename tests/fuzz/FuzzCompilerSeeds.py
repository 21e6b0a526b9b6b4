#!/usr/bin/python3
# Writes the seeds of the Compiler target: the first byte is the stage
# (Shader::Type minus one), the rest a small shader of declarations and
# simple bodies. Run once; the seeds are kept in the tree.
import os
import sys

seeds = {
    "vertex": (0, "#version 450\nlayout(location = 0) in vec3 position;\nlayout(location = 0) out vec4 color;\n"
                  "layout(binding = 0) uniform Transform { mat4 projection; layout(row_major) mat3x4 model; } transform;\nvoid main() { return; }\n"),
    "control": (1, "layout(vertices = 3) out;\nvoid main() {}\n"),
    "evaluate": (2, "layout(triangles, equal_spacing, cw) in;\nvoid main() {}\n"),
    "geometry": (3, "layout(points, invocations = 2) in;\nlayout(line_strip, max_vertices = 4) out;\nvoid main() {}\n"),
    "fragment": (4, "layout(location = 0) out vec4 color;\nlayout(binding = 1) uniform sampler2D image;\n"
                    "layout(binding = 2, rgba8) uniform writeonly image2D target;\nvoid main() { discard; }\n"),
    "compute": (5, "#extension GL_EXT_shader_explicit_arithmetic_types : require\nlayout(local_size_x = 8 * 8, local_size_y = 1 << 1) in;\n"
                   "struct Light { vec3 position; float range; };\nlayout(binding = 0, std430) buffer Lights { Light lights[]; };\n"
                   "const int count = 0x10 + 010;\nconst vec3 axis = normalize(vec3(3.0, 4.0, 0.0));\nshared float cache[count];\n"
                   "float helper(float x, inout vec2 y);\n"
                   "void main() {\n\tconst float scale = radians(180.0) / 2.0;\n\tvec4 v = vec4(scale), w = vec4(1.0, 2.0, 3.0, 4.0);\n\tint64_t big = 5000000000l;\n}\n"),
    "task": (6, "layout(local_size_x = 32) in;\ntaskPayloadSharedEXT uint payload;\nvoid main() {}\n"),
    "mesh": (7, "layout(local_size_x = 1) in;\nlayout(triangles, max_vertices = 3, max_primitives = 1) out;\nvoid main() {}\n"),
    "raygen": (8, "layout(binding = 0) uniform accelerationStructureEXT scene;\nvoid main() {}\n"),
    "callable": (13, "void main() {}\n"),
    "error": (4, "layout(binding = 0) uniform B { bool flag; };\nvoid main() { float x = 1.0 }\n"),
}

# specialization constants in 16-bit storage, and a store into a constant (refused)
seeds.update({
    "specialization-constants": (5, "layout(local_size_x = 1) in;\nlayout(constant_id = 3) const uint count = 4u;\nlayout(constant_id = 1) const bool enabled = true;\n"
                                    "layout(binding = 0) buffer Data { float16_t halves[2]; uint values[]; };\n"
                                    "void main() {\n\tif(enabled) values[0] = count * 2u;\n\thalves[1] = float16_t(count) * halves[0];\n}\n"),
    "constant-store": (4, "void main() {\n\tconst float a[2] = float[2](1.0, 2.0);\n\ta[1] = 3.0;\n}\n"),
})

# control flow, calls, constructors and built-in variables
seeds.update({
    "loops": (5, "layout(local_size_x = 1) in;\nlayout(binding = 0) buffer Data { int values[]; };\n"
                 "void main() {\n\tint s = 0;\n\tfor(int i = 0; i < 8; i++) { if(i == 3) continue; s += i; }\n"
                 "\t[[unroll]] while(s > 0) { s -= 3; if(s == 1) break; }\n\tdo { s++; } while(s < 4);\n\tvalues[0] = s;\n}\n"),
    "switch": (4, "layout(location = 0) out vec4 color;\nvoid main() {\n\tint x = int(gl_FragCoord.x);\n"
                  "\tswitch(x & 3) {\n\t\tcase 0: { color = vec4(1.0); break; }\n\t\tcase 1:\n\t\tcase 1 << 1: color = vec4(0.5);\n"
                  "\t\tdefault: discard;\n\t}\n}\n"),
    "calls": (5, "layout(local_size_x = 4) in;\nshared float cache[4];\nfloat f(uint x) { return float(x); }\n"
                 "void g(inout float v, out int w) { v += 1.0; w = 2; }\ninline float h(float x) { return x * x + 1.0; }\n"
                 "void main() {\n\tint w;\n\tg(cache[gl_LocalInvocationIndex], w);\n\tfloat r = h(f(gl_LocalInvocationIndex)) + f(1.0);\n}\n"),
    "constructors": (5, "layout(local_size_x = 1) in;\nstruct S { vec2 a; float b; };\nvoid main() {\n\tvec4 v = vec4(1.0);\n"
                        "\tmat2 m = mat2(v);\n\tmat3 n = mat3(mat4(2.0));\n\tmat2 p = mat2(v.x, v.y, v.zw);\n\tS s = S(v.xy, m[1].x);\n"
                        "\tconst int lut[3] = int[3](1, 2, 3);\n\tvec3 w = vec3(v) * float(lut[gl_WorkGroupID.x % 3u]);\n}\n"),
    "builtins": (3, "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
                    "void main() {\n\tgl_Position = gl_in[0].gl_Position + vec4(float(gl_PrimitiveIDIn));\n\tgl_PointSize = 1.0;\n}\n"),
})

# expressions, swizzles, assignments and buffer references
buffers = ("layout(local_size_x = 1) in;\nstruct Item { float a; int b; vec2 c; };\n"
           "layout(binding = 0, std430) buffer Data { vec4 v; vec2 w; float f; int i; uint u; mat4 m; float list[8]; uint words[]; };\n")
seeds.update({
    "expressions": (5, buffers + "void main() {\n\tbool a = f < 1.0, b = !(i != 2) && a || u >= 3u;\n\tf = a ? f * 2.0 : b ? -f : (f + 1.0) / 3.0;\n"
                       "\ti = (i << 2) >> 1 ^ ~i | i & 7 % 3;\n\tint k = 0, n = 0;\n\tn = (k = 3) + k++ - --k;\n\tu = u / 2 + u % 10 + list.length() + v.length();\n}\n"),
    "swizzles": (5, buffers + "void main() {\n\tv.zx = w;\n\tv.xy *= 2.0;\n\tvec3 t = f.xxx + v.rgb * v.stp;\n\tv.w = t.z;\n\tm *= m;\n\tv *= m;\n\tv = m * v + v * m;\n\tbool e = v == v;\n}\n"),
    "assignments": (5, buffers + "void main() {\n\tfloat a, b;\n\ta = b = f;\n\ti += int(f);\n\ti >>= 1;\n\tu <<= 2u;\n\tu |= 1u;\n\ti++;\n\tf--;\n\tlist[i & 7] = a + b;\n}\n"),
    "references": (5, buffers + "void main() {\n\tItem &r = Item(words, u);\n\tf = r.a + float(r.b) + r.c.y;\n\tr.c = w;\n\tItem &q = Item(words, 4u), &p = Item(words, 8u);\n\tq.a = p.a;\n}\n"),
})

# inputs that once compiled into invalid modules
seeds.update({
    "shared-location": (4, "layout(location = 0) out vec4 color, second;\nvoid main() {}\n"),
    "location-without-value": (4, "layout(location) out vec4 color;\nvoid main() {}\n"),
    "array-length": (5, "layout(local_size_x = 1) in;\nvoid main() {\n\tconst int lut[4] = int[3](1, 2, 3);\n}\n"),
    "interpolate-offset": (4, "layout(location = 0) in vec4 color;\nlayout(location = 0) out vec4 result;\n"
                              "void main() {\n\tresult = interpolateAtOffset(color, vec4(0.5)) + interpolateAtSample(color, 0.5);\n}\n"),
    "array-size-text": (5, buffers + "void main() {\n\tf = vec3(f)[i] + float[@](1.0, 2.0, f)[u];\n}\n"),
    "nested-bool": (5, "layout(local_size_x = 1) in;\nstruct S { bool b; int i; };\nlayout(binding = 0) buffer B { S s[2]; int r; };\n"
                       "void main() { r = s[1].b ? 1 : 0; }\n"),
    "array-elements": (5, buffers + "void main() {\n\tf = vec3(f)[i] + float[](1.0, 2.0, + v)[3] + float[](1.0, f)[2];\n}\n"),
    "matrix-to-scalar": (5, buffers + "struct Pose { float a; mat4 b; };\nvoid main() {\n\tPose &r = Pose(words, u);\n\tf = r.a + float(r.b) + vec2(m).y;\n}\n"),
    "const-block": (5, "layout(local_size_x = 1) in;\nlayout(binding = 0, std430) const buffer Data { float f; };\nvoid main() { f = 1.0; }\n"),
    "callable-input": (12, "layout(location = 5) in vec4 color;\nlayout(location = 0) out vec4 result;\nvoid main() {\n\tresult = interpolateAtCentroid(color);\n}\n"),
    "matrix-scalar": (5, "layout(local_size_x = 1) in;\nvoid main() {\n\tvec4 v = vec4(1.0);\n\tmat2 m = float(v);\n\tmat3 n = mat3(v.x);\n}\n"),
})

# matrices column by column, shifts, "^^", indices of values, bools of blocks and GLSL.std.450
seeds.update({
    "matrices": (5, buffers + "void main() {\n\tmat4 n = -(m + 1.0) / m - 2.0;\n\tn -= m;\n\tbool e = n == m || n != m;\n"
                    "\tmat2x3 a = mat2x3(1.0);\n\ta *= mat2(2.0);\n\tmat4 s = e ? n : m;\n\ti = i >> u << 1u;\n}\n"),
    "indices": (5, buffers + "void main() {\n\tf = vec3(f)[i] + float[](1.0, 2.0, f)[u] + mat3(2.0)[1].y + (v + v)[3];\n"
                   "\tbool a = f < 1.0, b = a ^^ f > 2.0 && a;\n}\n"),
    "bools": (5, "layout(local_size_x = 1) in;\nlayout(binding = 0) buffer Flags { bool flag; bvec2 pair; bool list[2]; int i; } flags;\n"
                 "layout(binding = 1) uniform Settings { bool enabled; };\nvoid invert(inout bool b) { b = !b; }\n"
                 "void main() {\n\tflags.flag = enabled && flags.pair.y;\n\tflags.list[flags.i] = !flags.list[1];\n\tinvert(flags.pair.x);\n}\n"),
    "extended": (4, "layout(location = 0) in vec4 color;\nlayout(location = 1) flat in int index;\nlayout(location = 0) out vec4 result;\n"
                    "void main() {\n\tint e;\n\tvec2 whole;\n\tresult = clamp(color, 0.0, 1) + mix(color, color.wzyx, color.x < 0.5) + interpolateAtOffset(color, vec2(0.5));\n"
                    "\tresult.x += frexp(color.x, e) + length(modf(color.xy, whole)) + sin(1.0) + float(abs(index) + findMSB(uint(index)));\n}\n"),
})

# built-in functions: textures, images, atomics, barriers, subgroups and helpers
samplers = ("layout(binding = 0) uniform sampler2D s;\nlayout(binding = 1) uniform sampler2DShadow sd;\n"
            "layout(binding = 2, r32ui) uniform uimage2D counts;\nlayout(binding = 3) writeonly uniform image2D target;\n"
            "layout(binding = 4) uniform texture2D t;\nlayout(binding = 5) uniform sampler smp;\n"
            "layout(location = 0) in vec4 uvw;\nlayout(location = 1) flat in uint index;\nlayout(location = 0) out vec4 result;\n")
seeds.update({
    "textures": (4, samplers + "void main() {\n\tvec4 texel;\n\tresult = texture(s, uvw.xy, 1.0) + textureOffset(s, uvw.xy, ivec2(1, 0)) + textureGather(s, uvw.xy, 2)\n"
                    "\t\t+ textureLod(sampler2D(t, smp), uvw.xy, 0.0) + texelFetch(s, ivec2(index), 0) + vec4(textureProj(sd, uvw), texture(sd, uvw.xyz), 0.0, 0.0);\n"
                    "\tint code = sparseTexture(s, uvw.xy, texel);\n\tivec2 size = textureSize(s, 0) + imageSize(target);\n"
                    "\timageStore(target, size, texel + vec4(float(code)));\n\tresult.x += float(imageAtomicAdd(counts, ivec2(nonuniformEXT(index)), 1u));\n}\n"),
    "atomics": (5, "layout(local_size_x = 8) in;\nlayout(binding = 0, std430) buffer Data { uint count; int values[]; };\nshared int total;\n"
                   "void main() {\n\tatomicAdd(count, 1);\n\tint old = atomicCompSwap(values[0], 0, 2) + atomicMax(total, values[1]);\n"
                   "\tmemoryBarrierShared();\n\tbarrier();\n\tgroupMemoryBarrier();\n\tvalues[2] = old + atomicExchange(total, 3);\n}\n"),
    "subgroups": (5, "#extension GL_KHR_shader_subgroup_arithmetic : enable\nlayout(local_size_x = 8) in;\n"
                     "layout(binding = 0, std430) buffer Data { float f; int i; uint u; uvec4 bits; };\n"
                     "void main() {\n\tbits = subgroupBallot(f > 0.0);\n\tu = subgroupBallotBitCount(bits) + uint(subgroupElect());\n"
                     "\tf = subgroupAdd(f) + subgroupShuffle(f, u) + subgroupQuadSwapHorizontal(f);\n\ti = subgroupClusteredMax(i, 4u) + subgroupExclusiveOr(i);\n"
                     "\tsubgroupBarrier();\n}\n"),
    "helpers": (5, buffers + "void main() {\n\tbvec4 n = isnan(v);\n\tv = mod(v, 2.0) + vec4(dot(v.xyz, w.xyy));\n\tm = outerProduct(v, v) + transpose(m);\n"
                   "\ti = bitCount(u) + floatBitsToInt(f) + bitfieldExtract(i, 1, 3);\n\tbool e = any(equal(v, v)) && all(lessThan(w, w));\n}\n"),
    "geometry-emit": (3, "layout(points) in;\nlayout(points, max_vertices = 2) out;\nvoid main() {\n\tEmitVertex();\n\tEndPrimitive();\n}\n"),
    "parameters": (5, "layout(local_size_x = 1) in;\nlayout(binding = 0) buffer Data { int values[]; };\nvoid bump(inout int v) { v += 3; }\n"
                      "int f(int x, ivec2 v, int n) {\n\tint s = 0;\n\tfor(int k = 0; k < n; k++) { s += x + v.y; x = x * 2 - k; v.y += s; bump(x); }\n"
                      "\twhile(n-- > 0) { s += x; ++x; }\n\tv[n & 1]++;\n\treturn s + x++ + v.x;\n}\n"
                      "void main() {\n\tvalues[0] = f(values[1], ivec2(values[2]), 4);\n}\n"),
    # a structure named as a type: refused, it took the place of void in main's type
    "structure-named-as-type": (5, "layout(local_size_x = 1) in;\nstruct void { float a; int b; vec2 c; };\n"
                                   "layout(binding = 0, std430) buffer Data { vec4 v; mat4 m; };\nvoid main() {\n\tmat4 n = -(m + 1.0) / m - 2.0;\n}\n"),
    # a sparse gather without its texel: refused, it read an argument past the list
    "sparse-gather-without-texel": (5, "layout(local_size_x = 1) in;\nvoid main() {\n\tsparseTextureGatherOffsets(1, 2, 3);\n}\n"),
    # a vector returned from an int function: refused, the module returned it as it was
    "return-vector-from-int": (5, "layout(local_size_x = 1) in;\nlayout(binding = 0) buffer Data { int values[]; };\nvoid bump(inout int v) { v += 3; }\n"
                                  "int f(int x, ivec2 v, int n) {\n\tint s = 0;\n\tfor(int k = 0; k < n; k++) { s += x + v.y; x = x * 2 - k; v.y += s; bump(x); }\n"
                                  "\twhile(n-- > 0) { s += x; ++x; }\n\tv[n & 1]++;\n\treturn s + x++ + v/x;\n}\n"
                                  "void main() {\n\tvalues[0] = f(values[1], ivec2(values[2]), 4);\n}\n"),
    # a switch on an ivec2: refused, the module switched on the vector
    "switch-vector-selector": (5, "layout(local_size_x = 1) in;\nlayout(binding = 0) buffer Data { int values[]; };\n\n"
                                  "void main() {\n\tivec2 v = ivec2(values[1]); switch(v) { case 1: values[0] = 1; }\n}\n"),
    # a structure as an if condition: refused, the module branched on it
    "if-structure-condition": (5, "layout(local_size_x = 1) in;\nlayout(binding = 0) buffer Data { int values[]; };\nstruct S { int a; };\n"
                                  "void main() {\n\tS s = S(values[1]);\n\tif(s) values[0] = 1;\n\twhile(s.a > 0) { s.a--; }\n}\n"),
})

# many functions: prototypes, overloads and a chain of calls, each found by its name
seeds["function-chain"] = (5, "layout(local_size_x = 1) in;\nlayout(binding = 0) buffer Data { int values[]; };\n"
                              + "".join("int f%d(int x);\n" % i for i in range(0, 64, 2))
                              + "int f0(int x) { return x + 1; }\nint f0(float x) { return int(x); }\n"
                              + "".join("int f%d(int x) { return f%d(x) + %d; }\n" % (i, i - 1, i) for i in range(1, 64))
                              + "void main() {\n\tvalues[0] = f63(values[1]) + f0(1.5);\n}\n")

# nesting past the bounds, each a crash or an invalid module before: chained assignments
# (the native stack), constructors in a constant (the same), a switch ending in a switch
# (one merge block for both) and a chain of structures deeper than a module may nest them
compute = "layout(local_size_x = 1) in;\nlayout(binding = 0) buffer Data { float values[]; };\n"
seeds.update({
    "assignment-chain": (5, compute + "void main() {\n\tfloat a = 0.0;\n\tvalues[0] = " + "a = " * 10000 + "1.0;\n}\n"),
    "compound-assignment-chain": (5, compute + "void main() {\n\tfloat a = 0.0;\n\tvalues[0] = " + "a += " * 10000 + "1.0;\n}\n"),
    "nested-constant": (5, compute + "const float c = " + "float(" * 2000 + "1.0" + ")" * 2000 + ";\nvoid main() {}\n"),
    "nested-switch": (5, compute + "void main() {\n\tswitch(int(values[0])) { case 0: switch(int(values[1])) { case 0: } }\n}\n"),
    "structure-chain": (5, compute + "struct S0 { float x; };\n" + "".join("struct S%d { S%d s; };\n" % (i, i - 1) for i in range(1, 300))
                           + "void main() {\n\tS299 s;\n}\n"),
})

output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "compiler")
os.makedirs(output, exist_ok=True)
for name, (stage, source) in seeds.items():
    with open(os.path.join(output, name), "wb") as file:
        file.write(bytes([stage]) + source.encode())
