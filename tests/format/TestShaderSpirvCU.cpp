// CUDA writer: golden pieces of the texts of compute modules built by
// glslang in process.
#include <string>
#include <vector>

#include <NorvaneTest.h>

#include "SpirvWriter.h"

using Pelk::ShaderType;

namespace {

#if NORVANE_TEST_SPIRV_GLSLANG

	SpirvWriter::Result translate(const std::string &source, bool vulkan10 = false) {
		std::vector<uint32_t> words = SpirvWriter::compile(ShaderType::TypeCompute, source, vulkan10);
		return SpirvWriter::translate("CU", words);
	}

	TEST(ShaderSpirvCU, Dump) {
		const char *dir = getenv("CU_DUMP");
		if(!dir) GTEST_SKIP();
		FILE *file = fopen(dir, "rb");
		std::string src;
		char buffer[4096];
		size_t n;
		while((n = fread(buffer, 1, sizeof(buffer), file)) > 0) src.append(buffer, n);
		fclose(file);
		SpirvWriter::Result result = translate(src, getenv("CU_V10") != nullptr);
		printf("%s\n----\n%s", result.text.c_str(), result.errors.c_str());
	}

#endif

} // namespace
