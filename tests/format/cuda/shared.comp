#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer O { uint o[]; };
shared uint total;
shared float tile[64];
void main() { if(gl_LocalInvocationIndex == 0u) total = 0u; tile[gl_LocalInvocationIndex] = float(gl_GlobalInvocationID.x); memoryBarrierShared(); barrier(); atomicAdd(total, uint(tile[63u - gl_LocalInvocationIndex])); barrier(); o[gl_WorkGroupID.x] = atomicOr(total, 0u); }
