// Offline shader compiler: a shader object of no back end. It keeps the
// SPIR-V words of its last compile (GLSL through the library's compiler, or
// SPIR-V given as it is) and writes them out as SPIR-V or as source text for
// a platform through the registered SPIR-V translators, without a device.
#pragma once

#include <format/shader/PelkShaderSpirv.h>

#include "PelkShader.h"

namespace Pelk {

	class ShaderCompiler : public Shader {
	public:
		using Flags = ShaderSpirv::Flags;

		ShaderCompiler();
		virtual ~ShaderCompiler();

		Platform getPlatform() const override { return PlatformUnknown; }

		/// Empties the words; the shader type stays.
		void clear() override;
		bool isCreated() const override { return (opcodes.size() != 0); }
		bool saveState(Stream &stream) const override;

		void setFlags(Flags f) { flags = f; }
		Flags getFlags() const { return flags; }

		/// The words as they are (null format), or those the format's translator
		/// writes; false when the format is unknown or rejects the words, or when
		/// not every byte was written.
		bool getBinary(Stream &stream, const char *format = nullptr) const;
		/// The text of the format's translator (null: the plain text); "" on failure.
		String getSource(const char *format = nullptr) const;

		const Array<uint32_t> &getOpcodes() const { return opcodes; }

	protected:
		/// Native text has no platform to compile for.
		bool compile(Type type, const String &text, State &state) override;
		bool compile(Type type, const Array<uint32_t> &words, State &state) override;

	private:
		Flags flags = ShaderSpirv::FlagNone;
		Array<uint32_t> opcodes;
	};

} // namespace Pelk
