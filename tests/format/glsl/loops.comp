#version 450
layout(local_size_x = 16) in;
layout(std430, binding = 0) buffer B { int v[]; };
int f(int a, out int b) { b = a * 2; return a + 1; }
void main() { int s = 0; for(int i = 0; i < 8; i++) { if(i == 3) continue; if(v[i] < 0) break; s += i; }
int k = 0; while(k < s) { k += f(k, s); } do { k--; } while(k > 0);
switch(s) { case 1: s = 4; break; case -2: s = 5; default: s = 6; }
v[gl_GlobalInvocationID.x] = s + k; }
