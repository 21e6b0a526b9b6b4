// Types, pointers, images, variables, structures and functions of a
// compilation, each with its result id and target record, and the type
// arithmetic of the member layout.
#include <spirv/unified1/spirv.h>

#include <format/PelkParser.h>
#include <core/PelkLog.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerTypes {

		bool starts_with(const char *s, const char *prefix) {
			return strncmp(s, prefix, strlen(prefix)) == 0;
		}

		// width bits of 16, 32 and 64 (0: another width)
		uint64_t width_flags(uint32_t width) {
			if(width == 16) return Compiler::Flag16Bit;
			if(width == 32) return Compiler::Flag32Bit;
			if(width == 64) return Compiler::Flag64Bit;
			return 0;
		}
		// vector bits of a component count (UINT64_MAX: not a count)
		uint64_t vector_flags(uint32_t count) {
			if(count == 0) return 0;
			if(count == 2) return Compiler::FlagVector2;
			if(count == 3) return Compiler::FlagVector3;
			// Four is both bits together, so code that tells counts apart has to test for the full
			// mask before the single bits. A count of 1 ends as UINT64_MAX, since a vector has at
			// least two components.
			if(count == 4) return Compiler::FlagVector2 | Compiler::FlagVector3;
			return UINT64_MAX;
		}
		// The count is that of the columns, while the rows are in the vector bits: f32v4m3 has
		// FlagMatrix3 and both vector bits.
		uint64_t matrix_flags(uint32_t count) {
			if(count == 0) return 0;
			if(count == 2) return Compiler::FlagMatrix2;
			if(count == 3) return Compiler::FlagMatrix3;
			if(count == 4) return Compiler::FlagMatrix2 | Compiler::FlagMatrix3;
			return UINT64_MAX;
		}

		// reads a scalar, vector or matrix name; kind is the component letter,
		// false when the name has no such form or a wrong width or count
		bool read_type_name(const char *name, uint64_t &flags, char &kind, uint32_t &width, uint32_t &size, uint32_t &columns) {
			// "f32v4m3" gives kind f, width 32, size 4 and columns 3. The out-parameters are
			// filled while reading, so they mean something only when the function returns true.
			kind = name[0];
			if(kind != 'f' && kind != 'u' && kind != 'i' && kind != 'b') return false;
			const char *s = name + 1;
			if(!Parser::isDecimal((uint8_t)*s)) return false;
			// The digit loops stop once the number reaches 1000, which rules out an overflow. With
			// "f12345" the loop ends at 1234, and the remaining 5 fails the test for the end of
			// the name.
			width = 0;
			while(Parser::isDecimal((uint8_t)*s) && width < 1000) width = width * 10 + (uint32_t)(*s++ - '0');
			size = 0;
			columns = 0;
			if(*s == 'v') {
				s++;
				if(!Parser::isDecimal((uint8_t)*s)) return false;
				while(Parser::isDecimal((uint8_t)*s) && size < 1000) size = size * 10 + (uint32_t)(*s++ - '0');
				// Matrices exist for floats alone. With another kind the m is left unread, and the
				// check for the end of the name rejects it.
				if(*s == 'm' && kind == 'f') {
					s++;
					if(!Parser::isDecimal((uint8_t)*s)) return false;
					while(Parser::isDecimal((uint8_t)*s) && columns < 1000) columns = columns * 10 + (uint32_t)(*s++ - '0');
				}
			}
			// A bracket ends the name as well. It sets FlagArray below, but the length inside it
			// is not read.
			if(*s != 0 && *s != '[') return false;
			uint64_t bits = width_flags(width), vector = vector_flags(size), matrix = matrix_flags(columns);
			if(bits == 0 || vector == UINT64_MAX || matrix == UINT64_MAX) return false;
			if(kind == 'b' && width != 32) return false;
			flags = bits | vector | matrix;
			if(kind == 'f') flags |= Compiler::FlagFloat;
			else if(kind == 'u') flags |= Compiler::FlagUInt;
			else if(kind == 'i') flags |= Compiler::FlagSInt;
			else flags |= Compiler::FlagBool;
			if(size == 0) flags |= Compiler::FlagScalar;
			else flags |= Compiler::FlagComposite;
			if(*s == '[') flags |= Compiler::FlagArray;
			return true;
		}

		bool is_builtin_range(uint32_t builtin, uint32_t first, uint32_t last) {
			return builtin >= first && builtin <= last;
		}

	} // namespace CompilerTypes

	/*****************************************************************************\
	 *
	 * Type creation
	 *
	\*****************************************************************************/

	uint32_t Compiler::add_type(const char *type, uint32_t length, const Scope *scope) {
		return add_type(String(type), length, scope);
	}

	// Going through the name means that flags and spelled types share the same cache entry. That
	// matters because SPIR-V forbids declaring the same scalar or vector type twice.
	uint32_t Compiler::add_type(uint64_t flags, uint32_t length) {
		return add_type(String(get_type_name(flags)), length, nullptr);
	}

	// Returns the type's id and declares the type on its first use. Maxu32 as length means no
	// array, 0 a run-time array, and another value a fixed one. Component, column and element
	// types are made through recursive calls before the type's own instruction, as SPIR-V needs
	// them declared first.
	uint32_t Compiler::add_type(const String &type, uint32_t length, const Scope *scope) {
		using namespace CompilerTypes;
		// The length is part of the key, so "f32" and "f32[4]" are separate entries.
		StringStack<128> key(type);
		if(length != Maxu32) key.append(String::format("[%u]", length));
		auto found = type_targets.find(key);
		if(found) return found->data;

		if(length != Maxu32) {
			uint32_t element = add_type(type, Maxu32, scope);
			uint32_t id = num_targets;
			if(length > 0) {
				uint32_t size = add_constant("u32", length);
				// The id is taken after add_constant, which may have used up ids itself; the value
				// assigned before would then be out of date.
				id = num_targets++;
				add_opcode(SpvOpTypeArray, { id, element, size });
			} else {
				num_targets++;
				add_opcode(SpvOpTypeRuntimeArray, { id, element });
			}
			type_targets.append(String(key), id);
			// an array type's record keeps its length (0: run-time), so values of it know theirs
			add_target(id, element, get_target_flags(element) | FlagComposite | FlagArray, length);
			return id;
		}

		const char *name = type.get();
		// add_image keeps its own entry in the same cache, so nothing has to be registered here.
		if(starts_with(name, "image") || starts_with(name, "texture")) return add_image(type, Maxu32);
		// A comparison sampler has the same SPIR-V type as a plain one; whether depth is compared
		// depends on the image and the instruction.
		if(type == "samplerShadow") return add_type("sampler", Maxu32, scope);
		if(scope) {
			// This lookup also marks the structure as used.
			uint32_t index = get_structure(type, scope);
			if(index != Maxu32) {
				// a structure still being read, or one without members, has no type yet
				if(!targets.find(structures[index].target)) Parser::error("can't add %s type\n", name);
				return structures[index].target;
			}
		}

		uint64_t flags = 0;
		uint32_t target_type = Maxu32;
		uint32_t id = Maxu32;
		if(type == "void") {
			id = num_targets++;
			add_opcode(SpvOpTypeVoid, { id });
			flags = FlagVoid;
		} else if(type == "sampler") {
			id = num_targets++;
			add_opcode(SpvOpTypeSampler, { id });
			flags = FlagSampler;
		} else if(starts_with(name, "sampler")) {
			// "sampler2DShadow" becomes "texture2DShadow", whose image type is declared first.
			// That image type is stored as the type in the sampler's record, and the texture
			// functions read it from there when they take a sampled image apart.
			StringStack<64> image("texture");
			image.append(name + 7);
			target_type = add_image(image, Maxu32);
			id = num_targets++;
			add_opcode(SpvOpTypeSampledImage, { id, target_type });
			flags = get_target_flags(target_type) | FlagSampledImage;
		} else if(type == "accelerationStructure") {
			id = num_targets++;
			add_opcode(SpvOpTypeAccelerationStructureKHR, { id });
			flags = FlagAcceleration;
		} else if(type == "rayQuery") {
			id = num_targets++;
			add_opcode(SpvOpTypeRayQueryKHR, { id });
			flags = FlagRayQuery;
		} else if(starts_with(name, "tensor")) {
			const char *s = name + 6;
			s += Parser::expectSymbol(s, '<');
			StringStack<64> component;
			s += Parser::skipSpaces(s);
			if(!Parser::isAlpha((uint8_t)*s) && *s != '_') Parser::error("can't add %s type\n", name);
			s += Parser::readName(s, component);
			auto it = types.find(component);
			if(!it) Parser::error("can't add %s type\n", name);
			uint32_t values[4] = {};
			for(uint32_t i = 0; i < 4; i++) {
				s += Parser::expectSymbol(s, ',');
				StringStack<64> text;
				const char *begin = s;
				int32_t depth = 0;
				// Commas within parentheses belong to the expression, so a value such as (max(2,
				// 3)) is read as one piece. Only a comma or a closing angle bracket at depth 0
				// ends it.
				while(*s && !(depth == 0 && (*s == ',' || *s == '>'))) {
					if(*s == '(') depth++;
					else if(*s == ')') depth--;
					s++;
				}
				text.append(begin, (uint32_t)(s - begin));
				values[i] = (uint32_t)parse_constant(text.get(), &global, false).getu64(0);
			}
			Parser::expectSymbol(s, '>');
			uint32_t component_type = add_type(it->data, Maxu32, nullptr);
			// The key is rebuilt from the evaluated values, so different spellings of the same
			// type meet in one entry: a dimension written as 1 + 1 and one written as 2 give the
			// same name.
			String tensor = String::format("%s<%u,%u,%u,%u>", it->data.get(), values[0], values[1], values[2], values[3]);
			auto registered = type_targets.find(tensor);
			if(registered) return registered->data;
			uint32_t ids[4];
			for(uint32_t i = 0; i < 4; i++) ids[i] = add_constant("i32", values[i]);
			id = num_targets++;
			// The second and third values are kept as rows and columns, from which
			// get_target_components computes the size of the tensor.
			Tensor &record = tensors.append(id)->data;
			record.type = tensor;
			record.rows = values[1];
			record.columns = values[2];
			add_opcode(4456, { id, component_type, ids[0], ids[1], ids[2], ids[3] });
			flags = get_target_flags(component_type) | FlagTensor;
			target_type = component_type;
			capabilities.append(6022);
			// Registered under the rebuilt name instead of the one passed in, which is why this
			// branch returns by itself and does not reach the common end below.
			type_targets.append(tensor, id);
			add_target(id, target_type, flags, Maxu32);
			return id;
		} else {
			char kind;
			uint32_t width, size, columns;
			if(!read_type_name(name, flags, kind, width, size, columns)) Parser::error("can't add %s type\n", name);
			if(columns) {
				// A matrix is built on its column type: "f32v4m3" first adds f32v4, which in turn
				// adds f32, and then declares three columns of it.
				target_type = add_type(String::format("f%uv%u", width, size), Maxu32, nullptr);
				id = num_targets++;
				add_opcode(SpvOpTypeMatrix, { id, target_type, columns });
			} else if(size) {
				target_type = add_type(String::format("%c%u", kind, width), Maxu32, nullptr);
				id = num_targets++;
				add_opcode(SpvOpTypeVector, { id, target_type, size });
			} else {
				id = num_targets++;
				if(kind == 'f') add_opcode(SpvOpTypeFloat, { id, width });
				else if(kind == 'u') add_opcode(SpvOpTypeInt, { id, width, 0 });
				else if(kind == 'i') add_opcode(SpvOpTypeInt, { id, width, 1 });
				else add_opcode(SpvOpTypeBool, { id });
			}
		}

		// Reached when a type is made for the first time, since cached ones have returned above.
		// FlagInteger stands for both signed and unsigned kinds.
		if(flags & Flag16Bit) {
			if(flags & FlagInteger) capabilities.append(SpvCapabilityInt16);
			if(flags & FlagFloat) capabilities.append(SpvCapabilityFloat16);
		}
		if(flags & Flag64Bit) {
			if(flags & FlagInteger) capabilities.append(SpvCapabilityInt64);
			if(flags & FlagFloat) capabilities.append(SpvCapabilityFloat64);
		}
		if(flags & FlagImageBuffer) capabilities.append(SpvCapabilitySampledBuffer);
		if(flags & FlagAcceleration) capabilities.append(SpvCapabilityRayTracingKHR);
		if(flags & FlagRayQuery) capabilities.append(SpvCapabilityRayQueryKHR);

		type_targets.append(String(key), id);
		// A type built on another one records that one, as a vector does with its component. A
		// type without such a part, like a scalar or void, records its own id.
		add_target(id, (target_type == Maxu32) ? id : target_type, flags, Maxu32);
		return id;
	}

	uint32_t Compiler::add_pointer(uint32_t type, uint32_t length, uint32_t storage) {
		if(storage == Maxu32) Parser::error("invalid storage class\n");
		// The length only separates the cache entries. It does not appear in the instruction, and
		// the record is made without an array length.
		StringStack<64> key = String::format("%u_ptr_%u", type, storage);
		if(length != Maxu32) key.append(String::format("[%u]", length));
		auto found = type_targets.find(key);
		if(found) return found->data;
		// The position is noted before the instruction is added, so it is the place where this
		// pointer type will stand in opcodes.
		if(storage == SpvStorageClassStorageBuffer) pointers.append(opcodes.size());
		uint32_t id = num_targets++;
		add_opcode(SpvOpTypePointer, { id, storage, type });
		type_targets.append(String(key), id);
		// The record's type is the one pointed to, and its flags are copied with FlagPointer
		// added, so get_target_type() of a pointer gives what a load would yield.
		add_target(id, type, get_target_flags(type) | FlagPointer, Maxu32);
		return id;
	}

	// The name is read as a dimension prefix, an optional component letter right after it, and
	// words such as Array, Shadow or MS found anywhere in it. Each format makes a separate type;
	// Maxu32 stands for an image without a format.
	uint32_t Compiler::add_image(const String &type, uint32_t format) {
		using namespace CompilerTypes;
		StringStack<128> key(type);
		if(format != Maxu32) key.append(String::format("_format_%u", format));
		auto found = type_targets.find(key);
		if(found) return found->data;

		const char *name = type.get();
		uint32_t dim = 0;
		uint64_t flags = 0;
		const char *rest = nullptr;
		// No prefix here begins with another one, so the order of the entries does not matter.
		// What follows the prefix is kept in rest for the component letter.
		struct { const char *prefix; uint32_t dim; uint64_t flags; } dims[] = {
			{ "image2D", SpvDim2D, FlagImage2D }, { "texture2D", SpvDim2D, FlagImage2D },
			{ "image3D", SpvDim3D, FlagImage3D }, { "texture3D", SpvDim3D, FlagImage3D },
			{ "imageCube", SpvDimCube, FlagImageCube }, { "textureCube", SpvDimCube, FlagImageCube },
			{ "imageBuffer", SpvDimBuffer, FlagImageBuffer }, { "textureBuffer", SpvDimBuffer, FlagImageBuffer },
		};
		for(const auto &d : dims) {
			if(starts_with(name, d.prefix)) {
				dim = d.dim;
				flags = d.flags;
				rest = name + strlen(d.prefix);
				break;
			}
		}
		if(rest == nullptr) Parser::error("can't add %s image\n", name);
		if(format != Maxu32) flags |= FlagImageFormat;
		if(!(flags & FlagImageBuffer) && *rest == 'I') flags |= FlagSInt;
		else if(!(flags & FlagImageBuffer) && *rest == 'U') flags |= FlagUInt;
		else flags |= FlagFloat;

		// the format's components are of the image's type: floats, 32-bit integers, or the 64-bit ones of a 64-bit image
		bool float_format = format >= 1 && format <= 20;
		bool signed_format = (format >= 21 && format <= 29) || format == 41;
		bool unsigned_format = format >= 30 && format <= 40;
		bool wide_format = (format == 40 || format == 41);
		if((float_format && !(flags & FlagFloat)) || (signed_format && !(flags & FlagSInt)) || (unsigned_format && !(flags & FlagUInt)) ||
			(format != Maxu32 && wide_format != (strstr(name, "64") != nullptr))) {
			const char *format_name = "";
			// The table maps names to numbers, so the name for the message has to be searched by
			// value. This happens on the way to an error alone.
			for(auto it = format_names.begin(); it; ++it) {
				if(it->data == format) format_name = it->key;
			}
			auto glsl_name = internal_types.find(type);
			Parser::error("invalid format %s for %s image\n", format_name, (glsl_name) ? glsl_name->data.get() : name);
		}
		if(strstr(name, "Array")) flags |= FlagImageArray;
		if(strstr(name, "Shadow")) flags |= FlagImageShadow;
		if(strstr(name, "MS")) flags |= FlagImageMultisample;
		bool texture = starts_with(name, "texture");
		if(texture) flags |= FlagImageTexture;

		if((flags & FlagImageCube) && (flags & FlagImageArray)) capabilities.append(SpvCapabilitySampledCubeArray);
		else if((flags & FlagImage2D) && (flags & FlagImageArray) && (flags & FlagImageMultisample)) capabilities.append(SpvCapabilityImageMSArray);
		if((flags & FlagImageMultisample) && !texture) capabilities.append(SpvCapabilityStorageImageMultisample);
		// With a format given, name and format already agree on the width here. Without one, the
		// name decides.
		bool wide = strstr(name, "64") != nullptr || format == 40 || format == 41;
		if(wide) capabilities.append(SpvCapabilityInt64ImageEXT);
		if(format != Maxu32 && ((format >= 6 && format <= 20) || (format >= 25 && format <= 29) || (format >= 34 && format <= 41))) {
			capabilities.append(SpvCapabilityStorageImageExtendedFormats);
		}
		flags |= (wide) ? Flag64Bit : Flag32Bit;
		// Made before the image's id is taken, so that the component type is declared ahead of the
		// image that refers to it.
		uint32_t sampled = add_type(flags & (FlagBits | FlagFormat), Maxu32);

		uint32_t id = num_targets++;
		// The operands after the dimension are depth, arrayed, multisampled, sampled and format.
		// Sampled is 1 for images used with a sampler and 2 for storage images, and format 0 is
		// SPIR-V's Unknown.
		add_opcode(SpvOpTypeImage, { id, sampled, dim, (flags & FlagImageShadow) ? 1u : 0u, (flags & FlagImageArray) ? 1u : 0u,
			(flags & FlagImageMultisample) ? 1u : 0u, (texture) ? 1u : 2u, (format == Maxu32) ? 0u : format });
		type_targets.append(String(key), id);
		add_target(id, sampled, flags, Maxu32);
		return id;
	}

	/*****************************************************************************\
	 *
	 * Declarations
	 *
	\*****************************************************************************/

	uint32_t Compiler::add_variable(const String &name, const String &type, uint32_t length, uint32_t storage, Scope *scope) {
		if(is_reserved(name)) Parser::error("\"%s\" name reserved\n", name.get());
		// Just the given scope is searched, so a variable may hide one of an outer scope.
		if(is_name(name, scope)) Parser::error("\"%s\" name redefined\n", name.get());
		// a variable or a member holds a value
		if(type == "void") Parser::error("invalid void variable %s\n", name.get());
		uint32_t index = variables.size();
		// An unnamed variable gets an index and an id but no entry in the scope, so it can't be
		// found by name.
		if(name) scope->variables.append(name, index);
		Variable &variable = variables.append();
		variable = Variable();
		variable.name = name;
		auto it = types.find(type);
		// A type name known to the types table is replaced by its internal spelling; another name,
		// such as that of a structure, is kept as written.
		variable.type = (it) ? it->data : type;
		variable.index = index;
		variable.target = num_targets++;
		variable.length = length;
		variable.storage = storage;
		// Variables of these interface classes count as used from the start. Others become used
		// when get_variable() finds them by name.
		variable.usage = (storage == SpvStorageClassUniformConstant || storage == SpvStorageClassInput || storage == SpvStorageClassUniform ||
			storage == SpvStorageClassOutput || storage == SpvStorageClassPushConstant || storage == SpvStorageClassStorageBuffer);
		// Variables, structures and functions share this table from id to index, although each
		// kind counts its indices from 0. The lookups by id therefore have to check which kind
		// they got.
		target_indices.append(variable.target, index);
		return index;
	}

	uint32_t Compiler::add_structure(const String &name, uint32_t storage, Scope *scope) {
		// a structure is looked up before the types: one named as a type would take its place
		// everywhere (a "void" structure made every void function return it), whatever the options
		if(is_reserved(name) || types.find(name) || internal_types.find(name)) Parser::error("\"%s\" name reserved\n", name.get());
		if(is_name(name, scope)) Parser::error("\"%s\" name redefined\n", name.get());
		uint32_t index = structures.size();
		scope->structures.append(name, index);
		Structure &structure = structures.append();
		structure = Structure();
		structure.name = name;
		structure.index = index;
		// The id is reserved now, but no target record is made. Until one exists, add_type()
		// refuses the structure, so it can't contain itself.
		structure.target = num_targets++;
		structure.storage = storage;
		target_indices.append(structure.target, index);
		return index;
	}

	uint32_t Compiler::add_function(const String &name, const String &type, uint32_t control, Scope *scope) {
		if(is_reserved(name)) Parser::error("\"%s\" name reserved\n", name.get());
		// Function names are not among those that is_name() checks, which is what lets several
		// functions share one name.
		if(is_name(name, scope)) Parser::error("\"%s\" name redefined\n", name.get());
		uint32_t index = functions.size();
		Function &function = functions.append();
		function = Function();
		function.name = name;
		auto it = types.find(type);
		function.type = (it) ? it->data : type;
		// Starts as an open parenthesis and is compared as text by get_function(), so overloads
		// are told apart by the complete string.
		function.signature = "(";
		function.scope.parent = scope;
		function.index = index;
		function.target = num_targets++;
		function.control = control;
		target_indices.append(function.target, index);
		// One name leads to a list of indices in the order of declaration, one for each overload.
		auto names = function_names.find(name);
		if(!names) names = function_names.append(name);
		names->data.append(index);
		return index;
	}

	// Adds what a built-in variable demands of the module, which may depend on the stage:
	// capabilities, and an execution mode for the fragment depth. Built-ins without a case here
	// add nothing.
	void Compiler::add_builtin(uint32_t builtin) {
		using namespace CompilerTypes;
		bool vertex = (execution_model == SpvExecutionModelVertex || execution_model == SpvExecutionModelTessellationEvaluation);
		if(builtin == SpvBuiltInFragDepth) {
			execution_modes.append(SpvExecutionModeDepthReplacing, Maxu32);
		} else if(builtin == SpvBuiltInSampleId || builtin == SpvBuiltInSamplePosition || builtin == SpvBuiltInSampleMask) {
			capabilities.append(SpvCapabilitySampleRateShading);
		} else if(is_builtin_range(builtin, SpvBuiltInSubgroupSize, SpvBuiltInSubgroupLocalInvocationId) || is_builtin_range(builtin, SpvBuiltInSubgroupEqMask, SpvBuiltInSubgroupLtMask)) {
			capabilities.append(SpvCapabilityGroupNonUniform);
		} else if(builtin == SpvBuiltInBaseVertex || builtin == SpvBuiltInBaseInstance || builtin == SpvBuiltInDrawIndex) {
			capabilities.append(SpvCapabilityDrawParameters);
		} else if(builtin == SpvBuiltInViewportIndex) {
			capabilities.append(SpvCapabilityMultiViewport);
			// Writing the viewport index or the layer before the geometry stage needs this further
			// capability. The tessellation evaluation stage counts as a vertex stage for that.
			if(vertex) capabilities.append(SpvCapabilityShaderViewportIndexLayerEXT);
		} else if(builtin == SpvBuiltInLayer) {
			if(vertex) capabilities.append(SpvCapabilityShaderViewportIndexLayerEXT);
			if(execution_model == SpvExecutionModelFragment) capabilities.append(SpvCapabilityGeometry);
		} else if(builtin == SpvBuiltInPrimitiveId) {
			// a fragment input of the geometry stages
			if(execution_model == SpvExecutionModelFragment) capabilities.append(SpvCapabilityGeometry);
		} else if(builtin == SpvBuiltInViewIndex) {
			capabilities.append(SpvCapabilityMultiView);
		} else if(builtin == SpvBuiltInFragStencilRefEXT) {
			capabilities.append(SpvCapabilityStencilExportEXT);
		} else if(builtin == SpvBuiltInViewportMaskNV) {
			capabilities.append(SpvCapabilityShaderViewportMaskNV);
		} else if(builtin == SpvBuiltInBaryCoordKHR || builtin == SpvBuiltInBaryCoordNoPerspKHR) {
			if(execution_model == SpvExecutionModelFragment) capabilities.append(SpvCapabilityFragmentBarycentricKHR);
		}
	}

	/*****************************************************************************\
	 *
	 * Lookups
	 *
	\*****************************************************************************/

	uint32_t Compiler::get_structure(const String &name, const Scope *scope) {
		// Scopes are searched from the innermost outwards, and the first match wins. Finding a
		// structure marks it as used, so even a mere lookup changes state.
		for(const Scope *s = scope; s; s = s->parent) {
			auto it = s->structures.find(name);
			if(it) {
				structures[it->data].usage = true;
				return it->data;
			}
		}
		return Maxu32;
	}

	// A declared name is found before a built-in one, so a shader's own variable hides the
	// built-in. Maxu32 means that the name is neither.
	uint32_t Compiler::get_variable(const String &name, const Scope *scope) {
		for(const Scope *s = scope; s; s = s->parent) {
			auto it = s->variables.find(name);
			if(it) {
				variables[it->data].usage = true;
				return it->data;
			}
		}
		// built-in variables are declared on their first use
		if(builtin_names.find(name.get())) return add_builtin(name);
		return Maxu32;
	}

	// An empty signature accepts the first function declared under the name. Otherwise the text
	// must match exactly, without regard to implicit conversions.
	uint32_t Compiler::get_function(const String &name, const String &signature) const {
		auto names = function_names.find(name);
		if(!names) return Maxu32;
		for(uint32_t index : names->data) {
			if(signature.empty() || functions[index].signature == signature) return index;
		}
		return Maxu32;
	}

	// The index found may belong to a structure or a function. If variable 0 has id 5 and
	// structure 0 has id 9, looking up 9 also gives index 0, and only the comparison of the stored
	// id with 9 reveals the wrong kind.
	uint32_t Compiler::get_variable(uint32_t id) const {
		auto it = target_indices.find(id);
		if(!it || it->data >= variables.size() || variables[it->data].target != id) Parser::error("can't get %u variable\n", id);
		return it->data;
	}

	// The same check as for variables: the range test keeps the access within the list, and the
	// comparison of ids confirms the kind.
	uint32_t Compiler::get_structure(uint32_t id) const {
		auto it = target_indices.find(id);
		if(!it || it->data >= structures.size() || structures[it->data].target != id) Parser::error("can't get %u structure\n", id);
		return it->data;
	}

	uint32_t Compiler::get_function(uint32_t id) const {
		auto it = target_indices.find(id);
		if(!it || it->data >= functions.size() || functions[it->data].target != id) Parser::error("can't get %u function\n", id);
		return it->data;
	}

	// Parent scopes are left out on purpose of hiding: a name counts as taken only within its own
	// scope. Without a scope nothing is taken.
	bool Compiler::is_name(const String &name, const Scope *scope) const {
		if(scope == nullptr) return false;
		return scope->variables.find(name) || scope->structures.find(name) || scope->references.find(name);
	}

	// Without OptionReserved no name is reserved, and qualifier and type names may then be used
	// for variables and functions.
	bool Compiler::is_reserved(const String &name) const {
		if(!(options & OptionReserved)) return false;
		return reserved_qualifiers.find(name.get()) || types.find(name);
	}

	bool Compiler::is_compute() const {
		return (execution_model == SpvExecutionModelGLCompute || execution_model == SpvExecutionModelTaskEXT || execution_model == SpvExecutionModelMeshEXT);
	}

	// This relies on SPIR-V numbering the ray-tracing stages consecutively, from ray generation to
	// callable.
	bool Compiler::is_ray_tracing() const {
		return (execution_model >= SpvExecutionModelRayGenerationKHR && execution_model <= SpvExecutionModelCallableKHR);
	}

	// the ray-tracing and task payload classes belong to the stages that pass them
	bool Compiler::is_stage_storage(uint32_t storage) const {
		uint32_t m = execution_model;
		switch(storage) {
			case SpvStorageClassRayPayloadKHR: return (m == SpvExecutionModelRayGenerationKHR || m == SpvExecutionModelClosestHitKHR || m == SpvExecutionModelMissKHR);
			case SpvStorageClassIncomingRayPayloadKHR: return (m == SpvExecutionModelClosestHitKHR || m == SpvExecutionModelAnyHitKHR || m == SpvExecutionModelMissKHR);
			case SpvStorageClassHitAttributeKHR: return (m == SpvExecutionModelIntersectionKHR || m == SpvExecutionModelAnyHitKHR || m == SpvExecutionModelClosestHitKHR);
			case SpvStorageClassCallableDataKHR: return (m == SpvExecutionModelRayGenerationKHR || m == SpvExecutionModelClosestHitKHR || m == SpvExecutionModelMissKHR || m == SpvExecutionModelCallableKHR);
			case SpvStorageClassIncomingCallableDataKHR: return (m == SpvExecutionModelCallableKHR);
			case SpvStorageClassTaskPayloadWorkgroupEXT: return (m == SpvExecutionModelTaskEXT || m == SpvExecutionModelMeshEXT);
			// Storage classes not listed above are not tied to a stage by this check.
			default: return true;
		}
	}

	/*****************************************************************************\
	 *
	 * Targets
	 *
	\*****************************************************************************/

	uint64_t Compiler::get_target_flags(uint32_t id) const {
		// A missing record is logged and read as flags of 0, which matches no kind of type, so
		// checks for a needed flag fail instead of the compilation stopping here.
		auto it = targets.find(id);
		if(!it) {
			Log::printf(Log::Error, "Compiler::get_target_flags(): invalid target %u\n", id);
			return 0;
		}
		return it->data.flags;
	}

	// What the type means depends on the record: for a value it is the value's type, for a pointer
	// what it points to, for a vector or array type its component or element, and for a scalar
	// type the type itself.
	uint32_t Compiler::get_target_type(uint32_t id) const {
		auto it = targets.find(id);
		if(!it) {
			Log::printf(Log::Error, "Compiler::get_target_type(): invalid target %u\n", id);
			return 0;
		}
		return it->data.type;
	}

	uint32_t Compiler::get_target_length(uint32_t id) const {
		auto it = targets.find(id);
		if(!it) {
			Log::printf(Log::Error, "Compiler::get_target_length(): invalid target %u\n", id);
			// Maxu32 is the "no array" length; 0 would mean a run-time array.
			return Maxu32;
		}
		return it->data.length;
	}

	uint32_t Compiler::get_target_components(uint32_t id) const {
		auto it = targets.find(id);
		if(!it) {
			Log::printf(Log::Error, "Compiler::get_target_components(): invalid target %u\n", id);
			return 0;
		}
		// A tensor's size is not in its flags, so it is taken from the tensor record of this id.
		// Without such a record the count comes from the flags alone.
		if(it->data.flags & FlagTensor) {
			auto tensor = tensors.find(id);
			if(tensor) return tensor->data.rows * tensor->data.columns;
		}
		return get_type_components(it->data.flags);
	}

	StringStack<64> Compiler::get_target_type_name(uint32_t id) const {
		auto it = targets.find(id);
		if(!it) {
			Log::printf(Log::Error, "Compiler::get_target_type_name(): invalid target %u\n", id);
			return StringStack<64>();
		}
		const Target &target = it->data;
		if(target.flags & FlagStructure) {
			uint32_t type = target.type;
			// An array value refers to its array type, and the record of that type refers to the
			// element structure, so one more step leads to the structure's id.
			if(target.flags & FlagArray) {
				auto element = targets.find(type);
				if(element) type = element->data.type;
			}
			StringStack<64> ret;
			auto index = target_indices.find(type);
			// The comparison of ids is needed because the index could be that of a variable or a
			// function. If no structure matches, the name stays empty.
			if(index && index->data < structures.size() && structures[index->data].target == type) ret = structures[index->data].name;
			if(target.flags & FlagArray) ret.append("[]");
			return ret;
		}
		if(target.flags & FlagTensor) {
			auto tensor = tensors.find(id);
			if(tensor) return StringStack<64>(tensor->data.type);
		}
		return get_type_name(target.flags);
	}

	// Flags can be added this way but not removed.
	void Compiler::add_target_flags(uint32_t id, uint64_t flags) {
		auto it = targets.find(id);
		if(!it) {
			Log::printf(Log::Error, "Compiler::add_target_flags(): invalid target %u\n", id);
			return;
		}
		it->data.flags |= flags;
	}

	void Compiler::add_target(uint32_t id, uint32_t type, uint64_t flags, uint32_t length) {
		Target target;
		target.flags = flags;
		target.type = type;
		target.length = length;
		targets.append(id, target);
	}

	// The flags are copied from the type's record, so the type has to be registered first;
	// otherwise an error is logged and the flags are 0.
	void Compiler::add_target(uint32_t id, uint32_t type, uint32_t length) {
		add_target(id, type, get_target_flags(type), length);
	}

	/*****************************************************************************\
	 *
	 * Type arithmetic
	 *
	\*****************************************************************************/

	uint32_t Compiler::get_type_alignment(uint64_t flags) {
		// The 16 stays for types without a width, such as structures. Three and four components
		// both have the FlagVector3 bit, so f32v3 and f32v4 align to 4 * 4 = 16, while f32v2
		// aligns to 8.
		uint32_t size = 16;
		if(flags & Flag16Bit) size = 2;
		else if(flags & Flag32Bit) size = 4;
		else if(flags & Flag64Bit) size = 8;
		if(flags & FlagVector3) return size * 4;
		if(flags & FlagVector2) return size * 2;
		return size;
	}

	uint32_t Compiler::get_type_size(uint64_t flags) {
		// a matrix is its columns at the column alignment; a vector of three takes three components
		uint32_t size = get_type_alignment(flags);
		// The full mask is tested first, since four columns have both matrix bits set. f32v3m4
		// takes 16 * 4 = 64 bytes, f32v2m3 takes 8 * 3 = 24, and a plain f32v3 takes 16 / 4 * 3 =
		// 12.
		if((flags & FlagMatrix) == FlagMatrix) return size * 4;
		if(flags & FlagMatrix3) return size * 3;
		if(flags & FlagMatrix2) return size * 2;
		if((flags & FlagVector) == FlagVector3) return size / 4 * 3;
		return size;
	}

	// The size is rounded up to the alignment: f32v3 has size 12 and alignment 16, so (12 + 15) /
	// 16 * 16 gives a stride of 16.
	uint32_t Compiler::get_type_stride(uint64_t flags) {
		uint32_t alignment = get_type_alignment(flags);
		return (get_type_size(flags) + alignment - 1) / alignment * alignment;
	}

	// Rows times columns, so f32v4m3 gives 4 * 3 = 12. Flags without vector or matrix bits count
	// as one component, and an array counts as one of its elements.
	uint32_t Compiler::get_type_components(uint64_t flags) {
		uint32_t count = 1;
		if((flags & FlagVector) == FlagVector) count = 4;
		else if(flags & FlagVector3) count = 3;
		else if(flags & FlagVector2) count = 2;
		if((flags & FlagMatrix) == FlagMatrix) count *= 4;
		else if(flags & FlagMatrix3) count *= 3;
		else if(flags & FlagMatrix2) count *= 2;
		return count;
	}

	// For scalars, vectors and matrices this is the reverse of read_type_name(), and add_type()
	// depends on that when it is given flags. The order of the tests matters: images carry the
	// format bits of their texels too, so they have to be recognized before the plain formats.
	StringStack<64> Compiler::get_type_name(uint64_t flags) {
		StringStack<64> name;
		if(flags & FlagVoid) {
			name = "void";
		} else if(flags & FlagImage || flags & FlagImageBuffer) {
			if(flags & FlagImage2D) name = "image2D";
			else if(flags & FlagImage3D) name = "image3D";
			else if(flags & FlagImageCube) name = "imageCube";
			else name = "imageBuffer";
			if(flags & FlagImageArray) name.append("Array");
			if(flags & FlagImageShadow) name.append("Shadow");
			if(flags & FlagImageMultisample) name.append("MS");
			if(flags & (FlagImageTexture | FlagSampledImage)) {
				// Skipping five characters removes "image", so "image2DArray" becomes
				// "sampler2DArray" or "texture2DArray". A sampled image also has the texture flag,
				// so FlagSampledImage is what decides.
				StringStack<64> rest(name.get() + 5);
				name = (flags & FlagSampledImage) ? "sampler" : "texture";
				name.append(rest);
			}
		} else if(flags & FlagSampler) {
			name = "sampler";
		} else if(flags & FlagAcceleration) {
			name = "accelerationStructure";
		} else if(flags & FlagRayQuery) {
			name = "rayQuery";
		} else if(flags & FlagStructure) {
			name = "structure";
		} else if(flags & FlagFunction) {
			name = "function";
		} else if(flags & FlagFormat) {
			if(flags & FlagFloat) name = "f";
			else if(flags & FlagUInt) name = "u";
			else if(flags & FlagSInt) name = "i";
			else name = "b";
			if(flags & FlagBool) name.append("32");
			else if(flags & Flag16Bit) name.append("16");
			else if(flags & Flag32Bit) name.append("32");
			else if(flags & Flag64Bit) name.append("64");
			// Four components have both bits set, so the full mask is tested before the single
			// bits; the matrix columns below follow the same order.
			if((flags & FlagVector) == FlagVector) name.append("v4");
			else if(flags & FlagVector3) name.append("v3");
			else if(flags & FlagVector2) name.append("v2");
			if((flags & FlagMatrix) == FlagMatrix) name.append("m4");
			else if(flags & FlagMatrix3) name.append("m3");
			else if(flags & FlagMatrix2) name.append("m2");
		}
		if(flags & FlagPointer) name.append("_ptr");
		if((flags & FlagTensor) && !(flags & (FlagImage | FlagImageBuffer))) name = String::format("tensor<%s>", name.get());
		if(flags & FlagArray) name.append("[]");
		if(name.empty()) name = "unknown";
		return name;
	}

	// Accepts scalar, vector and matrix names alone, with or without a bracket behind them.
	// Structures, images and other types end in the error.
	uint64_t Compiler::get_type_flags(const String &type) {
		uint64_t flags;
		char kind;
		uint32_t width, size, columns;
		if(!CompilerTypes::read_type_name(type.get(), flags, kind, width, size, columns)) Parser::error("unknown type \"%s\"\n", type.get());
		return flags;
	}

	// Reads an optional array suffix and moves s past it and the spaces around it. The result is
	// Maxu32 when there is no bracket, 0 for empty brackets, and otherwise the value of a constant
	// expression.
	uint32_t Compiler::parse_array_length(const char *&s, const Scope *scope) {
		s += Parser::skipSpaces(s);
		if(*s != '[') return Maxu32;
		s++;
		s += Parser::skipSpaces(s);
		uint32_t length = 0;
		if(*s != ']') {
			String text;
			s += read_expression(s, text, ";");
			Constant value = parse_constant(text.get(), scope, false);
			// a negative or huge length is no array length (it would read as "no array")
			int64_t size = value.geti64(0);
			if(value.flags & FlagFloat) Parser::error("invalid array length %s\n", text.get());
			// Lengths end at 2147483647. The unsigned value is tested separately, so that a large
			// unsigned constant such as 4000000000u is refused however the signed reading turns
			// out.
			if(size < 0 || size >= (int64_t)0x80000000ll || ((value.flags & FlagUInt) && value.getu64(0) >= 0x80000000ull)) {
				Parser::error("invalid array length %s\n", text.get());
			}
			length = (uint32_t)size;
		}
		s += Parser::expectSymbol(s, ']');
		s += Parser::skipSpaces(s);
		if(*s == '[') Parser::error("unsupported array of arrays\n");
		return length;
	}

} // namespace Pelk
