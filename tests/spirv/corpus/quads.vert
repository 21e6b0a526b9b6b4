#version 450
// corpus: vertices 4 patch 4
#ifdef VULKAN
#define VERTEX_ID gl_VertexIndex
#define INSTANCE_ID gl_InstanceIndex
#else
#define VERTEX_ID gl_VertexID
#define INSTANCE_ID gl_InstanceID
#endif
void main() {
	gl_Position = vec4(float(VERTEX_ID & 1) * 1.6 - 0.8, float(VERTEX_ID >> 1) * 1.6 - 0.8, 0.0, 1.0);
}
