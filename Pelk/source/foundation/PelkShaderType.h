// Shader stages and stage masks shared by the shader objects, the SPIR-V
// translators and the device model. Pelk::Shader derives from ShaderType, so
// the stages read Shader::TypeVertex, Shader::MaskGraphics and so on.
#pragma once

#include <cstdint>

namespace Pelk {

	// Holds only enumerations and a static function, no data, so a class that derives from it
	// gains the names and no state.
	class ShaderType {

		public:

			// The values serve as bit positions in Mask and as indices into the names of
			// getTypeName(). A new stage shifts those after it, so the masks, the name list and
			// the assertions below have to be changed together.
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
				// Counts TypeUnknown as well, so it is 15 for 14 real stages.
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
				// (1 << 15) - 1 is 32767 with bits 0 to 14 set. Clearing bit 0, which belongs to
				// TypeUnknown, leaves 32766.
				MaskAll = ((1u << NumTypes) - 1) & ~1u,
			};

			/// The stage name ("Vertex"), "Unknown" for TypeUnknown and for values past the stages.
			static constexpr const char *getTypeName(Type type) {
				// The order must be that of Type. The array has NumTypes entries, so a name left
				// out would shift the later ones and leave a null pointer at the end.
				constexpr const char *names[NumTypes] = {
					"Unknown", "Vertex", "Control", "Evaluate", "Geometry", "Fragment", "Compute", "Task",
					"Mesh", "RayGen", "RayMiss", "Closest", "FirstHit", "Intersection", "Callable",
				};
				// The enumeration is unsigned, so one comparison also catches a negative number
				// cast to Type.
				return (type < NumTypes) ? names[type] : names[TypeUnknown];
			}
	};

	// Vertex is bit 1 and Fragment bit 5, 2 + 32 = 34. The five graphics stages are bits 1 to 5, 2
	// + 4 + 8 + 16 + 32 = 62.
	static_assert(ShaderType::MaskVertexFragment == 34 && ShaderType::MaskGraphics == 62);
	// The tracing stages are bits 9 to 14, 32768 - 512 = 32256. A stage inserted before them
	// breaks the build here.
	static_assert(ShaderType::MaskTracing == 32256 && ShaderType::MaskAll == 32766);

	/// Binding offsets and sizes a shader object hands to its SPIR-V translator.
	class ShaderParameters {

		public:

			// Offsets are kept in 16 bits, so the setters keep values from -32768 to 32767 only.
			void setSamplerOffset(int32_t offset) { sampler_offset = (int16_t)offset; }
			void setTextureOffset(int32_t offset) { texture_offset = (int16_t)offset; }
			void setSurfaceOffset(int32_t offset) { surface_offset = (int16_t)offset; }
			void setUniformOffset(int32_t offset) { uniform_offset = (int16_t)offset; }
			void setStorageOffset(int32_t offset) { storage_offset = (int16_t)offset; }
			void setTracingOffset(int32_t offset) { tracing_offset = (int16_t)offset; }
			void setTexelOffset(int32_t offset) { texel_offset = (int16_t)offset; }
			void setTableOffset(int32_t offset) { table_offset = (int16_t)offset; }
			int32_t getSamplerOffset() const { return sampler_offset; }
			int32_t getTextureOffset() const { return texture_offset; }
			int32_t getSurfaceOffset() const { return surface_offset; }
			int32_t getUniformOffset() const { return uniform_offset; }
			int32_t getStorageOffset() const { return storage_offset; }
			int32_t getTracingOffset() const { return tracing_offset; }
			int32_t getTexelOffset() const { return texel_offset; }
			int32_t getTableOffset() const { return table_offset; }

			// Sizes are kept in 8 bits, so the range is 0 to 255.
			void setPatchSize(uint32_t size) { patch_size = (uint8_t)size; }
			void setInputSize(uint32_t size) { input_size = (uint8_t)size; }
			void setOutputSize(uint32_t size) { output_size = (uint8_t)size; }
			uint32_t getPatchSize() const { return patch_size; }
			uint32_t getInputSize() const { return input_size; }
			uint32_t getOutputSize() const { return output_size; }

			// Assigns the whole object, so a field added below is copied without a change here.
			// Called on a derived object, it replaces just this part of it.
			void setParameters(const ShaderParameters &src) { *this = src; }

		protected:

			int16_t sampler_offset = 0;
			int16_t texture_offset = 0;
			int16_t surface_offset = 0;
			int16_t uniform_offset = 0;
			int16_t storage_offset = 0;
			int16_t tracing_offset = 0;
			int16_t texel_offset = 0;
			int16_t table_offset = 0;

			uint8_t patch_size = 0;
			uint8_t input_size = 0;
			uint8_t output_size = 0;
	};

} // namespace Pelk
