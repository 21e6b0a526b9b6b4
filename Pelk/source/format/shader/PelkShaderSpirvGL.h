// SPIR-V prepared for OpenGL's SPIR-V path: a Vulkan module rewritten without
// separate samplers, descriptor sets and the StorageBuffer class, with the GL
// names of the vertex and instance built-ins. getSource() gives the
// "#pragma sampler" lines that pair each texture binding with its sampler's.
#pragma once

#include "PelkShaderSpirv.h"

namespace Pelk {

	class ShaderSpirvGL : public ShaderSpirv {

		public:

			ShaderSpirvGL();
			/// Registers this object as the prototype of the format name.
			explicit ShaderSpirvGL(const char *name);
			virtual ~ShaderSpirvGL();

			/// The base load, then the rewrite of the module's words.
			virtual bool load(const Array<uint32_t> &words) override;
			virtual String getSource() const override;
			virtual ShaderSpirv *instance() const override;

		private:

			struct Rewrite;

			/// The pragma lines, each at most once.
			String pragmas;
	};

	/// The "GL_SPV" prototype, made at platform start-up.
	extern ShaderSpirvGL shader_spirv_gl;

} // namespace Pelk
