#version 450
// corpus: vertices 3 patch 3
#ifdef VULKAN
#define VERTEX_ID gl_VertexIndex
#define INSTANCE_ID gl_InstanceIndex
#else
#define VERTEX_ID gl_VertexID
#define INSTANCE_ID gl_InstanceID
#endif
layout(location = 0) out vec2 corner;
void main() {
	corner = vec2((VERTEX_ID & 1) * 4 - 1, (VERTEX_ID & 2) * 2 - 1);
	gl_Position = vec4(corner, 0.0, 1.0);
}
