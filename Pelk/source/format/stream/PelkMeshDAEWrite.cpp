// COLLADA writer: the whole document is built as one XML tree (geometries and
// their morph and skin controllers, the visual scene, materials with their
// effects and images, lights, cameras and sampled animations) and saved at
// the end.
#include <cmath>

#include <core/PelkLog.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>
#include <math/PelkQuaternion.h>

#include "PelkMeshDAE.h"

namespace Pelk {

	namespace {

		// Indexed by MeshAttribute::Type, so the order must follow that enum. A null entry makes
		// save_geometry() skip the type. The names serve as input semantics and, in lower case, as
		// part of the source ids.
		const char *attribute_names[MeshAttribute::NumTypes] = {
			nullptr, "POSITION", nullptr, "NORMAL", "TANGENT", "BINORMAL", "TEXCOORD", nullptr, nullptr, "COLOR", nullptr, nullptr,
		};

		// The three name tables hold four entries, which is why save_geometry() clamps the
		// component count to 4 before passing one to create_source().
		const char *texcoord_names[] = { "S", "T", "U", "V" };
		const char *color_names[] = { "R", "G", "B", "A" };
		const char *vector_names[] = { "X", "Y", "Z", "W" };

		// Indexed by component count minus one, so two components select FormatRGf32.
		const Pelk::Format write_float_formats[4] = { FormatRf32, FormatRGf32, FormatRGBf32, FormatRGBAf32 };

		// the working format of a written attribute
		Pelk::Format get_working_format(const MeshAttribute *attribute) {
			// Fixed formats let save_geometry() read positions, normals and binormals as three
			// floats and tangents as four. The fourth tangent component is needed for the sign of
			// a derived binormal.
			switch(attribute->getType()) {
				case MeshAttribute::TypePosition:
				case MeshAttribute::TypeNormal:
				case MeshAttribute::TypeBinormal: return FormatRGBf32;
				case MeshAttribute::TypeTangent:
				case MeshAttribute::TypeColor: return FormatRGBAf32;
				default: break;
			}
			uint32_t c = attribute->getComponents();
			// Counts outside 1 to 4 fall back to the four component format, which keeps the table
			// index in range.
			return write_float_formats[(c >= 1 && c <= 4) ? c - 1 : 3];
		}

		bool is_morph_type(const MeshAttribute *attribute) {
			return (attribute->isSpatial());
		}

		// Writes the text of a float array at 32-bit precision. The overload for float64_t differs
		// in its digit count, so times and double vectors keep their extra precision.
		void set_values(Xml *xml, const Array<float32_t> &values) {
			xml->setData(values.get(), values.size(), MeshStreamDAE::Digits32, true, true, MeshStreamDAE::Wrap);
		}

		void set_values(Xml *xml, const Array<float64_t> &values) {
			xml->setData(values.get(), values.size(), MeshStreamDAE::Digits64, true, true, MeshStreamDAE::Wrap);
		}

		// Used for the short node transforms, 16 values at most. Maxu32 stands where set_values()
		// passes Wrap, a limit these lists do not reach.
		void set_line(Xml *xml, const float64_t *values, uint32_t size) {
			xml->setData(values, size, MeshStreamDAE::Digits64, true, true, Maxu32);
		}

		// one attribute of a geometry as written
		struct Work {
			// Points either to an attribute of the mesh or to a converted copy that
			// save_geometry() owns and deletes, so a Work must not outlive that call.
			const MeshAttribute *attribute = nullptr;
			const MeshIndices *indices = nullptr;
			// Id that the primitive inputs refer to. For the position it is later changed from the
			// source to the vertices element.
			String source_id;
			// Position of this attribute's index buffer within the group of numbers written for a
			// corner.
			uint32_t offset = 0;
		};

		bool nearly(float64_t a, float64_t b) {
			// The tolerance is one millionth of the larger magnitude, but at least 0.000001 so
			// that values near zero can match. For 180.0 and 180.0001 it is about 0.00018, and the
			// difference of 0.0001 passes.
			return (std::fabs(a - b) <= max(max(std::fabs(a), std::fabs(b)) * 0.000001, 0.000001));
		}

	} // namespace

	/*
	 */
	Xml *MeshStreamDAE::create_source(Xml *parent, const String &id, const String &name, const String &type, uint32_t count, const char **names, uint32_t components) const {
		// Builds the source with its array and accessor and returns the array element, still
		// empty, for the caller to fill. The new elements hang below parent, so the caller frees
		// nothing.
		Xml *source = new Xml(parent, "source");
		source->setAttribute("id", id);
		if(!name.empty()) source->setAttribute("name", name);
		Xml *array = new Xml(source, type + "_array");
		array->setAttribute("id", id + "_array");
		// The array counts single numbers and the accessor counts elements. Eight positions of
		// three components give an array count of 24, an accessor count of 8 and a stride of 3.
		array->setAttribute("count", (unsigned int)(count * components));
		Xml *technique = new Xml(source, "technique_common");
		Xml *accessor = new Xml(technique, "accessor");
		accessor->setAttribute("source", "#" + id + "_array");
		accessor->setAttribute("count", (unsigned int)count);
		// A stride of 1 is the COLLADA default and is left out.
		if(components > 1) accessor->setAttribute("stride", (unsigned int)components);
		for(uint32_t i = 0; i < components; i++) {
			Xml *param = new Xml(accessor, "param");
			if(names) param->setAttribute("name", names[i]);
			param->setAttribute("type", type);
		}
		return array;
	}

	/*
	 */
	bool MeshStreamDAE::save(Stream &stream, const Mesh &mesh, Mesh::Flags flags) {
		(void)flags;
		// Order of the work matters. Geometries come first because they settle the ids and the
		// NODE or JOINT types that save_node() writes. The nodes then collect the materials, and
		// the animations use the node ids and the morph weight ids.
		root.clear();
		root.setName("COLLADA");
		root.setAttribute("version", "1.4.1");
		root.setAttribute("xmlns", "http://www.collada.org/2005/11/COLLADASchema");

		Xml *asset = new Xml(&root, "asset");
		Xml *contributor = new Xml(asset, "contributor");
		(new Xml(contributor, "authoring_tool"))->setData(String::format("Pelk::MeshStreamDAE %u", (uint32_t)Version));
		Xml *unit = new Xml(asset, "unit");
		unit->setAttribute("name", "meter");
		unit->setAttribute("meter", 1.0);
		Mesh::Axis up = mesh.getUpAxis();
		// COLLADA can name only the three positive axes. Any other axis writes no up_axis element.
		if(up == Mesh::AxisPX) (new Xml(asset, "up_axis"))->setData("X_UP");
		else if(up == Mesh::AxisPY) (new Xml(asset, "up_axis"))->setData("Y_UP");
		else if(up == Mesh::AxisPZ) (new Xml(asset, "up_axis"))->setData("Z_UP");

		// The sections are created up front because they are filled in a different order from the
		// one in which they appear. Creation order fixes the document order, with scene at the
		// end. Sections left empty are removed before saving.
		Xml *library_images = new Xml(&root, "library_images");
		Xml *library_effects = new Xml(&root, "library_effects");
		Xml *library_materials = new Xml(&root, "library_materials");
		Xml *library_geometries = new Xml(&root, "library_geometries");
		Xml *library_controllers = new Xml(&root, "library_controllers");
		Xml *library_animations = new Xml(&root, "library_animations");
		Xml *library_animation_clips = new Xml(&root, "library_animation_clips");
		Xml *library_cameras = new Xml(&root, "library_cameras");
		Xml *library_lights = new Xml(&root, "library_lights");
		Xml *library_visual_scenes = new Xml(&root, "library_visual_scenes");
		Xml *visual_scene = new Xml(library_visual_scenes, "visual_scene");
		Xml *scene = new Xml(&root, "scene");
		(new Xml(scene, "instance_visual_scene"))->setAttribute("url", "#visual_scene_0");
		visual_scene->setAttribute("id", "visual_scene_0");

		uint32_t num_nodes = mesh.getNumNodes();
		// Ids are fixed for the whole mesh before any node is written, since skins refer to joints
		// by id earlier than save_node() runs.
		node_ids.resize(num_nodes);
		node_types.resize(num_nodes);
		for(uint32_t k = 0; k < num_nodes; k++) {
			node_ids[k] = String::format("node_%u", k);
			node_types[k] = "NODE";
		}
		uint32_t num_geometries = mesh.getNumGeometries();
		// These hold, per geometry, the id and kind of the element a node must instance. They
		// start at the plain geometry and move on to the morph and then the skin controller if
		// those are written.
		geometry_ids.resize(num_geometries);
		geometry_types.resize(num_geometries);
		Array<String> geometry_targets;
		// Id of the morph weights source that an animation channel targets. It stays empty for a
		// geometry without morph targets.
		geometry_targets.resize(num_geometries);

		for(uint32_t n = 0; n < num_geometries; n++) {
			const MeshGeometry *geometry = mesh.getGeometry(n);
			String id = String::format("geometry_%u", n);
			Xml *xml = new Xml(library_geometries, "geometry");
			xml->setAttribute("id", id);
			if(!geometry->getName().empty()) xml->setAttribute("name", geometry->getName());
			geometry_ids[n] = id;
			geometry_types[n] = "geometry";

			ArrayStack<const MeshAttribute*, 32> base;
			uint32_t num_targets = 0;
			for(const MeshAttribute *attribute : geometry->getAttributes()) {
				// Spatial attributes with a non-zero index are morph targets and the rest form the
				// base mesh. The count is the highest index, so positions with indices 0, 1 and 2
				// give two targets.
				if(is_morph_type(attribute) && attribute->getIndex() != 0) num_targets = max(num_targets, attribute->getIndex());
				else base.append(attribute);
			}
			save_geometry(new Xml(xml, "mesh"), id, base, geometry, false);
			ArrayStack<String, 32> target_ids;
			for(uint32_t t = 0; t < num_targets; t++) {
				ArrayStack<const MeshAttribute*, 32> list;
				for(const MeshAttribute *attribute : geometry->getAttributes()) {
					// Targets are numbered from zero but attribute index 0 is the base, so target
					// t collects the attributes of index t + 1.
					if(is_morph_type(attribute) && attribute->getIndex() == t + 1) list.append(attribute);
				}
				String target_id = id + String::format("_target_%u", t);
				target_ids.append(target_id);
				// A target is a geometry of its own in the library. The controller refers to it by
				// id and no node instances it directly.
				Xml *target = new Xml(library_geometries, "geometry");
				target->setAttribute("id", target_id);
				save_geometry(new Xml(target, "mesh"), target_id, list, geometry, true);
			}

			// morph controller
			if(num_targets > 0) {
				String c = id + "_morph";
				Xml *controller = new Xml(library_controllers, "controller");
				controller->setAttribute("id", c);
				Xml *morph = new Xml(controller, "morph");
				morph->setAttribute("source", "#" + id);
				// NORMALIZED tells a reader that the targets are complete shapes to blend with the
				// base, not offsets from it.
				morph->setAttribute("method", "NORMALIZED");
				// Nodes must now instance the controller instead of the geometry. The skin code
				// below reads this id as well, so a skin wraps the morph.
				geometry_ids[n] = c;
				geometry_types[n] = "controller";
				geometry_targets[n] = c + "_weights";
				const char *target_names[] = { "MORPH_TARGET" };
				const char *weight_names[] = { "MORPH_WEIGHT" };
				create_source(morph, c + "_targets", String::null, "IDREF", num_targets, target_names, 1)->setData(target_ids.get(), target_ids.size(), Wrap);
				// Resting weights are zero, which leaves the base shape. The actual weights come
				// from the morph keys of the animations.
				Array<float32_t> zeros;
				zeros.resize(num_targets, 0.0f);
				set_values(create_source(morph, c + "_weights", String::null, "float", num_targets, weight_names, 1), zeros);
				Xml *targets = new Xml(morph, "targets");
				Xml *input = new Xml(targets, "input");
				input->setAttribute("semantic", "MORPH_TARGET");
				input->setAttribute("source", "#" + c + "_targets");
				input = new Xml(targets, "input");
				input->setAttribute("semantic", "MORPH_WEIGHT");
				input->setAttribute("source", "#" + c + "_weights");
			}

			// skin controller
			if(geometry->getNumJoints()) {
				const MeshAttribute *weights = geometry->getAttribute(MeshAttribute::TypeWeights, 0);
				const MeshAttribute *joints = geometry->getAttribute(MeshAttribute::TypeJoints, 0);
				// Leaving here keeps the ids set so far, so nodes still instance the geometry or
				// its morph controller, without a skin.
				if(weights == nullptr || joints == nullptr) {
					Log::printf(Log::Error, "MeshStreamDAE::save(): can't find skin attributes\n");
					continue;
				}
				// The skin deforms whatever the id currently names. For geometry 0 with morph
				// targets that is geometry_0_morph, and the skin becomes geometry_0_morph_skin.
				String p = geometry_ids[n];
				String s = p + "_skin";
				Xml *controller = new Xml(library_controllers, "controller");
				controller->setAttribute("id", s);
				Xml *skin = new Xml(controller, "skin");
				skin->setAttribute("source", "#" + p);
				geometry_ids[n] = s;
				geometry_types[n] = "controller";

				// The geometry transform goes into bind_shape_matrix. save_geometry() leaves the
				// vertices of a skinned geometry untransformed for this reason, otherwise the
				// transform would apply twice.
				const Matrix4x3f &transform = geometry->getTransform();
				float64_t bind[16];
				for(uint32_t r = 0; r < 3; r++) {
					for(uint32_t c = 0; c < 4; c++) bind[r * 4 + c] = transform.rows[r].v[c];
				}
				// The 4x3 matrix lacks the last row, so 0 0 0 1 completes the sixteen values,
				// written row by row.
				bind[12] = bind[13] = bind[14] = 0.0;
				bind[15] = 1.0;
				Array<float32_t> bind_values;
				for(float64_t v : bind) bind_values.append((float32_t)v);
				(new Xml(skin, "bind_shape_matrix"))->setData(bind_values.get(), 16, Digits32, true, true, Wrap);

				ArrayStack<String, 1024> joint_ids;
				ArrayStack<float32_t, 1024> matrices;
				for(const MeshJoint *joint : geometry->getJoints()) {
					uint32_t k = (joint->getNode()) ? joint->getNode()->getIndex() : Maxu32;
					if(k < num_nodes) {
						joint_ids.append(node_ids[k]);
						// save_node() reads this type later, so the geometries have to be
						// processed before the scene.
						node_types[k] = "JOINT";
					} else {
						joint_ids.append(String::null);
					}
					// Inverse bind matrices go out in the order of the joints, each completed with
					// a 0 0 0 1 row. The joint numbers in the vertex weights index the same order.
					const Matrix4x3f &m = joint->getITransform();
					for(uint32_t r = 0; r < 3; r++) {
						for(uint32_t c = 0; c < 4; c++) matrices.append(m.rows[r].v[c]);
					}
					matrices.append(0.0f);
					matrices.append(0.0f);
					matrices.append(0.0f);
					matrices.append(1.0f);
				}
				uint32_t num_joints = geometry->getNumJoints();
				create_source(skin, s + "_joints", String::null, "IDREF", num_joints, nullptr, 1)->setData(joint_ids.get(), joint_ids.size(), Wrap);
				// Created as 16 single values per joint so that the array count comes out right,
				// then corrected: the element is renamed to float_array and the accessor is set to
				// whole matrices. Two joints give an array count of 32, an accessor count of 2 and
				// a stride of 16.
				Xml *array = create_source(skin, s + "_matrices", String::null, "float4x4", 16 * num_joints, nullptr, 1);
				array->setData(matrices.get(), matrices.size(), Digits32, true, true, Wrap);
				array->setName("float_array");
				Xml *accessor = array->getParent()->getChild("technique_common")->getChild("accessor");
				accessor->setAttribute("count", (unsigned int)num_joints);
				accessor->setAttribute("stride", 16);

				Xml *joints_xml = new Xml(skin, "joints");
				Xml *input = new Xml(joints_xml, "input");
				input->setAttribute("semantic", "JOINT");
				input->setAttribute("source", "#" + s + "_joints");
				input = new Xml(joints_xml, "input");
				input->setAttribute("semantic", "INV_BIND_MATRIX");
				input->setAttribute("source", "#" + s + "_matrices");

				// The loop below reads Vector4f weights and Vector4u joints, so attributes in
				// other formats are converted to copies. Those copies belong to this block and are
				// deleted at its end.
				MeshAttribute *weights_copy = (weights->getFormat() != FormatRGBAf32) ? weights->toFormat(FormatRGBAf32) : nullptr;
				MeshAttribute *joints_copy = (joints->getFormat() != FormatRGBAu32) ? joints->toFormat(FormatRGBAu32) : nullptr;
				if(weights_copy) weights = weights_copy;
				if(joints_copy) joints = joints_copy;
				ArrayStack<float32_t, 1024> list;
				// signed: the bind shape joint 0xFFFFFFFF is written as -1
				ArrayStack<int32_t, 1024> v;
				ArrayStack<uint32_t, 1024> vcount;
				if(weights && joints) {
					// Starts at zero so that a vertex without a positive weight still has its
					// entry. A reader walks v by these counts, and a missing one would shift the
					// vertices that follow.
					vcount.resize(joints->getSize(), 0u);
					for(uint32_t i = 0; i < weights->getSize() && i < joints->getSize(); i++) {
						const Vector4f &w = weights->get<Vector4f>(i);
						const Vector4u &j = joints->get<Vector4u>(i);
						for(uint32_t k = 0; k < 4; k++) {
							// Written as a negated test so that NaN is dropped along with zero and
							// negative weights.
							if(!(w.v[k] > 0.0f)) continue;
							v.append((int32_t)j.v[k]);
							// A weight equal to the one stored last reuses its slot. Starting from
							// an empty list, joints 3 and 7 at 0.5 each store 0.5 once, write 3 0
							// 7 0 to v and count 2 for the vertex.
							if(list.size() && w.v[k] == list.back()) {
								v.append((int32_t)list.size() - 1);
							} else {
								v.append((int32_t)list.size());
								list.append(w.v[k]);
							}
							vcount[i]++;
						}
					}
				}
				Xml *weight_array = create_source(skin, s + "_weights", String::null, "float", list.size(), nullptr, 1);
				weight_array->setData(list.get(), list.size(), Digits32, true, true, Wrap);
				Xml *vertex_weights = new Xml(skin, "vertex_weights");
				vertex_weights->setAttribute("count", (unsigned int)((joints) ? joints->getSize() : 0));
				// The offsets match the order in which v was filled: the joint number first, then
				// the index of its weight.
				input = new Xml(vertex_weights, "input");
				input->setAttribute("semantic", "JOINT");
				input->setAttribute("offset", "0");
				input->setAttribute("source", "#" + s + "_joints");
				input = new Xml(vertex_weights, "input");
				input->setAttribute("semantic", "WEIGHT");
				input->setAttribute("offset", "1");
				input->setAttribute("source", "#" + s + "_weights");
				(new Xml(vertex_weights, "vcount"))->setData(vcount.get(), vcount.size(), 10, Wrap);
				(new Xml(vertex_weights, "v"))->setData(v.get(), v.size(), 10, Wrap);
				delete weights_copy;
				delete joints_copy;
			}
		}

		// scene
		Map<String, const MeshMaterial*> mesh_materials;
		if(num_nodes) {
			// When the mesh has animations, nodes are written as separate translate, rotate and
			// scale elements, because the channels target those by sid.
			bool animation = (mesh.getNumAnimations() > 0);
			for(const MeshNode *node : mesh.getNodes()) {
				// Starts from the roots. save_node() reaches the children itself, so calling it
				// for them here would write them twice.
				if(node->getParent() == nullptr) save_node(visual_scene, node, mesh_materials, animation);
			}
		} else {
			// A mesh without nodes still needs something to instance its geometries, so one
			// temporary node holds them. Index 0 matches the id and type appended to the empty
			// arrays below.
			MeshNode node;
			node.setIndex(0);
			for(MeshGeometry *geometry : mesh.getGeometries()) node.addGeometry(geometry);
			node_ids.append(String("node_0"));
			node_types.append(String("NODE"));
			save_node(visual_scene, &node, mesh_materials, false);
			// The geometries belong to the mesh, so the local node lets go of them before it is
			// destroyed.
			node.clearGeometries();
		}

		// materials
		for(auto it = mesh_materials.begin(); it; ++it) save_material(library_materials, library_effects, library_images, it->key, it->data);

		// animations
		uint32_t num_animations = mesh.getNumAnimations();
		for(uint32_t a = 0; a < num_animations; a++) {
			const MeshAnimation *animation = mesh.getAnimation(a);
			Xml *clip = nullptr;
			// A clip groups the channels of one animation and carries its name and time range. A
			// single unnamed animation needs neither, and the null clip tells save_animation() to
			// add no reference.
			if(num_animations > 1 || !animation->getName().empty()) {
				clip = new Xml(library_animation_clips, "animation_clip");
				clip->setAttribute("id", String::format("animation_%u", a));
				clip->setAttribute("name", animation->getName());
				clip->setAttribute("start", animation->getMinTime());
				clip->setAttribute("end", animation->getMaxTime());
			}
			// Transform j animates node j. The second bound keeps j valid for node_ids and
			// getNode() if an animation has more transforms than there are nodes.
			for(uint32_t j = 0; j < animation->getNumTransforms() && j < num_nodes; j++) {
				const MeshTransform &transform = animation->getTransform(j);
				// The animation number is part of the prefix, so several animations of one node
				// get distinct ids.
				String prefix = String::format("animation_%u_", a) + node_ids[j];
				const char *xyz[] = { "X", "Y", "Z" };
				// The target is a node id followed by the sid of an element inside it. The sid
				// strings here and in save_node() must stay the same.
				if(transform.hasTranslateKeys()) save_animation(library_animations, clip, prefix + "_translate", node_ids[j] + "/translate", transform.getTranslateKeys(), xyz, 3);
				if(transform.hasRotateKeys()) {
					// continuous angles, keys on the line between their neighbours dropped
					Map<float64_t, float32_t> channels[3];
					// Whole turns added so far to each axis. They carry over to later keys, so a
					// spin can grow past 360 degrees.
					float64_t offsets[3] = {};
					for(auto it = transform.getRotateKeys().begin(); it; ++it) {
						Vector3f angles = it->data.getRotateZYX();
						for(uint32_t k = 0; k < 3; k++) {
							Map<float64_t, float32_t> &channel = channels[k];
							float64_t angle = angles.v[k];
							float64_t value = angle + offsets[k];
							if(channel.size()) {
								auto last = channel.back();
								// Difference between the previous angle and this one with the
								// shared offset taken out. From 170 to -170 it is 340, so 360 is
								// added and the key is written as 190, a step of 20 degrees
								// instead of a swing back through zero.
								float64_t d = last->data - offsets[k] - angle;
								if(d > 180.0) offsets[k] += 360.0;
								else if(d < -180.0) offsets[k] -= 360.0;
								value = angle + offsets[k];
								// Once a third key arrives, the middle one can be tested. For 0,
								// 10 and 20 degrees at times 0, 1 and 2, f is 0.5 and the
								// interpolated value is 10, so the key at time 1 is removed. The
								// new key is appended afterwards, since back() must still be the
								// middle one.
								if(channel.size() >= 2) {
									auto before = channel.prev(last->key);
									float64_t f = (last->key - before->key) / (it->key - before->key);
									float64_t interpolated = before->data + (value - before->data) * f;
									if(nearly(last->data, interpolated)) channel.remove(last);
								}
							}
							channel.append(it->key, (float32_t)value);
						}
					}
					const char *angle_names[] = { "ANGLE" };
					const char *suffixes[] = { "_rotate_x", "_rotate_y", "_rotate_z" };
					// ANGLE addresses the angle of a rotate element and leaves its axis fixed. The
					// sids before it are those written by save_node().
					const char *targets[] = { "/rotateX.ANGLE", "/rotateY.ANGLE", "/rotateZ.ANGLE" };
					for(uint32_t k = 0; k < 3; k++) {
						Map<float64_t, float32_t> &channel = channels[k];
						// A constant channel has been reduced to its first and last key by now.
						// Dropping the last leaves one key, which save_animation() writes as STEP.
						if(channel.size() == 2 && nearly(channel.begin()->data, channel.back()->data)) channel.remove(channel.back());
						save_animation(library_animations, clip, prefix + suffixes[k], node_ids[j] + targets[k], channel, angle_names, 1);
					}
				}
				if(transform.hasScaleKeys()) save_animation(library_animations, clip, prefix + "_scale", node_ids[j] + "/scale", transform.getScaleKeys(), xyz, 3);
				if(transform.hasMorphKeys()) {
					const MeshNode *node = mesh.getNode(j);
					uint32_t count = 0;
					String target;
					for(const MeshGeometry *geometry : node->getGeometries()) {
						for(const MeshAttribute *attribute : geometry->getAttributes()) {
							// Attribute index 0 is the base shape, so the highest index equals the
							// number of morph targets.
							if(is_morph_type(attribute)) count = max(count, attribute->getIndex());
						}
						uint32_t n = geometry->getIndex();
						// The index of a geometry is meaningful for geometry_targets only if it
						// belongs to this mesh, hence the owner check before the lookup.
						if(geometry->getMesh() == &mesh && n < num_geometries && !geometry_targets[n].empty()) target = geometry_targets[n];
					}
					const char *morph_names[] = { "(0)", "(1)", "(2)", "(3)" };
					// Morph keys are Vector4f, so at most four weights per key can be written.
					// With two targets, two numbers per key go out.
					if(count && !target.empty()) save_animation(library_animations, clip, prefix + "_morph", target, transform.getMorphKeys(), morph_names, min(count, 4u));
				}
			}
		}

		// lights and cameras
		for(uint32_t k = 0; k < num_nodes; k++) {
			const MeshNode *node = mesh.getNode(k);
			for(uint32_t i = 0; i < node->getNumAttachments(); i++) {
				const MeshAttachment *attachment = node->getAttachment(i);
				MeshAttachment::Type type = attachment->getType();
				if(type == MeshAttachment::TypeLightGlobal || type == MeshAttachment::TypeLightPoint || type == MeshAttachment::TypeLightSpot) {
					Xml *light = new Xml(library_lights, "light");
					// The id combines the node and attachment numbers, and save_node() builds its
					// instance url in the same way. The number i counts attachments of every type,
					// not just lights.
					light->setAttribute("id", String::format("node_%u_light_%u", k, i));
					if(!attachment->getName().empty()) light->setAttribute("name", attachment->getName());
					Xml *technique = new Xml(light, "technique_common");
					Xml *element = new Xml(technique, (type == MeshAttachment::TypeLightGlobal) ? "directional" : (type == MeshAttachment::TypeLightPoint) ? "point" : "spot");
					// The colour is written only if it is stored as one, so a missing colour is
					// not replaced by white in the document.
					if(attachment->hasParameterFlag(MeshAttachment::TypeColor, MeshAttachment::FlagColor)) {
						const Color &c = attachment->getParameterColor(MeshAttachment::TypeColor, Color::white);
						float32_t rgb[3] = { c.r, c.g, c.b };
						(new Xml(element, "color"))->setData(rgb, 3, Digits32, true, true, Maxu32);
					}
					// The table is the one get_light() reads with, so a row added there is handled
					// in both directions. Parameters that are not scalars are passed over.
					for(const Parameter &row : light_parameters) {
						if(attachment->hasParameterFlag(row.type, MeshAttachment::FlagScalarf32)) (new Xml(element, row.name))->setData(attachment->getParameterScalarf32(row.type), Digits32, true, true);
					}
				} else if(type == MeshAttachment::TypeCameraPerspective || type == MeshAttachment::TypeCameraOrthographic) {
					Xml *camera = new Xml(library_cameras, "camera");
					// Follows the same numbering as the lights, and the url in save_node() has to
					// match it.
					camera->setAttribute("id", String::format("node_%u_camera_%u", k, i));
					if(!attachment->getName().empty()) camera->setAttribute("name", attachment->getName());
					Xml *optics = new Xml(camera, "optics");
					Xml *technique = new Xml(optics, "technique_common");
					Xml *element = new Xml(technique, (type == MeshAttachment::TypeCameraPerspective) ? "perspective" : "orthographic");
					for(const Parameter &row : camera_parameters) {
						if(attachment->hasParameterFlag(row.type, MeshAttachment::FlagScalarf32)) (new Xml(element, row.name))->setData(attachment->getParameterScalarf32(row.type), Digits32, true, true);
					}
				}
			}
		}

		// Runs after everything is filled, because a COLLADA library may not be empty. The element
		// is detached from root before it is deleted. library_visual_scenes is not listed since it
		// holds the scene created above.
		for(Xml *library : { library_images, library_effects, library_materials, library_geometries, library_controllers, library_animations, library_animation_clips, library_cameras, library_lights }) {
			if(library->getNumChildren() == 0) {
				root.removeChild(library);
				delete library;
			}
		}
		return root.save(stream, false);
	}

	/*
	 */
	void MeshStreamDAE::save_geometry(Xml *mesh, const String &id, const Array<const MeshAttribute*> &mesh_attributes, const MeshGeometry *mesh_geometry, bool morph) const {
		// Collects what will be written in stages: converted attributes, then a tangent basis if
		// one can be derived, then the geometry transform. Sources and primitives are written from
		// the finished list.
		ArrayStack<Work, 32> works;
		// Holds the temporary attributes, deleted at the very end because works points into them.
		// An early return added to this method would leak them.
		ArrayStack<MeshAttribute*, 32> owned;
		auto own = [&](MeshAttribute *attribute) { owned.append(attribute); return attribute; };
		const MeshAttribute *position = nullptr, *normal = nullptr, *tangent = nullptr, *binormal = nullptr, *basis = nullptr;
		const MeshIndices *normal_indices = nullptr, *tangent_indices = nullptr;
		for(const MeshAttribute *attribute : mesh_attributes) {
			// Noted before the name test, so a basis is remembered even if its type has no
			// semantic and is skipped.
			if(attribute->isBasis()) basis = attribute;
			if(attribute_names[attribute->getType()] == nullptr) continue;
			Work work;
			// Taken from the mesh attribute and not from a converted copy. The index layout below
			// compares buffers by pointer, so attributes that share one must keep the same
			// pointer.
			work.indices = attribute->getIndices();
			Pelk::Format format = get_working_format(attribute);
			work.attribute = (attribute->getFormat() == format) ? attribute : own(attribute->toFormat(format));
			// A failed conversion drops the attribute. The null that own() recorded for it does no
			// harm, since deleting null has no effect.
			if(work.attribute == nullptr) continue;
			works.append(work);
			if(attribute->isPosition()) position = work.attribute;
			if(attribute->isNormal()) normal = work.attribute, normal_indices = work.indices;
			if(attribute->isTangent()) tangent = work.attribute, tangent_indices = work.indices;
			if(attribute->isBinormal()) binormal = work.attribute;
		}

		// a packed basis gives the normal and the tangent
		if(normal == nullptr && tangent == nullptr && basis && basis->isPacked()) {
			// A stride of 16 unpacks to half floats, any other to signed normalised bytes. Both
			// results are then converted to the float formats the later steps read.
			Pelk::Format half = (basis->getStride() == 16) ? FormatRGBAf16 : FormatRGBAi8n;
			MeshAttribute *n = own(new MeshAttribute(MeshAttribute::TypeNormal, half, basis->getSize(), basis->getIndex()));
			MeshAttribute *t = own(new MeshAttribute(MeshAttribute::TypeTangent, half, basis->getSize(), basis->getIndex()));
			if(basis->unpackAttributes(n, t)) {
				MeshAttribute *n3 = n->toFormat(FormatRGBf32);
				MeshAttribute *t4 = t->toFormat(FormatRGBAf32);
				if(n3) own(n3);
				if(t4) own(t4);
				// The normal and tangent are added together or not at all. They share the index
				// buffer of the basis.
				if(n3 && t4) {
					Work work;
					work.indices = basis->getIndices();
					work.attribute = normal = n3;
					normal_indices = work.indices;
					works.append(work);
					work.attribute = tangent = t4;
					tangent_indices = work.indices;
					works.append(work);
				}
			}
		}

		// a binormal from the normal and the tangent
		if(binormal == nullptr && normal && tangent) {
			if(normal->getFormat() == FormatRGBf32 && tangent->getFormat() == FormatRGBAf32) {
				uint32_t nc = (normal_indices) ? normal_indices->getSize() : normal->getSize();
				uint32_t tc = (tangent_indices) ? tangent_indices->getSize() : tangent->getSize();
				// The two attributes may use different buffers, so they are paired corner by
				// corner. That works only if both have the same number of corners.
				if(nc == tc) {
					MeshAttribute *b = own(new MeshAttribute(MeshAttribute::TypeBinormal, FormatRGBf32, tangent->getSize()));
					// The result is stored at the tangent's index and reuses its index buffer. If
					// several corners share a tangent, the last one decides. Normal (0, 0, 1) and
					// tangent (1, 0, 0) give (0, 1, 0), and a tangent w of -1 turns it into (0,
					// -1, 0).
					for(uint32_t k = 0; k < tc; k++) {
						uint32_t t = (tangent_indices) ? tangent_indices->get(k) : k;
						uint32_t n = (normal_indices) ? normal_indices->get(k) : k;
						// Indices beyond either attribute are skipped, since the reads below go
						// straight to the element.
						if(t >= tangent->getSize() || n >= normal->getSize()) continue;
						const Vector4f &T = tangent->get<Vector4f>(t);
						Vector3f c = cross(normal->get<Vector3f>(n), Vector3f(T.x, T.y, T.z));
						float32_t l = dot(c, c);
						// Parallel or zero vectors have a zero cross product. It is left as it is
						// to avoid dividing by zero.
						if(l > 0.0f) c = c * (1.0f / std::sqrt(l));
						b->set(t, c * T.w);
					}
					Work work;
					work.attribute = binormal = b;
					work.indices = tangent_indices;
					works.append(work);
				} else {
					Log::printf(Log::Error, "MeshStreamDAE::save_geometry(): invalid tangent indices %u/%u\n", nc, tc);
				}
			} else if(!morph) {
				Log::printf(Log::Error, "MeshStreamDAE::save_geometry(): invalid tangent format %s/%s\n", normal->getFormatName(), tangent->getFormatName());
			}
		}

		// an unskinned geometry is written transformed
		const Matrix4x3f &transform = mesh_geometry->getTransform();
		if(mesh_geometry->getNumJoints() == 0 && !transform.isIdentity()) {
			Matrix4x3f rotate = transform.getRotate();
			for(Work &work : works) {
				if(!work.attribute->isSpatial()) continue;
				// The attribute may be the mesh's own, which is const here, so the transform is
				// applied to a copy.
				MeshAttribute *copy = own(new MeshAttribute(work.attribute, Maxu32));
				// Positions take the full transform. Directions take its rotation part, as a
				// translation must not move them.
				copy->setTransform((work.attribute->isPosition()) ? transform : rotate);
				work.attribute = copy;
			}
		}

		// sources
		uint32_t counters[MeshAttribute::NumTypes] = {};
		uint32_t position_work = Maxu32;
		for(uint32_t w = 0; w < works.size(); w++) {
			Work &work = works[w];
			const MeshAttribute *attribute = work.attribute;
			MeshAttribute::Type type = attribute->getType();
			work.source_id = id + "_" + String(attribute_names[type]).lower();
			// The first source of a type has no number and later ones are numbered from 1, as in
			// geometry_0_texcoord and geometry_0_texcoord_1.
			if(counters[type]) work.source_id += String::format("_%u", counters[type]);
			counters[type]++;
			uint32_t c = attribute->getComponents();
			// Tangents and colours are written with three components. The sign in the tangent's w
			// is not lost for a derived binormal, which was multiplied by it above.
			if(type == MeshAttribute::TypeTangent || type == MeshAttribute::TypeColor) c = 3;
			c = min(max(c, 1u), 4u);
			const char **names = (type == MeshAttribute::TypeTexCoord) ? texcoord_names : (type == MeshAttribute::TypeColor) ? color_names : vector_names;
			uint32_t size = attribute->getSize();
			Array<float32_t> values;
			values.resize(size * c);
			uint32_t stride = attribute->getComponents();
			for(uint32_t i = 0; i < size; i++) {
				// The cast relies on the working formats being 32-bit floats throughout. Another
				// kind of format added there would be misread here.
				const float32_t *src = (const float32_t*)attribute->getPtr(i);
				for(uint32_t k = 0; k < c; k++) values[i * c + k] = (k < stride) ? src[k] : 0.0f;
			}
			set_values(create_source(mesh, work.source_id, attribute->getName(), "float", size, names, c), values);
			if(type == MeshAttribute::TypePosition && position_work == Maxu32) position_work = w;
		}
		if(position_work == Maxu32) {
			for(uint32_t w = 0; w < works.size(); w++) {
				if(works[w].attribute == position) position_work = w;
			}
		}
		if(position_work != Maxu32) {
			// COLLADA primitives refer to positions through a vertices element. The source has to
			// exist under its own id first, and after that the work takes the id of vertices, so
			// the VERTEX input written later points there.
			Xml *vertices = new Xml(mesh, "vertices");
			vertices->setAttribute("id", id + "_vertices");
			Xml *input = new Xml(vertices, "input");
			input->setAttribute("semantic", "POSITION");
			input->setAttribute("source", "#" + works[position_work].source_id);
			works[position_work].source_id = id + "_vertices";
		}

		// index layout: one offset per distinct index buffer, one for direct attributes
		ArrayStack<const MeshIndices*, 1024> mesh_indices;
		const MeshIndices *primitive_indices = nullptr;
		for(Work &work : works) {
			// Equal pointers share an offset, and null, meaning no index buffer, counts as an
			// entry too. If position and normal share one buffer, texcoord has another and colour
			// has none, the offsets are 0, 0, 1 and 2, and a corner takes three numbers.
			uint32_t k = mesh_indices.findIndex(work.indices);
			if(k == Maxu32) {
				k = mesh_indices.size();
				mesh_indices.append(work.indices);
			}
			work.offset = k;
			if(work.indices) primitive_indices = work.indices;
		}

		// Without an index buffer no primitives are written. A morph target with a single
		// attribute omits them as well, as its source and vertices are enough for the controller.
		if(primitive_indices && !(works.size() == 1 && morph)) {
			MeshIndices::Type type = primitive_indices->getType();
			uint32_t size = primitive_indices->getPrimitiveSize();
			uint32_t num_indices = primitive_indices->getSize();
			const char *name = nullptr;
			if(type == MeshIndices::TypePoint) name = "points";
			else if(type == MeshIndices::TypeLine) name = "lines";
			else if(type == MeshIndices::TypeTriangle) name = "triangles";
			else if(type == MeshIndices::TypeQuadrilateral) name = "polylist";
			if(name == nullptr || size == 0) {
				Log::printf(Log::Error, "MeshStreamDAE::save_geometry(): unknown indices type %u\n", (uint32_t)type);
			} else {
				uint32_t num_materials = mesh_geometry->getNumMaterials();
				ArrayStack<Array<uint32_t>, 1024> groups;
				// One group per material and a last one for primitives without a valid material. A
				// group stores the number of the first corner of each primitive.
				groups.resize(num_materials + 1);
				const MeshIndices *material_indices = mesh_geometry->getIndices(MeshIndices::TypeMaterial);
				// Integer division, so leftover indices that do not fill a primitive are ignored.
				uint32_t num_primitives = num_indices / size;
				for(uint32_t i = 0; i < num_primitives; i++) {
					// Without material indices the primitives belong to material 0. With two
					// materials, an index of 5 fails the range test and goes to group 2, which is
					// written without a material attribute.
					uint32_t m = 0;
					if(material_indices) m = (i < material_indices->getSize()) ? material_indices->get(i) : Maxu32;
					groups[(m < num_materials) ? m : num_materials].append(i * size);
				}
				for(uint32_t m = 0; m <= num_materials; m++) {
					const Array<uint32_t> &group = groups[m];
					if(group.size() == 0) continue;
					Array<uint32_t> values;
					values.reserve(group.size() * size * mesh_indices.size());
					for(uint32_t s : group) {
						for(uint32_t c = 0; c < size; c++) {
							// Writes one number per distinct buffer, in offset order. Triangle 2
							// starts at s = 6 and covers corners 6, 7 and 8. An entry without a
							// buffer uses the corner number itself, and a buffer that is too short
							// gives 0.
							for(const MeshIndices *indices : mesh_indices) values.append((indices) ? ((s + c < indices->getSize()) ? indices->get(s + c) : 0u) : s + c);
						}
					}
					Xml *element = new Xml(mesh, name);
					element->setAttribute("count", (unsigned int)group.size());
					// For the base mesh this is the symbol that save_node() binds in
					// instance_material, so both format strings must change together.
					if(m < num_materials) element->setAttribute("material", id + String::format("_material_%u", m));
					for(const Work &work : works) {
						Xml *input = new Xml(element, "input");
						input->setAttribute("semantic", (work.attribute->isPosition()) ? "VERTEX" : attribute_names[work.attribute->getType()]);
						input->setAttribute("offset", (unsigned int)work.offset);
						input->setAttribute("source", "#" + work.source_id);
					}
					if(type == MeshIndices::TypeQuadrilateral) {
						Array<uint32_t> vcount;
						vcount.resize(group.size(), 4u);
						(new Xml(element, "vcount"))->setData(vcount.get(), vcount.size(), 10, Wrap);
					}
					(new Xml(element, "p"))->setData(values.get(), values.size(), 10, Wrap);
				}
			}
		}
		for(MeshAttribute *attribute : owned) delete attribute;
	}

	/*
	 */
	void MeshStreamDAE::save_node(Xml *xml, const MeshNode *mesh_node, Map<String, const MeshMaterial*> &mesh_materials, bool animation) const {
		// Writes one node and then its children. The index selects the id and type prepared by
		// save(), and materials met on the way are collected in mesh_materials for save() to write
		// afterwards.
		uint32_t k = mesh_node->getIndex();
		Xml *node = new Xml(xml, "node");
		if(k < node_ids.size() && !node_ids[k].empty()) {
			node->setAttribute("id", node_ids[k]);
			node->setAttribute("sid", node_ids[k]);
		}
		if(k < node_types.size() && !node_types[k].empty()) node->setAttribute("type", node_types[k]);
		if(!mesh_node->getName().empty()) node->setAttribute("name", mesh_node->getName());

		const Matrix4x3d &transform = mesh_node->getLocalTransform();
		Vector3d translate(transform.m03, transform.m13, transform.m23);
		// With no animation there is nothing to target, so the short form is used: a lone
		// translate if the rest of the matrix is identity, otherwise the full matrix written row
		// by row.
		if(!animation) {
			Matrix4x3d rest = transform;
			rest.m03 = rest.m13 = rest.m23 = 0.0;
			if(rest.isIdentity()) {
				set_line(new Xml(node, "translate"), translate.v, 3);
			} else {
				float64_t values[16];
				for(uint32_t r = 0; r < 3; r++) {
					for(uint32_t c = 0; c < 4; c++) values[r * 4 + c] = transform.rows[r].v[c];
				}
				values[12] = values[13] = values[14] = 0.0;
				values[15] = 1.0;
				set_line(new Xml(node, "matrix"), values, 16);
			}
		} else {
			// The scale is taken from the lengths of the matrix columns.
			Vector3d scale(length(transform.getColumn0()), length(transform.getColumn1()), length(transform.getColumn2()));
			Vector3d angles(0.0);
			// Decomposing a matrix whose columns are all zero would give no usable rotation, so
			// the angles stay zero in that case.
			if(dot(scale, scale) > 0.0) {
				Vector3d t, s;
				Quaterniond r;
				transform.getComponents(t, r, s);
				if(r.x != 0.0 || r.y != 0.0 || r.z != 0.0) angles = r.getRotateZYX();
			}
			Xml *element = new Xml(node, "translate");
			element->setAttribute("sid", "translate");
			set_line(element, translate.v, 3);
			// COLLADA combines transforms in document order, so Z, Y, X reproduces the order of
			// the angles from getRotateZYX(). save() targets these same sids.
			const char *sids[3] = { "rotateZ", "rotateY", "rotateX" };
			const float64_t axes[3][4] = { { 0.0, 0.0, 1.0, angles.z }, { 0.0, 1.0, 0.0, angles.y }, { 1.0, 0.0, 0.0, angles.x } };
			for(uint32_t i = 0; i < 3; i++) {
				element = new Xml(node, "rotate");
				element->setAttribute("sid", sids[i]);
				set_line(element, axes[i], 4);
			}
			element = new Xml(node, "scale");
			element->setAttribute("sid", "scale");
			set_line(element, scale.v, 3);
		}

		for(const MeshGeometry *geometry : mesh_node->getGeometries()) {
			uint32_t n = geometry->getIndex();
			if(n >= geometry_ids.size()) continue;
			// The stored type completes the tag, giving instance_geometry or instance_controller,
			// and the id names the outermost controller.
			Xml *instance = new Xml(node, "instance_" + geometry_types[n]);
			instance->setAttribute("url", "#" + geometry_ids[n]);
			if(geometry->getNumJoints()) {
				const MeshNode *joint = geometry->getJoint(0)->getNode();
				if(joint && joint->getIndex() < node_ids.size()) (new Xml(instance, "skeleton"))->setData("#" + node_ids[joint->getIndex()]);
			}
			if(geometry->getNumMaterials()) {
				Xml *bind = new Xml(instance, "bind_material");
				Xml *technique = new Xml(bind, "technique_common");
				for(uint32_t i = 0; i < geometry->getNumMaterials(); i++) {
					const MeshMaterial *material = geometry->getMaterial(i);
					// The symbol identifies a material slot of this geometry, while the id
					// identifies the material itself. Geometries that use the same material name
					// thus share one library entry.
					String symbol = String::format("geometry_%u_material_%u", n, i);
					String id = (material->getName().empty()) ? symbol : material->getName();
					// The first material with a given name is the one written. Later ones with
					// that name just refer to it.
					if(!mesh_materials.find(id)) mesh_materials.append(id, material);
					Xml *instance_material = new Xml(technique, "instance_material");
					instance_material->setAttribute("symbol", symbol);
					instance_material->setAttribute("target", "#" + id + "_material");
				}
			}
		}
		for(uint32_t i = 0; i < mesh_node->getNumAttachments(); i++) {
			const MeshAttachment *attachment = mesh_node->getAttachment(i);
			MeshAttachment::Type type = attachment->getType();
			// i runs over attachments of all types, as in save(), so that the url matches the id
			// given to the library entry.
			if(type == MeshAttachment::TypeLightGlobal || type == MeshAttachment::TypeLightPoint || type == MeshAttachment::TypeLightSpot) {
				(new Xml(node, "instance_light"))->setAttribute("url", String::format("#node_%u_light_%u", k, i));
			} else if(type == MeshAttachment::TypeCameraPerspective || type == MeshAttachment::TypeCameraOrthographic) {
				(new Xml(node, "instance_camera"))->setAttribute("url", String::format("#node_%u_camera_%u", k, i));
			}
		}
		for(const MeshNode *child : mesh_node->getChildren()) save_node(node, child, mesh_materials, animation);
	}

	/*
	 */
	void MeshStreamDAE::save_material(Xml *materials, Xml *effects, Xml *images, const String &id, const MeshMaterial *material) {
		// Writes a material, its effect and any new images into three separate libraries. The ids
		// are built from the one passed in, and the target set by save_node() relies on the
		// "_material" ending.
		Xml *xml = new Xml(materials, "material");
		xml->setAttribute("id", id + "_material");
		xml->setAttribute("name", material->getName());
		(new Xml(xml, "instance_effect"))->setAttribute("url", "#" + id + "_effect");
		Xml *effect = new Xml(effects, "effect");
		effect->setAttribute("id", id + "_effect");
		Xml *profile = new Xml(effect, "profile_COMMON");

		String model = material->getParameterName(MeshMaterial::TypeTechnique);
		// These are the four shading elements that get_material() looks for. Any other name is
		// written as phong.
		if(model != "phong" && model != "blinn" && model != "lambert" && model != "constant") model = "phong";
		// Created without a parent and attached at the end. The loop adds newparam elements to the
		// profile, and COLLADA requires those to come before the technique.
		Xml *technique = new Xml("technique");
		technique->setAttribute("sid", "common");
		Xml *shading = new Xml(technique, model);
		Xml *extra = nullptr;
		// One technique per profile name, so rows of the same profile share it. The extra element
		// is created with the first such row and is absent if there is none.
		Map<String, Xml*> profiles;

		for(const Parameter &row : material_parameters) {
			uint32_t index = material->findParameter(row.type);
			if(index == Maxu32) continue;
			uint32_t flags = material->getParameterFlags(index);
			// A parameter without a value would leave an empty element, so it is passed over.
			if(flags == 0) continue;
			Xml *parent = shading;
			if(row.profile) {
				if(extra == nullptr) extra = new Xml(technique, "extra");
				auto it = profiles.find(row.profile);
				if(!it) {
					Xml *t = new Xml(extra, "technique");
					t->setAttribute("profile", row.profile);
					it = profiles.append(row.profile, t);
				}
				parent = it->data;
			}
			Xml *element = new Xml(parent, row.name);
			// The three flags are tested one by one because a parameter can carry a number, a
			// colour and an image together. get_material() reads them back in the same independent
			// way.
			if(flags & MeshMaterial::FlagScalarf32) (new Xml(element, "float"))->setData(material->getParameterScalarf32(index), Digits32, true, true);
			if(flags & MeshMaterial::FlagColor) {
				const Color &c = material->getParameterColor(index);
				float32_t rgba[4] = { c.r, c.g, c.b, c.a };
				(new Xml(element, "color"))->setData(rgba, 4, Digits32, true, true, Maxu32);
			}
			if(flags & MeshMaterial::FlagName) {
				const String &file = material->getParameterName(index);
				// A file used by several parameters or materials gets one image element. The
				// number is taken before the new image is attached, so the first is image_0.
				auto it = image_ids.find(file);
				if(!it) {
					String image_id = String::format("image_%u", images->getNumChildren());
					Xml *image = new Xml(images, "image");
					image->setAttribute("id", image_id);
					(new Xml(image, "init_from"))->setData(file);
					it = image_ids.append(file, image_id);
				}
				// The row name keeps the two sids distinct within the effect. The texture names
				// the sampler, the sampler names the surface, and the surface names the image id,
				// which is the chain get_material() follows.
				String p = row.name;
				Xml *texture = new Xml(element, "texture");
				texture->setAttribute("texture", p + "_sampler");
				texture->setAttribute("texcoord", "TEX0");
				Xml *newparam = new Xml(profile, "newparam");
				newparam->setAttribute("sid", p + "_sampler");
				Xml *sampler = new Xml(newparam, "sampler2D");
				(new Xml(sampler, "source"))->setData(p + "_surface");
				(new Xml(sampler, "minfilter"))->setData("LINEAR");
				(new Xml(sampler, "magfilter"))->setData("LINEAR");
				newparam = new Xml(profile, "newparam");
				newparam->setAttribute("sid", p + "_surface");
				Xml *surface = new Xml(newparam, "surface");
				surface->setAttribute("type", "2D");
				(new Xml(surface, "init_from"))->setData(it->data);
				(new Xml(surface, "format"))->setData("A8R8G8B8");
			}
		}
		// Hands the finished technique to the profile, which places it after the newparam
		// elements.
		profile->addChild(technique);
	}

	/*
	 */
	template <class T> void MeshStreamDAE::save_animation(Xml *xml, Xml *clip, const String &id, const String &target, const Map<float64_t, T> &keys, const char **names, uint32_t components) const {
		// Splits the keys into parallel lists of times, values and interpolations, writes one
		// source for each, and joins them with a sampler and a channel to the target.
		Xml *animation = new Xml(xml, "animation");
		animation->setAttribute("id", id);
		Array<float64_t> times;
		Array<T> values;
		Array<String> interpolations;
		for(auto it = keys.begin(); it; ++it) {
			times.append(it->key);
			values.append(it->data);
		}
		// One key has no neighbour to interpolate with, so it is marked STEP. The mode is the same
		// for all keys of a channel.
		const char *interpolation = (keys.size() < 2) ? "STEP" : "LINEAR";
		interpolations.resize(times.size(), String(interpolation));
		const char *time_names[] = { "TIME" };
		const char *interpolation_names[] = { "INTERPOLATION" };
		set_values(create_source(animation, id + "_input", String::null, "float", times.size(), time_names, 1), times);
		// The type of the value list selects one of the overloads below, which flatten it to plain
		// numbers. The numbers written per key must equal components, or the counts in the source
		// would not match.
		save_animation(create_source(animation, id + "_output", String::null, "float", values.size(), names, components), values, components);
		create_source(animation, id + "_interpolation", String::null, "Name", interpolations.size(), interpolation_names, 1)->setData(interpolations.get(), interpolations.size(), Wrap);
		Xml *sampler = new Xml(animation, "sampler");
		sampler->setAttribute("id", id + "_sampler");
		// Semantics and suffixes are paired by position, and the suffixes must equal those used
		// for the sources above.
		const char *semantics[3] = { "INPUT", "OUTPUT", "INTERPOLATION" };
		const char *suffixes[3] = { "_input", "_output", "_interpolation" };
		for(uint32_t i = 0; i < 3; i++) {
			Xml *input = new Xml(sampler, "input");
			input->setAttribute("semantic", semantics[i]);
			input->setAttribute("source", "#" + id + suffixes[i]);
		}
		Xml *channel = new Xml(animation, "channel");
		channel->setAttribute("source", "#" + id + "_sampler");
		channel->setAttribute("target", target);
		if(clip) (new Xml(clip, "instance_animation"))->setAttribute("url", "#" + id);
	}

	void MeshStreamDAE::save_animation(Xml *xml, const Array<Vector3d> &values, uint32_t components) const {
		(void)components;
		// Three numbers per key are written whatever components says, so callers have to pass 3.
		Array<float64_t> data;
		for(const Vector3d &v : values) data.append(v.v, 3);
		set_values(xml, data);
	}

	void MeshStreamDAE::save_animation(Xml *xml, const Array<float32_t> &values, uint32_t components) const {
		(void)components;
		// Scalars need no flattening and go out as they are, which fits a component count of 1.
		set_values(xml, values);
	}

	void MeshStreamDAE::save_animation(Xml *xml, const Array<Vector3f> &values, uint32_t components) const {
		(void)components;
		Array<float32_t> data;
		for(const Vector3f &v : values) data.append(v.v, 3);
		set_values(xml, data);
	}

	void MeshStreamDAE::save_animation(Xml *xml, const Array<Vector4f> &values, uint32_t components) const {
		Array<float32_t> data;
		// Writes just the leading components, so unused morph weights are left out.
		for(const Vector4f &v : values) data.append(v.v, min(components, 4u));
		set_values(xml, data);
	}

	// The template body is defined here and not in a header, so the key types have to be
	// instantiated explicitly for use elsewhere. A new key type needs a line here and a matching
	// overload above.
	template void MeshStreamDAE::save_animation<Vector3d>(Xml*, Xml*, const String&, const String&, const Map<float64_t, Vector3d>&, const char**, uint32_t) const;
	template void MeshStreamDAE::save_animation<float32_t>(Xml*, Xml*, const String&, const String&, const Map<float64_t, float32_t>&, const char**, uint32_t) const;
	template void MeshStreamDAE::save_animation<Vector3f>(Xml*, Xml*, const String&, const String&, const Map<float64_t, Vector3f>&, const char**, uint32_t) const;
	template void MeshStreamDAE::save_animation<Vector4f>(Xml*, Xml*, const String&, const String&, const Map<float64_t, Vector4f>&, const char**, uint32_t) const;

} // namespace Pelk
