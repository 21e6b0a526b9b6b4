// The peers of the OpenGL loader and upload ring: GLEW's initialisation,
// GLX's own look-up and glNamedBufferSubData, called on the context current
// on the thread. GLEW's macros stay in BenchGLEW.c.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/// glewInit with the experimental flag a core context needs; 0 on failure.
int norvaneBenchGlewInit(void);
/// count persistently mapped write buffers of size bytes, as the upload ring
/// reserves them at its initialisation; 0 on failure.
int norvaneBenchGlewMapBuffers(unsigned int *buffers, int count, long size);
void norvaneBenchGlewDeleteBuffers(const unsigned int *buffers, int count);
/// glXGetProcAddressARB.
void *norvaneBenchGlxProcAddress(const char *name);
/// A buffer of size bytes for glNamedBufferSubData; 0 on failure.
unsigned int norvaneBenchGlewCreateBuffer(long size);
void norvaneBenchGlewBufferSubData(unsigned int buffer, long offset, long size, const void *data);
void norvaneBenchGlewDeleteBuffer(unsigned int buffer);
void norvaneBenchGlewGetBufferSubData(unsigned int buffer, long offset, long size, void *data);
/// Every 32-bit word of the buffer set to value.
void norvaneBenchGlewClearBuffer(unsigned int buffer, unsigned int value);

#ifdef __cplusplus
}
#endif
