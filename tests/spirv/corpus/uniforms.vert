#version 450
// corpus: vertices 3
#ifdef VULKAN
#define VERTEX_ID gl_VertexIndex
#define INSTANCE_ID gl_InstanceIndex
#else
#define VERTEX_ID gl_VertexID
#define INSTANCE_ID gl_InstanceID
#endif
layout(std140, binding = 2) uniform Params { vec4 values[16]; } params;
layout(location = 0) out vec4 tint;
layout(location = 1) out vec2 position;
void main() {
	vec2 p = vec2((VERTEX_ID & 1) * 4 - 1, (VERTEX_ID & 2) * 2 - 1);
	tint = abs(params.values[VERTEX_ID + 4]) * 0.2;
	position = p;
	gl_Position = vec4(p, 0.0, 1.0);
}
