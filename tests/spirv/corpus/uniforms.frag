#version 450
struct Light { vec3 direction; float power; };
layout(std140, binding = 2) uniform Params { vec4 values[16]; } params;
layout(location = 0) in vec4 tint;
layout(location = 1) in vec2 position;
layout(location = 0) out vec4 color;
Light light(int k) { return Light(normalize(params.values[k].xyz + vec3(0.0, 0.0, 5.0)), abs(params.values[k].w) * 0.1); }
void main() {
	vec3 normal = normalize(vec3(position, 1.0));
	float lit = 0.0;
	for(int k = 0; k < 3; k++) {
		Light l = light(k + 8);
		lit += max(dot(normal, l.direction), 0.0) * l.power;
	}
	color = clamp(vec4(tint.xyz + lit, 1.0), 0.0, 1.0);
}
