// Node of a mesh's scene tree: places geometries (referenced, not owned) with
// double-precision transforms, owns its lights and cameras, and links to a
// parent and children. Every walk of a subtree is a loop over an explicit
// stack, so chains of any depth are safe.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkString.h>
#include <math/PelkMatrix.h>

namespace Pelk {

	class Mesh;
	class MeshGeometry;
	class MeshAttachment;

	/// The elementary flip of an axis convention: negates component sign
	/// (unless ~0u), then swaps components axis_0 and axis_1. Exact.
	template <class V> inline void flipVector(V &v, uint32_t axis_0, uint32_t axis_1, uint32_t sign) {
		if(sign != Maxu32) v.v[sign] = -v.v[sign];
		auto value = v.v[axis_0];
		v.v[axis_0] = v.v[axis_1];
		v.v[axis_1] = value;
	}

	/// The flip from the left, on the four columns of the matrix.
	template <class T, class V4, class V3> void flipRows(Matrix4x3<T, V4, V3> &m, uint32_t axis_0, uint32_t axis_1, uint32_t sign) {
		if(sign != Maxu32) m.rows[sign] = -m.rows[sign];
		V4 row = m.rows[axis_0];
		m.rows[axis_0] = m.rows[axis_1];
		m.rows[axis_1] = row;
	}

	/// The two-sided flip P * m * P^-1: rows on all four columns, then the
	/// first three entries of every row.
	template <class T, class V4, class V3> void flipAxes(Matrix4x3<T, V4, V3> &m, uint32_t axis_0, uint32_t axis_1, uint32_t sign) {
		flipRows(m, axis_0, axis_1, sign);
		for(uint32_t i = 0; i < 3; i++) {
			V4 &row = m.rows[i];
			if(sign != Maxu32) row.v[sign] = -row.v[sign];
			T value = row.v[axis_0];
			row.v[axis_0] = row.v[axis_1];
			row.v[axis_1] = value;
		}
	}

	class MeshNode {

		public:

			explicit MeshNode(const char *name = nullptr);
			MeshNode(Mesh *mesh, const char *name = nullptr);
			MeshNode(MeshNode *parent, const char *name = nullptr);
			MeshNode(Mesh *mesh, MeshNode *parent, const char *name = nullptr);
			/// name, attachments (deep), transforms; no mesh, parent, children or geometries
			MeshNode(const MeshNode &node);
			~MeshNode();

			MeshNode &operator=(const MeshNode&) = delete;

			void clear();

			/// copies the whole subtree into the mesh, with the same geometry objects
			MeshNode *clone(Mesh *mesh) const;

			void setName(const char *n) { name = n; }
			const String &getName() const { return name; }

			void setIndex(uint32_t i) { index = i; }
			uint32_t getIndex() const { return index; }

			void setMesh(Mesh *mesh, bool check = false);
			Mesh *getMesh() const { return mesh; }

			/// ~0u for the current parent or for null
			uint32_t setParent(MeshNode *parent, bool check = false);
			MeshNode *getParent() const { return parent; }
			bool isRoot() const { return (parent == nullptr); }

			void reserveChildren(uint32_t num_children) { children.reserve(num_children); }
			uint32_t getNumChildren() const { return children.size(); }
			const Array<MeshNode*> &getChildren() const { return children; }
			MeshNode *getChild(uint32_t index) const { return children[index]; }
			uint32_t findChild(const MeshNode *child) const;
			/// refuses this node and its ancestors: "invalid hierarchy", ~0u
			uint32_t addChild(MeshNode *child, bool check = false);
			bool removeChild(MeshNode *child);
			/// deletes the children
			void releaseChildren();

			void clearGeometries() { geometries.clear(); }
			void reserveGeometries(uint32_t num_geometries) { geometries.reserve(num_geometries); }
			uint32_t getNumGeometries() const { return geometries.size(); }
			const Array<MeshGeometry*> &getGeometries() const { return geometries; }
			MeshGeometry *getGeometry(uint32_t index) const { return geometries[index]; }
			uint32_t findGeometry(const MeshGeometry *geometry) const;
			uint32_t addGeometry(MeshGeometry *geometry, bool check = false);
			/// the first occurrence
			bool removeGeometry(const MeshGeometry *geometry);
			bool replaceGeometry(MeshGeometry *old_geometry, MeshGeometry *new_geometry);

			void clearAttachments();
			void reserveAttachments(uint32_t num_attachments) { attachments.reserve(num_attachments); }
			uint32_t getNumAttachments() const { return attachments.size(); }
			const Array<MeshAttachment*> &getAttachments() const { return attachments; }
			MeshAttachment *getAttachment(uint32_t index) const { return attachments[index]; }
			uint32_t addAttachment(MeshAttachment *attachment, bool check = false);
			bool removeAttachment(MeshAttachment *attachment);
			bool replaceAttachment(MeshAttachment *old_attachment, MeshAttachment *new_attachment);
			uint32_t findAttachment(const MeshAttachment *attachment) const;
			uint32_t findAttachment(const char *name) const;

			void setLocalTransform(const Matrix4x3d &t) { local_transform = t; }
			const Matrix4x3d &getLocalTransform() const { return local_transform; }
			void setGlobalTransform(const Matrix4x3d &t) { global_transform = t; }
			const Matrix4x3d &getGlobalTransform() const { return global_transform; }
			void setPivotTransform(const Matrix4x3d &t) { pivot_transform = t; }
			const Matrix4x3d &getPivotTransform() const { return pivot_transform; }
			void setMorphTransform(const Vector4f &t) { morph_transform = t; }
			const Vector4f &getMorphTransform() const { return morph_transform; }

			/// local = itransform * global, then the children below this global
			void createLocalTransforms(const Matrix4x3d &itransform);
			/// global = transform * local, then the children below this global
			void createGlobalTransforms(const Matrix4x3d &transform);

			/// the two-sided flip on the three matrices and the attachments
			void flipAxes(uint32_t axis_0, uint32_t axis_1, uint32_t sign);
			/// scales the translations of the three matrices and the attachments
			void setTransform(const Vector3d &scale);

			size_t getMemory() const;

		private:

			friend class Mesh;
			friend class MeshAttachment;

			// true when node is this node or one of its ancestors
			bool is_self_or_ancestor(const MeshNode *node) const;

			String name;
			Mesh *mesh = nullptr;
			uint32_t index = Maxu32;
			MeshNode *parent = nullptr;
			Array<MeshNode*> children;
			Array<MeshGeometry*> geometries;
			Array<MeshAttachment*> attachments;
			Matrix4x3d local_transform = Matrix4x3d::identity;
			Matrix4x3d global_transform = Matrix4x3d::identity;
			Matrix4x3d pivot_transform = Matrix4x3d::identity;
			Vector4f morph_transform = Vector4f(0.0f);
	};

} // namespace Pelk
