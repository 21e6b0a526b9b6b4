#version 460
#extension GL_EXT_ray_tracing : require
layout(location = 0) rayPayloadInEXT vec3 payload;
hitAttributeEXT vec2 attribs;
void main() { payload = vec3(attribs, gl_HitTEXT); }
