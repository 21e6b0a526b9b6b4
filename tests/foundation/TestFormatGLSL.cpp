// Every GLSL image-format name of the table is a qualifier that a Vulkan GLSL
// compiler accepts in an image declaration (the shader writers emit them).
#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <foundation/PelkFormat.h>

#include <TempDirectory.h>

using namespace Pelk;

namespace {

	const char *validator = "/usr/bin/glslangValidator";

	// the image type follows the qualifier's suffix: "ui" unsigned, "i" signed
	std::string image_type(const std::string &name) {
		if(name.size() > 2 && name.compare(name.size() - 2, 2, "ui") == 0) return "uimage2D";
		if(name.back() == 'i') return "iimage2D";
		return "image2D";
	}

	// one shader declaring an image of every qualifier, one binding each
	bool compiles(const TempDirectory::Directory &directory, const std::set<std::string> &names) {
		std::string source = "#version 450\n";
		// 64-bit integer images need their extension
		source += "#extension GL_EXT_shader_image_int64 : enable\n";
		uint32_t binding = 0;
		for(const std::string &name : names) {
			source += "layout(set = 0, binding = " + std::to_string(binding) + ", " + name + ") uniform " + image_type(name) + " image" + std::to_string(binding) + ";\n";
			binding++;
		}
		source += "void main() { }\n";
		std::string path = directory.write("format.comp", std::vector<uint8_t>(source.begin(), source.end()));
		std::string command = std::string(validator) + " -V --quiet " + path + " -o /dev/null > /dev/null 2>&1";
		return (system(command.c_str()) == 0);
	}

} // namespace

TEST(FormatGLSL, NamesCompileInImageDeclarations) {
	if(access(validator, X_OK) != 0) GTEST_SKIP() << "glslangValidator is not installed";
	// the compiler has no 64-bit float image format: the shader writers must not emit it
	const std::set<std::string> rejected = { "r64f" };
	TempDirectory::Directory directory;
	std::set<std::string> names;
	for(uint32_t i = 0; i < NumFormats; i++) {
		std::string name = getGLSLFormatName((Format)i);
		if(name != "unknown") names.insert(name);
	}
	EXPECT_GT(names.size(), 40u);
	std::set<std::string> accepted;
	for(const std::string &name : names) {
		if(rejected.count(name) == 0) accepted.insert(name);
	}
	EXPECT_TRUE(compiles(directory, accepted));
	for(const std::string &name : rejected) {
		EXPECT_TRUE(names.count(name)) << name;
		EXPECT_FALSE(compiles(directory, { name })) << name;
	}
}
