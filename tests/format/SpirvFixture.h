// SPIR-V modules made at test time by the peer tools: spirv-as (with the ids
// written in the text kept), glslangValidator -V and glslc, and checked by
// spirv-val. An empty result means the tool is missing or refused the input;
// the failure is reported where it happened.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <TempDirectory.h>

#include <sys/stat.h>

#include <core/PelkArray.h>

namespace SpirvFixture {

	using Words = std::vector<uint32_t>;

	inline bool hasTool(const char *name) {
		int status = 0;
		NorvaneTest::commandOutput(std::string("command -v ") + name + " >/dev/null 2>&1", &status);
		return (status == 0);
	}

	inline bool hasTools() {
		return (hasTool("spirv-as") && hasTool("spirv-val") && hasTool("glslangValidator") && hasTool("glslc"));
	}

	inline Words readWords(const std::string &path) {
		std::vector<uint8_t> bytes = NorvaneTest::readFile(path);
		Words ret(bytes.size() / 4);
		if(!ret.empty()) memcpy(ret.data(), bytes.data(), ret.size() * 4);
		return ret;
	}

	/// Runs a command that writes out.spv in the directory; its words, or none with a failure.
	inline Words run(const TempDirectory::Directory &directory, const std::string &command) {
		int status = 0;
		std::string output = NorvaneTest::commandOutput("cd '" + directory.path("") + "' && " + command + " 2>&1", &status);
		if(status != 0) {
			ADD_FAILURE() << command << ":\n" << output;
			return Words();
		}
		return readWords(directory.path("out.spv"));
	}

	/// Whether spirv-val accepts the module (for the Vulkan 1.2 environment).
	inline bool validate(const Words &words, std::string *output = nullptr) {
		TempDirectory::Directory directory;
		std::vector<uint8_t> bytes(words.size() * 4);
		if(!bytes.empty()) memcpy(bytes.data(), words.data(), bytes.size());
		std::string path = directory.write("check.spv", bytes);
		int status = 0;
		std::string text = NorvaneTest::commandOutput("spirv-val --target-env vulkan1.2 '" + path + "' 2>&1", &status);
		if(output) *output = text;
		return (status == 0);
	}

	/// Assembles text; numeric ids of the text are the module's ids.
	inline Words assemble(const std::string &text) {
		TempDirectory::Directory directory;
		NorvaneTest::writeFile(directory.path("in.spvasm"), text);
		return run(directory, "spirv-as --preserve-numeric-ids --target-env vulkan1.2 in.spvasm -o out.spv");
	}

	/// GLSL of a stage named by its file extension ("vert", "rgen", ...); sources
	/// of one group have different stages.
	struct Source {
		const char *name;
		const char *stage;
		uint32_t group;
		std::string text;
	};

	/// Modules by tool ("glslangValidator", "glslc") and source name; the tools' and
	/// spirv-val's complaints in errors.
	struct Compiled {
		std::map<std::string, std::map<std::string, Words>> modules;
		std::string errors;
	};

	/// The stage name of glslc's shader_stage pragma for a file extension.
	inline const char *getPragmaStage(const std::string &stage) {
		static const char *const stages[][2] = {
			{ "vert", "vertex" }, { "tesc", "tesscontrol" }, { "tese", "tesseval" }, { "geom", "geometry" },
			{ "frag", "fragment" }, { "comp", "compute" }, { "task", "task" }, { "mesh", "mesh" },
			{ "rgen", "raygen" }, { "rint", "intersect" }, { "rahit", "anyhit" }, { "rchit", "closest" },
			{ "rmiss", "miss" }, { "rcall", "callable" },
		};
		for(const auto &names : stages) {
			if(stage == names[0]) return names[1];
		}
		return "";
	}

	/// Compiles every source with both compilers and validates every module, in one
	/// shell command: a compiler start costs more than the compilation, so glslc
	/// takes all sources at once and glslangValidator each group at once.
	inline Compiled compile(const std::vector<Source> &sources) {
		Compiled ret;
		TempDirectory::Directory directory;
		std::map<uint32_t, std::string> groups;
		std::string glslc_files;
		mkdir(directory.path("glslc").c_str(), 0700);
		for(const Source &source : sources) {
			std::string group = "g" + std::to_string(source.group);
			mkdir(directory.path(group.c_str()).c_str(), 0700);
			NorvaneTest::writeFile(directory.path((group + "/" + source.name + "." + source.stage).c_str()), source.text);
			groups[source.group] += std::string(" ") + source.name + "." + source.stage;
			// the pragma after the #version line
			size_t line = source.text.find('\n') + 1;
			std::string text = source.text.substr(0, line) + "#pragma shader_stage(" + getPragmaStage(source.stage) + ")\n" + source.text.substr(line);
			NorvaneTest::writeFile(directory.path((std::string("glslc/") + source.name + ".glsl").c_str()), text);
			glslc_files += std::string(" ") + source.name + ".glsl";
		}
		std::string command = "cd '" + directory.path("") + "' && { (cd glslc && glslc --target-env=vulkan1.2 -c" + glslc_files + ") &";
		for(const auto &group : groups) {
			command += " (cd g" + std::to_string(group.first) + " && glslangValidator -V --target-env vulkan1.2" + group.second + " >/dev/null || echo glslangValidator failed) &";
		}
		command += " wait; for file in */*.spv; do spirv-val --target-env vulkan1.2 \"$file\" || echo \"$file: invalid\"; done; } 2>&1";
		ret.errors = NorvaneTest::commandOutput(command);
		for(const Source &source : sources) {
			std::string group = directory.path(("g" + std::to_string(source.group)).c_str());
			ret.modules["glslangValidator"][source.name] = readWords(group + "/" + source.stage + ".spv");
			ret.modules["glslc"][source.name] = readWords(directory.path((std::string("glslc/") + source.name + ".spv").c_str()));
		}
		return ret;
	}

	inline Pelk::Array<uint32_t> toArray(const Words &words) {
		Pelk::Array<uint32_t> ret;
		ret.copy(words.data(), (uint32_t)words.size());
		return ret;
	}

} // namespace SpirvFixture
