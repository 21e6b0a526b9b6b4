// One drawable part of a mesh: owns its index buffers, vertex attributes,
// skin joints and materials, keeps bounds, transforms, a visibility range and
// two parent links of a level-of-detail graph. Every owned part keeps a back
// link to the geometry; materials also keep their position in `index`.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkString.h>
#include <geometry/PelkBounds.h>
#include <math/PelkMatrix.h>

#include "PelkFormat.h"
#include "PelkMeshAttribute.h"
#include "PelkMeshIndices.h"

namespace Pelk {

	class Mesh;
	class MeshNode;
	class MeshJoint;
	class MeshMaterial;

	class MeshGeometry {

		public:

			explicit MeshGeometry(const char *name = nullptr);
			MeshGeometry(Mesh *mesh, const char *name);
			/// Deep copy, attached to no mesh and to no level-of-detail graph.
			explicit MeshGeometry(const MeshGeometry *geometry);
			MeshGeometry(const MeshGeometry &geometry) : MeshGeometry(&geometry) {}
			~MeshGeometry();

			MeshGeometry &operator=(const MeshGeometry&) = delete;

			void clear();

			void setName(const char *n) { name = n; }
			void setName(const String &n) { name = n; }
			const String &getName() const { return name; }

			void setIndex(uint32_t i) { index = i; }
			uint32_t getIndex() const { return index; }

			/// Moves the geometry into the mesh, or out of its mesh with null.
			void setMesh(Mesh *mesh, bool check = false);
			Mesh *getMesh() const { return mesh; }

			// level-of-detail graph

			MeshGeometry *getParent0() const { return parent_0; }
			MeshGeometry *getParent1() const { return parent_1; }
			uint32_t setParent0(MeshGeometry *parent, bool check = false);
			uint32_t setParent1(MeshGeometry *parent, bool check = false);
			bool isRoot() const { return (parent_0 == nullptr && parent_1 == nullptr); }

			void reserveChildren(uint32_t size) { children.reserve(size); }
			uint32_t addChild0(MeshGeometry *child, bool check = false);
			uint32_t addChild1(MeshGeometry *child, bool check = false);
			bool removeChild(MeshGeometry *child);
			/// Unlinks and deletes every child.
			void releaseChildren();
			uint32_t findChild(const MeshGeometry *child) const;
			uint32_t getNumChildren() const { return children.size(); }
			const Array<MeshGeometry*> &getChildren() const { return children; }
			MeshGeometry *getChild(uint32_t i) const { return children[i]; }

			// index buffers

			void reserveIndices(uint32_t size) { indices.reserve(size); }
			uint32_t addIndices(MeshIndices *indices, bool check = false);
			bool removeIndices(MeshIndices *indices);
			/// The caller takes over old_indices.
			bool replaceIndices(MeshIndices *old_indices, MeshIndices *new_indices);
			uint32_t findIndices(const MeshIndices *indices) const;
			uint32_t findIndices(MeshIndices::Type type) const;
			bool hasIndices(const MeshIndices *i) const { return (findIndices(i) != Maxu32); }
			bool hasIndices(MeshIndices::Type type) const { return (findIndices(type) != Maxu32); }
			bool hasSolidIndices() const;
			void clearIndices();
			uint32_t getNumIndices() const { return indices.size(); }
			uint32_t getNumIndices(MeshIndices::Type type) const;
			const Array<MeshIndices*> &getIndices() const { return indices; }
			MeshIndices *getIndices(uint32_t i) const { return indices[i]; }
			const MeshIndices *getIndices(MeshIndices::Type type) const;
			MeshIndices *getIndices(MeshIndices::Type type);

			// attributes

			void reserveAttributes(uint32_t size) { attributes.reserve(size); }
			uint32_t addAttribute(MeshAttribute *attribute, MeshIndices *indices = nullptr, bool check = false);
			bool removeAttribute(MeshAttribute *attribute);
			bool replaceAttribute(MeshAttribute *old_attribute, MeshAttribute *new_attribute);
			bool replaceAttributeIndices(const MeshIndices *old_indices, MeshIndices *new_indices);
			uint32_t findAttribute(const MeshAttribute *attribute) const;
			uint32_t findAttribute(MeshAttribute::Type type, Format format, uint32_t index) const;
			uint32_t findAttribute(MeshAttribute::Type type, uint32_t index = 0) const;
			uint32_t findAttribute(const char *name, uint32_t index) const;
			bool hasAttribute(const MeshAttribute *attribute) const { return (findAttribute(attribute) != Maxu32); }
			bool hasAttribute(MeshAttribute::Type type, Format format, uint32_t index) const { return (findAttribute(type, format, index) != Maxu32); }
			bool hasAttribute(MeshAttribute::Type type, uint32_t index = 0) const { return (findAttribute(type, index) != Maxu32); }
			bool hasAttribute(const char *name, uint32_t index) const { return (findAttribute(name, index) != Maxu32); }
			void clearAttributes();
			uint32_t getNumAttributes() const { return attributes.size(); }
			uint32_t getNumAttributes(MeshAttribute::Type type) const;
			/// Attributes addressed by the buffer; null counts the direct ones.
			uint32_t getNumAttributes(const MeshIndices *indices) const;
			const Array<MeshAttribute*> &getAttributes() const { return attributes; }
			MeshAttribute *getAttribute(uint32_t i) const { return attributes[i]; }
			const MeshAttribute *getAttribute(MeshAttribute::Type type, uint32_t index) const;
			MeshAttribute *getAttribute(MeshAttribute::Type type, uint32_t index);

			// joints

			void reserveJoints(uint32_t size) { joints.reserve(size); }
			uint32_t addJoint(MeshJoint *joint, MeshNode *node = nullptr, MeshIndices *indices = nullptr, bool check = false);
			bool removeJoint(MeshJoint *joint);
			bool replaceJoint(MeshJoint *old_joint, MeshJoint *new_joint);
			uint32_t findJoint(const MeshJoint *joint) const;
			uint32_t findJoint(const MeshNode *node) const;
			uint32_t findJoint(const char *name) const;
			void clearJoints();
			uint32_t getNumJoints() const { return joints.size(); }
			const Array<MeshJoint*> &getJoints() const { return joints; }
			MeshJoint *getJoint(uint32_t i) const { return joints[i]; }

			// materials

			void reserveMaterials(uint32_t size) { materials.reserve(size); }
			uint32_t addMaterial(MeshMaterial *material, MeshIndices *indices = nullptr, bool check = false);
			bool removeMaterial(MeshMaterial *material);
			bool replaceMaterial(MeshMaterial *old_material, MeshMaterial *new_material);
			uint32_t findMaterial(const MeshMaterial *material) const;
			uint32_t findMaterial(const char *name) const;
			void clearMaterials();
			uint32_t getNumMaterials() const { return materials.size(); }
			const Array<MeshMaterial*> &getMaterials() const { return materials; }
			MeshMaterial *getMaterial(uint32_t i) const { return materials[i]; }

			// bounds

			void setBoundBox(const BoundBoxf &bb) { bound_box = bb; }
			const BoundBoxf &getBoundBox() const { return bound_box; }
			void setBoundSphere(const BoundSpheref &bs) { bound_sphere = bs; }
			const BoundSpheref &getBoundSphere() const { return bound_sphere; }

			// creation from the positions: each finds the position attribute (set 0
			// with Maxu32), returns the existing result unless forced or appended,
			// and returns the position of the attribute made, or Maxu32

			/// Bounds of the geometry and of every skin joint, and the joints'
			/// vertex lists when a second position set exists.
			bool createBounds(bool force = false, uint32_t position = Maxu32);
			/// Smooth normals over shared position indices.
			uint32_t createNormals(bool force = false, uint32_t position = Maxu32, bool append = false);
			/// Normals split at a crease angle in degrees and by smoothing groups,
			/// with a new index buffer; a negative angle gives smooth normals.
			uint32_t createNormals(float32_t angle, bool force = false, uint32_t position = Maxu32, bool append = false);
			/// Direct per-corner tangents, w the handedness of the texture mapping.
			uint32_t createTangents(bool force = false, uint32_t position = Maxu32, uint32_t normal = Maxu32, uint32_t texcoord = Maxu32, bool append = false);
			/// Normal and tangent packed as half floats into one attribute.
			uint32_t createBasis(float32_t angle, bool force = false, uint32_t position = Maxu32, uint32_t normal = Maxu32, uint32_t tangent = Maxu32, bool append = false);
			uint32_t createBasis(bool force = false, uint32_t position = Maxu32, uint32_t normal = Maxu32, uint32_t tangent = Maxu32, bool append = false) {
				return createBasis(-1.0f, force, position, normal, tangent, append);
			}

			/// Splits the primitives into connected islands of at most max_primitives
			/// primitives over at most max_attributes vertices, renumbers vertices by
			/// first use and returns the position of the island buffer, or Maxu32.
			uint32_t createIslands(uint32_t max_attributes, uint32_t max_primitives, bool force = false, uint32_t index = Maxu32, uint32_t position = Maxu32, bool append = false);

			// transforms

			/// Without apply stores the transform; with apply bakes it into the
			/// attributes and the bind transforms and empties the bounds.
			bool setTransform(const Matrix4x3f &transform, bool apply = false);
			/// Bakes a per-axis scale into the positions and the bind transforms.
			bool setTransform(const Vector3f &scale);
			const Matrix4x3f &getTransform() const { return transform; }

			void setJointITransform(const Matrix4x3f &itransform) { joint_itransform = itransform; }
			const Matrix4x3f &getJointITransform() const { return joint_itransform; }

			void flipWinding();
			/// Negates axis sign (Maxu32: none), then swaps axis_0 and axis_1.
			void flipAxes(uint32_t axis_0, uint32_t axis_1, uint32_t sign);

			// level-of-detail visibility

			void setMinVisibility(float32_t distance) { min_visibility = distance; }
			void setMaxVisibility(float32_t distance) { max_visibility = distance; }
			void setVisibilityRange(float32_t min, float32_t max) { min_visibility = min; max_visibility = max; }
			float32_t getMinVisibility() const { return min_visibility; }
			float32_t getMaxVisibility() const { return max_visibility; }
			bool hasVisibilityRange() const { return (min_visibility != -Maxf32 && max_visibility != Maxf32); }
			void setVisibilityError(float32_t error) { visibility_error = error; }
			float32_t getVisibilityError() const { return visibility_error; }

			// queries

			int32_t compare(const MeshGeometry *geometry, const Matrix4x3f &transform, float32_t threshold, bool spatial) const;
			/// True when one index buffer addresses every attribute.
			bool isOptimized() const;
			/// Consistency check of sizes, links and index values; Warning lines.
			bool validate() const;
			size_t getMemory() const;

			// welding and merging

			/// Welds the vertex attributes into one shared index buffer; a material
			/// other than Maxu32 keeps only the primitives of that material.
			bool optimizeAttributes(uint32_t material = Maxu32);
			/// Merges equal materials and renumbers the material indices.
			void optimizeMaterials();

			// primitive order and packing

			/// Reorders the primitives for a vertex cache of the size, then the
			/// patches for little overdraw, and renumbers vertices by first use.
			bool optimizeIndices(uint32_t cache = 32, bool transparent = false, uint32_t index = Maxu32, uint32_t position = Maxu32);
			/// Pairs texture-coordinate sets and packs up to four colours into one attribute.
			bool packAttributes(bool remove);
			bool unpackAttributes(bool remove);

		private:

			friend class Mesh;

			/// Clears every reference of the attributes, joints and materials to the buffer.
			void clear_references(const MeshIndices *indices);

			/// Finds the position attribute and the existing result of a creation.
			MeshAttribute *find_position(uint32_t position, const char *func);
			/// Unpacks a basis of the set into a normal and a tangent.
			bool unpack_basis(uint32_t set, bool tangent_first, uint32_t &normal, uint32_t &tangent);
			/// Deletes a replaced result and its buffer when no other attribute uses it.
			void delete_attribute(MeshAttribute *attribute);

			/// The attribute of a solid target whose primitives may be reordered
			/// (check_reorder); null after one Error line of func.
			const MeshAttribute *get_reorder_attribute(const MeshIndices *target, const char *func) const;
			/// Whether every buffer and direct attribute can follow a new order of
			/// the target's primitives; one Error line of func otherwise.
			bool check_reorder(const MeshIndices *target, const char *func) const;
			/// Rewrites every buffer and attribute in the primitive order (old
			/// primitive numbers), renumbering vertices by first use.
			void reorder(const MeshIndices *target, const uint32_t *order);

			String name;
			Mesh *mesh = nullptr;
			uint32_t index = Maxu32;

			MeshGeometry *parent_0 = nullptr;
			MeshGeometry *parent_1 = nullptr;
			Array<MeshGeometry*> children;

			Array<MeshIndices*> indices;
			Array<MeshAttribute*> attributes;
			Array<MeshJoint*> joints;
			Array<MeshMaterial*> materials;

			BoundBoxf bound_box;
			BoundSpheref bound_sphere;
			Matrix4x3f transform = Matrix4x3f::identity;
			Matrix4x3f joint_itransform = Matrix4x3f::identity;

			float32_t min_visibility = -Maxf32;
			float32_t max_visibility = Maxf32;
			float32_t visibility_error = 0.0f;
	};

} // namespace Pelk
