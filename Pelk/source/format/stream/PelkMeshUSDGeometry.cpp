// USD meshes and primitives: points, faces and polygons, the index sets of
// the interpolation modes, primvars, skins, GeomSubsets and material
// bindings; geometries shared by prim identity and by content hash.
#include <cmath>

#include <core/PelkLog.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>
#include <geometry/PelkPolygon.h>

#include "PelkMeshUSD.h"

namespace Pelk {

	namespace {

		constexpr uint32_t ScratchSize = 1024;
		constexpr uint32_t PrimvarSize = 64;

		// index format of a set addressing count elements
		Format get_format(uint64_t count) {
			// The highest index of a set is count - 1, so 65534 elements reach 65533 and stay
			// 16-bit, while 65535 elements already switch to 32 bits. Values 0xFFFE and 0xFFFF
			// therefore do not occur as 16-bit indices.
			return (count <= 0xFFFE) ? FormatRu16 : FormatRu32;
		}

		// a geometry made before under the prim's identity or content hash, given to parent
		template <class Geometries> bool link_shared(const Geometries &geometries, uint64_t self, uint64_t hash, MeshNode *parent) {
			// Identity is tried before the hash, and both kinds of key live in the same map. A
			// record without a geometry still returns true: the prim failed earlier, so the caller
			// stops there and nothing is added to parent.
			auto it = geometries.find(self);
			if(!it) it = geometries.find(hash);
			if(!it) return false;
			if(it->data.geometry && parent) parent->addGeometry(it->data.geometry, true);
			return true;
		}

		// Chains the getSelf() values of children, then the attribute count, then the getSelf()
		// values of attributes, so order matters and the prim's name does not. Attribute selves 5
		// and 7 without children give 2, then 5 + 131 * 2 = 267, then 7 + 131 * 267 = 34984.
		// Transform attributes take part too, which sharing needs because a geometry carries its
		// prim's own transform. Overflow wraps.
		uint64_t get_hash(const Usd *usd) {
			uint64_t ret = 0;
			for(const Usd *child : usd->getChildren()) ret = child->getSelf() + 131 * ret;
			ret = usd->getNumAttributes() + 131 * ret;
			for(const Usd *attribute : usd->getAttributes()) ret = attribute->getSelf() + 131 * ret;
			return ret;
		}

		// Callers compare the result with Maxu32 before using it as a property index.
		uint32_t get_default(const Usd *attribute) {
			return attribute->getDefaultProperty(Usd::PropertyTypeUnknown);
		}

		// An empty array counts as a failure, as does an attribute without a default property.
		// Callers may therefore rely on at least one element after true.
		template <class T> bool get_array(const Usd *attribute, Array<T> &values) {
			uint32_t property = get_default(attribute);
			if(property == Maxu32) return false;
			return (attribute->getPropertyArray(property, values, 0) != 0);
		}

		String get_interpolation(const Usd *attribute) {
			return attribute->getPropertyString("interpolation");
		}

		// √x four-wide: x × rsqrt(max(x, 1e-16)), so 0 stays 0
		float32_t get_sqrt(float32_t x) {
			float32_t y = std::max(x, 1e-16f);
			float32_t r = 1.0f / std::sqrt(y);
			// Newton step for 1 / √y, done twice to tighten r. For x = 0.25, r is 2 and stays 2 *
			// (1.5 - 0.5 * 0.25 * 4) = 2, and the result is 0.25 * 2 = 0.5. The final product uses
			// x and not the clamped y, or black would come out slightly above zero.
			r = r * (1.5f - 0.5f * y * r * r);
			r = r * (1.5f - 0.5f * y * r * r);
			return x * r;
		}

		// the material target of a relationship, or null
		const Usd *get_target(const Usd *relationship) {
			// Lets callers pass the result of an attribute lookup directly: a missing attribute
			// and one that is not a relationship both end as a null target.
			if(relationship == nullptr || !relationship->isRelationship()) return nullptr;
			return relationship->getPropertyReference(Usd::PropertyTypePathListOp);
		}

	} // namespace

	/*
	 */
	MeshNode *MeshStreamUSD::load_mesh(const Usd *usd, Mesh &mesh, MeshNode *parent) {

		// shared geometries
		uint64_t self = usd->getSelf();
		uint64_t hash = get_hash(usd);
		// A shared or previously failed prim returns parent, while a newly built geometry and a
		// new failure both return null. The return value is thus no sign of success; the record in
		// geometries is.
		if(link_shared(geometries, self, hash, parent)) return parent;

		// attributes
		const Usd *points = nullptr;
		const Usd *extent = nullptr;
		const Usd *face_counts = nullptr;
		const Usd *face_indices = nullptr;
		const Usd *double_sided = nullptr;
		const Usd *binding = nullptr;
		const Usd *joint_indices = nullptr;
		const Usd *joint_weights = nullptr;
		struct Primvar {
			String interpolation;
			const Usd *attribute = nullptr;
		};
		ArrayStack<Primvar, PrimvarSize> primvars;
		for(const Usd *attribute : usd->getAttributes()) {
			// An attribute without properties is treated as absent. An empty material:binding, for
			// example, leaves binding null and so reaches the fallback lookup further down.
			if(attribute->getNumProperties() == 0) continue;
			const String &name = attribute->getName();
			if(name == "points") points = attribute;
			else if(name == "extent") extent = attribute;
			else if(name == "faceVertexCounts") face_counts = attribute;
			else if(name == "faceVertexIndices") face_indices = attribute;
			else if(name == "doubleSided") double_sided = attribute;
			else if(name.begins("material:binding")) binding = attribute;
			else if(name == "primvars:skel:jointIndices") joint_indices = attribute;
			else if(name == "primvars:skel:jointWeights") joint_weights = attribute;
			else if(name == "normals" || (name.begins("primvars:") && !name.contains(":indices"))) {
				// Joint indices and weights were taken by the branches above and do not arrive
				// here. Index arrays are left out as well, since the primvar loop finds them by
				// name next to the primvar they belong to.
				Primvar &primvar = primvars.append();
				primvar.interpolation = get_interpolation(attribute);
				primvar.attribute = attribute;
			}
		}

		MeshGeometry *geometry = new MeshGeometry(&mesh, usd->getName().get());

		// a failed prim is recorded without a geometry and not tried again
		auto fail = [&](const char *message) -> MeshNode* {
			Log::printf(Log::Error, "%s", message);
			// Both keys get the empty record, so another prim with the same hash is skipped too,
			// without repeating the message.
			geometries.append(self, Geometry());
			geometries.append(hash, Geometry());
			delete geometry;
			return nullptr;
		};

		if(extent) {
			BoundBoxf bound_box = get_bound_box(extent);
			geometry->setBoundBox(bound_box);
			if(bound_box.isValid()) {
				// The sphere encloses the box: its radius is the distance from the centre to a
				// corner. A box from (0, 0, 0) to (2, 2, 2) gives centre (1, 1, 1) and radius √3,
				// about 1.73. An invalid box leaves the sphere unset.
				Vector3f center = (bound_box.min + bound_box.max) * 0.5f;
				geometry->setBoundSphere(BoundSpheref(center, length(bound_box.max - center)));
			}
		}

		// points
		if(points == nullptr) return fail("MeshStreamUSD::load_mesh(): can't get points attribute\n");
		// This buffer is refilled for primvars later on, so the points must not be read through it
		// after that. Triangulation reads them from the position attribute instead.
		ArrayStack<float32_t, ScratchSize> values;
		{
			uint32_t property = get_default(points);
			if(property == Maxu32 || points->getPropertyComponents(property) != 3 || points->getPropertyArray(property, values, 0) == 0) {
				return fail("MeshStreamUSD::load_mesh(): can't get points property\n");
			}
		}
		uint32_t num_points = values.size() / 3;
		MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, num_points);
		position->setData(values.get(), num_points);
		geometry->addAttribute(position);

		// faces
		if(face_counts == nullptr || face_indices == nullptr) return fail("MeshStreamUSD::load_mesh(): can't get face attributes\n");
		ArrayStack<int32_t, ScratchSize> counts;
		ArrayStack<int32_t, ScratchSize> indices;
		if(!get_array(face_counts, counts)) return fail("MeshStreamUSD::load_mesh(): can't get face count property\n");
		if(!get_array(face_indices, indices)) return fail("MeshStreamUSD::load_mesh(): can't get face indices property\n");

		// every face within the index array and every corner within the points
		ArrayStack<uint32_t, ScratchSize> offsets;
		// offsets[i] is the first corner of face i in the index array. Counts { 4, 3 } give
		// offsets 0 and 4 and seven corners in total.
		offsets.resize(counts.size());
		uint32_t min_count = 2147483647, max_count = 0;
		uint64_t num_corners = 0;
		for(uint32_t i = 0; i < counts.size(); i++) {
			int32_t count = counts[i];
			// The sign is tested before the cast, and the sum is 64-bit so that large counts
			// cannot wrap past the check. Counts { 4, 3 } with six indices fail at the second
			// face, since 4 + 3 > 6. Surplus indices after the last face are accepted and ignored.
			if(count < 0 || num_corners + (uint32_t)count > indices.size()) return fail("MeshStreamUSD::load_mesh(): can't validate geometry\n");
			offsets[i] = (uint32_t)num_corners;
			num_corners += (uint32_t)count;
			min_count = min(min_count, (uint32_t)count);
			max_count = max(max_count, (uint32_t)count);
		}
		// Only corners owned by a face are checked, because later code does not read past
		// num_corners. Rejecting negatives here is also what allows the signed array to be passed
		// on as FormatRu32.
		for(uint32_t i = 0; i < num_corners; i++) {
			if(indices[i] < 0 || (uint32_t)indices[i] >= num_points) return fail("MeshStreamUSD::load_mesh(): can't validate geometry\n");
		}

		// These flags decide which extra index sets get built. Vertex and varying primvars need no
		// flag, as they are addressed through the position indices.
		bool face_varying = false, uniform = false, constant = false;
		for(const Primvar &primvar : primvars) {
			if(primvar.interpolation == "faceVarying") face_varying = true;
			else if(primvar.interpolation == "uniform") uniform = true;
			else if(primvar.interpolation == "constant") constant = true;
		}

		Pelk::Format format = get_format(num_points);
		MeshIndices *position_indices = nullptr;
		MeshIndices *direct_indices = nullptr;
		MeshIndices *uniform_indices = nullptr;
		MeshIndices *constant_indices = nullptr;
		ArrayStack<uint32_t, ScratchSize> faces;
		// A mesh made purely of triangles or purely of quadrilaterals keeps its faces as they are,
		// one primitive per face. Everything else, including a uniform mesh of pentagons, is split
		// into triangles.
		bool solid = (min_count == max_count && (min_count == 3 || min_count == 4));
		uint32_t primitive_size = 3;
		if(solid) {
			primitive_size = min_count;
			MeshIndices::Type type = (primitive_size == 3) ? MeshIndices::TypeTriangle : MeshIndices::TypeQuadrilateral;
			position_indices = new MeshIndices(type, format);
			position_indices->setData(indices.get(), FormatRu32, (uint32_t)num_corners);
			// faces maps a primitive back to its source face, here one to one. direct_indices
			// stays null on this path because corners keep their order, and the primvar code reads
			// a null set as "corner i uses entry i".
			faces.resize(counts.size());
			for(uint32_t i = 0; i < counts.size(); i++) faces[i] = i;
		} else {
			uint64_t capacity = 0;
			for(int32_t count : counts) {
				// A polygon with n corners splits into n - 2 triangles, hence 3n - 6 indices: five
				// corners need 9 indices, or 3 triangles. The sum is used for reserving space and
				// not as a final size.
				if(count >= 3) capacity += 3 * (uint64_t)count - 6;
			}
			ArrayStack<uint32_t, ScratchSize> corners;
			corners.reserve((uint32_t)min(capacity, (uint64_t)Maxu32));
			faces.reserve((uint32_t)min(capacity / 3, (uint64_t)Maxu32));
			Vector3f polygon[PolygonSize];
			// Large enough for the biggest polygon accepted below: 1023 corners give 1021
			// triangles or 3063 indices, and the array holds 3066.
			uint32_t triangles[3 * (PolygonSize - 2)];
			const Vector3f *positions = static_cast<const Vector3f*>(position->getData());
			for(uint32_t i = 0; i < counts.size(); i++) {
				// Faces with fewer than 3 corners, or with PolygonSize and more, produce no
				// primitive. Their corners still count in offsets, so the faces after them stay
				// aligned.
				uint32_t count = (uint32_t)counts[i];
				uint32_t offset = offsets[i];
				if(count == 3) {
					// Corner numbers are stored at first, not point numbers, since the same list
					// has to serve both the face-varying set and the position set.
					corners.append(offset);
					corners.append(offset + 1);
					corners.append(offset + 2);
					faces.append(i);
				} else if(count >= 4 && count < PolygonSize) {
					for(uint32_t j = 0; j < count; j++) polygon[j] = positions[indices[offset + j]];
					uint32_t num_triangles = Polygon1024::triangulate(polygon, count, triangles);
					// The result of triangulate() is consumed as a number of indices, three per
					// step. The indices are local to the polygon, so the face offset is added to
					// turn them into corner numbers. Each triangle also records its source face.
					for(uint32_t j = 0; j + 2 < num_triangles; j += 3) {
						corners.append(offset + triangles[j + 0]);
						corners.append(offset + triangles[j + 1]);
						corners.append(offset + triangles[j + 2]);
						faces.append(i);
					}
				}
			}
			if(face_varying) {
				// This must happen before the loop below overwrites corners with point numbers.
				// With indices { 0, 1, 2, 3, 3, 2, 4 } and counts { 4, 3 }, the second face has
				// corners 4, 5, 6 here and points 3, 2, 4 afterwards.
				direct_indices = new MeshIndices(MeshIndices::TypeTriangle, get_format(num_corners));
				direct_indices->setData(corners.get(), FormatRu32, corners.size());
				geometry->addIndices(direct_indices);
			}
			for(uint32_t &corner : corners) corner = (uint32_t)indices[corner];
			position_indices = new MeshIndices(MeshIndices::TypeTriangle, format);
			position_indices->setData(corners.get(), FormatRu32, corners.size());
		}
		uint32_t num_primitives = faces.size();
		if(uniform) {
			// values are source face numbers
			uniform_indices = new MeshIndices(position_indices->getType(), get_format(max(num_primitives, counts.size())));
			// Lookups go through this set by corner, so a face number has to be present for each
			// corner of a primitive; faces holds just one per primitive, and primitive_size is
			// passed along for that. The format considers the source face count as well, because
			// face numbers can exceed the primitive count when faces were dropped.
			uniform_indices->setData(faces.get(), FormatRu32, num_primitives, primitive_size);
			geometry->addIndices(uniform_indices);
		}
		auto get_constant_indices = [&]() -> MeshIndices* {
			// Created on first demand and then reused: by a primvar declared constant, or later by
			// a primvar that turns out to hold a single value. It copies the type and size of
			// position_indices, which must exist by now. 16 bits suffice as its entries are all 0.
			if(constant_indices == nullptr) {
				constant_indices = new MeshIndices(position_indices->getType(), FormatRu16, position_indices->getSize());
				constant_indices->setData(0u);
				geometry->addIndices(constant_indices);
			}
			return constant_indices;
		};
		if(constant) get_constant_indices();
		geometry->addAttribute(position, position_indices, true);

		// skin
		Skeleton *skin_skeleton = nullptr;
		if(joint_indices && joint_weights) {
			ArrayStack<int32_t, ScratchSize> joint_values;
			ArrayStack<float32_t, ScratchSize> weight_values;
			int32_t joint_size = joint_indices->getPropertyNumberi32("elementSize");
			int32_t weight_size = joint_weights->getPropertyNumberi32("elementSize");
			// A bad element size or unreadable skin array fails the whole prim, and the size check
			// also protects the divisions below from zero. Skeleton problems are milder: they are
			// logged and the mesh is kept without a skin.
			if(joint_size <= 0 || !get_array(joint_indices, joint_values)) return fail("MeshStreamUSD::load_mesh(): can't get joint indices property\n");
			if(weight_size <= 0 || !get_array(joint_weights, weight_values)) return fail("MeshStreamUSD::load_mesh(): can't get joint weights property\n");

			Skeleton *target_skeleton = nullptr;
			const Usd *relationship = usd->getAttribute("skel:skeleton", true);
			const Usd *target = nullptr;
			if(relationship == nullptr || !relationship->isRelationship()) {
				Log::printf(Log::Error, "MeshStreamUSD::load_mesh(): can't get \"%s\" \"skel:skeleton\" attribute\n", usd->getName().get());
			} else if((target = relationship->getPropertyReference(Usd::PropertyTypePathListOp)) == nullptr) {
				Log::printf(Log::Error, "MeshStreamUSD::load_mesh(): can't get \"%s\" reference\n", relationship->getName().get());
			} else if(skeleton == nullptr) {
				Log::printf(Log::Error, "MeshStreamUSD::load_mesh(): skeleton root is not defined\n");
			} else {
				// A mesh can come before its Skeleton prim, so the skeleton is loaded on demand
				// here. This has to precede the lookup by path, which relies on the skeletons
				// table being filled.
				if(skeleton->node == nullptr) load_skeleton(target, mesh, skeleton->root);
				String path = target->getPathName();
				auto it = skeletons.find(path);
				if(!it || it->data == nullptr) Log::printf(Log::Error, "MeshStreamUSD::load_mesh(): can't get \"%s\" skeleton\n", path.get());
				else target_skeleton = it->data;
			}

			if(target_skeleton) {
				uint32_t num_joints = target_skeleton->joints.size();
				uint32_t joint_elements = joint_values.size() / (uint32_t)joint_size;
				uint32_t weight_elements = weight_values.size() / (uint32_t)weight_size;
				// At most four influences per element are kept. With an element size of 6 and 1200
				// values there are 200 elements, and entries five and six of each are ignored,
				// also by the range check below.
				uint32_t joint_components = min((uint32_t)joint_size, 4u);
				uint32_t weight_components = min((uint32_t)weight_size, 4u);
				// the skin tables are sized by the joint count
				bool valid = (joint_elements > 0 && weight_elements > 0);
				for(uint32_t i = 0; valid && i < joint_elements; i++) {
					for(uint32_t j = 0; j < joint_components; j++) {
						int32_t value = joint_values[i * (uint32_t)joint_size + j];
						if(value < 0 || (uint32_t)value >= num_joints) valid = false;
					}
				}
				if(!valid) {
					Log::printf(Log::Error, "MeshStreamUSD::load_mesh(): can't get joint indices property\n");
				} else {
					// a constant or one-element array gives every element its first element
					uint32_t num_joint_values = (get_interpolation(joint_indices) == "constant") ? num_points : joint_elements;
					uint32_t num_weight_values = (get_interpolation(joint_weights) == "constant") ? num_points : weight_elements;
					bool joint_single = (joint_elements == 1 || num_joint_values != joint_elements);
					bool weight_single = (weight_elements == 1 || num_weight_values != weight_elements);

					ArrayStack<uint32_t, 256> slots;
					slots.resize(num_joints);
					// Skeleton joints are renumbered to a compact list in order of first use,
					// Maxu32 meaning not used yet. Joint values 7, 2, 7, 5 are written as 0, 1, 0,
					// 2 and leave num_slots at 3. Joints with zero weight take a slot too.
					for(uint32_t &slot : slots) slot = Maxu32;
					uint32_t num_slots = 0;
					MeshAttribute *joints = new MeshAttribute(MeshAttribute::TypeJoints, FormatRGBAu32, num_joint_values);
					for(uint32_t i = 0; i < num_joint_values; i++) {
						uint32_t e = (joint_single) ? 0 : i;
						uint32_t value[4] = { 0, 0, 0, 0 };
						for(uint32_t j = 0; j < joint_components; j++) {
							uint32_t joint = (uint32_t)joint_values[e * (uint32_t)joint_size + j];
							if(slots[joint] == Maxu32) slots[joint] = num_slots++;
							value[j] = slots[joint];
						}
						joints->setValue(i, value, sizeof(value));
					}
					geometry->addAttribute(joints, position_indices);

					MeshAttribute *weights = new MeshAttribute(MeshAttribute::TypeWeights, FormatRGBAf32, num_weight_values);
					for(uint32_t i = 0; i < num_weight_values; i++) {
						uint32_t e = (weight_single) ? 0 : i;
						float32_t value[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
						float32_t sum = 0.0f;
						for(uint32_t j = 0; j < weight_components; j++) sum += (value[j] = weight_values[e * (uint32_t)weight_size + j]);
						// Weights are rescaled over the kept influences so that dropped ones do
						// not shrink the result. Of 0.4, 0.2, 0.1, 0.1, 0.2 the first four sum to
						// 0.8 and become 0.5, 0.25, 0.125, 0.125. A sum of zero gives zeros
						// instead of a division by zero.
						for(uint32_t j = 0; j < weight_components; j++) value[j] = (sum > 0.0f) ? value[j] / sum : 0.0f;
						weights->setValue(i, value, sizeof(value));
					}
					geometry->addAttribute(weights, position_indices);

					// Joints are added in slot order, because the values written to the joints
					// attribute are slot numbers. Adding them in skeleton order would bind
					// vertices to the wrong joints.
					for(uint32_t slot = 0; slot < num_slots; slot++) {
						for(uint32_t j = 0; j < num_joints; j++) {
							if(slots[j] != slot) continue;
							const Joint &joint = target_skeleton->joints[j];
							MeshJoint *mesh_joint = new MeshJoint((joint.node) ? joint.node->getName().get() : joint.name.get());
							// bind_transform leads from joint space to world space, so its inverse
							// takes bind-pose vertices into the joint's space. A joint without a
							// node is still added, under its path name, to keep the slot numbering
							// intact.
							mesh_joint->setITransform(inverse(joint.bind_transform));
							geometry->addJoint(mesh_joint, joint.node, nullptr, true);
							break;
						}
					}
					// Set only once the joints are attached, so the stored record names a skeleton
					// just for geometries that really are skinned.
					skin_skeleton = target_skeleton;
				}
			}
		}

		// primvars
		uint32_t num_texcoords = 0, num_normals = 0;
		for(const Primvar &primvar : primvars) {
			const Usd *attribute = primvar.attribute;
			const String &name = attribute->getName();
			uint32_t property = get_default(attribute);
			if(property == Maxu32) {
				Log::printf(Log::Error, "MeshStreamUSD::load_mesh(): can't get %s property\n", name.get());
				continue;
			}
			uint32_t components = attribute->getPropertyComponents(property);
			MeshAttribute::Type type = MeshAttribute::TypeUnknown;
			Pelk::Format attribute_format = FormatUnknown;
			// Cuts the nine characters of "primvars:", so "primvars:st" becomes "st". The
			// material's texture coordinate name is compared with this short form below.
			String attribute_name = (name.begins("primvars:")) ? name.substring(9) : name;
			bool color = false;
			if((name == "normals" || name == "primvars:normals") && components == 3) {
				type = MeshAttribute::TypeNormal;
				attribute_format = FormatRGBf32;
			} else if(name == "primvars:displayColor" && components == 3) {
				type = MeshAttribute::TypeColor;
				attribute_format = FormatRGBAf32;
				color = true;
			} else if(components == 2 && name != "normals" && name != "primvars:normals" && name != "primvars:displayColor") {
				type = MeshAttribute::TypeTexCoord;
				attribute_format = FormatRGf32;
			} else {
				// Unsupported primvars are passed over without a message. Two components mean
				// texture coordinates whatever the name, except for normals and displayColor,
				// which need three.
				continue;
			}

			const String &interpolation = primvar.interpolation;
			MeshIndices *interpolation_indices = nullptr;
			if(interpolation == "vertex" || interpolation == "varying") interpolation_indices = position_indices;
			else if(interpolation == "uniform") interpolation_indices = uniform_indices;
			else if(interpolation == "constant") interpolation_indices = constant_indices;
			else if(interpolation == "faceVarying") interpolation_indices = direct_indices;
			else {
				Log::printf(Log::Warning, "MeshStreamUSD::load_mesh(): unknown interpolation \"%s\"\n", interpolation.get());
				continue;
			}

			if(attribute->getPropertyArray(property, values, 0) == 0 || values.size() < components) {
				Log::printf(Log::Error, "MeshStreamUSD::load_mesh(): can't get %s property\n", name.get());
				continue;
			}
			uint32_t count = values.size() / components;

			// primvar index array
			MeshIndices *primvar_indices = nullptr;
			String indices_name = name + ":indices";
			const Usd *indices_attribute = usd->getAttribute(indices_name.get(), false);
			if(indices_attribute && interpolation != "constant" && indices_attribute->getNumProperties()) {
				uint32_t indices_property = get_default(indices_attribute);
				// Indices count as present when the attribute has several properties or its
				// default property is an array. Otherwise the primvar is handled as if it had no
				// indices.
				if(indices_attribute->getNumProperties() > 1 || (indices_property != Maxu32 && indices_attribute->isPropertyArray(indices_property))) {
					ArrayStack<int32_t, ScratchSize> primvar_values;
					bool valid = get_array(indices_attribute, primvar_values);
					// one entry per corner, each below the element count
					uint32_t size = position_indices->getSize();
					// Without an interpolation set the array is read by corner and must cover all
					// of them; with one it must reach past the largest index in the set. The two
					// tests keep the composition below inside the array.
					if(valid && interpolation_indices == nullptr && primvar_values.size() < size) valid = false;
					if(valid && interpolation_indices && size && primvar_values.size() <= interpolation_indices->getMaxIndex()) valid = false;
					for(uint32_t i = 0; valid && i < primvar_values.size(); i++) {
						if(primvar_values[i] >= 0 && (uint32_t)primvar_values[i] >= count) valid = false;
					}
					if(!valid) {
						Log::printf(Log::Error, "MeshStreamUSD::load_mesh(): can't get %s property\n", indices_name.get());
						continue;
					}
					primvar_indices = new MeshIndices(position_indices->getType(), get_format(count), size);
					for(uint32_t i = 0; i < size; i++) {
						// Two lookups are folded into one: corner to element through the
						// interpolation set, then element to value through the primvar's own
						// indices. Position indices 3, 2, 4 with primvar indices { 0, 0, 1, 5, 2 }
						// give 5, 1, 2. Negative entries become 0.
						uint32_t k = (interpolation_indices) ? interpolation_indices->get(i) : i;
						int32_t value = (k < primvar_values.size()) ? primvar_values[k] : 0;
						primvar_indices->set(i, (value > 0) ? (uint32_t)value : 0u);
					}
				}
			}

			MeshAttribute *mesh_attribute = new MeshAttribute(type, attribute_format, count, attribute_name.get());
			// Numbers are given out only after the skips above, so rejected primvars leave no
			// gaps.
			if(type == MeshAttribute::TypeTexCoord) mesh_attribute->setIndex(num_texcoords++);
			else if(type == MeshAttribute::TypeNormal) mesh_attribute->setIndex(num_normals++);
			if(color) {
				// Colours are converted one by one since the source has three floats and the
				// attribute four. A channel of 0.25 is stored as 0.5, and alpha is fixed at 1.
				for(uint32_t i = 0; i < count; i++) {
					const float32_t *c = values.get() + (size_t)i * 3;
					mesh_attribute->set(i, Vector4f(get_sqrt(c[0]), get_sqrt(c[1]), get_sqrt(c[2]), 1.0f));
				}
			} else {
				mesh_attribute->setData(values.get(), count, components * sizeof(float32_t));
			}

			if(primvar_indices) {
				geometry->addAttribute(mesh_attribute, primvar_indices);
			} else if(count == 1) {
				// A single value may be addressed by index 0 alone. The set of the interpolation
				// is kept if it has no higher index; otherwise, as with one normal declared
				// "vertex" on a larger mesh, the all-zero set replaces it.
				MeshIndices *one = (interpolation_indices && interpolation_indices->getMaxIndex() == 0) ? interpolation_indices : get_constant_indices();
				geometry->addAttribute(mesh_attribute, one);
			} else {
				geometry->addAttribute(mesh_attribute, interpolation_indices);
			}
		}

		// material subsets
		MeshIndices *material_indices = nullptr;
		for(const Usd *child : usd->getChildren()) {
			const String &child_type = child->getClassName();
			const char *child_name = child->getName().get();
			if(child_type == "BlendShape") continue;
			if(child_type != "GeomSubset") {
				Log::printf(Log::Warning, "MeshStreamUSD::load_mesh(): unknown child \"%s\" \"%s\"\n", child_name, child_type.get());
				continue;
			}
			uint32_t element_type = child->findAttribute("elementType");
			uint32_t family_name = child->findAttribute("familyName");
			uint32_t subset_indices = child->findAttribute("indices");
			if(element_type == Maxu32 || family_name == Maxu32 || subset_indices == Maxu32) {
				Log::printf(Log::Error, "MeshStreamUSD::load_mesh(): can't get \"%s\" \"%s\" attributes\n", child_name, child_type.get());
				continue;
			}
			ArrayStack<int32_t, ScratchSize> subset;
			if(!get_array(child->getAttribute(subset_indices), subset)) {
				Log::printf(Log::Error, "MeshStreamUSD::load_mesh(): can't get \"%s\" indices\n", child_name);
				continue;
			}
			String element = child->getAttribute(element_type)->getPropertyString(Usd::PropertyTypeUnknown);
			String family = child->getAttribute(family_name)->getPropertyString(Usd::PropertyTypeUnknown);
			if(element != "face" || family != "materialBind") {
				Log::printf(Log::Warning, "MeshStreamUSD::load_mesh(): unknown \"%s\" GeomSubset \"%s\" \"%s\"\n", child_name, element.get(), family.get());
				continue;
			}
			const Usd *target = get_target(child->getAttribute("material:binding", false));
			if(target == nullptr) {
				Log::printf(Log::Error, "MeshStreamUSD::load_mesh(): can't get \"%s\" \"material:binding\" attribute\n", child_name);
				continue;
			}
			if(target->getClassName() != "Material") {
				Log::printf(Log::Error, "MeshStreamUSD::load_mesh(): unknown material \"%s\"\n", target->getClassName().get());
				continue;
			}
			const MeshMaterial *material = get_material(target);
			// The geometry gets its own MeshMaterial, so a parameter added later, such as double
			// sided, goes to this object and not to the one get_material() returned. If that was
			// null, an empty material still gives the subset an index.
			uint32_t index = geometry->addMaterial((material) ? new MeshMaterial(material) : new MeshMaterial());
			if(material_indices == nullptr) {
				material_indices = new MeshIndices(MeshIndices::TypeMaterial, FormatRu32, num_primitives);
				// Primitives outside the subsets keep Maxu32. Where subsets overlap, the later one
				// overwrites the earlier.
				material_indices->setData(Maxu32);
				geometry->addIndices(material_indices);
			}
			ArrayStack<uint8_t, ScratchSize> selected;
			selected.resize(counts.size());
			for(uint8_t &s : selected) s = 0;
			for(int32_t face : subset) {
				// Subsets list source faces, while materials are set per primitive, so flags are
				// kept by source face and looked up through faces. A quadrilateral followed by a
				// triangle gives faces { 0, 0, 1 }, and a subset { 0 } marks primitives 0 and 1.
				// Out-of-range faces are ignored.
				if(face >= 0 && (uint32_t)face < counts.size()) selected[(uint32_t)face] = 1;
			}
			for(uint32_t i = 0; i < num_primitives; i++) {
				if(selected[faces[i]]) material_indices->set(i, index);
			}
		}

		// mesh material
		if(binding == nullptr) {
			// Reached when the prim has no usable binding of its own. The names are tried in this
			// order and the first one found wins.
			for(const char *name : { "material:binding", "material:binding:full", "material:binding:preview" }) {
				if((binding = usd->getAttribute(name, true)) != nullptr) break;
			}
		}
		if(binding) {
			const Usd *target = get_target(binding);
			if(target == nullptr) {
				Log::printf(Log::Error, "MeshStreamUSD::load_mesh(): can't get \"%s\" \"material:binding\" attribute\n", usd->getName().get());
			} else if(target->getClassName() != "Material") {
				Log::printf(Log::Warning, "MeshStreamUSD::load_mesh(): unknown material \"%s\"\n", target->getClassName().get());
			} else {
				const MeshMaterial *material = get_material(target);
				// Added after the subset materials, so the indices already stored for them stay
				// valid. With subsets present, material 0 is therefore the first subset's and not
				// this one.
				if(material) geometry->addMaterial(new MeshMaterial(material));
			}
		}

		// the material's texture coordinates first
		if(geometry->getNumMaterials()) {
			const String &texcoord = geometry->getMaterial(0)->getParameterName(MeshMaterial::TypeTexCoord);
			if(!texcoord.empty()) {
				MeshAttribute *first = nullptr;
				for(MeshAttribute *attribute : geometry->getAttributes()) {
					if(attribute->isTexCoord() && attribute->getName() == texcoord) {
						first = attribute;
						break;
					}
				}
				if(first) {
					uint32_t index = 1;
					// The set named by material 0 gets index 0 and the others follow in their
					// present order. With st, uv2 and uv3 and a material naming uv2, the indices
					// become uv2 = 0, st = 1, uv3 = 2. Without a match the numbering is left
					// alone.
					first->setIndex(0);
					for(MeshAttribute *attribute : geometry->getAttributes()) {
						if(attribute->isTexCoord() && attribute != first) attribute->setIndex(index++);
					}
				}
			}
		}

		// double sided
		if(double_sided) {
			uint32_t property = get_default(double_sided);
			if(property != Maxu32 && double_sided->getPropertyNumberi32(property) != 0) {
				// The flag is a material parameter, so a geometry without materials needs one
				// first. The pointer is not kept: the loop below relies on the constructor having
				// attached the material to the geometry.
				if(geometry->getNumMaterials() == 0) new MeshMaterial(geometry, "doubleSided");
				for(MeshMaterial *material : geometry->getMaterials()) material->addParameter(MeshMaterial::TypeDoubleSided, true);
			}
		}

		// the prim's own operations move its vertices
		geometry->setTransform(Matrix4x3f(load_xform(usd)));

		// unused and equal index sets
		for(MeshIndices *set : { direct_indices, uniform_indices, constant_indices }) {
			// A set can end up unused when its primvars were skipped or got a composed index set.
			// material_indices is left out on purpose: attributes do not refer to it, so this test
			// would remove it.
			if(set && geometry->getNumAttributes(set) == 0) delete set;
		}
		for(uint32_t i = 0; i < geometry->getNumIndices(); i++) {
			MeshIndices *a = geometry->getIndices(i);
			for(uint32_t j = i + 1; j < geometry->getNumIndices();) {
				MeshIndices *b = geometry->getIndices(j);
				if(a->compare(b) == 0) {
					// Attributes are moved to the kept set before the duplicate is deleted. j then
					// stays where it is, because the next set takes the freed position. Any of the
					// local index pointers may be the deleted one, so they must not be used after
					// this loop.
					geometry->replaceAttributeIndices(b, a);
					delete b;
				} else {
					j++;
				}
			}
		}

		if(!geometry->validate()) return fail("MeshStreamUSD::load_mesh(): can't validate geometry\n");
		Geometry record;
		record.skeleton = skin_skeleton;
		record.geometry = geometry;
		record.node = parent;
		geometries.append(self, record);
		// Stored under both keys after validation, so a later prim matching either one gets this
		// geometry through link_shared().
		geometries.append(hash, record);
		if(parent) parent->addGeometry(geometry, true);
		return nullptr;
	}

	/*
	 */
	MeshNode *MeshStreamUSD::load_primitive(const Usd *usd, Mesh &mesh, MeshNode *parent) {

		// shared geometries
		uint64_t self = usd->getSelf();
		uint64_t hash = get_hash(usd);
		if(link_shared(geometries, self, hash, parent)) return parent;

		const Usd *radius_attribute = nullptr;
		const Usd *extent = nullptr;
		ArrayStack<const Usd*, PrimvarSize> primvars;
		for(const Usd *attribute : usd->getAttributes()) {
			if(attribute->getNumProperties() == 0) continue;
			const String &name = attribute->getName();
			if(name == "radius") radius_attribute = attribute;
			else if(name == "extent") extent = attribute;
			else if(name.begins("primvars:")) primvars.append(attribute);
		}

		MeshGeometry *geometry = new MeshGeometry(&mesh, usd->getName().get());
		// Unlike its counterpart in load_mesh(), this one prints nothing, so the message has to be
		// logged before the call.
		auto fail = [&]() -> MeshNode* {
			geometries.append(self, Geometry());
			geometries.append(hash, Geometry());
			delete geometry;
			return nullptr;
		};

		if(extent) {
			BoundBoxf bound_box = get_bound_box(extent);
			geometry->setBoundBox(bound_box);
			if(bound_box.isValid()) {
				Vector3f center = (bound_box.min + bound_box.max) * 0.5f;
				geometry->setBoundSphere(BoundSpheref(center, length(bound_box.max - center)));
			}
		}

		// Other primitive classes are recorded as failures, so the error does not repeat for the
		// same identity or hash.
		if(usd->getClassName() != "Sphere") {
			Log::printf(Log::Error, "MeshStreamUSD::load_primitive(): unknown primitive \"%s\"\n", usd->getClassName().get());
			return fail();
		}

		float32_t radius = 1.0f;
		if(radius_attribute) radius = radius_attribute->getPropertyNumberf32(Usd::PropertyTypeUnknown);

		// 25 rings of 25 vertices
		constexpr uint32_t Size = 25;
		// 24 by 24 cells of two triangles make 1152; the 24 cells at each pole lose one, leaving
		// 1104 triangles or 3312 indices. The count must match the loops below, as must Size. The
		// 625 vertices fit 16 bits.
		MeshIndices *indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu16, 3312);
		MeshAttribute *positions = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, Size * Size);
		MeshAttribute *normals = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, Size * Size);
		MeshAttribute *tangents = new MeshAttribute(MeshAttribute::TypeTangent, FormatRGBAf32, Size * Size);
		MeshAttribute *texcoords = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, Size * Size);
		for(uint32_t i = 0; i < Size; i++) {
			// Theta runs from 0 to π in 24 steps, from the -Z pole to the +Z pole, and phi makes a
			// full turn in 24 steps. The last column repeats the positions of the first so that
			// the texture coordinate can end at 1 there instead of jumping back to 0.
			float32_t theta = (float32_t)i * 0.13089969f;
			float32_t st = std::sin(theta), ct = std::cos(theta);
			for(uint32_t j = 0; j < Size; j++) {
				float32_t phi = (float32_t)j * 0.2617994f;
				float32_t sp = std::sin(phi), cp = std::cos(phi);
				uint32_t v = i * Size + j;
				Vector3f normal(-sp * st, cp * st, -ct);
				normals->set(v, normal);
				positions->set(v, normal * radius);
				// This is the direction of growing phi with the factor sin(theta) left out. It
				// thus keeps unit length at the poles too, where the full derivative would be
				// zero.
				tangents->set(v, Vector4f(-cp, -sp, 0.0f, 1.0f));
				texcoords->set(v, Vector2f((float32_t)j * 0.041666668f, (float32_t)i * 0.041666668f));
			}
		}
		uint32_t n = 0;
		for(uint32_t j = 0; j + 1 < Size; j++) {
			for(uint32_t k = 0; k + 1 < Size; k++) {
				uint32_t v = Size * j + k;
				// v and v + 1 lie on one ring, v + Size and v + Size + 1 on the next. On the first
				// ring v and v + 1 coincide at the pole, so this triangle would have no area; the
				// condition below drops the matching one at the other pole.
				if(j >= 1) indices->set(n, v, v + 1, v + Size + 1), n += 3;
				if(j + 2 < Size) indices->set(n, v + Size + 1, v + Size, v), n += 3;
			}
		}
		geometry->addAttribute(positions, indices);
		geometry->addAttribute(normals, indices);
		geometry->addAttribute(tangents, indices);
		geometry->addAttribute(texcoords, indices);

		// the first colour everywhere
		for(const Usd *attribute : primvars) {
			const String &name = attribute->getName();
			uint32_t property = get_default(attribute);
			if(property == Maxu32) {
				Log::printf(Log::Error, "MeshStreamUSD::load_primitive(): can't get %s property\n", name.get());
				continue;
			}
			if(name != "primvars:displayColor" || attribute->getPropertyComponents(property) != 3) continue;
			ArrayStack<float32_t, ScratchSize> values;
			if(attribute->getPropertyArray(property, values, 0) < 3) {
				Log::printf(Log::Error, "MeshStreamUSD::load_primitive(): can't get %s property\n", name.get());
				continue;
			}
			uint32_t count = values.size() / 3;
			// The whole array is stored, but the zero index set below makes each corner read
			// element 0, whatever interpolation the primvar declares.
			MeshAttribute *colors = new MeshAttribute(MeshAttribute::TypeColor, FormatRGBAf32, count, "displayColor");
			for(uint32_t i = 0; i < count; i++) {
				const float32_t *c = values.get() + (size_t)i * 3;
				colors->set(i, Vector4f(get_sqrt(c[0]), get_sqrt(c[1]), get_sqrt(c[2]), 1.0f));
			}
			MeshIndices *color_indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu16, indices->getSize());
			color_indices->setData(0u);
			geometry->addAttribute(colors, color_indices);
		}

		geometry->setTransform(Matrix4x3f(load_xform(usd)));

		if(!geometry->validate()) {
			Log::printf(Log::Error, "MeshStreamUSD::load_primitive(): can't validate geometry\n");
			return fail();
		}
		// The skeleton stays null, as primitives are not skinned.
		Geometry record;
		record.geometry = geometry;
		record.node = parent;
		geometries.append(self, record);
		geometries.append(hash, record);
		if(parent) parent->addGeometry(geometry, true);
		return nullptr;
	}

} // namespace Pelk
