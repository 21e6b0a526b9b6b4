// The GLEW and GLX side of the OpenGL benchmarks.
#include <GL/glew.h>
#include <GL/glx.h>

#include "BenchGLEW.h"

// Thin C wrappers that run GLEW and GLX calls on the current context. Init must succeed before the
// buffer functions, as it loads the pointers they call; the GLX look-up does not depend on it.
int norvaneBenchGlewInit(void) {
	glewExperimental = GL_TRUE;
	return (glewInit() == GLEW_OK);
}

int norvaneBenchGlewMapBuffers(unsigned int *buffers, int count, long size) {
	// A persistent, coherent mapping is valid just when the storage was created with the same
	// bits, so both calls share them. The dynamic storage bit belongs to the storage call alone.
	const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
	if(glCreateBuffers == NULL || glNamedBufferStorage == NULL || glMapNamedBufferRange == NULL) return 0;
	glCreateBuffers(count, buffers);
	for(int i = 0; i < count; i++) {
		glNamedBufferStorage(buffers[i], size, NULL, flags | GL_DYNAMIC_STORAGE_BIT);
		if(glMapNamedBufferRange(buffers[i], 0, size, flags) == NULL) return 0;
	}
	return 1;
}

void norvaneBenchGlewDeleteBuffers(const unsigned int *buffers, int count) {
	glDeleteBuffers(count, buffers);
}

void *norvaneBenchGlxProcAddress(const char *name) {
	return (void*)glXGetProcAddressARB((const GLubyte*)name);
}

unsigned int norvaneBenchGlewCreateBuffer(long size) {
	GLuint buffer = 0;
	if(glCreateBuffers == NULL || glNamedBufferStorage == NULL) return 0;
	glCreateBuffers(1, &buffer);
	// Storage made this way is immutable in size, and without the dynamic bit glNamedBufferSubData
	// on it would be an error.
	glNamedBufferStorage(buffer, size, NULL, GL_DYNAMIC_STORAGE_BIT);
	return buffer;
}

void norvaneBenchGlewBufferSubData(unsigned int buffer, long offset, long size, const void *data) {
	glNamedBufferSubData(buffer, offset, size, data);
}

void norvaneBenchGlewDeleteBuffer(unsigned int buffer) {
	glDeleteBuffers(1, &buffer);
}

void norvaneBenchGlewGetBufferSubData(unsigned int buffer, long offset, long size, void *data) {
	glGetNamedBufferSubData(buffer, offset, size, data);
}

void norvaneBenchGlewClearBuffer(unsigned int buffer, unsigned int value) {
	glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &value);
}
