// SPIR-V translator base: reads and analyses one module and produces source
// text through virtual hooks that the writers override. Writers register a
// prototype object under a format name; get(name) makes fresh translators.
#pragma once

#include <cstdint>

#include <core/PelkArray.h>
#include <core/PelkMap.h>
#include <core/PelkSet.h>
#include <core/PelkString.h>
#include <foundation/PelkShaderType.h>

namespace Pelk {

	class ShaderSpirv : public ShaderParameters {

		public:

			enum Flags : uint32_t {
				FlagNone = 0,
				FlagMSLIndirect = 1 << 0,
				NumFlags = 1,
			};

			using Iterator = Array<uint32_t>::ConstIterator;
			using Text = StringStack<64>;

			/// Name, storage class and decorations of one id or structure member.
			struct Attribute {
				String name;
				uint32_t storage = 0;
				Map<uint32_t, uint32_t> decorations;
			};

			/// One basic block, keyed by its OpLabel id.
			struct Block {
				uint32_t index = 0;
				uint32_t branch = 0;
				uint32_t opcodes = 0;
				uint32_t merge_id = 0;
				uint32_t true_id = 0;
				uint32_t false_id = 0;
				uint32_t condition_id = 0;
				uint32_t continue_id = 0;
				uint32_t for_loop_id = 0;
			};

			/// Function-local variables whose declaration is pending.
			using Variables = Map<Iterator, uint32_t>;

			ShaderSpirv();
			/// Registers this object as the prototype of the format name.
			explicit ShaderSpirv(const char *name);
			virtual ~ShaderSpirv();

			ShaderSpirv(const ShaderSpirv&) = delete;
			ShaderSpirv &operator=(const ShaderSpirv&) = delete;

			static bool check(const char *name);
			/// A new translator of the format (the base one for null); the caller deletes it.
			static ShaderSpirv *get(const char *name);

			// settings
			void setFlags(Flags f) { flags = f; }
			Flags getFlags() const { return flags; }
			bool hasFlag(Flags f) const { return ((flags & f) != 0); }
			bool hasFlags(Flags f) const { return ((flags & f) == f); }


			// results
			uint32_t getNumSamplers() const { return num_samplers; }
			uint32_t getNumTextures() const { return num_textures; }
			uint32_t getNumSurfaces() const { return num_surfaces; }
			uint32_t getNumUniforms() const { return num_uniforms; }
			uint32_t getNumStorages() const { return num_storages; }
			uint32_t getNumTracings() const { return num_tracings; }
			uint32_t getNumTexels() const { return num_texels; }
			uint32_t getNumTables() const { return num_tables; }

			const Array<String> &getExtensions() const { return extensions; }
			const Array<uint32_t> &getCapabilities() const { return capabilities; }
			const Array<uint32_t> &getOpcodes() const { return opcodes; }
			Array<uint32_t> &getOpcodes() { return opcodes; }
			uint32_t getNumTargets() const { return targets.size(); }

			/// Reads and analyses one module; false with one Error line when it is malformed.
			virtual bool load(const Array<uint32_t> &words);
			virtual String getSource() const;
			/// A fresh translator of the same class; the base has none.
			virtual ShaderSpirv *instance() const;

			// opcode classes and operand positions
			static bool is_type_opcode(uint32_t opcode);
			static bool is_target_opcode(uint32_t opcode);
			static bool is_array_opcode(uint32_t opcode);
			static bool is_unary_opcode(uint32_t opcode);
			static bool is_binary_opcode(uint32_t opcode);
			static bool is_image_opcode(uint32_t opcode);
			static bool is_internal_opcode(uint32_t opcode);
			static bool is_branch_opcode(uint32_t opcode);
			static uint32_t get_first_argument(uint32_t opcode);
			static uint32_t get_operands_argument(uint32_t opcode);

			/// The opcode (Maxu32 for an empty iterator) and the word count (0) of an instruction.
			static uint32_t get_opcode(const Iterator &it) { return (it) ? (it[0] & 0xffffu) : Maxu32; }
			static uint32_t get_size(const Iterator &it) { return (it) ? (it[0] >> 16) : 0; }
			/// Word k of the instruction, Maxu32 past its word count.
			static uint32_t get_word(const Iterator &it, uint32_t k) { return (k < get_size(it) && (it + (int32_t)k)) ? it[k] : Maxu32; }

		protected:

			// name hooks (operation and built-in names)
			virtual Text get_image_name(const Iterator &it) const;
			virtual Text get_unary_name(const Iterator &it) const;
			virtual Text get_binary_name(const Iterator &it) const;
			virtual Text get_internal_name(const Iterator &it) const;
			virtual Text get_external_name(const Iterator &it) const;
			virtual Text get_builtin_name(uint32_t builtin) const;
			virtual Text get_decoration_name(uint32_t decoration) const;

			// types, declarations and values
			virtual Text get_type(uint32_t id, const Attribute *attribute) const;
			virtual Text get_prefix(uint32_t id, const Attribute *attribute) const;
			virtual Text get_postfix(uint32_t id, const Attribute *attribute) const;
			virtual Text get_declaration(uint32_t id, const Attribute *attribute) const;
			virtual Text get_image_value(const Iterator &it, bool parentheses) const;
			virtual Text get_internal_value(const Iterator &it, bool parentheses) const;
			virtual Text get_external_value(const Iterator &it, bool parentheses) const;
			virtual Text get_argument_value(uint32_t id, bool parentheses) const;
			virtual Text get_value(uint32_t id, bool parentheses) const;
			virtual Text get_swizzle(uint32_t id, const char *swizzle) const;
			virtual Text get_assignment(const Iterator &it) const;

			// structured control flow
			virtual Text get_scope(const Iterator &it, uint32_t depth, Variables &variables) const;
			virtual Text get_merge(const Block *block, const Iterator &it, uint32_t depth, Variables &variables, const Block *parent) const;
			virtual Text get_block(uint32_t id, uint32_t depth, Variables &variables, const Block *parent) const;
			virtual Text get_flow(const Iterator &it, const String &indent) const;
			virtual String get_declarations() const;
			virtual String get_functions() const;

			// queries on the loaded module
			Iterator get_target(uint32_t id) const;
			Iterator get_target_type(uint32_t id) const;
			Iterator get_target_format(uint32_t id) const;
			Iterator get_target_variable(uint32_t id) const;
			const Attribute *get_target_attribute(uint32_t id) const;
			uint32_t get_target_builtin(uint32_t id) const;
			bool is_target_float(uint32_t id) const;
			bool is_target_signed(uint32_t id) const;
			bool is_target_unsigned(uint32_t id) const;
			uint32_t get_target_components(uint32_t id) const;
			bool is_output_argument(const Iterator &function, uint32_t id) const;

			/// The name of an id given by the module, or the generated "_<stage><id>"
			/// one, is kept only when it is an identifier of at most this length.
			enum { MaxNameLength = 255 };

			Flags flags = FlagNone;

			uint8_t num_samplers = 0;
			uint8_t num_textures = 0;
			uint8_t num_surfaces = 0;
			uint8_t num_uniforms = 0;
			uint8_t num_storages = 0;
			uint8_t num_tracings = 0;
			uint8_t num_texels = 0;
			uint8_t num_tables = 0;

			String entry_name;
			uint32_t entry_target = Maxu32;
			uint32_t source_language = Maxu32;
			uint32_t source_version = Maxu32;
			uint32_t execution_model = Maxu32;
			Map<uint32_t, uint32_t> execution_modes;
			uint32_t group_size[3] = { 1, 1, 1 };

			Array<String> extensions;
			Array<uint32_t> capabilities;
			Map<uint32_t, String> externals;

			Array<uint32_t> opcodes;
			Array<uint32_t> types;
			Array<uint32_t> targets;
			Array<uint16_t> counters;

			Array<uint32_t> globals;
			Array<uint32_t> inputs;
			Array<uint32_t> outputs;
			Array<uint32_t> uniforms;
			Array<uint32_t> payloads;
			Array<uint32_t> interfaces;
			Array<uint32_t> workgroups;
			Array<uint32_t> functions;

			Set<uint32_t> builtins;
			// the body writer marks loop headers and named values while it writes
			mutable Map<uint32_t, Block> blocks;
			Array<Attribute> attributes;
			Array<Array<Attribute>> members;
			Map<uint32_t, uint32_t> shadows;
			mutable Array<uint8_t> exports;

			/// Constructs nested deeper than this are left out of the text.
			enum { MaxNesting = 256 };
			/// Expressions nested deeper than this leave the module without text.
			enum { MaxExpression = 256 };

		protected:

			/// The checks and analysis of load().
			bool load_module(const Array<uint32_t> &words);

			/// The instruction at a word index of opcodes, empty for Maxu32.
			Iterator get_instruction(uint32_t index) const;
			/// The definition of an id, empty without one (no log line).
			Iterator find_target(uint32_t id) const;
			/// The definition of the id in word k of it, when that comes earlier in the module.
			Iterator find_earlier(const Iterator &it, uint32_t k) const;

			/// Counts one more expression; false with an Error line when the
			/// expressions nest too deep or grow past the module's budget.
			bool enter_value(uint32_t id) const;
			/// The Error line of an operand that is not defined before the value that
			/// uses it, written once; the text of the module is then empty.
			void invalid_operand(uint32_t operand, uint32_t id) const;
			void leave_value() const { expression--; }

		protected:

			// state of the body writer (writers with their own function heads reset it per function): labels written in the current function, open
			// constructs, open expressions and the values written so far
			mutable Set<uint32_t> written_labels;
			mutable uint32_t nesting = 0;
			mutable uint32_t expression = 0;
			mutable uint64_t num_values = 0;
			// an expression bound reached or an operand without its definition: its
			// Error line is written once, and getSource() returns no text
			mutable bool expression_failed = false;
			// the values whose texts are being written (one byte per id), and the innermost
			mutable Array<uint8_t> writing;
			mutable uint32_t writing_id = Maxu32;
			mutable uint32_t continue_loop = 0;
			// word positions of the loads and stores of each local of one function
			mutable Map<uint32_t, Array<uint32_t>> accesses;
			mutable uint32_t accesses_function = Maxu32;
			// the OpPhi assignments at the end of each predecessor label: phi << 32 | value
			mutable Map<uint32_t, Array<uint64_t>> moves;
			// the merge label of the loop whose condition blocks are written as
			// statements, and the block that leaves that loop or continues it
			mutable uint32_t condition_merge = 0;
			mutable const Block *condition_exit = nullptr;

			// text pieces shared by the body writer
			Text get_call(const Iterator &it) const;
			Text get_statement(const Iterator &it, const Text &value, uint32_t depth) const;
			Text get_local(uint32_t id, const Text &value, uint32_t depth) const;
			Text get_instruction_value(const Iterator &it, uint32_t id, bool parentheses) const;
			bool is_stored(const Iterator &variable) const;
			Iterator get_label(uint32_t id) const;
			Iterator find_function(const Iterator &it) const;
			Text get_phis(const Iterator &label) const;
			Text get_moves(uint32_t label, uint32_t depth) const;

			struct Loader;

			const char *get_stage_prefix() const;
	};

} // namespace Pelk
