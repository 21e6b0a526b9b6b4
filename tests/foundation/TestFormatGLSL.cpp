// Every GLSL image-format name of the table is a qualifier that a Vulkan GLSL
// compiler accepts in an image declaration (the shader writers emit them).
#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <foundation/PelkFormat.h>

#include "../core/TempDirectory.h"

using namespace Pelk;

namespace {

	const char *validator = "/usr/bin/glslangValidator";

	// the image type follows the qualifier's suffix: "ui" unsigned, "i" signed
	std::string image_type(const std::string &name) {
		if(name.size() > 2 && name.compare(name.size() - 2, 2, "ui") == 0) return "uimage2D";
		if(name.back() == 'i') return "iimage2D";
		return "image2D";
	}

	bool compiles(const TempDirectory::Directory &directory, const std::string &name) {
		std::string source = "#version 450\n";
		// 64-bit integer images need their extension
		if(name.compare(0, 3, "r64") == 0) source += "#extension GL_EXT_shader_image_int64 : require\n";
		source += "layout(set = 0, binding = 0, " + name + ") uniform " + image_type(name) + " image;\nvoid main() { }\n";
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
	for(const std::string &name : names) {
		EXPECT_EQ(compiles(directory, name), rejected.count(name) == 0) << name;
	}
}
