#version 450
// corpus: result float
layout(local_size_x = 32) in;
layout(std430, binding = 0) buffer Result { vec4 floats[96]; };
layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;
vec3 unpack(uint v) { return vec3(uvec3(v, v >> 10, v >> 20) & 1023u) / 128.0 - 4.0; }
void main() {
	uint i = gl_GlobalInvocationID.x;
	vec3 a = unpack(src.values[i]), b = unpack(src.values[i + 32u]) + vec3(0.0, 0.0, 8.5);
	floats[i * 3u + 0u] = vec4(cross(a, b), dot(a, b));
	floats[i * 3u + 1u] = vec4(normalize(b), length(a) + distance(a, b));
	floats[i * 3u + 2u] = vec4(reflect(a, vec3(0.6, 0.0, 0.8)), faceforward(a, b, a).x);
}
