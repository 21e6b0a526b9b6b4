// The built-in functions of the ray-tracing, task and mesh stages, ray
// queries and cooperative matrices: one table row per ray-query function
// with its result type, the committed flag of the getters as an int
// constant, payloads found by their location, and the load, store and
// multiply-add of cooperative matrices with their size checks.
#include <spirv/unified1/spirv.h>

#include <format/PelkParser.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerRays {

		// the instructions of SPV_KHR_cooperative_matrix, newer than the installed header
		constexpr uint32_t OpCooperativeMatrixLoad = 4457;
		constexpr uint32_t OpCooperativeMatrixStore = 4458;
		constexpr uint32_t OpCooperativeMatrixMulAdd = 4459;

		// One row is matched by name and argument count together, and its type decides how the
		// call is emitted: nullptr goes through add_opcode and gives no result id, while a type
		// name goes through add_type and add_result_opcode.
		struct RayQuery {
			const char *name;
			// The count includes the query itself, so rayQueryInitializeEXT has 8: the query, the
			// acceleration structure and six values that are converted.
			uint32_t arguments;
			uint32_t opcode;
			const char *type;			// nullptr: no value
		};

		// Row order does not matter, as names are unique and the search runs over the whole table.
		// Apart from rayQueryGenerateIntersectionEXT, a row with 2 arguments is taken to have the
		// committed flag as its second one; a new row with another kind of second argument needs
		// its own branch in parse_ray_function.
		const RayQuery ray_queries[] = {
			{ "rayQueryInitializeEXT", 8, SpvOpRayQueryInitializeKHR, nullptr },
			{ "rayQueryTerminateEXT", 1, SpvOpRayQueryTerminateKHR, nullptr },
			{ "rayQueryGenerateIntersectionEXT", 2, SpvOpRayQueryGenerateIntersectionKHR, nullptr },
			{ "rayQueryConfirmIntersectionEXT", 1, SpvOpRayQueryConfirmIntersectionKHR, nullptr },
			{ "rayQueryProceedEXT", 1, SpvOpRayQueryProceedKHR, "b32" },
			{ "rayQueryGetIntersectionTypeEXT", 2, SpvOpRayQueryGetIntersectionTypeKHR, "u32" },
			{ "rayQueryGetRayTMinEXT", 1, SpvOpRayQueryGetRayTMinKHR, "f32" },
			{ "rayQueryGetRayFlagsEXT", 1, SpvOpRayQueryGetRayFlagsKHR, "u32" },
			{ "rayQueryGetIntersectionTEXT", 2, SpvOpRayQueryGetIntersectionTKHR, "f32" },
			{ "rayQueryGetIntersectionInstanceCustomIndexEXT", 2, SpvOpRayQueryGetIntersectionInstanceCustomIndexKHR, "i32" },
			{ "rayQueryGetIntersectionInstanceIdEXT", 2, SpvOpRayQueryGetIntersectionInstanceIdKHR, "i32" },
			{ "rayQueryGetIntersectionInstanceShaderBindingTableRecordOffsetEXT", 2, SpvOpRayQueryGetIntersectionInstanceShaderBindingTableRecordOffsetKHR, "u32" },
			{ "rayQueryGetIntersectionGeometryIndexEXT", 2, SpvOpRayQueryGetIntersectionGeometryIndexKHR, "i32" },
			{ "rayQueryGetIntersectionPrimitiveIndexEXT", 2, SpvOpRayQueryGetIntersectionPrimitiveIndexKHR, "i32" },
			{ "rayQueryGetIntersectionBarycentricsEXT", 2, SpvOpRayQueryGetIntersectionBarycentricsKHR, "f32v2" },
			{ "rayQueryGetIntersectionFrontFaceEXT", 2, SpvOpRayQueryGetIntersectionFrontFaceKHR, "b32" },
			{ "rayQueryGetIntersectionCandidateAABBOpaqueEXT", 1, SpvOpRayQueryGetIntersectionCandidateAABBOpaqueKHR, "b32" },
			{ "rayQueryGetIntersectionObjectRayDirectionEXT", 2, SpvOpRayQueryGetIntersectionObjectRayDirectionKHR, "f32v3" },
			{ "rayQueryGetIntersectionObjectRayOriginEXT", 2, SpvOpRayQueryGetIntersectionObjectRayOriginKHR, "f32v3" },
			{ "rayQueryGetWorldRayDirectionEXT", 1, SpvOpRayQueryGetWorldRayDirectionKHR, "f32v3" },
			{ "rayQueryGetWorldRayOriginEXT", 1, SpvOpRayQueryGetWorldRayOriginKHR, "f32v3" },
			{ "rayQueryGetIntersectionObjectToWorldEXT", 2, SpvOpRayQueryGetIntersectionObjectToWorldKHR, "f32v3m4" },
			{ "rayQueryGetIntersectionWorldToObjectEXT", 2, SpvOpRayQueryGetIntersectionWorldToObjectKHR, "f32v3m4" },
		};

		// the operand kinds of traceRayEXT after the acceleration structure
		const char *const trace_operands[] = { "u32", "u32", "u32", "u32", "u32", "f32v3", "f32", "f32v3", "f32" };

		// In a stage not listed here the calls guarded by this test match nothing and end as
		// NotInternal, not as an error.
		bool is_tracing(uint32_t model) {
			return model == SpvExecutionModelRayGenerationKHR || model == SpvExecutionModelClosestHitKHR || model == SpvExecutionModelMissKHR;
		}

	} // namespace CompilerRays

	// The first three arguments are kept as text because they can't be evaluated right away:
	// buffer and index must become one element pointer, and a load needs the variable behind the
	// matrix, not its value. Stride and layout are ordinary expressions and are parsed straight
	// from s. The result is Maxu32 for both functions, since a load writes its matrix into the
	// variable itself.
	uint32_t Compiler::parse_cooperative_function(const char *src, const String &name, Function &function, Scope *scope) {
		const char *s = src;
		// the matrix, the buffer and the index up to their commas
		String matrix, buffer, index;
		s += skip_blanks(s);
		s += read_expression(s, matrix, ",");
		s += Parser::expectSymbol(s, ',');
		s += skip_blanks(s);
		s += read_expression(s, buffer, ",");
		s += Parser::expectSymbol(s, ',');
		s += skip_blanks(s);
		s += read_expression(s, index, ",");
		s += Parser::expectSymbol(s, ',');
		bool store = (name == "coopMatStore");

		// the element pointer
		String element = buffer + "[" + index + "]";
		// With the buffer data and the index i + 4 the text is data[i + 4], which parse_variable
		// resolves like an access written in the source. The buffer argument must therefore begin
		// with a name; a leading digit or parenthesis leaves count at 0 and is an error.
		const char *e = element.get();
		StringStack<64> buffer_name;
		uint32_t count = (Parser::isAlpha((uint8_t)*e) || *e == '_') ? Parser::readName(e, buffer_name) : 0;
		if(count == 0) Parser::error("invalid pointer argument %s of %s\n", buffer.get(), name.get());
		e += count;
		// The flag is a member that may still be set from an earlier expression, so it is cleared
		// before parse_variable and tested after it. Set, it means the text gave a value, which
		// has no address to load from or store to.
		variable_value = false;
		uint32_t pointer = parse_variable(e, buffer_name, function, scope, store);
		// Text left at e is refused too, as the pointer would then stand for just a part of the
		// argument. The flag is cleared before the error because the member outlives the
		// exception.
		if(variable_value || *e) {
			variable_value = false;
			Parser::error("invalid pointer argument %s of %s\n", buffer.get(), name.get());
		}
		// The source gives the stride before the layout, while the instructions take the layout
		// first, hence the swapped order in the operand lists below.
		uint32_t stride = parse_expression(s, String(), function, scope);
		s += skip_blanks(s);
		s += Parser::expectSymbol(s, ',');
		uint32_t layout = parse_expression(s, String(), function, scope);
		s += skip_blanks(s);
		if(*s) Parser::error("too many arguments for %s\n", name.get());

		// A store takes any expression for the matrix, as its value is enough; the type of that
		// value must be a key of tensors.
		if(store) {
			uint32_t value = parse_expression(matrix.get(), function, scope, String());
			if(!tensors.find(get_target_type(value))) Parser::error("invalid arguments for %s\n", name.get());
			add_opcode(function, CompilerRays::OpCooperativeMatrixStore, { pointer, value, layout, stride });
			return Maxu32;
		}
		const char *m = matrix.get();
		StringStack<64> matrix_name;
		// A text that does not begin with a name leaves matrix_name empty, and the test below
		// turns that into an unknown variable.
		m += (Parser::isAlpha((uint8_t)*m) || *m == '_') ? Parser::readName(m, matrix_name) : 0;
		m += skip_blanks(m);
		// The load target must be a bare variable name. For m the text is used up, while m[0]
		// leaves "[0]" behind and is rejected.
		uint32_t variable = (matrix_name.empty() || *m) ? Maxu32 : get_variable(matrix_name, scope);
		if(variable == Maxu32) Parser::error("unknown variable %s\n", matrix.get());
		uint32_t target = variables[variable].target;
		// The variable's own type becomes the result type of the load, so the OpStore that follows
		// needs no conversion.
		uint32_t type = get_target_type(target);
		if(!tensors.find(type)) Parser::error("invalid arguments for %s\n", name.get());
		uint32_t id = add_result_opcode(function, CompilerRays::OpCooperativeMatrixLoad, type, { pointer, layout, stride });
		check_writable(target);
		add_opcode(function, SpvOpStore, { target, id });
		return Maxu32;
	}

	// Returns the result id, Maxu32 for a call without a value, or NotInternal when no function
	// here fits the name, count and stage. The arguments are converted in place in call.arguments,
	// so the operand list passed on already holds the new ids.
	uint32_t Compiler::parse_ray_function(InternalCall &call, Function &function) {
		using namespace CompilerRays;
		const char *name = call.name.get();
		uint32_t n = call.size();
		Array<uint32_t> &A = call.arguments;
		auto unknown = [&]() { Parser::error("unknown internal function %s with %u arguments\n", name, n); };
		// an argument in the type of the name, scalars converted
		auto convert = [&](uint32_t &argument, const char *type) {
			// The type name is turned into its id first, since both the component count and the
			// final comparison depend on it.
			uint32_t required = add_type(type, Maxu32, nullptr);
			uint64_t f = get_target_flags(argument);
			// Only the scalar type may differ, not the shape: a three-component vector for "f32"
			// fails on 3 against 1 components, and arrays, structures and matrices fail whatever
			// their size.
			if(!(f & FlagFormat) || (f & (FlagArray | FlagStructure | FlagMatrix)) || get_target_components(argument) != get_target_components(required)) unknown();
			// An argument already of the required type keeps its id and costs no instruction; an
			// i32 given for "u32" is replaced by the id of its cast.
			if(get_target_type(argument) != required) argument = add_cast_opcodes(function, get_target_flags(required), argument);
		};

		// ray tracing by stage
		if(call.name == "traceRayEXT" && n == 11 && is_tracing(execution_model)) {
			if(!(call.flags & FlagAcceleration)) unknown();
			// A[0] is the acceleration structure, so kind 0 belongs to A[1] and kind 8 to A[9].
			// A[10], the payload, is passed on without conversion.
			for(uint32_t i = 0; i < 9; i++) convert(A[i + 1], trace_operands[i]);
			add_opcode(function, SpvOpTraceRayKHR, {}, A);
			return Maxu32;
		}
		if(call.name == "executeCallableEXT" && n == 2 && is_tracing(execution_model)) {
			convert(A[0], "u32");
			add_opcode(function, SpvOpExecuteCallableKHR, { A[0], A[1] });
			return Maxu32;
		}
		if((call.name == "ignoreIntersectionEXT" || call.name == "terminateRayEXT") && n == 0 && execution_model == SpvExecutionModelAnyHitKHR) {
			// Both instructions end their block and are listed in is_terminator, so the code after
			// them starts out unreachable.
			add_opcode(function, (call.name == "ignoreIntersectionEXT") ? SpvOpIgnoreIntersectionKHR : SpvOpTerminateRayKHR, {});
			return Maxu32;
		}
		if(call.name == "reportIntersectionEXT" && n == 2 && execution_model == SpvExecutionModelIntersectionKHR) {
			convert(A[0], "f32");
			convert(A[1], "u32");
			return add_result_opcode(function, SpvOpReportIntersectionKHR, add_type("b32", Maxu32, nullptr), A);
		}
		if(call.name == "accelerationStructureEXT" && n == 1) {
			uint64_t f = call.flags;
			// The address may come as one 64-bit integer or as two 32-bit words in a vector; both
			// are operands the conversion accepts.
			bool address = (get_target_type(A[0]) == add_type("u64", Maxu32, nullptr)) || (get_target_type(A[0]) == add_type("u32v2", Maxu32, nullptr));
			if(!address || (f & (FlagArray | FlagStructure))) unknown();
			return add_result_opcode(function, SpvOpConvertUToAccelerationStructureKHR, add_type("accelerationStructure", Maxu32, nullptr), A);
		}

		// mesh shading
		if(call.name == "EmitMeshTasksEXT" && n == 3 && execution_model == SpvExecutionModelTaskEXT) {
			for(uint32_t &argument : A) convert(argument, "u32");
			// The payload is no argument of the call, but the instruction takes it as an optional
			// fourth operand. The first task payload variable declared outside a function is used;
			// without one the three group counts stand alone.
			for(auto it = global.variables.begin(); it; ++it) {
				const Variable &variable = variables[it->data];
				if(variable.storage == SpvStorageClassTaskPayloadWorkgroupEXT && variable.function == Maxu32) {
					A.append(variable.target);
					break;
				}
			}
			add_opcode(function, SpvOpEmitMeshTasksEXT, {}, A);
			return Maxu32;
		}
		if(call.name == "SetMeshOutputsEXT" && n == 2 && execution_model == SpvExecutionModelMeshEXT) {
			for(uint32_t &argument : A) convert(argument, "u32");
			add_opcode(function, SpvOpSetMeshOutputsEXT, {}, A);
			return Maxu32;
		}

		// ray queries
		if(strncmp(name, "rayQuery", 8) == 0) {
			const RayQuery *query = nullptr;
			for(const RayQuery &row : ray_queries) {
				if(row.arguments == n && call.name == row.name) query = &row;
			}
			// A known name with the wrong number of arguments also ends here, since the count is
			// part of the match.
			if(query == nullptr) return NotInternal;
			if(!(call.flags & FlagRayQuery) || call.pointer != 0) unknown();
			if(query->opcode == SpvOpRayQueryInitializeKHR) {
				if(!(get_target_flags(A[1]) & FlagAcceleration)) unknown();
				// These kinds apply to A[2] up to A[7]; A[0] is the query and A[1] the
				// acceleration structure checked above.
				const char *kinds[] = { "u32", "u32", "f32v3", "f32", "f32v3", "f32" };
				for(uint32_t i = 0; i < 6; i++) convert(A[i + 2], kinds[i]);
			} else if(query->opcode == SpvOpRayQueryGenerateIntersectionKHR) {
				convert(A[1], "f32");
			} else if(n == 2) {
				// the committed flag: a bool constant, as an int constant
				auto flag = constants.find(A[1]);
				// SPIR-V wants this operand to be the id of a constant, so a bool computed at run
				// time is refused even if its value could be known.
				if(!flag || !(flag->data.flags & FlagBool) || flag->data.size() != 1) Parser::error("invalid committed argument of %s function\n", name);
				// true becomes 1, the committed intersection, and false becomes 0, the candidate
				// one.
				A[1] = add_constant("i32", (uint64_t)(flag->data.getb32(0) ? 1 : 0));
			}
			if(query->type == nullptr) {
				add_opcode(function, query->opcode, {}, A);
				return Maxu32;
			}
			capabilities.append(SpvCapabilityRayQueryKHR);
			return add_result_opcode(function, query->opcode, add_type(query->type, Maxu32, nullptr), A);
		}

		// cooperative matrices of compute shaders
		if(call.name == "coopMatMulAdd" && n == 3 && execution_model == SpvExecutionModelGLCompute) {
			const Tensor *records[3] = {};
			for(uint32_t i = 0; i < 3; i++) {
				auto tensor = tensors.find(get_target_type(A[i]));
				if(!tensor) Parser::error("invalid arguments for %s\n", name);
				records[i] = &tensor->data;
			}
			const Tensor &a = *records[0], &b = *records[1], &c = *records[2];
			// For a * b + c the sizes must chain: with a of 16x8 and b of 8x4 the product is 16x4,
			// and c must be 16x4 as well. The sum has the shape of c, so the type of c serves as
			// the result type.
			if(a.rows != c.rows) Parser::error("invalid ac size %u %u\n", a.rows, c.rows);
			if(a.columns != b.rows) Parser::error("invalid ab size %u %u\n", a.columns, b.rows);
			if(b.columns != c.columns) Parser::error("invalid bc size %u %u\n", b.columns, c.columns);
			// no operand mask: the matrices are taken as they are
			return add_result_opcode(function, OpCooperativeMatrixMulAdd, get_target_type(A[2]), A);
		}
		return NotInternal;
	}

} // namespace Pelk
