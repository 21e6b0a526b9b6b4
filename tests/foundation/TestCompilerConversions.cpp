// Scalar conversions between every pair of bool, 16-, 32- and 64-bit integer,
// float and double types, at the edges of each type: one kernel generated from
// the table converts values read from its block and the same values as
// literals (folded), and runs beside the reference build of the same text on
// the software device. A float goes to an integer only where the value fits,
// elsewhere the conversion is undefined.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <spirv/unified1/spirv.h>

#include "CompilerTest.h"

namespace {

	using namespace CompilerTest;

	struct Type {
		const char *name;			// of the constructor
		const char *member;			// the block's array of the values read or written
		const char *stored;			// the type of the array
		bool integer;
		bool is_signed;
		uint32_t bits;
		std::vector<const char*> values;
	};

	const Type types[] = {
		{ "bool", "b", "uint", false, false, 1, { "0", "1" } },
		{ "int16_t", "s16", "int", true, true, 16, { "-32768", "-1", "0", "1", "32767" } },
		{ "uint16_t", "u16", "uint", true, false, 16, { "0", "1", "32768", "65535" } },
		{ "int", "s32", "int", true, true, 32, { "-2147483648", "-16777217", "-1", "0", "1", "16777217", "2147483647" } },
		{ "uint", "u32", "uint", true, false, 32, { "0", "1", "16777217", "2147483648", "4294967295" } },
		{ "int64_t", "s64", "int64_t", true, true, 64, { "-9223372036854775808", "-4294967297", "-1", "0", "5000000000", "9007199254740993", "1152921573326323713", "9223372036854775807" } },
		{ "uint64_t", "u64", "uint64_t", true, false, 64, { "0", "1", "4294967295", "4294967296", "9007199254740993", "1152921573326323713", "9223372036854775808", "18446744073709551615" } },
		{ "float", "f32", "float", false, true, 32, { "-2.5", "-1.0", "0.75", "32767.5", "16777216.0", "5.0e9", "3.0e38" } },
		{ "double", "f64", "double", false, true, 64, { "-2.5", "-1.0", "0.75", "16777217.0", "5.0e9", "9223372036854774784.0", "1.0e300" } },
	};
	constexpr uint32_t num_types = sizeof(types) / sizeof(types[0]);

#if NORVANE_TEST_VULKAN && NORVANE_TEST_SPIRV_GLSLANG && NORVANE_TEST_SPIRV_CROSS
	// the kernel of every conversion, run on the driver
	bool is_float(const Type &type) { return !type.integer && type.bits != 1; }

	// the value as the source type holds it
	double source_value(const Type &type, const char *text) {
		double value = strtod(text, nullptr);
		if(type.bits == 32 && is_float(type)) value = (double)(float)value;
		return value;
	}

	// a float converts to an integer when its truncation fits, to a float when it is finite there
	bool fits(const Type &from, const Type &to, const char *text) {
		if(!is_float(from)) return true;
		double value = source_value(from, text);
		if(is_float(to)) return to.bits == 64 || std::fabs(value) <= 3.4028234663852886e38;
		if(!to.integer) return true;
		double t = std::trunc(value);
		if(!to.is_signed) return t >= 0.0 && t < std::ldexp(1.0, (int)to.bits);
		return t >= -std::ldexp(1.0, (int)to.bits - 1) && t < std::ldexp(1.0, (int)to.bits - 1);
	}

	// the value as a constant expression of its type
	std::string literal(const Type &type, const char *text) {
		std::string value = text;
		std::string name = type.name;
		if(name == "bool") return (value == "1") ? "true" : "false";
		if(name == "int16_t" || name == "uint16_t") return name + "(" + value + ((type.is_signed) ? "" : "u") + ")";
		if(name == "int") return (value == "-2147483648") ? "(-2147483647 - 1)" : value;
		if(name == "uint") return value + "u";
		if(name == "int64_t") return (value == "-9223372036854775808") ? "(-9223372036854775807l - 1l)" : value + "l";
		if(name == "uint64_t") return value + "ul";
		if(name == "float") return value;
		return value + "lf";
	}

	// the value read from the block as its type
	std::string read(const Type &type, uint32_t index) {
		std::string element = std::string("in_") + type.member + "[" + std::to_string(index) + "]";
		if(type.bits == 1) return "(" + element + " != 0u)";
		if(type.bits == 16) return std::string(type.name) + "(" + element + ")";
		return element;
	}

	// the converted value as it is stored
	std::string store(const Type &type, const std::string &value) {
		std::string converted = std::string(type.name) + "(" + value + ")";
		if(type.bits == 1 || type.bits == 16) return std::string(type.stored) + "(" + converted + ")";
		return converted;
	}

	struct Conversion {
		const Type *from;
		const Type *to;
		const char *value;
		bool folded;
		uint32_t slot;			// in the array of the destination
	};

	struct Kernel {
		std::string src;
		std::vector<Conversion> conversions;
	};

	Kernel create_kernel() {
		Kernel ret;
		uint32_t slots[num_types] = {};
		std::string body;
		for(const Type &from : types) {
			for(uint32_t t = 0; t < num_types; t++) {
				const Type &to = types[t];
				if(&from == &to) continue;
				for(uint32_t k = 0; k < from.values.size(); k++) {
					if(!fits(from, to, from.values[k])) continue;
					for(bool folded : { false, true }) {
						Conversion conversion = { &from, &to, from.values[k], folded, slots[t]++ };
						std::string value = (folded) ? literal(from, from.values[k]) : read(from, k);
						body += std::string("\tout_") + to.member + "[" + std::to_string(conversion.slot) + "] = " + store(to, value) + ";\n";
						ret.conversions.push_back(conversion);
					}
				}
			}
		}
		ret.src = "#extension GL_EXT_shader_explicit_arithmetic_types : require\nlayout(local_size_x = 1) in;\n"
			"layout(set = 0, binding = 0, std430) buffer Data {\n";
		for(const Type &type : types) ret.src += std::string("\t") + type.stored + " in_" + type.member + "[" + std::to_string(type.values.size()) + "];\n";
		for(uint32_t t = 0; t < num_types; t++) ret.src += std::string("\t") + types[t].stored + " out_" + types[t].member + "[" + std::to_string(slots[t]) + "];\n";
		ret.src += "};\nvoid main() {\n" + body + "}\n";
		return ret;
	}

	std::string describe(const Conversion &conversion) {
		return std::string(conversion.to->name) + "(" + conversion.from->name + " " + conversion.value + ")" + ((conversion.folded) ? " folded" : "");
	}
#endif

	// no conversion between a float and an integer of another width goes through a third type
	TEST(CompilerConversions, Direct) {
		const char *const body[] = {
			"double r = double(u);", "double r = double(i);", "int64_t r = int64_t(f);", "uint64_t r = uint64_t(f);",
			"float r = float(l);", "int r = int(e);", "double r = 1.5lf; r *= i;", "double r = 1.5lf + u;",
		};
		const uint32_t opcodes[] = {
			SpvOpConvertUToF, SpvOpConvertSToF, SpvOpConvertFToS, SpvOpConvertFToU, SpvOpConvertSToF, SpvOpConvertFToS, SpvOpConvertSToF, SpvOpConvertUToF,
		};
		for(uint32_t k = 0; k < sizeof(body) / sizeof(body[0]); k++) {
			std::string src = std::string("#extension GL_EXT_shader_explicit_arithmetic_types : require\nlayout(local_size_x = 1) in;\n"
				"layout(binding = 0, std430) buffer Data { uint u; int i; float f; int64_t l; double e; };\nvoid main() {\n") + body[k] + "\n}\n";
			SCOPED_TRACE(body[k]);
			Result result = compile(ShaderType::TypeCompute, src.c_str());
			ASSERT_TRUE(result.status) << result.log;
			expectValid(result.words, src.c_str());
			EXPECT_EQ(find(result.words, opcodes[k]).size(), 1u);
			EXPECT_EQ(find(result.words, SpvOpFConvert).size() + find(result.words, SpvOpSConvert).size() + find(result.words, SpvOpUConvert).size(), 0u);
		}
	}

} // namespace

#if NORVANE_TEST_VULKAN && NORVANE_TEST_SPIRV_GLSLANG && NORVANE_TEST_SPIRV_CROSS
	#include "../spirv/SpirvGlslang.h"
	#include "../spirv/SpirvRun.h"

namespace {

	using namespace CompilerTest;

	// the block after one dispatch of the module on the table's values, null with the reason in error
	std::unique_ptr<SpirvRun::Buffer> run_conversions(SpirvRun::Device &device, const std::vector<uint32_t> &words, std::string &error) {
		std::unique_ptr<SpirvRun::Program> program = device.createProgram(words, &error);
		if(program == nullptr) return nullptr;
		std::unique_ptr<SpirvRun::Buffer> ret = program->createBlock(0, &error);
		if(ret == nullptr) return nullptr;
		for(const Type &type : types) {
			for(uint32_t k = 0; k < type.values.size(); k++) {
				if(!ret->set(std::string("in_") + type.member + "[" + std::to_string(k) + "]", { type.values[k] }, &error)) return nullptr;
			}
		}
		if(!program->dispatch({ ret.get() }, 1, 1, 1, &error)) return nullptr;
		return ret;
	}

	TEST(CompilerConversions, Run) {
		SPIRV_RUN_DEVICE();
		Kernel kernel = create_kernel();
		Result result = compile(ShaderType::TypeCompute, kernel.src.c_str(), Compiler::OptionDebug);
		ASSERT_TRUE(result.status) << result.log;
		expectValid(result.words, kernel.src.c_str());
		std::string error;
		std::vector<uint32_t> reference = SpirvGlslang::compile(ShaderType::TypeCompute, "#version 450\n" + kernel.src, &error);
		ASSERT_FALSE(reference.empty()) << error;
		std::unique_ptr<SpirvRun::Buffer> seen = run_conversions(*device, result.words, error);
		ASSERT_NE(seen, nullptr) << error;
		std::unique_ptr<SpirvRun::Buffer> expected = run_conversions(*device, reference, error);
		ASSERT_NE(expected, nullptr) << error;
		auto bits_of = [&](const SpirvRun::Buffer &buffer, const Conversion &conversion) {
			uint64_t bits = 0;
			EXPECT_TRUE(buffer.getBits(std::string("out_") + conversion.to->member + "[" + std::to_string(conversion.slot) + "]", 0, bits, &error)) << error;
			return bits;
		};
		uint32_t failures = 0;
		for(size_t k = 0; k < kernel.conversions.size(); k++) {
			const Conversion &conversion = kernel.conversions[k];
			// the reference folds a float literal into a double with the literal's
			// double precision: the value at run time is the float's
			bool widened = conversion.folded && is_float(*conversion.from) && conversion.from->bits == 32 && is_float(*conversion.to) && conversion.to->bits == 64;
			uint64_t a = bits_of(*seen, conversion), b = bits_of(*expected, (widened) ? kernel.conversions[k - 1] : conversion);
			if(a != b && failures++ < 20) ADD_FAILURE() << describe(conversion) << ": 0x" << std::hex << a << " instead of 0x" << b;
		}
		EXPECT_EQ(failures, 0u);
		// the values themselves, not only the reference's
		auto value_of = [&](const char *to, const char *from, const char *value, bool folded) {
			for(const Conversion &conversion : kernel.conversions) {
				if(std::string(conversion.to->name) == to && std::string(conversion.from->name) == from && std::string(conversion.value) == value && conversion.folded == folded) return bits_of(*seen, conversion);
			}
			ADD_FAILURE() << "no conversion " << to << "(" << from << " " << value << ")";
			return (uint64_t)0;
		};
		for(bool folded : { false, true }) {
			SCOPED_TRACE(folded);
			double d = 0.0;
			uint64_t bits = value_of("double", "uint", "16777217", folded);
			memcpy(&d, &bits, 8);
			EXPECT_EQ(d, 16777217.0);
			EXPECT_EQ(value_of("int64_t", "double", "5.0e9", folded), 5000000000ull);
			EXPECT_EQ(value_of("uint64_t", "int", "-1", folded), 0xFFFFFFFFFFFFFFFFull);
			EXPECT_EQ(value_of("int64_t", "uint", "4294967295", folded), 4294967295ull);
			EXPECT_EQ(value_of("uint", "int16_t", "-1", folded), 0xFFFFFFFFull);
		}
	}

} // namespace

#endif
