#version 450
layout(triangles, equal_spacing, ccw) in;
layout(location = 0) in vec2 corners[];
layout(location = 1) patch in float level;
layout(location = 0) out vec3 shade;
void main() {
	vec2 p = corners[0] * gl_TessCoord.x + corners[1] * gl_TessCoord.y + corners[2] * gl_TessCoord.z;
	shade = gl_TessCoord * level + vec3(0.25);
	gl_Position = vec4(p, 0.0, 1.0);
}
