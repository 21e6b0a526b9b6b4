// Convenience forms of the command recorder.
#include "PelkCommand.h"
#include "PelkRecorderLists.h"

namespace Pelk {

	Command::~Command() {}

	// the list forms of the shared bindings, then the vertex buffers'
	#define PELK_RECORDER_LIST(ret, name, params, args, type, size) PELK_RECORDER_LIST_FORM(Command, name, type, size)
	#define PELK_RECORDER_BUFFERS(ret, name, params, args, size) PELK_RECORDER_BUFFERS_FORM(Command, name, size)
	#include "PelkRecorderOperations.inc"
	PELK_RECORDER_BUFFERS_FORM(Command, setVertexBuffers, NumAttributes)

	void Command::setBlendColor(float32_t r, float32_t g, float32_t b, float32_t a) { setBlendColor(Color(r, g, b, a)); }

} // namespace Pelk
