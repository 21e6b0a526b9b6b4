#version 450
layout(binding = 0) uniform sampler2D checker;
layout(std140, binding = 2) uniform Params { vec4 values[16]; } params;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main() {
	vec4 texel = texture(checker, uv * 1.5);
	color = clamp(texel * abs(params.values[1]) * 0.5 + params.values[3] * 0.05, 0.0, 1.0);
}
