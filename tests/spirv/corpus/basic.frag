#version 450
layout(location = 0) in vec3 shade;
layout(location = 0) out vec4 color;
void main() {
	color = vec4(fract(shade * 2.0), fract(gl_FragCoord.x / 16.0));
}
