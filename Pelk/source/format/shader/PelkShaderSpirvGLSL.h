// GLSL writer: SPIR-V written for Vulkan as GLSL for an OpenGL 4.5 core or an
// OpenGL ES 3.2 driver, with the binding pragmas the back ends read appended.
#pragma once

#include "PelkShaderSpirv.h"

namespace Pelk {

	class ShaderSpirvGLSL : public ShaderSpirv {

		public:

			/// Registers the writer as the prototype of the format name.
			ShaderSpirvGLSL(const char *name, uint32_t gl_version, uint32_t gles_version);
			ShaderSpirvGLSL(uint32_t gl_version, uint32_t gles_version);
			virtual ~ShaderSpirvGLSL();

			/// The GLSL text of the loaded module; one call per module.
			virtual String getSource() const override;
			virtual ShaderSpirv *instance() const override;
			/// The base load; GLSL ES then names the low-precision results of bit counts.
			virtual bool load(const Array<uint32_t> &words) override;

		protected:

			virtual Text get_binary_name(const Iterator &it) const override;
			virtual Text get_type(uint32_t id, const Attribute *attribute) const override;
			virtual Text get_prefix(uint32_t id, const Attribute *attribute) const override;
			virtual Text get_declaration(uint32_t id, const Attribute *attribute) const override;
			virtual Text get_image_value(const Iterator &it, bool parentheses) const override;
			virtual Text get_internal_value(const Iterator &it, bool parentheses) const override;
			virtual Text get_value(uint32_t id, bool parentheses) const override;
			virtual Text get_flow(const Iterator &it, const String &indent) const override;

			const char *get_format_name(uint32_t format) const;
			Text get_intrinsics() const;
			Text get_operators() const;
			Text get_layout() const;

			uint32_t gl_version = 0;
			uint32_t gles_version = 0;

			// filled while the text is written
			mutable String pragmas;
			mutable Set<uint32_t> intrinsics;
			mutable Set<uint32_t> selectors;
			mutable Set<String> extensions;
			// the text of each float constant, made at its first use
			mutable Map<uint32_t, Text> floats;

		private:

			/// Whether the attribute or the id has the decoration, and its value.
			bool has_decoration(uint32_t id, const Attribute *attribute, uint32_t decoration, uint32_t *value = nullptr) const;
			/// Whether the attribute is that of a module variable.
			bool is_variable(const Attribute *attribute) const;
			void add_pragma(const String &line) const;
	};

	/// The prototypes "GLSL_GL" and "GLSL_GLES", made by the platform start-up.
	extern ShaderSpirvGLSL shader_spirv_glsl_gl;
	extern ShaderSpirvGLSL shader_spirv_glsl_gles;

} // namespace Pelk
