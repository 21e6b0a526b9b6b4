// The operations both recording recorders share: one call line each with the
// values that reach the back end, and the indirect records they read.
#include <cstring>

#include "TestRecorders.h"

namespace NorvaneTest {

	// Writes one line for each shared binding, data, indirect, conditional and query call, mostly
	// from the arguments alone. Uniform and storage offsets and the indirect position are kept
	// between calls, so that relative moves are recorded as the absolute place they lead to. Calls
	// that ask for memory return a pointer into the recording's vectors, valid until the next
	// request of that kind. A checked recorder gets here after its binding block has seen the
	// call, whatever the block decided.
	void TestRecording::setSampler(uint32_t index, Pelk::Sampler *sampler) { record("setSampler %u %s", index, (sampler) ? "sampler" : "null"); }
	void TestRecording::setSamplers(uint32_t index, Pelk::Sampler **, uint32_t num) { record("setSamplers %u %u", index, num); }
	void TestRecording::setTexture(uint32_t index, Pelk::Texture *texture) { record("setTexture %u %s", index, (texture) ? "texture" : "null"); }
	// Of the slice only the first mipmap is recorded, so two slices that differ in face or layer
	// give the same line.
	void TestRecording::setTexture(uint32_t index, Pelk::Texture *, const Pelk::Slice &slice) { record("setTexture %u mipmap %u", index, slice.mipmap); }
	void TestRecording::setTextures(uint32_t index, Pelk::Texture **, uint32_t num) { record("setTextures %u %u", index, num); }
	void TestRecording::setSurfaceTexture(uint32_t index, Pelk::Texture *) { record("setSurfaceTexture %u", index); }
	// The format is written as its enum number, so the expected line depends on the order of that
	// enum.
	void TestRecording::setSurfaceTexture(uint32_t index, Pelk::Texture *, const Pelk::Slice &slice, Pelk::Format format) { record("setSurfaceTexture %u mipmap %u format %u", index, slice.mipmap, (uint32_t)format); }
	void TestRecording::setSurfaceTextures(uint32_t index, Pelk::Texture **, uint32_t num) { record("setSurfaceTextures %u %u", index, num); }
	// The line is written before the caller fills the memory, so it can show the size but not the
	// contents.
	void *TestRecording::getUniformData(uint32_t index, size_t size) { record("getUniformData %u %zu", index, size); return transient(size); }
	// The source is never read; a test can pass any pointer here when only the size matters.
	void TestRecording::setUniformData(uint32_t index, const void *, size_t size) { record("setUniformData %u %zu", index, size); }
	// The offset becomes the base for later relative moves. The index is used directly on the
	// array and must be below Pelk::NumUniforms.
	void TestRecording::setUniformBuffer(uint32_t index, Pelk::Buffer *, size_t offset, size_t size) { uniform_offsets[index] = offset; record("setUniformBuffer %u %zu %zu", index, offset, size); }
	void TestRecording::setUniformBuffers(uint32_t index, Pelk::Buffer **, uint32_t num, const size_t *offsets) { record_buffers("setUniformBuffers", index, num, offsets); }
	void TestRecording::setUniformOffset(uint32_t index, size_t offset, bool relative) {
		// The line shows the sum and not the step: after a buffer at 256, a relative move of slot
		// 1 by 256 records "setUniformOffset 1 512".
		uniform_offsets[index] = (relative) ? uniform_offsets[index] + offset : offset;
		record("setUniformOffset %u %zu", index, uniform_offsets[index]);
	}
	void *TestRecording::getStorageData(uint32_t index, size_t size) { record("getStorageData %u %zu", index, size); return transient(size); }
	void TestRecording::setStorageData(uint32_t index, const void *, size_t size) { record("setStorageData %u %zu", index, size); }
	// Keeps its base apart from the uniform one, so the same index in both kinds moves
	// independently.
	void TestRecording::setStorageBuffer(uint32_t index, Pelk::Buffer *, size_t offset, size_t size) { storage_offsets[index] = offset; record("setStorageBuffer %u %zu %zu", index, offset, size); }
	void TestRecording::setStorageBuffers(uint32_t index, Pelk::Buffer **, uint32_t num, const size_t *offsets) { record_buffers("setStorageBuffers", index, num, offsets); }
	void TestRecording::setStorageOffset(uint32_t index, size_t offset, bool relative) {
		storage_offsets[index] = (relative) ? storage_offsets[index] + offset : offset;
		record("setStorageOffset %u %zu", index, storage_offsets[index]);
	}
	void TestRecording::setTracing(uint32_t index, Pelk::Tracing *) { record("setTracing %u", index); }
	void TestRecording::setTracings(uint32_t index, Pelk::Tracing **, uint32_t num) { record("setTracings %u %u", index, num); }
	void TestRecording::setTexelBuffer(uint32_t index, Pelk::Buffer *) { record("setTexelBuffer %u", index); }
	void TestRecording::setTexelBuffers(uint32_t index, Pelk::Buffer **, uint32_t num) { record("setTexelBuffers %u %u", index, num); }
	void TestRecording::setTextureTable(uint32_t index, Pelk::TextureTable *) { record("setTextureTable %u", index); }
	void TestRecording::setTextureTables(uint32_t index, Pelk::TextureTable **, uint32_t num) { record("setTextureTables %u %u", index, num); }
	void TestRecording::setStorageTable(uint32_t index, Pelk::BufferTable *) { record("setStorageTable %u", index); }
	void TestRecording::setStorageTables(uint32_t index, Pelk::BufferTable **, uint32_t num) { record("setStorageTables %u %u", index, num); }

	// The caller writes the records into this memory after the call; they are read only when an
	// indirect draw or dispatch runs.
	void *TestRecording::getIndirectData(size_t size) { record("getIndirectData %zu", size); return indirect_memory(size); }
	void TestRecording::setIndirectData(const void *src, size_t size) {
		record("setIndirectData %zu", size);
		// A size of 0 skips both the request and the copy, so records set before stay in use. The
		// source must not lie in the current indirect memory, which is cleared before the copy.
		if(size) memcpy(indirect_memory(size), src, size);
	}
	void TestRecording::setIndirectBuffer(Pelk::Buffer *buffer, size_t offset) { record("setIndirectBuffer %zu", offset); set_indirect_buffer(buffer, offset); }
	// Moved first, so the line holds the resulting position: from 20, a relative 20 records 40.
	void TestRecording::setIndirectOffset(size_t offset, bool relative) { move_indirect(offset, relative); record("setIndirectOffset %zu", indirect_offset); }

	void TestRecording::beginConditional(Pelk::Buffer *buffer, size_t offset) {
		// Checked on every recorder, as a condition can't be read from a buffer that doesn't
		// exist.
		PELK_ASSERT(buffer && buffer->isCreated(), "buffer is not created");
		(void)buffer;
		record("beginConditional %zu", offset);
	}
	void TestRecording::endConditional() { record("endConditional"); }
	// The line comes first and stays even if the query refuses to begin; the query's own answer is
	// returned. Both query calls need a TestQuery, since the cast is unchecked.
	bool TestRecording::beginQuery(Pelk::Query *query) { record("beginQuery"); return static_cast<TestQuery*>(query)->begin(); }
	void TestRecording::endQuery(Pelk::Query *query) { record("endQuery"); static_cast<TestQuery*>(query)->end(); }

} // namespace NorvaneTest
