#version 430 core

// Fills clear_buffer[offset, offset + size) with one 32-bit word.
layout(local_size_x = 128) in;

layout(std140, binding = 0) uniform ClearParameters {
	uint offset;
	uint size;
	uint data;
};

layout(std430, binding = 0) coherent writeonly buffer ClearBuffer {
	uint clear_buffer[];
};

void main() {
	uint index = gl_GlobalInvocationID.x;
	if(index < size) clear_buffer[offset + index] = data;
}
