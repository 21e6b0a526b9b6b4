// CUDA writer: one compute module as one CUDA source text for NVRTC. Uniform
// and storage blocks become pointer parameters of an extern "C" kernel named
// compute_<entry>, images and texel buffers file-scope texture and surface
// objects that the back end writes by the names of the pragma lines at the
// end of the text, and the support code the body needs comes first.
#pragma once

#include <core/PelkMap.h>
#include <core/PelkSet.h>

#include "PelkShaderSpirv.h"

namespace Pelk {

	class ShaderSpirvCU : public ShaderSpirv {

		public:

			enum Compiler : uint32_t {
				CompilerUnknown = 0,
				CompilerCU,
				CompilerHIP,
			};

			/// Bit casts by mode: the GLSL name, the scalar names from and to.
			struct Cast {
				const char *name;
				const char *from;
				const char *to;
			};
			static constexpr Cast casts[] = {
				{ nullptr, nullptr, nullptr },
				{ "floatBitsToInt", "float", "int" }, { "floatBitsToUint", "float", "uint" },
				{ "intBitsToFloat", "int", "float" }, { "uintBitsToFloat", "uint", "float" },
				{ "to_int", "uint", "int" }, { "to_uint", "int", "uint" },
			};

			/// Registers the writer as the prototype of the format name.
			ShaderSpirvCU(const char *name, Compiler compiler);
			explicit ShaderSpirvCU(Compiler compiler);
			virtual ~ShaderSpirvCU();

			/// Compute modules only.
			virtual bool load(const Array<uint32_t> &words) override;
			/// The CUDA text of the loaded module; one call per module.
			virtual String getSource() const override;
			virtual ShaderSpirv *instance() const override;

			Compiler getCompiler() const { return compiler; }

			/// Kernels take at most this many pointer parameters.
			enum { MaxParameters = 4095 };

		protected:

			virtual Text get_binary_name(const Iterator &it) const override;
			virtual Text get_internal_name(const Iterator &it) const override;
			virtual Text get_external_name(const Iterator &it) const override;
			virtual Text get_decoration_name(uint32_t decoration) const override;
			virtual Text get_type(uint32_t id, const Attribute *attribute) const override;
			virtual Text get_prefix(uint32_t id, const Attribute *attribute) const override;
			virtual Text get_declaration(uint32_t id, const Attribute *attribute) const override;
			virtual Text get_image_value(const Iterator &it, bool parentheses) const override;
			virtual Text get_internal_value(const Iterator &it, bool parentheses) const override;
			virtual Text get_value(uint32_t id, bool parentheses) const override;
			virtual Text get_assignment(const Iterator &it) const override;
			virtual Text get_flow(const Iterator &it, const String &indent) const override;
			virtual String get_declarations() const override;
			virtual String get_functions() const override;

			static const char *get_operator(uint32_t opcode);
			Text get_operators() const;
			Text get_intrinsics() const;
			Text get_extrinsics() const;

			Compiler compiler = CompilerUnknown;

			// filled while the text is written
			mutable String pragmas;
			mutable Set<uint32_t> intrinsics;
			mutable Set<uint32_t> extrinsics;
			mutable Set<uint32_t> constructors;
			mutable Set<String> textures;
			mutable Map<uint64_t, uint32_t> convertors;
			mutable Map<uint64_t, uint32_t> vector_shuffles;
			mutable Map<uint64_t, uint32_t> vector_constructors;
			mutable Map<uint64_t, uint32_t> unary_operators;
			mutable Map<uint64_t, uint32_t> binary_operators;
			// storage image formats read through a widening function
			mutable Set<uint32_t> surfaces;

		private:

			void add_pragma(const String &line) const;
			bool has_decoration(uint32_t id, const Attribute *attribute, uint32_t decoration, uint32_t *value = nullptr) const;
			bool has_global_functions() const;
			uint32_t get_position(const Iterator &it) const;
			uint32_t get_type_position(uint32_t id) const;
			Text get_operand(const Iterator &it, uint32_t k, bool parentheses) const;
			Text get_coordinates(const Iterator &image, uint32_t coordinate, const char *factor, bool sampling) const;
			Text get_parameter(uint32_t id, uint32_t index, String &name) const;
			Text get_prologue() const;
	};

	/// The prototype "CU", made by the platform start-up.
	extern ShaderSpirvCU shader_spirv_cu;

} // namespace Pelk
