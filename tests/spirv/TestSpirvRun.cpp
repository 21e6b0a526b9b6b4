// The compute runner on the CPU driver: blocks filled and read by member at
// the module's own offsets (standard and scalar layout, 64- and 16-bit types,
// matrices of both orders, push constants), subgroups, the validation layer,
// and a run without a driver.
#include <gtest/gtest.h>

#if NORVANE_TEST_VULKAN && NORVANE_TEST_SPIRV_GLSLANG

#include <sys/wait.h>
#include <unistd.h>

#include <NorvaneTest.h>

#include "SpirvGlslang.h"
#include "SpirvRun.h"

namespace {

	using Pelk::ShaderType;

	std::unique_ptr<SpirvRun::Program> spirv_run_program(SpirvRun::Device &device, const char *src) {
		std::string error;
		std::vector<uint32_t> words = SpirvGlslang::compile(ShaderType::TypeCompute, src, &error);
		EXPECT_FALSE(words.empty()) << error;
		std::unique_ptr<SpirvRun::Program> ret = device.createProgram(words, &error);
		EXPECT_NE(ret, nullptr) << error;
		return ret;
	}

	// every member copied from a standard-layout uniform block and push constants
	// to a scalar-layout storage block, each with its own offsets
	const char *const copy_source = R"(#version 450
#extension GL_EXT_shader_explicit_arithmetic_types : require
#extension GL_EXT_scalar_block_layout : require
layout(local_size_x = 1) in;
struct Pair { float16_t half_value; int16_t short_value; };
layout(set = 0, binding = 0, std140) uniform Input {
	vec3 position;
	float scale;
	mat2x3 matrix;
	layout(row_major) mat3x2 rows;
	int64_t big;
	uint64_t unsigned_big;
	double wide;
	bool flag;
	Pair pairs[2];
};
layout(push_constant) uniform Push { int add; };
layout(set = 1, binding = 3, scalar) buffer Output {
	vec3 position_out;
	float scale_out;
	mat2x3 matrix_out;
	layout(row_major) mat3x2 rows_out;
	int64_t big_out;
	uint64_t unsigned_big_out;
	double wide_out;
	uint flag_out;
	Pair pairs_out[2];
	int values[];
};
void main() {
	position_out = position + float(add);
	scale_out = scale;
	matrix_out = matrix;
	rows_out = rows;
	big_out = big - 1;
	unsigned_big_out = unsigned_big + 1;
	wide_out = wide * 2.0;
	flag_out = flag ? 7u : 3u;
	pairs_out[0] = pairs[1];
	pairs_out[1] = pairs[0];
	for(int i = 0; i < values.length(); i++) values[i] = i * add;
}
)";

	TEST(SpirvRun, MembersAtModuleOffsets) {
		SPIRV_RUN_DEVICE();
		std::unique_ptr<SpirvRun::Program> program = spirv_run_program(*device, copy_source);
		ASSERT_NE(program, nullptr);
		const SpirvReflect::Module &module = program->getModule();
		const SpirvReflect::Resource *input = module.find(0, 0);
		const SpirvReflect::Resource *output = module.find(1, 3);
		ASSERT_TRUE(input && output);
		const SpirvReflect::Resource *push = nullptr;
		for(const SpirvReflect::Resource &resource : module.resources) if(resource.kind == SpirvReflect::KindPushConstant) push = &resource;
		ASSERT_NE(push, nullptr);
		// standard layout puts the scale after the vec3's 12 bytes, and scalar layout too,
		// but the matrix columns are 16 bytes apart only in the first
		EXPECT_EQ(input->type.members[1].offset, 12u);
		EXPECT_EQ(input->type.members[2].matrix_stride, 16u);
		EXPECT_EQ(output->type.members[2].matrix_stride, 12u);

		SpirvRun::Buffer in(*input), constants(*push), out(*output, 5);
		struct Value {
			const char *path;
			std::vector<std::string> values;
		};
		const Value values[] = {
			{ "position", { "1.5", "-2", "0.25" } },
			{ "scale", { "3" } },
			{ "matrix", { "1", "2", "3", "4", "5", "6" } },
			{ "rows", { "1", "2", "3", "4", "5", "6" } },
			{ "big", { "-9223372036854775807" } },
			{ "unsigned_big", { "0xFFFFFFFFFFFFFFFE" } },
			{ "wide", { "0.1" } },
			{ "flag", { "true" } },
			{ "pairs[0].half_value", { "0.5" } },
			{ "pairs[0].short_value", { "-300" } },
			{ "pairs[1].0", { "-2" } },
			{ "pairs[1].1", { "077" } },
		};
		for(const Value &value : values) ASSERT_TRUE(in.set(value.path, value.values)) << value.path;
		ASSERT_TRUE(constants.set("add", { "10" }));
		std::string error;
		ASSERT_TRUE(program->dispatch({ &in, &constants, &out }, 1, 1, 1, &error)) << error;

		struct Expected {
			const char *path;
			std::vector<double> values;
		};
		const Expected expected[] = {
			{ "position_out", { 11.5, 8, 10.25 } },
			{ "scale_out", { 3 } },
			{ "matrix_out", { 1, 2, 3, 4, 5, 6 } },
			{ "rows_out", { 1, 2, 3, 4, 5, 6 } },
			{ "wide_out", { 0.2 } },
			{ "flag_out", { 7 } },
			{ "pairs_out[0].half_value", { -2 } },
			{ "pairs_out[0].short_value", { 63 } },
			{ "pairs_out[1].half_value", { 0.5 } },
			{ "pairs_out[1].short_value", { -300 } },
			{ "values[4]", { 40 } },
		};
		for(const Expected &value : expected) {
			for(uint32_t i = 0; i < value.values.size(); i++) {
				double seen = 0.0;
				ASSERT_TRUE(out.get(value.path, i, seen, &error)) << error;
				EXPECT_EQ(seen, value.values[i]) << value.path << " " << i;
			}
		}
		uint64_t bits = 0;
		ASSERT_TRUE(out.getBits("big_out", 0, bits));
		EXPECT_EQ(bits, 0x8000000000000000ull);
		ASSERT_TRUE(out.getBits("unsigned_big_out", 0, bits));
		EXPECT_EQ(bits, 0xFFFFFFFFFFFFFFFFull);
		ASSERT_TRUE(out.getBits("pairs_out[1].short_value", 0, bits));
		EXPECT_EQ(bits, (uint64_t)-300);
		// a row-major matrix keeps its columns apart in memory: the second value is in the second row
		uint32_t rows = output->type.members[3].offset;
		float stored = 0.0f;
		memcpy(&stored, out.getData().data() + rows + output->type.members[3].matrix_stride, 4);
		EXPECT_EQ(stored, 2.0f);
	}

	TEST(SpirvRun, BadPaths) {
		SPIRV_RUN_DEVICE();
		std::unique_ptr<SpirvRun::Program> program = spirv_run_program(*device, copy_source);
		ASSERT_NE(program, nullptr);
		SpirvRun::Buffer in(*program->getModule().find(0, 0));
		const char *const paths[] = { "missing", "pairs", "pairs[2].half_value", "pairs[0].other", "scale.x", "pairs[0", "20" };
		for(const char *path : paths) {
			std::string error;
			EXPECT_FALSE(in.set(path, { "1" }, &error)) << path;
			EXPECT_NE(error, "") << path;
		}
		std::string error;
		EXPECT_FALSE(in.set("position", { "1", "2" }, &error));
		EXPECT_EQ(error, "position takes 3 values, not 2");
		EXPECT_FALSE(in.set("scale", { "1.5x" }, &error));
		EXPECT_FALSE(in.set("big", { "" }, &error));
		// a dispatch without one of its blocks is refused
		EXPECT_FALSE(program->dispatch({ &in }, 1, 1, 1, &error));
	}

	TEST(SpirvRun, Subgroups) {
		SPIRV_RUN_DEVICE();
		std::unique_ptr<SpirvRun::Program> program = spirv_run_program(*device, R"(#version 450
#extension GL_KHR_shader_subgroup_arithmetic : require
layout(local_size_x = 64) in;
layout(set = 0, binding = 0) buffer Sums { uint size; uint sums[]; };
void main() {
	sums[gl_LocalInvocationIndex] = subgroupAdd(1u);
	if(gl_LocalInvocationIndex == 0) size = gl_SubgroupSize;
}
)");
		ASSERT_NE(program, nullptr);
		SpirvRun::Buffer sums(*program->getModule().find(0, 0), 64);
		std::string error;
		ASSERT_TRUE(program->dispatch({ &sums }, 1, 1, 1, &error)) << error;
		double size = 0.0, sum = 0.0;
		ASSERT_TRUE(sums.get("size", 0, size));
		EXPECT_GE(size, 1.0);
		for(uint32_t i = 0; i < 64; i++) {
			ASSERT_TRUE(sums.get("sums[" + std::to_string(i) + "]", 0, sum));
			EXPECT_EQ(sum, std::min(size, 64.0)) << i;
		}
	}

	TEST(SpirvRun, ValidationLayer) {
		SPIRV_RUN_DEVICE();
		if(!device->hasValidation()) GTEST_SKIP() << "no validation layer (NORVANE_VULKAN_VALIDATION=1 asks for it)";
		// a push constant block beyond the device's limit: the layer's error fails the program
		std::string error;
		std::vector<uint32_t> words = SpirvGlslang::compile(ShaderType::TypeCompute, R"(#version 450
layout(local_size_x = 1) in;
layout(push_constant) uniform Push { vec4 values[4096]; };
layout(set = 0, binding = 0) buffer Out { vec4 value; };
void main() { value = values[4095]; }
)", &error);
		ASSERT_FALSE(words.empty()) << error;
		EXPECT_EQ(device->createProgram(words, &error), nullptr);
		EXPECT_NE(error.find("validation: "), std::string::npos) << error;
	}

	// a driver file that names no driver: the tests of the runner fail, and skip only under emulation
	TEST(SpirvRun, WithoutADriver) {
		if(SpirvRun::isEmulated()) GTEST_SKIP() << "the binary cannot be started again under the emulator";
		struct Case {
			const char *environment;
			int status;
			const char *line;
		};
		const Case cases[] = {
			{ "", 1, "no Vulkan driver: " },
			{ "NORVANE_TEST_EMULATED=1", 0, "no Vulkan driver under emulation" },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.environment);
			int status = -1;
			// the child runs the one test whatever shard of the suite the parent is
			std::string output = NorvaneTest::commandOutput(std::string("env -u GTEST_SHARD_INDEX -u GTEST_TOTAL_SHARDS ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 ") +
				"NORVANE_TEST_VULKAN_DRIVER=/nonexistent/icd.json " + c.environment + " /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=SpirvRun.Subgroups 2>&1", &status);
			ASSERT_TRUE(WIFEXITED(status)) << output;
			EXPECT_EQ(WEXITSTATUS(status), c.status) << output;
			EXPECT_NE(output.find(c.line), std::string::npos) << output;
		}
	}

} // namespace

#endif
