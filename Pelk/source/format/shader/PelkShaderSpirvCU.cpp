// CUDA writer: module text, declarations, the kernel and its built-ins,
// statements, CUDA names of types, operators, conversions and atomics, and
// the values that need support code, recorded while the body is written.
#include <cstring>

#include <core/PelkLog.h>

#include "PelkShaderSpirvCU.h"
#include "PelkSpirv.h"

namespace Pelk {

	namespace SpirvCU {

		// Numbers from several separate SPIR-V enumerations share this one enum, so equal values
		// may occur: 24 is both DecorationNonWritable and BuiltInNumWorkgroups. The prefix tells
		// which operand a constant may be compared with; the compiler will not catch a mix-up.
		enum : uint32_t {
			OpConstantComposite = 44,
			OpSpecConstant = 50,
			OpSNegate = 126,
			OpFNegate = 127,
			OpDot = 148,
			OpAny = 154,
			OpAll = 155,
			OpVectorTimesMatrix = 144,
			OpMatrixTimesVector = 145,
			OpMatrixTimesMatrix = 146,
			OpLogicalNot = 168,
			OpNot = 200,
			OpControlBarrier = 224,
			OpMemoryBarrier = 225,
			OpAtomicLoad = 227,
			OpAtomicStore = 228,
			OpAtomicIIncrement = 232,
			OpAtomicIDecrement = 233,
			OpAtomicXor = 242,
			OpGroupFirst = 333,
			OpGroupArithmeticFirst = 349,
			OpGroupArithmeticLast = 364,
			OpGroupQuadSwap = 366,
			OpImageSampleImplicitLod = 87,
			OpImageSampleExplicitLod = 88,
			OpImageRead = 98,
			OpImageWrite = 99,
			ScopeWorkgroup = 2,
			DecorationRowMajor = 4,
			DecorationNonWritable = 24,
			BuiltInNumWorkgroups = 24,
			BuiltInWorkgroupId = 26,
			BuiltInLocalInvocationId = 27,
			BuiltInGlobalInvocationId = 28,
			BuiltInLocalInvocationIndex = 29,
			BuiltInSubgroupSize = 36,
			BuiltInSubgroupId = 40,
			BuiltInSubgroupLocalInvocationId = 41,
			Dim1D = 0,
			Dim2D = 1,
			Dim3D = 2,
			DimCube = 3,
			ImageOperandsBias = 0x1,
			ImageOperandsSample = 0x40,
			LoopUnroll = 1,
			FunctionInline = 1,
			// GLSL.std.450 instruction numbers the writer defines
			ExtFMin = 37,
			ExtFMax = 40,
			ExtFClamp = 43,
			ExtPackUnorm4x8 = 55,
			ExtPackHalf2x16 = 58,
			ExtUnpackHalf2x16 = 62,
			ExtUnpackUnorm4x8 = 64,
			ExtLength = 66,
			ExtCross = 68,
			ExtNormalize = 69,
			ExtFindILsb = 73,
			ExtFindSMsb = 74,
			ExtFindUMsb = 75,
		};

		// base type names and their CUDA names
		constexpr const char *types[][2] = {
			{ "f32", "float" }, { "f32v2", "float2" }, { "f32v3", "float3" }, { "f32v4", "float4" },
			{ "i32", "int" }, { "i32v2", "int2" }, { "i32v3", "int3" }, { "i32v4", "int4" },
			{ "u32", "unsigned int" }, { "u32v2", "uint2" }, { "u32v3", "uint3" }, { "u32v4", "uint4" },
			{ "f64", "double" }, { "f64v2", "double2" }, { "f64v3", "double3" }, { "f64v4", "double4" },
			{ "i64", "long long int" }, { "i64v2", "longlong2" }, { "i64v3", "longlong3" }, { "i64v4", "longlong4" },
			{ "u64", "unsigned long long int" }, { "u64v2", "ulonglong2" }, { "u64v3", "ulonglong3" }, { "u64v4", "ulonglong4" },
			{ "f16", "float16_t" }, { "f16v2", "f16vec2" }, { "f16v3", "f16vec3" }, { "f16v4", "f16vec4" },
			{ "i16", "short" }, { "i16v2", "short2" }, { "i16v3", "short3" }, { "i16v4", "short4" },
			{ "u16", "ushort" }, { "u16v2", "ushort2" }, { "u16v3", "ushort3" }, { "u16v4", "ushort4" },
			{ "b32", "bool" }, { "b32v2", "bool2" }, { "b32v3", "bool3" }, { "b32v4", "bool4" },
			{ "f32v2m2", "float2x2" }, { "f32v3m3", "float3x3" }, { "f32v3m4", "float3x4" }, { "f32v4m3", "float4x3" }, { "f32v4m4", "float4x4" },
			{ "f64v2m2", "double2x2" }, { "f64v3m3", "double3x3" }, { "f64v3m4", "double3x4" }, { "f64v4m3", "double4x3" }, { "f64v4m4", "double4x4" },
			{ "f16v2m2", "f16mat2" }, { "f16v3m3", "f16mat3" }, { "f16v3m4", "f16mat3x4" }, { "f16v4m3", "f16mat4x3" }, { "f16v4m4", "f16mat4" },
		};

		// C operator symbols of the opcodes served by generated operator functions
		struct Operator {
			// Pairs an opcode with the text written for it. Both tables below use it, one for C
			// operator symbols and one for atomic function names.
			uint32_t opcode;
			const char *symbol;
		};
		// Searched from the front by get_operator(), so the order carries no meaning as long as an
		// opcode occurs once. An opcode without an entry gives a null symbol, and get_value() then
		// records no operator function for it, with OpDot as the one exception.
		constexpr Operator operators[] = {
			{ 126, "-" }, { 127, "-" }, { 130, "-" }, { 131, "-" }, { 128, "+" }, { 129, "+" },
			{ 132, "*" }, { 133, "*" }, { 142, "*" }, { 143, "*" }, { 144, "*" }, { 145, "*" }, { 146, "*" },
			{ 134, "/" }, { 135, "/" }, { 136, "/" }, { 137, "%" }, { 139, "%" },
			{ 168, "!" }, { 200, "~" },
			{ 164, "==" }, { 170, "==" }, { 180, "==" }, { 181, "==" },
			{ 165, "!=" }, { 171, "!=" }, { 182, "!=" }, { 183, "!=" },
			{ 166, "||" }, { 167, "&&" },
			{ 172, ">" }, { 173, ">" }, { 186, ">" }, { 187, ">" },
			{ 174, ">=" }, { 175, ">=" }, { 190, ">=" }, { 191, ">=" },
			{ 176, "<" }, { 177, "<" }, { 184, "<" }, { 185, "<" },
			{ 178, "<=" }, { 179, "<=" }, { 188, "<=" }, { 189, "<=" },
			{ 194, ">>" }, { 196, "<<" }, { 197, "|" }, { 198, "^" }, { 199, "&" },
			// C shifts and divides signed operands as these do
			{ 195, ">>" }, { 138, "%" },
		};

		// atomics named differently in CUDA; the pointer operand is taken by address
		constexpr Operator atomics[] = {
			{ 227, "atomicAdd" }, { 228, "atomicExch" }, { 229, "atomicExch" }, { 230, "atomicCAS" },
			{ 232, "atomicInc" }, { 233, "atomicDec" },
		};

		// GLSL.std.450 function names by instruction number
		constexpr const char *externals[] = {
			"", "round", "roundEven", "trunc", "abs", "abs", "sign", "sign", "floor", "ceil",
			"fract", "radians", "degrees", "sin", "cos", "tan", "asin", "acos", "atan", "sinh",
			"cosh", "tanh", "asinh", "acosh", "atanh", "atan", "pow", "exp", "log", "exp2",
			"log2", "sqrt", "rsqrt", "determinant", "inverse", "modf", "modf", "min", "min", "min",
			"max", "max", "max", "clamp", "clamp", "clamp", "mix", "mix", "step", "smoothstep",
			"fma", "frexp", "frexp", "ldexp", "packSnorm4x8", "packUnorm4x8", "packSnorm2x16", "packUnorm2x16", "packHalf2x16", "packDouble2x32",
			"unpackSnorm2x16", "unpackUnorm2x16", "unpackHalf2x16", "unpackSnorm4x8", "unpackUnorm4x8", "unpackDouble2x32", "length", "distance", "cross", "normalize",
			"faceforward", "reflect", "refract", "findLSB", "findMSB", "findMSB", "interpolateAtCentroid", "interpolateAtSample", "interpolateAtOffset", "min",
			"max", "clamp",
		};
		// The instruction number is the index, so a missing or extra string would shift the names
		// after it. 82 entries cover numbers 0 to 81; get_external_name() rejects larger ones
		// using the same size.
		static_assert(sizeof(externals) / sizeof(externals[0]) == 82);

		// Applied to scalar bit casts only. Vector casts keep the GLSL name, and
		// get_internal_name() records a support function for them instead.
		constexpr const char *scalar_casts[][2] = {
			{ "floatBitsToInt", "__float_as_int" }, { "floatBitsToUint", "__float_as_uint" },
			{ "intBitsToFloat", "__int_as_float" }, { "uintBitsToFloat", "__uint_as_float" },
		};


		// Component letters by index. Callers must keep the index below 4, as the loops and
		// literal tests around the uses do.
		const char *const letters[] = { "x", "y", "z", "w" };

	} // namespace SpirvCU

	// The base constructor registers this object as the prototype of the format name, so this form
	// is meant for the registered objects and not for working translators.
	ShaderSpirvCU::ShaderSpirvCU(const char *name, Compiler c) : ShaderSpirv(name), compiler(c) {
	}

	// Builds a working translator without registering it; instance() relies on that.
	ShaderSpirvCU::ShaderSpirvCU(Compiler c) : compiler(c) {
	}

	ShaderSpirvCU::~ShaderSpirvCU() {
	}

	// Hands on the compiler choice, which decides the texture and surface types, and nothing else.
	// The caller owns the new object.
	ShaderSpirv *ShaderSpirvCU::instance() const {
		return new ShaderSpirvCU(compiler);
	}

	// The records are emptied before the base class reads the module. They hold ids and word
	// positions of the previous module, which would point at unrelated instructions once opcodes
	// has changed. They stay empty if loading fails.
	bool ShaderSpirvCU::load(const Array<uint32_t> &words) {
		pragmas.clear();
		intrinsics.clear();
		extrinsics.clear();
		constructors.clear();
		textures.clear();
		convertors.clear();
		vector_shuffles.clear();
		vector_constructors.clear();
		unary_operators.clear();
		binary_operators.clear();
		surfaces.clear();
		if(!ShaderSpirv::load(words)) return false;
		// The text writer only knows how to build a compute kernel, so other stages are refused.
		// By then the base class has already stored the module; callers must go by the returned
		// false.
		if(execution_model != Spirv::ModelGLCompute) {
			Log::printf(Log::Error, "ShaderSpirvCU::load(): unknown execution model %u\n", execution_model);
			return false;
		}
		return true;
	}

	/*
	 * module text
	 */

	String ShaderSpirvCU::getSource() const {
		// the functions fill the records the support code is written from
		expression_failed = false;
		String declarations = get_declarations();
		String functions = get_functions();
		String ret = declarations;
		ret += get_operators();
		ret += get_intrinsics();
		ret += get_extrinsics();
		ret += functions;
		ret += pragmas;
		ret += String::format("#pragma group_size(%u, %u, %u)\n", group_size[0], group_size[1], group_size[2]);
		// Tested last because a failure can be flagged at any depth while values are written. The
		// whole text is then dropped, so a caller gets either a full module or an empty string.
		if(expression_failed) return String();
		return ret;
	}

	// get_type() may run many times for one object, so a line already present is not added again.
	// The search is for the complete line with its closing bracket and newline, so binding 1 is
	// not mistaken for binding 12.
	void ShaderSpirvCU::add_pragma(const String &line) const {
		if(pragmas.find(line.get()) == Maxu32) pragmas += line;
	}

	// Looks in the given attribute first and then in the id's own one, so a member's decoration
	// wins over that of the id. A null attribute starts from an empty iterator of the same type.
	// The value is written only when the decoration is found; otherwise the caller's initial value
	// stays.
	bool ShaderSpirvCU::has_decoration(uint32_t id, const Attribute *attribute, uint32_t decoration, uint32_t *value) const {
		auto it = (attribute) ? attribute->decorations.find(decoration) : decltype(attribute->decorations.find(0u))();
		if(!it && id < attributes.size()) it = attributes[id].decorations.find(decoration);
		if(it && value) *value = it->data;
		return (bool)it;
	}

	// Turns an iterator into a word index of opcodes, which the records can store as a plain
	// number. An empty iterator, or one outside the array, gives 0.
	uint32_t ShaderSpirvCU::get_position(const Iterator &it) const {
		if(!it || it.get() < opcodes.get() || it.get() >= opcodes.get() + opcodes.size()) return 0;
		return (uint32_t)(it.get() - opcodes.get());
	}

	// Operator keys use the position of the resolved type and not the operand's id, so two
	// operands of the same type lead to the same key and share one generated function.
	uint32_t ShaderSpirvCU::get_type_position(uint32_t id) const {
		return get_position(get_target_type(id));
	}

	ShaderSpirv::Text ShaderSpirvCU::get_operand(const Iterator &it, uint32_t k, bool parentheses) const {
		// operands are defined earlier in the module, so ids cannot cycle
		if(!find_earlier(it, k)) {
			// Word 2 is passed as the id of the value being written, for the error line. The call
			// also marks the module as failed, so the empty text returned here does not end up in
			// a finished source.
			invalid_operand(get_word(it, k), get_word(it, 2));
			return Text();
		}
		return get_value(get_word(it, k), parentheses);
	}

	/*
	 * types and declarations
	 */

	ShaderSpirv::Text ShaderSpirvCU::get_type(uint32_t id, const Attribute *attribute) const {
		Iterator type = get_target_type(id);
		uint32_t opcode = get_opcode(type);
		if(!attribute && id < attributes.size()) attribute = &attributes[id];
		uint32_t binding = 0;
		bool bound = (attribute && has_decoration(id, attribute, Spirv::DecorationBinding, &binding));
		if(opcode == Spirv::OpTypeSampledImage) {
			Iterator image = find_earlier(type, 2);
			// Word 2 of a sampled image is its image type, and word 3 of that is the dimension.
			// Only buffer images become a texture object here; other dimensions fall through to
			// the GLSL sampler name below.
			if(get_opcode(image) == Spirv::OpTypeImage && get_word(image, 3) == Spirv::DimBuffer) {
				if(bound) add_pragma(String::format("#pragma texel(%s, %u)\n", attribute->name.get(), binding));
				if(compiler == CompilerCU) return Text("__device__ cudaTextureObject_t");
				if(compiler == CompilerHIP) return Text("texture<float4, 0x01, hipReadModeElementType>");
				return Text();
			}
			// a combined image has no object of its own: named as GLSL names it
			if(get_opcode(image) == Spirv::OpTypeImage) return Text(ShaderSpirv::get_type(get_word(image, 1), nullptr).replace("texture", "sampler"));
		} else if(opcode == Spirv::OpTypeImage) {
			if(compiler == CompilerUnknown) return Text();
			// Word 7 is the Sampled operand: 1 means the image is read through a sampler and
			// becomes a texture object. Other values go on to the surface types below, which stand
			// for storage images.
			if(get_word(type, 7) == 1) return Text((compiler == CompilerCU) ? "__device__ cudaTextureObject_t" : "__device__ hipTextureObject_t");
			if(get_word(type, 3) == Spirv::DimBuffer) {
				Log::printf(Log::Error, "ShaderSpirvCU::get_type(): unsupported buffer image\n");
				return Text();
			}
			if(bound) add_pragma(String::format("#pragma surface(%s, %u)\n", attribute->name.get(), binding));
			return Text((compiler == CompilerCU) ? "__device__ cudaSurfaceObject_t" : "__device__ hipSurfaceObject_t");
		}
		// The base class answers with neutral names such as f32v3, and the table turns them into
		// CUDA ones such as float3. A name without an entry, such as that of a structure, passes
		// through unchanged.
		Text ret = ShaderSpirv::get_type(id, attribute);
		for(const auto &name : SpirvCU::types) {
			if(ret == name[0]) return Text(name[1]);
		}
		return ret;
	}

	// Uniform and storage blocks are written as structures, and workgroup variables need
	// __shared__ so that the threads of one block see the same memory. Other storage classes get
	// no prefix.
	ShaderSpirv::Text ShaderSpirvCU::get_prefix(uint32_t id, const Attribute *attribute) const {
		if(!attribute) {
			if(id >= attributes.size()) return Text();
			attribute = &attributes[id];
		}
		if(attribute->storage == Spirv::StorageUniform || attribute->storage == Spirv::StorageStorageBuffer) return Text("struct ");
		if(attribute->storage == Spirv::StorageWorkgroup) return Text("__shared__ ");
		return Text();
	}

	// Serves two purposes: it writes the full definition of a structure, or hands an ordinary
	// variable or member to the base class. The storage classes and the comparison of names below
	// decide which. A null attribute means the id declares itself.
	ShaderSpirv::Text ShaderSpirvCU::get_declaration(uint32_t id, const Attribute *attribute) const {
		Iterator type = get_target_type(id);
		if(!type || id >= attributes.size()) return Text();
		uint32_t opcode = get_opcode(type);
		// No separate sampler object is written, and callers skip the empty declaration.
		if(opcode == Spirv::OpTypeSampler) return Text();
		const Attribute &own_attribute = attributes[id];
		if(!attribute) attribute = &own_attribute;
		// Shared and function-local variables of a structure type only name the type. Sending them
		// on would write the structure's definition a second time.
		if(opcode != Spirv::OpTypeStruct || own_attribute.storage == Spirv::StorageWorkgroup || own_attribute.storage == Spirv::StorageFunction) return ShaderSpirv::get_declaration(id, attribute);
		auto is = [&](uint32_t storage) { return (own_attribute.storage == storage || attribute->storage == storage); };
		// True when the id is declared under its own name, as with a null attribute. A structure
		// used as a member normally arrives with the member's name, so it is declared as a field
		// and its body is not repeated.
		bool own = (attribute->name == own_attribute.name);
		bool uniform = is(Spirv::StorageUniform), storage = is(Spirv::StorageStorageBuffer);
		bool input = is(Spirv::StorageInput), output = is(Spirv::StorageOutput);
		if(!input && !uniform && !own && !storage && !output) return ShaderSpirv::get_declaration(id, attribute);
		uint32_t structure = get_word(type, 1);
		Text ret = get_prefix(structure, attribute);
		// The keyword is added here only for plain structures, because get_prefix() already
		// supplies it for uniform and storage blocks and a second one would not compile.
		if(own && !uniform && !storage && !input && !output) ret += "struct ";
		ret += attributes[structure].name;
		ret += get_postfix(structure, attribute);
		ret += " {\n";
		const Array<Attribute> &fields = members[structure];
		// Member types start at word 2, so the limit i + 2 keeps the index inside the instruction
		// even if more member attributes exist than type words.
		for(uint32_t i = 0; i < fields.size() && i + 2 < get_size(type); i++) {
			// A member type must be defined before the structure that holds it. Skipping others
			// keeps the recursive call below from following a cycle of types.
			if(!find_earlier(type, 2 + i)) continue;
			ret += "\t";
			ret += get_declaration(get_word(type, 2 + i), &fields[i]);
			ret += ";\n";
		}
		ret += "}";
		return ret;
	}

	String ShaderSpirvCU::get_declarations() const {
		String ret;
		// support types: boolean vectors and matrices, each name once
		Set<String> names;
		// CUDA has no built-in boolean vectors or matrix classes, so the ones the module uses are
		// defined here. The names set is shared with the global and uniform structures further
		// down, which stops one name from being defined twice.
		for(uint32_t id : types) {
			Iterator type = find_target(id);
			uint32_t opcode = get_opcode(type);
			if(opcode != Spirv::OpTypeVector && opcode != Spirv::OpTypeMatrix) continue;
			Iterator column = find_earlier(type, 2);
			if(!column) continue;
			Text name = get_type(id, nullptr);
			if(names.find(name)) continue;
			if(opcode == Spirv::OpTypeVector && get_opcode(column) == Spirv::OpTypeBool) {
				names.append(name);
				uint32_t count = get_word(type, 3);
				ret += "struct ";
				ret += name;
				ret += " {\n\tbool x";
				// The first component is already written, so this starts at y. A vector of three
				// booleans gives "struct bool3 { bool x, y, z; };" spread over lines.
				for(uint32_t i = 1; i < count && i < 4; i++) {
					ret += ", ";
					ret += SpirvCU::letters[i];
				}
				ret += ";\n};\n";
			} else if(opcode == Spirv::OpTypeMatrix && get_opcode(column) == Spirv::OpTypeVector) {
				names.append(name);
				// m is the number of SPIR-V columns and n the components in one. The generated
				// class calls those columns rows, so rows[i] holds column i of the module's
				// matrix. Keep this in mind when changing products; get_binary_name() depends on
				// it.
				uint32_t m = get_word(type, 3), n = get_word(column, 3);
				if(m > 4 || n > 4) continue;
				Text column_name = get_type(get_word(type, 2), nullptr);
				Text scalar = get_type(get_word(column, 2), nullptr);
				ret += "struct " + name + " {\n";
				// The constructors that take values suppress the implicit default one, so an empty
				// one is written to let variables be declared without an initial value.
				ret += "\t__device__ " + name + "() { }\n";
				ret += "\t__device__ " + name + "(";
				for(uint32_t i = 0; i < m; i++) ret += String::format("%s%s r%u", (i) ? ", " : "", column_name.get(), i);
				ret += ") { ";
				for(uint32_t i = 0; i < m; i++) ret += String::format("rows[%u] = r%u; ", i, i);
				ret += "}\n";
				ret += "\t__device__ " + name + "(";
				for(uint32_t i = 0; i < m; i++) {
					for(uint32_t j = 0; j < n; j++) ret += String::format("%s%s m%u%u", (i || j) ? ", " : "", scalar.get(), i, j);
				}
				ret += ") { ";
				for(uint32_t i = 0; i < m; i++) {
					// The scalars fill the flat array vector by vector. With m = 4 and n = 3,
					// argument m21 goes to m[2 * 3 + 1], which is m[7], the second component of
					// rows[2].
					for(uint32_t j = 0; j < n; j++) ret += String::format("m[%u] = m%u%u; ", i * n + j, i, j);
				}
				ret += "}\n";
				ret += "\tinline __device__ " + column_name + " &operator[](int index) { return rows[index]; }\n";
				// The union lets the same storage be read as vectors or as a flat run of scalars.
				// This works because m vectors of n scalars occupy the same space as m * n
				// scalars, without padding between them.
				ret += String::format("\tunion { %s rows[%u]; %s m[%u]; };\n", column_name.get(), m, scalar.get(), m * n);
				ret += "};\n";
			}
		}
		for(uint32_t id : globals) {
			// a structure laid out for a block and its plain twin share their name: defined once
			if(get_opcode(find_target(id)) == Spirv::OpTypeStruct) {
				if(names.find(attributes[id].name)) continue;
				names.append(attributes[id].name);
			}
			ret += get_declaration(id, nullptr);
			ret += ";\n";
		}
		for(uint32_t id : uniforms) {
			Iterator type = get_target_type(id);
			uint32_t opcode = get_opcode(type);
			// Only objects that need a file-scope definition are declared. Images and buffer
			// textures qualify, as do uniform blocks with the Block decoration. Storage blocks do
			// not, since the kernel receives them as pointers to their first member's type.
			bool declare = (opcode == Spirv::OpTypeImage);
			if(opcode == Spirv::OpTypeSampledImage) {
				Iterator image = find_earlier(type, 2);
				declare = (get_opcode(image) == Spirv::OpTypeImage && get_word(image, 3) == Spirv::DimBuffer);
			} else if(opcode == Spirv::OpTypeStruct) {
				declare = (attributes[id].storage == Spirv::StorageUniform && attributes[get_word(type, 1)].decorations.find(Spirv::DecorationBlock));
				// two blocks of one structure type share its definition
				const String &name = attributes[get_word(type, 1)].name;
				if(declare && names.find(name)) continue;
				if(declare) names.append(name);
			}
			if(!declare) continue;
			// the back end finds an object by the binding of its pragma line
			if(opcode != Spirv::OpTypeStruct && !attributes[id].decorations.find(Spirv::DecorationBinding)) {
				Log::printf(Log::Error, "ShaderSpirvCU::get_declarations(): no binding of \"%s\"\n", attributes[id].name.get());
			}
			Text declaration = get_declaration(id, nullptr);
			if(declaration.empty()) continue;
			ret += declaration;
			ret += ";\n";
		}
		// Workgroup variables are written at file scope, outside the kernel, so helper functions
		// can name them as well.
		for(uint32_t id : workgroups) {
			Text declaration = get_declaration(id, nullptr);
			if(declaration.empty()) continue;
			ret += declaration;
			ret += ";\n";
		}
		return ret;
	}

	/*
	 * functions and the kernel
	 */

	bool ShaderSpirvCU::has_global_functions() const {
		// Looks for a helper function that loads from, or indexes into, a workgroup variable or an
		// object of the uniforms list. Such a function cannot see the kernel's parameters, so
		// get_functions() then also keeps the block pointers in globals. The entry function is
		// skipped because it has the parameters at hand.
		for(uint32_t function : functions) {
			if(function == entry_target) continue;
			for(Iterator it = find_target(function); it && get_opcode(it) != Spirv::OpFunctionEnd; it += (int32_t)get_size(it)) {
				uint32_t opcode = get_opcode(it);
				if(opcode != Spirv::OpLoad && opcode != Spirv::OpAccessChain) continue;
				// Word 3 is the pointer of a load and the base of an access chain alike, so one
				// test serves both opcodes. Anything that is not directly a variable is passed
				// over.
				Iterator variable = find_target(get_word(it, 3));
				if(get_opcode(variable) != Spirv::OpVariable) continue;
				uint32_t id = get_word(variable, 2);
				if(get_word(variable, 3) == Spirv::StorageWorkgroup) return true;
				for(uint32_t uniform : uniforms) {
					if(uniform == id) return true;
				}
			}
		}
		return false;
	}

	// Builds one kernel parameter and returns its bare name through the last argument, for the
	// copy to a global. Empty text means the block has no usable member, and the caller leaves it
	// out.
	ShaderSpirv::Text ShaderSpirvCU::get_parameter(uint32_t id, uint32_t index, String &name) const {
		Iterator type = get_target_type(id);
		uint32_t structure = get_word(type, 1);
		const Attribute &attribute = attributes[id];
		bool storage = (attribute.storage == Spirv::StorageStorageBuffer || attributes[structure].decorations.find(Spirv::DecorationBufferBlock));
		Text ret;
		if(storage) {
			// the block is its first member: a runtime array is the pointer's element
			if(members[structure].size() == 0 || !find_earlier(type, 2)) return ret;
			const Attribute &member = members[structure][0];
			// a read-only block marks its members as glslang writes it, or itself
			if(has_decoration(id, nullptr, SpirvCU::DecorationNonWritable) || member.decorations.find(SpirvCU::DecorationNonWritable)) ret += "const ";
			ret += get_type(get_word(type, 2), nullptr);
			ret += " *";
			name = member.name;
		} else {
			ret += "const ";
			ret += get_type(get_word(type, 1), nullptr);
			ret += " *";
			// An unnamed block is called after its index in uniforms, for example _U2. get_value()
			// builds the same name from the same index, so both places must change together.
			name = (attribute.name.empty()) ? String::format("_U%u", index) : attribute.name;
		}
		ret += name;
		return ret;
	}

	// Declares locals with the GLSL names of those built-ins that need a computation, and only for
	// built-ins the module uses. The ones with a direct CUDA counterpart, such as blockIdx, are
	// substituted in get_value() instead.
	ShaderSpirv::Text ShaderSpirvCU::get_prologue() const {
		Text ret;
		if(builtins.find(SpirvCU::BuiltInGlobalInvocationId)) {
			const char *axes[3][2] = {
				{ "blockDim.x * blockIdx.x + threadIdx.x", "blockIdx.x" },
				{ "blockDim.y * blockIdx.y + threadIdx.y", "blockIdx.y" },
				{ "blockDim.z * blockIdx.z + threadIdx.z", "blockIdx.z" },
			};
			ret += "\tuint3 gl_GlobalInvocationID = make_uint3(";
			for(uint32_t i = 0; i < 3; i++) {
				if(i) ret += ", ";
				// On an axis with group size 1, blockDim is 1 and threadIdx is 0, so the full
				// formula reduces to blockIdx. With a group of 8, 8, 1 the x and y axes use the
				// product and z is just blockIdx.z.
				ret += axes[i][(group_size[i] > 1) ? 0 : 1];
			}
			ret += ");\n";
		}
		if(builtins.find(SpirvCU::BuiltInLocalInvocationIndex)) {
			ret += "\tunsigned int gl_LocalInvocationIndex = ";
			// Leading terms are dropped when their axis has a single thread. With a group of 8, 8,
			// 1 the second form applies, and thread (3, 2) gets 2 * 8 + 3 = 19.
			if(group_size[2] >= 2) ret += "(threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x";
			else if(group_size[1] >= 2) ret += "threadIdx.y * blockDim.x + threadIdx.x";
			else ret += "threadIdx.x";
			ret += ";\n";
		}
		// A subgroup is taken to be a warp along x. With a warp size of 32, thread 37 has subgroup
		// id 1, and the next line gives it invocation id 5. The mask there needs a warp size that
		// is a power of two.
		if(builtins.find(SpirvCU::BuiltInSubgroupId)) ret += "\tunsigned int gl_SubgroupID = threadIdx.x / warpSize;\n";
		if(builtins.find(SpirvCU::BuiltInSubgroupLocalInvocationId)) ret += "\tunsigned int gl_SubgroupInvocationID = threadIdx.x & (warpSize - 1);\n";
		return ret;
	}

	String ShaderSpirvCU::get_functions() const {
		String ret, copies;
		// The value count belongs to one pass over the module. Without this reset, repeated calls
		// of getSource() would add up against the budget.
		num_values = 0;
		bool global = has_global_functions();
		for(uint32_t function : functions) {
			Iterator it = find_target(function);
			if(get_opcode(it) != Spirv::OpFunction) continue;
			// Labels written for one function must not count as written in the next, so the set
			// starts empty for it.
			written_labels.clear();
			bool entry = (function == entry_target);
			Text text, prologue;
			if(entry) {
				// C linkage keeps the kernel's symbol unmangled, so it can be looked up by the
				// plain name with the compute_ prefix.
				text = "extern \"C\" __global__ void compute_";
				text += attributes[function].name;
				text += "(";
				uint32_t count = 0;
				for(uint32_t i = 0; i < uniforms.size(); i++) {
					// Only structures become parameters. Images and buffer textures are file-scope
					// objects declared by get_declarations().
					if(get_opcode(get_target_type(uniforms[i])) != Spirv::OpTypeStruct) continue;
					String name;
					Text parameter = get_parameter(uniforms[i], i, name);
					if(parameter.empty()) continue;
					text += parameter;
					text += ", ";
					count++;
					// Helpers reach the block through a __device__ global of the same name, which
					// the kernel sets on entry. The parameter hides the global inside the kernel,
					// so the assignment has to be written as "::data = data;" with the scope
					// operator.
					if(global) {
						copies += "__device__ ";
						copies += parameter;
						copies += ";\n";
						prologue += "\t::" + name + " = " + name + ";\n";
					}
				}
				// the launch takes one 8-byte pointer per block
				if(count > MaxParameters) {
					Log::printf(Log::Error, "ShaderSpirvCU::get_functions(): too many parameters %u\n", count);
					return String();
				}
				// Added after the copies, so both groups of lines open the kernel body ahead of
				// its first statement.
				prologue += get_prologue();
			} else {
				if(get_word(it, 3) & SpirvCU::FunctionInline) text = "inline ";
				text += "__device__ ";
				text += get_type(get_word(it, 1), nullptr);
				text += " ";
				text += attributes[function].name;
				text += "(";
			}
			for(it += (int32_t)get_size(it); it; it += (int32_t)get_size(it)) {
				uint32_t opcode = get_opcode(it);
				if(opcode == Spirv::OpFunctionParameter) {
					uint32_t parameter = get_word(it, 2);
					text += get_type(get_word(it, 1), nullptr);
					text += " ";
					// A pointer parameter is written as a reference, so a store in the function
					// reaches the caller's variable while the body can use the name without
					// dereferencing it.
					bool pointer = (get_opcode(find_target(get_word(it, 1))) == Spirv::OpTypePointer);
					Iterator array = get_target_type(get_word(it, 1));
					// a reference to an array is written (&name)[size]
					if(pointer && get_opcode(array) == Spirv::OpTypeArray) {
						text += "(&";
						text += attributes[parameter].name;
						text += ")";
					} else {
						if(pointer) text += "&";
						text += attributes[parameter].name;
					}
					// The array size follows the name in C, so it cannot be part of the type text.
					// A pointer to an array of 4 floats becomes "float (&name)[4]", where the
					// brackets keep it a reference to an array and not an array of references.
					if(get_opcode(array) == Spirv::OpTypeArray) {
						text += "[";
						text += get_value(get_word(array, 3), false);
						text += "]";
					}
					text += ", ";
				} else if(opcode == Spirv::OpLabel) {
					// Parameters end in a comma and a space, and this cuts the last pair. Without
					// parameters the text ends in an opening bracket, so nothing is removed.
					if(text.back() == ' ') text.removeBack(2);
					text += ") {\n";
					text += prologue;
					Variables variables;
					// The OpPhi text has to precede the body, because predecessor blocks assign
					// those names at their ends. get_block() then follows the control flow from
					// the first label, which is why the loop stops here and does not visit later
					// labels.
					text += get_phis(it);
					text += get_block(get_word(it, 1), 1, variables, nullptr);
					text += "}\n";
					break;
				} else if(opcode == Spirv::OpFunctionEnd) {
					// Reaching the end without a label means the function has no body, so its
					// unfinished head is discarded.
					text.clear();
					break;
				}
			}
			ret += text;
		}
		if(copies.empty()) return ret;
		// The globals must come before the functions that use them, so they are put in front once
		// the bodies are known.
		copies += ret;
		return copies;
	}

	/*
	 * statements
	 */

	ShaderSpirv::Text ShaderSpirvCU::get_assignment(const Iterator &it) const {
		if(get_opcode(it) != Spirv::OpStore) {
			Log::printf(Log::Error, "ShaderSpirvCU::get_assignment(): unknown opcode %u\n", get_opcode(it));
			return Text();
		}
		Text target = get_value(get_word(it, 1), false);
		Text value = get_value(get_word(it, 2), false);
		// A side without text drops the whole statement, since half an assignment would not
		// compile.
		if(target.empty() || value.empty()) return Text();
		target += " = ";
		target += value;
		return target;
	}

	ShaderSpirv::Text ShaderSpirvCU::get_flow(const Iterator &it, const String &indent) const {
		if(get_opcode(it) != Spirv::OpLoopMerge || get_word(it, 3) != SpirvCU::LoopUnroll) return Text();
		Text ret("#pragma unroll\n");
		ret += indent;
		return ret;
	}

	// Decorations have no qualifier text in this format, so the name is empty for any of them.
	ShaderSpirv::Text ShaderSpirvCU::get_decoration_name(uint32_t) const {
		return Text();
	}

	/*
	 * names
	 */

	const char *ShaderSpirvCU::get_operator(uint32_t opcode) {
		// The null result for an unlisted opcode is part of the contract: get_value() uses it to
		// decide whether an operator function has to be generated.
		for(const SpirvCU::Operator &op : SpirvCU::operators) {
			if(op.opcode == opcode) return op.symbol;
		}
		return nullptr;
	}

	ShaderSpirv::Text ShaderSpirvCU::get_binary_name(const Iterator &it) const {
		uint32_t opcode = get_opcode(it);
		// The result is a pattern in which %l and %r stand for the operands. A row-major matrix is
		// held transposed with respect to the generated class, so exchanging the operands gives
		// the product that is wanted.
		if(opcode == SpirvCU::OpVectorTimesMatrix || opcode == SpirvCU::OpMatrixTimesVector || opcode == SpirvCU::OpMatrixTimesMatrix) {
			auto row_major = [&](uint32_t k) {
				const Attribute *attribute = get_target_attribute(get_word(it, k));
				return (attribute && attribute->decorations.find(SpirvCU::DecorationRowMajor));
			};
			uint32_t components = get_target_components(get_word(it, 1));
			bool swap = false;
			// For vector products the swap also requires as many result components as vector
			// components, which means a square matrix. A 3x3 matrix with a float3 may be swapped,
			// while a product turning a float4 into a float3 keeps its order, because the
			// exchanged sizes would not fit.
			if(opcode == SpirvCU::OpVectorTimesMatrix) swap = (components == get_target_components(get_word(it, 3)) && row_major(4));
			else if(opcode == SpirvCU::OpMatrixTimesVector) swap = (components == get_target_components(get_word(it, 4)) && row_major(3));
			else swap = row_major(3);
			return Text((swap) ? "%r * %l" : "%l * %r");
		}
		return ShaderSpirv::get_binary_name(it);
	}

	ShaderSpirv::Text ShaderSpirvCU::get_internal_name(const Iterator &it) const {
		uint32_t opcode = get_opcode(it);
		// The base name is the starting point, and an empty one is passed on so that no cast
		// brackets are put around nothing.
		Text ret = ShaderSpirv::get_internal_name(it);
		if(ret.empty()) return ret;
		uint32_t result = get_word(it, 1);
		bool vector = (get_opcode(get_target_type(result)) == Spirv::OpTypeVector);
		if(opcode >= Spirv::OpConvertFToU && opcode <= Spirv::OpFConvert) {
			if(vector) {
				Iterator source = find_target(get_word(it, 3));
				// One conversion function is needed for a pair of result and source types. The
				// result type id fills the upper 32 bits and the source type id the lower ones, so
				// repeated conversions between the same types fall on one key.
				uint64_t key = ((uint64_t)result << 32) | get_word(source, 1);
				convertors.append(key, get_position(it));
				return Text("make_" + get_type(result, nullptr));
			}
			// A scalar conversion is a plain C cast, for example "(float)", and needs no support
			// code.
			return Text("(" + ret + ")");
		}
		if(opcode == Spirv::OpBitcast) {
			uint32_t mode = 0;
			for(uint32_t i = 1; i <= 4; i++) {
				if(ret == casts[i].name) mode = i;
			}
			if(vector) {
				// Modes 1 to 4 are the casts listed by name. An integer vector whose cast is not
				// among them only changes its signedness, and gets mode 5 or 6 with a function
				// name of its own.
				if(mode == 0 && ret.begins("int")) mode = 5, ret = "to_int";
				else if(mode == 0 && ret.begins("uint")) mode = 6, ret = "to_uint";
				// The opcode sits in the low bits, the component count in bits 24 to 27 and the
				// mode from bit 28. For to_uint on three components this is 124 | 3 << 24 | 6 <<
				// 28 = 0x6300007c.
				intrinsics.append(Spirv::OpBitcast | (get_target_components(result) & 0xf) << 24 | mode << 28);
				return ret;
			}
			for(const auto &cast : SpirvCU::scalar_casts) {
				if(ret == cast[0]) return Text(cast[1]);
			}
			// between integers a C cast keeps the signedness of the result
			// (a bare operand would shift and compare with its own)
			return Text("(" + get_type(result, nullptr) + ")");
		}
		// Only atomics whose CUDA name or call differs are listed. The rest keep the name from the
		// base class.
		for(const SpirvCU::Operator &atomic : SpirvCU::atomics) {
			if(atomic.opcode == opcode) return Text(atomic.symbol);
		}
		return ret;
	}

	ShaderSpirv::Text ShaderSpirvCU::get_external_name(const Iterator &it) const {
		uint32_t set = get_word(it, 3);
		auto external = externals.find(set);
		if(!external) {
			Log::printf(Log::Error, "ShaderSpirvCU::get_external_name(): invalid index %u\n", set);
			return Text();
		}
		if(external->data != "GLSL.std.450") {
			Log::printf(Log::Error, "ShaderSpirvCU::get_external_name(): unknown external %s\n", external->data.get());
			return Text();
		}
		uint32_t instruction = get_word(it, 4);
		if(instruction >= sizeof(SpirvCU::externals) / sizeof(SpirvCU::externals[0])) {
			Log::printf(Log::Error, "ShaderSpirvCU::get_external_name(): unknown instruction %u\n", instruction);
			return Text();
		}
		// These functions are needed per vector size, so the component count of the first argument
		// goes into bits 24 to 31. The length of a float3 is recorded as 66 | 3 << 24 =
		// 0x03000042. A missing argument counts as a scalar.
		if((instruction >= 37 && instruction <= 49) || (instruction >= 66 && instruction <= 72)) {
			uint32_t components = (find_target(get_word(it, 5))) ? get_target_components(get_word(it, 5)) : 1;
			extrinsics.append(instruction | (components & 0xff) << 24);
		} else if((instruction >= 54 && instruction <= 65) || (instruction >= SpirvCU::ExtFindILsb && instruction <= SpirvCU::ExtFindUMsb)) {
			// The packing, unpacking and bit-search functions are recorded by number alone.
			// Functions outside both ranges are called by name without a record.
			extrinsics.append(instruction);
		}
		return Text(SpirvCU::externals[instruction]);
	}

	/*
	 * values
	 */

	ShaderSpirv::Text ShaderSpirvCU::get_value(uint32_t id, bool parentheses) const {
		Iterator it = find_target(id);
		if(!it) return Text();
		// The value already has a name in the text, so it is referred to by that name and its
		// expression is not written again.
		if(exports[id]) return Text(attributes[id].name);
		uint32_t opcode = get_opcode(it);
		// a specialization constant is its default
		if(opcode == Spirv::OpConstant || opcode == SpirvCU::OpSpecConstant) {
			Iterator type = find_earlier(it, 1);
			if(get_opcode(type) == Spirv::OpTypeFloat && get_word(type, 2) == 32 && get_size(it) >= 4) {
				uint32_t bits = get_word(it, 3);
				float value;
				// Copying the bytes reads the stored bits as a float without breaking the aliasing
				// rules that a pointer cast would violate.
				memcpy(&value, &bits, 4);
				// CUDA has no literals for the special values
				if(value != value) return Text("__int_as_float(0x7fc00000)");
				// NaN has been handled above. Infinity minus itself is NaN and so differs from
				// zero, while a finite value gives exactly zero and goes on to the decimal form.
				if(value - value != 0.0f) return Text((value > 0.0f) ? "__int_as_float(0x7f800000)" : "__int_as_float(0xff800000)");
				Text ret;
				String::fromf32(ret, value, 8, true, true);
				// Without the suffix the literal would be a double and pull the surrounding
				// arithmetic to double precision.
				ret += "f";
				return ret;
			}
			return ShaderSpirv::get_value(id, parentheses);
		}
		if(opcode == SpirvCU::OpConstantComposite || opcode == Spirv::OpCompositeConstruct) {
			Iterator type = get_target_type(get_word(it, 1));
			uint32_t type_opcode = get_opcode(type);
			// Matrices and other composites are left to the base class. Only vectors, structures
			// and arrays are written here.
			if(type_opcode != Spirv::OpTypeVector && type_opcode != Spirv::OpTypeStruct && type_opcode != Spirv::OpTypeArray) return ShaderSpirv::get_value(id, parentheses);
			// Must be paired with leave_value() on the path that continues, or the nesting count
			// would grow with each composite until the depth limit is hit.
			if(!enter_value(id)) return Text();
			Text ret;
			// Arrays use a braced initializer because C has no function form for them.
			if(type_opcode == Spirv::OpTypeArray) {
				ret = "{";
			} else {
				ret = "make_";
				ret += get_type(get_word(it, 1), nullptr);
				ret += "(";
			}
			bool mixed = false;
			uint64_t key = 0;
			for(uint32_t k = 3; k < get_size(it); k++) {
				if(k > 3) ret += ", ";
				ret += get_operand(it, k, false);
				uint32_t count = (find_earlier(it, k)) ? get_target_components(get_word(it, k)) : 1;
				if(count > 1) mixed = true;
				// Four bits per argument hold its component count, for the first four arguments. A
				// float4 made from a float2 and two scalars has the counts 2, 1, 1 and gives
				// 0x112. The result type id is added above bit 32 when the key is stored.
				if(k < 7) key |= (uint64_t)(count & 0xf) << (4 * (k - 3));
			}
			ret += (type_opcode == Spirv::OpTypeArray) ? "}" : ")";
			leave_value();
			// Structures need a generated make_ function. A vector is recorded only if some
			// argument has more than one component, as a purely scalar list needs no special
			// overload.
			if(type_opcode == Spirv::OpTypeStruct) constructors.append(get_word(type, 1));
			// one function per result type and shape of the arguments
			else if(type_opcode == Spirv::OpTypeVector && mixed) vector_constructors.append(key | (uint64_t)get_word(type, 1) << 32, get_position(it));
			return ret;
		}
		if(opcode == Spirv::OpVariable) {
			// These three built-ins exist in CUDA under other names and are replaced directly. The
			// computed ones are found by name further down and are declared by get_prologue().
			uint32_t builtin = get_target_builtin(id);
			if(builtin == SpirvCU::BuiltInWorkgroupId) return Text("blockIdx");
			if(builtin == SpirvCU::BuiltInLocalInvocationId) return Text("threadIdx");
			if(builtin == SpirvCU::BuiltInSubgroupSize) return Text("warpSize");
			const Attribute &attribute = attributes[id];
			Iterator type = get_target_type(id);
			uint32_t structure = get_word(type, 1);
			bool structured = (get_opcode(type) == Spirv::OpTypeStruct);
			if(structured && get_word(it, 3) == Spirv::StorageUniform && attribute.storage == Spirv::StorageUniform && attributes[structure].decorations.find(Spirv::DecorationBlock)) {
				// The arrow is part of the name because the block arrives as a pointer and a
				// member name follows directly, as in "params->scale".
				if(!attribute.name.empty()) return Text(attribute.name + "->");
				for(uint32_t i = 0; i < uniforms.size(); i++) {
					if(uniforms[i] == id) return Text(String::format("_U%u->", i));
				}
			}
			// a storage block is reached through its first member's parameter
			bool storage = structured && (get_word(it, 3) == Spirv::StorageStorageBuffer || (get_word(it, 3) == Spirv::StorageUniform && attributes[structure].decorations.find(Spirv::DecorationBufferBlock)));
			// Empty text is intended here: the parameter carries the name of the first member, so
			// no block name may stand in front of it.
			if(structured && storage) return Text();
			if(!attribute.name.empty()) return Text(attribute.name);
			return ShaderSpirv::get_value(id, parentheses);
		}
		if(opcode == Spirv::OpVectorShuffle && get_size(it) >= 5) {
			uint32_t a = get_word(it, 3), b = get_word(it, 4);
			if(!find_earlier(it, 3) || !find_earlier(it, 4)) return ShaderSpirv::get_value(id, parentheses);
			// Shuffle literals count through both operands in sequence. A literal below c selects
			// from the first operand, and c is subtracted to get the component of the second.
			uint32_t c = get_target_components(a);
			bool different = (a != b);
			Text ret("make_");
			ret += get_type(get_word(it, 1), nullptr);
			ret += "_";
			uint64_t key = 0;
			for(uint32_t k = 5; k < get_size(it); k++) {
				uint32_t literal = get_word(it, k);
				if(literal < c && literal < 4) ret += SpirvCU::letters[literal];
				// Four bits per literal, for up to four of them. With a four-component first
				// operand, the literals 0, 1, 5 give the key bits 0x510 and the name
				// make_float3_xy_y. The literal 0xffffffff marks an undefined component and adds
				// nothing.
				if(literal != Maxu32 && k < 9) key |= (uint64_t)(literal & 0xf) << (4 * (k - 5));
			}
			if(different) {
				ret += "_";
				for(uint32_t k = 5; k < get_size(it); k++) {
					uint32_t literal = get_word(it, k);
					if(literal != Maxu32 && literal >= c && literal - c < 4) ret += SpirvCU::letters[literal - c];
				}
			}
			if(!enter_value(id)) return Text();
			ret += "(";
			ret += get_value(a, false);
			// When both operands are the same id, it is passed once and the function takes a
			// single argument.
			if(different) {
				ret += ", ";
				ret += get_value(b, false);
			}
			ret += ")";
			leave_value();
			// one template per result type, selection and second operand
			key |= (uint64_t)get_word(it, 1) << 32 | (uint64_t)different << 31 | (uint64_t)(get_target_components(b) & 0x7) << 28;
			// Bit 31 tells whether there are two operands, bits 28 to 30 hold the size of the
			// second, and the result type id is above them. The position leads back to an
			// instruction of this shape.
			vector_shuffles.append(key, get_position(it));
			return ret;
		}
		// Overloads are needed only where a vector or matrix takes part, because C handles scalar
		// operands itself. Operands that are not defined earlier do not count.
		auto is_vector = [&](uint32_t k) {
			uint32_t type = get_opcode(get_target_type(get_word(it, k)));
			return (find_earlier(it, k) && (type == Spirv::OpTypeVector || type == Spirv::OpTypeMatrix));
		};
		if((opcode == SpirvCU::OpSNegate || opcode == SpirvCU::OpFNegate || opcode == SpirvCU::OpNot || opcode == SpirvCU::OpLogicalNot) && get_size(it) >= 4 && is_vector(3)) {
			unary_operators.append((uint64_t)opcode << 32 | get_type_position(get_word(it, 3)), get_position(it));
		} else if(((opcode >= 128 && opcode <= 152) || (opcode >= 164 && opcode <= 167) || (opcode >= 170 && opcode <= 191) || (opcode >= 194 && opcode <= 199)) && get_size(it) >= 5 && (is_vector(3) || is_vector(4))) {
			// the operators without a symbol keep their base form and get no function
			if(get_operator(opcode) || opcode == SpirvCU::OpDot) {
				// The opcode is above bit 40, followed by 20 bits for the left type position and
				// 20 for the right. Keeping the sides apart matters, since vector times scalar and
				// scalar times vector need different functions.
				uint64_t key = (uint64_t)opcode << 40 | (uint64_t)(get_type_position(get_word(it, 3)) & 0xfffff) << 20 | (get_type_position(get_word(it, 4)) & 0xfffff);
				binary_operators.append(key, get_position(it));
			}
		}
		// Recording does not change the expression itself; the base class writes it with the names
		// supplied by the overrides above.
		return ShaderSpirv::get_value(id, parentheses);
	}

	ShaderSpirv::Text ShaderSpirvCU::get_internal_value(const Iterator &it, bool parentheses) const {
		uint32_t opcode = get_opcode(it), size = get_size(it);
		// Reads an operand that must be a constant, such as a scope. Maxu32 means that it is
		// missing or not an OpConstant.
		auto constant = [&](uint32_t k) {
			Iterator c = find_target(get_word(it, k));
			return (get_opcode(c) == Spirv::OpConstant && k < size) ? get_word(c, 3) : Maxu32;
		};
		Iterator next = it + (int32_t)size;
		if(opcode == SpirvCU::OpControlBarrier) {
			// A control barrier and a memory barrier side by side become one __syncthreads(). The
			// first of the two looks at its successor and writes nothing, and the second writes
			// the call, whichever order they come in.
			if(constant(1) != SpirvCU::ScopeWorkgroup || get_opcode(next) == SpirvCU::OpMemoryBarrier) return Text();
			return Text("__syncthreads()");
		}
		if(opcode == SpirvCU::OpMemoryBarrier) {
			if(constant(1) == Maxu32 || constant(2) == Maxu32 || get_opcode(next) == SpirvCU::OpControlBarrier) return Text();
			return Text("__syncthreads()");
		}
		if(opcode >= SpirvCU::OpAtomicLoad && opcode <= SpirvCU::OpAtomicXor) {
			Text name = get_internal_name(it);
			if(name.empty()) return name;
			auto value = [&](uint32_t k) { return get_operand(it, k, false); };
			Text ret(name);
			// A store has no result, so its pointer is word 1 and its value word 4. It is written
			// as an exchange whose old value is ignored.
			if(opcode == SpirvCU::OpAtomicStore && size == 5) {
				ret += "(&";
				ret += value(1);
				ret += ", ";
				ret += value(4);
				ret += ")";
				return ret;
			}
			if(size >= 6 && opcode != SpirvCU::OpAtomicStore) {
				ret += "(&";
				ret += value(3);
				// A load adds zero, which returns the old value and leaves memory unchanged.
				// CUDA's increment and decrement take a limit at which they wrap; ~0u makes them
				// wrap like ordinary 32-bit arithmetic.
				if(opcode == SpirvCU::OpAtomicLoad) ret += ", 0u";
				else if(opcode == SpirvCU::OpAtomicIIncrement || opcode == SpirvCU::OpAtomicIDecrement) ret += ", ~0u";
				if(size == 7) {
					ret += ", ";
					ret += value(6);
				} else if(size == 9) {
					// Compare-exchange has the new value in word 7 and the comparator in word 8,
					// while atomicCAS expects the comparator first, so the two are written in
					// reverse.
					ret += ", ";
					ret += value(8);
					ret += ", ";
					ret += value(7);
				}
				ret += ")";
				return ret;
			}
		}
		if((opcode == SpirvCU::OpAny || opcode == SpirvCU::OpAll) && size >= 4) {
			uint32_t components = (find_earlier(it, 3)) ? get_target_components(get_word(it, 3)) : 1;
			// A scalar needs no helper. For vectors, one helper per opcode and component count is
			// recorded.
			if(components > 1) intrinsics.append(opcode | (components & 0xf) << 24);
		}
		if(opcode >= SpirvCU::OpGroupFirst && opcode <= SpirvCU::OpGroupQuadSwap) {
			uint32_t key = opcode;
			// The group operation is a literal in word 4 and selects reduction or a kind of scan,
			// so it belongs to the key. An integer add as exclusive scan gives 349 | 2 << 24 =
			// 0x0200015d.
			if(opcode >= SpirvCU::OpGroupArithmeticFirst && opcode <= SpirvCU::OpGroupArithmeticLast) key |= (get_word(it, 4) & 0xf) << 24;
			else if(opcode == SpirvCU::OpGroupQuadSwap) key |= (get_word(it, 5) & 0xf) << 24;
			intrinsics.append(key);
		}
		// a bit cast between integer scalars is a C cast of the operand
		if(opcode == Spirv::OpBitcast && size >= 4 && get_opcode(get_target_type(get_word(it, 1))) != Spirv::OpTypeVector) {
			Text name = get_internal_name(it);
			if(name.empty()) return name;
			// The name is either a bracketed type or a function name. Bracketing the operand suits
			// both, as in "(int)(x)" and "__float_as_int(x)".
			name += "(";
			name += get_operand(it, 3, false);
			name += ")";
			return name;
		}
		return ShaderSpirv::get_internal_value(it, parentheses);
	}

} // namespace Pelk
