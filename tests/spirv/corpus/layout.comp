#version 450
// corpus: result float
layout(local_size_x = 8) in;
struct Entry { vec3 position; float weight; mat3 basis; vec2 uv; };
layout(std430, binding = 0) buffer Result { Entry entries[8]; vec3 tail[4]; };
layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;
void main() {
	uint i = gl_GlobalInvocationID.x;
	float x = float(src.values[i] & 255u) / 16.0;
	entries[i].position = vec3(x, x * 2.0, -x);
	entries[i].weight = x * 0.5;
	entries[i].basis = mat3(x) + mat3(vec3(1.0, 2.0, 3.0), vec3(4.0), vec3(x, 0.0, 1.0));
	entries[i].uv = vec2(x, 1.0 - x);
	if(i < 4u) tail[i] = vec3(float(i), x, 0.25);
}
