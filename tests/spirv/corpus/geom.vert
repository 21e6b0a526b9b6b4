#version 450
// corpus: vertices 3 primitive points
#ifdef VULKAN
#define VERTEX_ID gl_VertexIndex
#define INSTANCE_ID gl_InstanceIndex
#else
#define VERTEX_ID gl_VertexID
#define INSTANCE_ID gl_InstanceID
#endif
layout(location = 0) out float id;
void main() {
	id = float(VERTEX_ID);
	gl_Position = vec4(float(VERTEX_ID) * 0.5 - 0.5, 0.0, 0.0, 1.0);
}
