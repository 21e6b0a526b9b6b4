// Least-squares endpoints of values interpolated between two ends: each value
// x at weight t (0 at the first end, 1 at the second), summed in single
// precision in the order given, so the ends do not depend on the processor.
#pragma once

namespace Pelk {

	struct ImageEndpointFit {
		float aa = 0.0f, ab = 0.0f, bb = 0.0f, ax = 0.0f, bx = 0.0f;

		void add(float t, float x) {
			float u = 1.0f - t;
			aa += u * u, ab += u * t, bb += t * t, ax += u * x, bx += t * x;
		}

		/// false when the weights don't tell the ends apart
		bool solve(float &e0, float &e1) const {
			float det = aa * bb - ab * ab;
			if(det <= 1e-3f * (aa + bb) * (aa + bb)) return false;
			e0 = (bb * ax - ab * bx) / det;
			e1 = (aa * bx - ab * ax) / det;
			return true;
		}
	};

} // namespace Pelk
