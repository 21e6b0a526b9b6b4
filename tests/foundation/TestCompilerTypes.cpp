// The compiler's data model: the name tables, type ids and their keys,
// images and formats, pointers, names and reserved words, the type
// arithmetic of the layout and the target queries.
#include <functional>
#include <string>

#include <spirv/unified1/spirv.h>

#include "CompilerTest.h"

namespace {

	using namespace CompilerTest;

	// Checks the compiler's type system from below, calling its id, flag and layout functions
	// directly, and from above, by compiling short shaders and reading the log. A type goes in as
	// an internal name such as f32v3, comes out as a numeric id, and can be queried through that
	// id for its flags and element type. Ids are cached, so several tests ask twice and expect the
	// same answer with no new instructions. Direct calls report bad input by throwing a string,
	// while queries on an unregistered id log a line and return a neutral value. Tests that
	// inspect capabilities or emitted words depend on the order of the calls before them.
	static_assert(Compiler::FlagTensor == Compiler::FlagImageFormat, "cooperative matrices share the format bit");
	// FlagArray is bit 32, so type flags need 64 bits and lose the array mark if stored in a
	// uint32_t. FlagImage is a mask of three bits, 14 to 16, not a single bit.
	static_assert(Compiler::FlagArray == 0x100000000ull && Compiler::FlagPointer == 0x40000000ull && Compiler::FlagImage == 0x1c000ull);

	struct Fixture : Compiler {
		// Deriving from Compiler lets a test call the type functions without compiling a shader.
		// The name tables are filled by create(), so lookups by name depend on it having run.
		Fixture() {
			clear();
			create();
		}
		// Runs the function and returns the text of the Pelk::String it throws, including the
		// final newline, so expected messages must end in one too. An exception of another type is
		// not caught here and fails the test.
		std::string error(const std::function<void()> &function) {
			try {
				function();
			} catch(const Pelk::String &message) {
				return message.get();
			}
			// An empty result means nothing was thrown, so a comparison with an expected message
			// fails instead of passing silently.
			return "";
		}
	};

	TEST(CompilerTypes, Tables) {
		Fixture compiler;
		struct Count {
			const char *name;
			uint32_t size;
			uint32_t expected;
		};
		// These sizes are exact: a name added to or removed from one of the tables has to be
		// matched here. internal_types is smaller than types because several GLSL names can share
		// one internal name.
		const Count counts[] = {
			{ "types", compiler.types.size(), 164 }, { "internal_types", compiler.internal_types.size(), 155 },
			{ "external_functions", compiler.external_functions.size(), 65 }, { "reserved_qualifiers", compiler.reserved_qualifiers.size(), 59 },
			{ "format_names", compiler.format_names.size(), 35 }, { "builtin_names", compiler.builtin_names.size(), 103 },
			{ "storage_qualifiers", compiler.storage_qualifiers.size(), 11 }, { "structure_qualifiers", compiler.structure_qualifiers.size(), 4 },
			{ "decoration_qualifiers", compiler.decoration_qualifiers.size(), 13 }, { "execution_qualifiers", compiler.execution_qualifiers.size(), 7 },
			{ "layout_qualifiers", compiler.layout_qualifiers.size(), 15 },
		};
		for(const Count &count : counts) EXPECT_EQ(count.size, count.expected) << count.name;
		uint32_t builtins = 0;
		// Counts the entries that carry a real value. Of the 103 names, 73 do and the other 30
		// hold Maxu32. The iterator itself turns false at the end of the table.
		for(auto it = compiler.builtin_names.begin(); it; ++it) builtins += (it->data != Pelk::Maxu32);
		EXPECT_EQ(builtins, 73u);

		struct Name {
			const char *glsl;
			const char *internal;
		};
		// GLSL writes a matrix as columns by rows, while the internal name puts the column vector
		// first: mat2x3 has two columns of three rows and becomes f32v3m2. For images and samplers
		// the component prefix moves behind the dimension, so iimage2DMSArray becomes image2D, I,
		// MS, Array.
		const Name names[] = {
			{ "ivec3", "i32v3" }, { "f16vec2", "f16v2" }, { "mat3", "f32v3m3" }, { "mat2x3", "f32v3m2" }, { "dmat4x3", "f64v3m4" },
			{ "f16mat3x2", "f16v2m3" }, { "iimage2DMSArray", "image2DIMSArray" }, { "uimageCube", "imageCubeU" },
			{ "i64image2DArray", "image2DI64Array" }, { "u64image2DMS", "image2DU64MS" }, { "itexture3D", "texture3DI" },
			{ "usampler2DMSArray", "sampler2DUMSArray" }, { "samplerShadow", "samplerShadow" }, { "coopmat", "tensor" },
			{ "accelerationStructureEXT", "accelerationStructure" },
		};
		for(const Name &name : names) EXPECT_EQ(std::string(compiler.types[Pelk::String(name.glsl)].get()), name.internal) << name.glsl;
		// where names share an internal name the last in byte order wins
		const Name reverse[] = { { "mat2x2", "f32v2m2" }, { "dmat4x4", "f64v4m4" }, { "f16mat3x3", "f16v3m3" }, { "vec4", "f32v4" } };
		for(const Name &name : reverse) EXPECT_EQ(std::string(compiler.internal_types[Pelk::String(name.internal)].get()), name.glsl) << name.internal;
		// a second create keeps the tables
		compiler.create();
		EXPECT_EQ(compiler.types.size(), 164u);
	}

	TEST(CompilerTypes, Types) {
		Fixture compiler;
		// The second argument is the array length: Maxu32 means no array, 0 a runtime array, and
		// another value a sized array. The three must yield different ids although the element
		// type is the same.
		uint32_t scalar = compiler.add_type("f32", Pelk::Maxu32, nullptr);
		uint32_t array = compiler.add_type("f32", 4, nullptr);
		uint32_t runtime = compiler.add_type("f32", 0, nullptr);
		EXPECT_NE(scalar, array);
		EXPECT_NE(array, runtime);
		// Taken after the first round so that the second can be shown to append nothing: a
		// repeated request has to return the cached id without emitting a duplicate type
		// instruction.
		uint32_t size = compiler.opcodes.size();
		EXPECT_EQ(compiler.add_type("f32", Pelk::Maxu32, nullptr), scalar);
		EXPECT_EQ(compiler.add_type("f32", 4, nullptr), array);
		EXPECT_EQ(compiler.add_type("f32", 0, nullptr), runtime);
		EXPECT_EQ(compiler.opcodes.size(), size);
		// An array keeps the flags of its element and adds Composite and Array. The length is not
		// part of the flags; get_target_length() returns it instead.
		EXPECT_EQ(compiler.get_target_flags(array), (uint64_t)(Compiler::FlagFloat | Compiler::Flag32Bit | Compiler::FlagScalar | Compiler::FlagComposite | Compiler::FlagArray));
		EXPECT_EQ(compiler.get_target_type(runtime), scalar);
		// Five zero words stand in front of the instructions in place of the SPIR-V module header,
		// which is five words long, so find() gets the layout of a whole module.
		std::vector<uint32_t> words(5, 0);
		words.insert(words.end(), compiler.opcodes.get(), compiler.opcodes.get() + compiler.opcodes.size());
		// Six add_type calls ran above, yet there is one sized and one runtime array instruction,
		// which confirms the cache in the emitted words as well as in the ids.
		EXPECT_EQ(find(words, SpvOpTypeArray).size(), 1u);
		EXPECT_EQ(find(words, SpvOpTypeRuntimeArray).size(), 1u);

		// A SPIR-V sampler type has no operand for depth comparison, so both names must lead to
		// one id.
		EXPECT_EQ(compiler.add_type("samplerShadow", Pelk::Maxu32, nullptr), compiler.add_type("sampler", Pelk::Maxu32, nullptr));
		// A name can fail because its scalar is unknown (f24), its vector size is out of range
		// (f32v5) or its width does not exist for the kind (b16). The static get_type_flags()
		// words its message differently from add_type().
		EXPECT_EQ(compiler.error([&]() { compiler.add_type("f24", Pelk::Maxu32, nullptr); }), "can't add f24 type\n");
		EXPECT_EQ(compiler.error([&]() { Compiler::get_type_flags(Pelk::String("f24")); }), "unknown type \"f24\"\n");
		EXPECT_EQ(compiler.error([&]() { compiler.add_type("f32v5", Pelk::Maxu32, nullptr); }), "can't add f32v5 type\n");
		EXPECT_EQ(compiler.error([&]() { compiler.add_type("b16", Pelk::Maxu32, nullptr); }), "can't add b16 type\n");
		uint32_t matrix = compiler.add_type("f32v3m4", Pelk::Maxu32, nullptr);
		// The element type of a matrix is its column vector: f32v3m4 is four columns of f32v3.
		EXPECT_EQ(compiler.get_target_type(matrix), compiler.add_type("f32v3", Pelk::Maxu32, nullptr));
		// Has to come before the f16v2 request. Capabilities are added as a side effect of
		// creating a type that needs them, so this shows that the 32-bit types above did not bring
		// in Float16.
		EXPECT_FALSE((bool)compiler.capabilities.find((uint32_t)SpvCapabilityFloat16));
		compiler.add_type("f16v2", Pelk::Maxu32, nullptr);
		compiler.add_type("i64", Pelk::Maxu32, nullptr);
		EXPECT_TRUE((bool)compiler.capabilities.find((uint32_t)SpvCapabilityFloat16));
		EXPECT_TRUE((bool)compiler.capabilities.find((uint32_t)SpvCapabilityInt64));

		// a structure by name with a scope: its id, marked used, no key
		uint32_t index = compiler.add_structure(Pelk::String("Light"), Pelk::Maxu32, &compiler.global);
		EXPECT_FALSE(compiler.structures[index].usage);
		// without members it has no type
		EXPECT_EQ(compiler.error([&]() { compiler.add_type("Light", Pelk::Maxu32, &compiler.global); }), "can't add Light type\n");
		// The structure already has an id although its type is not defined yet. Registering that
		// id by hand with structure flags takes the place of adding members, after which
		// add_type() accepts the name.
		uint32_t light = compiler.structures[index].target;
		compiler.add_target(light, light, Compiler::FlagStructure | Compiler::FlagComposite, Pelk::Maxu32);
		EXPECT_EQ(compiler.add_type("Light", Pelk::Maxu32, &compiler.global), light);
		EXPECT_TRUE(compiler.structures[index].usage);
		EXPECT_FALSE((bool)compiler.type_targets.find(Pelk::String("Light")));
	}

	TEST(CompilerTypes, Images) {
		Fixture compiler;
		// The component kind of the format must match that of the image: an unsigned format on a
		// signed image, a signed one on a float image and a float one on a signed image are all
		// refused. The message gives the GLSL name, iimage2D, not the internal image2DI passed in.
		EXPECT_EQ(compiler.error([&]() { compiler.add_image(Pelk::String("image2DI"), 30); }), "invalid format rgba32ui for iimage2D image\n");
		EXPECT_EQ(compiler.error([&]() { compiler.add_image(Pelk::String("image2D"), 21); }), "invalid format rgba32i for image2D image\n");
		EXPECT_EQ(compiler.error([&]() { compiler.add_image(Pelk::String("image2DI"), 1); }), "invalid format rgba32f for iimage2D image\n");
		EXPECT_EQ(compiler.error([&]() { compiler.add_image(Pelk::String("image1D"), Pelk::Maxu32); }), "can't add image1D image\n");
		uint32_t image = compiler.add_image(Pelk::String("image2DI"), 24);
		// The format is part of the identity of an image type. Maxu32 stands for no format and
		// gives a different id, while repeating the same name and format returns the first one.
		EXPECT_NE(image, compiler.add_image(Pelk::String("image2DI"), Pelk::Maxu32));
		EXPECT_EQ(image, compiler.add_image(Pelk::String("image2DI"), 24));
		uint64_t flags = compiler.get_target_flags(image);
		// Masking and comparing requires all three flags at once; testing the masked value for
		// non-zero would pass with just one of them set.
		EXPECT_EQ(flags & (Compiler::FlagSInt | Compiler::FlagImage2D | Compiler::FlagImageFormat), (uint64_t)(Compiler::FlagSInt | Compiler::FlagImage2D | Compiler::FlagImageFormat));
		// For an image the target type is the scalar type of its components.
		EXPECT_EQ(compiler.get_target_type(image), compiler.add_type("i32", Pelk::Maxu32, nullptr));

		// a sampled cube array: the sampled image of a texture, with its capability
		uint32_t sampler = compiler.add_type("samplerCubeArray", Pelk::Maxu32, nullptr);
		uint64_t sampler_flags = compiler.get_target_flags(sampler);
		EXPECT_TRUE(sampler_flags & Compiler::FlagSampledImage);
		EXPECT_TRUE(sampler_flags & Compiler::FlagImageTexture);
		// The name is rebuilt from the flags alone, so dimension, array and sampler kind must all
		// survive in them.
		EXPECT_EQ(std::string(Compiler::get_type_name(sampler_flags).get()), "samplerCubeArray");
		EXPECT_TRUE((bool)compiler.capabilities.find((uint32_t)SpvCapabilitySampledCubeArray));
		uint32_t wide = compiler.add_type("image2DU64", Pelk::Maxu32, nullptr);
		EXPECT_EQ(compiler.get_target_type(wide), compiler.add_type("u64", Pelk::Maxu32, nullptr));
		EXPECT_TRUE((bool)compiler.capabilities.find((uint32_t)SpvCapabilityInt64ImageEXT));
	}

	TEST(CompilerTypes, Pointers) {
		Fixture compiler;
		uint32_t type = compiler.add_type("f32", Pelk::Maxu32, nullptr);
		// The arguments are the pointed-to type, an array length with the same meaning as in
		// add_type(), and the storage class.
		uint32_t pointer = compiler.add_pointer(type, Pelk::Maxu32, SpvStorageClassStorageBuffer);
		ASSERT_EQ(compiler.pointers.size(), 1u);
		// The pointers table holds offsets into opcodes, not ids. The first word of a SPIR-V
		// instruction has the word count in its upper half and the opcode in its lower half; a
		// pointer type takes four words: this one, the result id, the storage class and the type.
		EXPECT_EQ(compiler.opcodes[compiler.pointers[0]], (4u << 16) | SpvOpTypePointer);
		EXPECT_EQ(compiler.add_pointer(type, Pelk::Maxu32, SpvStorageClassStorageBuffer), pointer);
		EXPECT_EQ(compiler.pointers.size(), 1u);
		// With a length the pointer refers to an array of four floats, so it cannot share the id
		// of the pointer to a single float.
		EXPECT_NE(compiler.add_pointer(type, 4, SpvStorageClassStorageBuffer), pointer);
		EXPECT_TRUE(compiler.get_target_flags(pointer) & Compiler::FlagPointer);
		EXPECT_EQ(compiler.error([&]() { compiler.add_pointer(type, Pelk::Maxu32, Pelk::Maxu32); }), "invalid storage class\n");
	}

	TEST(CompilerTypes, Names) {
		const char *src = "float float;\nvoid main() {}\n";
		// Without the reserved option a variable may be called float. The same source is refused
		// once OptionReserved is passed.
		Result result = compile(ShaderType::TypeVertex, src);
		EXPECT_TRUE(result.status) << result.log;
		result = compile(ShaderType::TypeVertex, src, Compiler::OptionReserved);
		EXPECT_EQ(result.log, "Compiler::compileGLSL(): \"float\" name reserved\n");
		// DefaultOptions refuses a reserved name too, so the check is part of the defaults.
		result = compile(ShaderType::TypeVertex, "float goto;\nvoid main() {}\n", Compiler::DefaultOptions);
		EXPECT_EQ(result.log, "Compiler::compileGLSL(): \"goto\" name reserved\n");
		// a structure named as a type would stand for it in every later declaration: refused without the option too
		for(const char *name : { "void", "vec2", "f32" }) {
			std::string structure = std::string("struct ") + name + " { float a; };\nvoid main() {}\n";
			result = compile(ShaderType::TypeVertex, structure.c_str());
			EXPECT_EQ(result.log, std::string("Compiler::compileGLSL(): \"") + name + "\" name reserved\n") << name;
		}
		// The counterpart of the refusals above: a structure whose name is free compiles and can
		// be used as a type.
		result = compile(ShaderType::TypeVertex, "struct Data { float a; };\nvoid main() { Data d; d.a = 1.0; }\n");
		EXPECT_TRUE(result.status) << result.log;
	}

	TEST(CompilerTypes, Arithmetic) {
		struct Case {
			const char *type;
			uint32_t size;
			uint32_t alignment;
			uint32_t components;
			const char *name;
		};
		// Size, alignment and component count follow from the flags. A three-component vector
		// occupies 12 bytes but aligns to 16, so f32v3m3 is three columns of 16, 48 bytes with
		// nine components, and f64v3m2 is two columns of 32. For i64[2] the size is that of one
		// element and the name ends in empty brackets, because the flags do not hold the length.
		const Case cases[] = {
			{ "f32", 4, 4, 1, "f32" }, { "f32v3", 12, 16, 3, "f32v3" }, { "f32v3m3", 48, 16, 9, "f32v3m3" }, { "f64v2", 16, 16, 2, "f64v2" },
			{ "f32v4m4", 64, 16, 16, "f32v4m4" }, { "f32v2m2", 16, 8, 4, "f32v2m2" }, { "f16v2", 4, 4, 2, "f16v2" }, { "b32v2", 8, 8, 2, "b32v2" },
			{ "f64v3m2", 64, 32, 6, "f64v3m2" }, { "u16", 2, 2, 1, "u16" }, { "i64[2]", 8, 8, 1, "i64[]" },
		};
		for(const Case &c : cases) {
			uint64_t flags = Compiler::get_type_flags(Pelk::String(c.type));
			EXPECT_EQ(Compiler::get_type_size(flags), c.size) << c.type;
			EXPECT_EQ(Compiler::get_type_alignment(flags), c.alignment) << c.type;
			EXPECT_EQ(Compiler::get_type_components(flags), c.components) << c.type;
			EXPECT_EQ(std::string(Compiler::get_type_name(flags).get()), c.name) << c.type;
		}
		// an array of three components steps by four
		EXPECT_EQ(Compiler::get_type_stride(Compiler::get_type_flags(Pelk::String("f32v3"))), 16u);
		EXPECT_EQ(Compiler::get_type_stride(Compiler::get_type_flags(Pelk::String("f64v3m2"))), 64u);
		EXPECT_EQ(std::string(Compiler::get_type_name(Compiler::FlagAcceleration).get()), "accelerationStructure");
		EXPECT_EQ(std::string(Compiler::get_type_name(0).get()), "unknown");
		// FlagTensor is the same bit as FlagImageFormat. With no image flag set, it has to be read
		// as a tensor, and the component flags supply the name in the brackets.
		EXPECT_EQ(std::string(Compiler::get_type_name(Compiler::FlagTensor | Compiler::FlagFloat | Compiler::Flag16Bit).get()), "tensor<f16>");
	}

	TEST(CompilerTypes, Targets) {
		Fixture compiler;
		// Collects the log lines, so it must exist before the first bad query. The id 77 was not
		// registered in this fresh compiler.
		NorvaneTest::ErrorLines log;
		EXPECT_EQ(compiler.get_target_flags(77), 0u);
		EXPECT_EQ(compiler.get_target_type(77), 0u);
		// The neutral length is Maxu32, meaning no array, since 0 would claim a runtime array.
		EXPECT_EQ(compiler.get_target_length(77), Pelk::Maxu32);
		EXPECT_EQ(compiler.get_target_components(77), 0u);
		EXPECT_EQ(std::string(compiler.get_target_type_name(77).get()), "");
		compiler.add_target_flags(77, Compiler::FlagFloat);
		EXPECT_EQ(log.text(), "Compiler::get_target_flags(): invalid target 77\nCompiler::get_target_type(): invalid target 77\n"
			"Compiler::get_target_length(): invalid target 77\nCompiler::get_target_components(): invalid target 77\n"
			"Compiler::get_target_type_name(): invalid target 77\nCompiler::add_target_flags(): invalid target 77\n");
		// Variable and function lookups throw, unlike the target queries above, which log and
		// carry on.
		EXPECT_EQ(compiler.error([&]() { compiler.get_variable(77u); }), "can't get 77 variable\n");
		EXPECT_EQ(compiler.error([&]() { compiler.get_function(77u); }), "can't get 77 function\n");
	}

	TEST(CompilerTypes, ArrayLengths) {
		struct Case {
			const char *src;
			const char *error;
			uint32_t length;
		};
		// A length may be a constant expression: n * 2 with n = 3 gives 6. An unsized array in a
		// buffer has length 0. The limit lies at 0x7fffffff, with 0x80000000 already refused, and
		// the message repeats the length as written in the source.
		const Case cases[] = {
			{ "float a[4];\n", nullptr, 4 }, { "const int n = 3;\nfloat a[n * 2];\n", nullptr, 6 }, { "layout(binding = 0) buffer B { float a[]; };\n", nullptr, 0 },
			{ "float a[0x7fffffff];\n", nullptr, 0x7fffffff },
			{ "float a[-1];\n", "invalid array length -1\n", 0 }, { "float a[0x80000000u];\n", "invalid array length 0x80000000u\n", 0 },
			{ "float a[2.5];\n", "invalid array length 2.5\n", 0 },
		};
		for(const Case &c : cases) {
			std::string src = std::string(c.src) + "void main() {}\n";
			// Created here rather than inside compile() so that its variables can still be read
			// after compilation.
			Compiler compiler;
			Result result = compile(compiler, ShaderType::TypeVertex, src.c_str());
			if(c.error) {
				EXPECT_EQ(result.log, std::string("Compiler::compileGLSL(): ") + c.error) << c.src;
				continue;
			}
			ASSERT_TRUE(result.status) << result.log;
			bool found = false;
			for(const Compiler::Variable &variable : compiler.variables) {
				if(variable.name != "a") continue;
				EXPECT_EQ(variable.length, c.length) << c.src;
				found = true;
			}
			// Without this check a case would pass when no variable named a was recorded, since
			// the loop would then compare nothing.
			EXPECT_TRUE(found) << c.src;
		}
	}

} // namespace
