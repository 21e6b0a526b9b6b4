// The Shadertoy programs of kodi-visualization-shadertoy-data (fetched into
// build/fixtures/shadertoy by scripts/setup.sh) wrapped as compute kernels:
// the uniforms of the site in one block, four channels of deterministic
// texels, mainImage's colour stored to a 64x36 RGBA8 image. The preprocessed
// text is built by our compiler and by glslang and run on the CPU driver; the
// images agree within 2/255 per channel. A program that stays apart is listed
// with its reason in shadertoy_programs.txt; a listed one that passes fails.
// Release runs every program, the sanitizer builds a fixed 6.
#include <gtest/gtest.h>

#if NORVANE_TEST_SPIRV_GLSLANG && NORVANE_TEST_VULKAN

#include <algorithm>
#include <cstdlib>

#include <dirent.h>

#include <NorvaneTest.h>

#include <foundation/PelkShader.h>

#include "../foundation/CompilerTest.h"
#include "SpirvGlslang.h"
#include "SpirvPiglit.h"
#include "SpirvRun.h"

namespace {

	using Pelk::ShaderType;

	constexpr uint32_t Width = 64;
	constexpr uint32_t Height = 36;
	constexpr uint32_t Tolerance = 2;

	// the site's inputs in one block whose members both compilers place alike
	// (the vec3 members last, the float array as a vec4); implicit-LOD sampling
	// has no derivatives in a kernel
	const char *shadertoy_prologue =
		"#version 450\n"
		"layout(local_size_x = 8, local_size_y = 4) in;\n"
		"layout(rgba8, set = 0, binding = 0) uniform writeonly image2D shadertoy_image;\n"
		"layout(std140, set = 0, binding = 1) uniform ShadertoyInputs {\n"
		"\tvec4 iMouse;\n\tvec4 iDate;\n\tvec4 shadertoy_channel_times;\n"
		"\tfloat iTime;\n\tfloat iGlobalTime;\n\tfloat iTimeDelta;\n\tint iFrame;\n\tfloat iSampleRate;\n"
		"\tvec3 iResolution;\n\tvec3 iChannelResolution[4];\n"
		"};\n"
		"#define iChannelTime shadertoy_channel_times\n"
		"vec4 shadertoy_frag_coord;\n"
		"#define gl_FragCoord shadertoy_frag_coord\n"
		"layout(set = 0, binding = 2) uniform sampler2D iChannel0;\n"
		"layout(set = 0, binding = 3) uniform sampler2D iChannel1;\n"
		"layout(set = 0, binding = 4) uniform sampler2D iChannel2;\n"
		"layout(set = 0, binding = 5) uniform sampler2D iChannel3;\n"
		"#define texture(s, p) textureLod(s, p, 0.0)\n"
		"#define texture2D(s, p) textureLod(s, p, 0.0)\n";

	const char *shadertoy_epilogue =
		"\nvoid main() {\n"
		"\tvec4 color = vec4(0.0);\n"
		"\tshadertoy_frag_coord = vec4(vec2(gl_GlobalInvocationID.xy) + 0.5, 0.0, 1.0);\n"
		"\tmainImage(color, shadertoy_frag_coord.xy);\n"
		"\timageStore(shadertoy_image, ivec2(gl_GlobalInvocationID.xy), color);\n"
		"}\n";

	std::string shadertoy_directory() {
		return NorvaneTest::sourcePath("build/fixtures/shadertoy");
	}

	// the programs (files with a mainImage), by name
	std::vector<std::string> shadertoy_programs() {
		std::vector<std::string> ret;
		std::string directory = shadertoy_directory();
		if(DIR *dir = opendir(directory.c_str())) {
			while(dirent *entry = readdir(dir)) {
				std::string name = entry->d_name;
				if(name.size() < 10 || name.compare(name.size() - 10, 10, ".frag.glsl") != 0) continue;
				if(NorvaneTest::readFileText(directory + "/" + name).find("mainImage") != std::string::npos) ret.push_back(name);
			}
			closedir(dir);
		}
		std::sort(ret.begin(), ret.end());
		return ret;
	}

	// the kernel's preprocessed text; the program's own #version line is dropped
	std::string shadertoy_source(const std::string &name, std::string &error) {
		std::string program = NorvaneTest::readFileText(shadertoy_directory() + "/" + name);
		size_t version = program.find("#version");
		if(version != std::string::npos) program.erase(version, program.find('\n', version) - version);
		std::string text = shadertoy_prologue + program + shadertoy_epilogue;
		NorvaneTest::ErrorLines log(Pelk::Log::Warning);
		Pelk::String ret = Pelk::Shader::preprocessor(text.c_str(), Pelk::String());
		error = log.text();
		return std::string(ret.get());
	}

	// the inputs as the reference module lays them out (alike in ours, checked at the run)
	bool shadertoy_inputs(const SpirvRun::Program &program, std::vector<uint8_t> &data, std::string &error) {
		const SpirvReflect::Resource *resource = program.getModule().find(0, 1);
		if(resource == nullptr) {
			error = "no input block";
			return false;
		}
		SpirvRun::Buffer buffer(*resource);
		bool ret = buffer.set("iMouse", { "20", "10", "0", "0" }, &error) && buffer.set("iDate", { "2026", "11", "19", "43200.5" }, &error) &&
			buffer.set("shadertoy_channel_times", { "21.5", "12.25", "7.75", "3.5" }, &error) && buffer.set("iTime", { "2.75" }, &error) &&
			buffer.set("iGlobalTime", { "2.75" }, &error) && buffer.set("iTimeDelta", { "0.016" }, &error) && buffer.set("iFrame", { "165" }, &error) &&
			buffer.set("iSampleRate", { "44100" }, &error) && buffer.set("iResolution", { "64", "36", "1" }, &error);
		for(uint32_t i = 0; ret && i < 4; i++) ret = buffer.set("iChannelResolution[" + std::to_string(i) + "]", { "8", "8", "1" }, &error);
		data = buffer.getData();
		return ret;
	}

	// the image of one dispatch over the inputs
	bool shadertoy_run(SpirvRun::Device &device, const std::vector<uint32_t> &words, std::vector<uint8_t> &inputs, std::vector<uint32_t> &offsets, std::vector<uint8_t> &texels, std::string &error) {
		std::unique_ptr<SpirvRun::Program> program = device.createProgram(words, &error, Width, Height);
		if(program == nullptr) return false;
		if(inputs.empty() && !shadertoy_inputs(*program, inputs, error)) return false;
		const SpirvReflect::Resource *resource = program->getModule().find(0, 1);
		std::vector<SpirvRun::Buffer> buffers;
		if(resource != nullptr) {
			// the members the program reads are where the reference has them
			std::vector<uint32_t> placed;
			for(const SpirvReflect::Member &member : resource->type.members) placed.push_back(member.offset);
			if(offsets.empty()) offsets = placed;
			if(placed != offsets || resource->size > inputs.size()) {
				error = "input block laid out apart from the reference";
				return false;
			}
			buffers.emplace_back(*resource);
			buffers.back().getData() = inputs;
			buffers.back().getData().resize(resource->size);
		}
		std::vector<SpirvRun::Buffer*> pointers;
		for(SpirvRun::Buffer &buffer : buffers) pointers.push_back(&buffer);
		if(!program->dispatch(pointers, Width / 8, Height / 4, 1, &error)) return false;
		if(!program->getImage(0, 0, texels)) {
			error = "no image";
			return false;
		}
		return true;
	}

	// one program on both sides: an empty string when the images agree, else the first fault
	std::string shadertoy_compare(SpirvRun::Device &device, const std::string &name) {
		std::string error;
		std::string source = shadertoy_source(name, error);
		if(source.empty()) return "preprocessor: " + error;
		std::vector<uint32_t> reference = SpirvGlslang::compile(ShaderType::TypeCompute, source, &error);
		if(reference.empty()) return "glslang refuses: " + error.substr(0, error.find('\n'));
		Pelk::Compiler compiler;
		CompilerTest::Result result = CompilerTest::compile(compiler, ShaderType::TypeCompute, source.c_str(), Pelk::Compiler::DefaultOptions);
		if(!result.status) return result.log.substr(0, result.log.find('\n'));
#if NORVANE_TEST_SPIRV_TOOLS
		if(!NorvaneTest::spirvCheck(result.words.data(), result.words.size(), &error)) return "invalid module: " + error.substr(0, error.find('\n'));
#endif
		std::vector<uint8_t> inputs, expected, seen;
		std::vector<uint32_t> offsets;
		if(!shadertoy_run(device, reference, inputs, offsets, expected, error)) return "glslang's module: " + error;
		if(!shadertoy_run(device, result.words, inputs, offsets, seen, error)) return "run: " + error;
		if(seen.size() != expected.size()) return "image of " + std::to_string(seen.size()) + " bytes";
		uint32_t different = 0;
		std::string first;
		for(size_t i = 0; i < seen.size(); i++) {
			if((uint32_t)std::abs((int)seen[i] - (int)expected[i]) <= Tolerance) continue;
			if(different++ == 0) {
				size_t texel = i / 4;
				first = "texel " + std::to_string(texel % Width) + "," + std::to_string(texel / Width) + " channel " + std::to_string(i % 4) + ": " +
					std::to_string(seen[i]) + " instead of " + std::to_string(expected[i]);
			}
		}
		if(different) return std::to_string(different) + " channels differ, first " + first;
		// a picture, not one colour, so that the comparison says something
		bool varied = false;
		for(size_t i = 4; i < expected.size() && !varied; i++) varied = (expected[i] != expected[i % 4]);
		if(!varied) return "the reference image is one colour";
		return std::string();
	}

	TEST(SpirvShadertoy, AgainstGlslang) {
		std::vector<std::string> programs = shadertoy_programs();
		if(programs.empty()) GTEST_SKIP() << "Shadertoy programs not fetched (scripts/setup.sh)";
		SPIRV_RUN_DEVICE();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
		programs = SpirvPiglit::sample(programs, 6);
#endif
		std::map<std::string, std::string> listed = SpirvPiglit::readList("tests/spirv/shadertoy_programs.txt");
		for(const std::string &name : programs) {
			SCOPED_TRACE(name);
			std::string fault = shadertoy_compare(*device, name);
			if(getenv("NORVANE_SHADERTOY_REPORT")) printf("%s %s\n", name.c_str(), fault.empty() ? "pass" : fault.c_str());
			auto entry = listed.find(name);
			if(entry == listed.end()) {
				EXPECT_TRUE(fault.empty()) << fault;
			} else {
				EXPECT_FALSE(fault.empty()) << "listed (" << entry->second << ") but passes";
			}
		}
	}

} // namespace

#endif
