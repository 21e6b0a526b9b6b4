// Public Shader and ShaderCompiler: the handle behaviour of a class whose
// objects only devices and compilers make, forwarding to the shader object,
// and the offline compiler writing SPIR-V and source text per platform.
#include <cstring>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <core/NorvaneBlob.h>
#include <platform/NorvaneShader.h>

#include <core/PelkBlob.h>
#include <foundation/PelkShaderCompiler.h>
#include <format/shader/PelkShaderSpirv.h>

#include "../format/SpirvWriter.h"

namespace {

	using Norvane::Shader;
	using Norvane::ShaderCompiler;

	const char *const compute_source = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Data { float values[]; };
void main() { values[gl_GlobalInvocationID.x] *= 2.0; }
)";

	// (used by the compiler tests, which build only with glslang)
	[[maybe_unused]] std::vector<uint8_t> bytesOf(const Norvane::Blob &blob) {
		return std::vector<uint8_t>(blob.getData(), blob.getData() + blob.getSize());
	}

	TEST(ShaderPublic, NullAndEmptyHandles) {
		EXPECT_FALSE((bool)Shader::null);
		EXPECT_FALSE(Shader::null.isValidPtr());
		EXPECT_TRUE(Shader::null.isConstPtr());
		EXPECT_STREQ(Shader::null.getClassName(), "Shader");
		EXPECT_STREQ(Shader::getClassNamePtr(), "Shader");
		EXPECT_STREQ(ShaderCompiler::null.getClassName(), "ShaderCompiler");
		// a derived null: its Shader part may create, its own part is constant
		EXPECT_TRUE(ShaderCompiler::null.isConstPtr());
		EXPECT_FALSE(static_cast<const Shader&>(ShaderCompiler::null).isConstPtr());
		// a Shader never makes an object of its own
		Shader shader;
		EXPECT_FALSE((bool)shader);
		EXPECT_EQ(shader.getInternalPtr(), nullptr);
		EXPECT_EQ(shader, Shader::null);
	}

	TEST(ShaderPublic, ForwardingWithoutObject) {
		// a Shader without an object has nothing to forward to: one line, and the operation fails
		EXPECT_EQ(NorvaneTest::errorsOf([] { EXPECT_FALSE(Shader::null.isCreated()); }), "Shader::isCreated(): handle is empty\n");
		EXPECT_EQ(NorvaneTest::errorsOf([] { EXPECT_EQ(Shader().getType(), Shader::TypeUnknown); }), "Shader::getType(): handle is empty\n");
	}

	TEST(ShaderPublic, HandlesShareTheObject) {
		const int32_t live = Pelk::Shader::counter.get();
		Shader copy;
		{
			ShaderCompiler compiler;
			EXPECT_TRUE(compiler.isOwnerPtr());
			Shader shader = compiler.getShader();
			EXPECT_TRUE((bool)shader);
			EXPECT_EQ(shader.getInternalPtr(), compiler.getInternalPtr());
			EXPECT_TRUE(compiler == shader);
			copy = shader;
			EXPECT_EQ(copy, shader);
			// the compiler's two parts and the two Shader handles
			EXPECT_EQ(copy.getCountPtr(), 4u);
			// self-assignment leaves flags and counts
			bool constant = copy.isConstPtr();
			Shader &self = copy;
			copy = self;
			EXPECT_EQ(copy.getCountPtr(), 4u);
			EXPECT_EQ(copy.isConstPtr(), constant);
			EXPECT_EQ(copy.getPlatform(), Norvane::PlatformUnknown);
			EXPECT_EQ(copy.getIndex(), 0xffffffffu);
			EXPECT_EQ(Pelk::Shader::counter.get(), live + 1);
		}
		// the shader outlives the compiler handle; the last owner deletes it
		EXPECT_TRUE((bool)copy);
		EXPECT_EQ(copy.getCountPtr(), 1u);
		copy.clearPtr();
		EXPECT_EQ(Pelk::Shader::counter.get(), live);
	}

	TEST(ShaderPublic, CompilerFromShaderHandles) {
		ShaderCompiler compiler;
		Shader shader = compiler.getShader();
		NorvaneTest::LogLines log;
		ShaderCompiler constructed(shader);
		EXPECT_FALSE((bool)constructed);
		EXPECT_EQ(log.text(), "ShaderCompiler::ShaderCompiler(): invalid type\n");
		log.lines.clear();
		ShaderCompiler other;
		const void *object = other.getInternalPtr();
		other = shader;
		EXPECT_EQ(log.text(), "ShaderCompiler::operator=(): invalid type\n");
		EXPECT_EQ(other.getInternalPtr(), object);
		log.lines.clear();
		// a Shader without an object: the same results, no message
		ShaderCompiler moved { Shader() };
		EXPECT_FALSE((bool)moved);
		other = Shader::null;
		EXPECT_EQ(other.getInternalPtr(), object);
		EXPECT_EQ(log.text(), "");
	}

	TEST(ShaderPublic, MacrosAndPreprocessor) {
		Shader::clearMacros();
		EXPECT_TRUE(Shader::setMacro("A", 1u));
		ShaderCompiler compiler;
		ASSERT_TRUE(compiler.createGLSL(Shader::TypeCompute, compute_source));
		EXPECT_NE(std::string(compiler.getMacros().get()).find("A=1u"), std::string::npos) << compiler.getMacros().get();
		EXPECT_TRUE(compiler.isCompute());
		EXPECT_FALSE(compiler.isGraphicsType());
		EXPECT_STREQ(compiler.getTypeName(), "Compute");
		Shader::clearMacros();
		EXPECT_FALSE(Shader::isMacro("A"));
		// the format is the macro list
		EXPECT_EQ(std::string(Shader::preprocessor("x = A;\n", "A=%d", 3).get()), "x = 3;\n");
		// an empty public String is the empty text
		EXPECT_EQ(std::string(Shader::preprocessor("x = 2;\n", Norvane::String()).get()), "x = 2;\n");
		EXPECT_TRUE(compiler.createGLSL(Shader::TypeCompute, compute_source, Norvane::String()));
		EXPECT_TRUE(Shader::setInclude("n.h", Norvane::String()));
		EXPECT_TRUE(Shader::isInclude("n.h"));
		EXPECT_TRUE(Shader::removeInclude("n.h"));
	}

	TEST(ShaderPublic, Offsets) {
		ShaderCompiler compiler;
		compiler.setStorageOffset(-3);
		compiler.setTexelOffset(40000);
		compiler.setPatchSize(300);
		EXPECT_EQ(compiler.getStorageOffset(), -3);
		// the implementation keeps 16- and 8-bit values
		EXPECT_EQ(compiler.getTexelOffset(), (int32_t)(int16_t)40000);
		EXPECT_EQ(compiler.getPatchSize(), 300u & 0xffu);
	}

#if NORVANE_TEST_SPIRV_GLSLANG

	TEST(ShaderCompiler, BinariesAndSources) {
		std::vector<uint32_t> words = SpirvWriter::compile(Pelk::ShaderType::TypeCompute, compute_source, false);
		ShaderCompiler compiler;
		EXPECT_FALSE(compiler.isCreated());
		ASSERT_TRUE(compiler.createSPIRV(Shader::TypeCompute, Norvane::Array<uint32_t>((uint32_t)words.size(), words.data())));
		EXPECT_TRUE(compiler.isCreated());
		// the words as given for Vulkan
		Norvane::Blob blob;
		ASSERT_TRUE(compiler.getBinary(blob, Norvane::PlatformVK));
		std::vector<uint8_t> expected((const uint8_t*)words.data(), (const uint8_t*)(words.data() + words.size()));
		EXPECT_EQ(bytesOf(blob), expected);
		// OpenGL's SPIR-V path: the words of its translator
		Pelk::ShaderSpirv *gl = Pelk::ShaderSpirv::get("GL_SPV");
		Pelk::Array<uint32_t> array;
		array.copy(words.data(), (uint32_t)words.size());
		ASSERT_TRUE(gl->load(array));
		std::vector<uint8_t> gl_bytes((const uint8_t*)gl->getOpcodes().get(), (const uint8_t*)(gl->getOpcodes().get() + gl->getOpcodes().size()));
		delete gl;
		Norvane::Blob gl_blob;
		ASSERT_TRUE(compiler.getBinary(gl_blob, Norvane::PlatformGL));
		EXPECT_EQ(bytesOf(gl_blob), gl_bytes);
		EXPECT_NE(gl_bytes, expected);
		// source texts by platform
		NorvaneTest::LogLines log;
		EXPECT_EQ(std::string(compiler.getSource(Norvane::PlatformGL).get()).rfind("#version 450 core\n", 0), 0u);
		EXPECT_EQ(std::string(compiler.getSource(Norvane::PlatformGLES).get()).rfind("#version 320 es\n", 0), 0u);
		EXPECT_NE(std::string(compiler.getSource(Norvane::PlatformCU).get()).find("extern \"C\" __global__ void compute_main(float *values) {\n"), std::string::npos);
		EXPECT_FALSE(compiler.getSource(Norvane::PlatformVK).empty());
		EXPECT_EQ(log.text(), "");
		// platforms without a writer: the registry's line, then the compiler's
		for(auto platform : { std::make_pair(Norvane::PlatformMTL, "MSL"), std::make_pair(Norvane::PlatformD3D12, "HLSL_DXIL"), std::make_pair(Norvane::PlatformHIP, "HIP"), std::make_pair(Norvane::PlatformWG, "WGSL") }) {
			log.lines.clear();
			EXPECT_TRUE(compiler.getSource(platform.first).empty());
			EXPECT_EQ(log.text(), std::string("ShaderSpirv::get(): can't find \"") + platform.second + "\" shader format\nShaderCompiler::getSource(): can't load shader\n");
		}
		// the implementation's binary of an unknown format
		log.lines.clear();
		Pelk::ShaderCompiler &object = *const_cast<Pelk::ShaderCompiler*>(static_cast<const Pelk::ShaderCompiler*>(compiler.getInternalPtr()));
		Pelk::Blob none;
		EXPECT_FALSE(object.getBinary(none, "MSL"));
		EXPECT_EQ(none.getSize(), 0u);
		EXPECT_EQ(log.text(), "ShaderSpirv::get(): can't find \"MSL\" shader format\nShaderCompiler::writeOpcodes(): can't load MSL shader\n");
		// flags reach the object; clear empties the words, the stage stays
		compiler.setFlags(ShaderCompiler::FlagMSLIndirect);
		EXPECT_EQ(compiler.getFlags(), ShaderCompiler::FlagMSLIndirect);
		compiler.clear();
		EXPECT_FALSE(compiler.isCreated());
		EXPECT_EQ(compiler.getFlags(), ShaderCompiler::FlagNone);
		EXPECT_EQ(compiler.getType(), Shader::TypeCompute);
	}

	TEST(ShaderCompiler, CompilesGLSLButNoNativeText) {
		ShaderCompiler compiler;
		NorvaneTest::LogLines log;
		EXPECT_FALSE(compiler.create(Shader::TypeCompute, compute_source));
		EXPECT_EQ(log.text(), "ShaderCompiler::compile(): unknown platform\n");
		EXPECT_FALSE(compiler.isCreated());
		TempDirectory::Directory directory;
		std::string path = directory.write("shader.comp", std::vector<uint8_t>(compute_source, compute_source + strlen(compute_source)));
		log.lines.clear();
		EXPECT_FALSE(compiler.load(Shader::TypeCompute, path.c_str()));
		EXPECT_EQ(log.text(), "ShaderCompiler::compile(): unknown platform\n");
		log.lines.clear();
		EXPECT_TRUE(compiler.loadGLSL(Shader::TypeCompute, path.c_str()));
		EXPECT_STREQ(compiler.getName().get(), path.c_str());
		log.lines.clear();
		ASSERT_TRUE(compiler.createGLSL(Shader::TypeCompute, compute_source));
		EXPECT_EQ(log.text(), "");
		EXPECT_TRUE(compiler.isCreated());
		std::string text = compiler.getSource(Norvane::PlatformCU).get();
		EXPECT_NE(text.find("compute_main("), std::string::npos) << text;
		EXPECT_NE(text.find("#pragma group_size(64, 1, 1)\n"), std::string::npos) << text;
		// the words of the compile are SPIR-V for Vulkan
		Norvane::Blob blob;
		ASSERT_TRUE(compiler.getBinary(blob, Norvane::PlatformVK));
		ASSERT_GE(blob.getSize(), 20u);
		EXPECT_EQ(*(const uint32_t*)blob.getData(), 0x07230203u);
	}

#endif

} // namespace
