// SPIR-V translator base: the neutral text of types, declarations and values,
// and the structured control flow of function bodies. Values without side
// effects are written inline where they are used; statements come from
// stores, calls, built-ins with effects, branches and named locals.
//
// The walk over blocks writes each label of a function once, so a merge that
// leads back into its construct cannot make it endless; constructs and
// expressions nested deeper than their limits and modules whose inline
// expressions grow past a budget are left out with one Error line.
#include <cstring>
#include <initializer_list>

#include <core/PelkLog.h>
#include <core/PelkSort.h>

#include "PelkShaderSpirv.h"
#include "PelkSpirv.h"

namespace Pelk {

	namespace SpirvText {

		// Opcodes, scopes, memory semantics bits and limits share one unscoped enum so that they
		// compare directly with words of the module. Some entries are the ends of ranges, such as
		// OpAtomicExchange to OpAtomicXor or OpGroupIAdd to OpGroupLast, and the code relies on
		// the opcodes between them having the same operand layout.
		enum : uint32_t {
			OpConstantTrue = 41,
			OpConstantFalse = 42,
			OpConstantComposite = 44,
			OpSpecConstantTrue = 48,
			OpSpecConstantFalse = 49,
			OpSpecConstant = 50,
			OpReturn = 253,
			OpPhi = 245,
			OpCopyLogical = 400,
			OpControlBarrier = 224,
			OpMemoryBarrier = 225,
			OpAtomicLoad = 227,
			OpAtomicStore = 228,
			OpAtomicExchange = 229,
			OpAtomicXor = 242,
			OpKill = 252,
			OpTerminateInvocation = 4416,
			OpIgnoreIntersectionKHR = 4448,
			OpTerminateRayKHR = 4449,
			OpImage = 100,
			OpImageRead = 98,
			OpImageWrite = 99,
			OpImageGather = 96,
			OpImageDrefGather = 97,
			OpImageSampleDrefImplicitLod = 89,
			OpImageSampleDrefExplicitLod = 90,
			OpImageSparseSampleImplicitLod = 305,
			OpImageSparseGather = 314,
			OpImageSparseDrefGather = 315,
			OpIAdd = 128,
			OpISub = 130,
			OpLogicalNot = 168,
			OpGroupElect = 333,
			OpGroupBallotBitCount = 342,
			OpGroupIAdd = 349,
			OpGroupLast = 364,
			OpGroupQuadSwap = 366,
			OpTypeCooperativeMatrixKHR = 4456,
			OpTypeRayQueryKHR = 4472,
			ScopeDevice = 1,
			ScopeWorkgroup = 2,
			ScopeSubgroup = 3,
			MemoryUniform = 0x40,
			MemoryWorkgroup = 0x100,
			MemoryImage = 0x800,
			DimCube = 3,
			// expressions written per module before the text is cut
			ValuesPerWord = 64,
			MinValues = 65536,
		};

		// decorations of the prefix in the order they are tried
		struct Decoration {
			uint32_t code;
			const char *name;
		};
		constexpr Decoration decorations[] = {
			{ 0, "relaxed_precision" }, { 1, "spec_id" }, { 2, "block" }, { 3, "buffer_block" }, { 4, "row_major" },
			{ 5, "column_major" }, { 6, "array_stride" }, { 7, "matrix_stride" }, { 11, "builtin" }, { 13, "noperspective" },
			{ 14, "flat" }, { 15, "patch" }, { 16, "centroid" }, { 17, "sample" }, { 19, "restrict" },
			{ 21, "volatile" }, { 22, "constant" }, { 23, "coherent" }, { 24, "readonly" }, { 25, "writeonly" },
			{ 26, "uniform" }, { 29, "stream" }, { 30, "location" }, { 31, "component" }, { 32, "index" },
			{ 33, "binding" }, { 34, "set" }, { 35, "offset" }, { 38, "align" }, { 5250, "passthrough" },
		};
		// Pins the length of the table, so adding or dropping a decoration has to change this
		// number too.
		static_assert(sizeof(decorations) / sizeof(decorations[0]) == 30);

		struct Storage {
			uint32_t code;
			const char *name;
		};
		// Storage classes by their code in the module. A class that is not listed adds no word to
		// the prefix.
		constexpr Storage storages[] = {
			{ 0, "constant" }, { 1, "input" }, { 2, "uniform" }, { 3, "output" }, { 4, "shared" }, { 6, "private" },
			{ 7, "function" }, { 9, "push" }, { 12, "storage" }, { 5328, "call" }, { 5329, "incall" }, { 5338, "ray" },
			{ 5339, "hit" }, { 5342, "inray" }, { 5402, "task" },
		};

		// Indexed by component number. The callers test or clamp the number below 4 first, because
		// selectors come straight from the module.
		const char *const components[] = { "x", "y", "z", "w" };

		// compound assignments by the operator that follows the target
		const char *const assignments[][2] = {
			{ " * ", " *= " }, { " / ", " /= " }, { " % ", " %= " }, { " + ", " += " }, { " - ", " -= " },
			{ " & ", " &= " }, { " ^ ", " ^= " }, { " | ", " |= " }, { " << ", " <<= " }, { " >> ", " >>= " },
		};

		// group operations inserted into the arithmetic group names
		const char *const operations[] = { nullptr, "Inclusive", "Exclusive", "Clustered", nullptr, nullptr, "PartitionedNV", "PartitionedInclusiveNV", "PartitionedExclusiveNV" };

		/// Replaces %l, %r and %v of an operator pattern.
		ShaderSpirv::Text expand(const String &pattern, const String &left, const String &right) {
			// With the pattern "%l + %r" and the operands a and b the result is "a + b". The extra
			// s++ skips the letter after the percent sign. Inserted operands are not scanned
			// again, so a modulo sign inside an operand stays as it is, and a percent sign before
			// any other character is copied.
			ShaderSpirv::Text ret;
			for(const char *s = pattern.get(); *s; s++) {
				if(s[0] == '%' && s[1] == 'l') ret += left, s++;
				else if(s[0] == '%' && s[1] == 'r') ret += right, s++;
				else if(s[0] == '%' && s[1] == 'v') ret += left, s++;
				else ret += *s;
			}
			return ret;
		}

		/// An unsigned constant: decimal below 65537, hexadecimal below the limit,
		/// above it the complement of the value within mask.
		void append_unsigned(String &text, uint64_t value, uint64_t limit, uint64_t mask, const char *suffix) {
			// 65536 is written as 65536, 65537 as 0x10001, and with the 32-bit limit and mask
			// 0xfffffffe becomes ~1 before the suffix. The mask is needed because a 32-bit value
			// arrives widened to 64 bits, and its complement would otherwise have the upper 32
			// bits set.
			if(value < 65537) {
				String::fromu64(text, value);
			} else if(value < limit) {
				text += "0x";
				String::fromu64(text, value, 16);
			} else {
				text += "~";
				String::fromu64(text, ~value & mask);
			}
			text += suffix;
		}

		/// name(values of the words), the values given by value(k).
		template <class Value> ShaderSpirv::Text call(const String &name, std::initializer_list<uint32_t> words, const Value &value) {
			ShaderSpirv::Text ret(name);
			ret += "(";
			for(uint32_t k : words) {
				// The opening parenthesis as last character marks that no argument has been
				// written yet.
				if(ret.back() != '(') ret += ", ";
				ret += value(k);
			}
			ret += ")";
			return ret;
		}

		/// Text with every before replaced by after.
		ShaderSpirv::Text replace(const String &text, const char *before, const char *after) {
			return ShaderSpirv::Text(text.replace(before, after));
		}

		/// Counts a nesting level for the lifetime of the object.
		struct Level {
			// Holds a reference to the caller's counter, so the counter falls again on whichever
			// path leaves the scope. The counter must outlive the object.
			explicit Level(uint32_t &l) : level(l) { level++; }
			~Level() { level--; }
			uint32_t &level;
		};

	} // namespace SpirvText

	/*
	 * types and declarations
	 */

	ShaderSpirv::Text ShaderSpirv::get_type(uint32_t id, const Attribute*) const {
		// The id may be a value, a pointer or a type, since get_target_type resolves all three. An
		// id without a type gives empty text, which callers take as a sign to write nothing.
		Iterator type = get_target_type(id);
		uint32_t opcode = get_opcode(type);
		Text ret;
		switch(opcode) {
			case Maxu32: return ret;
			case Spirv::OpTypeVoid: ret = "void"; break;
			case Spirv::OpTypeBool: ret = "b32"; break;
			case Spirv::OpTypeInt:
				ret = (get_word(type, 3) == 1) ? "i" : "u";
				String::fromu32(ret, get_word(type, 2));
				break;
			case Spirv::OpTypeFloat:
				ret = "f";
				String::fromu32(ret, get_word(type, 2));
				break;
			case Spirv::OpTypeVector:
			case Spirv::OpTypeMatrix: {
				Iterator element = find_earlier(type, 2);
				// The element must be defined earlier than the vector or matrix. The recursion
				// below depends on it: a type that named itself as its element would otherwise
				// recurse without end.
				if(!element) break;
				// the base's names compose: f32v4m4 is a matrix of f32v4 columns
				ret = ShaderSpirv::get_type(get_word(type, 2), nullptr);
				ret += (opcode == Spirv::OpTypeVector) ? "v" : "m";
				String::fromu32(ret, get_word(type, 3));
				break;
			}
			case Spirv::OpTypeImage: {
				Iterator sampled = find_earlier(type, 2);
				// Only integer images carry a letter, so a sampled 2D image of signed integers is
				// itexture2D and one of floats is texture2D. A 1 in word 7 means the image is used
				// with a sampler; other values give an image name. Dimension and suffixes follow
				// in a fixed order, as in textureCubeArrayShadow.
				if(get_opcode(sampled) == Spirv::OpTypeInt) ret = (get_word(sampled, 3) == 1) ? "i" : "u";
				ret += (get_word(type, 7) == 1) ? "texture" : "image";
				switch(get_word(type, 3)) {
					case 0: ret += "1D"; break;
					case 1: ret += "2D"; break;
					case 2: ret += "3D"; break;
					case SpirvText::DimCube: ret += "Cube"; break;
					case Spirv::DimBuffer: ret += "Buffer"; break;
					default: break;
				}
				if(get_word(type, 5) == 1) ret += "Array";
				if(get_word(type, 4) == 1) ret += "Shadow";
				if(get_word(type, 6) == 1) ret += "MS";
				break;
			}
			case Spirv::OpTypeSampler:
				// Looked up by the id of the sampler type, so all values of one sampler type share
				// the same name.
				ret = (shadows.find(get_word(type, 1))) ? "samplerShadow" : "sampler";
				break;
			case Spirv::OpTypeSampledImage:
				if(!find_earlier(type, 2)) break;
				// A combined sampler takes the name of its image: texture2D becomes sampler2D, and
				// the letter of an integer image stays in front.
				ret = SpirvText::replace(get_type(get_word(type, 2), nullptr), "texture", "sampler");
				break;
			case Spirv::OpTypeArray:
			case Spirv::OpTypeRuntimeArray:
				// The name of an array is that of its element. Whoever declares or constructs the
				// array adds the sizes, as get_declaration and get_local do.
				if(!find_earlier(type, 2)) break;
				ret = get_type(get_word(type, 2), nullptr);
				break;
			case Spirv::OpTypeStruct:
				ret = attributes[get_word(type, 1)].name;
				break;
			case SpirvText::OpTypeCooperativeMatrixKHR:
				if(!find_earlier(type, 2)) break;
				ret = "tensor<";
				ret += get_type(get_word(type, 2), nullptr);
				ret += ",";
				// Words 4 and 5 are ids of constants, so the two sizes go through get_value. Word
				// 3, the scope, is left out of the name.
				ret += get_value(get_word(type, 4), false);
				ret += ",";
				ret += get_value(get_word(type, 5), false);
				ret += ">";
				break;
			case SpirvText::OpTypeRayQueryKHR: ret = "rayQueryEXT"; break;
			case Spirv::OpTypeAccelerationStructureKHR: ret = "accelerationStructureEXT"; break;
			default:
				Log::printf(Log::Error, "ShaderSpirv::get_type(): unknown opcode %u\n", opcode);
				break;
		}
		return ret;
	}

	ShaderSpirv::Text ShaderSpirv::get_prefix(uint32_t id, const Attribute *attribute) const {
		// Joins the storage name and the decorations in table order, giving for example "[uniform,
		// binding = 2, set = 0] ". The trailing blank belongs to the result, so a caller can
		// append the type at once. With nothing to say the text is empty rather than a pair of
		// brackets.
		if(id >= attributes.size()) return Text();
		const Attribute &own = attributes[id];
		if(!attribute) attribute = &own;
		Text ret;
		for(const SpirvText::Storage &storage : SpirvText::storages) {
			if(storage.code == attribute->storage) ret = storage.name;
		}
		for(const SpirvText::Decoration &decoration : SpirvText::decorations) {
			auto it = attribute->decorations.find(decoration.code);
			// A decoration on the passed attribute, such as that of a structure member, wins over
			// one on the id itself.
			if(!it) it = own.decorations.find(decoration.code);
			if(!it) continue;
			if(!ret.empty()) ret += ", ";
			ret += decoration.name;
			// Maxu32 marks a decoration without a literal, which is written as its bare name.
			if(it->data != Maxu32) {
				ret += " = ";
				String::fromu32(ret, it->data);
			}
		}
		if(ret.empty()) return ret;
		Text wrapped("[");
		wrapped += ret;
		wrapped += "] ";
		return wrapped;
	}

	ShaderSpirv::Text ShaderSpirv::get_postfix(uint32_t, const Attribute*) const {
		// The neutral text has nothing after a name. The callers still append this after
		// variables, structures and function headers.
		return Text();
	}

	// Writes one of three forms: an array as its element's declaration plus sizes, a plain type or
	// the use of a known structure as prefix, type and name, and a block or structure definition
	// with all its members. The attribute supplies the name; it is the id's own unless a caller
	// passes another, as happens for structure members. The final semicolon is left to the caller.
	ShaderSpirv::Text ShaderSpirv::get_declaration(uint32_t id, const Attribute *attribute) const {
		Iterator type = get_target_type(id);
		uint32_t opcode = get_opcode(type);
		if(!type) {
			Log::printf(Log::Error, "ShaderSpirv::get_declaration(): unknown opcode %u\n", get_opcode(find_target(id)));
			return Text();
		}
		const Attribute &own = attributes[id];
		if(!attribute) attribute = &own;
		Text ret;
		if(is_array_opcode(opcode)) {
			// GLSL reads nested sizes outermost first: a[2][3] is two arrays of three
			Text sizes;
			uint32_t element = id;
			for(Iterator it = type; is_array_opcode(get_opcode(it)); it = get_target_type(element)) {
				if(!find_earlier(it, 2)) return ret;
				sizes += "[";
				if(get_opcode(it) == Spirv::OpTypeArray) sizes += get_value(get_word(it, 3), false);
				sizes += "]";
				// From here on the element is a type id, not the variable. For an array of 2
				// arrays of 3 the loop collects "[2][3]" and then declares the innermost element,
				// while the attribute carries the variable's name through the recursion.
				element = get_word(it, 2);
			}
			ret = get_declaration(element, attribute);
			if(ret.empty()) return ret;
			ret += sizes;
			return ret;
		}
		if(opcode != Spirv::OpTypeStruct) {
			ret = get_prefix(id, attribute);
			ret += get_type(id, attribute);
			ret += " ";
			ret += attribute->name;
			ret += get_postfix(id, attribute);
			return ret;
		}
		uint32_t structure = get_word(type, 1);
		const String &name = attributes[structure].name;
		auto is_interface = [](uint32_t storage) {
			return (storage == Spirv::StorageUniform || storage == Spirv::StorageStorageBuffer || storage == Spirv::StorageInput || storage == Spirv::StorageOutput);
		};
		// The names agree when the id is declared under its own attribute. They usually differ
		// when a member's type is declared with the member's attribute, and that is how a nested
		// structure comes to be written by name instead of being spelled out again.
		bool same = (attribute->name == own.name);
		bool interface = (is_interface(own.storage) || is_interface(attribute->storage));
		// Locals and workgroup variables refer to a structure by name, and so do members outside
		// an interface. The remaining cases go on to write the body between braces.
		if(own.storage == Spirv::StorageFunction || own.storage == Spirv::StorageWorkgroup || (!same && !interface)) {
			ret = get_prefix(id, attribute);
			ret += name;
			ret += " ";
			ret += attribute->name;
			ret += get_postfix(id, attribute);
			return ret;
		}
		ret = get_prefix(structure, attribute);
		if(!interface) ret += "struct ";
		ret += name;
		ret += get_postfix(structure, attribute);
		ret += " {\n";
		Iterator it = find_target(structure);
		const Array<Attribute> &fields = members[structure];
		// Member types start at word 2 of the structure type, so member i is word 2 + i. The
		// second bound keeps a longer list of member attributes from reading past the instruction.
		for(uint32_t i = 0; i < fields.size() && i + 2 < get_size(it); i++) {
			// a member of its own structure type cannot be written
			uint32_t member = get_word(it, 2 + i);
			if(!find_earlier(it, 2 + i)) continue;
			Text declaration = get_declaration(member, &fields[i]);
			if(declaration.empty()) continue;
			ret += declaration;
			ret += ";\n";
		}
		ret += "}";
		// A structure type declared for itself has the name of the structure and gets no instance
		// name. A variable of a block type adds its own name after the brace.
		if(!attribute->name.empty() && attribute->name != name) {
			ret += " ";
			ret += attribute->name;
		}
		return ret;
	}

	String ShaderSpirv::get_declarations() const {
		String ret;
		// a structure laid out for a block and its plain twin share their name: declared once
		Set<String> structures;
		// The order of the lists is the order of the text. Globals come first, so structures
		// listed there stand before the interface variables that may use them.
		for(const Array<uint32_t> *list : { &globals, &uniforms, &inputs, &outputs, &payloads, &workgroups }) {
			for(uint32_t id : *list) {
				if(get_opcode(find_target(id)) == Spirv::OpTypeStruct) {
					if(structures.find(attributes[id].name)) continue;
					structures.append(attributes[id].name);
				}
				Text declaration = get_declaration(id, nullptr);
				if(declaration.empty()) continue;
				ret += declaration;
				// a private global keeps the initializer of its variable
				Iterator variable = find_target(id);
				if(list == &globals && get_opcode(variable) == Spirv::OpVariable && get_size(variable) > 4 && find_earlier(variable, 4)) {
					Text value = get_value(get_word(variable, 4), false);
					if(!value.empty()) {
						ret += " = ";
						ret += value;
					}
				}
				ret += ";\n";
			}
		}
		return ret;
	}

	/*
	 * values
	 */

	ShaderSpirv::Text ShaderSpirv::get_value(uint32_t id, bool parentheses) const {
		Iterator it = find_target(id);
		if(!it) return Text();
		if(exports[id]) return Text(attributes[id].name);
		// a value inside its own text: an operand that is no earlier value
		if(writing.size() != targets.size()) writing.resize(targets.size(), (uint8_t)0);
		// The flag is set while the text of this id is being built. Meeting it again means the
		// value is part of its own expression, which would recurse without end.
		if(writing[id]) {
			invalid_operand(id, writing_id);
			return Text();
		}
		// Entered before the flag is set, so a refusal leaves nothing to undo. From here on
		// enter_value and leave_value must stay paired, and writing_id is put back to the
		// enclosing value for its error messages.
		if(!enter_value(id)) return Text();
		uint32_t outer = writing_id;
		writing[id] = 1;
		writing_id = id;
		Text ret = get_instruction_value(it, id, parentheses);
		writing[id] = 0;
		writing_id = outer;
		leave_value();
		return ret;
	}

	bool ShaderSpirv::enter_value(uint32_t id) const {
		// inline expressions copy their operands' texts: bounded nesting and count,
		// reported once however many paths of the expressions reach a bound
		if(expression >= MaxExpression) {
			if(!expression_failed) Log::printf(Log::Error, "ShaderSpirv::get_value(): expression too deep %u\n", id);
			expression_failed = true;
			return false;
		}
		// A module of 1000 words may write 1000 * 64 + 65536 = 129536 values. The sum is made in
		// 64 bits so that a large module cannot wrap it. The fixed part lets a small module that
		// shares values heavily still be written.
		uint64_t max_values = (uint64_t)opcodes.size() * SpirvText::ValuesPerWord + SpirvText::MinValues;
		if(num_values >= max_values) {
			if(!expression_failed) Log::printf(Log::Error, "ShaderSpirv::get_value(): expressions too large\n");
			expression_failed = true;
			return false;
		}
		num_values++;
		expression++;
		return true;
	}

	void ShaderSpirv::invalid_operand(uint32_t operand, uint32_t id) const {
		// an instruction that uses its own result is reached by every path to it
		if(!expression_failed) Log::printf(Log::Error, "ShaderSpirv::get_value(): invalid operand %u of %u\n", operand, id);
		expression_failed = true;
	}

	// Opcodes with a form of their own are handled in the switch. The rest are tried as unary,
	// binary, image and internal instructions in that order, and the order matters because
	// OpLogicalNot is listed both as unary and as internal.
	ShaderSpirv::Text ShaderSpirv::get_instruction_value(const Iterator &it, uint32_t id, bool parentheses) const {
		uint32_t opcode = get_opcode(it);
		uint32_t size = get_size(it);
		Text ret;
		// operands are values defined earlier in the module (a function's blocks
		// follow their dominators), so a cycle of ids has no text
		auto operand = [&](uint32_t k, bool p) -> Text {
			// Tested here, before recursing, so that the error line names both the operand and the
			// instruction that uses it.
			if(!find_earlier(it, k)) {
				invalid_operand(get_word(it, k), id);
				return Text();
			}
			return get_value(get_word(it, k), p);
		};
		// the vectors and components that components of vectors come from, through
		// the unnamed shuffles they read, so that a chain of swizzles is one: the
		// latest shuffle read is stepped through for all its components at once, and
		// each step goes to an earlier instruction (Maxu32 vectors stay)
		auto follow = [&](uint32_t *vectors, uint32_t *components, uint32_t count) {
			bool done[16] = {};
			while(true) {
				uint32_t current = Maxu32, latest = 0;
				for(uint32_t i = 0; i < count && i < 16; i++) {
					uint32_t vector = vectors[i];
					// Components already settled, undefined ones and ones already on the chosen
					// shuffle are passed over. Taking the latest shuffle first means that no
					// component can arrive at it again after it was stepped through, since all
					// operands lie earlier.
					if(done[i] || vector == Maxu32 || vector == current) continue;
					uint32_t position = (vector < targets.size()) ? targets[vector] : Maxu32;
					if(position >= opcodes.size() || (opcodes[position] & 0xffffu) != Spirv::OpVectorShuffle || exports[vector]) done[i] = true;
					else if(current == Maxu32 || position > latest) current = vector, latest = position;
				}
				if(current == Maxu32) return;
				Iterator shuffle = find_target(current);
				Iterator type = (find_earlier(shuffle, 3)) ? get_target_type(get_word(shuffle, 3)) : Iterator();
				uint32_t first = (get_opcode(type) == Spirv::OpTypeVector) ? get_word(type, 3) : 0;
				for(uint32_t i = 0; i < count && i < 16; i++) {
					if(done[i] || vectors[i] != current) continue;
					// Selectors count through both operands in one sequence. If the first vector
					// has 3 components, selector 4 is not below 3, so it picks operand word 4 and
					// component 4 - 3 = 1 of the second vector.
					uint32_t selector = get_word(shuffle, 5 + components[i]), k = (selector < first) ? 3 : 4;
					// An undefined selector, a first operand that is no vector or an operand that
					// is not defined earlier stops the component at this shuffle, whose own text
					// is then used.
					if(first == 0 || selector == Maxu32 || !find_earlier(shuffle, k)) {
						done[i] = true;
						continue;
					}
					vectors[i] = get_word(shuffle, k);
					components[i] = (selector < first) ? selector : selector - first;
				}
			}
		};
		switch(opcode) {
			case Spirv::OpVariable:
			case Spirv::OpFunctionParameter:
				return Text(attributes[id].name);
			// a specialization constant is written as its default, the value the device takes
			case SpirvText::OpConstantTrue:
			case SpirvText::OpSpecConstantTrue: return Text("true");
			case SpirvText::OpConstantFalse:
			case SpirvText::OpSpecConstantFalse: return Text("false");
			case SpirvText::OpSpecConstant:
			case Spirv::OpConstant: {
				Iterator type = find_earlier(it, 1);
				uint32_t type_opcode = get_opcode(type), width = get_word(type, 2);
				uint32_t low = get_word(it, 3), high = (size > 4) ? get_word(it, 4) : 0;
				if(size < 4) break;
				if(type_opcode == Spirv::OpTypeFloat && width == 32) {
					float value;
					// The module stores the bits of the number, so they are copied into a float
					// rather than converted.
					memcpy(&value, &low, 4);
					String::fromf64(ret, value, 12, true, true);
				} else if(type_opcode == Spirv::OpTypeFloat && width == 64) {
					uint64_t bits = ((uint64_t)high << 32) | low;
					double value;
					memcpy(&value, &bits, 8);
					ret = get_type(get_word(it, 1), nullptr);
					ret += "(";
					String::fromf64(ret, value, 18, true, true);
					ret += ")";
				} else if(type_opcode == Spirv::OpTypeFloat && width == 16) {
					// half to float: sign, exponent and mantissa moved to their places
					uint32_t sign = (low >> 15) & 1, exponent = (low >> 10) & 0x1f, mantissa = low & 0x3ff;
					// For 0xc000 the sign is 1, the exponent 16 and the mantissa 0, so the value
					// is 1.0 * 65536 / 32768 = 2 and is written negative. Exponent 0 holds the
					// subnormal numbers in steps of 2 to the power of -24, exponent 31 infinity
					// and NaN.
					double value = (exponent == 0) ? mantissa / 16777216.0 : (exponent == 31) ? ((mantissa) ? 0.0 / 0.0 : 1.0 / 0.0) : (1.0 + mantissa / 1024.0) * (double)(1u << exponent) / 32768.0;
					ret = get_type(get_word(it, 1), nullptr);
					ret += "(";
					String::fromf64(ret, (sign) ? -value : value, 6, true, true);
					ret += ")";
				} else if(type_opcode == Spirv::OpTypeInt && width == 32) {
					if(get_word(type, 3) == 1) {
						String::fromi32(ret, (int32_t)low);
					} else {
						SpirvText::append_unsigned(ret, low, 0xfffffc00u, 0xffffffffu, "u");
					}
				} else if(type_opcode == Spirv::OpTypeInt && width == 64) {
					uint64_t value = ((uint64_t)high << 32) | low;
					if(get_word(type, 3) == 1) {
						String::fromi64(ret, (int64_t)value);
						ret += "l";
					} else {
						SpirvText::append_unsigned(ret, value, 0xfffffffffffffc00ull, ~0ull, "ul");
					}
				} else if(type_opcode == Spirv::OpTypeInt && width == 16) {
					if(get_word(type, 3) == 1) {
						// The cast extends the sign: a low half of 0xffff is written as -1,
						// whatever the upper half of the word holds.
						String::fromi32(ret, (int16_t)(low & 0xffff));
					} else {
						// The complement is taken in 32 bits: 5 is written as ~4294967290u, which
						// evaluates to 5 again.
						ret = "~";
						String::fromu32(ret, ~(low & 0xffff));
						ret += "u";
					}
				} else {
					Log::printf(Log::Error, "ShaderSpirv::get_value(): unknown Constant format %u %u\n", type_opcode, width);
				}
				return ret;
			}
			case SpirvText::OpConstantComposite:
			case Spirv::OpCompositeConstruct: {
				Iterator type = get_target_type(get_word(it, 1));
				ret = get_type(get_word(it, 1), nullptr);
				// get_type names the element of an array only, so the size in brackets is added
				// here before the arguments.
				if(get_opcode(type) == Spirv::OpTypeArray) {
					ret += "[";
					ret += get_value(get_word(type, 3), false);
					ret += "]";
				} else if(get_opcode(type) == Spirv::OpTypeRuntimeArray) {
					ret += "[]";
				}
				// Constituents that are all the same id are written once, so a vector of four
				// times x reads f32v4(x). The test compares ids, not values: two constants that
				// are equal but have different ids are both written. A matrix keeps all its
				// columns, because a single argument would not stand for them.
				bool splat = (get_opcode(type) != Spirv::OpTypeMatrix && size > 3);
				for(uint32_t k = 4; k < size; k++) splat = (splat && get_word(it, k) == get_word(it, 3));
				ret += "(";
				for(uint32_t k = 3; k < ((splat) ? 4 : size); k++) {
					if(k > 3) ret += ", ";
					ret += operand(k, false);
				}
				ret += ")";
				return ret;
			}
			case Spirv::OpFunctionCall:
				return get_call(it);
			case Spirv::OpLoad:
			case Spirv::OpCopyObject:
			case SpirvText::OpCopyLogical:
			case SpirvText::OpImage:
				// These instructions have no text of their own; the operand's text stands for
				// their result, so a load reads as the variable or access path it loads from.
				return operand(3, false);
			case Spirv::OpAccessChain: {
				ret = operand(3, false);
				// The type is followed alongside the text, one level for each index, because the
				// index alone does not tell whether it is a member, an element or a component. A
				// path may come out as light.colors[2].x.
				Iterator type = get_target_type(get_word(it, 3));
				for(uint32_t k = 4; k < size && type; k++) {
					uint32_t index = get_word(it, k);
					Iterator constant = find_target(index);
					uint32_t type_opcode = get_opcode(type);
					bool is_constant = (get_opcode(constant) == Spirv::OpConstant);
					if(type_opcode == Spirv::OpTypeStruct) {
						uint32_t structure = get_word(type, 1), member = get_word(constant, 3);
						// A structure can only be indexed by a constant, and the member must exist
						// both in the list of names and among the words of the type. Otherwise the
						// whole path is dropped, since a partial one would name a different
						// object.
						if(!is_constant || member >= members[structure].size() || member + 2 >= get_size(type)) {
							Log::printf(Log::Error, "ShaderSpirv::get_value(): unknown AccessChain structure index\n");
							return Text();
						}
						// No dot is added when the base has empty text, as for a block without an
						// instance name, or when it already ends in a dot or an arrow.
						if(!ret.empty() && ret.back() != '.' && ret.back() != '>') ret += ".";
						ret += members[structure][member].name;
						type = find_earlier(type, 2 + member);
					} else if(type_opcode == Spirv::OpTypeMatrix || is_array_opcode(type_opcode)) {
						ret += "[";
						// The marker goes around the index itself, and only for arrays; a matrix
						// index is written plainly.
						if(is_array_opcode(type_opcode) && attributes[index].decorations.find(Spirv::DecorationNonUniform)) {
							ret += get_decoration_name(Spirv::DecorationNonUniform);
							ret += "(";
							ret += operand(k, false);
							ret += ")";
						} else {
							ret += operand(k, false);
						}
						ret += "]";
						type = find_earlier(type, 2);
					} else if(type_opcode == Spirv::OpTypeVector) {
						uint32_t component = get_word(constant, 3);
						// A constant component below 4 becomes a letter, any other index stays in
						// brackets.
						if(is_constant && component < 4) {
							ret += ".";
							ret += SpirvText::components[component];
						} else {
							ret += "[";
							ret += operand(k, false);
							ret += "]";
						}
						type = find_earlier(type, 2);
					} else {
						Log::printf(Log::Error, "ShaderSpirv::get_value(): unknown AccessChain type %u\n", type_opcode);
						return Text();
					}
				}
				return ret;
			}
			case Spirv::OpCompositeExtract: {
				uint32_t composite = get_word(it, 3);
				Iterator type = get_target_type(composite);
				// One component of an unnamed vector is traced back through the shuffles that made
				// it. Component 0 of a shuffle that takes z and w of v is written v.z, without the
				// shuffle in between.
				if(size == 5 && get_opcode(type) == Spirv::OpTypeVector && composite < exports.size() && !exports[composite] && get_word(it, 4) < 4) {
					// The operand is known to be invalid here; asking for it reports the error and
					// returns empty text.
					if(!find_earlier(it, 3)) return operand(3, true);
					uint32_t vector = composite, component = get_word(it, 4);
					follow(&vector, &component, 1);
					return get_swizzle(vector, SpirvText::components[(component < 4) ? component : 3]);
				}
				ret = operand(3, true);
				for(uint32_t k = 4; k < size; k++) {
					uint32_t index = get_word(it, k), type_opcode = get_opcode(type);
					if(type_opcode == Spirv::OpTypeVector && index < 4) {
						ret += ".";
						ret += SpirvText::components[index];
						// A component has no parts, so with the type cleared any further index
						// ends in the error below.
						type = Iterator();
					} else if(type_opcode == Spirv::OpTypeMatrix || is_array_opcode(type_opcode)) {
						ret += "[";
						String::fromu32(ret, index);
						ret += "]";
						type = find_earlier(type, 2);
					} else if(type_opcode == Spirv::OpTypeStruct && index < members[get_word(type, 1)].size() && index + 2 < get_size(type)) {
						ret += ".";
						ret += members[get_word(type, 1)][index].name;
						type = find_earlier(type, 2 + index);
					} else {
						Log::printf(Log::Error, "ShaderSpirv::get_value(): unknown CompositeExtract type\n");
						return Text();
					}
				}
				return ret;
			}
			case Spirv::OpVectorShuffle: {
				// every selector to the vector it comes from through the shuffles before
				uint32_t count = get_target_components(get_word(it, 3));
				ArrayStack<uint32_t, 16> vectors, components;
				for(uint32_t k = 5; k < size; k++) {
					uint32_t selector = get_word(it, k), vector = Maxu32, component = 0;
					if(selector != Maxu32) {
						uint32_t source = (selector < count) ? 3 : 4;
						// As above, this call reports the invalid operand, and the shuffle gets no
						// text.
						if(!find_earlier(it, source)) return operand(source, true);
						vector = get_word(it, source);
						component = (selector < count) ? selector : selector - count;
					}
					vectors.append(vector);
					components.append(component);
				}
				follow(vectors.get(), components.get(), vectors.size());
				// an undefined selector takes the first component of a neighbour's vector
				for(uint32_t i = 0; i < vectors.size(); i++) {
					if(vectors[i] != Maxu32) continue;
					// The distance j grows from 1, so the nearest defined neighbour is taken, the
					// left one first at equal distance. With an undefined selector followed by
					// v.z, the first becomes v.x and both join one run.
					for(uint32_t j = 1; j <= vectors.size() && vectors[i] == Maxu32; j++) {
						if(i >= j && vectors[i - j] != Maxu32) vectors[i] = vectors[i - j];
						else if(i + j < vectors.size() && vectors[i + j] != Maxu32) vectors[i] = vectors[i + j];
					}
					// Nothing in the shuffle is defined, so the first operand stands in to give
					// the text some vector.
					if(vectors[i] == Maxu32) vectors[i] = get_word(it, 3);
				}
				// runs of selectors from one vector; each run asks for its vector's text, so
				// that the expression budget bounds the text however the runs share vectors
				Text text;
				uint32_t runs = 0;
				// Take components x and y of a two-component a, followed by x of a wider b. The
				// first run covers a whole in order and is written a, the second b.x, and the
				// result is f32v3(a, b.x). A shuffle that ends as one run needs no constructor and
				// reads like a.zyx.
				for(uint32_t i = 0, j = 0; i < vectors.size(); i = j) {
					uint32_t vector = vectors[i];
					j = i + 1;
					while(j < vectors.size() && vectors[j] == vector) j++;
					Text value = get_value(vector, true);
					// a run of a whole vector in order needs no letters
					Iterator type = get_target_type(vector);
					bool whole = (get_opcode(type) == Spirv::OpTypeVector && get_word(type, 3) == j - i);
					for(uint32_t k = i; k < j && whole; k++) whole = (components[k] == k - i);
					if(runs++) text += ", ";
					text += value;
					if(!whole) {
						text += ".";
						for(uint32_t k = i; k < j; k++) text += SpirvText::components[(components[k] < 4) ? components[k] : 3];
					}
				}
				if(runs < 2) return text;
				ret = get_type(get_word(it, 1), nullptr);
				ret += "(";
				ret += text;
				ret += ")";
				return ret;
			}
			case Spirv::OpSelect: {
				uint32_t condition = 3;
				Iterator composite = find_earlier(it, 3);
				uint32_t composite_opcode = get_opcode(composite);
				Text condition_text;
				// A vector select often has one boolean repeated as its condition. If all
				// constituents are the same id, that scalar is used, so the text reads c ? a : b.
				// Otherwise the condition is written as the vector it is.
				if(composite_opcode == Spirv::OpCompositeConstruct || composite_opcode == SpirvText::OpConstantComposite) {
					bool same = (get_size(composite) > 3);
					for(uint32_t k = 4; k < get_size(composite); k++) same = (same && get_word(composite, k) == get_word(composite, 3));
					if(same && find_earlier(composite, 3)) condition_text = get_value(get_word(composite, 3), true);
				}
				if(condition_text.empty()) condition_text = operand(condition, true);
				if(parentheses) ret = "(";
				ret += condition_text;
				ret += " ? ";
				ret += operand(4, true);
				ret += " : ";
				ret += operand(5, true);
				if(parentheses) ret += ")";
				return ret;
			}
			case Spirv::OpExtInst:
				return get_external_value(it, parentheses);
			default:
				break;
		}
		bool vector = (get_opcode(get_target_type(get_word(it, 1))) == Spirv::OpTypeVector);
		// A logical not of a vector is left to the internal instructions further down, which write
		// a function call; the operator form is for scalars.
		if(is_unary_opcode(opcode) && !(opcode == SpirvText::OpLogicalNot && vector)) {
			Text pattern = get_unary_name(it);
			if(pattern.empty()) return pattern;
			Text value = operand(3, true);
			// a negation of a negation is the inner value
			if(!value.empty() && value[0] == pattern[0]) return Text(value.get() + 1);
			return SpirvText::expand(pattern, value, Text());
		}
		if(is_binary_opcode(opcode)) {
			Text pattern = get_binary_name(it);
			if(pattern.empty()) return pattern;
			// A pattern with a parenthesis is a function call such as "f(%l, %r)": its operands
			// are separated by the call and need no parentheses. In an operator pattern both
			// operands get them, which keeps the grouping without any precedence rules.
			bool function = (pattern.find('(') != Maxu32);
			Text left = operand(3, !function), right = operand(4, !function);
			if(parentheses && !function) ret = "(";
			ret += SpirvText::expand(pattern, left, right);
			if(parentheses && !function) ret += ")";
			return ret;
		}
		if(is_image_opcode(opcode)) return get_image_value(it, parentheses);
		if(is_internal_opcode(opcode)) return get_internal_value(it, parentheses);
		Log::printf(Log::Error, "ShaderSpirv::get_value(): unknown opcode %u\n", opcode);
		return Text();
	}

	ShaderSpirv::Text ShaderSpirv::get_argument_value(uint32_t id, bool parentheses) const {
		return get_value(id, parentheses);
	}

	ShaderSpirv::Text ShaderSpirv::get_call(const Iterator &it) const {
		Text ret(attributes[get_word(it, 3) < attributes.size() ? get_word(it, 3) : 0].name);
		ret += "(";
		for(uint32_t k = 4; k < get_size(it); k++) {
			if(k > 4) ret += ", ";
			ret += get_argument_value(get_word(it, k), false);
		}
		ret += ")";
		return ret;
	}

	// If the swizzle picks exactly one constituent of a constructed vector, that constituent is
	// returned instead of the whole construction. For f32v4(v, s) with a three-component v, "xyz"
	// starts at position 0 with length 3 and gives v, while "w" starts at position 3 and gives s.
	// "z" fits no constituent, so the letters are appended to the full text.
	ShaderSpirv::Text ShaderSpirv::get_swizzle(uint32_t id, const char *swizzle) const {
		Iterator it = find_target(id);
		uint32_t opcode = get_opcode(it);
		uint32_t length = (uint32_t)strlen(swizzle);
		if((opcode == Spirv::OpCompositeConstruct || opcode == SpirvText::OpConstantComposite) && length >= 1 && length <= 3) {
			for(uint32_t k = 3, position = 0; k < get_size(it) && position < 4; k++) {
				uint32_t constituent = get_word(it, k);
				uint32_t count = get_target_components(constituent);
				if(count == length && position + length <= 4 && !strncmp(swizzle, &"xyzw"[position], length) && find_earlier(it, k)) return get_value(constituent, true);
				position += count;
			}
		}
		Text ret = get_value(id, true);
		ret += ".";
		ret += swizzle;
		return ret;
	}

	// Compares the texts of target and value to shorten the statement: i = i + 1 becomes i++, and
	// a = a * b becomes a *= b. Only the text up to the semicolon is returned, so that the same
	// result can serve as a for loop's third clause.
	ShaderSpirv::Text ShaderSpirv::get_assignment(const Iterator &it) const {
		if(get_opcode(it) != Spirv::OpStore) {
			Log::printf(Log::Error, "ShaderSpirv::get_assignment(): unknown opcode %u\n", get_opcode(it));
			return Text();
		}
		Text target = get_value(get_word(it, 1), false);
		Text value = get_value(get_word(it, 2), false);
		if(target.empty() || value.empty()) return Text();
		Text ret(target);
		// A shared beginning is not yet the same variable: with target a and value ab + 1 the rest
		// is "b + 1", which matches no operator below and falls through to the plain form.
		if(!value.begins(target.get(), target.size())) {
			ret += " = ";
			ret += value;
			return ret;
		}
		const char *rest = value.get() + target.size();
		if(!strcmp(rest, " + 1") || !strcmp(rest, " + 1u") || !strcmp(rest, " - 1") || !strcmp(rest, " - 1u")) {
			ret += (rest[1] == '+') ? "++" : "--";
			return ret;
		}
		for(const auto &assignment : SpirvText::assignments) {
			uint32_t length = (uint32_t)strlen(assignment[0]);
			// The rest after the operator is one operand, since get_instruction_value puts nested
			// operators in parentheses: a - (b - c) becomes a -= (b - c) with its meaning kept.
			if(strncmp(rest, assignment[0], length)) continue;
			ret += assignment[1];
			ret += rest + length;
			return ret;
		}
		ret += " = ";
		ret += value;
		return ret;
	}

	ShaderSpirv::Text ShaderSpirv::get_image_value(const Iterator &it, bool) const {
		uint32_t opcode = get_opcode(it);
		uint32_t size = get_size(it);
		auto value = [&](uint32_t k) { return get_value(get_word(it, k), false); };
		Text ret;
		if(opcode == Spirv::OpSampledImage) return SpirvText::call(SpirvText::replace(get_type(get_word(it, 1), nullptr), "texture", "sampler"), { 3, 4 }, value);
		Text name = get_image_name(it);
		if(name.empty()) return name;
		bool sparse = (opcode >= SpirvText::OpImageSparseSampleImplicitLod && opcode <= SpirvText::OpImageSparseDrefGather);
		// The sparse opcodes run parallel to the plain ones at a distance of 305 - 87 = 218, so
		// 314 becomes 96, the gather. The code below then handles both with the plain numbers,
		// while the operand position is still asked for with the real opcode.
		uint32_t plain = (sparse) ? opcode - (SpirvText::OpImageSparseSampleImplicitLod - 87) : opcode;
		if(plain >= 87 && plain <= SpirvText::OpImageDrefGather && size >= 5) {
			ret = name;
			ret += (sparse) ? "ARB(" : "(";
			ret += value(3);
			ret += ", ";
			ret += value(4);
			uint32_t operands = get_operands_argument(opcode);
			if(plain == SpirvText::OpImageSampleDrefImplicitLod || plain == SpirvText::OpImageSampleDrefExplicitLod) {
				// the reference is a separate argument of cube array shadow samples only,
				// whether the sampled image is joined here or declared combined
				Iterator sampled = get_target_type(get_word(it, 3));
				Iterator image = (get_opcode(sampled) == Spirv::OpTypeSampledImage) ? find_earlier(sampled, 2) : Iterator();
				if(get_word(image, 3) == SpirvText::DimCube && get_word(image, 5) == 1) {
					ret += ", ";
					ret += value(5);
				}
			} else if(plain == SpirvText::OpImageDrefGather) {
				ret += ", ";
				ret += value(5);
			}
			// The word at operands is the mask that says which extras follow. It is not written;
			// the arguments are the values behind it. An instruction that ends before the mask
			// adds none.
			for(uint32_t k = operands + 1; k < size; k++) {
				ret += ", ";
				ret += value(k);
			}
			// Word 5 of a gather is the component to collect. It goes last, after offsets and
			// other extras, where the texture gather functions expect it.
			if(plain == SpirvText::OpImageGather && size > 5) {
				ret += ", ";
				ret += value(5);
			}
			ret += ")";
			return ret;
		}
		if(opcode == SpirvText::OpImageRead && size >= 5) return SpirvText::call(name, { 3, 4 }, value);
		// the sample of a multisampled write comes before the texel
		if(opcode == SpirvText::OpImageWrite && size >= 6) return SpirvText::call(name, { 1, 2, 5, 3 }, value);
		if(opcode == SpirvText::OpImageWrite && size >= 4) return SpirvText::call(name, { 1, 2, 3 }, value);
		// The remaining image instructions are written with all their operands from word 3 on.
		ret = name;
		ret += "(";
		for(uint32_t k = 3; k < size; k++) {
			if(k > 3) ret += ", ";
			ret += value(k);
		}
		ret += ")";
		return ret;
	}

	ShaderSpirv::Text ShaderSpirv::get_internal_value(const Iterator &it, bool) const {
		uint32_t opcode = get_opcode(it);
		uint32_t size = get_size(it);
		auto value = [&](uint32_t k) { return get_value(get_word(it, k), false); };
		// a scope or semantics operand that is a constant, Maxu32 otherwise
		auto constant = [&](uint32_t k) {
			Iterator c = find_target(get_word(it, k));
			return (get_opcode(c) == Spirv::OpConstant && k < size) ? get_word(c, 3) : Maxu32;
		};
		Text ret;
		if(opcode == SpirvText::OpControlBarrier) {
			// The execution scope alone selects the text. For other scopes the result is empty,
			// and get_block then writes no statement.
			uint32_t scope = constant(1);
			if(scope == SpirvText::ScopeSubgroup) ret = "subgroupBarrier()";
			else if(scope == SpirvText::ScopeWorkgroup) ret = "barrier()";
			return ret;
		}
		if(opcode == SpirvText::OpMemoryBarrier) {
			uint32_t scope = constant(1), semantics = constant(2);
			if(semantics == Maxu32) return ret;
			const uint32_t all = SpirvText::MemoryWorkgroup | SpirvText::MemoryUniform | SpirvText::MemoryImage;
			// Rows are scopes; columns are all memory, shared, buffer and image. A null entry or a
			// scope without a row gives empty text and so no statement.
			const char *names[3][4] = {
				{ "subgroupMemoryBarrier()", "subgroupMemoryBarrierShared()", "subgroupMemoryBarrierBuffer()", "subgroupMemoryBarrierImage()" },
				{ "groupMemoryBarrier()", nullptr, nullptr, nullptr },
				{ "memoryBarrier()", "memoryBarrierShared()", "memoryBarrierBuffer()", "memoryBarrierImage()" },
			};
			uint32_t row = (scope == SpirvText::ScopeSubgroup) ? 0 : (scope == SpirvText::ScopeWorkgroup) ? 1 : (scope == SpirvText::ScopeDevice) ? 2 : Maxu32;
			if(row == Maxu32) return ret;
			const char *name = nullptr;
			// The mask is 0x100 + 0x40 + 0x800 = 0x940. Semantics of 0x948 contain all three bits
			// and at device scope give memoryBarrier(), while 0x108 has only the workgroup bit and
			// gives memoryBarrierShared().
			if((semantics & all) == all) name = names[row][0];
			else if(semantics & SpirvText::MemoryWorkgroup) name = names[row][1];
			else if(semantics & SpirvText::MemoryUniform) name = names[row][2];
			else if(semantics & SpirvText::MemoryImage) name = names[row][3];
			if(name) ret = name;
			return ret;
		}
		if(opcode == SpirvText::OpKill || opcode == SpirvText::OpTerminateInvocation) return Text("discard");
		if(opcode == SpirvText::OpIgnoreIntersectionKHR) return Text("ignoreIntersectionEXT");
		if(opcode == SpirvText::OpTerminateRayKHR) return Text("terminateRayEXT");
		Text name = get_internal_name(it);
		if(name.empty()) return name;
		// The scope and semantics in words 2 and 3 have no place in the call; pointer and value
		// remain.
		if(opcode == SpirvText::OpAtomicStore && size == 5) return SpirvText::call(name, { 1, 4 }, value);
		if((opcode == SpirvText::OpAtomicLoad || (opcode >= SpirvText::OpAtomicExchange && opcode <= SpirvText::OpAtomicXor)) && size >= 6) {
			Iterator pointer = find_target(get_word(it, 3));
			if(get_opcode(pointer) == Spirv::OpImageTexelPointer) {
				// The first letter of the name is replaced: "imageA" and the rest of atomicAdd
				// make imageAtomicAdd. The texel pointer has no text of its own, so its image,
				// coordinate and, for multisampled images, sample become the leading arguments.
				ret = "imageA";
				ret += name.get() + 1;
				ret += "(";
				ret += get_value(get_word(pointer, 3), false);
				ret += ", ";
				ret += get_value(get_word(pointer, 4), false);
				Iterator image = get_target_type(get_word(pointer, 3));
				if(get_word(image, 6) == 1) {
					ret += ", ";
					ret += get_value(get_word(pointer, 5), false);
				}
			} else {
				ret = name;
				ret += "(";
				ret += value(3);
			}
			// The size tells the form: 6 words have no value, as a load, 7 have one in word 6, and
			// 9 are a compare exchange. Its comparator in word 8 is written before the new value
			// in word 7, the order the function takes them in.
			if(size == 7) {
				ret += ", ";
				ret += value(6);
			} else if(size >= 9) {
				ret += ", ";
				ret += value(8);
				ret += ", ";
				ret += value(7);
			}
			ret += ")";
			return ret;
		}
		// Skips the result words, and for group instructions the scope and the group operation as
		// well, which are expressed through the name below.
		uint32_t first = get_first_argument(opcode);
		if(opcode >= SpirvText::OpGroupElect && opcode <= SpirvText::OpGroupQuadSwap) {
			uint32_t operation = get_word(it, 4);
			if(opcode == SpirvText::OpGroupBallotBitCount) {
				// Position 14 is the end of "subgroupBallot", so subgroupBallotBitCount turns into
				// subgroupBallotInclusiveBitCount. A plain reduction keeps the name.
				if(operation == 1 || operation == 2) name.insert(14, SpirvText::operations[operation]);
			} else if(opcode >= SpirvText::OpGroupIAdd && opcode <= SpirvText::OpGroupLast) {
				if(operation < 9 && SpirvText::operations[operation] && name.size() >= 8) {
					const char *insert = SpirvText::operations[operation];
					uint32_t length = (uint32_t)strlen(insert);
					// the partitioned forms put their suffix at the end
					bool suffix = (length > 2 && !strcmp(insert + length - 2, "NV"));
					// Position 8 is the end of "subgroup": operation 1 makes subgroupInclusiveAdd
					// from subgroupAdd. Operation 7 inserts its name without the last two letters
					// and appends them, giving subgroupPartitionedInclusiveAddNV.
					name.insert(8, insert, (suffix) ? length - 2 : length);
					if(suffix) name += "NV";
				}
			} else if(opcode == SpirvText::OpGroupQuadSwap) {
				const char *directions[] = { "Horizontal", "Vertical", "Diagonal" };
				uint32_t direction = constant(5);
				// Position 16 is the end of "subgroupQuadSwap". The direction moves into the name,
				// so only the value in word 4 remains as an argument.
				if(direction < 3 && name.size() >= 16) name.insert(16, directions[direction]);
				ret = name;
				ret += "(";
				ret += value(4);
				ret += ")";
				return ret;
			}
		}
		ret = name;
		ret += "(";
		for(uint32_t k = first; k < size; k++) {
			if(k > first) ret += ", ";
			ret += value(k);
		}
		ret += ")";
		return ret;
	}

	ShaderSpirv::Text ShaderSpirv::get_external_value(const Iterator &it, bool) const {
		Text ret = get_external_name(it);
		if(ret.empty()) return ret;
		ret += "(";
		// Words 3 and 4 hold the instruction set and the number within it; the arguments start at
		// word 5.
		for(uint32_t k = 5; k < get_size(it); k++) {
			if(k > 5) ret += ", ";
			ret += get_value(get_word(it, k), false);
		}
		ret += ")";
		return ret;
	}

	/*
	 * structured control flow
	 */

	ShaderSpirv::Iterator ShaderSpirv::get_label(uint32_t id) const {
		// Both conditions matter: the id must define a label, and the block must have its record
		// in blocks, which the callers read without testing again. Used for ids taken from
		// branches and merges, where a bad one is an error.
		Iterator it = find_target(id);
		if(get_opcode(it) == Spirv::OpLabel && blocks.find(id)) return it;
		Log::printf(Log::Error, "ShaderSpirv::get_block(): invalid label %u\n", id);
		return Iterator();
	}

	// Looks for a store to the variable as a whole; a store through an access chain to one element
	// does not count. get_block uses this for arrays: without a whole store there is no statement
	// that could carry the declaration, so the array is declared at once.
	bool ShaderSpirv::is_stored(const Iterator &variable) const {
		uint32_t id = get_word(variable, 2);
		for(Iterator it = variable; it; it += (int32_t)get_size(it)) {
			if(get_opcode(it) == Spirv::OpStore && get_word(it, 1) == id) return true;
		}
		return false;
	}

	ShaderSpirv::Text ShaderSpirv::get_phis(const Iterator &label) const {
		// the values joined by an OpPhi go through a local that each predecessor assigns
		Text ret;
		// Called with the first label of a function before its blocks are written. It scans to the
		// end of the function and returns the declarations of all phi locals, which therefore
		// stand at the top of the body, visible from every block.
		moves.clear();
		for(Iterator it = label; it && get_opcode(it) != Spirv::OpFunctionEnd; it += (int32_t)get_size(it)) {
			if(get_opcode(it) != SpirvText::OpPhi || get_size(it) < 3) continue;
			uint32_t phi = get_word(it, 2);
			Text declaration = get_type(phi, nullptr);
			if(declaration.empty()) continue;
			declaration += " ";
			declaration += attributes[phi].name;
			declaration += ";\n";
			ret += declaration;
			// From now on the phi is written by name wherever it is used, including in the moves
			// of blocks written before the phi's own block.
			exports[phi] = 1;
			// The operands come in pairs of value and predecessor label. Each pair is filed under
			// the predecessor as phi id in the upper and value id in the lower 32 bits, so that
			// get_moves can write it when that block ends.
			for(uint32_t k = 3; k + 1 < get_size(it); k += 2) {
				auto found = moves.find(get_word(it, k + 1));
				if(!found) found = moves.append(get_word(it, k + 1));
				found->data.append(((uint64_t)phi << 32) | get_word(it, k));
			}
		}
		return ret;
	}

	// Writes the assignments that a block owes to the phis of its successors. It must come before
	// the text of the branch that leaves the block, which is why get_block calls it first at
	// merges and branches.
	ShaderSpirv::Text ShaderSpirv::get_moves(uint32_t label, uint32_t depth) const {
		Text ret;
		auto found = moves.find(label);
		if(!found) return ret;
		for(uint64_t move : found->data) {
			uint32_t phi = (uint32_t)(move >> 32), value = (uint32_t)move;
			Text text(attributes[phi].name);
			text += " = ";
			text += get_value(value, false);
			text += ";\n";
			ret += get_statement(Iterator(), text, depth);
		}
		return ret;
	}

	// Writes each function as header, parameters and body. The order inside matters: get_phis
	// fills the moves and names the phis before get_block writes the first statement. The value
	// budget starts from zero here.
	String ShaderSpirv::get_functions() const {
		String ret;
		num_values = 0;
		for(uint32_t function : functions) {
			Iterator it = find_target(function);
			if(get_opcode(it) != Spirv::OpFunction) continue;
			// Labels are marked per function as their blocks are written; get_block stops at one
			// it has already seen.
			written_labels.clear();
			Text text = get_prefix(function, nullptr);
			text += get_type(get_word(it, 1), nullptr);
			text += " ";
			text += attributes[function].name;
			text += "(";
			for(it += (int32_t)get_size(it); it; it += (int32_t)get_size(it)) {
				uint32_t opcode = get_opcode(it);
				if(opcode == Spirv::OpFunctionParameter) {
					uint32_t parameter = get_word(it, 2);
					if(text.back() != '(') text += ", ";
					Iterator type = find_target(get_word(it, 1));
					// images, samplers and acceleration structures are passed by value
					Iterator pointee = get_target_format(get_word(it, 1));
					uint32_t pointee_opcode = get_opcode(pointee);
					bool opaque = (pointee_opcode == Spirv::OpTypeImage || pointee_opcode == Spirv::OpTypeSampler || pointee_opcode == Spirv::OpTypeSampledImage || pointee_opcode == Spirv::OpTypeAccelerationStructureKHR);
					// A pointer parameter is out if the body just stores to it as a whole,
					// otherwise inout, since a value may be read or partly kept.
					if(get_opcode(type) == Spirv::OpTypePointer && !opaque) text += (is_output_argument(find_target(function), parameter)) ? "out " : "inout ";
					text += get_type(get_word(it, 1), nullptr);
					text += " ";
					text += attributes[parameter].name;
					Iterator array = get_target_type(get_word(it, 1));
					if(get_opcode(array) == Spirv::OpTypeArray) {
						text += "[";
						text += get_value(get_word(array, 3), false);
						text += "]";
					}
				} else if(opcode == Spirv::OpLabel) {
					Variables variables;
					text += ")";
					text += get_postfix(function, nullptr);
					text += " {\n";
					text += get_phis(it);
					// Depth 1 is the function's own level. There is no parent construct, so a
					// branch at this level cannot be a break or continue.
					text += get_block(get_word(it, 1), 1, variables, nullptr);
					text += "}\n";
					break;
				} else if(opcode == Spirv::OpFunctionEnd) {
					// a declaration without body
					text.clear();
					break;
				}
			}
			ret += text;
		}
		return ret;
	}

	ShaderSpirv::Text ShaderSpirv::get_local(uint32_t id, const Text &value, uint32_t depth) const {
		// a value written once into a named local, arrays with their sizes outermost first
		Text ret = get_type(id, nullptr);
		ret += " ";
		ret += attributes[id].name;
		Text sizes;
		for(Iterator type = get_target_type(id); is_array_opcode(get_opcode(type)); type = find_earlier(type, 2)) {
			Text size("[");
			if(get_opcode(type) == Spirv::OpTypeArray) size += get_value(get_word(type, 3), false);
			size += "]";
			sizes += size;
		}
		ret += sizes;
		ret += " = ";
		ret += value;
		ret += ";\n";
		// Set after the caller has built the value's text, and the order is essential: once
		// exported, get_value returns the name, and the local would be initialised with itself.
		exports[id] = 1;
		return get_statement(Iterator(), ret, depth);
	}

	ShaderSpirv::Text ShaderSpirv::get_statement(const Iterator &it, const Text &text, uint32_t depth) const {
		// Depth 0 stands for the third clause of a for statement. Any statement that arrives there
		// is dropped with an error naming the loop's continue block; assignments take another path
		// in get_block and do not come through here.
		if(depth != 0 || text.empty()) return text;
		// the third clause of a for statement holds assignments only
		Log::printf(Log::Error, "ShaderSpirv::get_block(): unknown statement %u in the continue block of loop %u\n", get_opcode(it), continue_loop);
		return Text();
	}

	// Writes the instructions from a label up to the end of its construct. Locals wait in
	// variables until their first access, constructs are handed to get_merge, and the walk then
	// resumes at their merge label. The parent is the nearest enclosing loop or switch, the one
	// that break and continue refer to. Returning means a terminator was reached that leaves the
	// construct, or a label that cannot be written.
	ShaderSpirv::Text ShaderSpirv::get_block(uint32_t id, uint32_t depth, Variables &variables, const Block *parent) const {
		Text ret;
		Iterator it = get_label(id);
		if(!it) return ret;
		const Block *block = nullptr;
		uint32_t current = id;
		auto declare = [&](const Iterator &variable) {
			// Only a local still waiting is declared; the entry is removed, so the declaration
			// appears once, in front of its first access.
			auto pending = variables.find(variable);
			if(!pending) return;
			Text declaration = get_declaration(pending->data, nullptr);
			variables.remove(pending);
			if(declaration.empty()) return;
			declaration += ";\n";
			ret += get_statement(variable, declaration, depth);
		};
		// a named value of a call, an extended or a built-in instruction
		auto head = [&](const Iterator &instruction, const Text &value) {
			if(value.empty()) return;
			uint32_t result = (is_target_opcode(get_opcode(instruction))) ? get_word(instruction, 2) : Maxu32;
			// A result used more than once becomes a named local, so the call or the built-in runs
			// once. An unused one, or an instruction without a result, is written as a bare
			// statement. The callers sort out results used exactly once before coming here.
			if(result < counters.size() && counters[result] > 1) {
				ret += get_local(result, value, depth);
			} else {
				Text statement(value);
				statement += ";\n";
				ret += get_statement(instruction, statement, depth);
			}
		};
		while(it) {
			uint32_t opcode = get_opcode(it);
			// Set in advance because constructs replace it: after a merge instruction the walk
			// jumps to the merge label instead of the following word.
			Iterator next = it + (int32_t)get_size(it);
			switch(opcode) {
				case Spirv::OpLabel: {
					uint32_t label = get_word(it, 1);
					auto found = blocks.find(label);
					if(!found) return ret;
					// A label can be reached a second time when a merge points back into text that
					// is already written. Stopping here is what keeps the walk finite.
					if(written_labels.find(label)) {
						Log::printf(Log::Error, "ShaderSpirv::get_block(): invalid merge %u\n", label);
						return ret;
					}
					written_labels.append(label);
					block = &found->data;
					current = label;
					break;
				}
				case Spirv::OpVariable: {
					if(get_word(it, 3) != Spirv::StorageFunction) break;
					uint32_t variable = get_word(it, 2);
					Iterator type = get_target_type(variable);
					uint32_t type_opcode = get_opcode(type);
					// a local with an initialiser is declared with it where it is defined
					bool initialised = (get_size(it) > 4 && find_earlier(it, 4));
					// These cannot wait for a first store to declare them: an initialiser belongs
					// to the definition, an array filled element by element has no whole store,
					// and a ray query is used through calls.
					if(initialised || (is_array_opcode(type_opcode) && !is_stored(it)) || type_opcode == SpirvText::OpTypeRayQueryKHR) {
						Text declaration = get_declaration(variable, nullptr);
						if(!declaration.empty()) {
							if(initialised) {
								declaration += " = ";
								declaration += get_value(get_word(it, 4), false);
							}
							declaration += ";\n";
							ret += get_statement(it, declaration, depth);
						}
					} else {
						variables.append(it, variable);
					}
					break;
				}
				case Spirv::OpLoad:
				case Spirv::OpAccessChain:
					// A read or an indexed access cannot carry the declaration, so it has to stand
					// in front.
					declare(get_target_variable(get_word(it, 3)));
					break;
				case Spirv::OpStore: {
					Iterator variable = get_target_variable(get_word(it, 1));
					auto pending = variables.find(variable);
					if(!pending) {
						Text assignment = get_assignment(it);
						if(assignment.empty()) break;
						// In the third clause assignments are joined by commas, as in i++, j += 2,
						// with no semicolon or newline.
						if(depth == 0) {
							if(!ret.empty()) ret += ", ";
							ret += assignment;
						} else {
							ret += assignment;
							ret += ";\n";
						}
						break;
					}
					uint32_t id_variable = pending->data;
					// a store before a loop whose continue block has an increment starts a for statement
					Iterator branch = next;
					Iterator header = (get_opcode(branch) == Spirv::OpBranch) ? find_target(get_word(branch, 1)) : Iterator();
					Iterator merge = (get_opcode(header) == Spirv::OpLabel) ? header + (int32_t)get_size(header) : Iterator();
					if(get_opcode(merge) == Spirv::OpLoopMerge && depth != 0) {
						auto loop = blocks.find(get_word(header, 1));
						auto body = (loop) ? blocks.find(loop->data.true_id) : decltype(loop)();
						auto step = (loop) ? blocks.find(loop->data.continue_id) : decltype(loop)();
						// The header must branch straight to a block that ends in a conditional
						// branch, and the continue block must hold more than two opcodes and end
						// without a condition. Those are the loops get_merge writes as for. A
						// header already written is refused, since its loop would not be written
						// again to complete the text started here.
						if(loop && body && step && loop->data.branch == Spirv::OpBranch && body->data.branch == Spirv::OpBranchConditional && step->data.branch != Spirv::OpBranchConditional && step->data.opcodes > 2 && !written_labels.find(get_word(header, 1))) {
							// The declarations that must stand before the loop are written first.
							// get_scope may declare the counter itself and remove it from
							// variables; then the store becomes an ordinary assignment, and
							// get_merge opens the for statement with an empty first clause.
							ret += get_scope(merge, depth, variables);
							// a counter read after the loop was declared before it
							auto counter = variables.find(variable);
							if(!counter) {
								Text assignment = get_assignment(it);
								if(!assignment.empty()) assignment += ";\n";
								ret += assignment;
								break;
							}
							variables.remove(counter);
							// Tells get_merge that the text already ends in "for(", the counter's
							// declaration and a semicolon, so that it goes on with the condition
							// instead of opening the statement again.
							loop->data.for_loop_id = id_variable;
							ret += get_flow(merge, String::null);
							ret += "for(";
							ret += get_declaration(id_variable, nullptr);
							ret += " = ";
							ret += get_value(get_word(it, 2), false);
							ret += "; ";
							break;
						}
					}
					// The first store doubles as the declaration, so a local set once reads as
					// type, name and value in one line.
					variables.remove(variables.find(variable));
					Text declaration = get_declaration(id_variable, nullptr);
					if(declaration.empty()) break;
					declaration += " = ";
					declaration += get_value(get_word(it, 2), false);
					declaration += ";\n";
					ret += get_statement(it, declaration, depth);
					break;
				}
				case Spirv::OpFunctionCall: {
					// The callee may write through any pointer argument, so the locals behind them
					// must be declared before the call's own text.
					for(uint32_t k = 4; k < get_size(it); k++) declare(get_target_variable(get_word(it, k)));
					uint32_t result = get_word(it, 2);
					// A result with a single use is written inline at that use; writing it here
					// too would run the call twice.
					if(result < counters.size() && counters[result] == 1) break;
					head(it, get_call(it));
					break;
				}
				case Spirv::OpExtInst: {
					uint32_t result = get_word(it, 2);
					if(result < counters.size() && counters[result] == 1) break;
					head(it, get_external_value(it, false));
					break;
				}
				case Spirv::OpCompositeExtract: {
					uint32_t composite = get_word(it, 3);
					// Extracts of one composite repeat its text, so a composite with several uses
					// is stored in a local before the first extract is written.
					if(composite < counters.size() && counters[composite] > 1 && !exports[composite] && find_earlier(it, 3)) {
						ret += get_local(composite, get_value(composite, false), depth);
					}
					break;
				}
				case Spirv::OpCopyObject: {
					uint32_t result = get_word(it, 2);
					if(result < counters.size() && counters[result] > 0 && !exports[result] && find_earlier(it, 3)) {
						ret += get_local(result, get_value(get_word(it, 3), false), depth);
					}
					break;
				}
				case SpirvText::OpIAdd:
				case SpirvText::OpISub: {
					// counters such as i = i + 1 stay named, so their store reads i++
					uint32_t result = get_word(it, 2), first = get_word(it, 3), second = get_word(it, 4);
					if(result >= counters.size() || first >= counters.size() || get_opcode(find_target(second)) != Spirv::OpConstant) break;
					if(counters[result] <= 1 && counters[first] <= 1) break;
					// The operand is named before the result, so the result's text refers to the
					// operand by name instead of repeating its expression. Constants are left
					// inline.
					for(uint32_t value : { first, result }) {
						uint32_t value_opcode = get_opcode(find_target(value));
						if(counters[value] <= 1 || exports[value] || value_opcode == Spirv::OpConstant || value_opcode == SpirvText::OpSpecConstant) continue;
						if(value == first && !find_earlier(it, 3)) continue;
						Text text = get_declaration(value, nullptr);
						if(text.empty()) continue;
						text += " = ";
						text += get_value(value, false);
						text += ";\n";
						exports[value] = 1;
						ret += get_statement(it, text, depth);
					}
					break;
				}
				case Spirv::OpLoopMerge:
				case Spirv::OpSelectionMerge: {
					if(!block) return ret;
					ret += get_moves(current, depth);
					if(depth == 0) {
						// A construct cannot stand in the third clause. The call is made for its
						// error line alone, and the text has to be non-empty for get_statement to
						// report it.
						get_statement(it, Text("merge"), depth);
					} else if(nesting >= MaxNesting) {
						Log::printf(Log::Error, "ShaderSpirv::get_block(): nesting too deep\n");
					} else {
						SpirvText::Level level(nesting);
						ret += get_merge(block, it, depth, variables, parent);
					}
					// on at the merge label
					next = get_label(block->merge_id);
					break;
				}
				case Spirv::OpBranch: {
					uint32_t label = get_word(it, 1);
					ret += get_moves(current, depth);
					if(parent) {
						// A branch to the merge of the enclosing loop or switch leaves it. A
						// branch to the continue block is spelled out only when that block does
						// not follow directly, as it does at the natural end of the body.
						if(label == parent->merge_id) ret += get_statement(it, Text("break;\n"), depth);
						else if(label == parent->continue_id && get_word(next, 1) != label) ret += get_statement(it, Text("continue;\n"), depth);
					}
					auto target = blocks.find(label);
					// A branch into a loop header that follows directly stays in the same walk, so
					// the loop is written after the statements before it. Other branches end the
					// text: the target is a merge or a case that a caller writes.
					if(target && target->data.continue_id != 0 && get_opcode(next) == Spirv::OpLabel && get_word(next, 1) == label) break;
					return ret;
				}
				case SpirvText::OpReturn:
					// At depth 1 the function ends here anyway, so the plain return is left out;
					// deeper it has to be written.
					if(depth != 1) ret += get_statement(it, Text("return;\n"), depth);
					return ret;
				case Spirv::OpReturnValue: {
					Text value("return ");
					value += get_value(get_word(it, 1), false);
					value += ";\n";
					ret += get_statement(it, value, depth);
					return ret;
				}
				default:
					// While get_merge writes a loop's condition blocks, condition_merge holds the
					// loop's merge label. A conditional branch with that label on either side ends
					// them, and the block is handed back through condition_exit so that its
					// condition can be read.
					if(opcode == Spirv::OpBranchConditional && condition_merge != 0 && block && (block->true_id == condition_merge || block->false_id == condition_merge)) {
						// the end of a loop's condition blocks: the loop writes the branch
						condition_exit = block;
						return ret;
					}
					if(opcode == Spirv::OpBranchConditional || opcode == Spirv::OpSwitch) {
						// reached only without a merge instruction
						Log::printf(Log::Error, "ShaderSpirv::get_block(): branch without merge in block %u\n", current);
						return ret;
					}
					if(is_branch_opcode(opcode)) {
						// the terminators that are statements
						bool statement = (opcode == SpirvText::OpKill || opcode == SpirvText::OpTerminateInvocation || opcode == SpirvText::OpIgnoreIntersectionKHR || opcode == SpirvText::OpTerminateRayKHR);
						if(statement || opcode == Spirv::OpEmitMeshTasksEXT) head(it, get_internal_value(it, false));
						return ret;
					}
					// A sampled image merely joins image and sampler and is written inside the
					// sample that uses it, so it makes no statement.
					if((is_image_opcode(opcode) && opcode != Spirv::OpSampledImage) || is_internal_opcode(opcode)) {
						uint32_t result = (is_target_opcode(opcode)) ? get_word(it, 2) : Maxu32;
						if(result < counters.size() && counters[result] == 1) break;
						head(it, (is_image_opcode(opcode)) ? get_image_value(it, false) : get_internal_value(it, false));
					}
					break;
			}
			if(opcode == Spirv::OpFunctionEnd) return ret;
			it = next;
		}
		return ret;
	}

	// Writes one construct from its merge instruction; get_block skips its blocks afterwards. A
	// conditional branch in the continue block makes a do or an endless loop, one in the condition
	// block a while or a for. Selections become if or switch. Declarations from get_scope come
	// before the construct, because they must outlive its braces.
	ShaderSpirv::Text ShaderSpirv::get_merge(const Block *block, const Iterator &it, uint32_t depth, Variables &variables, const Block *parent) const {
		uint32_t opcode = get_opcode(it);
		Text ret;
		if(opcode == Spirv::OpLoopMerge) {
			if(depth != 0) ret += get_scope(it, depth, variables);
			auto head = (block->branch == Spirv::OpBranch) ? blocks.find(block->true_id) : decltype(blocks.find(0u))();
			auto step = blocks.find(block->continue_id);
			if(head && step) {
				const Block &top = head->data, &bottom = step->data;
				if(bottom.branch == Spirv::OpBranchConditional) {
					// The loop becomes the parent of its body, so that branches to its merge and
					// continue labels turn into break and continue.
					Text body = get_block(block->true_id, depth + 1, variables, block);
					// the statements of the continue block close the body when no continue leads to it
					uint32_t branches = 0, end = (block->merge_id < targets.size()) ? targets[block->merge_id] : Maxu32;
					for(Iterator i = it; i && (uint32_t)(i - opcodes.begin()) < end; i += (int32_t)get_size(i)) {
						uint32_t opcode = get_opcode(i);
						// Labels sit in word 1 of a plain branch, in words 2 and 3 of a
						// conditional one and in every second word from 2 of a switch. The bound
						// of 4 keeps branch weights from being counted as labels.
						uint32_t first = (opcode == Spirv::OpBranch) ? 1 : (opcode == Spirv::OpBranchConditional || opcode == Spirv::OpSwitch) ? 2 : Maxu32;
						uint32_t step = (opcode == Spirv::OpBranchConditional) ? 1 : 2;
						for(uint32_t k = first; k < get_size(i) && (k < 4 || opcode == Spirv::OpSwitch); k += step) branches += (get_word(i, k) == block->continue_id);
					}
					Text step;
					// A single branch to the continue block is the end of the body itself, so the
					// block's statements can simply follow the body.
					if(branches == 1 && bottom.opcodes > 2) {
						uint32_t merge = condition_merge;
						const Block *exit = condition_exit;
						// Makes get_block stop quietly at the conditional branch that closes the
						// continue block. The old values are restored because loops nest and an
						// outer loop may be in the middle of its own condition.
						condition_merge = block->merge_id;
						step = get_block(block->continue_id, depth + 1, variables, block);
						condition_merge = merge;
						condition_exit = exit;
					}
					ret += get_flow(it, String::null);
					if(step.empty()) {
						ret += "do {\n";
						ret += body;
						ret += "} while(";
						ret += get_value(bottom.condition_id, false);
						ret += ");\n";
						return ret;
					}
					// their values are the condition's: tested in the body, after them
					bool negated = (bottom.true_id == block->merge_id);
					ret += "while(true) {\n";
					ret += body;
					ret += step;
					// If the true label leaves the loop, the condition itself is the reason to
					// break; otherwise its negation is.
					ret += (negated) ? "if(" : "if(!";
					ret += get_value(bottom.condition_id, !negated);
					ret += ") break;\n}\n";
					return ret;
				}
				if(top.branch == Spirv::OpBranchConditional) {
					// the statements of the condition blocks, up to the branch that leaves the loop
					uint32_t merge = condition_merge;
					const Block *exit = condition_exit;
					condition_merge = block->merge_id;
					condition_exit = nullptr;
					Text statements = get_block(block->true_id, depth + 1, variables, block);
					// The branch that leaves the loop may lie several blocks after the first
					// condition block. Without one found, the first block's own branch is used.
					const Block *leave = (condition_exit) ? condition_exit : &top;
					condition_merge = merge;
					condition_exit = exit;
					// a loop left on the true label runs while the condition is false
					bool negated = (leave->true_id == block->merge_id);
					uint32_t body = (negated) ? leave->false_id : leave->true_id;
					// the condition, or its negation to leave the loop by
					auto condition = [&](bool leaves) {
						// If the loop is left on the true label, negated is set: the condition to
						// stay is "!c" and the one to leave is "c". With the exit on the false
						// label the two are swapped. The parentheses follow the exclamation mark,
						// so it applies to the whole expression.
						Text text((negated != leaves) ? "!" : "");
						text += get_value(leave->condition_id, negated != leaves);
						return text;
					};
					// A continue block of two opcodes has no step to write, so the loop is a
					// while. With statements before the condition it runs on "true" and breaks
					// inside.
					if(bottom.opcodes == 2) {
						ret += get_flow(it, String::null);
						ret += "while(";
						ret += (statements.empty()) ? condition(false) : Text("true");
						ret += ") {\n";
					} else {
						// Otherwise get_block has already written the opening with the counter's
						// declaration.
						if(block->for_loop_id == 0) {
							ret += get_flow(it, String::null);
							ret += "for(; ";
						}
						if(statements.empty()) ret += condition(false);
						ret += "; ";
						uint32_t loop = continue_loop;
						continue_loop = block->continue_id;
						// Depth 0 makes get_block write the continue block as a list of
						// assignments. continue_loop is set around the call so that an error line
						// can name the block, and restored for an enclosing loop.
						ret += get_block(block->continue_id, 0, variables, block);
						continue_loop = loop;
						ret += ") {\n";
					}
					if(!statements.empty()) {
						// the condition is tested after its statements, in the body
						ret += statements;
						ret += "if(";
						ret += condition(true);
						ret += ") break;\n";
					}
					ret += get_block(body, depth + 1, variables, block);
					ret += "}\n";
					return ret;
				}
				Log::printf(Log::Error, "ShaderSpirv::get_merge(): unknown LoopMerge branch %u\n", block->branch);
			}
			Log::printf(Log::Error, "ShaderSpirv::get_merge(): unknown LoopMerge block %u\n", block->branch);
			Log::printf(Log::Error, "ShaderSpirv::get_merge(): unknown opcode %u\n", opcode);
			return ret;
		}
		if(opcode != Spirv::OpSelectionMerge) {
			Log::printf(Log::Error, "ShaderSpirv::get_merge(): unknown opcode %u\n", opcode);
			return ret;
		}
		if(depth != 0) ret += get_scope(it, depth, variables);
		if(block->branch == Spirv::OpBranchConditional) {
			// a branch of one statement stays on the line of its if or else
			auto fold = [&](Text &text, uint32_t label) {
				Text branch = (label != block->merge_id) ? get_block(label, depth + 1, variables, parent) : Text();
				// One line moves up behind the brace: the newline after "{" and the one of the
				// statement are removed, giving if(c) { x = 1.0; } on a single line. A branch that
				// goes straight to the merge is empty and leaves the text unchanged.
				if(branch.count('\n') == 1) {
					text.removeBack();
					branch.removeBack();
					text += " ";
				}
				text += branch;
			};
			ret += get_flow(it, String::null);
			ret += "if(";
			ret += get_value(block->condition_id, false);
			ret += ") {\n";
			if(block->true_id != 0) fold(ret, block->true_id);
			if(block->false_id != block->merge_id) {
				// The last character tells which form fold left behind: a newline means the branch
				// stands on lines of its own, anything else that the closing brace belongs on the
				// same line.
				ret += (ret.back() == '\n') ? "} else {\n" : " }\nelse {\n";
				fold(ret, block->false_id);
			}
			ret += (ret.back() == '\n') ? "}\n" : " }\n";
			return ret;
		}
		if(block->branch == Spirv::OpSwitch) {
			Iterator branch = get_instruction(block->index);
			uint32_t size = get_size(branch), merge = block->merge_id, fallback = get_word(branch, 2);
			bool is_unsigned = is_target_unsigned(get_word(branch, 1));
			ret += get_flow(it, String::null);
			ret += "switch(";
			ret += get_value(get_word(branch, 1), false);
			ret += ") {\n";
			// the literals of each label, in the order the labels are first met
			Map<uint32_t, Text> cases;
			Array<uint32_t> labels;
			for(uint32_t k = 3; k + 1 < size; k += 2) {
				uint32_t literal = get_word(branch, k), label = get_word(branch, k + 1);
				auto found = cases.find(label);
				if(!found) {
					found = cases.append(label);
					labels.append(label);
				} else {
					// A label met before gets another line, so several literals with one target
					// stack up as "case 1:" and "case 2:" above one body.
					found->data += "\n";
				}
				Text &text = found->data;
				text += "case ";
				if(is_unsigned) String::fromu32(text, literal), text += "u";
				else String::fromi32(text, (int32_t)literal);
				text += ":";
			}
			// A default equal to the merge label does nothing and is not written. One that shares
			// its block with a case joins that case's lines.
			if(fallback != merge) {
				auto found = cases.find(fallback);
				if(found) found->data += "\ndefault:";
				else cases.append(fallback, Text("default:")), labels.append(fallback);
			}
			// the case each case falls through into: a branch to its label from the blocks
			// of the case, walked between the switch and its merge
			auto position = [&](uint32_t label) { return (label < targets.size()) ? targets[label] : Maxu32; };
			uint32_t end = position(merge);
			Map<uint32_t, uint32_t> falls, owners;
			Array<uint32_t> stack;
			for(uint32_t label : labels) {
				if(label == merge) continue;
				stack.append(label);
				while(stack.size()) {
					uint32_t id = stack.back();
					stack.removeBack();
					auto found = blocks.find(id);
					// Each block is walked once, for the first case that reaches it, which also
					// ends the walk on loops inside a case.
					if(!found || owners.find(id)) continue;
					owners.append(id, label);
					auto visit = [&](uint32_t next) {
						if(next == merge || next == label) return;
						if(cases.find(next)) {
							// The first case label reached from another case is taken as its
							// successor. Other blocks are followed only between the switch and its
							// merge, so the walk does not leave the construct.
							if(!falls.find(label)) falls.append(label, next);
						} else if(position(next) > block->index && position(next) < end) {
							stack.append(next);
						}
					};
					const Block &successor = found->data;
					if(successor.branch == Spirv::OpBranch) visit(successor.true_id);
					else if(successor.branch == Spirv::OpBranchConditional) visit(successor.true_id), visit(successor.false_id);
					if(successor.branch != Spirv::OpSwitch) continue;
					// the default, then the label after each literal of the selector's width
					Iterator inner = get_instruction(successor.index);
					// Literals of 64 bits take two words. With a 32-bit selector the first label
					// after the default is word 2 + 2 = 4, with a 64-bit one word 2 + 3 = 5.
					uint32_t stride = (get_word(get_target_type(get_word(inner, 1)), 2) == 64) ? 3 : 2;
					visit(get_word(inner, 2));
					for(uint32_t k = 2 + stride; k < get_size(inner); k += stride) visit(get_word(inner, k));
				}
			}
			// chains of cases that fall through, each from a case that none falls into,
			// in the order of their blocks: the module's order wherever its default is
			quickSort(labels.get(), labels.size(), [&](uint32_t a, uint32_t b) { return (position(a) < position(b)) ? -1 : (position(a) > position(b)) ? 1 : 0; });
			Set<uint32_t> entered, placed;
			for(auto fall = falls.begin(); fall; ++fall) entered.append(fall->data);
			Array<uint32_t> order;
			for(uint32_t pass = 0; pass < 2; pass++) {
				for(uint32_t label : labels) {
					// the second pass takes what only a cycle of falls reaches
					if(pass == 0 && entered.find(label)) continue;
					for(uint32_t next = label; !placed.find(next);) {
						placed.append(next);
						order.append(next);
						auto fall = falls.find(next);
						if(!fall) break;
						next = fall->data;
					}
				}
			}
			for(uint32_t label : order) {
				ret += cases[label];
				ret += " {\n";
				// A literal that leads straight to the merge label has no block inside the switch,
				// so its body is just the break.
				if(label == merge) ret += "break;\n";
				else ret += get_block(label, depth + 2, variables, block);
				ret += "}\n";
			}
			ret += "}\n";
			return ret;
		}
		Log::printf(Log::Error, "ShaderSpirv::get_merge(): unknown SelectionMerge branch %u\n", block->branch);
		Log::printf(Log::Error, "ShaderSpirv::get_merge(): unknown opcode %u\n", opcode);
		return ret;
	}

	// Decides which waiting locals must be declared before a construct because their first access
	// inside it would put the declaration between braces that end too early. Those are written and
	// removed from variables; the others stay and are declared at their first access.
	ShaderSpirv::Text ShaderSpirv::get_scope(const Iterator &it, uint32_t, Variables &variables) const {
		Text ret;
		if(variables.size() == 0) return ret;
		// the positions of the accesses of each local, found once per function
		if(accesses_function != get_word(find_function(it), 2)) {
			accesses.clear();
			Iterator function = find_function(it);
			accesses_function = get_word(function, 2);
			auto access = [&](const Iterator &i, uint32_t pointer) {
				Iterator variable = get_target_variable(pointer);
				if(get_word(variable, 3) != Spirv::StorageFunction) return;
				auto found = accesses.find(get_word(variable, 2));
				if(!found) found = accesses.append(get_word(variable, 2));
				uint32_t position = (uint32_t)(i - opcodes.begin());
				// The scan goes forward, so each list is in ascending order, which the binary
				// search below needs. One call that passes the same local twice is entered once.
				if(found->data.size() == 0 || found->data[found->data.size() - 1] != position) found->data.append(position);
			};
			for(Iterator i = function; i && get_opcode(i) != Spirv::OpFunctionEnd; i += (int32_t)get_size(i)) {
				uint32_t opcode = get_opcode(i);
				if(opcode == Spirv::OpLoad || opcode == Spirv::OpAccessChain) access(i, get_word(i, 3));
				else if(opcode == Spirv::OpStore) access(i, get_word(i, 1));
				else if(opcode == Spirv::OpFunctionCall) for(uint32_t k = 4; k < get_size(i); k++) access(i, get_word(i, k));
			}
		}
		uint32_t start = (uint32_t)(it - opcodes.begin());
		uint32_t label = (get_word(it, 1) < targets.size()) ? targets[get_word(it, 1)] : Maxu32;
		// A merge label at or before the construct leaves no range to examine, and nothing is
		// declared ahead.
		if(label <= start) label = Maxu32;
		if(label == Maxu32) return ret;
		// the labels that start the branches, cases, condition, body and continue block of the construct
		bool loop = (get_opcode(it) == Spirv::OpLoopMerge);
		Iterator branch = it + (int32_t)get_size(it);
		ArrayStack<uint32_t, 16> children;
		auto child = [&](uint32_t id) {
			uint32_t position = (id < targets.size()) ? targets[id] : Maxu32;
			if(position > start && position < label) children.append(position);
		};
		if(get_opcode(branch) == Spirv::OpBranchConditional) {
			child(get_word(branch, 2));
			child(get_word(branch, 3));
		} else if(get_opcode(branch) == Spirv::OpSwitch) {
			child(get_word(branch, 2));
			for(uint32_t k = 4; k < get_size(branch); k += 2) child(get_word(branch, k));
		}
		// the blocks that run first in every iteration: the condition block and the body's first
		uint32_t first[2][2] = { { Maxu32, 0 }, { Maxu32, 0 } };
		if(loop && get_opcode(branch) == Spirv::OpBranch) {
			child(get_word(branch, 1));
			child(get_word(it, 2));
			auto condition = blocks.find(get_word(branch, 1));
			if(condition) {
				child(condition->data.true_id);
				child(condition->data.false_id);
				uint32_t body = (condition->data.true_id == get_word(it, 1)) ? condition->data.false_id : condition->data.true_id;
				auto entry = blocks.find(body);
				// Each range runs from the block's label to the block's recorded index. The body
				// is whichever side of the condition does not lead to the merge.
				first[0][0] = targets[get_word(branch, 1)];
				first[0][1] = condition->data.index;
				if(entry && body < targets.size()) first[1][0] = targets[body], first[1][1] = entry->data.index;
			}
		}
		// Numbers the parts of the construct by counting the boundaries at or before a position.
		// With boundaries 100 and 140, an access at 120 is in part 1 and one at 150 in part 2, so
		// a local used at both needs its declaration outside.
		auto region = [&](uint32_t position) {
			uint32_t count = 0;
			for(uint32_t boundary : children) count += (boundary <= position);
			return count;
		};
		// a local used after the construct, in more than one of its parts, or first
		// read in a loop (a value of the iteration before) is declared before it; a
		// local stored before it (a for statement's counter) only when used after it
		Array<uint64_t> inside;
		for(auto pending = variables.begin(); pending; ++pending) {
			auto found = accesses.find(pending->data);
			if(!found) continue;
			const Array<uint32_t> &positions = found->data;
			// the first access at or after the merge instruction
			uint32_t low = 0, high = positions.size();
			// With accesses at 40, 90 and 130 and a start of 60 the search ends at entry 1. Entry
			// 0 would mean that the local is not touched before the construct.
			while(low < high) {
				uint32_t middle = (low + high) / 2;
				if(positions[middle] < start) low = middle + 1;
				else high = middle;
			}
			if(low >= positions.size() || positions[low] >= label) continue;
			// The list is in ascending order, so its last entry alone shows whether the local is
			// used after the merge label.
			bool declare = (positions[positions.size() - 1] > label);
			if(low == 0) {
				for(uint32_t k = low + 1; k < positions.size() && positions[k] < label && !declare; k++) declare = (region(positions[k]) != region(positions[low]));
				// a value kept from the iteration before unless every iteration stores first
				bool stored = (get_opcode(get_instruction(positions[low])) == Spirv::OpStore);
				bool dominates = false;
				for(const auto &range : first) dominates = (dominates || (positions[low] >= range[0] && positions[low] < range[1]));
				// A store in the condition block or the first block of the body runs in each
				// iteration before later reads, so the declaration can stay inside. Otherwise the
				// value might have to survive from one iteration to the next.
				if(loop && !(stored && dominates)) declare = true;
			}
			// The position of the first access in the upper half makes the sort below order by
			// first use, so the text does not depend on the order of the map.
			if(declare) inside.append(((uint64_t)positions[low] << 32) | pending->data);
		}
		quickSort(inside.get(), inside.size(), [](uint64_t a, uint64_t b) { return (a < b) ? -1 : (a > b) ? 1 : 0; });
		for(uint64_t key : inside) {
			uint32_t id = (uint32_t)key;
			// The map is keyed by the iterator of the variable, so the entry is looked up by its
			// data, the id. Removing it keeps get_block from declaring the local a second time.
			auto pending = variables.findData(id);
			if(!pending) continue;
			Text declaration = get_declaration(id, nullptr);
			variables.remove(pending);
			if(declaration.empty()) continue;
			ret += declaration;
			ret += ";\n";
		}
		return ret;
	}

	ShaderSpirv::Iterator ShaderSpirv::find_function(const Iterator &it) const {
		// the function whose body holds the instruction: the last OpFunction before it
		Iterator ret;
		// The list need not be in module order: each function that starts at or before the
		// instruction is compared, and the one nearest to it wins.
		for(uint32_t function : functions) {
			Iterator f = find_target(function);
			if(f && f.get() <= it.get() && (!ret || f.get() > ret.get())) ret = f;
		}
		return ret;
	}

	ShaderSpirv::Text ShaderSpirv::get_flow(const Iterator &it, const String&) const {
		// The control word is word 3 of a loop merge, after the merge and continue labels, and
		// word 2 of a selection merge. It is compared as a whole, so a combination of several
		// hints writes none.
		uint32_t opcode = get_opcode(it), control = get_word(it, (opcode == Spirv::OpLoopMerge) ? 3 : 2);
		if(opcode == Spirv::OpSelectionMerge) {
			if(control == 1) return Text("[flatten] ");
			if(control == 2) return Text("[branch] ");
		} else if(opcode == Spirv::OpLoopMerge) {
			if(control == 1) return Text("[unroll] ");
			if(control == 2) return Text("[loop] ");
		}
		return Text();
	}

} // namespace Pelk
