#version 450
layout(location = 0) in vec2 position;
layout(location = 0) out vec4 color;
void main() {
	ivec2 cell = ivec2((position * 0.5 + 0.5) * 16.0);
	if(((cell.x ^ cell.y) & 1) == 0) discard;
	float r = length(position);
	if(r > 0.9) {
		color = vec4(1.0, 0.0, 0.5, 1.0);
		return;
	}
	color = vec4(r, 1.0 - r, 0.0, 1.0);
}
