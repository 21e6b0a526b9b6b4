#version 450
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texcoord;
layout(location = 0) out vec2 uv;
layout(location = 1) flat out int index;
layout(binding = 0) uniform Camera { mat4 projection; mat4 modelview; } camera;
out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };
void main() {
	uv = texcoord * 0.5 + 0.5;
	index = gl_VertexIndex + gl_InstanceIndex;
	gl_Position = camera.projection * (camera.modelview * vec4(position, 1.0));
	gl_PointSize = 1.0;
}
