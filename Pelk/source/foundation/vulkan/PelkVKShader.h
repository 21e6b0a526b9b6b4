// Vulkan shaders: the predefined macros of a Vulkan compile, the shader
// module of the SPIR-V words, the execution-mode instructions, pragmas and
// resource interface the pipeline builders read, and the SHA-1 of the code that keys pipeline caches.
#pragma once

#include <foundation/PelkShader.h>
#include <foundation/PelkShaderInterface.h>
#include <platform/vulkan/PelkVK.h>

namespace Pelk {

	class VKShader : public Shader {
	public:
		enum {
			OpExecutionMode = 16,
			SpirvMagic = 0x07230203,
			NumHeaderWords = 5,
		};

		explicit VKShader(uint32_t index);
		~VKShader() override;

		Platform getPlatform() const override { return PlatformVK; }

		/// Destroys the module at once.
		void clear() override;
		bool isCreated() const override { return (module != VK_NULL_HANDLE); }
		/// The type byte and the 40 hexadecimal characters of the hash.
		bool saveState(Stream &stream) const override;

		/// The adapter runs shaders of the stage.
		static bool check(uint32_t index, Type type);

		/// Every OpExecutionMode instruction of the code, word for word, in code
		/// order; false for code that is no whole SPIR-V module (no header, a
		/// word count of 0 or one that runs past the end).
		static bool getExecutionModes(const Array<uint32_t> &words, Array<uint32_t> &modes);

		VkShaderModule getModule() const { return module; }
		const Array<uint32_t> &getExecutionModes() const { return execution_modes; }
		const Array<Pragma> &getPragmas() const { return pragmas; }
		/// The bindings the code uses, checked against the layouts it is made with.
		const ShaderInterface &getInterface() const { return shader_interface; }
		const String &getHash() const { return hash; }

	protected:
		void set_macros(State &state) override;
		bool compile(Type type, const String &src, State &state) override;
		bool compile(Type type, const Array<uint32_t> &words, State &state) override;

		/// The execution modes, the interface and the hash of the code; false for malformed code.
		bool set_code(const Array<uint32_t> &words);
		/// Writes the words to the file the "export" pragma names: a plain name of
		/// the working directory (File::openPlain).
		void export_code(const Array<uint32_t> &words, const State &state) const;

	private:
		VkShaderModule module = VK_NULL_HANDLE;
		Array<uint32_t> execution_modes;
		Array<Pragma> pragmas;
		ShaderInterface shader_interface;
		String hash;
	};

} // namespace Pelk
