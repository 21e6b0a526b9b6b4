/*
 * Turns embedded shader text into compiled kernels, and holds the kernels and buffers that let the
 * GPU set the size of later dispatches. A builder loads the source once; each create call then
 * allocates a kernel, formats its macros and compiles it, either inline or as a pool task that
 * borrows the builder's source text. A task hands back no result, so wait has to run before the
 * kernels are used and reads success from the kernels themselves. The clear functions of the base
 * class must be recorded before the pass that fills the indirect entries.
 */
#include <cstdlib>
#include <cstring>

#include <core/PelkAsync.h>
#include <core/PelkBlob.h>
#include <core/PelkLog.h>
#include <foundation/PelkBuffer.h>
#include <foundation/PelkCompute.h>
#include <foundation/PelkDevice.h>
#include <foundation/PelkKernel.h>

#include "PelkParallelFrame.h"

namespace Pelk {

	namespace ParallelFrame {

		String load_source(const uint8_t (*blob)[256], const char *name) {
			Blob stream(blob, name);
			return stream.gets();
		}

		Async *get_async(const Device *device, Async *async) {
			if(!async || !device->getFeatures().threadAccess) return nullptr;
			return async;
		}

		uint32_t get_subgroup_size(const Device *device) {
			const Device::Features &features = device->getFeatures();
			return (features.subgroupMath) ? features.subgroupSize : 0;
		}

		namespace {

			/// The GROUP_SIZE of the macros fits the device's limits: the driver
			/// must never see a wider group.
			bool check_group(const Device::Features &features, const String &macros) {
				const char *name = strstr(macros.get(), "GROUP_SIZE=");
				// not the SUBGROUP_SIZE
				while(name && name != macros.get() && name[-1] != ' ' && name[-1] != ';') name = strstr(name + 1, "GROUP_SIZE=");
				// Macros without a group size pass, and a device limit of 0 counts as no limit.
				if(!name || !features.maxGroupSizeX) return true;
				// strtoul stops at the first character that is not a digit, so "64u;" gives 64.
				uint32_t size = (uint32_t)strtoul(name + strlen("GROUP_SIZE="), nullptr, 10);
				return (size <= features.maxGroupSizeX);
			}

			bool compile_kernel(const char *class_name, const Device::Features &features, Kernel *kernel, const char *src, const String &macros) {
				if(!check_group(features, macros) || !kernel->createShaderGLSL(src, macros) || !kernel->create()) {
					Log::printf(Log::Error, "%s::create_kernel(): can't create \"%s\" kernel\n", class_name, macros.get());
					return false;
				}
				return true;
			}

			/// One kernel's compilation on a worker: it touches only its kernel.
			class KernelTask final : public AsyncFunctionBase {
			public:
				// The task keeps its own macros because the caller's string ends with vcompile.
				// The name, features and source are only borrowed and must outlive the task.
				KernelTask(const char *name, const Device::Features &f, Kernel *k, const char *s, const String &m) : class_name(name), features(f), kernel(k), src(s), macros(m) { }
				// The result is dropped here; a failure remains visible as a kernel that is not
				// created.
				void run() override { compile_kernel(class_name, features, kernel, src, macros); }
				void *get() override { return nullptr; }

			private:
				const char *class_name;
				const Device::Features &features;
				Kernel *kernel;
				const char *src;
				String macros;
			};

		} // namespace

		KernelBuilder::KernelBuilder(const char *name, const Device *d, Async *a, const uint8_t (*blob)[256], const char *blob_name) : class_name(name), device(d), async(get_async(d, a)), src(load_source(blob, blob_name)), subgroup_size(get_subgroup_size(d)) {
		}

		KernelBuilder::~KernelBuilder() {
			// a class that gives up early deletes its kernels: no task may still compile one
			if(async && kernels.size()) async->wait();
		}

		Kernel *KernelBuilder::make(Kernel *&field, uint32_t uniforms, uint32_t storages) {
			field = const_cast<Device*>(device)->createKernel(nullptr);
			if(!field) return nullptr;
			if(uniforms) field->setUniforms(uniforms, BindFlagNone);
			field->setStorages(storages, BindFlagFixed);
			return field;
		}

		bool KernelBuilder::compile(Kernel *kernel, const char *format, ...) {
			va_list args;
			va_start(args, format);
			bool ret = vcompile(kernel, format, args);
			va_end(args);
			return ret;
		}

		bool KernelBuilder::create(Kernel *&field, uint32_t uniforms, uint32_t storages, const char *format, ...) {
			Kernel *kernel = make(field, uniforms, storages);
			va_list args;
			va_start(args, format);
			// A null from make is passed on as it is, and vcompile turns it into false.
			bool ret = vcompile(kernel, format, args);
			va_end(args);
			return ret;
		}

		bool KernelBuilder::vcompile(Kernel *kernel, const char *format, va_list args) {
			if(!kernel) return false;
			const Device::Features &features = device->getFeatures();
			String macros = String::vformat(format, args);
			if(async) {
				Async::Task task = async->run(~(uint64_t)0);
				if(task) {
					// Only queued kernels are listed. Inline compilation reports through the
					// return value, so wait has nothing to check for it.
					kernels.append(kernel);
					task.run(new KernelTask(class_name, features, kernel, src.get(), macros));
					async->append(task);
					// True means queued here, not compiled.
					return true;
				}
			}
			return compile_kernel(class_name, features, kernel, src.get(), macros);
		}

		bool KernelBuilder::wait() {
			if(!async) return true;
			async->wait();
			for(const Kernel *kernel : kernels) {
				if(!kernel->isCreated()) return false;
			}
			return true;
		}

		Buffer *create_buffer(const Device *device, uint32_t flags, size_t size) {
			// a binding past the storage range is invalid
			uint64_t limit = device->getFeatures().maxStorageSize;
			// A limit of 0 switches the check off.
			if(limit && size > limit) return nullptr;
			return const_cast<Device*>(device)->createBuffer((Buffer::Flags)flags, size, FormatUnknown);
		}

	} // namespace ParallelFrame

	ParallelBase::~ParallelBase() {
		release_indirect();
	}

	void ParallelBase::log_create_failed(const char *class_name, const char *what) {
		Log::printf(Log::Error, "%s::create(): can't create %s\n", class_name, what);
	}

	bool ParallelBase::create_indirect_buffers(const Device *device, uint32_t indirects) {
		const uint32_t flags = Buffer::FlagIndirect | Buffer::FlagStorage;
		// Each entry takes 16 bytes, so three entries need 48. FlagStorage lets a kernel write
		// them and FlagIndirect lets a dispatch read its size from them. If only one buffer is
		// created, it stays in its field for release_indirect to delete.
		indirect_buffer = ParallelFrame::create_buffer(device, flags, 16 * (size_t)indirects);
		multiple_buffer = ParallelFrame::create_buffer(device, flags, 16);
		return (indirect_buffer && multiple_buffer);
	}

	void ParallelBase::clear_indirect(Compute *compute, uint32_t groups) {
		compute->setKernel(clear_kernel);
		compute->setStorageBuffer(0, indirect_buffer, 0, 0);
		compute->dispatch(groups, 1, 1);
		compute->barrier(indirect_buffer);
	}

	void ParallelBase::clear_indirect(Compute *compute, uint32_t groups, Buffer *count, uint32_t count_offset) {
		ClearParameters parameters = { count_offset };
		compute->setKernel(clear_count_kernel);
		compute->setUniformData(0, &parameters, sizeof(parameters));
		compute->setStorageBuffers(0, { indirect_buffer, multiple_buffer, count });
		compute->dispatch(groups, 1, 1);
		// multiple_buffer is in the barrier too, because the next dispatch may take its size from
		// it.
		compute->barrier({ indirect_buffer, multiple_buffer });
	}

	// Deleting null does nothing and the fields are reset, so a second call is harmless. This
	// happens when a derived class has already released them before the base destructor runs.
	void ParallelBase::release_indirect() {
		for(Kernel **kernel : { &clear_kernel, &clear_count_kernel, &single_kernel, &multiple_kernel, &multiple_count_kernel }) {
			delete *kernel;
			*kernel = nullptr;
		}
		for(Buffer **buffer : { &indirect_buffer, &multiple_buffer }) {
			delete *buffer;
			*buffer = nullptr;
		}
	}

} // namespace Pelk
