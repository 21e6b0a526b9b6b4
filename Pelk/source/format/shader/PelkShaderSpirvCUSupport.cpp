// CUDA writer: the support code a translated body uses, written from the
// records its values made: constructors, conversions, shuffles and vector
// operators; bit casts, any/all and subgroup scans; the GLSL.std.450
// functions CUDA lacks. Every function is one line; the records iterate in
// ascending key order, which is the order of the text.
#include <cstring>

#include <core/PelkLog.h>

#include "PelkShaderSpirvCU.h"
#include "PelkSpirv.h"

namespace Pelk {

	namespace SpirvCUSupport {

		#include "PelkShaderSpirvCUPrelude.h"

		// Opcodes that get_operators() and get_intrinsics() compare with. Reduce, InclusiveScan
		// and ExclusiveScan are SPIR-V group operations, carried in the count bits of an intrinsic
		// key.
		enum : uint32_t {
			OpDot = 148,
			OpAny = 154,
			OpAll = 155,
			OpVectorTimesMatrix = 144,
			OpMatrixTimesVector = 145,
			OpMatrixTimesMatrix = 146,
			OpGroupIAdd = 349,
			OpGroupFMax = 358,
			Reduce = 0,
			InclusiveScan = 1,
			ExclusiveScan = 2,
			ExtPackHalf2x16 = 58,
			ExtUnpackHalf2x16 = 62,
		};

		// With the dot for member access, without it for parameter names and shuffle names. Both
		// have four entries, so each index has to stay below 4.
		const char *const swizzles[] = { ".x", ".y", ".z", ".w" };
		const char *const letters[] = { "x", "y", "z", "w" };


		// subgroup arithmetic: NAME, OP, TYPE, VALUE
		struct Subgroup {
			uint32_t opcode;
			const char *name;
			// Follows the word "value" in the scan template: "value OP;" becomes value =
			// min(value, v);
			const char *operation;
			const char *type;
			// Identity of the operation, which lane 0 of an exclusive scan returns. The Add rows
			// never use it, as their exclusive scan subtracts instead.
			const char *value;
		};
		// Integer Add and Mul have just an unsigned row because two's complement gives the same
		// bits for both signs; Min and Max depend on the sign and have two.
		constexpr Subgroup subgroups[] = {
			{ 349, "Add", "= value + v", "unsigned int", "0u" },
			{ 350, "Add", "= value + v", "float", "0.0f" },
			{ 351, "Mul", "= value * v", "unsigned int", "1u" },
			{ 352, "Mul", "= value * v", "float", "1.0f" },
			{ 353, "Min", "= min(value, v)", "int", "0x7fffffff" },
			{ 354, "Min", "= min(value, v)", "unsigned int", "0xffffffffu" },
			{ 355, "Min", "= min(value, v)", "float", "1e32f" },
			{ 356, "Max", "= max(value, v)", "int", "0x80000000" },
			{ 357, "Max", "= max(value, v)", "unsigned int", "0x00000000u" },
			{ 358, "Max", "= max(value, v)", "float", "-1e32f" },
		};

		// the GLSL.std.450 functions the writer defines: instruction, component count, text
		struct Extrinsic {
			// GLSL.std.450 instruction number, or the image format in the widenings table.
			uint32_t instruction;
			// 0 for a function that exists in one form and is requested without a component count.
			uint32_t components;
			// Null where the text depends on the dialect and is chosen in get_extrinsics().
			const char *text;
		};
		// The functions are written in the order of these rows, so a function that calls another
		// one of the table has to stand below it.
		constexpr Extrinsic extrinsics[] = {
			{ 37, 2, cu_min2 }, { 37, 3, cu_min3 }, { 37, 4, cu_min4 },
			{ 40, 2, cu_max2 }, { 40, 3, cu_max3 }, { 40, 4, cu_max4 },
			{ 43, 1, cu_clamp1 }, { 43, 2, cu_clamp2 }, { 43, 3, cu_clamp3 }, { 43, 4, cu_clamp4 },
			{ 55, 0, cu_pack_unorm4x8 },
			{ 58, 0, nullptr },
			{ 64, 0, cu_unpack_unorm4x8 },
			{ 62, 0, nullptr },
			{ 66, 2, cu_length2 }, { 66, 3, cu_length3 },
			{ 68, 3, cu_cross3 },
			{ 69, 2, cu_normalize2 }, { 69, 3, cu_normalize3 },
		};

		// widening functions of storage image formats
		constexpr Extrinsic widenings[] = {
			{ 2, 0, cu_widen_rgba16f }, { 6, 0, cu_widen_rg32f }, { 7, 0, cu_widen_rg16f },
		};

	} // namespace SpirvCUSupport

	/*
	 * constructors, conversions, shuffles and operators
	 */

	ShaderSpirv::Text ShaderSpirvCU::get_operators() const {
		// The make_ constructors and conversions come before the shuffles and operators because
		// those call them, and C++ needs a plain function declared before its use.
		Text ret;
		// Word 3 is the component count of a vector but the column count of a matrix; other types
		// count as 1.
		auto components = [&](const Iterator &type) {
			uint32_t opcode = get_opcode(type);
			return (opcode == Spirv::OpTypeVector || opcode == Spirv::OpTypeMatrix) ? get_word(type, 3) : 1u;
		};
		// boolean vector constructors
		Set<String> names;
		for(uint32_t id : types) {
			Iterator type = find_target(id);
			if(get_opcode(type) != Spirv::OpTypeVector || get_opcode(find_earlier(type, 2)) != Spirv::OpTypeBool) continue;
			Text name = get_type(id, nullptr);
			// Several type ids can share one name, and a second definition of the same constructor
			// would not compile.
			if(names.find(name)) continue;
			names.append(name);
			uint32_t count = get_word(type, 3);
			if(count > 4) continue;
			ret += "inline __device__ " + name + " make_" + name + "(";
			for(uint32_t i = 0; i < count; i++) ret += String::format("%sbool %s", (i) ? ", " : "", SpirvCUSupport::letters[i]);
			ret += ") { " + name + " t; ";
			// For two components the result is bool2 make_bool2(bool x, bool y) { bool2 t; t.x =
			// x; t.y = y; return t; }.
			for(uint32_t i = 0; i < count; i++) ret += String::format("t%s = %s; ", SpirvCUSupport::swizzles[i], SpirvCUSupport::letters[i]);
			ret += "return t; }\n";
		}
		// conversions of vectors
		for(const auto &convertor : convertors) {
			// The key packs two type ids, the destination in the upper 32 bits and the source in
			// the lower.
			uint32_t destination = (uint32_t)(convertor.key >> 32), source = (uint32_t)convertor.key;
			uint32_t count = components(find_target(destination));
			if(count > 4) continue;
			Text name = get_type(destination, nullptr);
			Text scalar = get_type(get_word(find_target(destination), 2), nullptr);
			ret += "inline __device__ " + name + " make_" + name + "(" + get_type(source, nullptr) + " v) { return make_" + name + "(";
			// From int2 to float2 this gives make_float2((float)v.x, (float)v.y). The new function
			// overloads the make_ name by its vector parameter and calls the form that takes
			// scalars.
			for(uint32_t i = 0; i < count; i++) ret += String::format("%s(%s)v%s", (i) ? ", " : "", scalar.get(), SpirvCUSupport::swizzles[i]);
			ret += "); }\n";
		}
		// structure constructors
		for(uint32_t id : constructors) {
			Iterator type = find_target(id);
			if(get_opcode(type) != Spirv::OpTypeStruct || id >= members.size()) continue;
			Text name = get_type(id, nullptr);
			ret += "inline __device__ " + name + " make_" + name + "(";
			const Array<Attribute> &fields = members[id];
			// Member types start at word 2 of OpTypeStruct, so member i is word 2 + i. Both loops
			// stop at the shorter of the two lists, which keeps parameters and assignments paired.
			for(uint32_t i = 0; i < fields.size() && i + 2 < get_size(type); i++) ret += String::format("%s%s v%u", (i) ? ", " : "", get_type(get_word(type, 2 + i), nullptr).get(), i);
			ret += ") { " + name + " ret; ";
			for(uint32_t i = 0; i < fields.size() && i + 2 < get_size(type); i++) ret += String::format("ret.%s = v%u; ", fields[i].name.get(), i);
			ret += "return ret; }\n";
		}
		// vector constructors from vectors and scalars
		for(const auto &constructor : vector_constructors) {
			Iterator it = get_instruction(constructor.data);
			if(get_size(it) < 4) continue;
			Text name = get_type(get_word(it, 1), nullptr);
			ret += "inline __device__ " + name + " make_" + name + "(";
			Text spread;
			// Constituents start at word 3. A float4 made of a float2 and two floats gets the
			// parameters float2 v0, float v1, float v2 and passes on v0.x, v0.y, v1, v2.
			for(uint32_t k = 3; k < get_size(it); k++) {
				uint32_t i = k - 3, argument = get_word(it, k);
				ret += String::format("%s%s v%u", (i) ? ", " : "", get_type(argument, nullptr).get(), i);
				uint32_t count = components(get_target_type(argument));
				if(count < 2) {
					if(!spread.empty()) spread += ", ";
					spread += String::format(" v%u", i);
					continue;
				}
				for(uint32_t j = 0; j < count && j < 4; j++) {
					if(!spread.empty()) spread += ", ";
					spread += String::format(" v%u%s", i, SpirvCUSupport::swizzles[j]);
				}
			}
			ret += ") { return make_" + name + "(" + spread + "); }\n";
		}
		// shuffles: templates over the first vector's type
		for(const auto &shuffle : vector_shuffles) {
			Iterator it = get_instruction(shuffle.data);
			if(get_size(it) < 5) continue;
			uint32_t a = get_word(it, 3), b = get_word(it, 4);
			// Literals below c select from the first vector, the others from the second after
			// subtracting c.
			uint32_t c = components(get_target_type(a));
			bool different = (a != b);
			Text name = get_type(get_word(it, 1), nullptr);
			// The selected letters become part of the name. Two float4 operands with literals 0 1
			// 4 5 give make_float4_xy_xy(T v0, float4 v1), which returns make_float4(v0.x, v0.y,
			// v1.x, v1.y).
			ret += "template <class T> __device__ " + name + " make_" + name + "_";
			for(uint32_t k = 5; k < get_size(it); k++) {
				uint32_t literal = get_word(it, k);
				if(literal < c && literal < 4) ret += SpirvCUSupport::letters[literal];
			}
			if(different) {
				ret += "_";
				for(uint32_t k = 5; k < get_size(it); k++) {
					uint32_t literal = get_word(it, k);
					if(literal != Maxu32 && literal >= c && literal - c < 4) ret += SpirvCUSupport::letters[literal - c];
				}
				ret += "(T v0, " + get_type(b, nullptr) + " v1) { return make_" + name + "(";
			} else {
				// With the same vector on both sides one parameter is enough: literals 2 1 0 on a
				// float3 give make_float3_zyx(T v).
				ret += "(T v) { return make_" + name + "(";
			}
			for(uint32_t k = 5; k < get_size(it); k++) {
				uint32_t literal = get_word(it, k);
				if(k > 5) ret += ", ";
				if(!different) ret += "v";
				else ret += (literal < c) ? "v0" : "v1";
				if(literal == Maxu32) ret += ".w";
				else if(literal < c) ret += SpirvCUSupport::swizzles[literal & 3];
				else ret += SpirvCUSupport::swizzles[(literal - c) & 3];
			}
			ret += "); }\n";
		}
		// unary operators on vectors
		for(const auto &unary : unary_operators) {
			Iterator it = get_instruction(unary.data);
			const char *op = get_operator(get_opcode(it));
			if(!op || get_size(it) < 4) continue;
			Text name = get_type(get_word(it, 1), nullptr);
			uint32_t count = components(get_target_type(get_word(it, 1)));
			ret += "inline __device__ " + name + " operator" + op + "(" + get_type(get_word(it, 3), nullptr) + " v) { return make_" + name + "(";
			// The operator is put before each component: "-" on a float2 returns make_float2(-v.x,
			// -v.y).
			for(uint32_t i = 0; i < count && i < 4; i++) ret += String::format("%s%sv%s", (i) ? ", " : "", op, SpirvCUSupport::swizzles[i]);
			ret += "); }\n";
		}
		// binary operators with a vector or matrix operand
		for(const auto &binary : binary_operators) {
			Iterator it = get_instruction(binary.data);
			uint32_t opcode = get_opcode(it);
			const char *op = get_operator(opcode);
			// OpDot has no operator sign and is let through by its opcode; past its branch, op is
			// known to be set.
			if((!op && opcode != SpirvCUSupport::OpDot) || get_size(it) < 5) continue;
			Text name = get_type(get_word(it, 1), nullptr);
			Text left = get_type(get_word(it, 3), nullptr), right = get_type(get_word(it, 4), nullptr);
			uint32_t lc = components(get_target_type(get_word(it, 3))), rc = components(get_target_type(get_word(it, 4)));
			uint32_t c = components(get_target_type(get_word(it, 1)));
			if(lc > 4 || rc > 4 || c > 4) continue;
			ret += "inline __device__ " + name;
			if(opcode == SpirvCUSupport::OpDot) {
				ret += " dot(" + left + " v0, " + right + " v1) { return ";
				for(uint32_t i = 0; i < lc && i < rc; i++) {
					if(i) ret += " + ";
					ret += "v0";
					if(lc >= 2) ret += SpirvCUSupport::swizzles[i];
					ret += " * v1";
					if(rc >= 2) ret += SpirvCUSupport::swizzles[i];
				}
				ret += "; }\n";
				// The dot product has closed its own text; the shared ending below would add a
				// parenthesis that was never opened.
				continue;
			}
			ret += String(" operator") + op + "(" + left + " v0, " + right + " v1) { ";
			if(opcode == SpirvCUSupport::OpMatrixTimesMatrix) {
				ret += "return " + name + "(";
				// Elements are listed column by column, i being the column and j the row. For 2x2
				// matrices, i = 1 and j = 0 give v0.m[0] * v1.m[2] + v0.m[2] * v1.m[3].
				for(uint32_t i = 0; i < rc; i++) {
					for(uint32_t j = 0; j < lc; j++) {
						if(i || j) ret += ", ";
						for(uint32_t k = 0; k < lc; k++) ret += String::format("%sv0.m[%u] * v1.m[%u]", (k) ? " + " : "", j + k * rc, i * lc + k);
					}
				}
			} else if(opcode == SpirvCUSupport::OpVectorTimesMatrix) {
				ret += "return make_" + name + "(";
				// Component i is the dot product of the vector with column i. With lc = 3, i = 1
				// reads m[3], m[4] and m[5].
				for(uint32_t i = 0; i < c; i++) {
					if(i) ret += ", ";
					for(uint32_t k = 0; k < lc; k++) ret += String::format("%sv1.m[%u] * v0%s", (k) ? " + " : "", i * lc + k, SpirvCUSupport::swizzles[k]);
				}
			} else if(opcode == SpirvCUSupport::OpMatrixTimesVector) {
				ret += "return make_" + name + "(";
				// Component i is the dot product of row i with the vector, so the index steps by
				// the row count c. For a 3x3 matrix, i = 1 reads m[1], m[4] and m[7].
				for(uint32_t i = 0; i < c; i++) {
					if(i) ret += ", ";
					for(uint32_t k = 0; k < rc; k++) ret += String::format("%sv0.m[%u] * v1%s", (k) ? " + " : "", i + k * c, SpirvCUSupport::swizzles[k]);
				}
			} else {
				ret += "return make_" + name + "(";
				for(uint32_t i = 0; i < c; i++) {
					if(i) ret += ", ";
					ret += "v0";
					// A scalar operand is used whole for every component: float3 * float gives
					// v0.x * v1, v0.y * v1, v0.z * v1.
					if(lc >= 2) ret += SpirvCUSupport::swizzles[i];
					ret += String(" ") + op + " v1";
					if(rc >= 2) ret += SpirvCUSupport::swizzles[i];
				}
			}
			ret += "); }\n";
		}
		return ret;
	}

	/*
	 * intrinsics
	 */

	ShaderSpirv::Text ShaderSpirvCU::get_intrinsics() const {
		Text ret;
		for(uint32_t key : intrinsics) {
			// Key layout: opcode in bits 0 to 23, component count in 24 to 27, cast mode in 28 to
			// 31. OpAny (154) on three components is 0x0300009a.
			uint32_t opcode = key & 0xffffff, count = (key >> 24) & 0xf, mode = key >> 28;
			if(opcode == Spirv::OpBitcast) {
				if(mode < 1 || mode > 6) {
					Log::printf(Log::Error, "ShaderSpirvCU::get_intrinsics(): unknown cast mode %u\n", mode);
					continue;
				}
				const Cast &cast = casts[mode];
				ret += String::format("inline __device__ %s%u %s(%s%u v) { return make_%s%u(", cast.to, count, cast.name, cast.from, count, cast.to, count);
				for(uint32_t i = 0; i < count && i < 4; i++) {
					if(i) ret += ", ";
					// Modes 1 to 4 use the CUDA reinterpreting intrinsics, named from both types,
					// such as __float_as_int; modes 5 and 6 reinterpret the component through a
					// pointer, to int and to unsigned int.
					if(mode <= 4) ret += String::format("__%s_as_%s(v%s)", cast.from, cast.to, SpirvCUSupport::swizzles[i]);
					else ret += String::format("*(%s*)&v%s", (mode == 5) ? "int" : "unsigned int", SpirvCUSupport::swizzles[i]);
				}
				ret += "); }\n";
				continue;
			}
			if(opcode == SpirvCUSupport::OpAny || opcode == SpirvCUSupport::OpAll) {
				bool all = (opcode == SpirvCUSupport::OpAll);
				ret += String::format("inline __device__ bool %s(bool%u t) { return (", (all) ? "all" : "any", count);
				for(uint32_t i = 0; i < count && i < 4; i++) {
					if(i) ret += (all) ? " && " : " || ";
					ret += "t";
					ret += SpirvCUSupport::swizzles[i];
				}
				ret += "); }\n";
				continue;
			}
			if(opcode < 333 || opcode > 366) {
				Log::printf(Log::Error, "ShaderSpirvCU::get_intrinsics(): unknown boolean opcode %u\n", opcode);
				continue;
			}
			const SpirvCUSupport::Subgroup *subgroup = nullptr;
			for(const SpirvCUSupport::Subgroup &s : SpirvCUSupport::subgroups) {
				if(s.opcode == opcode) subgroup = &s;
			}
			if(!subgroup) {
				Log::printf(Log::Error, "ShaderSpirvCU::get_intrinsics(): unknown subgroup opcode %u\n", opcode);
				continue;
			}
			String text;
			// A subgroup key stores the group operation where the other keys have the component
			// count.
			uint32_t operation = count;
			if(operation == SpirvCUSupport::Reduce) {
				// The scan doubles its distance each step, so 32 lanes need five. Inputs 1 1 1 1
				// become 1 2 2 2 after i = 1 and 1 2 3 4 after i = 2. The last lane then holds the
				// total, which the closing shuffle hands to all lanes.
				text = String(SpirvCUSupport::cu_subgroup_reduce) + SpirvCUSupport::cu_subgroup_lane + SpirvCUSupport::cu_subgroup_start + SpirvCUSupport::cu_subgroup_scan + SpirvCUSupport::cu_subgroup_reduce_end;
			} else if(operation == SpirvCUSupport::InclusiveScan) {
				text = String(SpirvCUSupport::cu_subgroup_inclusive) + SpirvCUSupport::cu_subgroup_lane + SpirvCUSupport::cu_subgroup_start + SpirvCUSupport::cu_subgroup_scan + SpirvCUSupport::cu_subgroup_return;
			} else if(operation == SpirvCUSupport::ExclusiveScan && !strcmp(subgroup->name, "Add")) {
				// For a sum, the exclusive result is the inclusive one minus the lane's own value,
				// so no shift is needed.
				text = String(SpirvCUSupport::cu_subgroup_exclusive) + SpirvCUSupport::cu_subgroup_lane + SpirvCUSupport::cu_subgroup_start + SpirvCUSupport::cu_subgroup_scan + SpirvCUSupport::cu_subgroup_return_add;
			} else if(operation == SpirvCUSupport::ExclusiveScan) {
				// Min, Max and Mul have no such inverse here, so the input is first moved up one
				// lane and lane 0 gets the identity. Signed Min of 3 1 2 scans 0x7fffffff 3 1 and
				// yields 0x7fffffff 3 1.
				text = String(SpirvCUSupport::cu_subgroup_exclusive) + SpirvCUSupport::cu_subgroup_lane + SpirvCUSupport::cu_subgroup_exclusive_start + SpirvCUSupport::cu_subgroup_scan + SpirvCUSupport::cu_subgroup_return;
			} else {
				Log::printf(Log::Error, "ShaderSpirvCU::get_intrinsics(): unknown subgroup operation %u\n", operation);
				continue;
			}
			if(compiler == CompilerHIP) {
				// The HIP shuffles take no lane mask. The search strings must match the templates
				// to the character, or the CUDA call stays in the text.
				text = text.replace("__shfl_up_sync(0xffffffffu, ", "__shfl_up(");
				text = text.replace("__shfl_sync(0xffffffffu, ", "__shfl(");
			}
			text = text.replace("NAME", subgroup->name);
			text = text.replace("TYPE", subgroup->type);
			text = text.replace("VALUE", subgroup->value);
			text = text.replace("OP", subgroup->operation);
			ret += "inline __device__ ";
			ret += text;
		}
		if(compiler == CompilerHIP) {
			for(const auto &texture : SpirvCUSupport::cu_hip_textures) {
				// The names were recorded by get_image_value(), so a shader gets just the wrappers
				// it calls, in table order.
				if(textures.find(String(texture[0]))) ret += texture[1];
			}
		}
		return ret;
	}

	/*
	 * GLSL.std.450 functions
	 */

	ShaderSpirv::Text ShaderSpirvCU::get_extrinsics() const {
		Text ret;
		for(const SpirvCUSupport::Extrinsic &extrinsic : SpirvCUSupport::extrinsics) {
			// The shift binds tighter than the or: clamp on three components is 43 | (3 << 24) =
			// 0x0300002b.
			uint32_t key = extrinsic.instruction | extrinsic.components << 24;
			if(!extrinsics.find(key)) continue;
			const char *text = extrinsic.text;
			// the half conversions exist for a dialect only
			if(extrinsic.instruction == SpirvCUSupport::ExtPackHalf2x16) text = (compiler == CompilerCU) ? SpirvCUSupport::cu_pack_half2x16 : (compiler == CompilerHIP) ? SpirvCUSupport::cu_pack_half2x16_hip : nullptr;
			if(extrinsic.instruction == SpirvCUSupport::ExtUnpackHalf2x16) text = (compiler == CompilerCU) ? SpirvCUSupport::cu_unpack_half2x16 : (compiler == CompilerHIP) ? SpirvCUSupport::cu_unpack_half2x16_hip : nullptr;
			if(text) ret += text;
		}
		// Either instruction brings in both overloads, and the argument's type then selects the
		// signed or unsigned one.
		if(extrinsics.find(74u) || extrinsics.find(75u)) {
			ret += SpirvCUSupport::cu_find_msb_int;
			ret += SpirvCUSupport::cu_find_msb_uint;
		}
		if(extrinsics.find(73u)) ret += SpirvCUSupport::cu_find_lsb;
		// This must follow the loop above: widenRgba16f() and widenRg16f() call unpackHalf2x16(),
		// which get_image_value() requested along with the format.
		for(const SpirvCUSupport::Extrinsic &widening : SpirvCUSupport::widenings) {
			if(surfaces.find(widening.instruction)) ret += widening.text;
		}
		return ret;
	}

} // namespace Pelk
