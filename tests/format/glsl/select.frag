#version 450
layout(location = 0) flat in ivec3 a;
layout(location = 1) in vec4 c;
layout(location = 0) out vec4 color;
void main() { ivec3 m = mix(a, a * 2, greaterThan(a, ivec3(1))); color = c.x > 0.5 ? c : vec4(m, 1.0);
color.xy = dFdx(color.yx) + fwidth(c.zw); }
