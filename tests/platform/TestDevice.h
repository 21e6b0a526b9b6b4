// A recording back end over CPU memory for the device model's tests: every
// operation of the device interface is implemented and each call is recorded
// by name; an off-screen context and a surface of a chosen platform; and a
// scoped registration of their factories in place of a platform's back end.
#pragma once

#include <string>
#include <vector>

#include <foundation/PelkDevice.h>
#include <platform/PelkBackend.h>
#include <platform/PelkOffscreen.h>
#include <platform/PelkSurface.h>

namespace NorvaneTest {

	using namespace Pelk;

	/// Off-screen context of any platform; create succeeds unless told otherwise.
	class TestOffscreen : public Offscreen {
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

	class TestSurface : public Surface {
	public:
		TestSurface(Platform platform, uint32_t index) : Surface(index), platform(platform) {}
		Platform getPlatform() const override { return platform; }

	private:
		Platform platform;
	};

	class TestDevice : public Device {
	public:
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
		String getName() const override { record("getName"); return String("Test Device"); }
		String getVendor() const override { record("getVendor"); return String("Test"); }
		String getVersion() const override { record("getVersion"); return String("1.0"); }
		const Features &getFeatures() const override {
			record("getFeatures");
			if(!features.initialized) {
				features.maxTexture2DSize = 16384;
				features.uniformAlignment = 256;
				features.videoMemory = 1ull << 32;
				features.initialized = true;
			}
			return features;
		}

		bool hasQuery(QueryType::Type) const override { record("hasQuery"); return false; }
		bool hasShader(ShaderType::Type) const override { record("hasShader"); return false; }
		bool hasTarget(Format) const override { record("hasTarget"); return false; }
		bool hasTexture(Format) const override { record("hasTexture"); return false; }
		bool hasSurface(Format) const override { record("hasSurface"); return false; }
		Device * createDevice(uint32_t, uint32_t) override { record("createDevice"); return nullptr; }
		Device * createCommandDevice(uint32_t) override { record("createCommandDevice"); return nullptr; }
		Device * createComputeDevice(uint32_t) override { record("createComputeDevice"); return nullptr; }
		Device * createCopyDevice(uint32_t) override { record("createCopyDevice"); return nullptr; }
		Query * createQuery() override { record("createQuery"); return nullptr; }
		Fence * createFence() override { record("createFence"); return nullptr; }
		Fence * createFence(Fence*) override { record("createFence"); return nullptr; }
		Buffer * createBuffer() override { record("createBuffer"); return nullptr; }
		Buffer * createBuffer(Buffer*) override { record("createBuffer"); return nullptr; }
		Buffer * createBuffer(BufferType::Flags, const void*, size_t, Format) override { record("createBuffer"); return nullptr; }
		Sampler * createSampler(const Sampler*) override { record("createSampler"); return nullptr; }
		Texture * createTexture() override { record("createTexture"); return nullptr; }
		Texture * createTexture(Texture*) override { record("createTexture"); return nullptr; }
		Texture * createTexture(const Image&, TextureType::Flags, Async*) override { record("createTexture"); return nullptr; }
		Tracing * createTracing(const Tracing*) override { record("createTracing"); return nullptr; }
		BufferTable * createBufferTable() override { record("createBufferTable"); return nullptr; }
		TextureTable * createTextureTable() override { record("createTextureTable"); return nullptr; }
		Shader * createShader() override { record("createShader"); return nullptr; }
		Kernel * createKernel(const Kernel*) override { record("createKernel"); return nullptr; }
		void releaseKernel(Kernel*) override { record("releaseKernel"); }
		Pipeline * createPipeline(const Pipeline*) override { record("createPipeline"); return nullptr; }
		void releasePipeline(Pipeline*) override { record("releasePipeline"); }
		Traversal * createTraversal(const Traversal*) override { record("createTraversal"); return nullptr; }
		void releaseTraversal(Traversal*) override { record("releaseTraversal"); }
		Target * createTarget() override { record("createTarget"); return nullptr; }
		Target * createTarget(Surface*) override { record("createTarget"); return nullptr; }
		Compute * createCompute() override { record("createCompute"); return nullptr; }
		Command * createCommand() override { record("createCommand"); return nullptr; }
		Command * createCommand(Target*) override { record("createCommand"); return nullptr; }
		bool setBuffer(Buffer*, size_t, const void*, size_t) override { record("setBuffer"); return false; }
		bool getBuffer(Buffer*, size_t, void*, size_t) override { record("getBuffer"); return false; }
		void * mapBuffer(Buffer*, size_t, size_t) override { record("mapBuffer"); return nullptr; }
		bool unmapBuffer(Buffer*) override { record("unmapBuffer"); return false; }
		bool copyBuffer(Buffer*, size_t, Buffer*, size_t, size_t) override { record("copyBuffer"); return false; }
		bool clearBuffer(Buffer*, Format, size_t, const void*, size_t) override { record("clearBuffer"); return false; }
		bool bindBuffer(Buffer*, const size_t*, const size_t*, uint32_t, bool, Fence*) override { record("bindBuffer"); return false; }
		bool flushBuffer(Buffer*, BufferType::Flags) override { record("flushBuffer"); return false; }
		bool flushBuffers(Buffer**, uint32_t, BufferType::Flags) override { record("flushBuffers"); return false; }
		void releaseBuffer(Buffer*) override { record("releaseBuffer"); }
		void releaseSampler(Sampler*) override { record("releaseSampler"); }
		bool setTexture(Texture*, const Origin&, const Slice&, const Image&, const Slice&) override { record("setTexture"); return false; }
		bool getTexture(Texture*, const Slice&, Image&, const Slice&) override { record("getTexture"); return false; }
		bool copyTexture(Texture*, const Origin&, const Slice&, Texture*, const Region&, const Slice&) override { record("copyTexture"); return false; }
		bool clearTexture(Texture*, const Region&, const Slice&, const void*) override { record("clearTexture"); return false; }
		bool bindTexture(Texture*, const Region*, uint32_t, const Slice*, uint32_t, bool, Fence*) override { record("bindTexture"); return false; }
		bool createMipmaps(Texture*, const Slice&) override { record("createMipmaps"); return false; }
		bool flushTexture(Texture*, const Slice&, TextureType::Flags) override { record("flushTexture"); return false; }
		bool flushTextures(Texture**, uint32_t, TextureType::Flags) override { record("flushTextures"); return false; }
		void releaseTexture(Texture*) override { record("releaseTexture"); }
		bool setTracing(Tracing*, const TracingType::Instance*, uint32_t) override { record("setTracing"); return false; }
		bool buildTracing(Tracing*, Buffer*, size_t, TracingType::Flags) override { record("buildTracing"); return false; }
		bool buildTracings(Tracing**, uint32_t, Buffer*, size_t, TracingType::Flags) override { record("buildTracings"); return false; }
		bool copyTracing(Tracing*, Buffer*, size_t) override { record("copyTracing"); return false; }
		bool copyTracings(Tracing**, uint32_t, Buffer*, size_t, size_t) override { record("copyTracings"); return false; }
		bool flushTracing(Tracing*) override { record("flushTracing"); return false; }
		bool flushTracings(Tracing**, uint32_t) override { record("flushTracings"); return false; }
		void releaseTracing(Tracing*) override { record("releaseTracing"); }
		bool setBufferTable(BufferTable*, uint32_t, Buffer*, bool) override { record("setBufferTable"); return false; }
		bool setBufferTable(BufferTable*, uint32_t, Buffer**, uint32_t, bool) override { record("setBufferTable"); return false; }
		void releaseBufferTable(BufferTable*) override { record("releaseBufferTable"); }
		bool setTextureTable(TextureTable*, uint32_t, Texture*, bool) override { record("setTextureTable"); return false; }
		bool setTextureTable(TextureTable*, uint32_t, Texture**, uint32_t, bool) override { record("setTextureTable"); return false; }
		void releaseTextureTable(TextureTable*) override { record("releaseTextureTable"); }
		bool beginQuery(Query*) override { record("beginQuery"); return false; }
		void endQuery(Query*) override { record("endQuery"); }
		bool copyQuery(Query*, Buffer*, size_t) override { record("copyQuery"); return false; }
		bool copyQueries(Query**, uint32_t, Buffer*, size_t, size_t) override { record("copyQueries"); return false; }
		bool waitFence(Fence*) override { record("waitFence"); return false; }
		bool signalFence(Fence*) override { record("signalFence"); return false; }
		bool execute(Device*) override { record("execute"); return false; }
		bool flip(Fence*) override { record("flip"); return false; }
		bool flush() override { record("flush"); return false; }
		bool finish() override { record("finish"); return false; }
		bool check() override { record("check"); return false; }

	private:
		void record(const char *name) const { calls.emplace_back(name); }

		Platform platform;
	};

	/// Installs factories of the test classes for a platform while it lives;
	/// the devices are made for a context or a surface of that platform.
	class TestBackend {
	public:
		explicit TestBackend(PlatformBase::Platform platform) : entry(platform, make(platform)) {}

	private:
		template <PlatformBase::Platform P> static Backend factories() {
			Backend ret;
			ret.offscreen = [](uint32_t index) -> Offscreen* { return new TestOffscreen(P, index); };
			ret.surface = [](Offscreen *context) -> Surface* { return new TestSurface(P, (context) ? context->getIndex() : Maxu32); };
			ret.context_device = [](Offscreen *context) -> Device* { return new TestDevice(P, context->getIndex()); };
			ret.surface_device = [](Surface *surface) -> Device* { return new TestDevice(P, surface->getIndex()); };
			return ret;
		}
		static Backend make(PlatformBase::Platform platform) {
			switch(platform) {
				case PlatformBase::PlatformVK: return factories<PlatformBase::PlatformVK>();
				case PlatformBase::PlatformGL: return factories<PlatformBase::PlatformGL>();
				case PlatformBase::PlatformGLES: return factories<PlatformBase::PlatformGLES>();
				case PlatformBase::PlatformCU: return factories<PlatformBase::PlatformCU>();
				default: return Backend();
			}
		}

		BackendEntry entry;
	};

} // namespace NorvaneTest
