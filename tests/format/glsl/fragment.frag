#version 450
layout(location = 0) in vec2 uv;
layout(location = 1) flat in int index;
layout(location = 0) out vec4 color;
layout(binding = 1) uniform texture2D image;
layout(binding = 2) uniform sampler linear;
layout(binding = 3) uniform sampler2D combined;
layout(binding = 4) uniform sampler2DShadow shadow;
void main() {
	vec4 c = texture(sampler2D(image, linear), uv);
	vec4 d = texture(sampler2D(image, linear), uv * 2.0);
	c += texelFetch(combined, ivec2(uv * 8.0), 0);
	float s = texture(shadow, vec3(uv, 0.5));
	if(c.x < 0.1) discard;
	bvec4 b = lessThan(c, d);
	color = mix(c, d, b) * s;
	switch(index) {
		case -1: color.x = 0.0; break;
		case 3: color.y = 1.0;
		case 4: color.z = 0.5; break;
	}
}
