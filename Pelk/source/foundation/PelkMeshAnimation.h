// One named animation of a mesh: a key-framed transform per node (entry i
// belongs to the node of index i) and the local and global node matrices and
// morph weights evaluated at the last time set. The mesh keeps the number of
// transforms equal to its number of nodes.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkString.h>
#include <geometry/PelkBounds.h>

#include "PelkMeshTransform.h"

namespace Pelk {

	class Mesh;
	class MeshNode;
	class MeshJoint;
	class MeshGeometry;

	class MeshAnimation {

		public:

			explicit MeshAnimation(const char *name = nullptr);
			MeshAnimation(Mesh *mesh, const char *name = nullptr);
			/// copies name, transforms and evaluated matrices; in no mesh
			explicit MeshAnimation(const MeshAnimation *animation);
			MeshAnimation(const MeshAnimation &animation);
			~MeshAnimation();

			MeshAnimation &operator=(const MeshAnimation&) = delete;

			void clear();

			void setName(const char *n) { name = n; }
			const String &getName() const { return name; }

			void setIndex(uint32_t i) { index = i; }
			uint32_t getIndex() const { return index; }

			void setMesh(Mesh *mesh, bool check = false);
			Mesh *getMesh() const { return mesh; }

			// key tracks by node index

			/// resizes all four arrays; new transforms are empty
			void setNumTransforms(uint32_t num_transforms);
			uint32_t getNumTransforms() const { return transforms.size(); }
			const Array<MeshTransform> &getTransforms() const { return transforms; }
			Array<MeshTransform> &getTransforms() { return transforms; }
			const MeshTransform &getTransform(uint32_t node) const { return transforms[node]; }
			MeshTransform &getTransform(uint32_t node) { return transforms[node]; }
			const MeshTransform::TranslateKeys &getTranslateKeys(uint32_t node) const { return transforms[node].getTranslateKeys(); }
			const MeshTransform::RotateKeys &getRotateKeys(uint32_t node) const { return transforms[node].getRotateKeys(); }
			const MeshTransform::ScaleKeys &getScaleKeys(uint32_t node) const { return transforms[node].getScaleKeys(); }
			const MeshTransform::MorphKeys &getMorphKeys(uint32_t node) const { return transforms[node].getMorphKeys(); }
			MeshTransform::TranslateKeys &getTranslateKeys(uint32_t node) { return transforms[node].getTranslateKeys(); }
			MeshTransform::RotateKeys &getRotateKeys(uint32_t node) { return transforms[node].getRotateKeys(); }
			MeshTransform::ScaleKeys &getScaleKeys(uint32_t node) { return transforms[node].getScaleKeys(); }
			MeshTransform::MorphKeys &getMorphKeys(uint32_t node) { return transforms[node].getMorphKeys(); }

			/// over every transform; Maxf32 and -Maxf32 without keys
			float64_t getMinTime() const;
			float64_t getMaxTime() const;

			void setTransform(float64_t time, uint32_t node, const Matrix4x3d &transform, float32_t threshold);
			void setTranslate(float64_t time, uint32_t node, const Vector3d &translate, float32_t threshold);
			void setRotate(float64_t time, uint32_t node, const Quaternionf &rotate, float32_t threshold);
			void setScale(float64_t time, uint32_t node, const Vector3f &scale, float32_t threshold);
			void setMorph(float64_t time, uint32_t node, const Vector4f &morph, float32_t threshold);

			// evaluation

			/// evaluates every node at the time below the root matrix; with loop
			/// the time wraps into the key range clamped to [from, to]
			void setTime(float64_t time, const Matrix4x3d &transform, bool loop = false, float64_t from = -Maxf32, float64_t to = Maxf32);
			void setTime(float64_t time, bool loop = false, float64_t from = -Maxf32, float64_t to = Maxf32) { setTime(time, Matrix4x3d::identity, loop, from, to); }

			const Matrix4x3d &getLocalTransform(uint32_t index) const;
			const Matrix4x3d &getLocalTransform(const MeshNode *node) const;
			const Matrix4x3d &getLocalTransform(const MeshJoint *joint) const;
			const Matrix4x3d &getGlobalTransform(uint32_t index) const;
			const Matrix4x3d &getGlobalTransform(const MeshNode *node) const;
			const Matrix4x3d &getGlobalTransform(const MeshJoint *joint) const;
			const Vector4f &getMorphTransform(uint32_t index) const;
			const Vector4f &getMorphTransform(const MeshNode *node) const;

			/// animated bounds after setTime
			BoundBoxd getBoundBox() const;
			BoundBoxd getBoundBox(const MeshNode *node) const;
			/// from the stored bounds
			BoundBoxd getBoundBox(const MeshGeometry *geometry) const;
			/// from the vertices blended with the morph weights
			BoundBoxd getBoundBox(const MeshGeometry *geometry, const Vector4f &morph) const;

			// whole-animation changes

			void flipAxes(uint32_t axis_0, uint32_t axis_1, uint32_t sign);
			/// scales every translation key
			void setTransform(const Vector3d &scale);
			/// pre-multiplies the motion of every root node
			void setTransform(const Matrix4x3d &transform);
			/// drops the later of two keys that agree within the threshold
			void optimizeTransforms(float32_t threshold);

			size_t getMemory() const;

		private:

			friend class Mesh;

			// in a mesh with one transform per node
			bool is_attached() const;
			// the node of that index left the mesh
			void remove_transform(uint32_t index);
			// the node of that index moved to the back of the list
			void move_transform(uint32_t index);
			Matrix4x3d get_joint_transform(const MeshJoint *joint, const MeshGeometry *geometry) const;

			String name;
			Mesh *mesh = nullptr;
			uint32_t index = Maxu32;
			Array<MeshTransform> transforms;
			Array<Matrix4x3d> local_transforms;
			Array<Matrix4x3d> global_transforms;
			Array<Vector4f> morph_transforms;
	};

} // namespace Pelk
