#version 450
// corpus: result float
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Result { float floats[128]; };
layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;
layout(std140, binding = 2) uniform Params { vec4 values[16]; } params;
void main() {
	uint i = gl_GlobalInvocationID.x;
	vec4 p = params.values[i & 15u];
	float x = float(src.values[i] & 511u) / 32.0;
	floats[i * 2u] = x * p.x + p.y - p.z * p.w;
	floats[i * 2u + 1u] = dot(p, vec4(x, 1.0, -x, 0.5));
}
