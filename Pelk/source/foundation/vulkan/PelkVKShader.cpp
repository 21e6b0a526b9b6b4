// Vulkan shaders.
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <core/PelkBlob.h>
#include <core/PelkFile.h>
#include <core/PelkLog.h>
#include <core/PelkStream.h>
#include <platform/vulkan/PelkVKAdapter.h>

#include "PelkVKShader.h"

namespace Pelk {

	namespace VKShaderExport {

		// A single write() may take only part of the buffer, so the loop moves the pointer on and
		// shrinks the rest until nothing is left. An empty array returns true without a call.
		bool write_words(int fd, const Array<uint32_t> &words) {
			const uint8_t *data = reinterpret_cast<const uint8_t*>(words.get());
			size_t size = (size_t)words.size() * 4;
			while(size) {
				ssize_t written = write(fd, data, size);
				// A call interrupted by a signal wrote nothing, so it is repeated with the same
				// pointer and size.
				if(written < 0 && errno == EINTR) continue;
				if(written <= 0) return false;
				data += written;
				size -= (size_t)written;
			}
			return true;
		}

	} // namespace VKShaderExport

	/*
	 */
	VKShader::VKShader(uint32_t index) : Shader(index) {

	}

	VKShader::~VKShader() {
		clear();
	}

	// compile() also calls this, both before it starts and after a failure, so it has to work on a
	// shader that has no module.
	void VKShader::clear() {
		if(module) vkDestroyShaderModule(VK::getDevice(getIndex()), module, VK::getAllocator());
		// The null handle makes isCreated() false and keeps a second clear() from destroying the
		// module again.
		module = VK_NULL_HANDLE;
		execution_modes.clear();
		pragmas.clear();
		shader_interface.clear();
		hash.clear();
		Shader::clear();
	}

	bool VKShader::saveState(Stream &stream) const {
		bool ret = stream.writeu8((uint8_t)shader_type);
		// puts() stands first in the expression, so the hash is written even when the type byte
		// failed.
		return (stream.puts(hash) && ret);
	}

	/*
	 */
	bool VKShader::check(uint32_t index, Type type) {
		VKAdapter *adapter = VK::getAdapter(index);
		if(adapter == nullptr) return false;
		switch(type) {
			case TypeVertex:
			case TypeFragment:
			case TypeCompute: return true;
			case TypeControl:
			case TypeEvaluate: return (adapter->getFeatures().tessellationShader != VK_FALSE);
			case TypeGeometry: return (adapter->getFeatures().geometryShader != VK_FALSE);
			case TypeTask: return (adapter->hasMeshShaderEXT() && adapter->getMeshShaderFeaturesEXT().taskShader);
			case TypeMesh: return (adapter->hasMeshShaderEXT() && adapter->getMeshShaderFeaturesEXT().meshShader);
			case TypeRayGen:
			case TypeRayMiss:
			case TypeClosest:
			case TypeFirstHit:
			case TypeIntersection:
			case TypeCallable: return (adapter->hasRayTracingPipeline() && adapter->getRayTracingPipelineFeatures().rayTracingPipeline);
			default: return false;
		}
	}

	// The walk goes on to the last word after the modes are collected, because set_code() also
	// relies on it to reject a broken instruction stream.
	bool VKShader::getExecutionModes(const Array<uint32_t> &words, Array<uint32_t> &modes) {
		modes.clear();
		uint32_t size = words.size();
		// The size is tested first, so words[0] is not read from an empty array.
		if(size < NumHeaderWords || words[0] != SpirvMagic) return false;
		// execution modes stand together: the walk for them ends at the first other instruction after one
		bool collect = true;
		for(uint32_t i = NumHeaderWords; i < size;) {
			// SPIR-V keeps the opcode in the low 16 bits and the instruction's length in words,
			// this one included, in the high 16. For 0x00060010 that is opcode 16,
			// OpExecutionMode, with 6 words.
			uint32_t opcode = words[i] & 0xffff;
			uint32_t count = words[i] >> 16;
			// A count of 0 would keep the loop in place. Comparing with size - i, which is at
			// least 1 here, avoids the overflow that i + count could have.
			if(count == 0 || count > size - i) {
				modes.clear();
				return false;
			}
			if(collect && opcode == OpExecutionMode) {
				modes.append(words.get() + i, count);
			} else if(modes.size()) {
				collect = false;
			}
			i += count;
		}
		return true;
	}

	// Either all three results are set or all three are empty. The interface is loaded only after
	// the instruction walk has accepted the words.
	bool VKShader::set_code(const Array<uint32_t> &words) {
		if(!getExecutionModes(words, execution_modes) || !shader_interface.load(words)) {
			execution_modes.clear();
			shader_interface.clear();
			hash.clear();
			return false;
		}
		hash = Blob::getSHA1(words.get(), (size_t)words.size() * 4);
		return true;
	}

	// A failed export only logs a warning: the compile goes on without the file.
	void VKShader::export_code(const Array<uint32_t> &words, const State &state) const {
		if(!state.is_pragma("export")) return;
		const Pragma &pragma = state.get_pragma("export");
		if(pragma.arguments.size() != 1) return;
		const String &name = pragma.arguments[0];
		// shader text names the file: a plain name of the working directory only
		int fd = File::openPlain(name.get());
		if(fd == -1) {
			Log::printf(Log::Warning, "VKShader::compile(): can't export \"%s\" file\n", name.get());
			return;
		}
		if(!VKShaderExport::write_words(fd, words)) Log::printf(Log::Warning, "VKShader::compile(): can't export \"%s\" file\n", name.get());
		close(fd);
	}

	/*
	 */
	void VKShader::set_macros(State &state) {
		state.set_macro("PELK_GLSL", "1");
		state.set_macro("PELK_VK", "1");
		VKAdapter *adapter = VK::getAdapter(getIndex());
		if(adapter) set_vendor(state, adapter->getVendorID());
		Shader::set_macros(state);
	}

	bool VKShader::compile(Type type, const String &src, State &state) {
		return compile_glsl(type, src, state);
	}

	bool VKShader::compile(Type type, const Array<uint32_t> &words, State &state) {
		PELK_ASSERT(type != TypeUnknown, "VKShader::compile(): invalid shader type");
		// A shader can be compiled again: the old module has to go before its handle is
		// overwritten below.
		clear();
		shader_type = type;
		if(!check(getIndex(), type)) {
			Log::printf(Log::Error, "VKShader::compile(): unsupported %s shader type\n", getTypeName());
			clear();
			return false;
		}
		// malformed code never reaches the driver
		bool created = false;
		if(set_code(words)) {
			export_code(words, state);
			VkShaderModuleCreateInfo module_info = {};
			module_info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
			module_info.codeSize = (size_t)words.size() * 4;
			module_info.pCode = words.get();
			created = !VK::error(vkCreateShaderModule(VK::getDevice(getIndex()), &module_info, VK::getAllocator(), &module));
		}
		if(!created) {
			String info = state.get_macros(true);
			Log::printf(Log::Error, "VKShader::compile(): can't create %s shader from \"%s\" file\n%s", getTypeName(), state.get_name().get(), info.get());
			// The handle is reset before clear(), so that a value left by a failed creation is not
			// passed to vkDestroyShaderModule().
			module = VK_NULL_HANDLE;
			clear();
			return false;
		}
		pragmas = state.pragmas;
		return true;
	}

} // namespace Pelk
