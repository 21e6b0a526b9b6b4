// Built-in variables declared on their first use: the stages that know each
// name, the blocks shared by their members, the sizes taken from the stage
// layout, the constants and the capabilities they bring.
#include <algorithm>

#include <spirv/unified1/spirv.h>

#include "CompilerTest.h"

namespace {

	using namespace CompilerTest;

	// Stands for "nothing here" throughout: a lookup that finds no variable, a variable without a
	// built-in decoration, and a length that is no array's, so a real array of one element (1)
	// stays distinct from a plain scalar.
	const uint32_t none = Pelk::Maxu32;

	// a compiler left in the state of a compiled stage, for lookups by name
	struct Stage {
		// The empty main names no built-in, so the lookups a test makes afterwards are what asks
		// for them. A compile failure is reported with EXPECT, since the ASSERT macros return from
		// the function and can't be used in a constructor; the test then goes on with whatever
		// state the compiler was left in.
		Stage(ShaderType::Type type, const char *layout) {
			std::string src = std::string(layout) + "\nvoid main() {}\n";
			Result result = compile(compiler, type, src.c_str());
			EXPECT_TRUE(result.status) << result.log << src;
		}
		// Resolves the name in the global scope and returns an index into compiler.variables, or
		// none. It isn't a pure query: the first lookup of a built-in may add variables,
		// structures, capabilities and modes to the compiler.
		uint32_t lookup(const char *name) { return compiler.get_variable(Pelk::String(name), &compiler.global); }
		// Gives the operand of the BuiltIn decoration, or none when the variable has no such
		// decoration. The index goes straight into the array, so callers rule out none first.
		uint32_t builtin(uint32_t index) {
			auto it = compiler.variables[index].decorations.find((uint32_t)SpvDecorationBuiltIn);
			return (it) ? it->data : none;
		}
		// Left public because tests inspect its tables and also edit its capabilities and
		// execution modes between two lookups.
		Compiler compiler;
	};

	// Each row compiles its own stage, looks up one name and compares the variable with the row.
	// Names listed for two stages check both sides of the rule: gl_VertexIndex is an input in a
	// vertex shader and unknown in a fragment shader.
	TEST(CompilerBuiltins, Declarations) {
		struct Case {
			ShaderType::Type type;
			const char *layout;
			const char *name;
			uint32_t storage;		// none: unknown in the stage
			uint32_t builtin;
			const char *type_name;
			// Array element count, or none for a variable that isn't an array: gl_TessLevelOuter
			// has 4 and gl_TessLevelInner 2, while gl_FragCoord is a plain f32v4.
			uint32_t length;
		};
		const char *compute = "layout(local_size_x = 1) in;";
		// Type names put the vector size before the column count, so f32v3m4 is four columns of
		// three floats. gl_PrimitiveID and gl_PrimitiveIDIn share one SPIR-V built-in in a
		// geometry shader and differ by storage alone, which is why storage and built-in are
		// checked separately.
		const Case cases[] = {
			{ ShaderType::TypeCompute, compute, "gl_GlobalInvocationID", SpvStorageClassInput, SpvBuiltInGlobalInvocationId, "u32v3", none },
			{ ShaderType::TypeFragment, "", "gl_GlobalInvocationID", none, none, "", none },
			{ ShaderType::TypeCompute, compute, "gl_LocalInvocationIndex", SpvStorageClassInput, SpvBuiltInLocalInvocationIndex, "u32", none },
			{ ShaderType::TypeMesh, "layout(local_size_x = 1) in;\nlayout(triangles, max_vertices = 3, max_primitives = 1) out;", "gl_WorkGroupID", SpvStorageClassInput, SpvBuiltInWorkgroupId, "u32v3", none },
			{ ShaderType::TypeVertex, "", "gl_VertexIndex", SpvStorageClassInput, SpvBuiltInVertexIndex, "i32", none },
			{ ShaderType::TypeFragment, "", "gl_VertexIndex", none, none, "", none },
			{ ShaderType::TypeFragment, "", "gl_FragCoord", SpvStorageClassInput, SpvBuiltInFragCoord, "f32v4", none },
			{ ShaderType::TypeFragment, "", "gl_FrontFacing", SpvStorageClassInput, SpvBuiltInFrontFacing, "b32", none },
			{ ShaderType::TypeFragment, "", "gl_SampleMask", SpvStorageClassOutput, SpvBuiltInSampleMask, "i32", 1 },
			// the same name is an input of one stage and an output of another
			{ ShaderType::TypeFragment, "", "gl_Layer", SpvStorageClassInput, SpvBuiltInLayer, "i32", none },
			{ ShaderType::TypeVertex, "", "gl_Layer", SpvStorageClassOutput, SpvBuiltInLayer, "i32", none },
			{ ShaderType::TypeGeometry, "layout(points) in;\nlayout(points, max_vertices = 1) out;", "gl_PrimitiveID", SpvStorageClassOutput, SpvBuiltInPrimitiveId, "i32", none },
			{ ShaderType::TypeGeometry, "layout(points) in;\nlayout(points, max_vertices = 1) out;", "gl_PrimitiveIDIn", SpvStorageClassInput, SpvBuiltInPrimitiveId, "i32", none },
			{ ShaderType::TypeEvaluate, "layout(triangles) in;", "gl_TessCoord", SpvStorageClassInput, SpvBuiltInTessCoord, "f32v3", none },
			{ ShaderType::TypeControl, "layout(vertices = 3) out;", "gl_TessLevelOuter", SpvStorageClassOutput, SpvBuiltInTessLevelOuter, "f32", 4 },
			{ ShaderType::TypeEvaluate, "layout(triangles) in;", "gl_TessLevelInner", SpvStorageClassInput, SpvBuiltInTessLevelInner, "f32", 2 },
			{ ShaderType::TypeClosest, "", "gl_HitTEXT", SpvStorageClassInput, SpvBuiltInRayTmaxKHR, "f32", none },
			{ ShaderType::TypeRayMiss, "", "gl_HitTEXT", none, none, "", none },
			{ ShaderType::TypeIntersection, "", "gl_ObjectToWorldEXT", SpvStorageClassInput, SpvBuiltInObjectToWorldKHR, "f32v3m4", none },
			{ ShaderType::TypeRayGen, "", "gl_LaunchIDEXT", SpvStorageClassInput, SpvBuiltInLaunchIdKHR, "u32v3", none },
			{ ShaderType::TypeVertex, "", "gl_SubgroupSize", SpvStorageClassInput, SpvBuiltInSubgroupSize, "u32", none },
			{ ShaderType::TypeFragment, "", "gl_SubgroupEqMask", SpvStorageClassInput, SpvBuiltInSubgroupEqMask, "u32v4", none },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(std::string(c.name) + " in " + c.layout + " of stage " + std::to_string((int)c.type));
			// A fresh compiler per row, so a name declared for one row can't satisfy the lookup of
			// the next.
			Stage stage(c.type, c.layout);
			uint32_t index = stage.lookup(c.name);
			// Rows for an unknown name end here, because none would be far out of range as an
			// index in the checks below.
			if(c.storage == none) {
				EXPECT_EQ(index, none);
				continue;
			}
			ASSERT_NE(index, none);
			const Compiler::Variable &variable = stage.compiler.variables[index];
			EXPECT_EQ(variable.storage, c.storage);
			EXPECT_EQ(stage.builtin(index), c.builtin);
			EXPECT_EQ(variable.type, c.type_name);
			EXPECT_EQ(variable.length, c.length);
			// declared once
			uint32_t count = stage.compiler.variables.size();
			// A second lookup has to return the same index and leave the variable count unchanged;
			// a repeated declaration would show up in either check.
			EXPECT_EQ(stage.lookup(c.name), index);
			EXPECT_EQ(stage.compiler.variables.size(), count);
		}
	}

	TEST(CompilerBuiltins, Blocks) {
		// gl_Position declares the output block, gl_PointSize is its other member
		Stage vertex(ShaderType::TypeVertex, "");
		uint32_t position = vertex.lookup("gl_Position");
		ASSERT_NE(position, none);
		const Compiler::Variable &member = vertex.compiler.variables[position];
		// The structure index is used on the next line, so a variable outside any block has to
		// stop the test here.
		ASSERT_NE(member.structure, none);
		EXPECT_EQ(vertex.compiler.structures[member.structure].name, "gl_PerVertex");
		EXPECT_EQ(member.storage, (uint32_t)SpvStorageClassOutput);
		EXPECT_EQ(vertex.builtin(position), (uint32_t)SpvBuiltInPosition);
		// Counted after gl_Position has brought in its block, so a second gl_PerVertex declared
		// for gl_PointSize would raise the number compared below.
		uint32_t structures = vertex.compiler.structures.size();
		uint32_t point_size = vertex.lookup("gl_PointSize");
		ASSERT_NE(point_size, none);
		EXPECT_EQ(vertex.compiler.variables[point_size].structure, member.structure);
		EXPECT_EQ(vertex.builtin(point_size), (uint32_t)SpvBuiltInPointSize);
		EXPECT_EQ(vertex.compiler.structures.size(), structures);
		// no vertex output in a fragment shader
		Stage fragment(ShaderType::TypeFragment, "");
		EXPECT_EQ(fragment.lookup("gl_Position"), none);

		// gl_in takes its size from the input primitive of a geometry shader
		struct Input {
			const char *primitive;
			uint32_t length;
		};
		// The element type is spelled out because a loop over a braced list can't deduce it from
		// bare inner braces. The lengths are the vertices per primitive: a triangle has 3, and
		// with adjacency 6.
		for(const Input &input : { Input { "points", 1 }, Input { "lines", 2 }, Input { "triangles", 3 }, Input { "lines_adjacency", 4 }, Input { "triangles_adjacency", 6 } }) {
			// Only the input primitive varies. The output stays at points with one vertex, so a
			// length taken from the output layout would fail for every primitive but points.
			std::string layout = std::string("layout(") + input.primitive + ") in;\nlayout(points, max_vertices = 1) out;";
			Stage geometry(ShaderType::TypeGeometry, layout.c_str());
			uint32_t index = geometry.lookup("gl_in");
			ASSERT_NE(index, none) << input.primitive;
			EXPECT_EQ(geometry.compiler.variables[index].length, input.length) << input.primitive;
			EXPECT_EQ(geometry.compiler.variables[index].storage, (uint32_t)SpvStorageClassInput);
			EXPECT_EQ(geometry.compiler.variables[index].type, "gl_PerVertexIn");
		}
		// the tessellation input array is sized by gl_MaxPatchVertices, declared on the way
		Stage control(ShaderType::TypeControl, "layout(vertices = 4) out;");
		uint32_t in = control.lookup("gl_in");
		ASSERT_NE(in, none);
		// The layout asks for 4 vertices, yet the input array has 32: that count describes the
		// output patch, and gl_out below is the array that takes it.
		EXPECT_EQ(control.compiler.variables[in].length, 32u);
		EXPECT_TRUE(control.compiler.global.variables.find("gl_MaxPatchVertices"));
		uint32_t out = control.lookup("gl_out");
		ASSERT_NE(out, none);
		EXPECT_EQ(control.compiler.variables[out].length, 4u);
		EXPECT_EQ(control.compiler.variables[out].storage, (uint32_t)SpvStorageClassOutput);
	}

	TEST(CompilerBuiltins, Layouts) {
		// gl_WorkGroupSize holds the sizes of the layout
		Stage compute(ShaderType::TypeCompute, "layout(local_size_x = 64) in;");
		uint32_t size = compute.lookup("gl_WorkGroupSize");
		ASSERT_NE(size, none);
		// The Constant decoration sets this variable apart from the stage inputs; its value can
		// then be read by parse_constant, as below.
		EXPECT_TRUE(compute.compiler.variables[size].decorations.find((uint32_t)SpvDecorationConstant));
		Compiler::Constant value = compute.compiler.parse_constant("gl_WorkGroupSize", &compute.compiler.global, false);
		// Guards the three component reads. Only x is given in the layout, so y and z fall back to
		// 1 and the value is (64, 1, 1).
		ASSERT_EQ(value.size(), 3u);
		EXPECT_EQ(value.getu64(0), 64u);
		EXPECT_EQ(value.getu64(1), 1u);
		EXPECT_EQ(value.getu64(2), 1u);
		EXPECT_TRUE(value.flags & Compiler::FlagUInt);

		// the mesh outputs need their counts: without max_vertices nothing is declared
		Stage mesh(ShaderType::TypeMesh, "layout(local_size_x = 1) in;\nlayout(triangles, max_vertices = 5, max_primitives = 2) out;");
		uint32_t indices = mesh.lookup("gl_PrimitiveTriangleIndicesEXT");
		ASSERT_NE(indices, none);
		EXPECT_EQ(mesh.compiler.variables[indices].length, 2u);
		EXPECT_EQ(mesh.compiler.variables[indices].type, "u32v3");
		uint32_t primitives = mesh.lookup("gl_MeshPrimitivesEXT");
		ASSERT_NE(primitives, none);
		EXPECT_EQ(mesh.compiler.variables[primitives].length, 2u);
		// Takes away what max_vertices had set. This has to come before the first lookup of
		// gl_MeshVerticesEXT, since a variable already declared would be found again whatever the
		// modes say.
		mesh.compiler.execution_modes.remove((uint32_t)SpvExecutionModeOutputVertices);
		EXPECT_EQ(mesh.lookup("gl_MeshVerticesEXT"), none);
		// With the count back, the same lookup succeeds, which also shows that the earlier failure
		// wasn't remembered.
		mesh.compiler.execution_modes.append(SpvExecutionModeOutputVertices, 5);
		uint32_t vertices = mesh.lookup("gl_MeshVerticesEXT");
		ASSERT_NE(vertices, none);
		EXPECT_EQ(mesh.compiler.variables[vertices].length, 5u);
		EXPECT_TRUE(mesh.compiler.capabilities.find((uint32_t)SpvCapabilityMeshShadingEXT));
	}

	TEST(CompilerBuiltins, Constants) {
		// the ray flags belong to the ray-tracing stages, and to any stage with RayTracingKHR
		for(ShaderType::Type type : { ShaderType::TypeRayGen, ShaderType::TypeCallable }) {
			Stage stage(type, "");
			uint32_t index = stage.lookup("gl_RayFlagsOpaqueEXT");
			ASSERT_NE(index, none);
			Compiler::Constant value = stage.compiler.parse_constant("gl_RayFlagsOpaqueEXT", &stage.compiler.global, false);
			ASSERT_EQ(value.size(), 1u);
			EXPECT_EQ(value.getu64(0), 1u);
			EXPECT_TRUE(value.flags & Compiler::FlagUInt);
			uint32_t count = stage.compiler.variables.size();
			// Constants follow the same rule as variables: declared once, then found again at the
			// same index.
			EXPECT_EQ(stage.lookup("gl_RayFlagsOpaqueEXT"), index);
			EXPECT_EQ(stage.compiler.variables.size(), count);
		}
		Stage compute(ShaderType::TypeCompute, "layout(local_size_x = 1) in;");
		// Both names are checked as unknown before any capability is appended. The compute stage
		// itself gives no access to them; the capability added before each later lookup does.
		EXPECT_EQ(compute.lookup("gl_RayFlagsOpaqueEXT"), none);
		EXPECT_EQ(compute.lookup("gl_RayQueryCandidateIntersectionAABBEXT"), none);
		compute.compiler.capabilities.append(SpvCapabilityRayTracingKHR);
		EXPECT_NE(compute.lookup("gl_RayFlagsOpaqueEXT"), none);
		compute.compiler.capabilities.append(SpvCapabilityRayQueryKHR);
		EXPECT_NE(compute.lookup("gl_RayQueryCandidateIntersectionAABBEXT"), none);
		// The expression is evaluated from names not looked up before in this stage:
		// gl_ScopeSubgroup is 3 and gl_MatrixOperandsSaturatingAccumulation is 16, giving 19.
		EXPECT_EQ(compute.compiler.parse_constant("gl_ScopeSubgroup + gl_MatrixOperandsSaturatingAccumulation", &compute.compiler.global, false).geti64(0), 19);
		// built-ins bring their capabilities and modes
		Stage fragment(ShaderType::TypeFragment, "");
		// The lookup has to come before the check of the mode, because main is empty and never
		// writes the depth itself. The same holds for gl_SampleID and its capability.
		EXPECT_NE(fragment.lookup("gl_FragDepth"), none);
		EXPECT_TRUE(fragment.compiler.execution_modes.find((uint32_t)SpvExecutionModeDepthReplacing));
		EXPECT_NE(fragment.lookup("gl_SampleID"), none);
		EXPECT_TRUE(fragment.compiler.capabilities.find((uint32_t)SpvCapabilitySampleRateShading));
	}

} // namespace

#if NORVANE_TEST_SPIRV_GLSLANG && NORVANE_TEST_SPIRV_CROSS

#include "../spirv/SpirvGlslang.h"
#include "../spirv/SpirvReflect.h"

namespace {

	using namespace CompilerTest;

	// the built-ins our modules read and write are glslang's
	TEST(CompilerBuiltins, AgainstGlslang) {
		struct Case {
			ShaderType::Type type;
			const char *src;
		};
		// The evaluation shader reads gl_in[0].gl_Position and writes gl_Position, so the same
		// built-in has to turn up on both sides.
		const Case cases[] = {
			{ ShaderType::TypeCompute, "#version 450\nlayout(local_size_x = 8) in;\nlayout(binding = 0, std430) buffer Data { uvec4 values[]; };\n"
				"void main() {\n\tuvec3 id = gl_GlobalInvocationID;\n\tvalues[gl_LocalInvocationIndex] = uvec4(id + gl_WorkGroupID + gl_NumWorkGroups + gl_LocalInvocationID, gl_WorkGroupSize.x);\n}\n" },
			{ ShaderType::TypeVertex, "#version 450\nvoid main() {\n\tgl_Position = vec4(float(gl_VertexIndex), float(gl_InstanceIndex), 0.0, 1.0);\n\tgl_PointSize = 2.0;\n}\n" },
			{ ShaderType::TypeEvaluate, "#version 450\nlayout(triangles) in;\nvoid main() {\n\tgl_Position = vec4(gl_TessCoord, 1.0) + gl_in[0].gl_Position;\n}\n" },
			{ ShaderType::TypeFragment, "#version 450\nlayout(location = 0) out vec4 color;\n"
				"void main() {\n\tcolor = gl_FragCoord + vec4(gl_FrontFacing ? 1.0 : 0.0, gl_PointCoord, 0.0);\n\tgl_FragDepth = 0.5;\n}\n" },
			{ ShaderType::TypeFragment, "#version 450\nlayout(location = 0) out vec4 color;\n"
				"void main() {\n\tcolor = vec4(float(gl_SampleID), gl_SamplePosition, float(gl_PrimitiveID));\n}\n" },
			// the subgroup inputs are flat in a fragment shader
			{ ShaderType::TypeFragment, "#version 450\n#extension GL_KHR_shader_subgroup_basic : enable\nlayout(location = 0) out vec4 color;\n"
				"void main() {\n\tcolor = vec4(float(gl_SubgroupSize), float(gl_SubgroupInvocationID), 0.0, 1.0);\n}\n" },
			// per-sample interpolation declares sample-rate shading
			{ ShaderType::TypeFragment, "#version 450\nlayout(location = 0) in sample vec4 samp;\nlayout(location = 0) out vec4 color;\n"
				"void main() {\n\tcolor = samp + gl_FragCoord;\n}\n" },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.src);
			std::string error;
			std::vector<uint32_t> reference = SpirvGlslang::compile(c.type, c.src, &error);
			// An empty reference means glslang rejected the source, and there would be nothing to
			// compare with.
			ASSERT_FALSE(reference.empty()) << error;
			Result result = compile(c.type, c.src);
			ASSERT_TRUE(result.status) << result.log;
			// Our module goes through validation before it is reflected, so an invalid one is
			// reported as such and not just as a difference in the lists.
			expectValid(result.words, c.src);
			SpirvReflect::Module expected, module;
			ASSERT_TRUE(SpirvReflect::reflect(reference, expected, &error)) << error;
			ASSERT_TRUE(SpirvReflect::reflect(result.words, module, &error)) << error;
			// Two empty modules would compare equal, so a reference without a single built-in
			// would make the row prove nothing.
			EXPECT_FALSE(expected.inputs.empty() && expected.outputs.empty());
			// our per-vertex blocks hold gl_Position and gl_PointSize only, no clip and cull distances
			auto declared = [](std::vector<uint32_t> builtins) {
				// Works on a copy, leaving the reflected lists untouched. Only glslang's lists are
				// filtered: a clip or cull distance declared by our module would still show as a
				// difference.
				builtins.erase(std::remove_if(builtins.begin(), builtins.end(), [](uint32_t builtin) {
					return builtin == SpvBuiltInClipDistance || builtin == SpvBuiltInCullDistance;
				}), builtins.end());
				return builtins;
			};
			// Comparing vectors is strict about count and order, so a missing, extra or repeated
			// built-in fails as well as a wrong one.
			EXPECT_EQ(module.inputs, declared(expected.inputs));
			EXPECT_EQ(module.outputs, declared(expected.outputs));
		}
	}

} // namespace

#endif
