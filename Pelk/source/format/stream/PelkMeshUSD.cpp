// USD stream: the object, the load driver, the prim walk with its handler
// table, and the scene graph (Xform, Scope, PointInstancer) with static and
// time-sampled transforms, node animation and skinning transforms.
#include <core/PelkLog.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>
#include <math/PelkQuaternion.h>

#include "PelkMeshUSD.h"

namespace Pelk {

	/*
	 */
	MeshStreamUSD::MeshStreamUSD(const InitializerList<const char*> &names, const InitializerList<uint32_t> &magics) : MeshStream(FlagLoadSave, names, magics) {

	}

	// Passes neither names nor magics to the base class. instance() builds its objects this way.
	MeshStreamUSD::MeshStreamUSD() {

	}

	// The stream owns what animations, skeletons and materials point to and deletes it here. The
	// nodes table is merely cleared, because its MeshNode pointers were created for the mesh given
	// to load() and must outlive this object.
	MeshStreamUSD::~MeshStreamUSD() {
		geometry_counter.clear();
		for(Animation *animation : animations) delete animation;
		animations.clear();
		for(auto it = skeletons.begin(); it; ++it) delete it->data;
		skeletons.clear();
		for(auto it = materials.begin(); it; ++it) delete it->data;
		materials.clear();
		geometries.clear();
		nodes.clear();
		archive.close();
		prefix.clear();
		root.clear();
	}

	// load() fills the member tables and does not empty them first, so a new object gives a load
	// tables without entries from an earlier one.
	MeshStream *MeshStreamUSD::instance() const {
		return new MeshStreamUSD();
	}

	/*
	 */
	bool MeshStreamUSD::load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) {
		(void)flags;
		(void)async;

		// The mesh may already hold nodes. load_instances() subtracts this count, so that just the
		// nodes added by this load count against max_nodes.
		first_node = mesh.getNumNodes();

		// texture names of a package are prefixed by the model's name
		String name = stream.getName().basename().extension(nullptr);
		prefix = name;
		// An empty name leaves the prefix empty instead of a lone colon.
		if(!prefix.empty()) prefix += ':';

		// A package is opened as a zip archive and root is read from it. The archive is a member
		// and stays open until the destructor closes it; other extensions are read straight from
		// the stream.
		if(stream.getName().extension().lower() == "usdz") {
			if(!archive.open(stream, "zip", nullptr)) {
				Log::printf(Log::Error, "MeshStreamUSD::load(): can't open archive\n");
				return false;
			}
			if(!root.load(archive)) {
				Log::printf(Log::Error, "MeshStreamUSD::load(): can't load usd\n");
				return false;
			}
		} else if(!root.load(stream)) {
			Log::printf(Log::Error, "MeshStreamUSD::load(): can't load usd\n");
			return false;
		}

		// up axis
		String up_axis = root.getPropertyString("upAxis");
		// The third argument is the up axis and the three cases are cyclic shifts of X, Y, Z, so
		// handedness is the same in each. Another or missing value leaves the basis of the mesh as
		// it was.
		if(up_axis == "X") mesh.setBasis(Mesh::AxisPY, Mesh::AxisPZ, Mesh::AxisPX);
		else if(up_axis == "Y") mesh.setBasis(Mesh::AxisPZ, Mesh::AxisPX, Mesh::AxisPY);
		else if(up_axis == "Z") mesh.setBasis(Mesh::AxisPX, Mesh::AxisPY, Mesh::AxisPZ);

		// composed stage
		{
			Usd tree(Usd::TypeUnknown);
			Usd::Variants variants;
			tree.merge(&root, variants);
			load_node(&tree, mesh, nullptr);
			tree.discard();
		}

		// node animation
		if(animations) {
			// Skeletal animations take precedence: when there are some, the time samples gathered
			// in nodes are not turned into an animation of their own.
			for(const Animation *animation : animations) create_animation(animation, mesh);
		} else {
			float64_t fps = root.getPropertyNumberf64("timeCodesPerSecond");
			// Samples are in time codes and become seconds counted from startTimeCode. With 24
			// codes per second and a start of 1, code 25 gives (25 - 1) / 24 = 1 second. A missing
			// or non-positive rate falls back to FramesPerSecond and avoids a division by zero.
			float64_t ifps = (fps > 0.0) ? 1.0 / fps : 1.0 / (float64_t)FramesPerSecond;
			float64_t start = root.getPropertyNumberf64("startTimeCode");
			MeshAnimation *animation = new MeshAnimation(&mesh, name.get());
			bool samples = false;
			for(auto it = nodes.begin(); it; ++it) {
				const Node &node = it->data;
				// Entries without a mesh node have nothing to animate.
				if(node.node == nullptr) continue;
				for(uint32_t i = 0; i < node.times.size(); i++) {
					animation->setTransform((node.times[i] - start) * ifps, node.node->getIndex(), node.transforms[i], 1e-6f);
					samples = true;
				}
			}
			// A scene without transform samples gets no empty animation.
			if(!samples) delete animation;
		}

		// Has to come after the whole tree is loaded and before the loop below, which reads the
		// global transforms of both geometry and skeleton nodes.
		mesh.createGlobalTransforms(Matrix4x3d::identity);

		// skinning transforms
		for(auto it = geometries.begin(); it; ++it) {
			const Geometry &geometry = it->data;
			// Both the geometry and its skeleton need a node, since the transform is built from
			// their two global transforms. Unskinned geometries stop here.
			if(geometry.geometry == nullptr || geometry.skeleton == nullptr || geometry.node == nullptr || geometry.skeleton->node == nullptr) continue;
			// Two nodes with the same global transform cancel out and give the identity.
			const Matrix4x3d transform = geometry.node->getGlobalTransform() * inverse(geometry.skeleton->node->getGlobalTransform());
			geometry.geometry->setJointITransform(Matrix4x3f(transform));
		}

		return true;
	}

	/*
	 */
	void MeshStreamUSD::load_node(const Usd *usd, Mesh &mesh, MeshNode *parent) {
		// Recursive walk over the composed prims. An unknown entry is dropped with all below it,
		// while the pseudo root makes no node and hands its children the parent it was given.
		if(usd->isUnknown()) return;
		if(usd->isPseudoRoot()) {
			for(const Usd *child : usd->getChildren()) load_node(child, mesh, parent);
			return;
		}
		// What is not a prim is logged, but its children are still loaded under the same parent.
		if(!usd->isPrimitive()) {
			Log::printf(Log::Error, "MeshStreamUSD::load_node(): unknown node %s %s %s\n", Usd::usd_type_names[usd->getType()], usd->getClassName().get(), usd->getName().get());
			for(const Usd *child : usd->getChildren()) load_node(child, mesh, parent);
			return;
		}

		using Handler = MeshNode *(MeshStreamUSD::*)(const Usd*, Mesh&, MeshNode*);
		// One prim type: its class name, the method that builds its node, and whether load_node()
		// goes on into the children. A null handler skips the prim and its subtree without a
		// message.
		struct Entry {
			const char *name;
			Handler handler;
			// the handler's node takes the prim's children
			bool walk;
		};
		// Names are compared whole and the first match wins. The empty name catches prims defined
		// without a type, which are treated as Xform.
		static const Entry handlers[] = {
			{ "", &MeshStreamUSD::load_xform, true },
			{ "Xform", &MeshStreamUSD::load_xform, true },
			{ "Scope", &MeshStreamUSD::load_scope, true },
			{ "PointInstancer", &MeshStreamUSD::load_instancer, true },
			{ "SkelRoot", &MeshStreamUSD::load_skelroot, false },
			{ "Skeleton", &MeshStreamUSD::load_skeleton, true },
			{ "SkelAnimation", &MeshStreamUSD::load_animation, true },
			{ "Mesh", &MeshStreamUSD::load_mesh, true },
			{ "Cube", &MeshStreamUSD::load_primitive, true },
			{ "Sphere", &MeshStreamUSD::load_primitive, true },
			{ "DistantLight", &MeshStreamUSD::load_light, false },
			{ "SphereLight", &MeshStreamUSD::load_light, false },
			{ "DomeLight", &MeshStreamUSD::load_light, false },
			{ "DiskLight", &MeshStreamUSD::load_light, false },
			{ "RectLight", &MeshStreamUSD::load_light, false },
			{ "CylinderLight", &MeshStreamUSD::load_light, false },
			{ "Camera", &MeshStreamUSD::load_camera, false },
			{ "Shader", nullptr, false },
			{ "Material", nullptr, false },
		};

		const String &class_name = usd->getClassName();
		for(const Entry &entry : handlers) {
			if(class_name != entry.name) continue;
			if(entry.handler == nullptr) return;
			MeshNode *node = (this->*entry.handler)(usd, mesh, parent);
			// A handler that has walked the children itself returns null, as load_instancer() does
			// once its prototypes are read. Walking them again here would create the nodes twice.
			if(entry.walk && node) {
				for(const Usd *child : usd->getChildren()) load_node(child, mesh, node);
			}
			return;
		}

		Log::printf(Log::Error, "MeshStreamUSD::load_node(): unknown node %s %s %s\n", Usd::usd_type_names[usd->getType()], class_name.get(), usd->getName().get());
		// An unknown type makes no node, so its children hang from the nearest loaded ancestor and
		// its own transform is not applied.
		for(const Usd *child : usd->getChildren()) load_node(child, mesh, parent);
	}

	/*
	 */
	namespace {

		constexpr uint32_t OperationSize = 64;

		// the names of "xformOpOrder", empty when it has no readable default value
		bool get_order(const Usd *usd, Array<String> &names) {
			uint32_t index = usd->findAttribute("xformOpOrder");
			if(index == Maxu32) return false;
			const Usd *order = usd->getAttribute(index);
			uint32_t property = order->getDefaultProperty(Usd::PropertyTypeUnknown);
			if(property == Maxu32) return false;
			return (order->getPropertyArray(property, names, 0) != 0);
		}

		// removes the inverse marker
		String get_operation(const String &name, bool &invert) {
			// The marker is 8 characters long: "!invert!xformOp:translate:pivot" becomes
			// "xformOp:translate:pivot" with invert set.
			invert = name.begins("!invert!");
			return (invert) ? name.substring(8) : name;
		}

		// Multiplies on the right, so the operation listed last acts on a point first. With
		// translate (5, 0, 0) then scale 2, the point (1, 0, 0) goes to 2 and then to 7 on X. A
		// pivot and its inverted twin cancel around the operations between them.
		Matrix4x3d apply(const Matrix4x3d &transform, const Matrix4x3d &operation, bool invert) {
			return (invert) ? transform * inverse(operation) : transform * operation;
		}

	} // namespace

	// Static transform: the product of the operations in xformOpOrder, from their default values.
	// An operation that can't be read is logged and left out while the rest still apply; without
	// an order the result is the identity.
	Matrix4x3d MeshStreamUSD::load_xform(const Usd *usd) {
		Matrix4x3d ret = Matrix4x3d::identity;
		ArrayStack<String, OperationSize> names;
		if(!get_order(usd, names)) return ret;
		ArrayStack<float64_t, OperationSize> values;
		for(const String &order_name : names) {
			bool invert = false;
			String name = get_operation(order_name, invert);
			if(!name.begins("xformOp:")) {
				Log::printf(Log::Error, "MeshStreamUSD::load_xform(): invalid operation \"%s\"\n", name.get());
				continue;
			}
			const Usd *attribute = usd->getAttribute(name.get(), false);
			if(attribute == nullptr) {
				Log::printf(Log::Error, "MeshStreamUSD::load_xform(): can't get \"%s\" attribute\n", name.get());
				continue;
			}
			uint32_t property = attribute->getDefaultProperty(Usd::PropertyTypeUnknown);
			if(property == Maxu32 || attribute->getPropertyArray(property, values, 0) == 0) {
				Log::printf(Log::Error, "MeshStreamUSD::load_xform(): can't get \"%s\" property\n", name.get());
				continue;
			}
			ret = apply(ret, get_transform(name.substring(8), values), invert);
		}
		return ret;
	}

	// Time-sampled transform: fills node.times and node.transforms with one full matrix per sample
	// time. Unlike the static overload it gives up at the first bad operation, because a partial
	// product would be wrong at all times. Both arrays are touched only after the checks have
	// passed, so false leaves them as they were.
	bool MeshStreamUSD::load_xform(const Usd *usd, Node &node) {
		ArrayStack<String, OperationSize> names;
		if(!get_order(usd, names)) return false;

		// One entry of xformOpOrder with its values. For a sampled operation, values holds
		// components numbers per time, one time after another; otherwise it holds a single set and
		// times stays empty.
		struct Operation {
			String name;
			bool invert = false;
			const Usd *attribute = nullptr;
			uint32_t property = Maxu32;
			bool sampled = false;
			Array<float64_t> times;
			Array<float64_t> values;
			uint32_t components = 0;
		};
		Array<Operation> operations;
		operations.resize(names.size());
		bool sampled = false;
		for(uint32_t i = 0; i < names.size(); i++) {
			Operation &operation = operations[i];
			String name = get_operation(names[i], operation.invert);
			if(!name.begins("xformOp:")) return false;
			operation.attribute = usd->getAttribute(name.get(), false);
			if(operation.attribute == nullptr) return false;
			operation.name = name;
			// Time samples win over a default value when an attribute has both.
			operation.property = operation.attribute->findProperty(Usd::PropertyTypeTimeSamples);
			if(operation.property != Maxu32) operation.sampled = sampled = true;
			else operation.property = operation.attribute->getDefaultProperty(Usd::PropertyTypeUnknown);
			if(operation.property == Maxu32) return false;
		}
		// Nothing moves, so node.times stays empty and load() adds no keys for this node.
		if(!sampled) return true;

		// every sample time, ascending and once
		Map<float64_t, bool> times;
		for(Operation &operation : operations) {
			const Usd *attribute = operation.attribute;
			// a scalar has no components but one value
			operation.components = max(attribute->getPropertyComponents(operation.property), 1u);
			if(operation.sampled) {
				if(attribute->getPropertyTimes(operation.property, operation.times) == 0) {
					Log::printf(Log::Error, "MeshStreamUSD::load_xform(): can't get \"%s\" times property\n", operation.name.get());
					return false;
				}
				if(attribute->getPropertyArray(operation.property, operation.values, Maxu32) == 0) {
					Log::printf(Log::Error, "MeshStreamUSD::load_xform(): can't get \"%s\" samples property\n", operation.name.get());
					return false;
				}
				// Guarantees that the pointers a and b below stay inside values. The product is
				// formed in 64 bits so that it can't wrap and match by accident.
				if(operation.values.size() != (uint64_t)operation.components * operation.times.size()) {
					Log::printf(Log::Error, "MeshStreamUSD::load_xform(): invalid number of %s components %u\n", operation.name.get(), operation.components);
					return false;
				}
				// The map merges the times of all sampled operations. A translation at 0 and 10
				// with a rotation at 0 and 5 gives matrices at 0, 5 and 10.
				for(float64_t time : operation.times) times.append(time, true);
			} else {
				// An unsampled operation is constant and must hold exactly one set of values.
				attribute->getPropertyArray(operation.property, operation.values, 0);
				if(operation.values.size() != operation.components) {
					Log::printf(Log::Error, "MeshStreamUSD::load_xform(): invalid number of %s components %u\n", operation.name.get(), operation.components);
					return false;
				}
			}
		}

		ArrayStack<float64_t, OperationSize> values;
		node.times.reserve(times.size());
		node.transforms.reserve(times.size());
		for(auto it = times.begin(); it; ++it) {
			float64_t time = it->key;
			Matrix4x3d transform = Matrix4x3d::identity;
			for(const Operation &operation : operations) {
				uint32_t components = operation.components;
				if(!operation.sampled) {
					transform = apply(transform, get_transform(operation.name.substring(8), operation.values), operation.invert);
					continue;
				}
				// Finds the two samples around time. Past the last one both indices are the last,
				// and with next at 0 both are the first, so the end values are held instead of
				// extrapolated.
				uint32_t next = operation.times.nextIndex(time);
				uint32_t prev = 0;
				if(next == Maxu32) prev = next = operation.times.size() - 1;
				else prev = (next) ? next - 1 : 0;
				float64_t t0 = operation.times[prev], t1 = operation.times[next];
				// For samples at 0 and 10, time 4 gives k = 0.4. Equal times give 0, which avoids
				// dividing by zero when prev and next are the same sample.
				float64_t k = (t0 < t1) ? (time - t0) / (t1 - t0) : 0.0;
				const float64_t *a = operation.values.get() + (size_t)components * prev;
				const float64_t *b = operation.values.get() + (size_t)components * next;
				values.resize(components);
				// Blending matrix elements one by one would shear and shrink a rotation, so a full
				// matrix goes through lerp() of matrices.
				if(components == 16) {
					// decomposed blend, put back in the value order
					Matrix4x3d m = lerp(get_matrix(a), get_matrix(b), k);
					for(uint32_t c = 0; c < 4; c++) {
						// The reverse of get_matrix(): element (r, c) goes back to v[c * 4 + r],
						// so the translation lands in values 12 to 14 and get_transform() can read
						// the result like stored data.
						for(uint32_t r = 0; r < 3; r++) values[c * 4 + r] = m.m[r * 4 + c];
						values[c * 4 + 3] = (c == 3) ? 1.0 : 0.0;
					}
				} else {
					for(uint32_t c = 0; c < components; c++) values[c] = a[c] + (b[c] - a[c]) * k;
				}
				transform = apply(transform, get_transform(operation.name.substring(8), values), operation.invert);
			}
			node.times.append(time);
			node.transforms.append(transform);
		}
		return true;
	}

	/*
	 */
	MeshNode *MeshStreamUSD::load_xform(const Usd *usd, Mesh &mesh, MeshNode *parent) {
		// load_scope() creates and registers the node and collects its samples; this adds the
		// static transform, which a plain Scope does not get.
		MeshNode *node = load_scope(usd, mesh, parent);
		node->setLocalTransform(load_xform(usd));
		return node;
	}

	MeshNode *MeshStreamUSD::load_scope(const Usd *usd, Mesh &mesh, MeshNode *parent) {
		MeshNode *node = new MeshNode(&mesh, parent, usd->getName().get());
		// Keyed by getSelf(), the same key load_instances() uses to find the node of a prototype.
		Node &entry = nodes.append(usd->getSelf(), Node())->data;
		entry.node = node;
		// The result can be ignored: on failure the entry simply has no times and the node stays
		// unanimated.
		load_xform(usd, entry);
		return node;
	}

	/*
	 */
	namespace {

		// Size of a subtree, the node itself included, so never 0.
		uint32_t get_num_nodes(const MeshNode *node) {
			uint32_t ret = 1;
			for(const MeshNode *child : node->getChildren()) ret += get_num_nodes(child);
			return ret;
		}

		// Climbs from descendant to the root through the parents. The node counts as its own
		// ancestor.
		bool is_self_or_ancestor(const MeshNode *node, const MeshNode *descendant) {
			for(; descendant; descendant = descendant->getParent()) {
				if(descendant == node) return true;
			}
			return false;
		}

		// The same test on prims. load_instances() needs both, since it checks the prim tree and
		// the node tree separately.
		bool is_self_or_ancestor(const Usd *usd, const Usd *descendant) {
			for(; descendant; descendant = descendant->getParent()) {
				if(descendant == usd) return true;
			}
			return false;
		}

		// the default value of an attribute looked up under the prim; empty when missing or unreadable
		template <class T> void get_array(const Usd *usd, const char *name, Array<T> &values) {
			// Cleared first, so a failed read can't leave old values behind. Callers take an empty
			// array as an attribute that is not given.
			values.clear();
			const Usd *attribute = usd->getAttribute(name, false);
			if(attribute == nullptr) return;
			uint32_t property = attribute->getDefaultProperty(Usd::PropertyTypeUnknown);
			if(property != Maxu32) attribute->getPropertyArray(property, values, 0);
		}

	} // namespace

	// Limit on the nodes of one load, checked before each clone. Being static, a change applies to
	// all streams.
	uint64_t MeshStreamUSD::max_nodes = MeshStreamUSD::MaxNodes;

	// Returns the node when the prototypes can't be read, which lets load_node() load the children
	// as in a plain Xform. On success the children are loaded here and null is returned.
	MeshNode *MeshStreamUSD::load_instancer(const Usd *usd, Mesh &mesh, MeshNode *parent) {
		MeshNode *node = load_scope(usd, mesh, parent);

		// prototype paths
		const Usd *attribute = usd->getAttribute("prototypes", false);
		if(attribute == nullptr) {
			Log::printf(Log::Error, "MeshStreamUSD::load_instancer(): can't get prototypes attribute\n");
			return node;
		}
		Array<String> prototypes;
		uint32_t property = attribute->getDefaultProperty(Usd::PropertyTypeUnknown);
		if(property == Maxu32 || attribute->getPropertyArray(property, prototypes, 0) == 0) {
			Log::printf(Log::Error, "MeshStreamUSD::load_instancer(): can't get prototypes property\n");
			return node;
		}

		// the prototypes are loaded with the children, before the instances
		for(const Usd *child : usd->getChildren()) load_node(child, mesh, node);
		// Needs the nodes entries that the loop above has just created.
		load_instances(usd, mesh, node, prototypes);
		return nullptr;
	}

	// Places one prototype per instance under node. The first use of a prototype moves its loaded
	// node and later uses add clones.
	void MeshStreamUSD::load_instances(const Usd *usd, Mesh &mesh, MeshNode *node, const Array<String> &prototypes) {
		// instances
		ArrayStack<int32_t, 1024> indices;
		ArrayStack<float64_t, 1024> positions;
		ArrayStack<float64_t, 1024> orientations;
		ArrayStack<float64_t, 1024> scales;
		get_array(usd, "protoIndices", indices);
		get_array(usd, "positions", positions);
		get_array(usd, "orientations", orientations);
		get_array(usd, "scales", scales);
		// The shortest given array sets the count, and a missing array sets no limit. With 30
		// position values (10 instances) and 8 indices, 8 instances are placed. Maxu32 left at the
		// end means that none of the four was given.
		uint32_t num_instances = Maxu32;
		if(indices) num_instances = min(num_instances, indices.size());
		if(positions) num_instances = min(num_instances, positions.size() / 3);
		if(orientations) num_instances = min(num_instances, orientations.size() / 4);
		if(scales) num_instances = min(num_instances, scales.size() / 3);
		if(num_instances == Maxu32) {
			Log::printf(Log::Error, "MeshStreamUSD::load_instancer(): can't get instance attributes %u %u %u %u\n", indices.size(), positions.size(), orientations.size(), 0u);
			return;
		}

		// prototype nodes
		ArrayStack<MeshNode*, 256> prototype_nodes;
		ArrayStack<uint32_t, 256> counters;
		ArrayStack<uint32_t, 256> sizes;
		prototype_nodes.resize(prototypes.size());
		counters.resize(prototypes.size());
		sizes.resize(prototypes.size());
		String prefix_name = usd->getName() + "/";
		for(uint32_t i = 0; i < prototypes.size(); i++) {
			prototype_nodes[i] = nullptr;
			counters[i] = 0;
			sizes[i] = 0;
			const String &path = prototypes[i];
			const Usd *prototype = usd->getChild(path.get());
			if(prototype == nullptr) {
				// The path may be absolute while children are looked up relative to this prim. For
				// prim "Trees", "/World/Trees/Proto/Oak" has "Trees/" at 7, and the text from 7 +
				// 6 on is "Proto/Oak".
				uint32_t pos = path.find(prefix_name.get());
				if(pos != Maxu32) prototype = usd->getChild(path.substring(pos + prefix_name.size()).get());
			}
			if(prototype == nullptr) {
				Log::printf(Log::Error, "MeshStreamUSD::load_instancer(): can't get \"%s\" child\n", path.get());
				continue;
			}
			auto it = nodes.find(prototype->getSelf());
			// an instancer can't place itself or its ancestors inside itself
			if(!it || it->data.node == nullptr || is_self_or_ancestor(prototype, usd) || is_self_or_ancestor(it->data.node, node)) {
				Log::printf(Log::Error, "MeshStreamUSD::load_instancer(): can't find \"%s\" prototype\n", path.get());
				continue;
			}
			// Slots that failed above stay null, so the indices still match the prototypes array
			// and the instances of a bad prototype are skipped.
			prototype_nodes[i] = it->data.node;
			// Stays correct while clones are added: they go under node, and the test above keeps
			// node out of the prototype's subtree.
			sizes[i] = get_num_nodes(it->data.node);
		}

		for(uint32_t i = 0; i < num_instances; i++) {
			uint32_t slot = 0;
			// The cast turns a negative index into a huge one, so a single comparison covers both
			// ends of the range. Without a usable index the slot stays 0.
			if(indices && (uint32_t)indices[i] < prototypes.size()) slot = (uint32_t)indices[i];
			if(slot >= prototype_nodes.size() || prototype_nodes[slot] == nullptr) continue;
			Vector3d position(0.0);
			Quaterniond rotation = Quaterniond::identity;
			Vector3d scale(1.0);
			if(positions) position = Vector3d(positions[i * 3 + 0], positions[i * 3 + 1], positions[i * 3 + 2]);
			if(orientations) rotation = Quaterniond(orientations[i * 4 + 0], orientations[i * 4 + 1], orientations[i * 4 + 2], orientations[i * 4 + 3]);
			if(scales) scale = Vector3d(scales[i * 3 + 0], scales[i * 3 + 1], scales[i * 3 + 2]);
			Matrix4x3d transform;
			transform.setComponents(position, rotation, scale);
			// The loaded prototype serves as the first instance, its own local transform being
			// replaced. Three instances of one prototype therefore need two clones.
			if(counters[slot]++ == 0) {
				prototype_nodes[slot]->setLocalTransform(transform);
				continue;
			}
			// Checked before cloning, with the whole subtree counted, so the limit is not
			// overshot. Nested instancers multiply: a prototype that already holds 1000 instances
			// adds over 1000 nodes each time it is placed.
			if((uint64_t)mesh.getNumNodes() - first_node + sizes[slot] > max_nodes) {
				Log::printf(Log::Error, "MeshStreamUSD::load_instancer(): too many instances\n");
				break;
			}
			MeshNode *clone = prototype_nodes[slot]->clone(&mesh);
			clone->setLocalTransform(transform);
			node->addChild(clone, false);
		}
	}

	/*
	 */
	Matrix4x3d MeshStreamUSD::get_transform(const String &name, const Array<float64_t> &values) {
		// Names arrive without "xformOp:" and are matched by their beginning, so a suffix as in
		// "translate:pivot" does no harm. The number of values must fit as well; otherwise the
		// operation ends in the message at the bottom.
		uint32_t size = values.size();
		const float64_t *v = values.get();
		if(name.begins("transform") && size == 16) return get_matrix(v);
		if(name.begins("translate") && size == 3) return Matrix4x3d::translate(v[0], v[1], v[2]);
		static const char *const rotations[] = { "rotateXYZ", "rotateXZY", "rotateYXZ", "rotateYZX", "rotateZXY", "rotateZYX" };
		if(size == 3) {
			for(const char *rotation : rotations) {
				if(!name.begins(rotation)) continue;
				// rotateABC turns about A first: q = qC * qB * qA
				Quaterniond q[3];
				for(uint32_t i = 0; i < 3; i++) {
					// The letters after "rotate" give the order, while the angles are stored as x,
					// y, z whatever the order. "rotateZXY" gives axes 2, 0, 1, reads v[2], v[0],
					// v[1] and returns qY * qX * qZ.
					uint32_t axis = (uint32_t)(rotation[6 + i] - 'X');
					if(axis == 0) q[i].setRotateX(v[0]);
					else if(axis == 1) q[i].setRotateY(v[1]);
					else q[i].setRotateZ(v[2]);
				}
				return Matrix4x3d(q[2] * q[1] * q[0]);
			}
		}
		if(size == 1) {
			if(name.begins("rotateX")) return Matrix4x3d::rotateX(v[0]);
			if(name.begins("rotateY")) return Matrix4x3d::rotateY(v[0]);
			if(name.begins("rotateZ")) return Matrix4x3d::rotateZ(v[0]);
		}
		if(name.begins("scale") && size == 3) return Matrix4x3d::scale(v[0], v[1], v[2]);
		if(name.begins("orient") && size == 4) return Matrix4x3d(Quaterniond(v[0], v[1], v[2], v[3]));
		Log::printf(Log::Error, "MeshStreamUSD::get_transform(): unknown operation \"%s\" with %u arguments\n", name.get(), size);
		// The identity leaves the caller's product unchanged, so the other operations still count.
		return Matrix4x3d::identity;
	}

	// Transposes 16 values whose translation is in v[12] to v[14] into rows that end with the
	// translation. The constant column v[3], v[7], v[11], v[15] is dropped.
	Matrix4x3d MeshStreamUSD::get_matrix(const float64_t *v) {
		return Matrix4x3d(v[0], v[4], v[8], v[12], v[1], v[5], v[9], v[13], v[2], v[6], v[10], v[14]);
	}

	// Reads six numbers, the minimum corner and then the maximum. Another count is logged and
	// gives a default-constructed box. The attribute must not be null.
	BoundBoxf MeshStreamUSD::get_bound_box(const Usd *attribute) {
		ArrayStack<float32_t, 6> values;
		uint32_t property = attribute->getDefaultProperty(Usd::PropertyTypeUnknown);
		if(property == Maxu32 || attribute->getPropertyArray(property, values, 0) != 6) {
			Log::printf(Log::Error, "MeshStreamUSD::get_bound_box(): can't get extent property\n");
			return BoundBoxf();
		}
		return BoundBoxf(Vector3f(values[0], values[1], values[2]), Vector3f(values[3], values[4], values[5]));
	}

} // namespace Pelk
