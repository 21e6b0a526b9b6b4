// Convenience forms of the command recorder.
#include "PelkCommand.h"
#include "PelkRecorderLists.h"

namespace Pelk {

	Command::~Command() {}

	PELK_RECORDER_BINDING_LISTS(Command)

	void Command::setVertexBuffers(uint32_t index, const InitializerList<Buffer*> &buffers) {
		RecorderLists::Copy<Buffer*, NumAttributes> list(buffers);
		setVertexBuffers(index, list.values, list.size, nullptr);
	}
	void Command::setVertexBuffers(uint32_t index, const InitializerList<Buffer*> &buffers, const InitializerList<size_t> &offsets) {
		RecorderLists::Offsets<NumAttributes> values(offsets, (uint32_t)buffers.size(), "Command::setVertexBuffers(): different list size");
		RecorderLists::Copy<Buffer*, NumAttributes> list(buffers);
		setVertexBuffers(index, list.values, list.size, values.values);
	}

	void Command::setBlendColor(float32_t r, float32_t g, float32_t b, float32_t a) { setBlendColor(Color(r, g, b, a)); }

} // namespace Pelk
