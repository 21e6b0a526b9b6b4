// The GLSL compiler of the shader objects: one preprocessed source of any
// stage becomes a SPIR-V module in one pass, without a syntax tree. Every
// declaration, type and constant gets its result id as soon as it is read;
// the words of declarations and function bodies are collected in arrays and
// assembled at the end. One instance per thread: the name tables belong to
// the instance and are kept between compilations.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkMap.h>
#include <core/PelkSet.h>
#include <core/PelkString.h>

#include "PelkShaderType.h"

namespace Pelk {

	class Compiler {
	public:
		enum Options : uint32_t {
			OptionNone = 0,
			OptionDebug = 1 << 0,		// source names in the debug names
			OptionUnused = 1 << 1,		// warnings for unused variables and functions
			OptionInline = 1 << 2,
			OptionConvert = 1 << 3,
			OptionReserved = 1 << 4,	// reserved words and type names are no names
			DefaultOptions = OptionReserved,
		};

		/// Type-description bits of a target or a constant.
		enum Flags : uint64_t {
			FlagNone = 0,
			FlagVoid = 1ull << 0,
			Flag16Bit = 1ull << 1,
			Flag32Bit = 1ull << 2,
			Flag64Bit = 1ull << 3,
			FlagFloat = 1ull << 4,
			FlagUInt = 1ull << 5,
			FlagSInt = 1ull << 6,
			FlagBool = 1ull << 7,
			FlagScalar = 1ull << 8,
			FlagVector2 = 1ull << 9,
			FlagVector3 = 1ull << 10,	// with FlagVector2: four components
			FlagMatrix2 = 1ull << 11,
			FlagMatrix3 = 1ull << 12,	// with FlagMatrix2: four columns
			FlagRowMajor = 1ull << 13,
			FlagImage2D = 1ull << 14,
			FlagImage3D = 1ull << 15,
			FlagImageCube = 1ull << 16,
			FlagImageArray = 1ull << 17,
			FlagImageShadow = 1ull << 18,
			FlagImageBuffer = 1ull << 19,
			FlagImageTexture = 1ull << 20,
			FlagImageFormat = 1ull << 21,
			FlagImageMultisample = 1ull << 22,
			FlagSampledImage = 1ull << 23,
			FlagSampler = 1ull << 24,
			FlagAcceleration = 1ull << 25,
			FlagRayQuery = 1ull << 26,
			FlagComposite = 1ull << 27,
			FlagStructure = 1ull << 28,
			FlagFunction = 1ull << 29,
			FlagPointer = 1ull << 30,
			FlagTensor = FlagImageFormat,	// never on an image, so the bit is shared
			FlagArray = 1ull << 32,
			FlagInteger = FlagUInt | FlagSInt,
			FlagBits = Flag16Bit | Flag32Bit | Flag64Bit,
			FlagFormat = FlagFloat | FlagUInt | FlagSInt | FlagBool,
			FlagVector = FlagVector2 | FlagVector3,
			FlagMatrix = FlagMatrix2 | FlagMatrix3,
			FlagImage = FlagImage2D | FlagImage3D | FlagImageCube,
		};

		/// How a reference is parsed.
		enum Mode : uint32_t {
			ModeRead = 0,
			ModeAssign,
			ModePointer,
		};

		/// A compile-time value: type bits and 64-bit components (doubles for
		/// every float width, sign- or zero-extended integers, 0 or 1 for bools).
		/// An empty constant is a value that could not be computed.
		class Constant {
		public:
			union Value {
				double f64;
				uint64_t u64;
				int64_t i64;
				int64_t b32;
			};

			Constant() {}
			explicit Constant(uint32_t size) { values.resize(size, zero_value()); }
			Constant(uint64_t flags, uint32_t size) : flags(flags) { values.resize(size, zero_value()); }
			Constant(const Constant &c) { append(c, 0, 0); }
			Constant(const Constant &c, uint32_t index, uint32_t size) { append(c, index, size); }
			Constant(const Constant &c, uint32_t index) { append(c, index, 1); }
			Constant &operator=(const Constant &c);

			uint32_t size() const { return values.size(); }
			void clear() { flags = 0; values.clear(); }

			// converting getters: one component broadcasts, beyond the size reads 0
			double getf64(uint32_t index) const;
			uint64_t getu64(uint32_t index) const;
			int64_t geti64(uint32_t index) const;
			bool getb32(uint32_t index) const;

			// raw views, the index below the size
			double &f64(uint32_t index) { return values[index].f64; }
			uint64_t &u64(uint32_t index) { return values[index].u64; }
			int64_t &i64(uint32_t index) { return values[index].i64; }
			int64_t &b32(uint32_t index) { return values[index].b32; }
			double f64(uint32_t index) const { return values[index].f64; }
			uint64_t u64(uint32_t index) const { return values[index].u64; }
			int64_t i64(uint32_t index) const { return values[index].i64; }
			int64_t b32(uint32_t index) const { return values[index].b32; }

			// setters add the kind bit
			void setf64(uint32_t index, double value) { values[index].f64 = value; flags |= FlagFloat; }
			void setu64(uint32_t index, uint64_t value) { values[index].u64 = value; flags |= FlagUInt; }
			void seti64(uint32_t index, int64_t value) { values[index].i64 = value; flags |= FlagSInt; }
			void setb32(uint32_t index, bool value) { values[index].b32 = (value) ? 1 : 0; flags |= FlagBool; }

			/// Appends size components from index (0: to the end), converted to this constant's kind.
			void append(const Constant &c, uint32_t index, uint32_t size);

			Constant expand(uint32_t size) const;
			Constant extract(const Array<uint32_t> &indices) const;
			Constant negate() const;
			/// Folds; opcode is a SPIR-V opcode, index the GLSL.std.450 number of OpExtInst.
			Constant unary(uint32_t opcode, uint32_t index) const;
			Constant binary(uint32_t opcode, const Constant &c, uint32_t index) const;
			/// Each component rounded and wrapped to the width bits of the flags.
			Constant narrow() const;

			bool is_uniform() const;
			uint32_t get_redundant_value(uint32_t opcode) const;
			bool is_left_redundant(uint32_t opcode) const;
			bool is_right_redundant(uint32_t opcode) const;

			uint64_t flags = 0;
			ArrayStack<Value, 16> values;

		private:
			static Value zero_value() { Value v; v.u64 = 0; return v; }
			Value get_value(uint32_t index) const;
		};

		struct Scope {
			Scope *parent = nullptr;
			Map<String, uint32_t> variables;
			Map<String, uint32_t> structures;
			Map<String, uint32_t> references;
		};

		struct Variable {
			String name;
			String type;
			String value;						// constant text of a constant variable
			uint32_t index = Maxu32;
			uint32_t target = Maxu32;
			uint32_t length = Maxu32;			// Maxu32: no array, 0: no size
			uint32_t storage = Maxu32;
			uint32_t structure = Maxu32;
			uint32_t function = Maxu32;
			uint32_t argument = Maxu32;
			Map<uint32_t, uint32_t> decorations;	// decoration to operand (Maxu32: none)
			Scope *scope = nullptr;
			bool usage = false;
		};

		struct Structure {
			String name;
			Scope scope;						// member names to variable indices
			uint32_t index = Maxu32;
			uint32_t target = Maxu32;
			uint32_t stride = Maxu32;
			uint32_t storage = Maxu32;
			uint32_t variable = Maxu32;			// the instance variable
			Array<uint32_t> variables;
			Map<uint32_t, uint32_t> decorations;
			uint32_t opcode_offset = 0;			// words of the declaration in opcodes
			uint32_t opcode_size = 0;
			bool usage = false;
			uint32_t layout = 0;				// the block layout (140, 430) its member offsets follow, 0 before one
			uint32_t alignment = 0;				// its base alignment in that layout
			uint32_t depth = 1;					// the levels of structures in it, its own included
			Map<uint32_t, uint32_t> offsets;	// explicit member offsets by member position
			Map<uint32_t, uint32_t> alignments;	// explicit member alignments by member position
		};

		struct Reference {
			String name;
			uint32_t index = Maxu32;
			uint32_t structure = Maxu32;
			uint32_t variable = Maxu32;
			uint32_t offset = Maxu32;
			Array<uint32_t> indices;
			bool usage = false;
		};

		struct Argument {
			uint32_t variable = Maxu32;
			uint32_t target = Maxu32;
		};

		struct Function {
			String name;
			String type;
			Scope scope;
			String signature;					// "(" and the parameter types, no closing ')'
			uint32_t index = Maxu32;
			uint32_t target = Maxu32;
			uint32_t control = Maxu32;
			const char *src = nullptr;			// after the body's '{'
			Array<Argument> arguments;
			Array<uint32_t> variables;
			Array<uint32_t> functions;			// callees
			Array<uint32_t> opcodes;
			Array<uint32_t> labels;				// positions of label placeholders
			Array<uint32_t> *breaks = nullptr;
			Array<uint32_t> *continues = nullptr;
			Array<uint32_t> *switches = nullptr;
			uint32_t opcode = Maxu32;			// the last opcode of the body
			bool created = false;
			bool creating = false;				// its callees are being created
			bool usage = false;
		};

		struct Target {
			uint64_t flags = 0;
			uint32_t type = Maxu32;
			uint32_t length = Maxu32;
		};

		struct Tensor {
			String type;
			uint32_t rows = 0;
			uint32_t columns = 0;
		};

		Compiler();
		~Compiler();

		/// Compiles one preprocessed text of the stage; on failure offset is the
		/// character offset in src of the construct that failed (Maxu32: the error
		/// came after the source was read) and one Error line is logged.
		bool compileGLSL(ShaderType::Type type, const char *src, const char *macros, uint32_t &offset, Options options = OptionNone);

		/// The SPIR-V words of the last compilation, valid until the next one.
		const Array<uint32_t> &getWords() const { return opcodes; }
		const Array<uint32_t> &getOpcodes() const { return opcodes; }

		// the steps of a compilation
		void clear();
		void create();
		void validate_decorations();
		void create_opcodes(uint32_t language, uint32_t version, const char *macros);

		// types (PelkCompilerTypes.cpp)
		uint32_t add_type(const String &type, uint32_t length, const Scope *scope);
		uint32_t add_type(const char *type, uint32_t length, const Scope *scope);
		uint32_t add_type(uint64_t flags, uint32_t length);
		uint32_t add_pointer(uint32_t type, uint32_t length, uint32_t storage);
		uint32_t add_image(const String &type, uint32_t format);

		uint32_t add_variable(const String &name, const String &type, uint32_t length, uint32_t storage, Scope *scope);
		uint32_t add_structure(const String &name, uint32_t storage, Scope *scope);
		uint32_t add_function(const String &name, const String &type, uint32_t control, Scope *scope);
		void add_builtin(uint32_t builtin);

		uint32_t get_structure(const String &name, const Scope *scope);
		uint32_t get_variable(uint32_t id) const;
		uint32_t get_structure(uint32_t id) const;
		uint32_t get_function(uint32_t id) const;
		/// A variable visible from the scope by name (Maxu32: none); marks it used.
		uint32_t get_variable(const String &name, const Scope *scope);
		/// A declared function of the name; an empty signature takes the first.
		uint32_t get_function(const String &name, const String &signature) const;
		bool is_name(const String &name, const Scope *scope) const;
		bool is_reserved(const String &name) const;

		uint64_t get_target_flags(uint32_t id) const;
		uint32_t get_target_type(uint32_t id) const;
		uint32_t get_target_length(uint32_t id) const;
		uint32_t get_target_components(uint32_t id) const;
		StringStack<64> get_target_type_name(uint32_t id) const;
		void add_target_flags(uint32_t id, uint64_t flags);
		void add_target(uint32_t id, uint32_t type, uint64_t flags, uint32_t length);
		void add_target(uint32_t id, uint32_t type, uint32_t length);

		static uint32_t get_type_size(uint64_t flags);
		/// The size rounded up to the alignment: the step between array elements.
		static uint32_t get_type_stride(uint64_t flags);
		static uint32_t get_type_alignment(uint64_t flags);
		static uint32_t get_type_components(uint64_t flags);
		static StringStack<64> get_type_name(uint64_t flags);
		static uint64_t get_type_flags(const String &type);

		uint32_t parse_array_length(const char *&s, const Scope *scope);
		uint32_t get_initializer_length(const String &name, uint32_t element, const Constant &value);

		bool is_compute() const;
		bool is_ray_tracing() const;
		bool is_stage_storage(uint32_t storage) const;

		// constants (PelkCompilerConstants.cpp, PelkCompilerConstantText.cpp)
		uint32_t add_constant(const String &type, const Constant &value);
		uint32_t add_constant(const String &type, uint64_t value);
		uint32_t add_constant(const char *type, uint64_t value);
		uint32_t add_constant(const String &type, const String &value);
		/// A specialization constant of a scalar type with the id, the value its default.
		void add_spec_constant(uint32_t id, uint32_t type, const Constant &value);
		Constant parse_constant(const char *src, const Scope *scope, bool internal);
		/// The value of a layout qualifier, a constant expression of the global scope.
		uint32_t parse_layout_value(const String &text);
		/// The items of a layout list: names (lower-cased when asked) and values (Maxu32: none).
		struct LayoutItem {
			String name;
			uint32_t value = Maxu32;
		};
		void parse_layout_items(const String &text, Array<LayoutItem> &items, bool lower);
		/// The value in the kind and width of the flags, one component repeated to their count.
		static Constant convert_constant(const Constant &value, uint64_t flags);
		String get_constant(const Constant &value, bool internal) const;

		// instruction words (PelkCompilerFunctions.cpp)
		void add_opcode(uint32_t opcode, const InitializerList<uint32_t> &words, const Array<uint32_t> &data = Array<uint32_t>());
		void add_opcode(uint32_t opcode, const String &name, const Array<uint32_t> &data = Array<uint32_t>());
		void add_opcode(uint32_t opcode, uint32_t a0, const String &name, const Array<uint32_t> &data = Array<uint32_t>());
		void add_opcode(uint32_t opcode, uint32_t a0, uint32_t a1, const String &name, const Array<uint32_t> &data = Array<uint32_t>());
		void add_opcode(const String &name);
		void add_opcode(Function &function, uint32_t opcode, const InitializerList<uint32_t> &words, const Array<uint32_t> &data = Array<uint32_t>());
		static uint32_t get_opcode(uint32_t word) { return word & 0xffff; }
		static uint32_t get_size(uint32_t word) { return word >> 16; }

		void parse_function(const char *src, const char *&s, uint32_t &offset, Function &function, Scope *scope);
		/// Emits the function after its callees.
		void create_function(Function &function);
		void emit_function(Function &function);

		/// The value of the whole text as an expression of the required type (empty: any).
		uint32_t parse_expression(const char *src, Function &function, Scope *scope, const String &type);

		// global declarations (PelkCompilerDeclarations.cpp)
		void parse_global(const char *src, uint32_t &offset, bool internal);

		// block layouts (PelkCompilerLayout.cpp), by the number of their qualifier
		enum Layout : uint32_t {
			LayoutNone = 0,
			LayoutStd140 = 140,
			LayoutStd430 = 430,
		};
		/// Lays out a block's members by the rule before its type is made, and the structures in it that have no layout yet.
		void add_block_layout(uint32_t index, uint32_t rule);
		/// The alignment and size of a structure until a block lays it out, and the array types it may need there.
		void add_structure_layout(uint32_t index);
		/// The std430 offsets of the structures no block laid out.
		void add_local_layouts();
		/// An array value copied element by element into the array type of the same elements of another layout
		/// (the value itself when it is none).
		uint32_t add_layout_copy(Function &function, uint32_t type, uint32_t target);

		// statements, control flow, calls and built-in variables
		// (PelkCompilerStatements.cpp, PelkCompilerCalls.cpp, PelkCompilerBuiltins.cpp)
		/// Block terminators and the instructions that end an invocation; code after one opens a new block.
		static bool is_terminator(uint32_t opcode);
		/// One statement: the body of a branch or a loop.
		void parse_statement(const char *src, const char *&s, uint32_t &offset, Function &function, Scope *scope, uint32_t control);
		/// A control statement named by the word just read (false: no such word); the controls are SPIR-V masks.
		bool parse_flow(const char *src, const char *&s, uint32_t &offset, Function &function, Scope *scope, const String &word, uint32_t selection_control, uint32_t loop_control);
		void parse_if(const char *src, const char *&s, uint32_t &offset, Function &function, Scope *scope, uint32_t control);
		void parse_switch(const char *src, const char *&s, uint32_t &offset, Function &function, Scope *scope, uint32_t control);
		void parse_for(const char *src, const char *&s, uint32_t &offset, Function &function, Scope *scope, uint32_t control);
		void parse_while(const char *src, const char *&s, uint32_t &offset, Function &function, Scope *scope, uint32_t control);
		void parse_do_while(const char *src, const char *&s, uint32_t &offset, Function &function, Scope *scope, uint32_t control);
		/// Drops the blocks no branch reaches; merge and continue blocks stay, as OpUnreachable or the back edge.
		void remove_unreachable_blocks(Function &function);
		/// A statement list copied out of the source at position, errors placed in the source.
		void parse_statements(const String &text, uint32_t position, uint32_t &offset, Function &function, Scope *scope);
		/// Counts one level of blocks, statements or calls; more than max_nesting fails.
		void enter_nesting();
		void leave_nesting() { nesting--; }
		/// A call of a declared function; src is the argument text without the parentheses.
		uint32_t parse_shader_function(const char *src, const String &name, Function &function, Scope *scope);
		/// The argument text is a variable with suffixes that can be passed by reference.
		bool is_reference_argument(const char *begin, const char *end, const String &name, const Scope *scope);
		/// The callee's body copied into the caller with fresh ids (Maxu32: it can't be inlined).
		uint32_t parse_inline_function(Function &function, const Function &callee, const Array<uint32_t> &arguments);
		/// A function of the extended instruction set GLSL.std.450 (PelkCompilerExtended.cpp);
		/// src is the argument text without the parentheses; the result or its folded constant.
		uint32_t parse_external_function(const char *src, const String &name, Function &function, Scope *scope);
		/// A built-in function of the internal_functions set (PelkCompilerInternal.cpp);
		/// src is the argument text without the parentheses; the result id, or Maxu32
		/// for a call without a value.
		uint32_t parse_internal_function(const char *src, const String &name, Function &function, Scope *scope);
		/// Fills internal_functions.
		void create_internal_functions();
		/// The arguments of a built-in call: ids (pointers at the pointer position),
		/// the flags and type of the first one.
		struct InternalCall {
			const String &name;
			Array<uint32_t> arguments;
			uint64_t flags = 0;
			uint32_t type = Maxu32;
			uint32_t pointer = Maxu32;		// the position of the pointer argument
			explicit InternalCall(const String &name) : name(name) {}
			uint32_t size() const { return arguments.size(); }
			uint32_t operator[](uint32_t index) const { return arguments[index]; }
		};
		/// The families of built-in functions; each answers NotInternal for a call not of it.
		static constexpr uint32_t NotInternal = 0xfffffffeu;
		uint32_t parse_texture_function(InternalCall &call, Function &function);		// PelkCompilerTextures.cpp
		uint32_t parse_atomic_function(InternalCall &call, Function &function);		// PelkCompilerAtomics.cpp
		uint32_t parse_subgroup_function(InternalCall &call, Function &function);		// PelkCompilerSubgroups.cpp
		uint32_t parse_scalar_function(InternalCall &call, Function &function);		// PelkCompilerInternal.cpp
		uint32_t parse_ray_function(InternalCall &call, Function &function);			// PelkCompilerRays.cpp
		/// coopMatLoad and coopMatStore, read from their argument text.
		uint32_t parse_cooperative_function(const char *src, const String &name, Function &function, Scope *scope);
		/// The instruction with a new result id of the type, registered as a target.
		uint32_t add_result_opcode(Function &function, uint32_t opcode, uint32_t type, const Array<uint32_t> &operands);
		/// The SPIR-V image format of an image type (Maxu32: not an image type).
		uint32_t get_image_format(uint32_t type) const;
		/// A constructor of the internal type name.
		uint32_t parse_constructor(const char *src, const String &name, Function &function, Scope *scope);
		/// The matrix of the type with the scalar on its diagonal.
		uint32_t add_diagonal_opcodes(Function &function, uint32_t type, uint32_t target);
		/// A constructor of the structure of the type id.
		uint32_t parse_structure(const char *src, uint32_t type, Function &function, Scope *scope);
		/// The declared built-in variable of the name in this stage (Maxu32: none).
		uint32_t add_builtin(const String &name);

		static constexpr uint32_t max_nesting = 256;
		static constexpr uint32_t max_structure_depth = 255;
		uint32_t nesting = 0;
		Scope *switch_scope = nullptr;			// the scope of the innermost switch body

		// expressions, variables, operators and assignments (PelkCompilerExpression.cpp,
		// PelkCompilerVariables.cpp, PelkCompilerOperators.cpp, PelkCompilerAssign.cpp)
		/// The value of the expression at s of the required type (empty: any); s stops
		/// at the zero byte, ',' or ';' that ends it. Operands are loaded while scanning,
		/// so loads come before the calls of the same expression; an operand "?:", "&&"
		/// and "||" may skip is compiled in a branch of its own when it has a side effect
		/// or an unsafe read, else both operands are evaluated; assignments inside
		/// expressions are right-associative.
		uint32_t parse_expression(const char *&s, const String &type, Function &function, Scope *scope);
		/// A pointer to the variable with its member, component and index suffixes,
		/// or a value for a by-value parameter read with constant suffixes.
		uint32_t parse_variable(const char *&s, const String &name, Function &function, Scope *scope, bool write);
		/// A statement changing the variable (=, compound operators, ++, --); the destination pointer.
		uint32_t parse_assignment(const char *&s, const String &name, Function &function, Scope *scope);
		/// The component of a swizzle letter (Maxu32: none).
		static uint32_t get_swizzle(char c);
		/// The vector of count components (one: the scalar) of the format and width of the flags.
		static uint64_t get_vector_flags(uint64_t flags, uint32_t count);
		/// A buffer reference visible from the scope (Maxu32: none); marks it used.
		uint32_t get_reference(const String &name, const Scope *scope);
		uint32_t add_reference(const String &name, uint32_t structure, uint32_t variable, uint32_t offset, Scope *scope);
		/// A reference with its suffixes: its value, the store of "= value" (Maxu32) or a pointer to one word.
		uint32_t parse_reference(const char *&s, const String &name, Function &function, Scope *scope, Mode mode, bool write);
		/// The scalars of a type laid out from a byte offset, each with a new id.
		void compose_reference(uint32_t type, Array<uint32_t> &targets, Array<uint32_t> &offsets, Array<uint64_t> &flags, uint32_t offset, uint32_t length = Maxu32);
		/// A value of the type built from the scalar ids from index on.
		uint32_t compose_reference(Function &function, uint32_t type, const Array<uint32_t> &targets, uint32_t &index, uint32_t length = Maxu32);
		/// The scalars of a value, with their byte offsets from offset.
		void decompose_reference(Function &function, uint32_t target, Array<uint32_t> &targets, Array<uint32_t> &offsets, Array<uint64_t> &flags, uint32_t offset, uint32_t length = Maxu32);
		/// Declares "S &name = S(buffer[, index], offset)" from the text between the parentheses.
		uint32_t parse_reference_declaration(const String &name, uint32_t structure, const String &arguments, Function &function, Scope *scope);
		/// A variable of the function in place of a name removed from the scope, used.
		uint32_t add_local_variable(Function &function, const String &name, const String &type, uint32_t length, Scope *scope);
		uint32_t add_parameter_variable(Function &function, uint32_t index, Scope *scope);
		void add_loop_parameter_variables(const char *s, Function &function, Scope *scope);
		/// The name behind the '.' at s: the characters taken, 0 when no name follows.
		static uint32_t read_member(const char *s, StringStack<64> &member);
		/// The member of the structure type by name, or "can't find".
		uint32_t get_member(uint32_t type, const String &name);
		/// The place of a member variable among the structure's members (Maxu32: none).
		static uint32_t get_member_position(const Structure &structure, uint32_t index);
		/// The byte step between the elements of an array of the element type.
		uint32_t get_element_size(uint32_t type);
		/// The components, member or length named after a '.' of a value.
		uint32_t parse_swizzle(Function &function, uint32_t target, const String &swizzle);
		/// The index text compiled: an integer scalar, a constant one below the bound (Maxu32: not known).
		uint32_t parse_index_expression(const String &text, uint32_t bound, Function &function, Scope *scope);
		/// A composite of the type made of the parts.
		uint32_t add_construct_opcode(Function &function, uint32_t type, const Array<uint32_t> &parts);
		/// The element of a vector, matrix or array value at the index expression of the text.
		uint32_t parse_index(Function &function, uint32_t target, const String &text, Scope *scope);
		/// The value converted for a store into the type, or "can't assign".
		uint32_t convert_value(Function &function, uint32_t type, uint32_t target);

		uint32_t add_unary_opcode(Function &function, uint32_t opcode, uint32_t type, uint32_t target);
		uint32_t add_binary_opcode(Function &function, uint32_t opcode, uint32_t type, uint32_t target_0, uint32_t target_1);
		uint32_t add_cast_opcodes(Function &function, uint64_t flags, uint32_t target);
		uint32_t add_expand_opcode(Function &function, uint32_t type, uint32_t target);
		uint32_t add_extract_opcode(Function &function, uint32_t type, uint32_t target, const Array<uint32_t> &indices);
		/// The instruction column by column on a matrix and a matrix of its type or a scalar
		/// (target_1 Maxu32: unary); OpFOrdEqual and OpFOrdNotEqual give one bool.
		uint32_t add_column_opcodes(Function &function, uint32_t opcode, uint32_t target_0, uint32_t target_1);
		/// A binary operator (CompilerExpression::Opcode) of two values, converted to one type.
		uint32_t add_operator_opcodes(Function &function, uint32_t code, uint32_t target_0, uint32_t target_1);
		/// The selection between two values by a bool condition.
		uint32_t add_select_opcode(Function &function, uint32_t condition, uint32_t target_0, uint32_t target_1);
		/// The type add_select_opcode brings both values to, or its refusal; nothing is emitted.
		uint32_t get_select_type(uint32_t condition, uint32_t target_0, uint32_t target_1);
		/// A constant of literal or constant text in the type (empty: the text's own type).
		uint32_t add_text_constant(const String &type, const String &text, const Scope *scope);
		/// The text of "= initialiser" at s, up to ',' or ';'; the count of characters read.
		static uint32_t read_initializer(const char *s, String &text);

		/// Counts one level of nested expressions (arguments, index texts, chained
		/// assignments) while it lives; more than max_depth fails. The bound keeps
		/// the recursion within a 1 MiB stack.
		static constexpr uint32_t max_depth = 128;
		struct DepthGuard {
			explicit DepthGuard(uint32_t &depth) : depth(depth) {
				if(depth >= max_depth) throw_depth();
				depth++;
			}
			~DepthGuard() { depth--; }
			uint32_t &depth;
		};
		[[noreturn]] static void throw_depth();
		/// Holds the characters of an expression being parsed while it lives.
		struct TextGuard {
			TextGuard(Compiler &compiler, size_t size) : compiler(compiler), size(size) {
				if(compiler.expression_text + size > compiler.text_budget) throw_depth();
				compiler.expression_text += size;
			}
			~TextGuard() { compiler.expression_text -= size; }
			Compiler &compiler;
			size_t size;
		};

		uint32_t expression_depth = 0;			// nested expressions
		uint32_t constant_depth = 0;			// nested constant expressions
		/// The characters of the expressions being parsed, the nested ones included: their
		/// texts are copies, bounded by text_budget (from the source's size) with the nesting.
		size_t expression_text = 0;
		size_t text_budget = 16u << 20;
		bool variable_value = false;			// parse_variable returned a value, not a pointer
		Map<uint32_t, uint32_t> readonly_pointers;	// pointers into inputs and uniforms, to their variable
		Map<uint32_t, uint32_t> constant_copies;	// function variables of constant arrays, to the constant
		/// Refuses a store through a pointer into an input or a uniform.
		void check_writable(uint32_t pointer) const;
		/// The storage class of a pointer into an input or a uniform (Maxu32: another pointer).
		uint32_t get_readonly_storage(uint32_t pointer) const;
		bool is_input_pointer(uint32_t pointer) const;
		// bools of externally visible blocks are stored as 32-bit uints: the member
		// variables, and the pointers into them whose loads are compared with 0
		Set<uint32_t> bool_members;
		Set<uint32_t> bool_pointers;
		/// A loaded value as a bool when the pointer holds a stored bool.
		uint32_t get_loaded_value(Function &function, uint32_t pointer, uint32_t value);

		// the state of a compilation
		uint32_t options = OptionNone;
		Set<String> extensions;
		Set<uint32_t> capabilities;
		uint32_t execution_model = Maxu32;
		Map<uint32_t, uint32_t> execution_modes;
		uint32_t group_size[3] = { 0, 0, 0 };
		Scope global;
		Array<uint32_t> pointers;
		Array<Variable> variables;
		Array<Structure> structures;
		Array<Reference> references;
		Array<Function> functions;
		Map<String, Array<uint32_t>> function_names;	// the indices of the functions of a name, in order
		Array<uint32_t> opcodes;
		uint32_t num_targets = 1;
		uint32_t external_target = Maxu32;
		Map<uint32_t, Constant> constants;
		Map<String, uint32_t> type_targets;
		Map<uint32_t, uint32_t> target_indices;
		Map<uint32_t, Map<uint32_t, uint32_t>> target_decorations;
		Map<uint32_t, Target> targets;
		Map<uint32_t, Tensor> tensors;
		uint32_t function_offset = Maxu32;		// the first OpFunction in opcodes

		// the name tables, filled once by create
		Map<String, String> types;
		Map<String, String> internal_types;
		Set<const char*> internal_functions;
		Set<const char*> external_functions;
		Set<const char*> reserved_qualifiers;
		Map<const char*, uint32_t> format_names;
		Map<const char*, uint32_t> builtin_names;
		Map<const char*, uint32_t> storage_qualifiers;
		Map<const char*, uint32_t> structure_qualifiers;
		Map<const char*, uint32_t> decoration_qualifiers;
		Map<const char*, uint32_t> execution_qualifiers;
		Map<const char*, uint32_t> layout_qualifiers;

	private:
		/// The count of blanks and comments at s.
		static uint32_t skip_blanks(const char *s);
		/// The text of an expression up to one of the end characters outside brackets.
		static uint32_t read_expression(const char *s, String &text, const char *ends);

		Compiler(const Compiler&) = delete;
		Compiler &operator=(const Compiler&) = delete;

		void create_types();
		void create_tables();
		const char *get_stage_prefix() const;
		void add_debug_name(uint32_t id, const String &name, bool keep);
		void add_decorations(uint32_t id, const Map<uint32_t, uint32_t> &decorations);
	};

	// the entries of the expression parser's postfix list, by priority
	namespace CompilerExpression {

		enum Opcode : uint8_t {
			OpcodeUnknown = 0,
			OpcodeParentheses,
			OpcodeValue,
			OpcodeConstant,
			OpcodeFunction,
			OpcodeInternal,
			OpcodeExternal,
			OpcodeType,
			OpcodeStructure,
			OpcodeSwizzle,
			OpcodePreIncrement,
			OpcodePreDecrement,
			OpcodePostIncrement,
			OpcodePostDecrement,
			OpcodeNegate,
			OpcodeLogicalNot,
			OpcodeBitwiseNot,
			OpcodeMul,
			OpcodeDiv,
			OpcodeMod,
			OpcodeAdd,
			OpcodeSub,
			OpcodeShiftLeft,
			OpcodeShiftRight,
			OpcodeLessThan,
			OpcodeGreaterThan,
			OpcodeLessEqual,
			OpcodeGreaterEqual,
			OpcodeEqual,
			OpcodeNotEqual,
			OpcodeBitwiseAnd,
			OpcodeBitwiseXor,
			OpcodeBitwiseOr,
			OpcodeLogicalAnd,
			OpcodeLogicalXor,
			OpcodeLogicalOr,
			OpcodeSelect,
			OpcodeAssign,
			NumOpcodes,
		};

		extern const char *const names[NumOpcodes];
		extern const uint8_t priorities[NumOpcodes];

		/// The instructions of a binary operator by the left operand's format.
		struct Instructions {
			uint32_t float_opcode;
			uint32_t unsigned_opcode;
			uint32_t signed_opcode;
			uint32_t bool_opcode;
		};
		/// Indexed by Opcode - OpcodeMul, OpcodeMul to OpcodeLogicalOr (0: none).
		extern const Instructions instructions[OpcodeLogicalOr - OpcodeMul + 1];

		/// A compound assignment operator and its instructions by the destination's format (0: none).
		struct CompoundOperator {
			const char *text;
			uint32_t float_opcode;
			uint32_t signed_opcode;
			uint32_t unsigned_opcode;
			uint32_t bool_opcode;
		};
		constexpr uint32_t NumCompoundOperators = 12;
		extern const CompoundOperator compound_operators[NumCompoundOperators];

	} // namespace CompilerExpression

} // namespace Pelk
