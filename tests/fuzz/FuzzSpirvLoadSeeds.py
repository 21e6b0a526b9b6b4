#!/usr/bin/python3
# Writes the seeds of the SpirvLoad target: small modules of every stage made
# by glslangValidator and glslc. Run once; the seeds are kept in the tree.
import os
import subprocess
import sys
import tempfile

stages = {
    "vert": "#version 450\nlayout(location = 0) in vec4 p;\nlayout(location = 0) out vec2 uv;\nvoid main() { gl_Position = p; uv = p.xy; }\n",
    "frag": "#version 450\nlayout(binding = 0) uniform sampler2D t;\nlayout(binding = 1) uniform U { vec4 c; };\n"
            "layout(location = 0) in vec2 uv;\nlayout(location = 0) out vec4 color;\n"
            "void main() { color = texture(t, uv) * c; if(color.a < 0.5) discard; }\n",
    "comp": "#version 450\nlayout(local_size_x = 64) in;\nlayout(binding = 0) buffer B { float v[]; };\n"
            "shared float s[64];\nvoid main() { uint i = gl_LocalInvocationIndex; s[i] = v[i];\n"
            "barrier(); for(uint j = 1; j < 64; j *= 2) { if(i >= j) s[i] += s[i - j]; barrier(); }\n"
            "v[i] = sqrt(abs(s[i])); }\n",
    "geom": "#version 450\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
            "void main() { for(int i = 0; i < 3; i++) { gl_Position = gl_in[i].gl_Position; EmitVertex(); } EndPrimitive(); }\n",
    "tesc": "#version 450\nlayout(vertices = 3) out;\nvoid main() { gl_TessLevelOuter[0] = 2.0; gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position; }\n",
    "rgen": "#version 460\n#extension GL_EXT_ray_tracing : require\nlayout(binding = 0) uniform accelerationStructureEXT tlas;\n"
            "layout(location = 0) rayPayloadEXT vec4 payload;\n"
            "void main() { traceRayEXT(tlas, 0, 0xff, 0, 0, 0, vec3(0), 0.0, vec3(0, 0, 1), 100.0, 0); }\n",
}

output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "spirvload")
os.makedirs(output, exist_ok=True)
with tempfile.TemporaryDirectory() as directory:
    for stage, source in stages.items():
        path = os.path.join(directory, "in." + stage)
        with open(path, "w") as file:
            file.write(source)
        for tool, command in (("glslang", ["glslangValidator", "-V", "--target-env", "vulkan1.2", "-S", stage, path, "-o"]),
                              ("glslc", ["glslc", "--target-env=vulkan1.2", "-fshader-stage=" + stage, path, "-o"])):
            target = os.path.join(output, "%s-%s.spv" % (stage, tool))
            subprocess.run(command + [target], check=True, stdout=subprocess.DEVNULL)
            if os.path.getsize(target) > 4096:
                print("seed above 4 KB:", target)
