// A recording back end over CPU memory for the device model's tests: every
// operation of the device interface is implemented on the test resources
// (TestResources.h) and each call is recorded by name; an off-screen context
// and a surface of a chosen platform; and a scoped registration of their
// factories in place of a platform's back end. Operations of classes the
// test back end has no objects of (shaders, targets, tracings, kernels,
// pipelines, traversals, other devices) refuse with null or false; the
// recorders are the recording ones of TestRecorders.h.
#pragma once

#include <string>
#include <vector>

#include <core/PelkLog.h>
#include <foundation/PelkDevice.h>
#include <foundation/PelkKernel.h>
#include <foundation/PelkPipeline.h>
#include <foundation/PelkShader.h>
#include <foundation/PelkTarget.h>
#include <foundation/PelkTracing.h>
#include <foundation/PelkTraversal.h>
#include <platform/PelkBackend.h>
#include <platform/PelkOffscreen.h>
#include <platform/PelkSurface.h>
#include <platform/PelkWindow.h>

#include "TestRecorders.h"
#include "TestResources.h"

namespace NorvaneTest {

	/// Off-screen context of any platform; create succeeds unless told otherwise.
	class TestOffscreen : public Pelk::Offscreen {
	public:
		TestOffscreen(Platform platform, uint32_t index) : Offscreen(index), platform(platform) {}

		Platform getPlatform() const override { return platform; }
		bool isCreated() const override { return created; }
		bool create() override {
			created = creatable;
			return created;
		}
		bool flush() override { return created; }
		bool finish() override { return created; }

		bool creatable = true;

	private:
		Platform platform;
		bool created = false;
	};

	class TestSurface : public Pelk::Surface {
	public:
		TestSurface(Platform platform, uint32_t index) : Surface(index), platform(platform) {}
		Platform getPlatform() const override { return platform; }

	private:
		Platform platform;
	};

	class TestDevice : public Pelk::Device {
	public:
		using Buffer = Pelk::Buffer;
		using BufferTable = Pelk::BufferTable;
		using Texture = Pelk::Texture;
		using TextureTable = Pelk::TextureTable;
		using Sampler = Pelk::Sampler;
		using Fence = Pelk::Fence;
		using Query = Pelk::Query;
		using Format = Pelk::Format;
		using Origin = Pelk::Origin;
		using Region = Pelk::Region;
		using Slice = Pelk::Slice;

		explicit TestDevice(Platform platform = PlatformVK, uint32_t index = 0) : Device(index), platform(platform) {}

		/// Names of the operations called, in order.
		mutable std::vector<std::string> calls;
		size_t count(const char *name) const {
			size_t ret = 0;
			for(const std::string &call : calls) ret += (call == name);
			return ret;
		}

		/// The record a back end fills on the first request.
		mutable Features features = {};

		Platform getPlatform() const override { return platform; }
		Pelk::String getName() const override { record("getName"); return Pelk::String("Test Device"); }
		Pelk::String getVendor() const override { record("getVendor"); return Pelk::String("Test"); }
		Pelk::String getVersion() const override { record("getVersion"); return Pelk::String("1.0"); }
		const Features &getFeatures() const override {
			record("getFeatures");
			if(!features.initialized) {
				features.bufferTable = true;
				features.textureTable = true;
				features.sparseBuffer = true;
				features.sparseTexture = true;
				features.maxTexture2DSize = 16384;
				features.uniformAlignment = 256;
				features.videoMemory = 1ull << 32;
				features.initialized = true;
			}
			return features;
		}

		bool hasQuery(Query::Type) const override { record("hasQuery"); return true; }
		bool hasShader(Pelk::ShaderType::Type) const override { record("hasShader"); return false; }
		bool hasTarget(Format) const override { record("hasTarget"); return false; }
		bool hasTexture(Format format) const override { record("hasTexture"); return (format != Pelk::FormatUnknown); }
		bool hasSurface(Format format) const override { record("hasSurface"); return (format != Pelk::FormatUnknown); }

		Device *createDevice(uint32_t, uint32_t) override { record("createDevice"); return nullptr; }
		Device *createCommandDevice(uint32_t) override { record("createCommandDevice"); return nullptr; }
		Device *createComputeDevice(uint32_t) override { record("createComputeDevice"); return nullptr; }
		Device *createCopyDevice(uint32_t) override { record("createCopyDevice"); return nullptr; }

		using Device::createQuery;
		Query *createQuery() override { record("createQuery"); return new TestQuery(getIndex(), platform); }

		using Device::createFence;
		Fence *createFence() override { record("createFence"); return new TestFence(getIndex(), platform); }
		Fence *createFence(Fence *shared) override {
			record("createFence");
			return created(new TestFence(getIndex(), platform), [&](TestFence *fence) { return fence->create(shared); });
		}

		using Device::createBuffer;
		Buffer *createBuffer() override { record("createBuffer"); return new TestBuffer(getIndex(), platform); }
		Buffer *createBuffer(Buffer *shared) override {
			record("createBuffer");
			return created(new TestBuffer(getIndex(), platform), [&](TestBuffer *buffer) { return buffer->create(shared); });
		}
		Buffer *createBuffer(Buffer::Flags flags, const void *src, size_t size, Format format) override {
			record("createBuffer");
			return created(new TestBuffer(getIndex(), platform), [&](TestBuffer *buffer) {
				if(!buffer->create(flags, size, format)) return false;
				if(src && size) memcpy(const_cast<uint8_t*>(buffer->getData()), src, size);
				return true;
			});
		}

		using Device::createSampler;
		Sampler *createSampler(const Sampler *) override { record("createSampler"); return new TestSampler(getIndex(), platform); }

		using Device::createTexture;
		Texture *createTexture() override { record("createTexture"); return new TestTexture(getIndex(), platform); }
		Texture *createTexture(Texture *shared) override {
			record("createTexture");
			return created(new TestTexture(getIndex(), platform), [&](TestTexture *texture) { return texture->create(shared); });
		}
		Texture *createTexture(const Pelk::Image &image, Texture::Flags flags, Pelk::Async *async) override {
			record("createTexture");
			return created(new TestTexture(getIndex(), platform), [&](TestTexture *texture) { return texture->create(image, flags, async); });
		}

		using Device::createTracing;
		Pelk::Tracing *createTracing(const Pelk::Tracing *) override { record("createTracing"); return nullptr; }

		using Device::createBufferTable;
		BufferTable *createBufferTable() override { record("createBufferTable"); return new TestBufferTable(getIndex(), platform); }
		using Device::createTextureTable;
		TextureTable *createTextureTable() override { record("createTextureTable"); return new TestTextureTable(getIndex(), platform); }

		Pelk::Shader *createShader() override { record("createShader"); return nullptr; }
		Pelk::Kernel *createKernel(const Pelk::Kernel *) override { record("createKernel"); return nullptr; }
		void releaseKernel(Pelk::Kernel *) override { record("releaseKernel"); }
		Pelk::Pipeline *createPipeline(const Pelk::Pipeline *) override { record("createPipeline"); return nullptr; }
		void releasePipeline(Pelk::Pipeline *) override { record("releasePipeline"); }
		Pelk::Traversal *createTraversal(const Pelk::Traversal *) override { record("createTraversal"); return nullptr; }
		void releaseTraversal(Pelk::Traversal *) override { record("releaseTraversal"); }
		Pelk::Target *createTarget() override { record("createTarget"); return nullptr; }
		Pelk::Target *createTarget(Pelk::Surface *) override { record("createTarget"); return nullptr; }
		Pelk::Compute *createCompute() override { record("createCompute"); return new TestCompute(getIndex(), platform); }
		Pelk::Command *createCommand() override { record("createCommand"); return new TestCommand(getIndex(), platform); }
		Pelk::Command *createCommand(Pelk::Target *) override { record("createCommand"); return new TestCommand(getIndex(), platform); }

		bool setBuffer(Buffer *buffer, size_t offset, const void *src, size_t size) override {
			record("setBuffer");
			return cast<TestBuffer*>(buffer)->set(offset, src, size);
		}
		bool getBuffer(Buffer *buffer, size_t offset, void *dest, size_t size) override {
			record("getBuffer");
			return cast<TestBuffer*>(buffer)->get(offset, dest, size);
		}
		void *mapBuffer(Buffer *buffer, size_t offset, size_t size) override {
			record("mapBuffer");
			return cast<TestBuffer*>(buffer)->map(offset, size);
		}
		bool unmapBuffer(Buffer *buffer) override {
			record("unmapBuffer");
			cast<TestBuffer*>(buffer)->unmap();
			return true;
		}
		bool copyBuffer(Buffer *buffer, size_t dest_offset, Buffer *src, size_t src_offset, size_t size) override {
			record("copyBuffer");
			return cast<TestBuffer*>(buffer)->copy(dest_offset, cast<const TestBuffer*>(src), src_offset, size);
		}
		bool clearBuffer(Buffer *buffer, Format format, size_t offset, const void *src, size_t size) override {
			record("clearBuffer");
			return cast<TestBuffer*>(buffer)->fill(format, src, offset, size);
		}
		bool bindBuffer(Buffer *buffer, const size_t *offsets, const size_t *sizes, uint32_t num_ranges, bool, Fence *fence) override {
			record("bindBuffer");
			if(!cast<TestBuffer*>(buffer)->bind(offsets, sizes, num_ranges)) return false;
			if(fence) cast<TestFence*>(fence)->signal();
			return true;
		}
		bool flushBuffer(Buffer *, Buffer::Flags) override { record("flushBuffer"); return true; }
		bool flushBuffers(Buffer **, uint32_t, Buffer::Flags) override { record("flushBuffers"); return true; }
		void releaseBuffer(Buffer *buffer) override { record("releaseBuffer"); delete cast<TestBuffer*>(buffer); }

		void releaseSampler(Sampler *sampler) override { record("releaseSampler"); delete cast<TestSampler*>(sampler); }

		bool setTexture(Texture *texture, const Origin &dest_origin, const Slice &dest_slice, const Pelk::Image &image, const Slice &src_slice) override {
			record("setTexture");
			return cast<TestTexture*>(texture)->check_set(dest_origin, dest_slice, image, src_slice);
		}
		bool getTexture(Texture *texture, const Slice &src_slice, Pelk::Image &image, const Slice &dest_slice) override {
			record("getTexture");
			return cast<TestTexture*>(texture)->check_get(src_slice, image, dest_slice);
		}
		bool copyTexture(Texture *texture, const Origin &dest_origin, const Slice &dest_slice, Texture *src, const Region &src_region, const Slice &src_slice) override {
			record("copyTexture");
			return cast<TestTexture*>(texture)->check_copy(dest_origin, dest_slice, cast<const TestTexture*>(src), src_region, src_slice);
		}
		bool clearTexture(Texture *texture, const Region &region, const Slice &slice, const void *) override {
			record("clearTexture");
			return cast<TestTexture*>(texture)->check_clear(region, slice);
		}
		bool bindTexture(Texture *texture, const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices, bool, Fence *fence) override {
			record("bindTexture");
			if(!cast<TestTexture*>(texture)->check_bind(regions, num_regions, slices, num_slices)) return false;
			if(fence) cast<TestFence*>(fence)->signal();
			return true;
		}
		bool createMipmaps(Texture *texture, const Slice &slice) override {
			record("createMipmaps");
			return cast<TestTexture*>(texture)->check(slice);
		}
		bool flushTexture(Texture *, const Slice &, Texture::Flags) override { record("flushTexture"); return true; }
		bool flushTextures(Texture **, uint32_t, Texture::Flags) override { record("flushTextures"); return true; }
		void releaseTexture(Texture *texture) override { record("releaseTexture"); delete cast<TestTexture*>(texture); }

		bool setTracing(Pelk::Tracing *, const Pelk::TracingType::Instance *, uint32_t) override { record("setTracing"); return false; }
		bool buildTracing(Pelk::Tracing *, Buffer *, size_t, Pelk::TracingType::Flags) override { record("buildTracing"); return false; }
		bool buildTracings(Pelk::Tracing **, uint32_t, Buffer *, size_t, Pelk::TracingType::Flags) override { record("buildTracings"); return false; }
		bool copyTracing(Pelk::Tracing *, Buffer *, size_t) override { record("copyTracing"); return false; }
		bool copyTracings(Pelk::Tracing **, uint32_t, Buffer *, size_t, size_t) override { record("copyTracings"); return false; }
		bool flushTracing(Pelk::Tracing *) override { record("flushTracing"); return false; }
		bool flushTracings(Pelk::Tracing **, uint32_t) override { record("flushTracings"); return false; }
		void releaseTracing(Pelk::Tracing *) override { record("releaseTracing"); }

		bool setBufferTable(BufferTable *table, uint32_t index, Buffer *buffer, bool owner) override {
			record("setBufferTable");
			return cast<TestBufferTable*>(table)->check_set(index, cast<Buffer*>(buffer), owner);
		}
		bool setBufferTable(BufferTable *table, uint32_t index, Buffer **buffers, uint32_t num_buffers, bool owner) override {
			record("setBufferTable");
			return cast<TestBufferTable*>(table)->check_set(index, buffers, num_buffers, owner);
		}
		void releaseBufferTable(BufferTable *table) override { record("releaseBufferTable"); delete cast<TestBufferTable*>(table); }

		bool setTextureTable(TextureTable *table, uint32_t index, Texture *texture, bool owner) override {
			record("setTextureTable");
			return cast<TestTextureTable*>(table)->check_set(index, cast<Texture*>(texture), owner);
		}
		bool setTextureTable(TextureTable *table, uint32_t index, Texture **textures, uint32_t num_textures, bool owner) override {
			record("setTextureTable");
			return cast<TestTextureTable*>(table)->check_set(index, textures, num_textures, owner);
		}
		void releaseTextureTable(TextureTable *table) override { record("releaseTextureTable"); delete cast<TestTextureTable*>(table); }

		bool beginQuery(Query *query) override { record("beginQuery"); return cast<TestQuery*>(query)->begin(); }
		void endQuery(Query *query) override { record("endQuery"); cast<TestQuery*>(query)->end(); }
		bool copyQuery(Query *query, Buffer *buffer, size_t offset) override {
			record("copyQuery");
			return cast<TestQuery*>(query)->check_copy(cast<Buffer*>(buffer), offset);
		}
		bool copyQueries(Query **queries, uint32_t num_queries, Buffer *buffer, size_t offset, size_t stride) override {
			record("copyQueries");
			for(uint32_t i = 0; i < num_queries; i++) {
				if(!cast<TestQuery*>(queries[i])->check_copy(cast<Buffer*>(buffer), offset + stride * i)) return false;
			}
			return true;
		}

		bool waitFence(Fence *fence) override { record("waitFence"); return cast<TestFence*>(fence)->isSignaled(); }
		bool signalFence(Fence *fence) override {
			record("signalFence");
			cast<TestFence*>(fence)->signal();
			return true;
		}

		bool execute(Device *) override { record("execute"); return false; }
		bool flip(Fence *fence) override {
			record("flip");
			if(fence) cast<TestFence*>(fence)->signal();
			return true;
		}
		bool flush() override { record("flush"); return true; }
		bool finish() override { record("finish"); return true; }
		bool check() override { record("check"); return true; }

	private:
		void record(const char *name) const { calls.emplace_back(name); }

		// the object when its create succeeded, else null after deleting it
		template <class Type, class Create> static Type *created(Type *object, Create &&create) {
			if(create(object)) return object;
			delete object;
			return nullptr;
		}

		Platform platform;
	};

	/// Installs factories of the test classes for a platform while it lives;
	/// the devices are made for a context or a surface of that platform.
	class TestBackend {
	public:
		explicit TestBackend(Platform platform) : entry(platform, make(platform)) {}

	private:
		template <Platform P> static Pelk::Backend factories() {
			Pelk::Backend ret;
			ret.offscreen = [](uint32_t index) -> Pelk::Offscreen* { return new TestOffscreen(P, index); };
			ret.surface = [](Pelk::Offscreen *context) -> Pelk::Surface* { return new TestSurface(P, (context) ? context->getIndex() : Pelk::Maxu32); };
			ret.context_device = [](Pelk::Offscreen *context) -> Pelk::Device* { return new TestDevice(P, context->getIndex()); };
			ret.surface_device = [](Pelk::Surface *surface) -> Pelk::Device* { return new TestDevice(P, surface->getIndex()); };
			ret.window_device = [](Pelk::Window *window) -> Pelk::Device* { return new TestDevice(P, window->getIndex()); };
			return ret;
		}
		static Pelk::Backend make(Platform platform) {
			switch(platform) {
				case Pelk::PlatformBase::PlatformVK: return factories<Pelk::PlatformBase::PlatformVK>();
				case Pelk::PlatformBase::PlatformGL: return factories<Pelk::PlatformBase::PlatformGL>();
				case Pelk::PlatformBase::PlatformGLES: return factories<Pelk::PlatformBase::PlatformGLES>();
				case Pelk::PlatformBase::PlatformCU: return factories<Pelk::PlatformBase::PlatformCU>();
				default: return Pelk::Backend();
			}
		}

		Pelk::BackendEntry entry;
	};

	// Shaders, kernels, pipelines, traversals, targets and tracings of the
	// test back end, and a device that makes them.

	/// Takes any text or words; a text holding "bad" fails to compile.
	class TestShader : public Pelk::Shader {
	public:
		explicit TestShader(uint32_t index = 0, Platform platform = Pelk::PlatformBase::PlatformVK) : Shader(index), platform(platform) { live++; }
		/// A created shader of the stage.
		explicit TestShader(Type type) : TestShader() { shader_type = type; }
		~TestShader() override { live--; }

		Platform getPlatform() const override { return platform; }
		bool isCreated() const override { return (shader_type != TypeUnknown); }
		bool saveState(Pelk::Stream &) const override { return false; }

		/// Test shaders alive.
		static inline int32_t live = 0;
		/// The macros of the last compile.
		std::string macros;

	protected:
		bool compile(Type type, const Pelk::String &text, State &state) override {
			if(strstr(text.get(), "bad")) return false;
			macros = state.get_macros(false).get();
			shader_type = type;
			return true;
		}
		bool compile(Type type, const Pelk::Array<uint32_t> &words, State &state) override {
			if(words.size() == 0) return false;
			macros = state.get_macros(false).get();
			shader_type = type;
			return true;
		}

	private:
		Platform platform;
	};

	/// Created from a created compute shader and a declaration of disjoint ranges.
	class TestKernel : public Pelk::Kernel {
	public:
		explicit TestKernel(uint32_t index = 0, const Kernel *kernel = nullptr) : Kernel(index, kernel) {}
		Platform getPlatform() const override { return Pelk::PlatformBase::PlatformVK; }

		void clear() override {
			created = false;
			Kernel::clear();
		}
		bool isCreated() const override { return created; }
		bool create() override {
			created = false;
			if(compute_shader == nullptr || !compute_shader->isCreated()) {
				Pelk::Log::print(Pelk::Log::Error, "TestKernel::create(): compute shader is null\n");
				return false;
			}
			created = placeBindings("TestKernel", getDeclaration(), placed, *this);
			return created;
		}

		/// The second kind of a binding set follows the first, as a back end lays
		/// out its sets; false (with the message) when the two ranges overlap.
		template <class Declaration, class Object> static bool placeBindings(const char *name, const Declaration &d, bool &placed, Object &object) {
			if(!placed) {
				if(d.num_surfaces) object.setSurfaceOffset(d.num_textures);
				if(d.num_storages) object.setStorageOffset(d.num_uniforms);
				placed = true;
			}
			if(d.texture_offset < d.surface_offset + d.num_surfaces && d.surface_offset < d.texture_offset + d.num_textures) {
				Pelk::Log::printf(Pelk::Log::Error, "%s::create(): texture and surface resources overlap\n", name);
				return false;
			}
			if(d.uniform_offset < d.storage_offset + d.num_storages && d.storage_offset < d.uniform_offset + d.num_uniforms) {
				Pelk::Log::printf(Pelk::Log::Error, "%s::create(): uniform and storage resources overlap\n", name);
				return false;
			}
			return true;
		}

	protected:
		Pelk::Shader *create_shader(Kernel *) override { return new TestShader(getIndex()); }

	private:
		bool created = false;
		bool placed = false;
	};

	/// Created from a created vertex or mesh shader and a declaration of disjoint ranges.
	class TestPipeline : public Pelk::Pipeline {
	public:
		explicit TestPipeline(uint32_t index = 0, const Pipeline *pipeline = nullptr) : Pipeline(index, pipeline) {}
		Platform getPlatform() const override { return Pelk::PlatformBase::PlatformVK; }

		void clear() override {
			created = false;
			Pipeline::clear();
		}
		bool isCreated() const override { return created; }
		bool create() override {
			created = false;
			if(!TestKernel::placeBindings("TestPipeline", getDeclaration(), placed, *this)) return false;
			auto usable = [](const Pelk::Shader *shader) { return (shader && shader->isCreated()); };
			if(!usable(getVertexShader()) && !usable(getMeshShader())) {
				Pelk::Log::print(Pelk::Log::Error, "TestPipeline::create(): vertex shader is null\n");
				return false;
			}
			created = true;
			return true;
		}

	protected:
		Pelk::Shader *create_shader(Pipeline *, Pelk::Shader::Type) override { return new TestShader(getIndex()); }

	private:
		bool created = false;
		bool placed = false;
	};

	class TestTraversal : public Pelk::Traversal {
	public:
		explicit TestTraversal(uint32_t index = 0) : Traversal(index) {}
		Platform getPlatform() const override { return Pelk::PlatformBase::PlatformVK; }

	protected:
		Pelk::Shader *create_shader(Traversal *, Pelk::Shader::Type) override { return new TestShader(getIndex()); }
	};

	/// Counts the attachment changes the back end would rebuild for.
	class TestTarget : public Pelk::Target {
	public:
		explicit TestTarget(uint32_t index = 0) : Target(index) {}
		explicit TestTarget(const Pelk::Surface *surface) : Target(surface) {}

		Platform getPlatform() const override { return Pelk::PlatformBase::PlatformVK; }
		bool begin(Pelk::Fence *) override { enabled = true; return true; }
		void end(Pelk::Fence *) override { enabled = false; }
		void swap(Pelk::Surface *) override {}
		bool isEnabled() const override { return enabled; }

		uint32_t changes = 0;

	protected:
		void clear_target() override { changes++; }

	private:
		bool enabled = false;
	};

	/// Created after the generic checks; scratch of build_size bytes.
	class TestTracing : public Pelk::Tracing {
	public:
		explicit TestTracing(uint32_t index = 0) : Tracing(index) {}
		~TestTracing() override { clear(); }

		Platform getPlatform() const override { return Pelk::PlatformBase::PlatformVK; }
		void clear() override {
			created = false;
			Tracing::clear();
		}
		bool isCreated() const override { return created; }
		bool create(Type type, Flags flags) override {
			clear();
			created = init(type, flags);
			return created;
		}
		uint64_t getTracingAddress() const override { return 0; }
		size_t getBuildSize() const override { return build_size; }
		size_t getUpdateSize() const override { return build_size / 2; }
		size_t getMemory() const override { return 0; }

		size_t build_size = 256;

	private:
		bool created = false;
	};

	/// The test device with shaders, kernels, pipelines, traversals, targets and tracings.
	class TestObjectDevice : public TestDevice {
	public:
		using TestDevice::TestDevice;
		using Device::createTarget;
		using Device::createTracing;
		using Device::createShader;

		Pelk::Shader *createShader() override { calls.emplace_back("createShader"); return new TestShader(getIndex(), getPlatform()); }
		Pelk::Kernel *createKernel(const Pelk::Kernel *kernel) override { calls.emplace_back("createKernel"); return new TestKernel(getIndex(), kernel); }
		void releaseKernel(Pelk::Kernel *kernel) override { calls.emplace_back("releaseKernel"); delete kernel; }
		Pelk::Pipeline *createPipeline(const Pelk::Pipeline *pipeline) override { calls.emplace_back("createPipeline"); return new TestPipeline(getIndex(), pipeline); }
		void releasePipeline(Pelk::Pipeline *pipeline) override { calls.emplace_back("releasePipeline"); delete pipeline; }
		Pelk::Traversal *createTraversal(const Pelk::Traversal *traversal) override {
			calls.emplace_back("createTraversal");
			TestTraversal *ret = new TestTraversal(getIndex());
			if(traversal) ret->setParameters(traversal);
			return ret;
		}
		void releaseTraversal(Pelk::Traversal *traversal) override { calls.emplace_back("releaseTraversal"); delete traversal; }
		Pelk::Target *createTarget() override { calls.emplace_back("createTarget"); return (targets) ? new TestTarget(getIndex()) : nullptr; }
		Pelk::Target *createTarget(Pelk::Surface *surface) override { calls.emplace_back("createTarget"); return new TestTarget(surface); }
		Pelk::Tracing *createTracing(const Pelk::Tracing *tracing) override {
			calls.emplace_back("createTracing");
			TestTracing *ret = new TestTracing(getIndex());
			if(tracing) ret->setParameters(tracing);
			return ret;
		}
		bool buildTracing(Pelk::Tracing *tracing, Buffer *buffer, size_t offset, Pelk::TracingType::Flags flags) override {
			calls.emplace_back("buildTracing");
			return tracing->check_build(buffer, offset, flags);
		}
		bool copyTracing(Pelk::Tracing *tracing, Buffer *buffer, size_t offset) override {
			calls.emplace_back("copyTracing");
			return tracing->check_copy(buffer, offset);
		}
		void releaseTracing(Pelk::Tracing *tracing) override { calls.emplace_back("releaseTracing"); delete tracing; }

		/// createTarget() gives a target.
		bool targets = true;
	};

} // namespace NorvaneTest
