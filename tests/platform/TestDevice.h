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
		using Size = Pelk::Size;
		using String = Pelk::String;
		using Image = Pelk::Image;
		using Async = Pelk::Async;
		using Tracing = Pelk::Tracing;
		using Shader = Pelk::Shader;
		using Kernel = Pelk::Kernel;
		using Pipeline = Pelk::Pipeline;
		using Traversal = Pelk::Traversal;
		using Target = Pelk::Target;
		using Surface = Pelk::Surface;
		using Compute = Pelk::Compute;
		using Command = Pelk::Command;
		using QueryType = Pelk::QueryType;
		using ShaderType = Pelk::ShaderType;
		using FenceType = Pelk::FenceType;
		using BufferType = Pelk::BufferType;
		using SamplerType = Pelk::SamplerType;
		using TextureType = Pelk::TextureType;
		using TracingType = Pelk::TracingType;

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

		/// The recorders made from now on check their bindings as a back end's do.
		bool binding_checks = false;

		Platform getPlatform() const override { return platform; }

		// the operations, defined in TestDevice.cpp
		#define PELK_DEVICE_OPERATION(ret, name, params) ret name params override;
		#include <foundation/PelkDeviceOperations.inc>

		using Device::createQuery;
		using Device::createFence;
		using Device::createBuffer;
		using Device::createSampler;
		using Device::createTexture;
		using Device::createTracing;
		using Device::createBufferTable;
		using Device::createTextureTable;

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
			return Pelk::check_declaration_ranges(d, name);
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
