#version 450
// corpus: vertices 3 instances 2
#ifdef VULKAN
#define VERTEX_ID gl_VertexIndex
#define INSTANCE_ID gl_InstanceIndex
#else
#define VERTEX_ID gl_VertexID
#define INSTANCE_ID gl_InstanceID
#endif
layout(location = 0) out vec4 shade;
void main() {
	vec2 p = vec2((VERTEX_ID & 1) * 2 - 1, (VERTEX_ID & 2) - 1) * 0.5;
	p.x += float(INSTANCE_ID) - 0.5;
	shade = vec4(float(INSTANCE_ID), float(VERTEX_ID) * 0.5, 0.5, 1.0);
	gl_Position = vec4(p, 0.0, 1.0);
}
