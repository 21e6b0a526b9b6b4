#version 450
layout(location = 0) in vec2 coord;
layout(location = 0) out vec4 color;
void main() {
	color = vec4(coord, coord.x * coord.y, 1.0);
}
