#version 450
layout(binding = 0) uniform texture2D t;
layout(binding = 1) uniform sampler s;
layout(binding = 2) uniform samplerCubeArrayShadow cs;
layout(binding = 3) uniform usamplerBuffer tb;
layout(binding = 4, r32f) uniform image2D im;
layout(location = 0) out vec4 color;
void main() { color = textureLod(sampler2D(t, s), vec2(0.5), 1.0) + textureGather(sampler2D(t, s), vec2(0.5), 1);
color.x += texture(cs, vec4(1.0), 0.5) + float(texelFetch(tb, 3).x) + imageLoad(im, ivec2(1)).x;
color += textureOffset(sampler2D(t, s), vec2(0.5), ivec2(1)); imageStore(im, ivec2(0), color); }
