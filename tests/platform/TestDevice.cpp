// The operations of the recording test device: each records its name, then
// works on the test resources or refuses.
#include <cstring>

#include "TestDevice.h"

namespace NorvaneTest {

	// The name is recorded before any work, here and in the operations below, so a call that goes
	// on to refuse is still counted. The list of calls is mutable, which lets const queries like
	// this one add to it.
	Pelk::String TestDevice::getName() const { record("getName"); return Pelk::String("Test Device"); }
	Pelk::String TestDevice::getVendor() const { record("getVendor"); return Pelk::String("Test"); }
	Pelk::String TestDevice::getVersion() const { record("getVersion"); return Pelk::String("1.0"); }
	// Fills the record on the first request and returns a reference to the member, so the address
	// is the same on each call and valid as long as the device. The record is public: a test that
	// sets its own values together with initialized before the first call keeps them, because the
	// block is then skipped.
	const Pelk::Device::Features &TestDevice::getFeatures() const {
		record("getFeatures");
		if(!features.initialized) {
			features.bufferTable = true;
			features.textureTable = true;
			features.sparseBuffer = true;
			features.sparseTexture = true;
			features.maxTexture2DSize = 16384;
			features.uniformAlignment = 256;
			// This is 4294967296 bytes, or 4 GiB. The 64-bit literal is needed, since shifting a
			// 32-bit int by 32 is undefined.
			features.videoMemory = 1ull << 32;
			features.initialized = true;
		}
		return features;
	}

	bool TestDevice::hasQuery(Query::Type) const { record("hasQuery"); return true; }
	bool TestDevice::hasShader(Pelk::ShaderType::Type) const { record("hasShader"); return false; }
	bool TestDevice::hasTarget(Format) const { record("hasTarget"); return false; }
	// Every format except FormatUnknown is accepted, here and for surfaces, without looking at its
	// kind or size. Targets are refused for all formats.
	bool TestDevice::hasTexture(Format format) const { record("hasTexture"); return (format != Pelk::FormatUnknown); }
	bool TestDevice::hasSurface(Format format) const { record("hasSurface"); return (format != Pelk::FormatUnknown); }

	// Null is returned without an error line, so a test can tell this refusal only by the result
	// and the recorded name.
	Pelk::Device *TestDevice::createDevice(uint32_t, uint32_t) { record("createDevice"); return nullptr; }
	Pelk::Device *TestDevice::createCommandDevice(uint32_t) { record("createCommandDevice"); return nullptr; }
	Pelk::Device *TestDevice::createComputeDevice(uint32_t) { record("createComputeDevice"); return nullptr; }
	Pelk::Device *TestDevice::createCopyDevice(uint32_t) { record("createCopyDevice"); return nullptr; }

	// The new object takes over the device's index and platform, and nothing further is set up
	// here. The same holds for the other create calls without arguments that return an object.
	Pelk::Query *TestDevice::createQuery() { record("createQuery"); return new TestQuery(getIndex(), platform); }

	Pelk::Fence *TestDevice::createFence() { record("createFence"); return new TestFence(getIndex(), platform); }
	// created() runs the lambda on the new fence and deletes the fence if that returns false. The
	// caller thus gets either a fence whose create succeeded or null, and a failed one does not
	// leak.
	Pelk::Fence *TestDevice::createFence(Fence *shared) {
		record("createFence");
		return created(new TestFence(getIndex(), platform), [&](TestFence *fence) { return fence->create(shared); });
	}

	// All overloads record the same name, so count("createBuffer") adds them up and cannot tell
	// which one was called.
	Pelk::Buffer *TestDevice::createBuffer() { record("createBuffer"); return new TestBuffer(getIndex(), platform); }
	Pelk::Buffer *TestDevice::createBuffer(Buffer *shared) {
		record("createBuffer");
		return created(new TestBuffer(getIndex(), platform), [&](TestBuffer *buffer) { return buffer->create(shared); });
	}
	Pelk::Buffer *TestDevice::createBuffer(Buffer::Flags flags, const void *src, size_t size, Format format) {
		record("createBuffer");
		return created(new TestBuffer(getIndex(), platform), [&](TestBuffer *buffer) {
			// Storage has to exist before the copy below, so a failed create returns first and
			// created() then deletes the buffer.
			if(!buffer->create(flags, size, format)) return false;
			// With a null source or a size of zero the contents stay as create() left them. The
			// test also keeps null away from memcpy, which does not accept it even for zero bytes.
			// The source must hold at least size bytes. The cast is needed because getData() gives
			// a read-only pointer.
			if(src && size) memcpy(const_cast<uint8_t*>(buffer->getData()), src, size);
			return true;
		});
	}

	// The sampler passed in is not read, so its settings do not reach the new one here.
	Pelk::Sampler *TestDevice::createSampler(const Sampler *) { record("createSampler"); return new TestSampler(getIndex(), platform); }

	Pelk::Texture *TestDevice::createTexture() { record("createTexture"); return new TestTexture(getIndex(), platform); }
	Pelk::Texture *TestDevice::createTexture(Texture *shared) {
		record("createTexture");
		return created(new TestTexture(getIndex(), platform), [&](TestTexture *texture) { return texture->create(shared); });
	}
	// Image, flags and the async object go on to the texture's own create(), whose failure turns
	// into null through created().
	Pelk::Texture *TestDevice::createTexture(const Pelk::Image &image, Texture::Flags flags, Pelk::Async *async) {
		record("createTexture");
		return created(new TestTexture(getIndex(), platform), [&](TestTexture *texture) { return texture->create(image, flags, async); });
	}

	Pelk::Tracing *TestDevice::createTracing(const Pelk::Tracing *) { record("createTracing"); return nullptr; }

	Pelk::BufferTable *TestDevice::createBufferTable() { record("createBufferTable"); return new TestBufferTable(getIndex(), platform); }
	Pelk::TextureTable *TestDevice::createTextureTable() { record("createTextureTable"); return new TestTextureTable(getIndex(), platform); }

	// The null results from here to createTarget() are for this class only. TestObjectDevice
	// overrides these calls to return objects.
	Pelk::Shader *TestDevice::createShader() { record("createShader"); return nullptr; }
	Pelk::Kernel *TestDevice::createKernel(const Pelk::Kernel *) { record("createKernel"); return nullptr; }
	// Nothing is deleted, which fits a device that makes no kernels. TestObjectDevice makes them
	// and overrides this call to delete them.
	void TestDevice::releaseKernel(Pelk::Kernel *) { record("releaseKernel"); }
	Pelk::Pipeline *TestDevice::createPipeline(const Pelk::Pipeline *) { record("createPipeline"); return nullptr; }
	void TestDevice::releasePipeline(Pelk::Pipeline *) { record("releasePipeline"); }
	Pelk::Traversal *TestDevice::createTraversal(const Pelk::Traversal *) { record("createTraversal"); return nullptr; }
	void TestDevice::releaseTraversal(Pelk::Traversal *) { record("releaseTraversal"); }
	Pelk::Target *TestDevice::createTarget() { record("createTarget"); return nullptr; }
	Pelk::Target *TestDevice::createTarget(Pelk::Surface *) { record("createTarget"); return nullptr; }
	// The flag is passed on at construction, so binding_checks has to be set before the recorder
	// is requested.
	Pelk::Compute *TestDevice::createCompute() { record("createCompute"); return new TestCompute(getIndex(), platform, binding_checks); }
	Pelk::Command *TestDevice::createCommand() { record("createCommand"); return new TestCommand(getIndex(), platform, binding_checks); }
	// The target is ignored, so the recorder is made exactly as by the overload without one.
	Pelk::Command *TestDevice::createCommand(Pelk::Target *) { record("createCommand"); return new TestCommand(getIndex(), platform, binding_checks); }

	// The buffer must be one of the test buffers, since the cast relies on it. The device does no
	// range check itself and returns what set() reports.
	bool TestDevice::setBuffer(Buffer *buffer, size_t offset, const void *src, size_t size) {
		record("setBuffer");
		return cast<TestBuffer*>(buffer)->set(offset, src, size);
	}
	bool TestDevice::getBuffer(Buffer *buffer, size_t offset, void *dest, size_t size) {
		record("getBuffer");
		return cast<TestBuffer*>(buffer)->get(offset, dest, size);
	}
	void *TestDevice::mapBuffer(Buffer *buffer, size_t offset, size_t size) {
		record("mapBuffer");
		return cast<TestBuffer*>(buffer)->map(offset, size);
	}
	// The result is true whatever state the buffer was in, so a test cannot detect an unmatched
	// unmap from it.
	bool TestDevice::unmapBuffer(Buffer *buffer) {
		record("unmapBuffer");
		cast<TestBuffer*>(buffer)->unmap();
		return true;
	}
	// The destination comes first, both here and in copy(), and the source is only read.
	bool TestDevice::copyBuffer(Buffer *buffer, size_t dest_offset, Buffer *src, size_t src_offset, size_t size) {
		record("copyBuffer");
		return cast<TestBuffer*>(buffer)->copy(dest_offset, cast<const TestBuffer*>(src), src_offset, size);
	}
	bool TestDevice::clearBuffer(Buffer *buffer, Format format, size_t offset, const void *src, size_t size) {
		record("clearBuffer");
		// The order changes here: the interface passes the offset before the source, while fill()
		// takes the source before the offset.
		return cast<TestBuffer*>(buffer)->fill(format, src, offset, size);
	}
	bool TestDevice::bindBuffer(Buffer *buffer, const size_t *offsets, const size_t *sizes, uint32_t num_ranges, bool, Fence *fence) {
		record("bindBuffer");
		// A failed bind returns before the fence is touched, so a signaled fence means the ranges
		// were accepted. The signal comes at once because the bind is complete when the call
		// returns. The unnamed flag has no effect.
		if(!cast<TestBuffer*>(buffer)->bind(offsets, sizes, num_ranges)) return false;
		if(fence) cast<TestFence*>(fence)->signal();
		return true;
	}
	// Neither the buffers nor the flags are read, here or in the array form, so success says
	// nothing about the arguments.
	bool TestDevice::flushBuffer(Buffer *, Buffer::Flags) { record("flushBuffer"); return true; }
	bool TestDevice::flushBuffers(Buffer **, uint32_t, Buffer::Flags) { record("flushBuffers"); return true; }
	// Deletes through the concrete test type, after which the caller's pointer must not be used.
	void TestDevice::releaseBuffer(Buffer *buffer) { record("releaseBuffer"); delete cast<TestBuffer*>(buffer); }

	void TestDevice::releaseSampler(Sampler *sampler) { record("releaseSampler"); delete cast<TestSampler*>(sampler); }

	// This method moves no texels itself; the result is what check_set() returns for the
	// arguments. The get and copy calls below follow the same pattern with their own checks.
	bool TestDevice::setTexture(Texture *texture, const Origin &dest_origin, const Slice &dest_slice, const Pelk::Image &image, const Slice &src_slice) {
		record("setTexture");
		return cast<TestTexture*>(texture)->check_set(dest_origin, dest_slice, image, src_slice);
	}
	bool TestDevice::getTexture(Texture *texture, const Slice &src_slice, Pelk::Image &image, const Slice &dest_slice) {
		record("getTexture");
		return cast<TestTexture*>(texture)->check_get(src_slice, image, dest_slice);
	}
	bool TestDevice::copyTexture(Texture *texture, const Origin &dest_origin, const Slice &dest_slice, Texture *src, const Region &src_region, const Slice &src_slice) {
		record("copyTexture");
		return cast<TestTexture*>(texture)->check_copy(dest_origin, dest_slice, cast<const TestTexture*>(src), src_region, src_slice);
	}
	// The clear value is unnamed and unused, so only the region and the slice can decide the
	// result.
	bool TestDevice::clearTexture(Texture *texture, const Region &region, const Slice &slice, const void *) {
		record("clearTexture");
		return cast<TestTexture*>(texture)->check_clear(region, slice);
	}
	bool TestDevice::bindTexture(Texture *texture, const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices, bool, Fence *fence) {
		record("bindTexture");
		// Same order as in bindBuffer(): the check comes first, and a refused bind leaves the
		// fence as it was.
		if(!cast<TestTexture*>(texture)->check_bind(regions, num_regions, slices, num_slices)) return false;
		if(fence) cast<TestFence*>(fence)->signal();
		return true;
	}
	// Only the slice is checked; no smaller levels are computed here.
	bool TestDevice::createMipmaps(Texture *texture, const Slice &slice) {
		record("createMipmaps");
		return cast<TestTexture*>(texture)->check(slice);
	}
	bool TestDevice::flushTexture(Texture *, const Slice &, Texture::Flags) { record("flushTexture"); return true; }
	bool TestDevice::flushTextures(Texture **, uint32_t, Texture::Flags) { record("flushTextures"); return true; }
	void TestDevice::releaseTexture(Texture *texture) { record("releaseTexture"); delete cast<TestTexture*>(texture); }

	// The tracing operations refuse with false. TestObjectDevice replaces the single build and
	// copy and the release, while setting, flushing and the array forms keep the refusals given
	// here.
	bool TestDevice::setTracing(Pelk::Tracing *, const Pelk::TracingType::Instance *, uint32_t) { record("setTracing"); return false; }
	bool TestDevice::buildTracing(Pelk::Tracing *, Buffer *, size_t, Pelk::TracingType::Flags) { record("buildTracing"); return false; }
	bool TestDevice::buildTracings(Pelk::Tracing **, uint32_t, Buffer *, size_t, Pelk::TracingType::Flags) { record("buildTracings"); return false; }
	bool TestDevice::copyTracing(Pelk::Tracing *, Buffer *, size_t) { record("copyTracing"); return false; }
	bool TestDevice::copyTracings(Pelk::Tracing **, uint32_t, Buffer *, size_t, size_t) { record("copyTracings"); return false; }
	bool TestDevice::flushTracing(Pelk::Tracing *) { record("flushTracing"); return false; }
	bool TestDevice::flushTracings(Pelk::Tracing **, uint32_t) { record("flushTracings"); return false; }
	void TestDevice::releaseTracing(Pelk::Tracing *) { record("releaseTracing"); }

	// The owner flag is handed on to the table unread, in this form and in the array form below.
	bool TestDevice::setBufferTable(BufferTable *table, uint32_t index, Buffer *buffer, bool owner) {
		record("setBufferTable");
		return cast<TestBufferTable*>(table)->check_set(index, cast<Buffer*>(buffer), owner);
	}
	bool TestDevice::setBufferTable(BufferTable *table, uint32_t index, Buffer **buffers, uint32_t num_buffers, bool owner) {
		record("setBufferTable");
		return cast<TestBufferTable*>(table)->check_set(index, buffers, num_buffers, owner);
	}
	void TestDevice::releaseBufferTable(BufferTable *table) { record("releaseBufferTable"); delete cast<TestBufferTable*>(table); }

	bool TestDevice::setTextureTable(TextureTable *table, uint32_t index, Texture *texture, bool owner) {
		record("setTextureTable");
		return cast<TestTextureTable*>(table)->check_set(index, cast<Texture*>(texture), owner);
	}
	bool TestDevice::setTextureTable(TextureTable *table, uint32_t index, Texture **textures, uint32_t num_textures, bool owner) {
		record("setTextureTable");
		return cast<TestTextureTable*>(table)->check_set(index, textures, num_textures, owner);
	}
	void TestDevice::releaseTextureTable(TextureTable *table) { record("releaseTextureTable"); delete cast<TestTextureTable*>(table); }

	// Beginning can fail and reports it, while ending has no result.
	bool TestDevice::beginQuery(Query *query) { record("beginQuery"); return cast<TestQuery*>(query)->begin(); }
	void TestDevice::endQuery(Query *query) { record("endQuery"); cast<TestQuery*>(query)->end(); }
	bool TestDevice::copyQuery(Query *query, Buffer *buffer, size_t offset) {
		record("copyQuery");
		return cast<TestQuery*>(query)->check_copy(cast<Buffer*>(buffer), offset);
	}
	bool TestDevice::copyQueries(Query **queries, uint32_t num_queries, Buffer *buffer, size_t offset, size_t stride) {
		record("copyQueries");
		for(uint32_t i = 0; i < num_queries; i++) {
			// Query i is checked at offset + stride * i: with offset 64 and stride 16 the third
			// query, i = 2, lands at 96. The first failure ends the loop and leaves later queries
			// unchecked. With no queries the loop is skipped and the result is true.
			if(!cast<TestQuery*>(queries[i])->check_copy(cast<Buffer*>(buffer), offset + stride * i)) return false;
		}
		return true;
	}

	// Does not block: it returns the fence's present state, so waiting on a fence nobody signaled
	// gives false at once instead of hanging the test.
	bool TestDevice::waitFence(Fence *fence) { record("waitFence"); return cast<TestFence*>(fence)->isSignaled(); }
	bool TestDevice::signalFence(Fence *fence) {
		record("signalFence");
		cast<TestFence*>(fence)->signal();
		return true;
	}

	// Work from another device is refused without looking at that device.
	bool TestDevice::execute(Device *) { record("execute"); return false; }
	bool TestDevice::flip(Fence *fence) {
		record("flip");
		// The fence is optional, and one that is given counts as signaled as soon as flip()
		// returns.
		if(fence) cast<TestFence*>(fence)->signal();
		return true;
	}
	// The device keeps no queue of its own, so there is nothing to submit or wait for, and
	// flush(), finish() and check() only record the call and succeed.
	bool TestDevice::flush() { record("flush"); return true; }
	bool TestDevice::finish() { record("finish"); return true; }
	bool TestDevice::check() { record("check"); return true; }

} // namespace NorvaneTest
