#version 450
layout(quads, fractional_odd_spacing, cw) in;
layout(location = 0) out vec2 coord;
void main() {
	vec4 bottom = mix(gl_in[0].gl_Position, gl_in[1].gl_Position, gl_TessCoord.x);
	vec4 top = mix(gl_in[2].gl_Position, gl_in[3].gl_Position, gl_TessCoord.x);
	coord = gl_TessCoord.xy;
	gl_Position = mix(bottom, top, gl_TessCoord.y);
}
