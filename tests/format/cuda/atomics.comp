#version 450
layout(local_size_x = 32) in;
layout(std430, binding = 0) buffer U { uint u[]; };
layout(std430, binding = 1) buffer I { int i[]; };
void main() { uint x = gl_GlobalInvocationID.x; atomicAdd(u[0], 1u); atomicMin(u[1], x); atomicMax(i[0], int(x)); atomicAnd(u[2], x); atomicOr(u[3], x); atomicXor(u[4], x); uint old = atomicExchange(u[5], x); atomicCompSwap(u[6], old, x); }
