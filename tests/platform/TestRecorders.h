// Recording compute and command recorders of the test back end: each call is
// kept as one text line ("dispatch 16 1 1") with the values that reach the
// back end, after the recorder's own arithmetic: groups of a dispatch, the
// index shift of an index buffer, the records an indirect draw reads. A
// recorder made with its checks on first runs each binding through the
// binding block of its platform, as a back end's recorder does, so that the
// block's lines name the back end ("VKCompute::setTexture(): ...").
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <foundation/PelkBindingBlock.h>
#include <foundation/PelkCommand.h>
#include <foundation/PelkCompute.h>
#include <foundation/PelkKernel.h>
#include <foundation/PelkPipeline.h>
#include <foundation/PelkTraversal.h>

#include "TestResources.h"

namespace NorvaneTest {

	// Turns calls on a compute or command recorder into text lines in one list, so that a test can
	// compare what would reach a back end. TestCompute and TestCommand each join a foundation
	// interface with TestRecording, which holds the lines, the transient memory and the indirect
	// records. TestRecording owns a TestBindings, which refers back to it for memory. On a checked
	// recorder, setting a kernel, traversal or pipeline declares it to the block first, bindings
	// are then tried against that declaration, and a dispatch or draw is dropped without a line
	// when check_bound() refuses it. Set the program before its bindings, and the indirect records
	// before an indirect call.
	class TestRecording;

	/// The binding block of a test recorder: no native state; the upload-ring
	/// pieces are the recording's transient memory and indirect records.
	class TestBindings : public Pelk::BindingBlock {
	public:
		// The recording is still under construction when it passes itself in here, and its memory
		// vectors don't exist yet, so this constructor may only store the reference and must not
		// call into it.
		TestBindings(TestRecording &recording, Pelk::PlatformBase::Platform platform, const char *recorder, const char *object) : BindingBlock(platform, recorder, object), recording(recording) {}

	protected:
		// No native object stands behind these hooks, so they answer true for any argument and a
		// refusal can only come from the block's own checks.
		bool bind_sampler(uint32_t, Pelk::Sampler *) override { return true; }
		bool bind_texture(uint32_t, Pelk::Texture *, const Pelk::Slice *) override { return true; }
		bool bind_surface(uint32_t, Pelk::Texture *, const Pelk::Slice *, Pelk::Format) override { return true; }
		bool bind_buffer(bool, uint32_t, Pelk::Buffer *) override { return true; }
		// Defined below TestRecording, because the body calls a class that is only declared at
		// this point.
		Piece bind_data(bool storage, uint32_t index, size_t size) override;
		bool bind_tracing(uint32_t, Pelk::Tracing *) override { return true; }
		// Answers true whatever format the buffer has, so a texel binding is not refused on
		// account of this hook.
		bool has_texels(const Pelk::Buffer *) const override { return true; }
		bool bind_texel(uint32_t, Pelk::Buffer *) override { return true; }
		bool bind_texture_table(uint32_t, Pelk::TextureTable *) override { return true; }
		bool bind_storage_table(uint32_t, Pelk::BufferTable *) override { return true; }
		void bind_indirect(Pelk::Buffer *) override {}
		Piece bind_indirect_data(size_t size) override;
		void barrier_texture(Pelk::Texture *) override {}
		void barrier_buffer(Pelk::Buffer *) override {}

	private:
		/// A piece of data; a request of no bytes still gets a place.
		Piece piece(void *data) {
			// Only data is filled in here; the other members of the piece keep what its own
			// definition gives them.
			Piece ret;
			// An empty vector may return null from data(), so a request of 0 bytes gets the
			// address of the spare byte instead and the pointer handed to the block is never null.
			ret.data = (data) ? data : &empty;
			return ret;
		}

		// The owner of this block. Both data hooks write into its vectors, so the block must not
		// outlive or be moved away from it.
		TestRecording &recording;
		uint8_t empty = 0;
	};

	/// The call lines and the indirect records both recorders share.
	class TestRecording {
	public:
		using Sampler = Pelk::Sampler;
		using Texture = Pelk::Texture;
		using Buffer = Pelk::Buffer;
		using Tracing = Pelk::Tracing;
		using TextureTable = Pelk::TextureTable;
		using BufferTable = Pelk::BufferTable;
		using Query = Pelk::Query;
		using Format = Pelk::Format;
		using Slice = Pelk::Slice;

		/// checked: the bindings pass the block's checks first. Off, a binding
		/// outside any declaration is recorded as it is, for the tests of what
		/// the generic recorders do before any back end.
		TestRecording(Pelk::PlatformBase::Platform platform, const char *recorder, const char *object, bool checked) : bindings(*this, platform, recorder, object), checked(checked) {}

		// Lines in call order. Refused draws and dispatches add nothing, so the number of lines
		// can be lower than the number of calls.
		std::vector<std::string> calls;
		TestBindings bindings;
		// Fixed at construction, as a change halfway would leave the block without the declaration
		// of the program already set.
		const bool checked;

		// the shared operations, defined in TestRecording.cpp
		#define PELK_RECORDER_OPERATION(ret, name, params, args) ret name params;
		#include <foundation/PelkRecorderOperations.inc>

		// The attribute counts the hidden this as argument 1, so the format is argument 2 and the
		// values start at 3. It lets the compiler match each value to its conversion.
		void record(const char *format, ...) __attribute__((format(printf, 2, 3))) {
			// vsnprintf() cuts a line after 255 characters. Lines that grow with an argument, such
			// as lists of offsets, are built as strings in record_buffers() and read_records()
			// instead.
			char line[256];
			va_list args;
			va_start(args, format);
			vsnprintf(line, sizeof(line), format, args);
			va_end(args);
			calls.emplace_back(line);
		}
		// Needs at least one recorded line, since back() of an empty vector is undefined.
		const std::string &last() const { return calls.back(); }
		// Null offsets count as zeros: index 2 with 3 buffers and no offsets gives
		// "setVertexBuffers 2 3 0 0 0".
		void record_buffers(const char *name, uint32_t index, uint32_t num, const size_t *offsets) {
			std::string line = std::string(name) + " " + std::to_string(index) + " " + std::to_string(num);
			for(uint32_t i = 0; i < num; i++) line += " " + std::to_string((offsets) ? offsets[i] : 0);
			calls.push_back(line);
		}
		/// Zeroed transient memory, replaced by the next request.
		void *transient(size_t size) {
			// One vector serves uniform, storage, vertex and index data alike, so a pointer from
			// an earlier request must not be used after the next one, even for another kind of
			// data.
			memory.assign(size, 0);
			return memory.data();
		}

		// New records take over from a buffer set before: the buffer is dropped so that
		// read_word() looks into indirect_data, and the offset restarts at 0. An offset for these
		// records must therefore be set after this call.
		void *indirect_memory(size_t size) {
			indirect_data.assign(size, 0);
			indirect_buffer = nullptr;
			indirect_offset = 0;
			return indirect_data.data();
		}
		// The cast is unchecked, so the buffer has to be a TestBuffer. Its contents are read at
		// the draw, not here, so a test may fill it after setting it.
		void set_indirect_buffer(Pelk::Buffer *buffer, size_t offset) {
			indirect_buffer = static_cast<TestBuffer*>(buffer);
			indirect_offset = offset;
		}
		// From offset 16, a relative move by 16 gives 32, while an absolute one gives 16 again.
		void move_indirect(size_t offset, bool relative) { indirect_offset = (relative) ? indirect_offset + offset : offset; }

		/// Word i of the record at byte position; false without records or past their end.
		bool read_word(size_t position, uint32_t &value) const {
			// A set buffer goes before the records in memory, and its own get() decides whether
			// the range is valid.
			if(indirect_buffer) return indirect_buffer->get(position, &value, sizeof(value));
			// The whole word has to fit: with 12 bytes of records, position 8 is the last one
			// accepted.
			if(indirect_data.empty() || position + sizeof(value) > indirect_data.size()) return false;
			memcpy(&value, indirect_data.data() + position, sizeof(value));
			return true;
		}
		/// Records one line per record of words u32 each.
		void read_records(const char *name, uint32_t num_draws, size_t stride, uint32_t words) {
			// Stops a test that draws indirectly before setting records; without it the missing
			// draw would only show as an absent line.
			PELK_ASSERT(indirect_buffer || !indirect_data.empty(), "indirect buffer is null");
			// A stride of 0 means tightly packed records: 5 words give 20 bytes.
			if(stride == 0) stride = words * sizeof(uint32_t);
			for(uint32_t i = 0; i < num_draws; i++) {
				std::string line = name;
				for(uint32_t j = 0; j < words; j++) {
					uint32_t value = 0;
					// A word past the end leaves the whole function, so the unfinished line and
					// all later records are dropped while complete ones stay. With 36 bytes and
					// packed records of 5 words, the second starts at 20, its last word at 36
					// fails, and one line is recorded.
					if(!read_word(indirect_offset + stride * i + j * sizeof(uint32_t), value)) return;
					// Word 3 of a five-word indexed draw is the base vertex, the one signed value.
					// It is printed through int32_t, so 0xFFFFFFFF reads as -1 and not as
					// 4294967295.
					line += " " + std::to_string((j == 3 && words == 5) ? (int64_t)(int32_t)value : (int64_t)value);
				}
				calls.push_back(line);
			}
		}
		/// The draw count at offset of a count buffer, at most num_draws.
		static uint32_t read_count(Pelk::Buffer *buffer, size_t offset, uint32_t num_draws) {
			// A count that can't be read means no draws. A count above the limit is cut: 7 in the
			// buffer with num_draws 4 gives 4.
			uint32_t count = 0;
			if(!static_cast<TestBuffer*>(buffer)->get(offset, &count, sizeof(count))) return 0;
			return (count < num_draws) ? count : num_draws;
		}

		std::vector<uint8_t> memory;
		std::vector<uint8_t> indirect_data;
		// Not owned. While it is set, indirect_data is ignored.
		TestBuffer *indirect_buffer = nullptr;
		size_t indirect_offset = 0;

		// bound uniform and storage ranges by index
		size_t uniform_offsets[Pelk::NumUniforms] = {};
		// Kept in bytes per slot, like the uniform offsets, so that a relative move has a base to
		// add to.
		size_t storage_offsets[Pelk::NumStorages] = {};

	protected:
		/// Takes the declaration of a kernel, pipeline or traversal as a back
		/// end does: the same one keeps its bindings; false refuses one not created.
		template <class Program> bool declare(const char *operation, const Program *current, const Program *program, const char *text) {
			// Setting the same program again returns before the declaration is cleared, so what
			// was bound stays bound. The caller must therefore pass its current pointer before
			// overwriting it.
			if(program && program == current) return true;
			// Cleared before the new program is looked at, so that after null or a refused program
			// nothing of the previous declaration is left for later bindings to match.
			bindings.clearDeclaration();
			if(program == nullptr) return true;
			// On false the caller stores null in place of the program, which keeps its pointer in
			// step with the cleared declaration.
			if(!bindings.check(program->isCreated(), operation, text)) return false;
			bindings.setDeclaration(&program->getDeclaration());
			return true;
		}
	};

	// Slot and kind are ignored, since all data pieces share the transient vector.
	inline TestBindings::Piece TestBindings::bind_data(bool, uint32_t, size_t size) { return piece(recording.transient(size)); }
	inline TestBindings::Piece TestBindings::bind_indirect_data(size_t size) { return piece(recording.indirect_memory(size)); }

	// the shared operations of both recorders, as TestRecording records them;
	// bindings and indirect records of a checked recorder pass the block first
	#define NORVANE_TEST_RECORDING(ret, name, params, args) ret name params override { return TestRecording::name args; }
	// The block's result is thrown away and the call is recorded either way, so a refused binding
	// still leaves its line. For calls that return memory, the caller gets the pointer of the
	// second, recorded call, not the block's.
	#define NORVANE_TEST_CHECKED(ret, name, params, args) ret name params override { \
		if(checked) (void)bindings.name args; \
		return TestRecording::name args; \
	}

	// Holds either a kernel or a traversal when checked, as setting one drops the other. The using
	// declarations bring back the base overloads that the overrides here would otherwise hide.
	class TestCompute : public Pelk::Compute, public TestRecording {
	public:
		// "Compute" and "kernel" are the names the block gets for its messages. By default nothing
		// is checked.
		explicit TestCompute(uint32_t index = 0, Platform platform = Pelk::PlatformBase::PlatformVK, bool checked = false) : Compute(index), TestRecording(platform, "Compute", "kernel", checked), platform(platform) {}

		using Compute::barrier;
		using Compute::clearBuffer;
		using Compute::clearTexture;
		using Compute::copyBuffer;
		using Compute::copyTexture;
		using Compute::dispatch;
		using Compute::setBuffer;
		using Compute::setSamplers;
		using Compute::setStorageBuffers;
		using Compute::setTexelBuffers;
		using Compute::setTexture;
		using Compute::setTextureTables;
		using Compute::setTextures;
		using Compute::setStorageTables;
		using Compute::setSurfaceTextures;
		using Compute::setTracings;
		using Compute::setUniformBuffers;

		Platform getPlatform() const override { return platform; }

		void setKernel(Pelk::Kernel *k) override {
			// Recorded before the check, so a refused kernel still shows as "setKernel kernel"
			// while getKernel() returns null.
			record("setKernel %s", (k) ? "kernel" : "null");
			if(checked) {
				// Forgetting the traversal also means that a later return to it goes through a
				// full declaration, because declare() no longer sees it as current.
				traversal = nullptr;
				if(!declare("setKernel", kernel, k, "kernel is not created")) k = nullptr;
			}
			kernel = k;
		}
		const Pelk::Kernel *getKernel() const override { return kernel; }
		void setTraversal(Pelk::Traversal *t) override {
			record("setTraversal %s", (t) ? "traversal" : "null");
			if(checked) {
				kernel = nullptr;
				if(!declare("setTraversal", traversal, t, "traversal is not created")) t = nullptr;
			}
			traversal = t;
		}
		const Pelk::Traversal *getTraversal() const override { return traversal; }

		// The macro an operation is listed under decides its path: plain operations are only
		// recorded, bindings and indirect calls go to the block first when checked.
		#define PELK_RECORDER_OPERATION NORVANE_TEST_RECORDING
		#define PELK_RECORDER_BINDING NORVANE_TEST_CHECKED
		#define PELK_RECORDER_INDIRECT NORVANE_TEST_CHECKED
		#include <foundation/PelkRecorderOperations.inc>

		// a checked recorder refuses work with a declared slot unbound, as a back end's does
		void dispatch(uint32_t width, uint32_t height, uint32_t depth) override {
			if(checked && !bindings.check_bound("dispatch")) return;
			// Tested before the kernel. Rays are counted singly, so the sizes are recorded without
			// division by a group size.
			if(traversal) {
				record("dispatch rays %u %u %u", width, height, depth);
				return;
			}
			PELK_ASSERT(kernel != nullptr, "kernel is null");
			// Sizes come in as threads and are recorded as groups: a width of 100 with groups of 8
			// gives 13.
			record("dispatch %u %u %u", groups(width, kernel->getGroupSizeX()), groups(height, kernel->getGroupSizeY()), groups(depth, kernel->getGroupSizeZ()));
		}
		void dispatchIndirect() override {
			if(checked && !bindings.check_bound("dispatchIndirect")) return;
			// One record of three words. They are group counts already, so groups() is not applied
			// to them.
			read_records("dispatchIndirect", 1, 0, 3);
		}

		// Nothing is written to the buffer; only offset and size are noted. A null buffer is
		// recorded too, but returns false.
		bool setBuffer(Pelk::Buffer *buffer, size_t offset, const void *, size_t size) override { record("setBuffer %zu %zu", offset, size); return (buffer != nullptr); }
		bool copyBuffer(Pelk::Buffer *, size_t dest_offset, Pelk::Buffer *, size_t src_offset, size_t size) override { record("copyBuffer %zu %zu %zu", dest_offset, src_offset, size); return true; }
		bool clearBuffer(Pelk::Buffer *, Pelk::Format format, size_t offset, const void *src, size_t size) override {
			// Tells only whether a clear value was passed, not what it is.
			record("clearBuffer %u %zu %s %zu", (uint32_t)format, offset, (src) ? "value" : "null", size);
			return true;
		}
		bool setTexture(Pelk::Texture *, const Pelk::Origin &origin, const Pelk::Slice &dest_slice, const Pelk::Image &, const Pelk::Slice &src_slice) override {
			record("setTexture origin %u %u %u slice %s from %s", origin.x, origin.y, origin.z, text(dest_slice).c_str(), text(src_slice).c_str());
			return true;
		}
		bool copyTexture(Pelk::Texture *, const Pelk::Origin &origin, const Pelk::Slice &dest_slice, Pelk::Texture *, const Pelk::Region &region, const Pelk::Slice &src_slice) override {
			record("copyTexture origin %u %u %u slice %s region %s from %s", origin.x, origin.y, origin.z, text(dest_slice).c_str(), text(region).c_str(), text(src_slice).c_str());
			return true;
		}
		bool clearTexture(Pelk::Texture *, const Pelk::Region &region, const Pelk::Slice &slice, const void *) override {
			record("clearTexture region %s slice %s", text(region).c_str(), text(slice).c_str());
			return true;
		}

		// The block sees the barrier first when checked; the line holds the count and not which
		// textures were named.
		void barrier(Pelk::Texture **textures, uint32_t num) override {
			if(checked) bindings.barrier(textures, num);
			record("barrier textures %u", num);
		}
		void barrier(Pelk::Buffer **buffers, uint32_t num) override {
			if(checked) bindings.barrier(buffers, num);
			record("barrier buffers %u", num);
		}
		void barrier(Pelk::Texture *texture) override {
			if(checked) bindings.barrier(texture);
			record("barrier texture");
		}
		void barrier(Pelk::Buffer *buffer) override {
			if(checked) bindings.barrier(buffer);
			record("barrier buffer");
		}

		/// Groups of an axis: counts 0 and 1 pass through.
		static uint32_t groups(uint32_t count, uint32_t size) {
			// A count of 0 or 1 needs no group size, so it passes even when the size is 0.
			if(count <= 1) return count;
			PELK_ASSERT(size != 0, "(count <= 1 || group size)");
			// Rounds up: 17 with groups of 16 gives (17 + 15) / 16 = 2. The sum is taken in 64
			// bits because a count near the 32-bit limit would wrap to a small number.
			return (size) ? (uint32_t)(((uint64_t)count + size - 1) / size) : 0;
		}
		static std::string text(const Pelk::Slice &s) {
			// Six numbers of at most 10 digits and their separators take 65 characters, so nothing
			// is cut. First face, layer and mipmap stand before each plus sign, their counts after
			// it.
			char line[96];
			snprintf(line, sizeof(line), "%u+%u %u+%u %u+%u", s.face, s.faces, s.layer, s.layers, s.mipmap, s.mipmaps);
			return line;
		}
		static std::string text(const Pelk::Region &r) {
			char line[96];
			snprintf(line, sizeof(line), "%u %u %u %ux%ux%u", r.x, r.y, r.z, r.width, r.height, r.depth);
			return line;
		}

	private:
		Platform platform;
		// Neither pointer is owned; what is set must live as long as the recorder uses it.
		Pelk::Kernel *kernel = nullptr;
		Pelk::Traversal *traversal = nullptr;
	};

	// Adds to the shared recording what only drawing needs: a pipeline, vertex bindings and the
	// size and shift of the index buffer, which direct indexed draws fold into their first index.
	class TestCommand : public Pelk::Command, public TestRecording {
	public:
		explicit TestCommand(uint32_t index = 0, Platform platform = Pelk::PlatformBase::PlatformVK, bool checked = false) : Command(index), TestRecording(platform, "Command", "pipeline", checked), platform(platform) {}

		using Command::setBlendColor;
		using Command::setSamplers;
		using Command::setStorageBuffers;
		using Command::setTexelBuffers;
		using Command::setTextureTables;
		using Command::setTextures;
		using Command::setStorageTables;
		using Command::setSurfaceTextures;
		using Command::setTracings;
		using Command::setUniformBuffers;
		using Command::setVertexBuffers;

		Platform getPlatform() const override { return platform; }

		void setPipeline(Pelk::Pipeline *p) override {
			record("setPipeline %s", (p) ? "pipeline" : "null");
			// A refused pipeline becomes null, so later vertex bindings on a checked recorder fail
			// in has_pipeline().
			if(checked && !declare("setPipeline", pipeline, p, "pipeline is not created")) p = nullptr;
			pipeline = p;
		}
		const Pelk::Pipeline *getPipeline() const override { return pipeline; }

		// %g keeps six significant digits, so 1234567 is recorded as 1.23457e+06; tests should
		// choose values that survive this.
		void setViewport(uint32_t index, const Pelk::Viewport &v) override { record("setViewport %u %g %g %g %g %g %g", index, v.x, v.y, v.width, v.height, v.znear, v.zfar); }
		void setViewports(const Pelk::Viewport *, uint32_t num) override { record("setViewports %u", num); }
		void setScissor(uint32_t index, const Pelk::Scissor &s) override {
			// Applies to unchecked recorders as well, so a test has to set a pipeline with the
			// scissor test on first.
			PELK_ASSERT(pipeline && pipeline->getScissorTest(), "TestCommand::setScissor(): scissor test is disabled");
			record("setScissor %u %d %d %d %d", index, s.x, s.y, s.width, s.height);
		}
		void setScissors(const Pelk::Scissor *, uint32_t num) override { record("setScissors %u", num); }

		#define PELK_RECORDER_OPERATION NORVANE_TEST_RECORDING
		#define PELK_RECORDER_BINDING NORVANE_TEST_CHECKED
		#define PELK_RECORDER_INDIRECT NORVANE_TEST_CHECKED
		#include <foundation/PelkRecorderOperations.inc>

		// vertex bindings need a pipeline; setVertexData fails as the getVertexData it runs
		void *getVertexData(uint32_t index, size_t size) override {
			// Null tells the caller that there is nowhere to write; no line is recorded and the
			// transient memory stays as it was.
			if(!has_pipeline("getVertexData")) return nullptr;
			record("getVertexData %u %zu", index, size);
			return transient(size);
		}
		void setVertexData(uint32_t index, const void *, size_t size) override {
			if(has_pipeline("getVertexData")) record("setVertexData %u %zu", index, size);
		}
		void setVertexBuffer(uint32_t index, Pelk::Buffer *, size_t offset) override {
			if(has_pipeline("setVertexBuffer")) record("setVertexBuffer %u %zu", index, offset);
		}
		void setVertexBuffers(uint32_t index, Pelk::Buffer **, uint32_t num, const size_t *offsets) override {
			if(has_pipeline("setVertexBuffers")) record_buffers("setVertexBuffers", index, num, offsets);
		}
		void setVertexOffset(uint32_t index, size_t offset, bool relative) override {
			// Records the arguments as passed, with relative as 0 or 1. No sum is kept, unlike for
			// uniform and storage offsets.
			if(has_pipeline("setVertexOffset")) record("setVertexOffset %u %zu %d", index, offset, relative);
		}

		void *getIndexData(Pelk::Format format, size_t size) override {
			set_index_format(format);
			// Fresh data starts at its first index, so the shift of an earlier buffer must not
			// carry over into the next draw.
			index_shift = 0;
			record("getIndexData %zu", size);
			return transient(size);
		}
		void setIndexData(Pelk::Format format, const void *, size_t size) override {
			set_index_format(format);
			index_shift = 0;
			record("setIndexData %zu", size);
		}
		void setIndexBuffer(Pelk::Format format, Pelk::Buffer *buffer, size_t offset) override {
			// A null buffer leaves format and shift unchanged and records nothing.
			if(buffer == nullptr) return;
			set_index_format(format);
			// The byte offset becomes a number of indices, so the format has to be set first: 24
			// bytes are 6 indices of 32 bits or 12 of 16 bits.
			index_shift = offset / index_size;
			record("setIndexBuffer shift %zu", index_shift);
		}
		void setIndexOffset(size_t offset, bool relative) override {
			// Uses the index size of the last format set. With 32-bit indices and a shift of 6, a
			// relative move by 8 bytes gives 8.
			size_t shift = offset / index_size;
			index_shift = (relative) ? index_shift + shift : shift;
			record("setIndexOffset shift %zu", index_shift);
		}

		void setBlendColor(const Pelk::Color &c) override { record("setBlendColor %g %g %g %g", c.r, c.g, c.b, c.a); }
		void setStencilRef(uint32_t ref) override { record("setStencilRef %u", ref); }

		void drawArrays(uint32_t num_vertices, uint32_t base_vertex) override { if(!bound("drawArrays")) return; record("drawArrays %u %u", num_vertices, base_vertex); }
		void drawArraysInstanced(uint32_t num_vertices, uint32_t base_vertex, uint32_t num_instances, uint32_t base_instance) override { if(!bound("drawArraysInstanced")) return; record("drawArraysInstanced %u %u %u %u", num_vertices, base_vertex, num_instances, base_instance); }
		void drawArraysIndirect(uint32_t num_draws, size_t stride) override { if(!bound("drawArraysIndirect")) return; read_records("drawArraysIndirect", num_draws, stride, 4); }
		// The buffer passed here holds only the draw count. The records themselves come from the
		// indirect data or buffer set before.
		void drawArraysIndirect(Pelk::Buffer *buffer, size_t offset, uint32_t num_draws, size_t stride) override { if(!bound("drawArraysIndirect")) return; read_records("drawArraysIndirect", read_count(buffer, offset, num_draws), stride, 4); }
		// the first index includes the shift of the index buffer's offset
		void drawElements(uint32_t num_indices, uint32_t base_index, int32_t base_vertex) override { if(!bound("drawElements")) return; record("drawElements %u %zu %d", num_indices, base_index + index_shift, base_vertex); }
		// Goes through the full overload, so the line has five values and the bound check runs
		// once: 6 indices from 0 with 2 instances give "drawElementsInstanced 6 0 0 2 0" at shift
		// 0.
		void drawElementsInstanced(uint32_t num_indices, uint32_t base_index, uint32_t num_instances) override { drawElementsInstanced(num_indices, base_index, 0, num_instances, 0); }
		void drawElementsInstanced(uint32_t num_indices, uint32_t base_index, int32_t base_vertex, uint32_t num_instances, uint32_t base_instance) override {
			if(!bound("drawElementsInstanced")) return;
			record("drawElementsInstanced %u %zu %d %u %u", num_indices, base_index + index_shift, base_vertex, num_instances, base_instance);
		}
		// The five words are recorded as they are stored; the index shift is not added to them.
		void drawElementsIndirect(uint32_t num_draws, size_t stride) override { if(!bound("drawElementsIndirect")) return; read_records("drawElementsIndirect", num_draws, stride, 5); }
		void drawElementsIndirect(Pelk::Buffer *buffer, size_t offset, uint32_t num_draws, size_t stride) override { if(!bound("drawElementsIndirect")) return; read_records("drawElementsIndirect", read_count(buffer, offset, num_draws), stride, 5); }
		void drawMesh(uint32_t width, uint32_t height, uint32_t depth) override { if(!bound("drawMesh")) return; record("drawMesh %u %u %u", width, height, depth); }
		// Three words per record, so a stride of 0 means 12 bytes.
		void drawMeshIndirect(uint32_t num_draws, size_t stride) override { if(!bound("drawMeshIndirect")) return; read_records("drawMeshIndirect", num_draws, stride, 3); }
		void drawMeshIndirect(Pelk::Buffer *buffer, size_t offset, uint32_t num_draws, size_t stride) override { if(!bound("drawMeshIndirect")) return; read_records("drawMeshIndirect", read_count(buffer, offset, num_draws), stride, 3); }

		// Bytes per index. It starts at 2 and never becomes 0, so setIndexOffset() can divide by
		// it before a format is set.
		size_t index_size = 2;
		// Counted in indices, not bytes.
		size_t index_shift = 0;

	private:
		// An unchecked recorder answers true before asking the block, which lets tests bind vertex
		// data without a pipeline.
		bool has_pipeline(const char *operation) const { return (!checked || bindings.check(pipeline != nullptr, operation, "pipeline is null")); }
		bool bound(const char *operation) const { return (!checked || bindings.check_bound(operation)); }
		void set_index_format(Pelk::Format format) {
			// Only the two unsigned formats are valid for indices; the size is derived from which
			// of them it is.
			PELK_ASSERT(format == Pelk::FormatRu16 || format == Pelk::FormatRu32, "unknown buffer format");
			index_size = (format == Pelk::FormatRu32) ? 4 : 2;
		}
		Platform platform;
		Pelk::Pipeline *pipeline = nullptr;
	};

	#undef NORVANE_TEST_RECORDING
	#undef NORVANE_TEST_CHECKED

} // namespace NorvaneTest
