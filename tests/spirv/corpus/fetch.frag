#version 450
layout(binding = 0) uniform sampler2D checker;
layout(location = 0) in vec2 pixel;
layout(location = 0) out vec4 color;
void main() {
	ivec2 size = textureSize(checker, 0);
	ivec2 texel = ivec2(pixel / 8.0) % size;
	color = texelFetch(checker, texel, 0) * 0.75 + textureLod(checker, pixel.yx / 64.0, 0.0) * 0.25;
}
