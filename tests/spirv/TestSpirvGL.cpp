// The corpus through the GL translators on the GL driver: compute results
// equal the original module's on the Vulkan CPU driver (exactly for integer
// work, within 4 ulp for float), and draws equal, within 1/255, those of the
// same source built for OpenGL as glslangValidator -G builds it.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#if NORVANE_TEST_EGL && NORVANE_TEST_SPIRV_GLSLANG

#include <format/shader/PelkShaderSpirv.h>
#include <foundation/PelkCompiler.h>

#include "GLRun.h"
#include "SpirvCheck.h"
#include "SpirvCorpus.h"
#include "SpirvGlslang.h"
#if NORVANE_TEST_VULKAN
	#include "SpirvRun.h"
#endif
#if NORVANE_TEST_SPIRV_CROSS
	#include <spirv_cross/spirv_cross_c.h>
#endif

using Pelk::ShaderType;
using SpirvCorpus::Shader;

namespace {

	using Words = std::vector<uint32_t>;
	using Bytes = std::vector<uint8_t>;

	Pelk::Array<uint32_t> to_array(const Words &words) {
		Pelk::Array<uint32_t> ret;
		ret.copy(words.data(), (uint32_t)words.size());
		return ret;
	}

	/// The peer's GLSL of a module: 450 core, or 320 es (one version for every stage of a pipeline).
	bool translate_peer(const Shader &shader, bool es, std::string &text, std::string &error) {
#if NORVANE_TEST_SPIRV_CROSS
		spvc_context context = nullptr;
		spvc_parsed_ir ir = nullptr;
		spvc_compiler compiler = nullptr;
		spvc_compiler_options options = nullptr;
		const char *source = nullptr;
		bool ret = (spvc_context_create(&context) == SPVC_SUCCESS &&
			spvc_context_parse_spirv(context, shader.words.data(), shader.words.size(), &ir) == SPVC_SUCCESS &&
			spvc_context_create_compiler(context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) == SPVC_SUCCESS &&
			spvc_compiler_create_compiler_options(compiler, &options) == SPVC_SUCCESS &&
			spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, (es) ? 320 : 450) == SPVC_SUCCESS &&
			spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, es) == SPVC_SUCCESS &&
			spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, false) == SPVC_SUCCESS &&
			spvc_compiler_install_compiler_options(compiler, options) == SPVC_SUCCESS &&
			spvc_compiler_compile(compiler, &source) == SPVC_SUCCESS);
		if(ret) text = source;
		else error = (context) ? spvc_context_get_last_error_string(context) : "no spirv-cross context";
		if(context) spvc_context_destroy(context);
		return ret;
#else
		(void)shader; (void)es; (void)text;
		error = "spirv-cross missing";
		return false;
#endif
	}

	/// The module through a translator by name: SPIR-V words for GL_SPV, text
	/// otherwise; "spirv-cross 450" and "spirv-cross es" name the peer.
	bool translate(const char *format, const Shader &shader, GLRun::Stage &stage, std::string &error) {
		stage.type = shader.type;
		if(strncmp(format, "spirv-cross", 11) == 0) return translate_peer(shader, strcmp(format, "spirv-cross es") == 0, stage.text, error);
		Pelk::ShaderSpirv *spirv = Pelk::ShaderSpirv::get(format);
		if(spirv == nullptr) {
			error = std::string("no translator ") + format;
			return false;
		}
		// OpenGL takes SPIR-V 1.0: the Vulkan 1.0 build where glslang makes one
		Words words = (strcmp(format, "GL_SPV") == 0 && !shader.source.empty()) ? SpirvGlslang::compile(shader.type, shader.source, nullptr, true) : Words();
		if(words.empty()) words = shader.words;
		NorvaneTest::LogLines log;
		bool ret = spirv->load(to_array(words));
		if(ret && strcmp(format, "GL_SPV") == 0) {
			const Pelk::Array<uint32_t> &words = spirv->getOpcodes();
			stage.words.assign(words.get(), words.get() + words.size());
		} else if(ret) {
			stage.text = spirv->getSource().get();
		}
		delete spirv;
		error = log.text();
#if NORVANE_TEST_SPIRV_TOOLS
		// the rewritten words go to the validator for OpenGL
		if(ret && error.empty() && !stage.words.empty() && !NorvaneTest::spirvCheckGL(stage.words.data(), stage.words.size(), &error)) error = "spirv-val " + error;
#endif
		// the writers' texts go to glslang's checks too
		std::string parsed;
		if(ret && error.empty() && !stage.text.empty() && !SpirvGlslang::parse(shader.type, stage.text, &parsed)) error = "glslang: " + parsed + stage.text;
		return (ret && error.empty());
	}

	/// Distance in units in the last place; equal values, and two NaNs, are 0.
	uint32_t ulp_distance(uint32_t a, uint32_t b) {
		float fa, fb;
		memcpy(&fa, &a, 4);
		memcpy(&fb, &b, 4);
		if(std::isnan(fa) && std::isnan(fb)) return 0;
		auto ordered = [](uint32_t bits) { return (bits & 0x80000000u) ? (int64_t)0x80000000u - (int64_t)(bits & 0x7fffffffu) : (int64_t)0x80000000u + bits; };
		int64_t d = ordered(a) - ordered(b);
		return (uint32_t)std::min<int64_t>((d < 0) ? -d : d, 0xffffffffu);
	}

	/// The words of the first difference of a result from the reference, none when they agree.
	std::string compare_result(const Bytes &reference, const Bytes &result, bool exact) {
		if(reference.size() != result.size()) return "sizes " + std::to_string(reference.size()) + " and " + std::to_string(result.size());
		for(size_t i = 0; i + 4 <= reference.size(); i += 4) {
			uint32_t a, b;
			memcpy(&a, &reference[i], 4);
			memcpy(&b, &result[i], 4);
			if(a == b || (!exact && ulp_distance(a, b) <= 4)) continue;
			return "word " + std::to_string(i / 4) + ": " + std::to_string(a) + " and " + std::to_string(b);
		}
		return "";
	}

	/// The pixel of the largest difference, none when every channel is within 1/255.
	std::string compare_pixels(const Bytes &reference, const Bytes &pixels) {
		for(size_t i = 0; i < reference.size() && i < pixels.size(); i++) {
			if(std::abs((int32_t)reference[i] - (int32_t)pixels[i]) > 1) {
				size_t pixel = i / 4;
				return "pixel " + std::to_string(pixel % GLRun::Size) + ", " + std::to_string(pixel / GLRun::Size) + " channel " + std::to_string(i % 4) +
					": " + std::to_string(reference[i]) + " and " + std::to_string(pixels[i]);
			}
		}
		return (reference.size() == pixels.size()) ? "" : "sizes differ";
	}

	Bytes get_bytes(const void *data, size_t size) {
		const uint8_t *bytes = static_cast<const uint8_t*>(data);
		return Bytes(bytes, bytes + size);
	}

	/// The start contents of a block of the corpus's compute shaders by binding.
	Bytes get_block(uint32_t binding, size_t size) {
		Bytes ret(size, 0);
		if(binding == 1) {
			Words words = SpirvCorpus::getSourceWords();
			memcpy(ret.data(), words.data(), std::min(size, words.size() * 4));
		} else if(binding == 2) {
			std::vector<float> parameters = SpirvCorpus::getParameters();
			memcpy(ret.data(), parameters.data(), std::min(size, parameters.size() * 4));
		}
		return ret;
	}

	/// One translator's programs on one context.
	struct Run {
		const char *name;
		const char *format;
		NorvaneTestGL::API api;
	};

	const Run runs[] = {
		{ "GL_SPV", "GL_SPV", NorvaneTestGL::API::GL },
		{ "GLSL_GL", "GLSL_GL", NorvaneTestGL::API::GL },
		{ "GLSL_GLES", "GLSL_GLES", NorvaneTestGL::API::GLES },
		{ "peer_GL", "spirv-cross 450", NorvaneTestGL::API::GL },
		{ "peer_GLES", "spirv-cross es", NorvaneTestGL::API::GLES },
	};

	/// Whether the context has what a shader needs in the translator's output.
	bool has_needs(const GLRun::Runner &runner, const Shader &shader, const char *format) {
		if(shader.needs("subgroup")) {
			// the GL writer reads subgroups through ARB_shader_ballot, SPIR-V and the peer through the Khronos extension
			const char *extension = (strcmp(format, "GLSL_GL") == 0) ? "GL_ARB_shader_ballot" : "GL_KHR_shader_subgroup";
			if(!runner.hasExtension(extension)) return false;
		}
		if(shader.needs("fp64") && runner.getAPI() == NorvaneTestGL::API::GLES) return false;
		return true;
	}

	/// The runner of a run, null with the reason to skip.
	GLRun::Runner *get_runner(const Run &run, std::string &reason) {
		reason.clear();
		if(strncmp(run.format, "spirv-cross", 11) != 0 && !Pelk::ShaderSpirv::check(run.format)) reason = std::string("no translator ") + run.format;
#if !NORVANE_TEST_SPIRV_CROSS
		if(strncmp(run.format, "spirv-cross", 11) == 0) reason = "spirv-cross missing";
#endif
		if(!reason.empty()) return nullptr;
		GLRun::Runner *ret = GLRun::Runner::get(run.api);
		if(ret == nullptr) reason = "no EGL device";
		else if(strcmp(run.format, "GL_SPV") == 0 && !ret->hasSpirv()) reason = "no ARB_gl_spirv";
		return (reason.empty()) ? ret : nullptr;
	}

	class SpirvGLRun : public testing::TestWithParam<Run> {};

#if NORVANE_TEST_VULKAN

	/// A compute shader's blocks and its result on the Vulkan CPU driver.
	struct Reference {
		std::vector<GLRun::Buffer> blocks;
		Bytes result;
	};

	bool run_reference(SpirvRun::Device &device, const Shader &shader, Reference &reference, std::string &error) {
		std::unique_ptr<SpirvRun::Program> program = device.createProgram(shader.words, &error);
		if(program == nullptr) return false;
		std::vector<std::unique_ptr<SpirvRun::Buffer>> buffers;
		std::vector<SpirvRun::Buffer*> pointers;
		for(const SpirvReflect::Resource &resource : program->getModule().resources) {
			if(resource.kind != SpirvReflect::KindStorage && resource.kind != SpirvReflect::KindUniform) continue;
			buffers.emplace_back(new SpirvRun::Buffer(resource));
			buffers.back()->getData() = get_block(resource.binding, buffers.back()->getData().size());
			pointers.push_back(buffers.back().get());
			reference.blocks.push_back({ resource.binding, resource.kind == SpirvReflect::KindUniform, buffers.back()->getData() });
		}
		if(!program->dispatch(pointers, shader.getu32("groups", 0, 1), shader.getu32("groups", 1, 1), shader.getu32("groups", 2, 1), &error)) return false;
		for(const auto &buffer : buffers) {
			if(buffer->getResource().binding == 0 && buffer->getResource().kind == SpirvReflect::KindStorage) reference.result = buffer->getData();
		}
		if(reference.result.empty()) error = "no storage block at binding 0";
		return !reference.result.empty();
	}

	// the invocations of the subgroup shader whose four results are right (1, 0, 0, 0)
	uint32_t subgroup_right(const Bytes &result) {
		uint32_t ret = 0;
		for(size_t i = 0; i + 16 <= result.size(); i += 16) {
			uint32_t values[4];
			memcpy(values, &result[i], 16);
			ret += (values[0] == 1 && values[1] == 0 && values[2] == 0 && values[3] == 0);
		}
		return ret;
	}

	/// One compute shader through a translator on a context against its Vulkan
	/// result: what went wrong, empty when it agrees.
	std::string check_compute_shader(SpirvRun::Device &device, GLRun::Runner &runner, const char *format, const Shader &shader) {
		Reference reference;
		std::string error;
		if(!run_reference(device, shader, reference, error)) return "Vulkan: " + error;
		if(shader.needs("subgroup") && subgroup_right(reference.result) != 128) return "Vulkan: subgroup functions wrong";
		GLRun::Stage stage;
		if(!translate(format, shader, stage, error)) return "translation: " + error;
		uint32_t program = runner.build({ stage }, &error);
		if(program == 0) return error + stage.text;
		std::vector<GLRun::Buffer> blocks = reference.blocks;
		bool dispatched = runner.dispatch(program, blocks, shader.getu32("groups", 0, 1), shader.getu32("groups", 1, 1), shader.getu32("groups", 2, 1), &error);
		runner.destroy(program);
		if(!dispatched) return error;
		for(const GLRun::Buffer &block : blocks) {
			if(block.binding != 0 || block.uniform) continue;
			std::string difference = compare_result(reference.result, block.data, shader.get("result") == "exact");
			if(!difference.empty()) return difference + "\n" + stage.text;
			if(shader.needs("subgroup")) {
				uint32_t right = subgroup_right(block.data);
				if(right != 128) return std::to_string(right) + " of 128 invocations right\n" + stage.text;
			}
		}
		return "";
	}

	/// Every compute shader of the corpus through a translator on a context.
	void check_compute(GLRun::Runner &runner, const char *format) {
		SpirvRun::Device *device = SpirvRun::Device::get();
		if(device == nullptr) SPIRV_RUN_NO_DEVICE();
		uint32_t checked = 0;
		for(const Shader &shader : SpirvCorpus::get()) {
			if(shader.type != ShaderType::TypeCompute) continue;
			SCOPED_TRACE(shader.name);
			if(!has_needs(runner, shader, format)) {
				printf("%s: not run, the context lacks what it needs\n", shader.name.c_str());
				continue;
			}
			EXPECT_EQ(check_compute_shader(*device, runner, format, shader), "") << shader.name << " through " << format;
			checked++;
		}
		EXPECT_GE(checked, 18u);
	}

	TEST_P(SpirvGLRun, ComputeMatchesVulkan) {
		[[maybe_unused]] NorvaneTest::DriverBlocks driver_blocks;
		std::string reason;
		GLRun::Runner *runner = get_runner(GetParam(), reason);
		if(runner == nullptr) GTEST_SKIP() << reason;
		check_compute(*runner, GetParam().format);
	}

	// our compiler's specialization constants reach the GL texts as their defaults,
	// the values the Vulkan driver takes without specialization
	TEST_P(SpirvGLRun, SpecializationConstantsMatchVulkan) {
		[[maybe_unused]] NorvaneTest::DriverBlocks driver_blocks;
		std::string reason;
		GLRun::Runner *runner = get_runner(GetParam(), reason);
		if(runner == nullptr) GTEST_SKIP() << reason;
		SpirvRun::Device *device = SpirvRun::Device::get();
		if(device == nullptr) GTEST_SKIP() << "no Vulkan driver";
		const char *src = "#version 450\nlayout(local_size_x = 64) in;\n"
			"layout(constant_id = 0) const int scale = 3;\nlayout(constant_id = 1) const uint mask = 0xf0u;\n"
			"layout(constant_id = 2) const bool negate = true;\nlayout(constant_id = 3) const float half_step = 0.5;\n"
			"layout(std430, binding = 0) buffer Result { int ints[64]; float floats[64]; };\n"
			"layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;\n"
			"void main() {\n\tuint i = gl_GlobalInvocationID.x;\n\tint x = int(src.values[i] & 0xffffu) * scale + int(src.values[i] & mask);\n"
			"\tif(negate) x = -x;\n\tints[i] = x;\n\tfloats[i] = float(src.values[i] & 0xffu) * half_step;\n}\n";
		Pelk::Compiler compiler;
		uint32_t offset = 0;
		NorvaneTest::LogLines log;
		ASSERT_TRUE(compiler.compileGLSL(ShaderType::TypeCompute, src, nullptr, offset)) << log.text();
		Shader shader;
		shader.name = "specialization constants";
		shader.type = ShaderType::TypeCompute;
		shader.words.assign(compiler.getWords().get(), compiler.getWords().get() + compiler.getWords().size());
		shader.settings["result"] = { "exact" };
		EXPECT_EQ(check_compute_shader(*device, *runner, GetParam().format, shader), "") << GetParam().format;
	}

#endif

	/// The graphics shaders of the corpus built for OpenGL as glslangValidator -G
	/// builds them (glslang in process, compared with the tool in
	/// TestShaderSpirvGL.cpp), by shader name.
	const std::map<std::string, Words> &get_gl_modules() {
		static std::map<std::string, Words> modules = [] {
			std::map<std::string, Words> ret;
			for(const Shader &shader : SpirvCorpus::get()) {
				if(shader.type == ShaderType::TypeCompute) continue;
				std::string error;
				ret[shader.name] = SpirvGlslang::compileGL(shader.type, shader.source, &error);
				EXPECT_EQ(error, "") << shader.name;
			}
			return ret;
		}();
		return modules;
	}

	/// The names of the graphics pipelines of the corpus.
	std::vector<std::string> get_pipelines() {
		std::vector<std::string> ret;
		for(const Shader &shader : SpirvCorpus::get()) {
			if(shader.type == ShaderType::TypeVertex) ret.push_back(shader.group);
		}
		return ret;
	}

	GLRun::Draw get_draw(const Shader &vertex) {
		GLRun::Draw ret;
		ret.vertices = vertex.getu32("vertices", 0, 3);
		ret.instances = vertex.getu32("instances", 0, 1);
		ret.patch = vertex.getu32("patch", 0, 0);
		ret.primitive = (vertex.get("primitive") == "points") ? GLRun::PrimitivePoints : GLRun::PrimitiveTriangles;
		return ret;
	}

	bool draw_pipeline(GLRun::Runner &runner, const std::vector<GLRun::Stage> &stages, const GLRun::Draw &draw, Bytes &pixels, std::string &error) {
		uint32_t program = runner.build(stages, &error);
		if(program == 0) return false;
		std::vector<float> parameters = SpirvCorpus::getParameters();
		std::vector<GLRun::Buffer> blocks = { { 2, true, get_bytes(parameters.data(), parameters.size() * 4) } };
		bool ret = runner.draw(program, draw, blocks, pixels, &error);
		runner.destroy(program);
		return ret;
	}

	/// The reference pixels of every pipeline: the -G modules drawn on the GL context.
	const std::map<std::string, Bytes> &get_reference_pixels(GLRun::Runner &runner) {
		static std::map<std::string, Bytes> pixels;
		if(!pixels.empty()) return pixels;
		const std::map<std::string, Words> &modules = get_gl_modules();
		for(const std::string &pipeline : get_pipelines()) {
			std::vector<GLRun::Stage> stages;
			for(const Shader *shader : SpirvCorpus::getGroup(pipeline)) {
				GLRun::Stage stage;
				stage.type = shader->type;
				stage.words = modules.at(shader->name);
				stages.push_back(stage);
			}
			std::string error;
			Bytes result;
			if(draw_pipeline(runner, stages, get_draw(*SpirvCorpus::getGroup(pipeline)[0]), result, error)) pixels[pipeline] = result;
			else ADD_FAILURE() << pipeline << " (-G): " << error;
		}
		return pixels;
	}

	/// One graphics pipeline through a translator on a context against its -G
	/// draw: what went wrong, empty when it agrees.
	std::string check_draw_pipeline(GLRun::Runner &runner, const char *format, const std::string &pipeline, const Bytes *reference) {
		std::vector<GLRun::Stage> stages;
		std::string error, texts;
		for(const Shader *shader : SpirvCorpus::getGroup(pipeline)) {
			GLRun::Stage stage;
			if(!translate(format, *shader, stage, error)) return shader->name + ": " + error;
			texts += stage.text;
			stages.push_back(stage);
		}
		Bytes pixels;
		if(!draw_pipeline(runner, stages, get_draw(*SpirvCorpus::getGroup(pipeline)[0]), pixels, error)) return error + texts;
		if(reference == nullptr) return "";
		// a draw that leaves the framebuffer empty would compare equal to an empty reference
		if(*reference == Bytes(reference->size(), 0)) return "an empty reference draw";
		std::string difference = compare_pixels(*reference, pixels);
		return (difference.empty()) ? "" : difference + "\n" + texts;
	}

	/// Every graphics pipeline of the corpus through a translator on a context, against the -G draws on GL.
	void check_draws(const Run &run) {
		std::string reason;
		GLRun::Runner *reference = get_runner(runs[0], reason);
		if(reference == nullptr) GTEST_SKIP() << "reference: " << reason;
		reference->setTexture(SpirvCorpus::TextureSize, SpirvCorpus::TextureSize, SpirvCorpus::getTexture());
		const std::map<std::string, Bytes> &references = get_reference_pixels(*reference);
		GLRun::Runner *runner = get_runner(run, reason);
		if(runner == nullptr) GTEST_SKIP() << reason;
		runner->setTexture(SpirvCorpus::TextureSize, SpirvCorpus::TextureSize, SpirvCorpus::getTexture());
		for(const std::string &pipeline : get_pipelines()) {
			SCOPED_TRACE(pipeline);
			auto it = references.find(pipeline);
			EXPECT_EQ(check_draw_pipeline(*runner, run.format, pipeline, (it != references.end()) ? &it->second : nullptr), "") << pipeline << " through " << run.format;
		}
	}

	TEST_P(SpirvGLRun, DrawsMatchGLModules) {
		[[maybe_unused]] NorvaneTest::DriverBlocks driver_blocks;
		check_draws(GetParam());
	}

	// a separate texture and sampler drawn through GL_SPV, against the same draw with a combined sampler
	TEST(SpirvGL, SeparateSamplerDraws) {
		[[maybe_unused]] NorvaneTest::DriverBlocks driver_blocks;
		std::string reason;
		GLRun::Runner *runner = get_runner(runs[0], reason);
		if(runner == nullptr) GTEST_SKIP() << reason;
		const char *const fragments[] = {
			"#version 450\nlayout(binding = 1) uniform texture2D colors;\nlayout(binding = 3) uniform sampler nearest;\n"
			"layout(location = 0) in vec2 uv;\nlayout(location = 0) out vec4 color;\n"
			"void main() { color = texture(sampler2D(colors, nearest), uv * 1.5) * 0.5 + texture(sampler2D(colors, nearest), uv.yx) * 0.5; }\n",
			"#version 450\nlayout(binding = 1) uniform sampler2D colors;\n"
			"layout(location = 0) in vec2 uv;\nlayout(location = 0) out vec4 color;\n"
			"void main() { color = texture(colors, uv * 1.5) * 0.5 + texture(colors, uv.yx) * 0.5; }\n",
		};
		std::vector<const Shader*> textured = SpirvCorpus::getGroup("textured");
		ASSERT_FALSE(textured.empty());
		runner->setTexture(SpirvCorpus::TextureSize, SpirvCorpus::TextureSize, SpirvCorpus::getTexture());
		Bytes pixels[2];
		for(uint32_t i = 0; i < 2; i++) {
			Shader fragment;
			fragment.type = ShaderType::TypeFragment;
			fragment.words = SpirvGlslang::compile(ShaderType::TypeFragment, fragments[i], &reason);
			ASSERT_FALSE(fragment.words.empty()) << reason;
			GLRun::Stage stages[2];
			std::string error;
			ASSERT_TRUE(translate("GL_SPV", *textured[0], stages[0], error)) << error;
			ASSERT_TRUE(translate("GL_SPV", fragment, stages[1], error)) << error;
			ASSERT_TRUE(draw_pipeline(*runner, { stages[0], stages[1] }, get_draw(*textured[0]), pixels[i], error)) << error;
		}
		EXPECT_NE(pixels[1], Bytes(pixels[1].size(), 0));
		EXPECT_EQ(compare_pixels(pixels[1], pixels[0]), "");
	}

	INSTANTIATE_TEST_SUITE_P(Formats, SpirvGLRun, testing::ValuesIn(runs), [](const testing::TestParamInfo<Run> &info) { return std::string(info.param.name); });

} // namespace

#endif
