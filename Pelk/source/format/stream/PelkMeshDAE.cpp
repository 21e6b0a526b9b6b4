// COLLADA stream: the object, the load driver, elements by id, and the node
// hierarchy with its transforms and instances. Library elements are converted
// lazily, when an instance reaches them, and cached by id.
#include <core/PelkLog.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshDAE.h"

namespace Pelk {

	namespace {

		// instance_node copies of one load: at most this many, and at most
		// CopiesPerElement per element of the document
		constexpr uint64_t MaxCopies = 10000000;
		// Each load gets a budget of 16 copies per element, never below MinCopies or above
		// MaxCopies, because nested instance_node links can multiply far beyond the size of the
		// document.
		constexpr uint64_t CopiesPerElement = 16;
		constexpr uint64_t MinCopies = 1024;

	} // namespace

	const MeshStreamDAE::Parameter MeshStreamDAE::light_parameters[NumLightParameters] = {
		{ "quadratic_attenuation", "quadratic_attenuation", nullptr },
		{ "constant_attenuation", "constant_attenuation", nullptr },
		{ "linear_attenuation", "linear_attenuation", nullptr },
		{ "falloff_exponent", "falloff_exponent", nullptr },
		{ "falloff_angle", "falloff_angle", nullptr },
	};

	/*
	 */
	MeshStreamDAE::MeshStreamDAE(const char *name) : MeshStream(FlagLoadSave, name) {

	}

	MeshStreamDAE::MeshStreamDAE() {

	}

	// Entries that load() has set to null are geometries the mesh took over, and deleting null
	// does nothing. Lights and cameras can go too, since nodes receive copies of them and not the
	// cached objects.
	MeshStreamDAE::~MeshStreamDAE() {
		for(auto it = materials.begin(); it; ++it) delete it->data;
		for(auto it = geometries.begin(); it; ++it) delete it->data;
		for(auto it = attributes.begin(); it; ++it) delete it->data;
		for(auto it = cameras.begin(); it; ++it) delete it->data;
		for(auto it = lights.begin(); it; ++it) delete it->data;
	}

	MeshStream *MeshStreamDAE::instance() const {
		return new MeshStreamDAE();
	}

	/*
	 */
	bool MeshStreamDAE::load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) {
		(void)flags;
		(void)async;

		// The tree is a member because references, nodes and instances keep raw pointers into it,
		// so it has to outlive them.
		if(!root.load(stream)) {
			Log::printf(Log::Error, "MeshStreamDAE::load(): can't load xml\n");
			return false;
		}
		if(root.getName() != "COLLADA") {
			Log::printf(Log::Error, "MeshStreamDAE::load(): invalid root node \"%s\"\n", root.getName().get());
			return false;
		}

		// Starts at one for the root element, which load_references() never visits; that call
		// counts each element below it. The total feeds the limits on copies and on animation
		// keys.
		num_elements = 1;
		for(const Xml *child : root.getChildren()) load_references(child);
		// A document of 10 elements would give 160 and is raised to 1024; 100 elements give 1600;
		// 1000000 elements would give 16000000 and are cut to 10000000.
		max_copies = min(MaxCopies, max(MinCopies, num_elements * CopiesPerElement));

		// unit and up axis
		const Xml *asset = root.getChild("asset");
		if(asset && asset->getNumChildren()) {
			const Xml *unit = asset->getChild("unit");
			if(unit == nullptr) Log::printf(Log::Warning, "MeshStreamDAE::load(): unit is not defined\n");
			else meter = unit->getAttribute("meter", 1.0);
			// An asset without up_axis counts as Y_UP, while a document with no asset, or an empty
			// one, leaves the basis of the mesh as it was.
			up_axis = asset->getData("up_axis", String("Y_UP"));
			if(up_axis == "X_UP") mesh.setBasis(Mesh::AxisPZ, Mesh::AxisNY, Mesh::AxisPX);
			else if(up_axis == "Y_UP") mesh.setBasis(Mesh::AxisPZ, Mesh::AxisPX, Mesh::AxisPY);
			else if(up_axis == "Z_UP") mesh.setBasis(Mesh::AxisNY, Mesh::AxisPX, Mesh::AxisPZ);
			else if(!up_axis.empty()) Log::printf(Log::Warning, "MeshStreamDAE::load(): unknown up axis \"%s\"\n", up_axis.get());
		}

		// library nodes live in a mesh of their own, reached by copies
		Mesh library;
		const Xml *library_nodes = root.getChild("library_nodes");
		if(library_nodes && library_nodes->getNumChildren()) {
			for(const Xml *child : library_nodes->getChildren()) {
				if(child->getName() == "node") load_nodes(child, Maxu32, nullptr, library);
			}
			create_nodes(library);
		}
		// Marks the border in the nodes array: entries below it came from library_nodes, entries
		// from it on belong to the scene. create_animation() starts there and subtracts it to
		// number its tracks, so library nodes have to be loaded before scene nodes.
		uint32_t num_nodes = nodes.size();

		// Has to run on each way out once the library mesh may be filled, because that mesh is a
		// local object and goes away on return while the geometries map still refers to the same
		// geometries.
		auto finish = [&]() {
			// the mesh owns the geometries it took; the rest dies with the stream
			for(MeshGeometry *geometry : mesh.getGeometries()) {
				// The map entry is cleared but not removed, so the destructor passes over a
				// geometry that now belongs to the mesh.
				for(auto it = geometries.begin(); it; ++it) {
					if(it->data == geometry) it->data = nullptr;
				}
			}
			// Walks backwards because removeGeometry() shortens the list under the loop. A
			// geometry still in the map is released by the stream's destructor, so the library
			// mesh must let go of it first or it would be deleted twice.
			for(uint32_t i = library.getNumGeometries(); i-- > 0;) {
				MeshGeometry *geometry = library.getGeometry(i);
				for(auto it = geometries.begin(); it; ++it) {
					if(it->data == geometry) library.removeGeometry(geometry);
				}
			}
			// joints driven by library nodes lose them with the library mesh
			for(MeshGeometry *geometry : mesh.getGeometries()) {
				for(MeshJoint *joint : geometry->getJoints()) {
					if(joint->getNode() && joint->getNode()->getMesh() == &library) joint->setNode(nullptr);
				}
			}
		};

		// scene
		const Xml *scene = root.getChild("scene");
		// A document without a scene is not an error: no scene nodes are made, and loading goes on
		// to the animations.
		if(scene && scene->getNumChildren()) {
			const Xml *instance = scene->getChild("instance_visual_scene");
			if(instance == nullptr) {
				Log::printf(Log::Error, "MeshStreamDAE::load(): instance_visual_scene is not defined\n");
				finish();
				return false;
			}
			const Xml *visual_scene = get_reference(instance->getAttribute("url", String::null));
			if(visual_scene == nullptr) {
				Log::printf(Log::Error, "MeshStreamDAE::load(): can't get visual_scene\n");
				finish();
				return false;
			}
			for(const Xml *child : visual_scene->getChildren()) {
				if(child->getName() == "node") load_nodes(child, Maxu32, nullptr, mesh);
			}
			create_nodes(mesh);
		}

		// animations
		const Xml *library_animations = root.getChild("library_animations");
		// Comes after create_nodes() because a channel target is resolved at once, to a transform
		// element or to a morph record that create_nodes() adds. From here on the nodes array and
		// its records must not grow, or the stored target pointers would dangle.
		if(library_animations && library_animations->getNumChildren()) load_animations(library_animations, 0);
		const Xml *clips = root.getChild("library_animation_clips");
		// With no clip library, all loaded animations are merged into one called "default". A clip
		// library that is present but empty gives no animation at all.
		if(clips == nullptr) {
			Array<const Animation*> list;
			// The list holds addresses of map values, so the animations map must stay unchanged
			// while the list is in use.
			for(auto it = animations.begin(); it; ++it) list.append(&it->data);
			if(list.size()) create_animation(list, "default", mesh, num_nodes);
		} else if(clips->getNumChildren()) {
			for(const Xml *clip : clips->getChildren()) {
				if(clip->getName() != "animation_clip") continue;
				ArrayStack<const Animation*, 1024> list;
				for(const Xml *child : clip->getChildren()) {
					if(child->getName() != "instance_animation") continue;
					const String &url = child->getAttribute("url", String::null);
					if(!is_url(url)) {
						Log::printf(Log::Error, "MeshStreamDAE::load(): invalid url \"%s\"\n", url.get());
						continue;
					}
					auto it = animations.find(url.substring(1));
					if(!it) {
						Log::printf(Log::Error, "MeshStreamDAE::load(): can't find \"%s\" animation\n", url.get());
						continue;
					}
					list.append(&it->data);
				}
				const String &name = clip->isAttribute("name") ? clip->getAttribute("name", String::null) : clip->getAttribute("id", String::null);
				// A clip whose references all failed still gets here with an empty list, which
				// create_animation() logs and refuses; the load itself carries on.
				create_animation(list, name.get(), mesh, num_nodes);
			}
		}

		finish();

		mesh.createGlobalTransforms(Matrix4x3d::identity);
		for(MeshAnimation *animation : mesh.getAnimations()) animation->optimizeTransforms(1e-6f);

		return true;
	}

	/*
	 */
	bool MeshStreamDAE::load_references(const Xml *xml) {
		num_elements++;
		uint32_t index = xml->findAttribute("id");
		if(index != Maxu32) {
			const String &id = xml->getAttribute(index);
			// The first element with an id keeps it. A later duplicate is logged and stays
			// unreachable by url, but its children are still registered below.
			if(references.find(id)) Log::printf(Log::Error, "MeshStreamDAE::load_references(): \"%s\" identifier is already defined\n", id.get());
			else references.append(id, xml);
		}
		for(const Xml *child : xml->getChildren()) load_references(child);
		return true;
	}

	bool MeshStreamDAE::is_url(const String &url) {
		// Accepts references within the document: "#a" passes, "#" alone is too short, and
		// "other.dae#a" fails because it doesn't start with the mark.
		return (url.size() > 1 && url[0] == '#');
	}

	const Xml *MeshStreamDAE::get_reference(const String &url) const {
		if(!is_url(url)) {
			Log::printf(Log::Error, "MeshStreamDAE::get_reference(): invalid url \"%s\"\n", url.get());
			return nullptr;
		}
		auto it = references.find(url.substring(1));
		if(!it) {
			Log::printf(Log::Error, "MeshStreamDAE::get_reference(): can't find \"%s\" id\n", url.get());
			return nullptr;
		}
		return it->data;
	}

	const Xml *MeshStreamDAE::get_identifier(const Xml *scope, const String &sid) const {
		// Searches depth first, testing a child before its descendants, so a deep match under an
		// earlier child wins over a direct match further on. The scope element itself is not
		// tested.
		for(const Xml *child : scope->getChildren()) {
			if(child->getAttribute("sid", String::null) == sid) return child;
			const Xml *ret = get_identifier(child, sid);
			if(ret) return ret;
		}
		return nullptr;
	}

	/*
	 */
	bool MeshStreamDAE::load_nodes(const Xml *xml, uint32_t index, MeshNode *parent, Mesh &mesh) {
		// mesh_nodes and nodes grow together here, so one index serves both: nodes[i] holds what
		// was read for mesh_nodes[i]. Code that looks up a node in either array depends on this
		// pairing.
		MeshNode *mesh_node = new MeshNode(&mesh, parent, nullptr);
		mesh_node->setName(xml->getAttribute("name", String::null).get());
		mesh_nodes.append(mesh_node);

		uint32_t k = nodes.size();
		{
			// The reference is confined to this block because recursion appends to nodes and may
			// move its storage. Later code fetches nodes[k] again by index for the same reason.
			Node &node = nodes.append();
			node.id = xml->getAttribute("id", String::null);
			node.sid = xml->getAttribute("sid", String::null);
			node.parent = index;
		}
		if(index != Maxu32) nodes[index].children.append(k);

		for(const Xml *child : xml->getChildren()) {
			const String &name = child->getName();
			if(name == "matrix" || name == "translate" || name == "rotate" || name == "scale") {
				Transform transform;
				transform.sid = child->getAttribute("sid", String::null);
				transform.type = name;
				// A matrix is read as its first 12 values, three rows of four; its last row is not
				// kept. The unread part of data stays zero.
				uint32_t size = (name == "matrix") ? 12 : (name == "rotate") ? 4 : 3;
				child->getData(transform.data, size);
				Node &node = nodes[k];
				// Elements multiply in document order, so the last one listed acts on a point
				// first: translate by 1 followed by scale by 2 takes x = 3 to 2 * 3 + 1 = 7.
				node.transform = node.transform * get_transform(transform);
				// The separate elements are kept beside the product so that an animation can
				// overwrite one of them and get_transform() can multiply the whole list again.
				node.transforms.append(transform);
				mesh_node->setLocalTransform(node.transform);
			} else if(name == "instance_node" || name == "instance_geometry" || name == "instance_controller" || name == "instance_camera" || name == "instance_light") {
				// Instances are just recorded here and resolved in create_nodes(), because an
				// instance_node may refer to a node that has not been read yet.
				Instance instance;
				instance.url = child->getAttribute("url", String::null);
				instance.xml = child;
				Node &node = nodes[k];
				if(name == "instance_node") node.node_instances.append(instance);
				else if(name == "instance_geometry") node.geometry_instances.append(instance);
				else if(name == "instance_controller") node.controller_instances.append(instance);
				else if(name == "instance_camera") node.camera_instances.append(instance);
				else node.light_instances.append(instance);
			} else if(name == "node") {
				if(!load_nodes(child, k, mesh_node, mesh)) return false;
			}
		}
		return true;
	}

	/*
	 */
	Matrix4x3d MeshStreamDAE::get_transform(const Transform &transform) {
		const float64_t *d = transform.data;
		if(transform.type == "matrix") return Matrix4x3d(d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
		if(transform.type == "translate") return Matrix4x3d::translate(Vector3d(d[0], d[1], d[2]));
		// a zero axis turns nothing (normalising it would give NaN)
		if(transform.type == "rotate") return (d[0] == 0.0 && d[1] == 0.0 && d[2] == 0.0) ? Matrix4x3d::identity : Matrix4x3d::rotate(Vector3d(d[0], d[1], d[2]), d[3]);
		if(transform.type == "scale") return Matrix4x3d::scale(Vector3d(d[0], d[1], d[2]));
		Log::printf(Log::Warning, "MeshStreamDAE::get_transform(): unknown transform \"%s\"\n", transform.type.get());
		return Matrix4x3d::identity;
	}

	Matrix4x3d MeshStreamDAE::get_transform(const Node &node) {
		// A node without transform elements has nothing to multiply, and its stored matrix is
		// still the identity it started with.
		if(node.transforms.size() == 0) return node.transform;
		Matrix4x3d ret = get_transform(node.transforms[0]);
		for(uint32_t i = 1; i < node.transforms.size(); i++) ret = ret * get_transform(node.transforms[i]);
		return ret;
	}

	/*
	 */
	MeshNode *MeshStreamDAE::get_node(const String &url) {
		if(!is_url(url)) {
			Log::printf(Log::Error, "MeshStreamDAE::get_node(): invalid url \"%s\"\n", url.get());
			return nullptr;
		}
		const char *id = url.get() + 1;
		// Ids are searched through the whole array before any sid is tried, so an id match on a
		// late node beats a sid match on an early one.
		for(uint32_t i = 0; i < nodes.size(); i++) {
			if(nodes[i].id == id) return mesh_nodes[i];
		}
		for(uint32_t i = 0; i < nodes.size(); i++) {
			if(nodes[i].sid == id) return mesh_nodes[i];
		}
		Log::printf(Log::Error, "MeshStreamDAE::get_node(): can't find \"%s\" node\n", url.get());
		return nullptr;
	}

	/*
	 */
	void MeshStreamDAE::create_nodes(Mesh &mesh) {
		// Covers the whole array, so the scene pass visits the library nodes again. That moves
		// their geometries from the library mesh into the scene's mesh before copies are made from
		// them.
		for(uint32_t i = 0; i < nodes.size(); i++) {
			MeshNode *mesh_node = mesh_nodes[i];
			for(uint32_t j = 0; j < nodes[i].geometry_instances.size(); j++) {
				const Instance &instance = nodes[i].geometry_instances[j];
				MeshGeometry *geometry = get_geometry(instance.url, false);
				if(geometry == nullptr) {
					Log::printf(Log::Error, "MeshStreamDAE::create_nodes(): can't get \"%s\" geometry instance\n", instance.url.get());
					continue;
				}
				load_material(instance.xml, geometry);
				// into the mesh first: moving it from the library mesh takes it off that mesh's nodes
				mesh.addGeometry(geometry, nullptr, true);
				mesh_node->addGeometry(geometry, true);
			}
			for(uint32_t j = 0; j < nodes[i].controller_instances.size(); j++) {
				const String url = nodes[i].controller_instances[j].url;
				const Xml *xml = nodes[i].controller_instances[j].xml;
				MeshGeometry *geometry = get_controller(url);
				if(geometry == nullptr) {
					Log::printf(Log::Error, "MeshStreamDAE::create_nodes(): can't get \"%s\" controller instance\n", url.get());
					continue;
				}
				load_material(xml, geometry);
				// into the mesh first: moving it from the library mesh takes it off that mesh's nodes
				mesh.addGeometry(geometry, nullptr, true);
				mesh_node->addGeometry(geometry, true);
				// morph weight records along the controller chain; each link once
				String key = url;
				// The depth limit ends the walk even if sources form a loop. With two controllers
				// there are at most three lookups; in a plain chain the third finds no controller
				// and breaks out.
				for(uint32_t depth = 0; depth <= controllers.size(); depth++) {
					auto it = controllers.find(key);
					if(!it) break;
					const Controller &controller = it->data;
					if(controller.type == "morph" && !controller.target.empty()) {
						// Morph weights are stored as a Transform record so that a channel can
						// drive them like a transform element: load_animation() finds the record
						// by its sid, and create_animation() reads the weights back from data.
						Transform &transform = nodes[i].controllers.append();
						transform.sid = controller.target;
						transform.type = "morph";
						mesh_node->setMorphTransform(controller.morph);
					}
					key = controller.source;
				}
			}
			for(const Instance &instance : nodes[i].light_instances) {
				MeshAttachment *light = get_light(instance.url);
				if(light == nullptr) {
					Log::printf(Log::Error, "MeshStreamDAE::create_nodes(): can't get \"%s\" light instance\n", instance.url.get());
					continue;
				}
				// The node gets its own copy, so several nodes can use one light while the cached
				// original stays with the stream.
				mesh_node->addAttachment(new MeshAttachment(light), true);
			}
			for(const Instance &instance : nodes[i].camera_instances) {
				MeshAttachment *camera = get_camera(instance.url);
				if(camera == nullptr) {
					Log::printf(Log::Error, "MeshStreamDAE::create_nodes(): can't get \"%s\" camera instance\n", instance.url.get());
					continue;
				}
				mesh_node->addAttachment(new MeshAttachment(camera), true);
			}
		}
		// A second pass, because a copy takes over the geometries of its source: those must be
		// attached to every node before the first copy is made.
		for(uint32_t i = 0; i < nodes.size(); i++) {
			// taken out first: an instance reached again from a copy is not made twice
			Array<Instance> instances;
			instances.swap(nodes[i].node_instances);
			for(const Instance &instance : instances) {
				MeshNode *node = get_node(instance.url);
				if(node == nullptr) {
					Log::printf(Log::Error, "MeshStreamDAE::create_nodes(): can't get \"%s\" node instance\n", instance.url.get());
					continue;
				}
				create_node(node, mesh_nodes[i], mesh, 0);
			}
		}
	}

	void MeshStreamDAE::create_node(MeshNode *node, MeshNode *parent, Mesh &mesh, uint32_t depth) {
		// If the node to copy is the new parent or lies above it, the copy would contain itself
		// and never end. The walk up the parents refuses that instance and leaves the rest of the
		// tree alone.
		for(const MeshNode *ancestor = parent; ancestor; ancestor = ancestor->getParent()) {
			if(ancestor == node) {
				Log::printf(Log::Error, "MeshStreamDAE::create_node(): recursive \"%s\" node instance\n", node->getName().get());
				return;
			}
		}
		if(num_copies >= max_copies) {
			// The counter moves past the limit on the first refusal, so the message appears once:
			// with a limit of 1024 the call that finds 1024 logs, and those that find 1025 or more
			// return silently.
			if(num_copies++ == max_copies) Log::printf(Log::Error, "MeshStreamDAE::create_node(): too many node instances\n");
			return;
		}
		num_copies++;

		MeshNode *copy = new MeshNode(&mesh, parent, node->getName().get());
		copy->setLocalTransform(node->getLocalTransform());

		// Nodes that are themselves copies have no entry in nodes, so the lookup gives Maxu32 and
		// there are no instances left to expand for them.
		uint32_t j = mesh_nodes.findIndex(node);
		if(j != Maxu32 && nodes[j].node_instances.size()) {
			Array<Instance> instances;
			instances.swap(nodes[j].node_instances);
			for(const Instance &instance : instances) {
				MeshNode *found = get_node(instance.url);
				if(found == nullptr) {
					Log::printf(Log::Error, "MeshStreamDAE::create_node(): can't get \"%s\" node instance\n", instance.url.get());
					continue;
				}
				// Expanded below the source node and not below the copy, so the child snapshot
				// taken further down includes the result, and later copies of the same source find
				// it already in place.
				create_node(found, node, mesh, depth + 1);
			}
		}

		// Source and copy share the same geometry object; copying a node does not duplicate its
		// mesh data.
		for(MeshGeometry *geometry : node->getGeometries()) {
			mesh.addGeometry(geometry, nullptr, true);
			copy->addGeometry(geometry, true);
		}
		// a snapshot: copies made below node while walking are not walked
		Array<MeshNode*> children;
		children.copy(node->getChildren());
		for(MeshNode *child : children) create_node(child, copy, mesh, depth + 1);
	}

} // namespace Pelk
