// COLLADA skin and morph controllers. Every link of a chain (skin over morph
// over geometry) works on its own copy of its source's geometry.
#include <core/PelkLog.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshDAE.h"

namespace Pelk {

	/*
	 */
	MeshGeometry *MeshStreamDAE::get_controller(const String &url) {
		// Conversion runs in three stages: look the id up in geometries, find the XML element,
		// then copy the source's geometry and let load_morph or load_skin add to that copy. The
		// leading character of the url is cut to form the id, so "#body" is kept as "body".
		if(!is_url(url)) {
			Log::printf(Log::Error, "MeshStreamDAE::get_controller(): invalid url \"%s\"\n", url.get());
			return nullptr;
		}
		String id = url.substring(1);
		{
			// An entry whose data is null does not count as converted and falls through to a new
			// conversion.
			auto it = geometries.find(id);
			if(it && it->data) return it->data;
		}
		const Xml *xml = get_reference(url);
		if(xml == nullptr) {
			Log::printf(Log::Error, "MeshStreamDAE::get_controller(): can't get controller\n");
			return nullptr;
		}
		if(xml->getName() != "geometry" && xml->getName() != "controller") {
			Log::printf(Log::Error, "MeshStreamDAE::get_controller(): invalid controller node \"%s\"\n", xml->getName().get());
			return nullptr;
		}

		// This stays at its defaults for a plain mesh; the morph and skin branches fill in type
		// and source.
		Controller controller;
		MeshGeometry *geometry = nullptr;
		// a chain reaching a controller being converted fails there
		auto get_base = [&](const String &source, const char *message) -> MeshGeometry* {
			MeshGeometry *base = nullptr;
			// Marks id as pending while its source is converted, which ends a cycle. If skin A
			// names B and B names A, converting A marks A, B then finds A pending and gets a null
			// base, and both fail instead of recursing without end. A source that is not a url
			// skips the lookup, and get_controller rejects it.
			if(!is_url(source) || !pending_controllers.find(source.substring(1))) {
				pending_controllers.append(id, true);
				base = get_controller(source);
				// The mark must go on failure too, or a later chain through this id would be taken
				// for a cycle.
				pending_controllers.remove(id);
			}
			if(base == nullptr) Log::printf(Log::Error, "MeshStreamDAE::get_controller(): %s\n", message);
			return base;
		};
		if(xml->isChild("mesh")) {
			// get_geometry keeps its result under the element's id. The keep_geometry call at the
			// end deletes an entry already held under the same id and stores the copy there, so
			// base must not be used after that.
			MeshGeometry *base = get_geometry(url, false);
			if(base == nullptr) {
				Log::printf(Log::Error, "MeshStreamDAE::get_controller(): can't get geometry\n");
				return nullptr;
			}
			geometry = new MeshGeometry(base);
		} else if(const Xml *morph = xml->getChild("morph")) {
			if(!morph->isAttribute("source")) {
				Log::printf(Log::Error, "MeshStreamDAE::get_controller(): morph source attribute is not defined\n");
				return nullptr;
			}
			controller.type = "morph";
			controller.source = morph->getAttribute("source", String::null);
			MeshGeometry *base = get_base(controller.source, "can't get morph geometry");
			if(base == nullptr) return nullptr;
			// From here until keep_geometry takes it, the copy belongs to this method, so each
			// failing exit below has to delete it.
			geometry = new MeshGeometry(base);
			if(!load_morph(morph, geometry, controller)) {
				delete geometry;
				return nullptr;
			}
		} else if(const Xml *skin = xml->getChild("skin")) {
			if(!skin->isAttribute("source")) {
				Log::printf(Log::Error, "MeshStreamDAE::get_controller(): skin source attribute is not defined\n");
				return nullptr;
			}
			controller.type = "skin";
			controller.source = skin->getAttribute("source", String::null);
			MeshGeometry *base = get_base(controller.source, "can't get skin geometry");
			if(base == nullptr) return nullptr;
			geometry = new MeshGeometry(base);
			if(!load_skin(skin, geometry, controller)) {
				delete geometry;
				return nullptr;
			}
		} else {
			Log::printf(Log::Error, "MeshStreamDAE::get_controller(): invalid controller \"%s\"\n", id.get());
			return nullptr;
		}
		// Validation comes after the loaders because they add attributes, indices and joints to
		// the copy.
		if(!geometry->validate()) {
			Log::printf(Log::Error, "MeshStreamDAE::get_controller(): can't validate geometry\n");
			delete geometry;
			return nullptr;
		}
		// Recorded only once the conversion has succeeded. The key is the whole url with its
		// leading character, while geometries uses the bare id.
		controllers.append(url, controller);
		return keep_geometry(id, geometry);
	}

	/*
	 */
	bool MeshStreamDAE::load_skin(const Xml *skin, MeshGeometry *geometry, Controller &controller) {
		(void)controller;
		// Weights are given per position element, not per corner. The joint and weight attributes
		// built at the end therefore have one element per position and reuse the position's index
		// list.
		MeshAttribute *position = geometry->getAttribute(MeshAttribute::TypePosition, 0);
		MeshIndices *position_indices = (position) ? position->getIndices() : nullptr;

		float32_t values[16];
		const Xml *bind_shape = skin->getChild("bind_shape_matrix");
		// COLLADA writes matrices row by row, so the first 12 of the 16 values are the three rows
		// a Matrix4x3f needs. With fewer than 12 readable values the geometry keeps the transform
		// it was copied with.
		if(bind_shape && bind_shape->getData(values, 12) == 12) geometry->setTransform(Matrix4x3f(values, 12));

		// joint names resolved to nodes, and the resolved list of a joint source
		auto load_joints = [&](const Xml *source, Array<MeshNode*> &list) -> bool {
			Accessor<String> accessor;
			if(!load_source(source, accessor)) return false;
			if(accessor.types.size() != 1 || (accessor.types[0] != "name" && accessor.types[0] != "idref")) {
				Log::printf(Log::Error, "MeshStreamDAE::load_skin(): invalid joints\n");
				return false;
			}
			// List order is the numbering that the document's joint indices use, so an unresolved
			// name fails the load; skipping it would shift each joint after it.
			for(const String &value : accessor.data) {
				MeshNode *node = get_node("#" + value);
				if(node == nullptr) return false;
				list.append(node);
			}
			return true;
		};

		const Xml *joints = skin->getChild("joints");
		if(joints == nullptr) {
			Log::printf(Log::Warning, "MeshStreamDAE::load_skin(): joints are not defined\n");
		} else {
			// Both lists are gathered first and paired by position after the loop, so JOINT and
			// INV_BIND_MATRIX may come in either order.
			Array<MeshNode*> joint_nodes;
			Array<Matrix4x3f> matrices;
			for(const Xml *input : joints->getChildren()) {
				if(input->getName() != "input") continue;
				const Xml *source = get_reference(input->getAttribute("source", String::null));
				if(source == nullptr) return false;
				const String &semantic = input->getAttribute("semantic", String::null);
				if(semantic == "JOINT") {
					if(!load_joints(source, joint_nodes)) return false;
				} else if(semantic == "INV_BIND_MATRIX") {
					Accessor<float32_t> accessor;
					if(!load_source(source, accessor)) return false;
					if(accessor.types.size() != 1 || accessor.types[0] != "float4x4") {
						Log::printf(Log::Error, "MeshStreamDAE::load_skin(): invalid bind matrices\n");
						return false;
					}
					// Each matrix takes 16 floats, of which the first 12 are used: 48 floats give
					// matrices starting at 0, 16 and 32.
					for(uint32_t i = 0; i + 16 <= accessor.data.size(); i += 16) matrices.append(Matrix4x3f(accessor.data.get() + i, 12));
				} else {
					Log::printf(Log::Warning, "MeshStreamDAE::load_skin(): unknown semantic \"%s\"\n", semantic.get());
					return false;
				}
			}
			for(uint32_t i = 0; i < joint_nodes.size(); i++) {
				MeshJoint *joint = new MeshJoint(joint_nodes[i]->getName().get());
				// A joint beyond the end of the matrix list keeps the inverse transform it was
				// constructed with.
				if(i < matrices.size()) joint->setITransform(matrices[i]);
				joint->setNode(joint_nodes[i]);
				geometry->addJoint(joint, nullptr, nullptr, true);
			}
		}

		const Xml *vertex_weights = skin->getChild("vertex_weights");
		if(vertex_weights == nullptr) {
			Log::printf(Log::Warning, "MeshStreamDAE::load_skin(): vertex_weights are not defined\n");
			// The skin still counts as loaded, with its joints but without joint and weight
			// attributes.
			return true;
		}
		// These defaults hold for an input that has no offset attribute of its own.
		uint32_t joint_offset = 0, weight_offset = 1;
		// Kept apart from joint_nodes because vertex_weights names its own joint source, whose
		// order may differ. Indices are resolved through this list to a node, and findJoint then
		// gives the joint's number in the geometry.
		Array<MeshNode*> weight_nodes;
		Array<float32_t> weight_values;
		for(const Xml *input : vertex_weights->getChildren()) {
			if(input->getName() != "input") continue;
			const Xml *source = get_reference(input->getAttribute("source", String::null));
			if(source == nullptr) return false;
			const String &semantic = input->getAttribute("semantic", String::null);
			if(semantic == "JOINT") {
				joint_offset = input->getAttribute("offset", 0u);
				if(!load_joints(source, weight_nodes)) return false;
			} else if(semantic == "WEIGHT") {
				weight_offset = input->getAttribute("offset", 1u);
				Accessor<float32_t> accessor;
				if(!load_source(source, accessor)) return false;
				if(accessor.types.size() != 1 || accessor.types[0] != "float") {
					Log::printf(Log::Error, "MeshStreamDAE::load_skin(): invalid weights\n");
					return false;
				}
				weight_values.swap(accessor.data);
			} else {
				Log::printf(Log::Warning, "MeshStreamDAE::load_skin(): unknown semantic \"%s\"\n", semantic.get());
				return false;
			}
		}

		if(!vertex_weights->isAttribute("count")) {
			Log::printf(Log::Error, "MeshStreamDAE::load_skin(): vertex_weight count attribute is not defined\n");
			return false;
		}
		uint32_t count = vertex_weights->getAttribute("count", 0u);
		// The new attributes share the position's indices, so they need exactly as many elements
		// as the position has. Without a position there is nothing to compare with.
		if(position && count != position->getSize()) {
			Log::printf(Log::Error, "MeshStreamDAE::load_skin(): invalid number of vertex_weights\n");
			return false;
		}

		// counts and values, never sized beyond the text
		Array<uint32_t> vcount;
		const Xml *vcount_xml = vertex_weights->getChild("vcount");
		// Passing a null target only counts the values, so a count larger than the text fails
		// before vcount is resized.
		bool status = (count == 0 || (vcount_xml && vcount_xml->getData((String*)nullptr, count) == count));
		if(status && count) {
			vcount.resize(count);
			status = (vcount_xml->getData(vcount.get(), count) == count);
		}
		if(!status) {
			Log::printf(Log::Error, "MeshStreamDAE::load_skin(): can't read vertex_weights vcount\n");
			return false;
		}
		// One joint and weight entry spans the largest offset plus one: offsets 0 and 1 give 2.
		// The 64-bit type keeps the addition from wrapping and lets the total be compared with
		// Maxu32 before it is narrowed.
		uint64_t stride = (uint64_t)max(joint_offset, weight_offset) + 1;
		uint64_t num_values = 0;
		for(uint32_t v : vcount) num_values += v;
		num_values *= stride;
		Array<int32_t> v;
		const Xml *v_xml = vertex_weights->getChild("v");
		status = (num_values < Maxu32);
		// With no influences at all, the v element may be absent.
		if(status && num_values) {
			status = (v_xml && v_xml->getData((String*)nullptr, (uint32_t)num_values) == num_values);
			if(status) {
				v.resize((uint32_t)num_values);
				status = (v_xml->getData(v.get(), (uint32_t)num_values) == num_values);
			}
		}
		// every value must address its list
		for(uint32_t i = 0; status && i < v.size(); i += (uint32_t)stride) {
			// The filling loop below indexes both lists without checks and relies on this pass. A
			// joint of -1 is allowed and means no joint, while a weight index may not be negative.
			// The size of v is a multiple of stride, so both offsets stay inside it.
			int32_t joint = v[i + joint_offset];
			int32_t weight = v[i + weight_offset];
			if(joint < -1 || (joint >= 0 && (uint32_t)joint >= weight_nodes.size())) status = false;
			if(weight < 0 || (uint32_t)weight >= weight_values.size()) status = false;
		}
		if(!status) {
			Log::printf(Log::Error, "MeshStreamDAE::load_skin(): can't read vertex_weights\n");
			return false;
		}

		MeshAttribute *joint_attribute = new MeshAttribute(MeshAttribute::TypeJoints, FormatRGBAu32, count);
		MeshAttribute *weight_attribute = new MeshAttribute(MeshAttribute::TypeWeights, FormatRGBAf32, count);
		const int32_t *value = v.get();
		for(uint32_t i = 0; i < count; i++) {
			uint32_t held = 0;
			uint32_t ids[NumJoints] = {};
			float32_t weights[NumJoints] = {};
			// The value pointer moves on for influences that are dropped too, otherwise the next
			// vertex would start in the middle of this one's entries.
			for(uint32_t k = 0; k < vcount[i]; k++, value += stride) {
				int32_t joint = value[joint_offset];
				// Maxu32 stands for an influence without a joint, the -1 case.
				uint32_t id = Maxu32;
				if(joint != -1) id = geometry->findJoint(weight_nodes[joint]);
				float32_t weight = weight_values[value[weight_offset]];
				if(held < NumJoints) {
					ids[held] = id;
					weights[held++] = weight;
					continue;
				}
				// the smallest held weight, the last of equal ones
				uint32_t smallest = 0;
				// Taking four slots holding 0.4, 0.1, 0.3 and 0.1, the scan ends on slot 3. A new
				// weight of 0.2 replaces that one and slot 1 stays. A weight merely equal to the
				// smallest is dropped.
				for(uint32_t j = 1; j < NumJoints; j++) {
					if(weights[j] <= weights[smallest]) smallest = j;
				}
				if(weight > weights[smallest]) {
					ids[smallest] = id;
					weights[smallest] = weight;
				}
			}
			float32_t sum = 0.0f;
			for(uint32_t j = 0; j < held; j++) sum += weights[j];
			// Rescales the kept weights to a sum of one, which also makes up for dropped ones: 0.6
			// and 0.2 are multiplied by 1.25 to 0.75 and 0.25. A sum of zero gives a scale of zero
			// rather than a division by zero.
			float32_t scale = (sum > 0.0f) ? 1.0f / sum : 0.0f;
			for(uint32_t j = 0; j < held; j++) weights[j] *= scale;
			joint_attribute->set(i, Vector4u(ids[0], ids[1], ids[2], ids[3]));
			weight_attribute->set(i, Vector4f(weights[0], weights[1], weights[2], weights[3]));
		}
		geometry->addAttribute(joint_attribute, position_indices, true);
		geometry->addAttribute(weight_attribute, position_indices, true);
		return true;
	}

	/*
	 */
	bool MeshStreamDAE::load_morph(const Xml *morph, MeshGeometry *geometry, Controller &controller) {
		// Only "RELATIVE" changes the result; with another value or none, the target's values are
		// taken as they stand.
		const String &method = morph->getAttribute("method", String::null);
		const Xml *targets = morph->getChild("targets");
		if(targets == nullptr) {
			Log::printf(Log::Warning, "MeshStreamDAE::load_morph(): targets are not defined\n");
			return true;
		}
		for(const Xml *input : targets->getChildren()) {
			if(input->getName() != "input") continue;
			const Xml *source = get_reference(input->getAttribute("source", String::null));
			if(source == nullptr) return false;
			const String &semantic = input->getAttribute("semantic", String::null);
			if(semantic == "MORPH_TARGET") {
				Accessor<String> accessor;
				if(!load_source(source, accessor)) return false;
				if(accessor.types.size() != 1 || (accessor.types[0] != "name" && accessor.types[0] != "idref")) {
					Log::printf(Log::Error, "MeshStreamDAE::load_morph(): invalid targets\n");
					return false;
				}
				// Target t becomes attribute index t + 1, leaving index 0 to the base shape. A
				// target that can't be read is skipped but its number is not reused, so the later
				// ones still match their place in the list.
				for(uint32_t t = 0; t < accessor.data.size(); t++) {
					// The flag lets a target consist of vertices alone. The geometry returned is
					// the kept one, shared with other users, so its attributes are copied and not
					// moved.
					MeshGeometry *target = get_geometry("#" + accessor.data[t], true);
					if(target == nullptr) {
						Log::printf(Log::Error, "MeshStreamDAE::load_morph(): can't get \"%s\" geometry\n", accessor.data[t].get());
						continue;
					}
					for(const MeshAttribute *attribute : target->getAttributes()) {
						MeshAttribute *base = geometry->getAttribute(attribute->getType(), 0);
						if(base == nullptr) {
							Log::printf(Log::Error, "MeshStreamDAE::load_morph(): can't find \"%s\" attribute\n", attribute->getTypeName());
							continue;
						}
						// The copy is addressed through the base attribute's indices, so its
						// element count must match, and so must its format.
						if(base->getSize() != attribute->getSize() || base->getFormat() != attribute->getFormat()) {
							Log::printf(Log::Error, "MeshStreamDAE::load_morph(): invalid \"%s\" attribute size %u\n", attribute->getTypeName(), attribute->getSize());
							continue;
						}
						MeshAttribute *copy = new MeshAttribute(attribute, t + 1);
						geometry->addAttribute(copy, base->getIndices(), true);
						// Relative targets hold offsets from the base shape, so the base is
						// blended into the copy at full weight.
						if(method == "RELATIVE") copy->morphAttribute(base, 1.0f);
					}
				}
			} else if(semantic == "MORPH_WEIGHT") {
				Accessor<float32_t> accessor;
				if(!load_source(source, accessor)) return false;
				if(accessor.types.size() != 1 || accessor.types[0] != "float") {
					Log::printf(Log::Error, "MeshStreamDAE::load_morph(): invalid weights\n");
					return false;
				}
				controller.target = source->getAttribute("id", String::null);
				controller.morph = Vector4f(0.0f);
				// At most four weights are held and missing ones stay zero: a source with 0.25 and
				// 0.5 gives (0.25, 0.5, 0, 0).
				for(uint32_t k = 0; k < 4 && k < accessor.data.size(); k++) controller.morph.v[k] = accessor.data[k];
			} else {
				Log::printf(Log::Warning, "MeshStreamDAE::load_morph(): unknown semantic \"%s\"\n", semantic.get());
				return false;
			}
		}
		return true;
	}

} // namespace Pelk
