// CUDA texts compiled the way the back end compiles them: NVRTC, found at run
// time, makes PTX for compute_75, and ptxas assembles it for sm_75. Nothing
// runs: no driver or device is needed. Without the toolkit the tests skip.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <TempDirectory.h>

#include <core/PelkSystem.h>

namespace CudaCompile {

	class Nvrtc {
	public:
		using Program = void*;
		using Create = int (*)(Program*, const char*, const char*, int, const char* const*, const char* const*);
		using Compile = int (*)(Program, int, const char* const*);
		using Size = int (*)(Program, size_t*);
		using Text = int (*)(Program, char*);
		using Destroy = int (*)(Program*);

		/// The library of the toolkit, once per process; null functions without it.
		static const Nvrtc &get() {
			static Nvrtc nvrtc;
			return nvrtc;
		}

		bool valid() const { return create && compile && log_size && log && ptx_size && ptx && destroy; }

		/// PTX of the text, empty with NVRTC's log in error.
		std::string compileText(const std::string &text, std::string *error) const {
			Program program = nullptr;
			if(create(&program, text.c_str(), "kernel.cu", 0, nullptr, nullptr) != 0) {
				*error = "nvrtcCreateProgram failed";
				return std::string();
			}
			const char *options[] = { "--gpu-architecture=compute_75" };
			int result = compile(program, 1, options);
			size_t size = 0;
			log_size(program, &size);
			std::string text_log(size, '\0');
			if(size) log(program, text_log.data());
			std::string ret;
			if(result == 0) {
				ptx_size(program, &size);
				ret.resize(size);
				if(size) ptx(program, ret.data());
				while(!ret.empty() && ret.back() == '\0') ret.pop_back();
			} else {
				*error = text_log;
			}
			destroy(&program);
			return ret;
		}

	private:
		Nvrtc() {
			for(const char *name : { "libnvrtc.so", "libnvrtc.so.13", "libnvrtc.so.12" }) {
				handle = Pelk::System::loadLibrary(name);
				if(handle) break;
			}
			if(!handle) return;
			create = (Create)Pelk::System::getFunction(handle, "nvrtcCreateProgram");
			compile = (Compile)Pelk::System::getFunction(handle, "nvrtcCompileProgram");
			log_size = (Size)Pelk::System::getFunction(handle, "nvrtcGetProgramLogSize");
			log = (Text)Pelk::System::getFunction(handle, "nvrtcGetProgramLog");
			ptx_size = (Size)Pelk::System::getFunction(handle, "nvrtcGetPTXSize");
			ptx = (Text)Pelk::System::getFunction(handle, "nvrtcGetPTX");
			destroy = (Destroy)Pelk::System::getFunction(handle, "nvrtcDestroyProgram");
		}

		void *handle = nullptr;
		Create create = nullptr;
		Compile compile = nullptr;
		Size log_size = nullptr;
		Text log = nullptr;
		Size ptx_size = nullptr;
		Text ptx = nullptr;
		Destroy destroy = nullptr;
	};

	inline bool hasPtxas() {
		int status = 0;
		NorvaneTest::commandOutput("command -v ptxas >/dev/null 2>&1", &status);
		return (status == 0);
	}

	/// Assembles the PTX; empty on success, ptxas's output otherwise.
	inline std::string assemble(const std::string &ptx) {
		TempDirectory::Directory directory;
		std::string path = directory.write("kernel.ptx", std::vector<uint8_t>(ptx.begin(), ptx.end()));
		int status = 0;
		std::string output = NorvaneTest::commandOutput("ptxas -arch=sm_75 -o '" + directory.path("kernel.cubin") + "' '" + path + "' 2>&1", &status);
		if(status == 0) return std::string();
		return output.empty() ? std::string("ptxas failed") : output;
	}

} // namespace CudaCompile
