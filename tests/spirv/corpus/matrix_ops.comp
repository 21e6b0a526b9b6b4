#version 450
// corpus: result float
layout(local_size_x = 16) in;
layout(std430, binding = 0) buffer Result { vec4 floats[64]; };
layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;
float f(uint k) { return float(src.values[k] & 255u) / 32.0 - 4.0; }
void main() {
	uint i = gl_GlobalInvocationID.x;
	mat4 m = mat4(0.0);
	for(int c = 0; c < 4; c++) m[c] = vec4(f(i + uint(c) * 16u), f(i + uint(c) * 16u + 1u), f(i + uint(c) * 16u + 2u), f(i + uint(c) * 16u + 3u));
	mat3 n = mat3(m) + mat3(1.0);
	vec4 v = vec4(f(i + 200u), 1.0, -0.5, 2.0);
	floats[i * 4u + 0u] = m * v;
	floats[i * 4u + 1u] = v * transpose(m);
	floats[i * 4u + 2u] = (m * transpose(m))[1] + vec4(n * v.xyz, 0.0);
	floats[i * 4u + 3u] = vec4(outerProduct(v.xy, v.zw)[0], (matrixCompMult(n, n) * v.xyz).xy);
}
