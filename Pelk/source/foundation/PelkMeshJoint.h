// Skin joint of a geometry: binds the geometry to the scene node that drives
// it, with the inverse bind transform and the bounds of the influenced
// positions in bind space.
#pragma once

#include <core/PelkString.h>
#include <geometry/PelkBounds.h>
#include <math/PelkMatrix.h>

namespace Pelk {

	class MeshNode;
	class MeshIndices;
	class MeshGeometry;

	class MeshJoint {

		public:

			explicit MeshJoint(const char *name = nullptr);
			MeshJoint(MeshGeometry *geometry, const char *name);
			/// Copies the name, bounds and inverse transform; no links.
			explicit MeshJoint(const MeshJoint *joint);
			MeshJoint(const MeshJoint &joint) : MeshJoint(&joint) {}
			~MeshJoint();

			MeshJoint &operator=(const MeshJoint&) = delete;

			void clear();

			void setName(const char *n) { name = n; }
			void setName(const String &n) { name = n; }
			const String &getName() const { return name; }

			void setNode(MeshNode *n) { node = n; }
			MeshNode *getNode() const { return node; }
			uint32_t getNodeIndex() const;
			const Matrix4x3d &getLocalTransform() const;
			const Matrix4x3d &getGlobalTransform() const;

			/// The link only: MeshGeometry::addJoint adds the buffer.
			void setIndices(MeshIndices *i) { indices = i; }
			MeshIndices *getIndices() const { return indices; }

			void setGeometry(MeshGeometry *geometry, bool check = false);
			MeshGeometry *getGeometry() const { return geometry; }

			void setBoundBox(const BoundBoxf &bb) { bound_box = bb; }
			const BoundBoxf &getBoundBox() const { return bound_box; }
			void setBoundSphere(const BoundSpheref &bs) { bound_sphere = bs; }
			const BoundSpheref &getBoundSphere() const { return bound_sphere; }
			void setITransform(const Matrix4x3f &t) { itransform = t; }
			const Matrix4x3f &getITransform() const { return itransform; }

			void flipAxes(uint32_t axis_0, uint32_t axis_1, uint32_t sign);

			/// Nodes by address first, then the inverse transforms within 1e-6 when spatial.
			int32_t compare(const MeshJoint *joint, bool spatial) const;
			size_t getMemory() const;

		private:

			friend class MeshGeometry;

			/// The elementary flip of a box, shared with the geometry: min and max
			/// exchange and negate on axis sign, then both swap axis_0 and axis_1.
			static void flip_box(BoundBoxf &bb, uint32_t axis_0, uint32_t axis_1, uint32_t sign);

			String name;
			MeshNode *node = nullptr;
			MeshIndices *indices = nullptr;
			MeshGeometry *geometry = nullptr;
			BoundBoxf bound_box;
			BoundSpheref bound_sphere;
			Matrix4x3f itransform = Matrix4x3f::identity;
	};

} // namespace Pelk
