// Normals and tangents after interpolation: a blend of unit vectors is shorter
// than unit length, and a blend of handedness signs is no sign at all. The
// reducer and the subdivision step restore both on the floats they computed.
#pragma once

#include <cmath>

#include <foundation/PelkMeshAttribute.h>

namespace Pelk {

	namespace MeshDirections {

		/// xyz scaled to unit length; the fallback's xyz when they cancel out
		inline void restore_unit(float32_t *values, const float32_t *fallback) {
			float32_t length2 = values[0] * values[0] + values[1] * values[1] + values[2] * values[2];
			if(length2 > 1e-24f && std::isfinite(length2)) {
				float32_t scale = 1.0f / std::sqrt(length2);
				for(uint32_t i = 0; i < 3; i++) values[i] *= scale;
			} else {
				for(uint32_t i = 0; i < 3; i++) values[i] = fallback[i];
			}
		}

		/// Restores an interpolated element of the given type and component
		/// count (8 for a packed basis: normal xyzw, then tangent xyzw). The
		/// fallback is the element the value replaces or is nearest to: its
		/// direction is kept when the blend cancels out and its handedness w
		/// is the tangent's. Other types are left as they are.
		inline void restore(MeshAttribute::Type type, float32_t *values, uint32_t components, const float32_t *fallback) {
			if(type == MeshAttribute::TypeNormal && components >= 3) {
				restore_unit(values, fallback);
			} else if(type == MeshAttribute::TypeTangent && components >= 3) {
				restore_unit(values, fallback);
				if(components == 4) values[3] = fallback[3];
			} else if(type == MeshAttribute::TypeBasis && components == 8) {
				restore_unit(values, fallback);
				restore_unit(values + 4, fallback + 4);
				values[7] = fallback[7];
			}
		}

		/// Whether restore changes elements of the type.
		inline bool isDirection(MeshAttribute::Type type) {
			return (type == MeshAttribute::TypeNormal || type == MeshAttribute::TypeTangent || type == MeshAttribute::TypeBasis);
		}

	} // namespace MeshDirections

} // namespace Pelk
