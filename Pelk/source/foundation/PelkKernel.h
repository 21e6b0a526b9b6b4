// Compute kernels of the device model: one compute shader, the kernel-style
// binding declaration and the work-group size. Back ends derive their kernel
// classes and build the native program in create.
#pragma once

#include <core/PelkString.h>
#include <platform/PelkPlatform.h>

#include "PelkBinding.h"
#include "PelkStageShaders.h"

namespace Pelk {

	class Kernel : public PlatformBase, public KernelBindings<Kernel>, private StageShaders<Kernel> {
	public:
		static constexpr const char *ClassName = "Kernel";

		/// Copies the declarations of kernel when given (setParameters).
		explicit Kernel(uint32_t index, const Kernel *kernel = nullptr);
		virtual ~Kernel();

		Platform getPlatform() const override { return PlatformUnknown; }

		/// Back ends release the native program first; empties the name.
		virtual void clear();
		virtual bool isCreated() const { return false; }
		virtual void setName(const char *name);
		virtual bool create() { return false; }

		const String &getName() const { return kernel_name; }

		/// Shares kernel's shader without owning it and copies its declaration
		/// and group size; the other kernel's shader must outlive this one's use.
		void setParameters(const Kernel *kernel);

		/// A compute shader; an owned previous one is deleted.
		void setShader(Shader *shader, bool owner);
		Shader *getComputeShader() const { return compute_shader; }

		// a new compute shader of the back end, owned by the kernel on success

		__attribute__((format(printf, 3, 4))) bool loadShader(const char *name, const char *format = nullptr, ...);
		__attribute__((format(printf, 3, 4))) bool loadShaderGLSL(const char *name, const char *format = nullptr, ...);
		__attribute__((format(printf, 3, 4))) bool createShader(const char *src, const char *format = nullptr, ...);
		__attribute__((format(printf, 3, 4))) bool createShaderGLSL(const char *src, const char *format = nullptr, ...);
		bool loadShader(const char *name, const String &macros, const char **includes = nullptr, uint32_t size = 0) { return build(Shader::TypeCompute, Load, name, macros, includes, size); }
		bool loadShaderGLSL(const char *name, const String &macros, const char **includes = nullptr, uint32_t size = 0) { return build(Shader::TypeCompute, LoadGLSL, name, macros, includes, size); }
		bool createShader(const char *src, const String &macros, const char **includes = nullptr, uint32_t size = 0) { return build(Shader::TypeCompute, Create, src, macros, includes, size); }
		bool createShaderGLSL(const char *src, const String &macros, const char **includes = nullptr, uint32_t size = 0) { return build(Shader::TypeCompute, CreateGLSL, src, macros, includes, size); }
		bool loadShaderSPIRV(const char *name) { return StageShaders::loadShaderSPIRV(Shader::TypeCompute, name); }
		bool createShaderSPIRV(const Array<uint32_t> &data) { return StageShaders::createShaderSPIRV(Shader::TypeCompute, data); }

		/// Each size kept in 16 bits; 0 is not defined.
		Kernel &setGroupSize(uint32_t x, uint32_t y, uint32_t z);
		uint32_t getGroupSizeX() const { return group_size[0]; }
		uint32_t getGroupSizeY() const { return group_size[1]; }
		uint32_t getGroupSizeZ() const { return group_size[2]; }

		/// The 374-byte record of the pipeline-cache key: the binding section, then the group size.
		bool saveState(Stream &stream) const;

		static constexpr size_t StateSize = BindingsSize + 6;

	protected:
		/// A new empty shader of the back end for kernel, owned by the caller.
		virtual Shader *create_shader(Kernel *kernel) { (void)kernel; return nullptr; }

		String kernel_name;
		Shader *compute_shader = nullptr;
		bool shader_owner = false;
		uint16_t group_size[3] = {};

	private:
		friend class StageShaders<Kernel>;
		Shader *create_stage_shader(Shader::Type) { return create_shader(this); }
		// false when the kernel refused it (the shader is then the caller's)
		bool add_stage_shader(Shader *shader) {
			setShader(shader, true);
			return (compute_shader == shader);
		}

		Kernel(const Kernel&) = delete;
		Kernel &operator=(const Kernel&) = delete;
	};

} // namespace Pelk
