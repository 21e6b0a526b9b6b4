#version 450
layout(vertices = 3) out;
layout(location = 0) in vec2 corner[];
layout(location = 0) out vec2 corners[];
layout(location = 1) patch out float level;
void main() {
	corners[gl_InvocationID] = corner[gl_InvocationID];
	gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;
	if(gl_InvocationID == 0) {
		gl_TessLevelOuter[0] = 3.0;
		gl_TessLevelOuter[1] = 4.0;
		gl_TessLevelOuter[2] = 2.0;
		gl_TessLevelInner[0] = 3.0;
		level = 0.5;
	}
}
