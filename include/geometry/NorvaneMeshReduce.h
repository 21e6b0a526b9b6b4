// Mesh reduction by edge collapses under a quadric error: one geometry, or a
// whole mesh whose nodes, geometries, joints, materials, animations and links
// are copied while every geometry is reduced.
//
// A ratio of zero or more keeps border positions in place; a negative ratio
// (the forced mode) may remove them once nothing else can collapse. The
// target is |ratio| times the triangle count and at least 32 triangles; a
// threshold above 0, in squared model units, lets the reduction go on below
// the target while the errors stay smaller. The callback receives rising
// whole percentages and finally 100; returning false stops the work on the
// current geometry.
#pragma once

#include <core/NorvaneFunction.h>
#include <format/NorvaneMesh.h>

namespace Norvane {

	namespace MeshReduce {

		using ProgressCallback = Function<bool(uint32_t)>;

		/// Reduces every geometry of src into dest, which should be empty. A
		/// geometry that fails (or whose callback refuses) is left out after its
		/// Error line; the result stays true.
		NORVANE_API bool collapse(Mesh &dest, const Mesh &src, float32_t ratio, float32_t threshold = 0.0f, const ProgressCallback *func = nullptr);

		/// Appends the reduced positions, triangles, material indices and the
		/// carried attributes of src to dest, which should be a new geometry.
		/// position: the source attribute to reduce by, Maxu32 for the first
		/// position attribute of set 0. False after an Error line, dest untouched.
		NORVANE_API bool collapse(MeshGeometry &dest, const MeshGeometry &src, float32_t ratio, float32_t threshold = 0.0f, const ProgressCallback *func = nullptr, uint32_t position = Maxu32);

	} // namespace MeshReduce

} // namespace Norvane
