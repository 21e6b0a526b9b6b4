// The GLEW and GLX side of the OpenGL benchmarks.
#include <GL/glew.h>
#include <GL/glx.h>

#include "BenchGLEW.h"

int norvaneBenchGlewInit(void) {
	glewExperimental = GL_TRUE;
	return (glewInit() == GLEW_OK);
}

void *norvaneBenchGlxProcAddress(const char *name) {
	return (void*)glXGetProcAddressARB((const GLubyte*)name);
}

unsigned int norvaneBenchGlewCreateBuffer(long size) {
	GLuint buffer = 0;
	if(glCreateBuffers == NULL || glNamedBufferStorage == NULL) return 0;
	glCreateBuffers(1, &buffer);
	glNamedBufferStorage(buffer, size, NULL, GL_DYNAMIC_STORAGE_BIT);
	return buffer;
}

void norvaneBenchGlewBufferSubData(unsigned int buffer, long offset, long size, const void *data) {
	glNamedBufferSubData(buffer, offset, size, data);
}

void norvaneBenchGlewDeleteBuffer(unsigned int buffer) {
	glDeleteBuffers(1, &buffer);
}
