#version 450
layout(points, invocations = 2) in;
layout(line_strip, max_vertices = 2) out;
layout(location = 0) out vec4 c;
void main() { for(int i = 0; i < 2; i++) { c = vec4(i); gl_Layer = gl_InvocationID;
gl_Position = gl_in[0].gl_Position + vec4(i); EmitVertex(); } EndPrimitive(); }
