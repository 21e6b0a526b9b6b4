// Built-in variables and constants, declared on their first use: each name
// has a declaration in the internal type names for the stages that know it,
// compiled as a global declaration of the shader.
#include <spirv/unified1/spirv.h>

#include <format/PelkParser.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerBuiltins {

		// the groups, tested in this order
		enum Group : uint32_t {
			// Holds for whatever stage is compiled. In a fragment shader add_builtin() puts "flat
			// " in front of these rows, so a row belongs here only if its text can take that word
			// at its start.
			GroupAll,
			GroupVertexOutput,		// vertex, tessellation evaluation, geometry
			GroupCompute,			// compute, task, mesh
			GroupRayTracing,		// ray-tracing stages or RayTracingKHR
			GroupRayTrace,			// intersection, any hit, closest hit, miss
			GroupRayHit,			// intersection, any hit, closest hit
			GroupRayQuery,			// RayQueryKHR
			// The stage test sits in the row itself: group_holds() compares model and model_2. The
			// two fields are read for this group alone, so the rows of the other groups leave them
			// at NoModel.
			GroupStage,				// the entry's own stages
		};

		// a "%u" filled from the execution mode, or the geometry input primitive
		constexpr uint32_t NoMode = Maxu32;
		// One below Maxu32, so it differs from NoMode and from the real SPIR-V execution modes. It
		// makes add_builtin() derive the size from the declared input primitive, as no single mode
		// carries that size as its value.
		constexpr uint32_t GeometryInput = Maxu32 - 1;
		// Also fills model_2 in a row with one stage: real execution models are small numbers, so
		// the comparison with it fails and the row stays tied to model.
		constexpr uint32_t NoModel = Maxu32;

		// A name may have several rows as long as no stage satisfies two of them, because
		// add_builtin() stops at the first match. gl_PrimitiveID is such a name: an input of the
		// hit and tessellation stages, a flat input of fragment shaders and an output of geometry
		// shaders.
		struct Declaration {
			Group group;
			uint32_t model;
			uint32_t model_2;
			// Compared in full with the requested name. The text has to declare a variable or
			// block member of this same name, since add_builtin() looks the result up by it after
			// parsing.
			const char *name;
			// Doubles as a format string: a row with "%u" needs a mode that fills it, or the
			// special case of gl_WorkGroupSize, or the placeholder would reach the parser as it
			// stands. A text may lean on another row: gl_in of the tessellation stages is sized by
			// gl_MaxPatchVertices, which has a row for the same two stages. gl_Position and
			// gl_PointSize repeat one block text, so the use of either declares both members.
			const char *text;
			// The key into execution_modes whose value fills the single "%u", or one of the
			// markers NoMode and GeometryInput.
			uint32_t mode;
		};

		// integer inputs of fragment shaders are flat, as Vulkan requires
		const Declaration declarations[] = {
			{ GroupAll, NoModel, NoModel, "gl_DeviceIndex", "in u32 gl_DeviceIndex;", NoMode },
			{ GroupAll, NoModel, NoModel, "gl_SubgroupID", "in u32 gl_SubgroupID;", NoMode },
			{ GroupAll, NoModel, NoModel, "gl_SubgroupSize", "in u32 gl_SubgroupSize;", NoMode },
			{ GroupAll, NoModel, NoModel, "gl_NumSubgroups", "in u32 gl_NumSubgroups;", NoMode },
			{ GroupAll, NoModel, NoModel, "gl_SubgroupInvocationID", "in u32 gl_SubgroupInvocationID;", NoMode },
			{ GroupAll, NoModel, NoModel, "gl_SubgroupEqMask", "in u32v4 gl_SubgroupEqMask;", NoMode },
			{ GroupAll, NoModel, NoModel, "gl_SubgroupGeMask", "in u32v4 gl_SubgroupGeMask;", NoMode },
			{ GroupAll, NoModel, NoModel, "gl_SubgroupGtMask", "in u32v4 gl_SubgroupGtMask;", NoMode },
			{ GroupAll, NoModel, NoModel, "gl_SubgroupLeMask", "in u32v4 gl_SubgroupLeMask;", NoMode },
			{ GroupAll, NoModel, NoModel, "gl_SubgroupLtMask", "in u32v4 gl_SubgroupLtMask;", NoMode },

			{ GroupVertexOutput, NoModel, NoModel, "gl_Position", "out gl_PerVertex { f32v4 gl_Position; f32 gl_PointSize; };", NoMode },
			{ GroupVertexOutput, NoModel, NoModel, "gl_PointSize", "out gl_PerVertex { f32v4 gl_Position; f32 gl_PointSize; };", NoMode },
			{ GroupVertexOutput, NoModel, NoModel, "gl_ViewportIndex", "out i32 gl_ViewportIndex;", NoMode },
			{ GroupVertexOutput, NoModel, NoModel, "gl_Layer", "out i32 gl_Layer;", NoMode },

			{ GroupCompute, NoModel, NoModel, "gl_WorkGroupSize", "const u32v3 gl_WorkGroupSize = uvec3(%u, %u, %u);", NoMode },
			{ GroupCompute, NoModel, NoModel, "gl_NumWorkGroups", "in u32v3 gl_NumWorkGroups;", NoMode },
			{ GroupCompute, NoModel, NoModel, "gl_WorkGroupID", "in u32v3 gl_WorkGroupID;", NoMode },
			{ GroupCompute, NoModel, NoModel, "gl_LocalInvocationID", "in u32v3 gl_LocalInvocationID;", NoMode },
			{ GroupCompute, NoModel, NoModel, "gl_GlobalInvocationID", "in u32v3 gl_GlobalInvocationID;", NoMode },
			{ GroupCompute, NoModel, NoModel, "gl_LocalInvocationIndex", "in u32 gl_LocalInvocationIndex;", NoMode },
			{ GroupCompute, NoModel, NoModel, "gl_ScopeDevice", "const i32 gl_ScopeDevice = 1;", NoMode },
			{ GroupCompute, NoModel, NoModel, "gl_ScopeWorkgroup", "const i32 gl_ScopeWorkgroup = 2;", NoMode },
			{ GroupCompute, NoModel, NoModel, "gl_ScopeSubgroup", "const i32 gl_ScopeSubgroup = 3;", NoMode },
			{ GroupCompute, NoModel, NoModel, "gl_ScopeInvocation", "const i32 gl_ScopeInvocation = 4;", NoMode },
			{ GroupCompute, NoModel, NoModel, "gl_MatrixUseA", "const i32 gl_MatrixUseA = 0;", NoMode },
			{ GroupCompute, NoModel, NoModel, "gl_MatrixUseB", "const i32 gl_MatrixUseB = 1;", NoMode },
			{ GroupCompute, NoModel, NoModel, "gl_MatrixUseAccumulator", "const i32 gl_MatrixUseAccumulator = 2;", NoMode },
			{ GroupCompute, NoModel, NoModel, "gl_CooperativeMatrixLayoutRowMajor", "const i32 gl_CooperativeMatrixLayoutRowMajor = 0;", NoMode },
			{ GroupCompute, NoModel, NoModel, "gl_CooperativeMatrixLayoutColumnMajor", "const i32 gl_CooperativeMatrixLayoutColumnMajor = 1;", NoMode },
			{ GroupCompute, NoModel, NoModel, "gl_MatrixOperandsSaturatingAccumulation", "const i32 gl_MatrixOperandsSaturatingAccumulation = 16;", NoMode },

			{ GroupRayTracing, NoModel, NoModel, "gl_LaunchIDEXT", "in u32v3 gl_LaunchIDEXT;", NoMode },
			{ GroupRayTracing, NoModel, NoModel, "gl_LaunchSizeEXT", "in u32v3 gl_LaunchSizeEXT;", NoMode },
			{ GroupRayTracing, NoModel, NoModel, "gl_RayFlagsNoneEXT", "const u32 gl_RayFlagsNoneEXT = 0u;", NoMode },
			{ GroupRayTracing, NoModel, NoModel, "gl_RayFlagsOpaqueEXT", "const u32 gl_RayFlagsOpaqueEXT = 1u;", NoMode },
			{ GroupRayTracing, NoModel, NoModel, "gl_RayFlagsNoOpaqueEXT", "const u32 gl_RayFlagsNoOpaqueEXT = 2u;", NoMode },
			{ GroupRayTracing, NoModel, NoModel, "gl_RayFlagsTerminateOnFirstHitEXT", "const u32 gl_RayFlagsTerminateOnFirstHitEXT = 4u;", NoMode },
			{ GroupRayTracing, NoModel, NoModel, "gl_RayFlagsSkipClosestHitShaderEXT", "const u32 gl_RayFlagsSkipClosestHitShaderEXT = 8u;", NoMode },
			{ GroupRayTracing, NoModel, NoModel, "gl_RayFlagsCullBackFacingTrianglesEXT", "const u32 gl_RayFlagsCullBackFacingTrianglesEXT = 16u;", NoMode },
			{ GroupRayTracing, NoModel, NoModel, "gl_RayFlagsCullFrontFacingTrianglesEXT", "const u32 gl_RayFlagsCullFrontFacingTrianglesEXT = 32u;", NoMode },
			{ GroupRayTracing, NoModel, NoModel, "gl_RayFlagsCullOpaqueEXT", "const u32 gl_RayFlagsCullOpaqueEXT = 64u;", NoMode },
			{ GroupRayTracing, NoModel, NoModel, "gl_RayFlagsCullNoOpaqueEXT", "const u32 gl_RayFlagsCullNoOpaqueEXT = 128u;", NoMode },

			{ GroupRayTrace, NoModel, NoModel, "gl_WorldRayOriginEXT", "in f32v3 gl_WorldRayOriginEXT;", NoMode },
			{ GroupRayTrace, NoModel, NoModel, "gl_WorldRayDirectionEXT", "in f32v3 gl_WorldRayDirectionEXT;", NoMode },
			{ GroupRayTrace, NoModel, NoModel, "gl_ObjectRayOriginEXT", "in f32v3 gl_ObjectRayOriginEXT;", NoMode },
			{ GroupRayTrace, NoModel, NoModel, "gl_ObjectRayDirectionEXT", "in f32v3 gl_ObjectRayDirectionEXT;", NoMode },
			{ GroupRayTrace, NoModel, NoModel, "gl_RayTminEXT", "in f32 gl_RayTminEXT;", NoMode },
			{ GroupRayTrace, NoModel, NoModel, "gl_RayTmaxEXT", "in f32 gl_RayTmaxEXT;", NoMode },
			{ GroupRayTrace, NoModel, NoModel, "gl_IncomingRayFlagsEXT", "in u32 gl_IncomingRayFlagsEXT;", NoMode },

			{ GroupRayHit, NoModel, NoModel, "gl_PrimitiveID", "in i32 gl_PrimitiveID;", NoMode },
			{ GroupRayHit, NoModel, NoModel, "gl_InstanceID", "in i32 gl_InstanceID;", NoMode },
			{ GroupRayHit, NoModel, NoModel, "gl_InstanceCustomIndexEXT", "in i32 gl_InstanceCustomIndexEXT;", NoMode },
			{ GroupRayHit, NoModel, NoModel, "gl_ObjectToWorldEXT", "in f32v3m4 gl_ObjectToWorldEXT;", NoMode },
			{ GroupRayHit, NoModel, NoModel, "gl_WorldToObjectEXT", "in f32v3m4 gl_WorldToObjectEXT;", NoMode },

			{ GroupRayQuery, NoModel, NoModel, "gl_RayQueryCommittedIntersectionNoneEXT", "const u32 gl_RayQueryCommittedIntersectionNoneEXT = 0u;", NoMode },
			{ GroupRayQuery, NoModel, NoModel, "gl_RayQueryCommittedIntersectionTriangleEXT", "const u32 gl_RayQueryCommittedIntersectionTriangleEXT = 1u;", NoMode },
			{ GroupRayQuery, NoModel, NoModel, "gl_RayQueryCommittedIntersectionGeneratedEXT", "const u32 gl_RayQueryCommittedIntersectionGeneratedEXT = 2u;", NoMode },
			{ GroupRayQuery, NoModel, NoModel, "gl_RayQueryCandidateIntersectionTriangleEXT", "const u32 gl_RayQueryCandidateIntersectionTriangleEXT = 0u;", NoMode },
			{ GroupRayQuery, NoModel, NoModel, "gl_RayQueryCandidateIntersectionAABBEXT", "const u32 gl_RayQueryCandidateIntersectionAABBEXT = 1u;", NoMode },

			{ GroupStage, SpvExecutionModelAnyHitKHR, SpvExecutionModelClosestHitKHR, "gl_HitTEXT", "in f32 gl_HitTEXT;", NoMode },
			{ GroupStage, SpvExecutionModelAnyHitKHR, SpvExecutionModelClosestHitKHR, "gl_HitKindEXT", "in u32 gl_HitKindEXT;", NoMode },
			{ GroupStage, SpvExecutionModelMeshEXT, NoModel, "gl_PrimitivePointIndicesEXT", "out u32 gl_PrimitivePointIndicesEXT[%u];", SpvExecutionModeOutputPrimitivesEXT },
			{ GroupStage, SpvExecutionModelMeshEXT, NoModel, "gl_PrimitiveLineIndicesEXT", "out u32v2 gl_PrimitiveLineIndicesEXT[%u];", SpvExecutionModeOutputPrimitivesEXT },
			{ GroupStage, SpvExecutionModelMeshEXT, NoModel, "gl_PrimitiveTriangleIndicesEXT", "out u32v3 gl_PrimitiveTriangleIndicesEXT[%u];", SpvExecutionModeOutputPrimitivesEXT },
			{ GroupStage, SpvExecutionModelMeshEXT, NoModel, "gl_MeshVerticesEXT", "out gl_MeshPerVertexEXT { f32v4 gl_Position; f32 gl_PointSize; } gl_MeshVerticesEXT[%u];", SpvExecutionModeOutputVertices },
			{ GroupStage, SpvExecutionModelMeshEXT, NoModel, "gl_MeshPrimitivesEXT", "perprimitiveEXT out gl_MeshPerPrimitiveEXT { i32 gl_PrimitiveID; i32 gl_Layer; i32 gl_ViewportIndex; } gl_MeshPrimitivesEXT[%u];", SpvExecutionModeOutputPrimitivesEXT },
			{ GroupStage, SpvExecutionModelVertex, NoModel, "gl_VertexID", "in i32 gl_VertexID;", NoMode },
			{ GroupStage, SpvExecutionModelVertex, NoModel, "gl_InstanceID", "in i32 gl_InstanceID;", NoMode },
			{ GroupStage, SpvExecutionModelVertex, NoModel, "gl_VertexIndex", "in i32 gl_VertexIndex;", NoMode },
			{ GroupStage, SpvExecutionModelVertex, NoModel, "gl_InstanceIndex", "in i32 gl_InstanceIndex;", NoMode },
			{ GroupStage, SpvExecutionModelVertex, NoModel, "gl_BaseVertex", "in i32 gl_BaseVertex;", NoMode },
			{ GroupStage, SpvExecutionModelVertex, NoModel, "gl_BaseInstance", "in i32 gl_BaseInstance;", NoMode },
			{ GroupStage, SpvExecutionModelVertex, NoModel, "gl_DrawIndex", "in i32 gl_DrawIndex;", NoMode },
			{ GroupStage, SpvExecutionModelTessellationControl, NoModel, "gl_out", "out gl_PerVertex { f32v4 gl_Position; f32 gl_PointSize; } gl_out[%u];", SpvExecutionModeOutputVertices },
			{ GroupStage, SpvExecutionModelTessellationControl, SpvExecutionModelTessellationEvaluation, "gl_in", "in gl_PerVertexIn { f32v4 gl_Position; f32 gl_PointSize; } gl_in[gl_MaxPatchVertices];", NoMode },
			{ GroupStage, SpvExecutionModelTessellationControl, SpvExecutionModelTessellationEvaluation, "gl_MaxPatchVertices", "const i32 gl_MaxPatchVertices = 32;", NoMode },
			{ GroupStage, SpvExecutionModelTessellationControl, SpvExecutionModelTessellationEvaluation, "gl_PrimitiveID", "in i32 gl_PrimitiveID;", NoMode },
			{ GroupStage, SpvExecutionModelTessellationControl, NoModel, "gl_InvocationID", "in i32 gl_InvocationID;", NoMode },
			{ GroupStage, SpvExecutionModelTessellationControl, SpvExecutionModelTessellationEvaluation, "gl_PatchVerticesIn", "in i32 gl_PatchVerticesIn;", NoMode },
			{ GroupStage, SpvExecutionModelTessellationControl, NoModel, "gl_TessLevelOuter", "patch out f32 gl_TessLevelOuter[4];", NoMode },
			{ GroupStage, SpvExecutionModelTessellationControl, NoModel, "gl_TessLevelInner", "patch out f32 gl_TessLevelInner[2];", NoMode },
			{ GroupStage, SpvExecutionModelTessellationEvaluation, NoModel, "gl_TessCoord", "in f32v3 gl_TessCoord;", NoMode },
			{ GroupStage, SpvExecutionModelTessellationEvaluation, NoModel, "gl_TessLevelOuter", "patch in f32 gl_TessLevelOuter[4];", NoMode },
			{ GroupStage, SpvExecutionModelTessellationEvaluation, NoModel, "gl_TessLevelInner", "patch in f32 gl_TessLevelInner[2];", NoMode },
			{ GroupStage, SpvExecutionModelGeometry, NoModel, "gl_in", "in gl_PerVertexIn { f32v4 gl_Position; f32 gl_PointSize; } gl_in[%u];", GeometryInput },
			{ GroupStage, SpvExecutionModelGeometry, NoModel, "gl_PrimitiveID", "out i32 gl_PrimitiveID;", NoMode },
			{ GroupStage, SpvExecutionModelGeometry, NoModel, "gl_PrimitiveIDIn", "in i32 gl_PrimitiveIDIn;", NoMode },
			{ GroupStage, SpvExecutionModelGeometry, NoModel, "gl_InvocationID", "in i32 gl_InvocationID;", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_Layer", "flat in i32 gl_Layer;", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_ViewportIndex", "flat in i32 gl_ViewportIndex;", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_FragCoord", "in f32v4 gl_FragCoord;", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_PointCoord", "in f32v2 gl_PointCoord;", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_FrontFacing", "in b32 gl_FrontFacing;", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_PrimitiveID", "flat in i32 gl_PrimitiveID;", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_SampleID", "flat in i32 gl_SampleID;", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_SamplePosition", "in f32v2 gl_SamplePosition;", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_SampleMaskIn", "flat in i32 gl_SampleMaskIn[1];", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_SampleMask", "out i32 gl_SampleMask[1];", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_FragDepth", "out f32 gl_FragDepth;", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_FragStencilRefEXT", "out i32 gl_FragStencilRefEXT;", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_BaryCoordNoPerspAMD", "in f32v2 gl_BaryCoordNoPerspAMD;", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_BaryCoordNoPerspCentroidAMD", "in f32v2 gl_BaryCoordNoPerspCentroidAMD;", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_BaryCoordNoPerspSampleAMD", "in f32v2 gl_BaryCoordNoPerspSampleAMD;", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_BaryCoordSmoothAMD", "in f32v2 gl_BaryCoordSmoothAMD;", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_BaryCoordSmoothCentroidAMD", "in f32v2 gl_BaryCoordSmoothCentroidAMD;", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_BaryCoordSmoothSampleAMD", "in f32v2 gl_BaryCoordSmoothSampleAMD;", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_BaryCoordPullModelAMD", "in f32v3 gl_BaryCoordPullModelAMD;", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_BaryCoordEXT", "in f32v3 gl_BaryCoordEXT;", NoMode },
			{ GroupStage, SpvExecutionModelFragment, NoModel, "gl_BaryCoordNoPerspEXT", "in f32v3 gl_BaryCoordNoPerspEXT;", NoMode },
		};

		// Both ends are included. This relies on SPIR-V numbering the ray-tracing stages in a row,
		// from ray generation at 5313 to callable at 5318.
		bool is_model(uint32_t model, uint32_t first, uint32_t last) {
			return model >= first && model <= last;
		}

		// Decides from the execution model and the capabilities whether a row applies to the
		// shader being compiled. Both have to be set before a name is looked up, since a row
		// refused here is skipped for that lookup.
		bool group_holds(const Compiler &compiler, const Declaration &declaration) {
			uint32_t model = compiler.execution_model;
			switch(declaration.group) {
				case GroupAll: return true;
				// Tessellation control is left out because it writes the array gl_out, and mesh
				// shaders because they write gl_MeshVerticesEXT; both have rows of their own under
				// GroupStage.
				case GroupVertexOutput: return model == SpvExecutionModelVertex || model == SpvExecutionModelTessellationEvaluation || model == SpvExecutionModelGeometry;
				// Task and mesh shaders run in workgroups as compute shaders do, so they share the
				// workgroup inputs and the size constant.
				case GroupCompute: return model == SpvExecutionModelGLCompute || model == SpvExecutionModelTaskEXT || model == SpvExecutionModelMeshEXT;
				// The capability is enough by itself, so a shader for which is_ray_tracing() is
				// false can still reach the ray flag constants once it has RayTracingKHR.
				case GroupRayTracing: return compiler.is_ray_tracing() || compiler.capabilities.find((uint32_t)SpvCapabilityRayTracingKHR);
				// Covers 5314 to 5317. Ray generation and callable shaders fall outside, as they
				// have no current ray to describe.
				case GroupRayTrace: return is_model(model, SpvExecutionModelIntersectionKHR, SpvExecutionModelMissKHR);
				// Ends one stage earlier than the group above: a miss shader has a ray but no
				// primitive or instance that was hit.
				case GroupRayHit: return is_model(model, SpvExecutionModelIntersectionKHR, SpvExecutionModelClosestHitKHR);
				// Depends on the capability and not on the stage, because ray queries can be made
				// from any kind of shader.
				case GroupRayQuery: return (bool)compiler.capabilities.find((uint32_t)SpvCapabilityRayQueryKHR);
				// With NoModel in model_2 the second comparison fails for a real stage. An
				// execution_model of Maxu32 would match it instead, so the stage must be known
				// here.
				case GroupStage: return model == declaration.model || model == declaration.model_2;
			}
			// Each enumerator returns inside the switch; a value outside the enumeration ends here
			// and matches no shader.
			return false;
		}

		// the size of a geometry shader's input array by its primitive
		uint32_t geometry_input_size(const Compiler &compiler) {
			// Each pair holds an execution mode and the vertices of one such primitive. Triangles
			// has no "Input" in its name because SPIR-V shares that mode with tessellation; here
			// the result is used for the geometry row of gl_in.
			const uint32_t modes[][2] = {
				{ SpvExecutionModeInputPoints, 1 }, { SpvExecutionModeInputLines, 2 }, { SpvExecutionModeTriangles, 3 },
				{ SpvExecutionModeInputLinesAdjacency, 4 }, { SpvExecutionModeInputTrianglesAdjacency, 6 },
			};
			for(const auto &mode : modes) {
				// The presence of the mode is what counts, not its value. With InputLinesAdjacency
				// declared the result is 4, and gl_in is declared as gl_in[4].
				if(compiler.execution_modes.find(mode[0])) return mode[1];
			}
			// Without an input primitive there is no size to give, and the caller then declares
			// nothing.
			return Maxu32;
		}

	} // namespace CompilerBuiltins

	// Declares the built-in by formatting its row's text and compiling it as global source, then
	// returns its index in variables, or Maxu32 if the name is unknown to this stage or its size
	// is not given yet. A matching row is parsed without a check for an earlier declaration, so
	// the caller should ask for names that are not declared so far.
	uint32_t Compiler::add_builtin(const String &name) {
		using namespace CompilerBuiltins;
		for(const Declaration &declaration : declarations) {
			// Both tests belong together: a row with the right name but the wrong stage is passed
			// over, so the search can go on to a later row of the same name. In a fragment shader
			// gl_Layer skips its vertex output row this way and reaches the flat input.
			if(name != declaration.name || !group_holds(*this, declaration)) continue;
			String text;
			// Tested by name and before the modes, because this row has NoMode but three
			// placeholders, more than one mode value could fill.
			if(name == "gl_WorkGroupSize") {
				// A group size of 8, 8, 1 gives "const u32v3 gl_WorkGroupSize = uvec3(8, 8, 1);".
				// The sizes are fixed in the constant at this moment, so the layout has to be read
				// before the first use of the name.
				text = String::format(declaration.text, group_size[0], group_size[1], group_size[2]);
			} else if(declaration.mode == GeometryInput) {
				uint32_t size = geometry_input_size(*this);
				// Returning here rather than breaking also skips the lookup in the global scope
				// below.
				if(size == Maxu32) return Maxu32;
				text = String::format(declaration.text, size);
			} else if(declaration.mode != NoMode) {
				// a size the layout has not given: nothing is declared
				auto mode = execution_modes.find(declaration.mode);
				// Two cases count as not given: the mode is absent, or it is present with Maxu32
				// as its value.
				if(!mode || mode->data == Maxu32) return Maxu32;
				// With 126 as the value of OutputPrimitivesEXT the text becomes "out u32v3
				// gl_PrimitiveTriangleIndicesEXT[126];".
				text = String::format(declaration.text, mode->data);
			} else {
				text = declaration.text;
			}
			// the stage-independent inputs are integers: flat in fragment shaders
			if(declaration.group == GroupAll && execution_model == SpvExecutionModelFragment) {
				// "in u32 gl_SubgroupSize;" becomes "flat in u32 gl_SubgroupSize;". The fragment
				// rows under GroupStage have the word in their text where they need it, so they
				// must not pass through here.
				String flat("flat ");
				flat += text;
				text = flat;
			}
			uint32_t offset = 0;
			// Parsing the text as ordinary shader source spares the table any type or decoration
			// handling of its own: the declaration takes the same path as one written in a shader.
			parse_global(text.get(), offset, true);
			break;
		}
		// Reached with or without a matching row, so a global variable of this name from elsewhere
		// is returned as well.
		auto it = global.variables.find(name);
		if(!it) return Maxu32;
		// A request for the name counts as a use, so the variable is marked on each successful
		// call.
		variables[it->data].usage = true;
		return it->data;
	}

} // namespace Pelk
