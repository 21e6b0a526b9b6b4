// The upload ring's arithmetic on a recording stand-in of the seven GL calls
// it makes: buffers are lazily mapped pages, fences signal when the test
// says so. It needs no driver, so it runs everywhere.
#include <sys/mman.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/opengl/PelkGL.h>

#include "NorvaneTestLog.h"

using namespace Pelk;

namespace {

	// 64 bits wide, so that the products in the tables below are computed without 32-bit overflow.
	constexpr uint64_t MiB = 1024 * 1024;

	// the stand-in driver: one at a time
	struct StandIn {
		// pages stays null until a mapping is made, and deletion uses that to skip munmap.
		struct Storage {
			uint64_t size = 0;
			void *pages = nullptr;
		};
		std::map<GLuint, Storage> buffers;
		// Fences the test has declared finished; the ring finds out only when it next polls them.
		std::set<uintptr_t> signalled;
		// Fences made and not yet deleted; anything left here after the ring is cleared is a leak.
		std::set<uintptr_t> fences;
		// Counts up from 1, since 0 means no buffer, and ids are not reused, so an id also tells
		// the order of creation.
		GLuint next_buffer = 1;
		uintptr_t next_fence = 1;
		std::vector<std::string> calls;
		// a mapping that fails, for the next buffer
		bool fail_map = false;

		// The replacements must convert to plain function pointers, so they can't capture this and
		// reach the object through here instead.
		static StandIn *current;

		StandIn() {
			current = this;
			// The old pointers have to be saved before the assignments below replace them. The
			// order follows the members of Saved.
			saved = { glCreateBuffers, glNamedBufferStorage, glMapNamedBufferRange, glFenceSync, glClientWaitSync, glDeleteSync, glDeleteBuffers };
			glCreateBuffers = [](GLsizei n, GLuint *ids) {
				for(GLsizei i = 0; i < n; i++) ids[i] = current->next_buffer++;
			};
			glNamedBufferStorage = [](GLuint id, GLsizeiptr size, const void*, GLbitfield flags) {
				EXPECT_EQ(flags, 0x1C2u);
				current->buffers[id].size = (uint64_t)size;
			};
			glMapNamedBufferRange = [](GLuint id, GLintptr offset, GLsizeiptr length, GLbitfield access) -> void* {
				// Mapping bits have to be among the storage flags: 0xC2 is 0x1C2 without 0x100.
				EXPECT_EQ(access, 0xC2u);
				EXPECT_EQ(offset, 0);
				Storage &storage = current->buffers[id];
				EXPECT_EQ((uint64_t)length, storage.size);
				if(current->fail_map) return nullptr;
				// Anonymous pages get memory only when touched, and MAP_NORESERVE sets no swap
				// aside, so the 1024 MiB buffer of the refusal case costs mostly address space.
				storage.pages = mmap(nullptr, storage.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
				return (storage.pages == MAP_FAILED) ? nullptr : storage.pages;
			};
			glFenceSync = [](GLenum, GLbitfield) -> GLsync {
				uintptr_t fence = current->next_fence++;
				current->fences.insert(fence);
				return reinterpret_cast<GLsync>(fence);
			};
			glClientWaitSync = [](GLsync sync, GLbitfield flags, GLuint64 timeout) -> GLenum {
				EXPECT_EQ(flags, 0u);
				// A timeout of 0 makes the wait a poll: the ring must not block on a fence that is
				// still pending.
				EXPECT_EQ(timeout, 0u);
				return current->signalled.count(reinterpret_cast<uintptr_t>(sync)) ? GL_ALREADY_SIGNALED : GL_TIMEOUT_EXPIRED;
			};
			glDeleteSync = [](GLsync sync) {
				// erase returns 1 only for a live fence, so deleting one twice or deleting an
				// unknown one fails the test.
				EXPECT_EQ(current->fences.erase(reinterpret_cast<uintptr_t>(sync)), 1u);
			};
			glDeleteBuffers = [](GLsizei n, const GLuint *ids) {
				for(GLsizei i = 0; i < n; i++) {
					auto it = current->buffers.find(ids[i]);
					ASSERT_NE(it, current->buffers.end());
					if(it->second.pages) munmap(it->second.pages, it->second.size);
					current->buffers.erase(it);
				}
			};
		}
		// Puts the earlier entry points back. A ring has to release its buffers before this runs,
		// or its deletes would go to the wrong functions.
		~StandIn() {
			glCreateBuffers = saved.create;
			glNamedBufferStorage = saved.storage;
			glMapNamedBufferRange = saved.map;
			glFenceSync = saved.fence;
			glClientWaitSync = saved.wait;
			glDeleteSync = saved.delete_sync;
			glDeleteBuffers = saved.delete_buffers;
			current = nullptr;
		}

		struct Saved {
			PFNGLCREATEBUFFERSPROC create;
			PFNGLNAMEDBUFFERSTORAGEPROC storage;
			PFNGLMAPNAMEDBUFFERRANGEPROC map;
			PFNGLFENCESYNCPROC fence;
			PFNGLCLIENTWAITSYNCPROC wait;
			PFNGLDELETESYNCPROC delete_sync;
			PFNGLDELETEBUFFERSPROC delete_buffers;
		} saved;
	};
	StandIn *StandIn::current = nullptr;

	enum Op {
		Reserve,
		Get,
		Signal,
	};

	// One operation with the result and ring state expected after it. The meaning of the inputs
	// depends on op; a Signal step carries its fence number in size.
	struct Step {
		Op op;
		// Reserve: size; Get: alignment and size; Signal: the fence (1 for the first made)
		uint32_t alignment;
		uint64_t size;
		// Get: the offset and the size of the buffer that serves it (0: refused)
		uint64_t offset;
		uint64_t buffer_size;
		// the ring after the step: fenced buffers, buffers in use and free buffers
		uint32_t fences;
		uint32_t used;
		uint32_t free;
		// the buffer id first in the free list (0: not checked)
		GLuint first_free = 0;
	};

	struct Case {
		const char *name;
		std::vector<Step> steps;
		const char *errors;
	};

	// Looks through both lists, so a fence left on a buffer that went back to the free list would
	// be counted too.
	uint32_t count_fenced(const GL::UploadRing &ring) {
		uint32_t ret = 0;
		for(const GL::Buffer *buffer : ring.getUsed()) ret += (buffer->buffer_sync != nullptr);
		for(const GL::Buffer *buffer : ring.getFree()) ret += (buffer->buffer_sync != nullptr);
		return ret;
	}

} // namespace

TEST(GLUploadRing, Arithmetic) {
	const uint64_t M16 = 16 * MiB;
	// A new buffer's size here is four times the request, rounded up to a power of two: 20 MiB
	// gives 80, then 128; 60 gives 240, then 256; 256 gives 1024. 512 MiB would give 2048 and is
	// refused. Offsets round up to the alignment: after 100 bytes, alignment 48 gives 144, and its
	// 10 bytes end at 154, which alignment 64 moves to 192. In the refusal case 256 + 800 MiB
	// overflows the 1024 MiB buffer, which is fenced although no replacement can be made.
	const Case cases[] = {
		{ "two requests at alignment 256", {
			{ Reserve, 0, M16, 0, 0, 0, 0, 3 },
			{ Get, 256, 256, 0, M16, 0, 1, 2 },
			{ Get, 256, 256, 256, M16, 0, 1, 2 },
		}, "" },
		{ "alignment 48 and a request of 0 bytes", {
			{ Reserve, 0, M16, 0, 0, 0, 0, 3 },
			{ Get, 1, 100, 0, M16, 0, 1, 2 },
			{ Get, 48, 10, 144, M16, 0, 1, 2 },
			{ Get, 64, 0, 192, M16, 0, 1, 2 },
			{ Get, 1, 1, 192, M16, 0, 1, 2 },
		}, "" },
		{ "20 MiB passes the 16 MiB buffers unfenced", {
			{ Reserve, 0, M16, 0, 0, 0, 0, 3 },
			{ Get, 32, 20 * MiB, 0, 128 * MiB, 0, 1, 3 },
			{ Get, 32, MiB, 20 * MiB, 128 * MiB, 0, 1, 3 },
			{ Get, 32, 107 * MiB, 21 * MiB, 128 * MiB, 0, 1, 3 },
			// the 128 MiB buffer is full: fenced, and a 16 MiB one serves
			{ Get, 32, MiB, 0, M16, 1, 2, 2 },
		}, "" },
		{ "a full buffer is fenced and the next free one serves", {
			{ Reserve, 0, M16, 0, 0, 0, 0, 3 },
			{ Get, 32, 10 * MiB, 0, M16, 0, 1, 2 },
			{ Get, 32, 10 * MiB, 0, M16, 1, 2, 1 },
			{ Get, 32, 10 * MiB, 0, M16, 2, 3, 0 },
			// the second fence alone brings nothing back: fill order
			{ Signal, 0, 2, 0, 0, 2, 3, 0 },
			{ Get, 32, 10 * MiB, 0, 64 * MiB, 3, 4, 0 },
			// the first one brings both back, the first filled first
			{ Signal, 0, 1, 0, 0, 3, 4, 0 },
			{ Get, 32, 60 * MiB, 0, 256 * MiB, 2, 3, 2, 1 },
		}, "" },
		{ "reserving", {
			{ Reserve, 0, M16, 0, 0, 0, 0, 3 },
			{ Reserve, 0, 8 * MiB, 0, 0, 0, 0, 3 },
			{ Reserve, 0, 32 * MiB, 0, 0, 0, 0, 6 },
			{ Reserve, 0, 32 * MiB, 0, 0, 0, 0, 6 },
		}, "" },
		{ "requests whose buffer would reach 2 GiB are refused", {
			{ Reserve, 0, M16, 0, 0, 0, 0, 3 },
			{ Get, 32, 256 * MiB, 0, 1024 * MiB, 0, 1, 3 },
			{ Get, 32, 800 * MiB, 0, 0, 1, 1, 3 },
			{ Get, 32, 512 * MiB, 0, 0, 1, 1, 3 },
			{ Get, 32, 1024 * MiB, 0, 0, 1, 1, 3 },
			{ Get, 32, 0xFFFFFF00ull, 0, 0, 1, 1, 3 },
			{ Get, 32, 0xFFFFFFFFFFFFFF00ull, 0, 0, 1, 1, 3 },
		}, "GL::getUploadBuffer(): can't create buffer\nGL::getUploadBuffer(): can't create buffer\nGL::getUploadBuffer(): can't create buffer\nGL::getUploadBuffer(): can't create buffer\nGL::getUploadBuffer(): can't create buffer\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		StandIn stand_in;
		NorvaneTest::LogLines log;
		{
			GL::UploadRing ring;
			uint32_t index = 0;
			for(const Step &step : c.steps) {
				SCOPED_TRACE(index++);
				if(step.op == Reserve) {
					EXPECT_TRUE(ring.reserve(step.size));
				} else if(step.op == Signal) {
					// Only marks the fence. The ring's counts stay as they were until the next get
					// polls it, which is why Signal rows repeat the counts of the row before.
					stand_in.signalled.insert(step.size);
				} else {
					GL::BufferID id = ring.get(GL_COPY_WRITE_BUFFER, step.alignment, step.size, nullptr);
					if(step.buffer_size == 0) {
						EXPECT_EQ(id.buffer_id, 0u);
						EXPECT_EQ(id.data, nullptr);
					} else {
						// Fatal, because the lookup of the pages below uses operator[], which
						// would add an empty entry for an unknown id.
						ASSERT_NE(id.buffer_id, 0u);
						EXPECT_EQ(id.offset, step.offset);
						EXPECT_EQ(id.size, step.buffer_size);
						EXPECT_EQ(id.data, static_cast<uint8_t*>(stand_in.buffers[id.buffer_id].pages) + step.offset);
						EXPECT_EQ(ring.getCurrent()->buffer_id, id.buffer_id);
					}
				}
				EXPECT_EQ(count_fenced(ring), step.fences);
				EXPECT_EQ(ring.getUsed().size(), step.used);
				EXPECT_EQ(ring.getFree().size(), step.free);
				if(step.first_free) {
					// Ids follow creation, so 1 is the first buffer reserved and the first filled.
					EXPECT_EQ(ring.getFree()[0]->buffer_id, step.first_free);
				}
			}
			ring.clear();
		}
		// clear has to delete buffers whose fences have not signalled as well, together with those
		// fences.
		EXPECT_TRUE(stand_in.buffers.empty());
		EXPECT_TRUE(stand_in.fences.empty());
		EXPECT_EQ(log.text(), c.errors);
	}
}

// the data lands at the offset handed out; a mapping that fails is released at once
TEST(GLUploadRing, CopiesAndMappingFailure) {
	StandIn stand_in;
	GL::UploadRing ring;
	const char text[] = "ring";
	// Nothing was reserved, so this get has to create its buffer. Its 3 bytes carry no terminator,
	// hence the explicit length in the check below, and the next request at alignment 256 lands at
	// 256.
	GL::BufferID first = ring.get(GL_UNIFORM_BUFFER, 256, 3, "abc");
	// sizeof counts the terminator, so 5 bytes are copied and the result can be compared as a C
	// string.
	GL::BufferID second = ring.get(GL_UNIFORM_BUFFER, 256, sizeof(text), text);
	ASSERT_NE(second.data, nullptr);
	EXPECT_EQ(second.offset, 256u);
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.data), 3), "abc");
	EXPECT_STREQ(reinterpret_cast<const char*>(second.data), text);

	stand_in.fail_map = true;
	{
		NorvaneTest::LogLines log;
		// Too large for the buffer in use, so a new one is tried and its mapping fails. The ring
		// is then left with no current buffer.
		GL::BufferID id = ring.get(GL_UNIFORM_BUFFER, 256, 32 * MiB, nullptr);
		EXPECT_EQ(id.buffer_id, 0u);
		EXPECT_EQ(ring.getCurrent(), nullptr);
		EXPECT_FALSE(ring.reserve(32 * MiB));
		// Each failure logs twice, once from the buffer and once from the caller: first for get,
		// then for reserve.
		EXPECT_EQ(log.text(), "GL::Buffer::create(): can't map buffer\nGL::getUploadBuffer(): can't create buffer\n"
			"GL::Buffer::create(): can't map buffer\nGL::reserveUploadBuffers(): can't create buffer\n");
	}
	ring.clear();
	EXPECT_TRUE(stand_in.buffers.empty());
}
