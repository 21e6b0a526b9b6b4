// The compiler's entry: stage set-up, the short first scan for the version,
// extensions and stage layout, the declaration pass, the function bodies,
// the interface checks and the assembly of the module in the SPIR-V
// logical layout order.
#include <new>

#include <spirv/unified1/spirv.h>

#include <format/PelkParser.h>
#include <core/PelkLog.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerEntry {

		// One qualifier of a stage's layout declaration and the execution mode it stands for. The
		// tables below have no stored length: each ends with a null name, and find_layout_name()
		// would run past a table that lacks it.
		struct LayoutName {
			const char *name;
			uint32_t mode;
		};

		const LayoutName tessellation_inputs[] = {
			{ "equal_spacing", SpvExecutionModeSpacingEqual }, { "fractional_even_spacing", SpvExecutionModeSpacingFractionalEven },
			{ "fractional_odd_spacing", SpvExecutionModeSpacingFractionalOdd }, { "triangles", SpvExecutionModeTriangles },
			{ "quads", SpvExecutionModeQuads }, { "isolines", SpvExecutionModeIsolines }, { "cw", SpvExecutionModeVertexOrderCw },
			{ "ccw", SpvExecutionModeVertexOrderCcw }, { nullptr, 0 },
		};
		const LayoutName tessellation_outputs[] = { { "vertices", SpvExecutionModeOutputVertices }, { nullptr, 0 } };
		// "points" and "triangles" occur in both geometry tables with different modes, InputPoints
		// against OutputPoints for instance, so a qualifier means nothing until the scan has read
		// the in or out that follows the layout.
		const LayoutName geometry_inputs[] = {
			{ "invocations", SpvExecutionModeInvocations }, { "points", SpvExecutionModeInputPoints }, { "lines", SpvExecutionModeInputLines },
			{ "triangles", SpvExecutionModeTriangles }, { "lines_adjacency", SpvExecutionModeInputLinesAdjacency },
			{ "triangles_adjacency", SpvExecutionModeInputTrianglesAdjacency }, { nullptr, 0 },
		};
		const LayoutName geometry_outputs[] = {
			{ "points", SpvExecutionModeOutputPoints }, { "line_strip", SpvExecutionModeOutputLineStrip },
			{ "triangle_strip", SpvExecutionModeOutputTriangleStrip }, { "max_vertices", SpvExecutionModeOutputVertices }, { nullptr, 0 },
		};
		const LayoutName fragment_inputs[] = { { "early_fragment_tests", SpvExecutionModeEarlyFragmentTests }, { nullptr, 0 } };
		// The three names share one mode. compileGLSL() tells the axes apart by the character at
		// index 11 of the name, so a further name with the LocalSize mode must keep its axis
		// letter there.
		const LayoutName compute_inputs[] = {
			{ "local_size_x", SpvExecutionModeLocalSize }, { "local_size_y", SpvExecutionModeLocalSize }, { "local_size_z", SpvExecutionModeLocalSize }, { nullptr, 0 },
		};
		// Serves the task and the mesh stage. Just the x axis can be declared; y keeps the 1 from
		// clear() and z becomes 1, so local_size_x = 32 gives a group of 32, 1, 1.
		const LayoutName task_inputs[] = { { "local_size_x", SpvExecutionModeLocalSize }, { nullptr, 0 } };
		const LayoutName mesh_outputs[] = {
			{ "lines", SpvExecutionModeOutputLinesEXT }, { "triangles", SpvExecutionModeOutputTrianglesEXT },
			{ "max_vertices", SpvExecutionModeOutputVertices }, { "max_primitives", SpvExecutionModeOutputPrimitivesEXT }, { nullptr, 0 },
		};
		// The empty table of a direction without qualifiers: a lookup in it finds nothing, so an
		// item declared there ends in the "unknown execution qualifier" error.
		const LayoutName no_names[] = { { nullptr, 0 } };

		// What depends on the stage: its execution model, the qualifiers it accepts on in and out,
		// and the prefix of its generated debug names. The rows of the array must follow the
		// values of ShaderType::Type, because compileGLSL() indexes it with the type directly. The
		// first row stands for the unknown type, and its model Maxu32 is also the value clear()
		// leaves.
		struct Stage {
			uint32_t model;
			const LayoutName *inputs;
			const LayoutName *outputs;
			const char *prefix;
		};
		// by ShaderType::Type
		const Stage stages[] = {
			{ Maxu32, no_names, no_names, "" },
			{ SpvExecutionModelVertex, no_names, no_names, "_v" },
			{ SpvExecutionModelTessellationControl, tessellation_inputs, tessellation_outputs, "_tc" },
			{ SpvExecutionModelTessellationEvaluation, tessellation_inputs, tessellation_outputs, "_te" },
			{ SpvExecutionModelGeometry, geometry_inputs, geometry_outputs, "_g" },
			{ SpvExecutionModelFragment, fragment_inputs, no_names, "_f" },
			{ SpvExecutionModelGLCompute, compute_inputs, no_names, "_c" },
			{ SpvExecutionModelTaskEXT, task_inputs, no_names, "_t" },
			{ SpvExecutionModelMeshEXT, task_inputs, mesh_outputs, "_m" },
			{ SpvExecutionModelRayGenerationKHR, no_names, no_names, "_rg" },
			{ SpvExecutionModelMissKHR, no_names, no_names, "_rm" },
			{ SpvExecutionModelClosestHitKHR, no_names, no_names, "_rch" },
			{ SpvExecutionModelAnyHitKHR, no_names, no_names, "_rah" },
			{ SpvExecutionModelIntersectionKHR, no_names, no_names, "_ri" },
			{ SpvExecutionModelCallableKHR, no_names, no_names, "_rc" },
		};
		// Upper bound of the type check in compileGLSL(), which keeps a bad type from indexing
		// past the array.
		constexpr uint32_t num_stages = sizeof(stages) / sizeof(stages[0]);

		// Linear search up to the null name; the result points into the table, and null means that
		// the stage does not know the qualifier in that direction.
		const LayoutName *find_layout_name(const LayoutName *names, const String &name) {
			for(; names->name; names++) {
				if(name == names->name) return names;
			}
			return nullptr;
		}

		// capabilities that need an extension, in the order of their OpExtension
		struct Extension {
			// Several rows may carry one extension name, as the four 16-bit storage capabilities
			// do. create_opcodes() walks the rows in order and writes a name once, at its first
			// row whose capability is in use.
			uint32_t capability;
			const char *name;
		};
		const Extension extensions[] = {
			{ SpvCapabilityStorageBuffer16BitAccess, "SPV_KHR_16bit_storage" }, { SpvCapabilityUniformAndStorageBuffer16BitAccess, "SPV_KHR_16bit_storage" },
			{ SpvCapabilityStoragePushConstant16, "SPV_KHR_16bit_storage" }, { SpvCapabilityStorageInputOutput16, "SPV_KHR_16bit_storage" },
			{ SpvCapabilitySubgroupBallotKHR, "SPV_KHR_shader_ballot" },
			{ SpvCapabilitySubgroupVoteKHR, "SPV_KHR_subgroup_vote" }, { SpvCapabilityDrawParameters, "SPV_KHR_shader_draw_parameters" },
			{ SpvCapabilityStencilExportEXT, "SPV_EXT_shader_stencil_export" }, { SpvCapabilityShaderViewportIndexLayerEXT, "SPV_EXT_shader_viewport_index_layer" },
			{ SpvCapabilityGeometryShaderPassthroughNV, "SPV_NV_geometry_shader_passthrough" }, { SpvCapabilityShaderViewportMaskNV, "SPV_NV_viewport_array2" },
			{ SpvCapabilityMeshShadingEXT, "SPV_EXT_mesh_shader" }, { SpvCapabilityRayTracingKHR, "SPV_KHR_ray_tracing" },
			{ SpvCapabilityRayQueryKHR, "SPV_KHR_ray_query" }, { SpvCapabilityInt64ImageEXT, "SPV_EXT_shader_image_int64" },
			{ SpvCapabilityShaderNonUniform, "SPV_EXT_descriptor_indexing" }, { 6022, "SPV_KHR_cooperative_matrix" },
			{ SpvCapabilityGroupNonUniformPartitionedNV, "SPV_NV_shader_subgroup_partitioned" },
			{ SpvCapabilityRuntimeDescriptorArray, "SPV_EXT_descriptor_indexing" },
		};

		// The storage classes whose variables are bound through descriptors.
		// validate_decorations() allows binding and set on these alone and demands a binding of
		// them.
		bool is_block_storage(uint32_t storage) {
			return storage == SpvStorageClassUniformConstant || storage == SpvStorageClassUniform || storage == SpvStorageClassStorageBuffer;
		}

		// the capability that 16-bit values stored in the class need (Maxu32: none)
		uint32_t get_storage16_capability(uint32_t storage) {
			// Storage and uniform buffers need different capabilities, so the class passed in must
			// be the declared one. create_opcodes() asks before it turns StorageBuffer into
			// Uniform for a 1.0 module; asked afterwards, both would get the uniform answer.
			switch(storage) {
				case SpvStorageClassStorageBuffer: return SpvCapabilityStorageBuffer16BitAccess;
				case SpvStorageClassUniform: return SpvCapabilityUniformAndStorageBuffer16BitAccess;
				case SpvStorageClassPushConstant: return SpvCapabilityStoragePushConstant16;
				case SpvStorageClassInput: case SpvStorageClassOutput: return SpvCapabilityStorageInputOutput16;
				default: return Maxu32;
			}
		}

		// a 16-bit scalar anywhere in the type, through arrays and nested structures
		bool has_16bit(const Compiler &compiler, uint32_t type) {
			// Unwraps the type one step per call. For an array of structures with a half-float
			// member the first call goes on to the array's target type, the next looks up the
			// structure, and the call for the member finds Flag16Bit together with FlagFloat. The
			// array test comes first because an array of structures carries the structure flag as
			// well.
			uint64_t flags = compiler.get_target_flags(type);
			if(flags & Compiler::FlagArray) return has_16bit(compiler, compiler.get_target_type(type));
			if(!(flags & Compiler::FlagStructure)) return (flags & Compiler::Flag16Bit) && (flags & (Compiler::FlagFloat | Compiler::FlagInteger));
			uint32_t index = compiler.get_structure(type);
			// A structure type without a record counts as free of 16-bit values.
			if(index == Maxu32) return false;
			for(uint32_t member : compiler.structures[index].variables) {
				if(has_16bit(compiler, compiler.get_target_type(compiler.variables[member].target))) return true;
			}
			return false;
		}

	} // namespace CompilerEntry

	// Sets just the group size; the state of a compilation is prepared by clear(), with which
	// compileGLSL() starts.
	Compiler::Compiler() {
		group_size[0] = group_size[1] = group_size[2] = 0;
	}

	Compiler::~Compiler() {
	}

	// Brings the per-compilation state back to its start, so one compiler can be used for many
	// sources. The tables types and internal_types are left alone: create() fills them once and
	// later compilations reuse them. A new member that parsing changes has to be reset here, or it
	// leaks into the next compilation.
	void Compiler::clear() {
		options = 0;
		extensions.clear();
		capabilities.clear();
		execution_modes.clear();
		execution_model = Maxu32;
		// x and y start at 1, while z starts at 0 to mark that no local size was declared. The
		// first local_size qualifier raises z to 1, and create_opcodes() rejects a compute shader
		// where it is still 0.
		group_size[0] = 1;
		group_size[1] = 1;
		group_size[2] = 0;
		global.parent = nullptr;
		global.variables.clear();
		global.structures.clear();
		global.references.clear();
		pointers.clear();
		variables.clear();
		structures.clear();
		references.clear();
		functions.clear();
		function_names.clear();
		opcodes.clear();
		// The next free result id. SPIR-V ids start at 1, since 0 is not a valid id, and the final
		// value becomes the id bound in the module header.
		num_targets = 1;
		readonly_pointers.clear();
		constant_copies.clear();
		bool_members.clear();
		bool_pointers.clear();
		// Maxu32 means that no extended instruction set has an id yet; if it stays so,
		// create_opcodes() leaves out the GLSL.std.450 import.
		external_target = Maxu32;
		constants.clear();
		type_targets.clear();
		target_indices.clear();
		target_decorations.clear();
		targets.clear();
		tensors.clear();
		function_offset = Maxu32;
		// an error may leave the nesting of the last compilation
		nesting = 0;
		switch_scope = nullptr;
	}

	// Builds the type table and its inverse on first use and keeps both, while create_tables()
	// runs for each compilation, after clear() has emptied the state.
	void Compiler::create() {
		if(!types.size()) create_types();
		if(!internal_types.size()) {
			// the last GLSL name in byte order wins
			for(auto it = types.begin(); it; ++it) internal_types.append(it->data, it->key);
		}
		create_tables();
	}

	// Finds the stage again from execution_model. After clear() the model is Maxu32, which matches
	// the first row and gives an empty prefix.
	const char *Compiler::get_stage_prefix() const {
		for(const CompilerEntry::Stage &stage : CompilerEntry::stages) {
			if(stage.model == execution_model) return stage.prefix;
		}
		return "";
	}

	/*****************************************************************************\
	 *
	 * Entry
	 *
	\*****************************************************************************/

	bool Compiler::compileGLSL(ShaderType::Type type, const char *src, const char *macros, uint32_t &offset, Options options_) {
		using namespace CompilerEntry;
		// Tells the handler below whether offset still names a place in the source. Errors of the
		// scan and of the parsing do; those raised while the module is put together belong to no
		// line and are reported with Maxu32.
		bool assembling = false;
		ArrayFailureScope failures;
		try {
			// The order matters: clear() sets options to 0, so the caller's options are stored
			// after it, and create() must have the type tables ready before anything is parsed.
			clear();
			create();
			options = options_;
			// Grows with the source but has a large fixed part: a source of 1000 characters gets
			// 4000 + 16777216 = 16781216.
			text_budget = strlen(src) * 4 + (16u << 20);
			opcodes.reserve(1024);
			variables.reserve(1024);
			structures.reserve(128);
			functions.reserve(128);

			PELK_ASSERT(type > ShaderType::TypeUnknown && type < num_stages, "Compiler::compileGLSL(): unknown shader type");
			// Parser::error() leaves by throwing the message, which the String handler below
			// catches. The code after such calls depends on that: here stages would be read out of
			// range, and further down a null layout would be dereferenced.
			if(type <= ShaderType::TypeUnknown || type >= num_stages) Parser::error("unknown shader type %u\n", (uint32_t)type);
			const Stage &stage = stages[type];
			execution_model = stage.model;

			// the first scan: version, extensions and stage layout declarations
			uint32_t profile = 0, version = 0;
			// Catches a second #version. The profile starts at 0, SPIR-V's unknown source
			// language, and stays there for a plain "#version 450"; "core" and "es" replace it.
			// Profile and version end up in OpSource.
			bool has_version = false;
			const char *s = src;
			// Walks the top level of the source a token at a time, without changing it;
			// parse_global() later starts from src again. The execution modes are thus known
			// before any declaration or body is parsed.
			while(true) {
				s += skip_blanks(s);
				if(*s == 0) break;
				// an error of this scan names the line of the construct it reads
				offset = (uint32_t)(s - src);
				if(*s == '#') {
					s++;
					StringStack<64> directive;
					s += Parser::readToken(s, directive);
					// the rest of the directive's own line
					const char *end = s;
					while(*end && *end != '\n') end++;
					// The directive is read from a copy that ends at its line. Read from the
					// source itself, a "#version 450" without a profile would take the first word
					// of the next line for one.
					String line(s, (uint32_t)(end - s));
					if(directive == "version") {
						s = end;
						if(has_version) Parser::error("too many #version directives\n");
						has_version = true;
						const char *l = line.get();
						l += Parser::skipNumber(l);
						// Two readings of the same text: for " 450 core" the number gives version
						// 450, while l has moved past it and yields the token "core".
						version = String::tou32(line.get());
						StringStack<64> token;
						Parser::readToken(l, token);
						if(token == "core") profile = SpvSourceLanguageGLSL;
						else if(token == "es") profile = SpvSourceLanguageESSL;
						else if(token) Parser::error("unknown #version profile \"%s\"\n", token.get());
					} else if(directive == "extension") {
						s = end;
						const char *l = line.get();
						StringStack<128> name;
						l += Parser::skipSpaces(l);
						l += Parser::readName(l, name);
						l += Parser::expectSymbol(l, ':');
						StringStack<64> behaviour;
						Parser::readToken(l, behaviour);
						// Enabled and required extensions are kept and come out as
						// OpSourceExtension; "warn" and "disable" are accepted and leave no trace.
						// Here extensions is the member, which hides the table of the same name in
						// CompilerEntry.
						if(behaviour == "enable" || behaviour == "require") extensions.append(String(name));
						else if(behaviour != "warn" && behaviour != "disable") Parser::error("unknown #extension qualifier \"%s\"\n", behaviour.get());
					}
					continue;
				}
				// The character after the word is tested so that a longer identifier beginning
				// with "layout" is not taken for the keyword.
				if(strncmp(s, "layout", 6) == 0 && !Parser::isLiteral((uint8_t)s[6])) {
					s += 6;
					String text;
					s += Parser::readRegion(s, text, '(', ')');
					s += Parser::skipSpaces(s);
					StringStack<64> next;
					if(Parser::isAlpha((uint8_t)*s) || *s == '_') s += Parser::readName(s, next);
					s += Parser::skipSpaces(s);
					// Accepts stage declarations such as "layout(triangles) in;" and passes over
					// the layouts of variables and blocks. In "layout(location = 0) in vec4 v;"
					// the word read is also "in", but the next character is v and not a semicolon,
					// so the scan simply goes on from there.
					if(*s != ';' || (next != "in" && next != "out") || text.empty()) continue;
					const LayoutName *names = (next == "in") ? stage.inputs : stage.outputs;
					Array<LayoutItem> items;
					parse_layout_items(text, items, false);
					for(const LayoutItem &item : items) {
						const String &name = item.name;
						const LayoutName *layout = find_layout_name(names, name);
						if(layout == nullptr) Parser::error("unknown execution qualifier \"%s\"\n", name.get());
						// The size is kept in group_size, and the entry in execution_modes merely
						// records that the mode is wanted. Unlike the other modes it may come up
						// repeatedly, once per axis.
						if(layout->mode == SpvExecutionModeLocalSize) {
							// a work group has at least one invocation along each axis
							if(item.value == Maxu32) Parser::error("%s execution qualifier needs a value\n", name.get());
							if(item.value == 0) Parser::error("%s execution qualifier must be at least 1\n", name.get());
							// 'x', 'y' and 'z' give the indices 0, 1 and 2. For local_size_y = 4
							// alone the size becomes 1, 4, 1: x from clear(), y from here and z
							// from the next line.
							group_size[name[11] - 'x'] = item.value;
							if(group_size[2] == 0) group_size[2] = 1;
							execution_modes.append(SpvExecutionModeLocalSize, Maxu32);
						} else {
							if(execution_modes.find(layout->mode)) Parser::error("too many %s execution qualifiers\n", name.get());
							// the counts are operands of their modes
							bool count = (layout->mode == SpvExecutionModeInvocations || layout->mode == SpvExecutionModeOutputVertices || layout->mode == SpvExecutionModeOutputPrimitivesEXT);
							if(count && item.value == Maxu32) Parser::error("%s execution qualifier needs a value\n", name.get());
							// A mode without a value is stored with Maxu32, which create_opcodes()
							// takes as "no operand". That is why a count without a value has to be
							// refused first: it would be written as an instruction that lacks its
							// operand.
							execution_modes.append(layout->mode, item.value);
						}
					}
					continue;
				}
				// Bodies, blocks, array sizes and argument lists are skipped whole, so nothing
				// inside them is mistaken for a declaration of the stage.
				if(*s == '{' || *s == '[' || *s == '(') {
					char close = (*s == '{') ? '}' : (*s == '[') ? ']' : ')';
					String region;
					s += Parser::readRegion(s, region, *s, close);
					continue;
				}
				s += Parser::skipToken(s);
			}

			// the declarations, then the bodies: inline functions first, the others from the last
			parse_global(src, offset, false);
			// With three functions the first pass visits 0, 1, 2 and the second 2, 1, 0, and each
			// function is parsed in the one pass that fits its inline flag. GLSL declares a
			// function before its call, so going backwards meets callers ahead of the functions
			// they call.
			for(uint32_t pass = 0; pass < 2; pass++) {
				for(uint32_t i = 0; i < functions.size(); i++) {
					uint32_t index = (pass == 0) ? i : functions.size() - 1 - i;
					Function &function = functions[index];
					bool inline_function = (function.control & SpvFunctionControlInlineMask) != 0;
					if(inline_function != (pass == 0)) continue;
					// A prototype without a body is an error just when the function is marked as
					// used; an unused one is let through and dealt with in create_opcodes().
					if(function.src) {
						const char *body = function.src;
						parse_function(src, body, offset, function, &function.scope);
					} else if(function.usage) {
						Parser::error("body of \"%s\" function is not declared\n", function.name.get());
					}
				}
			}

			assembling = true;
			// Has to come before create_opcodes(): it settles the member locations and adds
			// capabilities that the module header must list, and it tests for the StorageBuffer
			// class, which the assembly may replace by Uniform.
			validate_decorations();
			create_opcodes(profile, version, macros);
			return true;
		}
		catch(const String &message) {
			Log::printf(Log::Error, "Compiler::compileGLSL(): %s", message.get());
			if(assembling) offset = Maxu32;
			// A failed compilation must not leave a partly built module behind, so the words are
			// dropped. For an error in the source, offset stays as the scan or the parser last set
			// it.
			opcodes.clear();
			return false;
		}
		catch(const std::bad_alloc&) {
			Log::printf(Log::Error, "Compiler::compileGLSL(): out of memory\n");
			// Running out of memory says nothing about the source, so no position is given
			// whichever phase it hit. The whole state is cleared here, not just the words.
			offset = Maxu32;
			clear();
			return false;
		}
	}

	/*****************************************************************************\
	 *
	 * Interface checks
	 *
	\*****************************************************************************/

	void Compiler::validate_decorations() {
		// an interface block with a location and members with their own: every
		// member takes a location, counted on from the block's or the last given
		for(Variable &variable : variables) {
			// The array variables holds structure members next to ordinary variables; a structure
			// index other than Maxu32 marks a member. Members are skipped here and reached through
			// the block they belong to.
			if(variable.structure != Maxu32 || (variable.storage != SpvStorageClassInput && variable.storage != SpvStorageClassOutput)) continue;
			auto block_location = variable.decorations.find((uint32_t)SpvDecorationLocation);
			auto it = global.structures.find(variable.type);
			if(!block_location || !it) continue;
			const Structure &structure = structures[it->data];
			bool members = false;
			for(uint32_t index : structure.variables) {
				if(variables[index].decorations.find((uint32_t)SpvDecorationLocation)) members = true;
			}
			// If no member has a location of its own, the one on the block is enough and stays as
			// it is.
			if(!members) continue;
			// For a block at location 2 with vec4 a, mat3 b, vec4 c at location 8 and float d, the
			// loop gives a 2 and b 3, which takes 3 to 5. The counter would stand at 6, but c
			// moves it to 8, and d gets 9.
			uint32_t location = block_location->data;
			for(uint32_t index : structure.variables) {
				Variable &member = variables[index];
				auto target = targets.find(member.target);
				uint64_t flags = (target) ? target->data.flags : 0;
				// scalars and vectors of up to 16 bytes take one location, matrices one per column
				if(!target || (flags & (FlagStructure | FlagImage | FlagSampler)) || member.length == 0) {
					Parser::error("invalid location of \"%s\" member in \"%s\" block\n", member.name.get(), structure.name.get());
				}
				// Three 64-bit components are 24 bytes, more than the 16 of one location, hence
				// two.
				uint32_t count = ((flags & Flag64Bit) && (flags & FlagVector3)) ? 2 : 1;
				// FlagMatrix is a mask of several bits, and four columns are recognised by the
				// whole mask being set. This test must stay first, since the single-bit tests
				// after it could match such a matrix too.
				if((flags & FlagMatrix) == FlagMatrix) count *= 4;
				else if(flags & FlagMatrix3) count *= 3;
				else if(flags & FlagMatrix2) count *= 2;
				// A length of Maxu32 means "not an array"; 0, an array without a size, was refused
				// above. A mat4 array of 2 takes 4 * 2 = 8 locations.
				if(member.length != Maxu32) count *= member.length;
				auto given = member.decorations.find((uint32_t)SpvDecorationLocation);
				if(given) location = given->data;
				else member.decorations.append(SpvDecorationLocation, location);
				location += count;
			}
			// With a location on each member the one on the block would be redundant. The checks
			// below then see member locations and do not ask the block for its own.
			variable.decorations.remove((uint32_t)SpvDecorationLocation);
		}

		// the interface locations in use: storage class, index and location
		Set<uint64_t> locations;
		// Runs after the loop above, whose result it reads: the test for missing locations depends
		// on what was spread to the members.
		for(const Variable &variable : variables) {
			if(variable.structure != Maxu32) continue;
			const String *name = &variable.name;
			const Structure *structure = nullptr;
			auto it = global.structures.find(variable.type);
			if(it) structure = &structures[it->data];
			// A block without an instance name is reported under the name of its structure.
			if(name->empty() && structure) name = &structure->name;
			bool builtin = (bool)variable.decorations.find((uint32_t)SpvDecorationBuiltIn);
			// One built-in member makes the whole block count as built-in. Such variables still go
			// through the qualifier and sample checks below, but leave the loop before those for
			// interpolation, locations and bindings.
			if(!builtin && structure) {
				for(uint32_t index : structure->variables) {
					if(variables[index].decorations.find((uint32_t)SpvDecorationBuiltIn)) builtin = true;
				}
			}
			// resource and interface numbers on variables of other storage classes
			bool resource = CompilerEntry::is_block_storage(variable.storage);
			// a resource array without a size
			if(resource && variable.length == 0) capabilities.append(SpvCapabilityRuntimeDescriptorArray);
			// Written as a list of exclusions, so classes beyond Input and Output, such as the
			// payloads of ray tracing, may carry a location too.
			bool located = !resource && variable.storage != SpvStorageClassPrivate && variable.storage != SpvStorageClassFunction &&
				variable.storage != SpvStorageClassWorkgroup && variable.storage != SpvStorageClassPushConstant;
			const struct { uint32_t decoration; const char *name; bool allowed; } numbers[] = {
				{ SpvDecorationBinding, "binding", resource }, { SpvDecorationDescriptorSet, "set", resource },
				{ SpvDecorationLocation, "location", located }, { SpvDecorationComponent, "component", located },
			};
			for(const auto &number : numbers) {
				if(!number.allowed && variable.decorations.find(number.decoration)) Parser::error("invalid %s qualifier for %s\n", number.name, name->get());
			}
			// per-sample interpolation needs sample-rate shading
			if(variable.decorations.find((uint32_t)SpvDecorationSample)) capabilities.append(SpvCapabilitySampleRateShading);
			if(structure) {
				for(uint32_t index : structure->variables) {
					if(variables[index].decorations.find((uint32_t)SpvDecorationSample)) capabilities.append(SpvCapabilitySampleRateShading);
				}
			}
			if(builtin) continue;
			// interpolation belongs to the values between stages
			if((variable.storage == SpvStorageClassInput && execution_model == SpvExecutionModelVertex) ||
				(variable.storage == SpvStorageClassOutput && execution_model == SpvExecutionModelFragment)) {
				const struct { uint32_t decoration; const char *name; } interpolations[] = {
					{ SpvDecorationFlat, "flat" }, { SpvDecorationNoPerspective, "noperspective" }, { SpvDecorationCentroid, "centroid" }, { SpvDecorationSample, "sample" },
				};
				for(const auto &interpolation : interpolations) {
					if(variable.decorations.find(interpolation.decoration)) Parser::error("invalid %s qualifier for %s\n", interpolation.name, name->get());
				}
			}
			// integer and 64-bit values reach a fragment shader uninterpolated only
			if(variable.storage == SpvStorageClassInput && execution_model == SpvExecutionModelFragment && !variable.decorations.find((uint32_t)SpvDecorationFlat)) {
				// True for a value the rasteriser cannot interpolate: an integer of any width, or
				// a 64-bit float.
				auto whole = [this](const Variable &v) {
					auto target = targets.find(v.target);
					uint64_t flags = (target) ? target->data.flags : 0;
					return (flags & FlagInteger) || ((flags & FlagFloat) && (flags & Flag64Bit));
				};
				bool needs = !structure && whole(variable);
				// A flat on the block covers its members and was tested above. Without it each
				// integer or 64-bit member needs its own: { flat int a; vec4 b; } passes, { int a;
				// vec4 b; } does not.
				if(structure) {
					for(uint32_t index : structure->variables) {
						if(!variables[index].decorations.find((uint32_t)SpvDecorationFlat) && whole(variables[index])) needs = true;
					}
				}
				if(needs) Parser::error("%s must be flat\n", name->get());
			}
			bool member_locations = false;
			if(structure) {
				for(uint32_t index : structure->variables) {
					if(variables[index].decorations.find((uint32_t)SpvDecorationLocation)) member_locations = true;
				}
			}
			// Excused are blocks whose members carry the locations and variables marked per
			// primitive; built-ins have already left the loop.
			if((variable.storage == SpvStorageClassInput || variable.storage == SpvStorageClassOutput) && !member_locations &&
				!variable.decorations.find((uint32_t)SpvDecorationLocation) && !variable.decorations.find((uint32_t)SpvDecorationPerPrimitiveEXT)) {
				Parser::error("%s has no location\n", name->get());
			}
			// two whole variables at one location (components may share it)
			auto location = variable.decorations.find((uint32_t)SpvDecorationLocation);
			if(location && (variable.storage == SpvStorageClassInput || variable.storage == SpvStorageClassOutput) && !variable.decorations.find((uint32_t)SpvDecorationComponent)) {
				auto index = variable.decorations.find((uint32_t)SpvDecorationIndex);
				// The storage class sits from bit 48, the index from bit 32 and the location in
				// the low 32 bits. An output, class 3, at location 2 with index 1 gives
				// 0x0003000100000002. So an input and an output may share a number, and so may the
				// two sources of dual-source blending, which differ in their index.
				uint64_t key = ((uint64_t)variable.storage << 48) | ((uint64_t)((index) ? index->data : 0) << 32) | location->data;
				if(locations.find(key)) Parser::error("%s location %u is already used\n", name->get(), location->data);
				locations.append(key);
			}
			// Just the binding is demanded; a resource without a set qualifier passes.
			if(CompilerEntry::is_block_storage(variable.storage) && !variable.decorations.find((uint32_t)SpvDecorationBinding)) {
				Parser::error("%s has no binding\n", name->get());
			}
		}
	}

	/*****************************************************************************\
	 *
	 * Module assembly
	 *
	\*****************************************************************************/

	void Compiler::add_debug_name(uint32_t id, const String &name, bool keep) {
		// Chooses the name written for an id. With keep it is the source name, used for the
		// interface and the entry. With OptionDebug it is the source name too, but one found in
		// external_functions gets a suffix. Otherwise it is made from prefix and id: id 26 of a
		// fragment shader becomes "_f1a", and with the suffix "mix" would read "mix_f1a".
		const char *prefix = get_stage_prefix();
		if(keep) {
			add_opcode(SpvOpName, id, name);
		} else if(options & OptionDebug) {
			if(external_functions.find(name.get())) add_opcode(SpvOpName, id, name + String::format("%s%x", prefix, id));
			else add_opcode(SpvOpName, id, name);
		} else {
			add_opcode(SpvOpName, id, String::format("%s%x", prefix, id));
		}
	}

	void Compiler::add_decorations(uint32_t id, const Map<uint32_t, uint32_t> &decorations) {
		for(auto it = decorations.begin(); it; ++it) {
			// SPIR-V allows RowMajor on structure members alone; create_opcodes() writes it there
			// with OpMemberDecorate.
			if(it->key == SpvDecorationRowMajor) continue;
			// Maxu32 marks a decoration without an operand, as it does for execution modes.
			if(it->data == Maxu32) add_opcode(SpvOpDecorate, { id, it->key });
			else add_opcode(SpvOpDecorate, { id, it->key, it->data });
		}
	}

	void Compiler::create_opcodes(uint32_t language, uint32_t version, const char *macros) {
		using namespace CompilerEntry;

		// the entry function
		uint32_t entry = Maxu32;
		for(const Function &function : functions) {
			// The signature is stored without its closing parenthesis, so "(" stands for an empty
			// parameter list. An overload of main with parameters is therefore not taken as the
			// entry.
			if(function.name == "main" && function.signature == "(" && function.type == "void") {
				entry = function.index;
				break;
			}
		}
		if(entry == Maxu32) Parser::error("can't find entry function\n");
		// Nothing in the source calls the entry, so it is marked here; otherwise the last loop
		// would replace its body by an empty one.
		functions[entry].usage = true;
		if(execution_model == SpvExecutionModelGLCompute && group_size[2] == 0) Parser::error("work group size is not declared\n");
		// the modes the stages need: a module without them would be invalid
		auto has_mode = [&](std::initializer_list<uint32_t> modes) {
			for(uint32_t mode : modes) {
				if(execution_modes.find(mode)) return true;
			}
			return false;
		};
		if(execution_model == SpvExecutionModelGeometry) {
			if(!has_mode({ SpvExecutionModeInputPoints, SpvExecutionModeInputLines, SpvExecutionModeInputLinesAdjacency, SpvExecutionModeTriangles, SpvExecutionModeInputTrianglesAdjacency })) {
				Parser::error("input primitive is not declared\n");
			}
			if(!has_mode({ SpvExecutionModeOutputPoints, SpvExecutionModeOutputLineStrip, SpvExecutionModeOutputTriangleStrip })) Parser::error("output primitive is not declared\n");
			if(!has_mode({ SpvExecutionModeOutputVertices })) Parser::error("max_vertices is not declared\n");
		} else if(execution_model == SpvExecutionModelMeshEXT) {
			if(!has_mode({ SpvExecutionModeOutputLinesEXT, SpvExecutionModeOutputTrianglesEXT })) Parser::error("output primitive is not declared\n");
			if(!has_mode({ SpvExecutionModeOutputVertices })) Parser::error("max_vertices is not declared\n");
			if(!has_mode({ SpvExecutionModeOutputPrimitivesEXT })) Parser::error("max_primitives is not declared\n");
		} else if(execution_model == SpvExecutionModelTessellationControl) {
			if(!has_mode({ SpvExecutionModeOutputVertices })) Parser::error("vertices is not declared\n");
		}

		// an unused function of a numeric type returns its zero, a declaration made here
		auto returns_zero = [&](const Function &function) {
			// The lookup in internal_types comes first so that add_type() is asked for known types
			// alone.
			if(function.type == "void" || !internal_types.find(function.type)) return false;
			return (get_target_flags(add_type(function.type, Maxu32, nullptr)) & FlagFormat) != 0;
		};
		for(Function &function : functions) {
			// SPIR-V wants constants ahead of the first function. The last loop asks for this zero
			// while functions are being written, which is too late for a new declaration, so it is
			// created now, while the words still go to the declaration part.
			if(!function.usage && returns_zero(function)) add_constant(function.type, 0);
		}

		// 16-bit values in blocks and interface variables: the storage capability of the class
		for(const Variable &variable : variables) {
			// Members are covered by the recursion of has_16bit(), and locals and constants are
			// not part of the interface. This must run before the storage classes are rewritten
			// below.
			if(variable.structure != Maxu32 || variable.function != Maxu32 || variable.decorations.find((uint32_t)SpvDecorationConstant)) continue;
			uint32_t capability = get_storage16_capability(variable.storage);
			if(capability != Maxu32 && has_16bit(*this, get_target_type(variable.target))) capabilities.append(capability);
		}
		capabilities.append(SpvCapabilityShader);
		switch(execution_model) {
			case SpvExecutionModelTessellationControl: case SpvExecutionModelTessellationEvaluation: capabilities.append(SpvCapabilityTessellation); break;
			case SpvExecutionModelGeometry: capabilities.append(SpvCapabilityGeometry); break;
			case SpvExecutionModelTaskEXT: case SpvExecutionModelMeshEXT: capabilities.append(SpvCapabilityMeshShadingEXT); break;
			default: if(is_ray_tracing()) capabilities.append(SpvCapabilityRayTracingKHR); break;
		}
		// The lowest version that covers the capabilities in use, 1.0 by default. The test for 1.4
		// comes second and overrides 1.3, so ray tracing together with ray queries gives 1.4. A
		// capability added after this point would not be considered.
		uint32_t spirv_version = 0x00010000;
		if(capabilities.find((uint32_t)SpvCapabilityGroupNonUniform) || capabilities.find((uint32_t)SpvCapabilityDrawParameters) ||
			capabilities.find((uint32_t)SpvCapabilityRayQueryKHR) || capabilities.find(6022u)) spirv_version = 0x00010300;
		if(capabilities.find((uint32_t)SpvCapabilityMeshShadingEXT) || capabilities.find((uint32_t)SpvCapabilityRayTracingKHR)) spirv_version = 0x00010400;

		// storage buffers in the 1.0 form
		if(spirv_version == 0x00010000) {
			// pointers holds the word positions of the pointer types in opcodes. The class is the
			// third word of OpTypePointer, after the opcode word and the result id, hence + 2. The
			// positions refer to the array as it is now, so this has to be done before the words
			// are swapped out.
			for(uint32_t position : pointers) {
				if(opcodes[position + 2] == SpvStorageClassStorageBuffer) opcodes[position + 2] = SpvStorageClassUniform;
			}
			for(Variable &variable : variables) {
				if(variable.storage != SpvStorageClassStorageBuffer) continue;
				variable.storage = SpvStorageClassUniform;
				// A 1.0 module without the storage buffer extension describes such a buffer as
				// Uniform with BufferBlock. Class and decoration must change together: Uniform
				// with Block would declare a uniform buffer.
				if(variable.decorations.remove((uint32_t)SpvDecorationBlock)) variable.decorations.append(SpvDecorationBufferBlock, Maxu32);
			}
			for(Structure &structure : structures) {
				if(structure.storage != SpvStorageClassStorageBuffer) continue;
				structure.decorations.remove((uint32_t)SpvDecorationBlock);
				structure.decorations.append(SpvDecorationBufferBlock, Maxu32);
				structure.storage = SpvStorageClassUniform;
			}
		}

		// the declarations are taken aside and the module restarts with its header
		Array<uint32_t> declarations;
		// Parsing has already written types and constants, but SPIR-V wants capabilities, entry
		// point, names and decorations ahead of them. The swap leaves opcodes empty for these, and
		// the declarations follow further down. Offsets stored in the structures stay valid, now
		// as positions in declarations.
		declarations.swap(opcodes);
		opcodes.reserve(declarations.size() + 1024);
		// The five header words: magic number, version, generator, id bound and schema. The bound
		// is not known yet and is filled in at the very end.
		opcodes.append({ 0x07230203u, spirv_version, 0x00130014u, 0u, 0u });

		for(uint32_t capability : capabilities) add_opcode(SpvOpCapability, { capability });
		// one line per extension, however many of its capabilities are in use
		Set<String> extension_names;
		// The qualified name is needed: a plain extensions would be the member with the names from
		// the source's #extension lines.
		for(const Extension &extension : CompilerEntry::extensions) {
			if(!capabilities.find(extension.capability) || extension_names.find(String(extension.name))) continue;
			extension_names.append(String(extension.name));
			add_opcode(SpvOpExtension, String(extension.name));
		}
		if(external_target != Maxu32) add_opcode(SpvOpExtInstImport, external_target, String("GLSL.std.450"));
		add_opcode(SpvOpMemoryModel, { SpvAddressingModelLogical, SpvMemoryModelGLSL450 });

		// the entry point and its interface
		Array<uint32_t> interface;
		for(const Variable &variable : variables) {
			if(variable.structure != Maxu32 || variable.function != Maxu32) continue;
			if(variable.storage == SpvStorageClassInput || variable.storage == SpvStorageClassOutput) interface.append(variable.target);
		}
		// Up to 1.3 the entry point lists inputs and outputs alone; from 1.4 on its interface has
		// to name the global variables of the other classes as well.
		if(spirv_version > 0x00010300) {
			for(const Variable &variable : variables) {
				if(variable.structure != Maxu32 || variable.function != Maxu32 || variable.argument != Maxu32) continue;
				if(variable.storage == SpvStorageClassInput || variable.storage == SpvStorageClassOutput) continue;
				if(variable.decorations.find((uint32_t)SpvDecorationConstant)) continue;
				interface.append(variable.target);
			}
		}
		add_opcode(SpvOpEntryPoint, execution_model, functions[entry].target, String("main"), interface);

		// execution modes
		if(execution_model == SpvExecutionModelFragment && !execution_modes.find((uint32_t)SpvExecutionModeOriginUpperLeft) &&
			!execution_modes.find((uint32_t)SpvExecutionModeOriginLowerLeft)) {
			// A fragment entry point must state its origin, and Vulkan accepts the upper left one.
			execution_modes.append(SpvExecutionModeOriginUpperLeft, Maxu32);
		}
		if(execution_model == SpvExecutionModelGeometry && !execution_modes.find((uint32_t)SpvExecutionModeInvocations)) {
			execution_modes.append(SpvExecutionModeInvocations, 1);
		}
		// GLSL's default spacing and vertex order: Vulkan wants both declared in one of the tessellation stages,
		// and a control shader cannot declare them
		if(execution_model == SpvExecutionModelTessellationEvaluation) {
			if(!execution_modes.find((uint32_t)SpvExecutionModeSpacingEqual) && !execution_modes.find((uint32_t)SpvExecutionModeSpacingFractionalEven) &&
				!execution_modes.find((uint32_t)SpvExecutionModeSpacingFractionalOdd)) {
				execution_modes.append(SpvExecutionModeSpacingEqual, Maxu32);
			}
			if(!execution_modes.find((uint32_t)SpvExecutionModeVertexOrderCw) && !execution_modes.find((uint32_t)SpvExecutionModeVertexOrderCcw)) {
				execution_modes.append(SpvExecutionModeVertexOrderCcw, Maxu32);
			}
		}
		uint32_t entry_id = functions[entry].target;
		for(auto it = execution_modes.begin(); it; ++it) {
			// The three sizes come from group_size, not from the map: local_size_x = 8 with
			// local_size_y = 4 is written as 8 4 1.
			if(it->key == SpvExecutionModeLocalSize) add_opcode(SpvOpExecutionMode, { entry_id, it->key, group_size[0], group_size[1], group_size[2] });
			else if(it->data == Maxu32) add_opcode(SpvOpExecutionMode, { entry_id, it->key });
			else add_opcode(SpvOpExecutionMode, { entry_id, it->key, it->data });
		}

		add_opcode(SpvOpSource, { language, version });
		for(const String &extension : extensions) add_opcode(SpvOpSourceExtension, extension);

		// unused structures leave the module, from the last
		for(uint32_t i = structures.size(); i > 0; i--) {
			Structure &structure = structures[i - 1];
			if(structure.usage) continue;
			// The decoration loop below does not test usage. Emptying both lists is what keeps it
			// from decorating an id whose declaration is gone.
			structure.decorations.clear();
			structure.variables.clear();
			if(structure.opcode_size) declarations.remove(structure.opcode_offset, structure.opcode_size);
		}

		// debug names
		const char *prefix = get_stage_prefix();
		for(const Variable &variable : variables) {
			if(variable.structure != Maxu32 || variable.decorations.find((uint32_t)SpvDecorationConstant)) continue;
			// Inputs and outputs keep their source names even without OptionDebug, and so do the
			// members of their blocks.
			bool interface_variable = (variable.storage == SpvStorageClassInput || variable.storage == SpvStorageClassOutput);
			add_debug_name(variable.target, variable.name, interface_variable);
			if((options & OptionUnused) && !variable.usage) {
				StringStack<64> type_name = get_target_type_name(variable.target);
				if(macros) Log::printf(Log::Warning, "Compiler::create_opcodes(): unused variable %s %s\n%s\n", type_name.get(), variable.name.get(), macros);
				else Log::printf(Log::Warning, "Compiler::create_opcodes(): unused variable %s %s\n", type_name.get(), variable.name.get());
			}
		}
		for(const Structure &structure : structures) {
			if(!structure.usage) continue;
			bool interface_structure = (structure.storage == SpvStorageClassInput || structure.storage == SpvStorageClassOutput);
			add_debug_name(structure.target, structure.name, interface_structure);
			for(uint32_t i = 0; i < structure.variables.size(); i++) {
				const String &name = variables[structure.variables[i]].name;
				if((options & OptionDebug) || interface_structure) add_opcode(SpvOpMemberName, structure.target, i, name);
				else add_opcode(SpvOpMemberName, structure.target, i, String::format("%s%x_%x", prefix, structure.target, i));
			}
		}
		for(const Function &function : functions) {
			add_debug_name(function.target, function.name, function.index == entry);
			// Prototypes and inline functions are not reported, as neither flag points to dead
			// code in the shader's own text.
			if((options & OptionUnused) && !function.usage && function.index != entry && function.src && !(function.control & SpvFunctionControlInlineMask)) {
				if(macros) Log::printf(Log::Warning, "Compiler::create_opcodes(): unused function %s%s)\n%s\n", function.name.get(), function.signature.get(), macros);
				else Log::printf(Log::Warning, "Compiler::create_opcodes(): unused function %s%s)\n", function.name.get(), function.signature.get());
			}
		}

		// decorations: array strides of the types, variables, structures and other ids
		for(auto it = type_targets.begin(); it; ++it) {
			uint32_t id = it->data;
			auto target = targets.find(id);
			if(!target || constants.find(id)) continue;
			uint64_t flags = target->data.flags;
			// pointers take no stride: it belongs to the array type they point to
			if(!(flags & FlagArray) || (flags & FlagPointer)) continue;
			// an array type of a block layout has its stride among its own decorations
			auto own = target_decorations.find(id);
			if(own && own->data.find((uint32_t)SpvDecorationArrayStride)) continue;
			// An array of structures takes the stride of its structure, provided that the
			// structure is in use and its stride is known; Maxu32 means there is none. Arrays of
			// images get no stride at all, and other arrays get one computed from their type
			// flags.
			if(flags & FlagStructure) {
				auto index = target_indices.find(target->data.type);
				if(!index || index->data >= structures.size()) continue;
				const Structure &structure = structures[index->data];
				if(structure.target == target->data.type && structure.usage && structure.stride != Maxu32) add_opcode(SpvOpDecorate, { id, SpvDecorationArrayStride, structure.stride });
			} else if(!(flags & (FlagImage | FlagImageBuffer))) {
				add_opcode(SpvOpDecorate, { id, SpvDecorationArrayStride, get_type_stride(flags) });
			}
		}
		for(const Variable &variable : variables) {
			if(variable.structure != Maxu32 || variable.decorations.find((uint32_t)SpvDecorationConstant)) continue;
			add_decorations(variable.target, variable.decorations);
		}
		for(const Structure &structure : structures) {
			add_decorations(structure.target, structure.decorations);
			for(uint32_t i = 0; i < structure.variables.size(); i++) {
				const Map<uint32_t, uint32_t> &member = variables[structure.variables[i]].decorations;
				for(auto it = member.begin(); it; ++it) {
					if(it->data == Maxu32) add_opcode(SpvOpMemberDecorate, { structure.target, i, it->key });
					else add_opcode(SpvOpMemberDecorate, { structure.target, i, it->key, it->data });
				}
			}
		}
		for(auto it = target_decorations.begin(); it; ++it) add_decorations(it->key, it->data);

		// Names and decorations must stand ahead of the types they refer to, so the declarations
		// go in here and global variables and functions come after them.
		opcodes.append(declarations);

		// global variables; every pointer type a function needs is declared here too
		for(const Variable &variable : variables) {
			if(variable.structure != Maxu32 || variable.argument != Maxu32 || variable.decorations.find((uint32_t)SpvDecorationConstant)) continue;
			uint32_t pointer = add_pointer(get_target_type(variable.target), variable.length, variable.storage);
			// A local variable stops here, after its pointer type has been requested: its
			// OpVariable belongs inside its function.
			if(variable.function != Maxu32) continue;
			if(variable.value && variable.storage == SpvStorageClassPrivate) {
				// a global with an initialiser starts with its value
				uint32_t value = add_text_constant(String(), variable.value, &global);
				// The initialiser must have the variable's type exactly, as SPIR-V converts
				// nothing here. The comparison is by type id.
				if(get_target_type(value) != get_target_type(variable.target)) {
					Parser::error("can't assign %s to %s\n", get_target_type_name(value).get(), get_target_type_name(variable.target).get());
				}
				add_opcode(SpvOpVariable, { pointer, variable.target, variable.storage, value });
			} else {
				add_opcode(SpvOpVariable, { pointer, variable.target, variable.storage });
			}
		}

		// functions: the entry first, its callees before it
		for(uint32_t i = 0; i <= functions.size(); i++) {
			uint32_t index = (i == 0) ? entry : i - 1;
			Function &function = functions[index];
			if(function.created) continue;
			// An unused function is reduced to a bare return if it yields nothing or a number,
			// which needs no more than a zero. One of another type, such as a structure, has no
			// such stub; it is marked as used and written with its parsed body.
			if(!function.usage && (function.type == "void" || returns_zero(function))) {
				// The parsed instructions and labels go first, so the return added below is the
				// whole body.
				function.opcodes.clear();
				function.labels.clear();
				function.opcode = Maxu32;
				if(function.type == "void") {
					add_opcode(function, SpvOpReturn, {});
				} else {
					uint32_t zero = add_constant(function.type, 0);
					add_opcode(function, SpvOpReturnValue, { zero });
				}
			} else {
				function.usage = true;
			}
			create_function(function);
		}

		// The bound must be greater than each id in the module, and num_targets is the next free
		// one. It is stored last because pointers, constants and functions written above may still
		// have taken ids.
		opcodes[3] = num_targets;
	}

} // namespace Pelk
