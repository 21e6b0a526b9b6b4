// Compute kernels: shader ownership, declarations and the saved record.
#include "PelkKernel.h"

namespace Pelk {

	// The header's defaults (no shader, not owned, zero sizes) are set before the body runs, so
	// setShader can test the previous shader even here.
	Kernel::Kernel(uint32_t index, const Kernel *kernel) : PlatformBase(index) {
		if(kernel) setParameters(kernel);
	}

	Kernel::~Kernel() {
		if(shader_owner) delete compute_shader;
	}

	void Kernel::clear() {
		kernel_name.clear();
	}

	void Kernel::setName(const char *name) {
		kernel_name = name;
	}

	void Kernel::setParameters(const Kernel *kernel) {
		// A source without a shader leaves the current one in place, since setShader would refuse
		// null.
		if(kernel->compute_shader) setShader(kernel->compute_shader, false);
		setBindings(kernel->getDeclaration());
		for(uint32_t i = 0; i < 3; i++) group_size[i] = kernel->group_size[i];
	}

	void Kernel::setShader(Shader *shader, bool owner) {
		// A refused shader changes neither the pointer nor the owner flag; add_stage_shader
		// compares the pointer afterwards to detect this.
		if(!check(shader != nullptr && shader->getType() == Shader::TypeCompute, "setShader(): invalid shader type")) return;
		// Passing the current shader again must not delete it; such a call changes just the
		// ownership.
		if(shader_owner && compute_shader != shader) delete compute_shader;
		compute_shader = shader;
		shader_owner = owner;
	}

	bool Kernel::loadShader(const char *name, const char *format, ...) {
		va_list args;
		va_start(args, format);
		bool ret = vbuild(Shader::TypeCompute, Load, name, format, args);
		va_end(args);
		return ret;
	}

	bool Kernel::loadShaderGLSL(const char *name, const char *format, ...) {
		va_list args;
		va_start(args, format);
		bool ret = vbuild(Shader::TypeCompute, LoadGLSL, name, format, args);
		va_end(args);
		return ret;
	}

	bool Kernel::createShader(const char *src, const char *format, ...) {
		va_list args;
		va_start(args, format);
		// The result is held in a variable because va_end has to run before the return.
		bool ret = vbuild(Shader::TypeCompute, Create, src, format, args);
		va_end(args);
		return ret;
	}

	bool Kernel::createShaderGLSL(const char *src, const char *format, ...) {
		va_list args;
		va_start(args, format);
		bool ret = vbuild(Shader::TypeCompute, CreateGLSL, src, format, args);
		va_end(args);
		return ret;
	}

	Kernel &Kernel::setGroupSize(uint32_t x, uint32_t y, uint32_t z) {
		group_size[0] = (uint16_t)x;
		group_size[1] = (uint16_t)y;
		group_size[2] = (uint16_t)z;
		return *this;
	}

	bool Kernel::saveState(Stream &stream) const {
		StateWriter writer(stream);
		saveBindings(writer);
		// Three 16-bit values give the 6 bytes that StateSize adds to BindingsSize, so both must
		// change together.
		for(uint32_t i = 0; i < 3; i++) writer.u16(group_size[i]);
		return writer.getStatus();
	}

} // namespace Pelk
