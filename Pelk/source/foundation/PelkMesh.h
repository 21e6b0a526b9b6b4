// Mesh document: a name, a coordinate basis of three axes, and the owned
// lists of scene nodes, geometries and animations. Every listed object points
// back at the mesh and holds its position in `index`; adding moves an object
// out of its former mesh, removing never deletes, clearing cuts the links and
// then deletes.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkString.h>
#include <geometry/PelkBounds.h>
#include <math/PelkMatrix.h>

#include "PelkMeshAttribute.h"
#include "PelkMeshIndices.h"

namespace Pelk {

	class Async;
	class Stream;
	class MeshNode;
	class MeshGeometry;
	class MeshAnimation;

	/// The transformed box: centre c and half extent e give M * c ± |M| * e,
	/// |M| the 3x3 part with absolute elements. The empty box stays empty.
	template <class T> BoundBox<T> transformBoundBox(const Matrix4x3<T> &m, const BoundBox<T> &bb) {
		if(!bb.isValid()) return BoundBox<T>();
		Vector3<T> c = m * ((bb.min + bb.max) * T(0.5));
		Vector3<T> e = (bb.max - bb.min) * T(0.5);
		Vector3<T> r(abs(m.m00) * e.x + abs(m.m01) * e.y + abs(m.m02) * e.z, abs(m.m10) * e.x + abs(m.m11) * e.y + abs(m.m12) * e.z, abs(m.m20) * e.x + abs(m.m21) * e.y + abs(m.m22) * e.z);
		return BoundBox<T>(c - r, c + r);
	}

	/// The transformed centre; the radius times the longest column of the 3x3 part.
	template <class T> BoundSphere<T> transformBoundSphere(const Matrix4x3<T> &m, const BoundSphere<T> &bs) {
		if(!bs.isValid()) return BoundSphere<T>();
		T scale = max(max(length2(m.getColumn0()), length2(m.getColumn1())), length2(m.getColumn2()));
		return BoundSphere<T>(m * bs.center, bs.radius * std::sqrt(scale));
	}

	/// The stored bounds under a matrix: the transformed box clipped by the
	/// cube around the transformed sphere; an empty sphere does not clip.
	template <class T> BoundBox<T> getStoredBoundBox(const Matrix4x3<T> &m, const BoundBox<T> &bb, const BoundSphere<T> &bs) {
		BoundBox<T> ret = transformBoundBox(m, bb);
		if(!ret.isValid() || !bs.isValid()) return ret;
		BoundBox<T> sphere(transformBoundSphere(m, bs));
		return BoundBox<T>(max(ret.min, sphere.min), min(ret.max, sphere.max));
	}

	inline BoundBoxd toBoundBoxd(const BoundBoxf &bb) {
		return BoundBoxd(Vector3d(bb.min.x, bb.min.y, bb.min.z), Vector3d(bb.max.x, bb.max.y, bb.max.z));
	}
	inline BoundSphered toBoundSphered(const BoundSpheref &bs) {
		return BoundSphered(Vector3d(bs.center.x, bs.center.y, bs.center.z), bs.radius);
	}

	class Mesh {

		public:

			enum Axis : uint32_t {
				AxisUnknown = 0,
				AxisPX,
				AxisPY,
				AxisPZ,
				AxisNX,
				AxisNY,
				AxisNZ,
				NumAxes,
			};

			/// front, right and up axes
			enum Basis : uint32_t {
				BasisUnknown = 0,
				BasisXUpRight,
				BasisYUpRight,
				BasisZUpRight,
				BasisXUpLeft,
				BasisYUpLeft,
				BasisZUpLeft,
				BasisZUpMaya,
				NumBases,
			};

			/// loading and saving options, interpreted by each format
			enum Flags : uint32_t {
				FlagNone = 0,
				FlagEmbed = 1 << 0,
				Flag32Bit = 1 << 1,
				NumFlags = 2,
			};

			Mesh();
			/// deep copy
			explicit Mesh(const Mesh *mesh);
			Mesh(const Mesh &mesh);
			~Mesh();

			Mesh &operator=(const Mesh&) = delete;

			void clear();

			void setName(const char *n) { name = n; }
			const String &getName() const { return name; }

			/// at least one node or geometry
			bool isLoaded() const { return (nodes.size() || geometries.size()); }

			// basis

			/// converts every node, geometry, animation and attachment when both
			/// bases are known; two axes on one component are refused
			bool setBasis(Axis front, Axis right, Axis up);
			bool setBasis(Basis basis);
			Basis getBasis() const;
			Axis getFrontAxis() const { return axes[0]; }
			Axis getRightAxis() const { return axes[1]; }
			Axis getUpAxis() const { return axes[2]; }
			static const char *getAxisName(Axis axis);
			static const char *getBasisName(Basis basis);
			const char *getFrontAxisName() const { return getAxisName(axes[0]); }
			const char *getRightAxisName() const { return getAxisName(axes[1]); }
			const char *getUpAxisName() const { return getAxisName(axes[2]); }
			/// the basis name, or the three axis names of an unlisted basis
			String getBasisName() const;

			// nodes

			void clearNodes();
			void reserveNodes(uint32_t num_nodes) { nodes.reserve(num_nodes); }
			uint32_t addNode(MeshNode *node, bool check = false);
			/// also leaves the parent's child list; the node is not deleted
			bool removeNode(MeshNode *node);
			uint32_t findNode(const MeshNode *node) const;
			uint32_t findNode(const char *name) const;
			uint32_t getNumNodes() const { return nodes.size(); }
			const Array<MeshNode*> &getNodes() const { return nodes; }
			MeshNode *getNode(uint32_t index) const { return nodes[index]; }

			void createLocalTransforms(const Matrix4x3d &itransform = Matrix4x3d::identity);
			void createGlobalTransforms(const Matrix4x3d &transform = Matrix4x3d::identity);

			// geometries

			void clearGeometries();
			void reserveGeometries(uint32_t num_geometries) { geometries.reserve(num_geometries); }
			uint32_t addGeometry(MeshGeometry *geometry, MeshNode *node = nullptr, bool check = false);
			/// also leaves every node of the mesh that places it; not deleted
			bool removeGeometry(MeshGeometry *geometry);
			bool replaceGeometry(MeshGeometry *old_geometry, MeshGeometry *new_geometry);
			uint32_t findGeometry(const MeshGeometry *geometry) const;
			uint32_t findGeometry(const char *name) const;
			uint32_t getNumGeometries() const { return geometries.size(); }
			const Array<MeshGeometry*> &getGeometries() const { return geometries; }
			MeshGeometry *getGeometry(uint32_t index) const { return geometries[index]; }

			bool hasGeometryIndices(MeshIndices::Type type) const;
			bool hasGeometryAttribute(MeshAttribute::Type type) const;
			size_t getNumGeometryPositions() const;
			size_t getNumGeometryPrimitives() const;

			// animations

			void clearAnimations();
			void reserveAnimations(uint32_t num_animations) { animations.reserve(num_animations); }
			uint32_t addAnimation(MeshAnimation *animation, bool check = false);
			bool removeAnimation(MeshAnimation *animation);
			bool replaceAnimation(MeshAnimation *old_animation, MeshAnimation *new_animation);
			uint32_t findAnimation(const MeshAnimation *animation) const;
			uint32_t findAnimation(const char *name) const;
			uint32_t getNumAnimations() const { return animations.size(); }
			const Array<MeshAnimation*> &getAnimations() const { return animations; }
			MeshAnimation *getAnimation(uint32_t index) const { return animations[index]; }

			// bounds, transforms, memory

			BoundBoxd getBoundBox() const;
			BoundBoxd getBoundBox(const MeshNode *node) const;
			BoundBoxd getBoundBox(const MeshGeometry *geometry) const;

			/// scales every translation and every geometry; false when a geometry fails
			bool setTransform(const Vector3d &scale);

			size_t getMemory() const;

			// whole-mesh creation and optimisation (PelkMeshOperations.cpp): with a
			// pool and at least two geometries one task per candidate geometry,
			// else every candidate in order on the calling thread; true when every
			// processed geometry succeeded

			bool createBounds(bool force = false, Async *async = nullptr);
			bool createBounds(Async *async) { return createBounds(false, async); }
			/// a negative angle gives the operations without an angle
			bool createBasis(float32_t angle, bool force, Async *async = nullptr);
			bool createBasis(float32_t angle, Async *async = nullptr) { return createBasis(angle, false, async); }
			bool createBasis(bool force = false, Async *async = nullptr) { return createBasis(-1.0f, force, async); }
			bool createBasis(Async *async) { return createBasis(-1.0f, false, async); }
			bool createNormals(float32_t angle, bool force, Async *async = nullptr);
			bool createNormals(float32_t angle, Async *async = nullptr) { return createNormals(angle, false, async); }
			bool createNormals(bool force = false, Async *async = nullptr) { return createNormals(-1.0f, force, async); }
			bool createNormals(Async *async) { return createNormals(-1.0f, false, async); }
			bool createTangents(bool force = false, Async *async = nullptr);
			bool createTangents(Async *async) { return createTangents(false, async); }
			bool createIslands(uint32_t max_attributes, uint32_t max_primitives, bool force = false, Async *async = nullptr);
			bool createIslands(uint32_t max_attributes, uint32_t max_primitives, Async *async) { return createIslands(max_attributes, max_primitives, false, async); }

			bool optimizeIndices(uint32_t cache = 32, bool transparent = false, Async *async = nullptr);
			bool optimizeIndices(uint32_t cache, Async *async) { return optimizeIndices(cache, false, async); }
			bool optimizeIndices(Async *async) { return optimizeIndices(32, false, async); }
			bool optimizeAttributes(Async *async = nullptr);
			void optimizeMaterials();
			void optimizeAnimations(float32_t threshold);

			/// Flips the solid geometries whose placements mostly disagree with
			/// the winding; true when one was flipped.
			bool optimizeWinding(bool counterwise);
			/// Nodes in depth-first pre-order from the roots, geometries in order
			/// of first placement; false for a node no root reaches.
			bool optimizeOrder();
			/// Replaces geometries equal to another up to a transform by placements
			/// of it, comparing each with up to depth - 1 kept neighbours.
			void optimizeGeometries(float32_t threshold, uint32_t depth);
			/// Joins geometries of single-geometry nodes placed alike.
			void mergeGeometries();

			bool packAttributes(bool remove);
			bool unpackAttributes(bool remove);

			// files, through the registered formats (PelkMeshStream.cpp)

			/// Clear the mesh, then read it with the format of the name's
			/// extension or, for a nameless stream, of its first four bytes.
			bool info(const char *name, Flags flags = FlagNone, Async *async = nullptr);
			bool info(Stream &stream, Flags flags = FlagNone, Async *async = nullptr);
			bool load(const char *name, Flags flags = FlagNone, Async *async = nullptr);
			bool load(Stream &stream, Flags flags = FlagNone, Async *async = nullptr);
			/// By the name's extension only; a format with a basis of its own
			/// writes a converted copy and the mesh stays as it is.
			bool save(const char *name, Flags flags = FlagNone) const;
			bool save(Stream &stream, Flags flags = FlagNone) const;

		private:

			/// numbering walk of optimizeOrder
			void set_index(MeshNode *node, uint32_t &node_index, uint32_t &geometry_index);

			String name;
			Axis axes[3] = { AxisUnknown, AxisUnknown, AxisUnknown };
			Array<MeshNode*> nodes;
			Array<MeshGeometry*> geometries;
			Array<MeshAnimation*> animations;
	};

} // namespace Pelk
