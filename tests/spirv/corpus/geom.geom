#version 450
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
layout(location = 0) in float id[];
layout(location = 0) out vec3 shade;
void main() {
	for(int k = 0; k < 4; k++) {
		vec2 offset = vec2(k & 1, k >> 1) * 0.4 - 0.2;
		shade = vec3(id[0] / 2.0, float(k) / 3.0, float(gl_PrimitiveIDIn) * 0.5);
		gl_Position = gl_in[0].gl_Position + vec4(offset, 0.0, 0.0);
		EmitVertex();
	}
	EndPrimitive();
}
