/*
 * Turns the GLSL text of one stage into SPIR-V words by running glslang inside the process. The
 * four compile functions share one template that parses, links and generates; they differ in the
 * message flags and in the lambda that sets client and target before parsing. Failure shows as an
 * empty vector, with the log of the failed step in error. The parse function stops after the front
 * end and yields only a verdict. The rest finds test files in a directory by the stage their
 * extension names, sorts them and thins them out under the sanitizers.
 */
#include "SpirvGlslang.h"
#include "SpirvPiglit.h"

#include <algorithm>
#include <mutex>

#include <dirent.h>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

namespace SpirvGlslang {

	namespace {

		EShLanguage get_language(Pelk::ShaderType::Type type) {
			using Pelk::ShaderType;
			switch(type) {
				case ShaderType::TypeVertex: return EShLangVertex;
				case ShaderType::TypeControl: return EShLangTessControl;
				case ShaderType::TypeEvaluate: return EShLangTessEvaluation;
				case ShaderType::TypeGeometry: return EShLangGeometry;
				case ShaderType::TypeFragment: return EShLangFragment;
				case ShaderType::TypeTask: return EShLangTask;
				case ShaderType::TypeMesh: return EShLangMesh;
				case ShaderType::TypeRayGen: return EShLangRayGen;
				case ShaderType::TypeRayMiss: return EShLangMiss;
				case ShaderType::TypeClosest: return EShLangClosestHit;
				case ShaderType::TypeFirstHit: return EShLangAnyHit;
				case ShaderType::TypeIntersection: return EShLangIntersect;
				case ShaderType::TypeCallable: return EShLangCallable;
				// TypeCompute arrives here, and so does TypeUnknown: a type without a case of its
				// own is compiled as compute, not rejected.
				default: return EShLangCompute;
			}
		}

		// glslang's process state, set up once and kept to the end of the run
		void initialize_process() {
			// InitializeProcess has to finish before the first TShader is made. The once flag lets
			// compile and parse both ask for it, from several threads too, while the call itself
			// happens once.
			static std::once_flag once;
			std::call_once(once, [] { glslang::InitializeProcess(); });
		}

		// one stage built for the client and target set up by configure
		template <class Configure> std::vector<uint32_t> compile_stage(Pelk::ShaderType::Type type, const std::string &src, std::string *error, EShMessages messages, Configure &&configure) {
			initialize_process();
			EShLanguage language = get_language(type);
			glslang::TShader shader(language);
			const char *text = src.c_str();
			// setStrings keeps the pointer and does not copy the text, so both text and src have
			// to outlive the parse call.
			shader.setStrings(&text, 1);
			// The environment has to be set before parse, which picks the built-ins and language
			// rules by it.
			configure(shader, language);
			std::vector<uint32_t> ret;
			// 450 is the version assumed for a source without a #version line; a source that has
			// one keeps its own.
			if(!shader.parse(GetDefaultResources(), 450, false, messages)) {
				if(error) *error = shader.getInfoLog();
				return ret;
			}
			// Declared after shader and so destroyed before it, as glslang requires: the program
			// refers to the shaders added to it.
			glslang::TProgram program;
			program.addShader(&shader);
			if(!program.link(messages)) {
				if(error) *error = program.getInfoLog();
				return ret;
			}
			std::vector<unsigned int> spirv;
			glslang::GlslangToSpv(*program.getIntermediate(language), spirv);
			ret.assign(spirv.begin(), spirv.end());
			// Clears what an earlier failure may have left in a string the caller uses again.
			if(error) error->clear();
			return ret;
		}

	} // namespace

	std::vector<uint32_t> compile(Pelk::ShaderType::Type type, const std::string &src, std::string *error, bool vulkan10) {
		// vulkan10 moves client and target together, because SPIR-V 1.0 is what core Vulkan 1.0
		// takes and SPIR-V 1.5 is the highest version core Vulkan 1.2 takes. A mixed pair could
		// yield words the client does not accept.
		return compile_stage(type, src, error, (EShMessages)(EShMsgSpvRules | EShMsgVulkanRules), [vulkan10](glslang::TShader &shader, EShLanguage language) {
			shader.setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientVulkan, 100);
			shader.setEnvClient(glslang::EShClientVulkan, vulkan10 ? glslang::EShTargetVulkan_1_0 : glslang::EShTargetVulkan_1_2);
			shader.setEnvTarget(glslang::EShTargetSpv, vulkan10 ? glslang::EShTargetSpv_1_0 : glslang::EShTargetSpv_1_5);
		});
	}

	std::vector<uint32_t> compileVulkan11(Pelk::ShaderType::Type type, const std::string &src, std::string *error) {
		// The rules are those of compile; only the pair of client and target differs, SPIR-V 1.3
		// being the highest version core Vulkan 1.1 takes.
		return compile_stage(type, src, error, (EShMessages)(EShMsgSpvRules | EShMsgVulkanRules), [](glslang::TShader &shader, EShLanguage language) {
			shader.setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientVulkan, 100);
			shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
			shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);
		});
	}

	std::vector<uint32_t> compileVulkan13(Pelk::ShaderType::Type type, const std::string &src, std::string *error) {
		// SPIR-V 1.6 is the highest version core Vulkan 1.3 takes, so these two settings belong
		// together as well.
		return compile_stage(type, src, error, (EShMessages)(EShMsgSpvRules | EShMsgVulkanRules), [](glslang::TShader &shader, EShLanguage language) {
			shader.setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientVulkan, 100);
			shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_3);
			shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_6);
		});
	}

	std::vector<uint32_t> compileGL(Pelk::ShaderType::Type type, const std::string &src, std::string *error) {
		// Leaves out EShMsgVulkanRules, so the text is held to the OpenGL rules for SPIR-V and not
		// to the Vulkan ones.
		return compile_stage(type, src, error, EShMsgSpvRules, [](glslang::TShader &shader, EShLanguage language) {
			shader.setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientOpenGL, 100);
			shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
			shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
		});
	}

	bool parse(Pelk::ShaderType::Type type, const std::string &src, std::string *error) {
		initialize_process();
		glslang::TShader shader(get_language(type));
		const char *text = src.c_str();
		shader.setStrings(&text, 1);
		// No environment is set and EShMsgDefault asks for no SPIR-V rules, so plain GLSL passes.
		// A source without a #version line is read as version 100, and nothing is linked.
		bool ret = shader.parse(GetDefaultResources(), 100, false, EShMsgDefault);
		if(error) *error = (ret) ? "" : shader.getInfoLog();
		return ret;
	}

	using Pelk::ShaderType;

	Pelk::ShaderType::Type getStage(const std::string &name) {
		static const struct { const char *extension; ShaderType::Type type; } stages[] = {
			{ "vert", ShaderType::TypeVertex }, { "tesc", ShaderType::TypeControl }, { "tese", ShaderType::TypeEvaluate },
			{ "geom", ShaderType::TypeGeometry }, { "frag", ShaderType::TypeFragment }, { "comp", ShaderType::TypeCompute },
			{ "task", ShaderType::TypeTask }, { "mesh", ShaderType::TypeMesh }, { "rgen", ShaderType::TypeRayGen },
			{ "rmiss", ShaderType::TypeRayMiss }, { "rchit", ShaderType::TypeClosest }, { "rahit", ShaderType::TypeFirstHit },
			{ "rint", ShaderType::TypeIntersection }, { "rcall", ShaderType::TypeCallable },
		};
		// The last dot decides: "a.b.frag" is a fragment shader, and a name without a dot has no
		// stage.
		size_t dot = name.rfind('.');
		if(dot == std::string::npos) return ShaderType::TypeUnknown;
		std::string extension = name.substr(dot + 1);
		for(const auto &stage : stages) {
			if(extension == stage.extension) return stage.type;
		}
		return ShaderType::TypeUnknown;
	}

	std::vector<std::string> getTestFiles(const std::string &directory, bool (*keep)(Pelk::ShaderType::Type)) {
		std::vector<std::string> ret;
		// A directory that cannot be opened gives an empty list, not an error, so a caller that
		// needs files has to check for that.
		if(DIR *dir = opendir(directory.c_str())) {
			while(dirent *entry = readdir(dir)) {
				if(entry->d_name[0] == '.') continue;
				ShaderType::Type stage = getStage(entry->d_name);
				if(stage != ShaderType::TypeUnknown && (keep == nullptr || keep(stage))) ret.push_back(entry->d_name);
			}
			closedir(dir);
		}
		// Sorting comes before the sampling, so the sample is drawn from a list that does not
		// depend on readdir's order.
		std::sort(ret.begin(), ret.end());
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
		ret = SpirvPiglit::sample(ret, 60);
#endif
		return ret;
	}

} // namespace SpirvGlslang
