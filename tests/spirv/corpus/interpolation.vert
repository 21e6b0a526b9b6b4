#version 450
// corpus: vertices 3
#ifdef VULKAN
#define VERTEX_ID gl_VertexIndex
#define INSTANCE_ID gl_InstanceIndex
#else
#define VERTEX_ID gl_VertexID
#define INSTANCE_ID gl_InstanceID
#endif
layout(location = 0) out vec3 smooth_shade;
layout(location = 1) flat out int index;
layout(location = 2) noperspective out vec2 linear_shade;
void main() {
	vec2 p = vec2((VERTEX_ID & 1) * 4 - 1, (VERTEX_ID & 2) * 2 - 1);
	float w = 1.0 + float(VERTEX_ID) * 0.5;
	smooth_shade = vec3(float(VERTEX_ID == 0), float(VERTEX_ID == 1), float(VERTEX_ID == 2));
	index = VERTEX_ID + 5;
	linear_shade = p * 0.25 + 0.5;
	gl_Position = vec4(p * w, 0.0, w);
}
