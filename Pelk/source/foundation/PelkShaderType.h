// Shader stages and stage masks shared by the shader objects, the SPIR-V
// translators and the device model. Pelk::Shader derives from ShaderType, so
// the stages read Shader::TypeVertex, Shader::MaskGraphics and so on.
#pragma once

#include <cstdint>

namespace Pelk {

	class ShaderType {

		public:

			enum Type : uint32_t {
				TypeUnknown = 0,
				TypeVertex,
				TypeControl,
				TypeEvaluate,
				TypeGeometry,
				TypeFragment,
				TypeCompute,
				TypeTask,
				TypeMesh,
				TypeRayGen,
				TypeRayMiss,
				TypeClosest,
				TypeFirstHit,
				TypeIntersection,
				TypeCallable,
				NumTypes,
			};

			/// One bit per stage, 1 << Type.
			enum Mask : uint32_t {
				MaskNone = 0,
				MaskVertex = 1u << TypeVertex,
				MaskControl = 1u << TypeControl,
				MaskEvaluate = 1u << TypeEvaluate,
				MaskGeometry = 1u << TypeGeometry,
				MaskFragment = 1u << TypeFragment,
				MaskCompute = 1u << TypeCompute,
				MaskTask = 1u << TypeTask,
				MaskMesh = 1u << TypeMesh,
				MaskRayGen = 1u << TypeRayGen,
				MaskRayMiss = 1u << TypeRayMiss,
				MaskClosest = 1u << TypeClosest,
				MaskFirstHit = 1u << TypeFirstHit,
				MaskIntersection = 1u << TypeIntersection,
				MaskCallable = 1u << TypeCallable,
				MaskVertexFragment = MaskVertex | MaskFragment,
				MaskGraphics = MaskVertex | MaskControl | MaskEvaluate | MaskGeometry | MaskFragment,
				MaskTracing = MaskRayGen | MaskRayMiss | MaskClosest | MaskFirstHit | MaskIntersection | MaskCallable,
				MaskAll = ((1u << NumTypes) - 1) & ~1u,
			};

			/// The stage name ("Vertex"), "Unknown" for TypeUnknown and for values past the stages.
			static constexpr const char *getTypeName(Type type) {
				constexpr const char *names[NumTypes] = {
					"Unknown", "Vertex", "Control", "Evaluate", "Geometry", "Fragment", "Compute", "Task",
					"Mesh", "RayGen", "RayMiss", "Closest", "FirstHit", "Intersection", "Callable",
				};
				return (type < NumTypes) ? names[type] : names[TypeUnknown];
			}
	};

	static_assert(ShaderType::MaskVertexFragment == 34 && ShaderType::MaskGraphics == 62);
	static_assert(ShaderType::MaskTracing == 32256 && ShaderType::MaskAll == 32766);

} // namespace Pelk
