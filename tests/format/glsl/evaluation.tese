#version 450
layout(triangles, equal_spacing, ccw) in;
layout(location = 0) in vec2 uv[];
layout(location = 0) out vec2 out_uv;
void main() {
	vec3 t = gl_TessCoord;
	out_uv = uv[0] * t.x + uv[1] * t.y + uv[2] * t.z;
	gl_Position = gl_in[0].gl_Position * t.x + gl_in[1].gl_Position * t.y + gl_in[2].gl_Position * t.z;
}
