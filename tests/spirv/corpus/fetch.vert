#version 450
// corpus: vertices 3
#ifdef VULKAN
#define VERTEX_ID gl_VertexIndex
#define INSTANCE_ID gl_InstanceIndex
#else
#define VERTEX_ID gl_VertexID
#define INSTANCE_ID gl_InstanceID
#endif
void main() {
	gl_Position = vec4(vec2((VERTEX_ID & 1) * 4 - 1, (VERTEX_ID & 2) * 2 - 1), 0.0, 1.0);
}
