#version 450
layout(location = 0) in vec3 smooth_shade;
layout(location = 1) flat in int index;
layout(location = 2) noperspective in vec2 linear_shade;
layout(location = 0) out vec4 color;
void main() {
	color = vec4(smooth_shade.xy, linear_shade.x * linear_shade.y, float(index) / 8.0);
}
