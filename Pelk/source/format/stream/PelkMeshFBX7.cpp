// FBX scene reader: objects, connections, materials, textures, lights and
// cameras. Geometry lives in PelkMeshFBX7Geometry.cpp, animation in
// PelkMeshFBX7Animation.cpp.
#include <cmath>

#include <core/PelkLog.h>
#include <core/PelkStream.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>
#include <math/PelkColor.h>
#include <math/PelkQuaternion.h>

#include "PelkMeshFBX7.h"

namespace Pelk {

	/*
	 */
	MeshStreamFBX7::Geometry::~Geometry() {
		// The record owns its MeshGeometry only while index is Maxu32. Once load_objects() has
		// passed it to mesh.addGeometry(), index holds the returned number and the object must
		// survive this record. Shape geometries never get an index, so they are freed here.
		if(index == Maxu32) delete geometry;
		// create_materials() clears this pointer when it hands the list to the geometry, so what
		// is left here is a list that was never handed over, for example after a load that stopped
		// early.
		delete materials;
	}

	// The mesh receives copies made in create_materials(), so this material stays with the record
	// and is freed with it.
	MeshStreamFBX7::Material::~Material() {
		delete material;
	}

	// Nodes get their own copies in load_connections(); this one serves as the template they are
	// copied from and stays with the record.
	MeshStreamFBX7::Attribute::~Attribute() {
		delete attachment;
	}

	/*
	 */
	MeshStreamFBX7::MeshStreamFBX7() : MeshStream(FormatFBX7) {

	}

	// The bool only selects this overload. Unlike the default constructor it does not pass
	// FormatFBX7 to the base class; instance() uses it to build readers.
	MeshStreamFBX7::MeshStreamFBX7(bool) {

	}

	// Deletes the records a map points to, then empties the map so that no dangling pointers stay
	// behind.
	template <class Type> void MeshStreamFBX7::delete_records(Map<int64_t, Type*> &map) {
		for(auto it = map.begin(); it; ++it) delete it->data;
		map.clear();
	}

	// The maps are the owners of the records. Records also point at each other (a deformer at its
	// clusters, a cluster at its node, a texture at its video), but those links are borrowed, so a
	// record is deleted through its own map and not through a link.
	MeshStreamFBX7::~MeshStreamFBX7() {
		delete_records(nodes);
		delete_records(geometries);
		delete_records(deformers);
		delete_records(clusters);
		delete_records(channels);
		delete_records(materials);
		delete_records(textures);
		delete_records(videos);
		delete_records(animations);
		delete_records(layers);
		delete_records(targets);
		delete_records(curves);
		delete_records(attributes);
	}

	// load() fills the member maps without emptying them first, and object ids are meaningful
	// within one file, so a new reader keeps the records of different files apart.
	MeshStream *MeshStreamFBX7::instance() const {
		return new MeshStreamFBX7(true);
	}

	/*****************************************************************************\
	 *
	 * Properties and names
	 *
	\*****************************************************************************/

	const Fbx *MeshStreamFBX7::get_properties(const Fbx *fbx) {
		// Falls back to the object itself when there is no Properties70 child, so callers can loop
		// over the children of the result without a null check.
		const Fbx *ret = fbx->getChild("Properties70");
		return (ret) ? ret : fbx;
	}

	// A property row holds its name at index 0 and its value from index 4 on, so fewer than five
	// entries means there is no value. A missing value and one that is not a string both give an
	// empty string.
	String MeshStreamFBX7::get_property_string(const Fbx *fbx) {
		if(fbx->getNumProperties() < 5 || !fbx->isPropertyString(4)) return String();
		return fbx->getPropertyString(4);
	}

	// Returns 0 for a missing or non-numeric value, which callers cannot tell apart from a stored
	// 0.
	int64_t MeshStreamFBX7::get_property_numberi(const Fbx *fbx) {
		if(fbx->getNumProperties() < 5 || !fbx->isPropertyNumber(4)) return 0;
		return fbx->getPropertyNumberi64(4);
	}

	float64_t MeshStreamFBX7::get_property_numberf(const Fbx *fbx) {
		if(fbx->getNumProperties() < 5 || !fbx->isPropertyNumber(4)) return 0.0;
		return fbx->getPropertyNumberf64(4);
	}

	// The three components sit at indices 4, 5 and 6, hence the minimum of seven entries. Only the
	// first one has its type checked.
	Vector3d MeshStreamFBX7::get_property_vector3d(const Fbx *fbx) {
		if(fbx->getNumProperties() < 7 || !fbx->isPropertyNumber(4)) return Vector3d(0.0);
		return Vector3d(fbx->getPropertyNumberf64(4), fbx->getPropertyNumberf64(5), fbx->getPropertyNumberf64(6));
	}

	// Same layout as a vector row. The file gives no alpha here, so a color that was read gets
	// alpha 1, while a failed read returns Color(0.0f).
	Color MeshStreamFBX7::get_property_color(const Fbx *fbx) {
		if(fbx->getNumProperties() < 7 || !fbx->isPropertyNumber(4)) return Color(0.0f);
		return Color(fbx->getPropertyNumberf32(4), fbx->getPropertyNumberf32(5), fbx->getPropertyNumberf32(6), 1.0f);
	}

	// Extracts the object name from either of two spellings. Binary files store the name, a zero
	// byte, a byte of value 1 and then the class; text files store "Class::Name". So "Cube", 0, 1,
	// "Model" and "Model::Cube" both give "Cube". Text with neither separator gives an empty
	// string.
	String MeshStreamFBX7::get_name(const String &text) {
		const char *s = text.get();
		uint32_t size = text.size();
		// The search goes by size and not by terminator, because the zero byte in front of the 1
		// would end a C string search too early.
		const char *one = (const char*)memchr(s, 1, size);
		if(one) {
			String ret;
			// Zero bytes are skipped so that the one belonging to the separator does not end up in
			// the name.
			for(const char *c = s; c < one; c++) {
				if(*c) ret.append(*c);
			}
			return ret;
		}
		uint32_t pos = text.find("::");
		if(pos == Maxu32) return String();
		return String(s + pos + 2);
	}

	// Counterpart of get_name() that returns the class part: "Cube", 0, 1, "Model" and
	// "Model::Cube" both give "Model". The load_ methods compare the result with the class they
	// expect, so text without a separator, which gives an empty string, makes them reject the
	// object.
	String MeshStreamFBX7::get_class(const String &text) {
		const char *s = text.get();
		uint32_t size = text.size();
		const char *one = (const char*)memchr(s, 1, size);
		if(one) {
			String ret;
			// The class runs from after the separator to the end of the text or to the next zero
			// byte, whichever comes first.
			for(const char *c = one + 1; c < s + size && *c; c++) ret.append(*c);
			return ret;
		}
		uint32_t pos = text.find("::");
		if(pos == Maxu32) return String();
		return String(s, pos);
	}

	/*****************************************************************************\
	 *
	 * Transforms
	 *
	\*****************************************************************************/

	Matrix4x3d MeshStreamFBX7::get_rotate(const Vector3d &angles, int32_t order) {
		// The order names the axes in the sequence they are applied, while in a product the
		// rightmost factor acts first. That is why each product reads backwards: OrderXYZ turns
		// about X, then Y, then Z, and is written qz * qy * qx.
		Quaterniond qx, qy, qz;
		qx.setRotateX(angles.x);
		qy.setRotateY(angles.y);
		qz.setRotateZ(angles.z);
		Quaterniond q;
		switch(order) {
			case OrderXYZ: q = qz * qy * qx; break;
			case OrderXZY: q = qy * qz * qx; break;
			case OrderYZX: q = qx * qz * qy; break;
			case OrderYXZ: q = qz * qx * qy; break;
			case OrderZXY: q = qy * qx * qz; break;
			case OrderZYX: q = qx * qy * qz; break;
			// The order comes straight from the file, so it can be a number outside the six cases.
			// The rotation is then left out and the rest of the transform still applies.
			default: return Matrix4x3d::identity;
		}
		return Matrix4x3d(q);
	}

	// Builds the local matrix from the FBX transform chain. Each factor is multiplied on the
	// right, so a point meets them in reverse: scaling about its pivot first, then rotation about
	// its pivot, then translation. The sequence must not change, since the factors do not commute.
	// Zero vectors and unit scale are skipped because their factor would be the identity.
	Matrix4x3d MeshStreamFBX7::get_transform(const Vectors &node, int32_t order) {
		const Vector3d zero(0.0);
		Matrix4x3d ret = Matrix4x3d::translate(node.translate);
		if(node.rotate_offset != zero) ret *= Matrix4x3d::translate(node.rotate_offset);
		if(node.rotate_pivot != zero) ret *= Matrix4x3d::translate(node.rotate_pivot);
		// Pre-rotation is in XYZ order whatever the node's own rotation order is; only the main
		// rotation below uses the order argument.
		if(node.rotate_pre != zero) ret *= get_rotate(node.rotate_pre, OrderXYZ);
		if(node.rotate != zero) ret *= get_rotate(node.rotate, order);
		// The chain needs the inverse of the post-rotation. The inverse of an XYZ rotation has
		// negated angles applied in the opposite order, so both changes belong together: for (a,
		// b, c) this yields Rx(-a) * Ry(-b) * Rz(-c), which undoes Rz(c) * Ry(b) * Rx(a).
		if(node.rotate_post != zero) ret *= get_rotate(-node.rotate_post, OrderZYX);
		// Pairs with the positive pivot translation above so that the pivot stays fixed while
		// rotating. With pivot (1, 0, 0) and 90 degrees about Z, the point (1, 0, 0) moves to the
		// origin, is left there by the rotation and is moved back to (1, 0, 0).
		if(node.rotate_pivot != zero) ret *= Matrix4x3d::translate(-node.rotate_pivot);
		if(node.scale_offset != zero) ret *= Matrix4x3d::translate(node.scale_offset);
		if(node.scale_pivot != zero) ret *= Matrix4x3d::translate(node.scale_pivot);
		if(node.scale != Vector3d(1.0)) ret *= Matrix4x3d::scale(node.scale);
		// Closes the scaling pivot the same way: the pivot is moved to the origin before the scale
		// and back after it.
		if(node.scale_pivot != zero) ret *= Matrix4x3d::translate(-node.scale_pivot);
		return ret;
	}

	/*****************************************************************************\
	 *
	 * Load
	 *
	\*****************************************************************************/

	bool MeshStreamFBX7::load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) {
		(void)flags;
		(void)async;
		if(!root.load(stream)) {
			Log::print(Log::Error, "MeshStreamFBX7::load(): can't load fbx\n");
			return false;
		}
		// Header, objects and connections are required and their absence fails the load. Global
		// settings are optional. If a section name is repeated, the last one is used.
		const Fbx *header = nullptr, *settings = nullptr, *objects = nullptr, *connections = nullptr;
		for(const Fbx *child : root.getChildren()) {
			const String &name = child->getName();
			if(name == "FBXHeaderExtension") header = child;
			else if(name == "GlobalSettings") settings = child;
			else if(name == "Objects") objects = child;
			else if(name == "Connections") connections = child;
		}
		if(header == nullptr) {
			Log::print(Log::Error, "MeshStreamFBX7::load(): can't find header\n");
			return false;
		}
		if(objects == nullptr) {
			Log::print(Log::Error, "MeshStreamFBX7::load(): can't find objects\n");
			return false;
		}
		if(connections == nullptr) {
			Log::print(Log::Error, "MeshStreamFBX7::load(): can't find connections\n");
			return false;
		}
		const String &name = stream.getName();
		// The prefix is the file name without its directory, followed by a colon: "art/box.fbx"
		// becomes "box.fbx:". Backslashes are looked for only if the name has no forward slash. An
		// empty result gets no colon. set_texture() puts the prefix in front of the names of
		// embedded images.
		uint32_t slash = name.rfind('/');
		if(slash == Maxu32) slash = name.rfind('\\');
		prefix = (slash == Maxu32) ? name : String(name.get() + slash + 1);
		if(prefix.size()) prefix.append(':');
		// A header without FBXVersion falls back to 0 and is rejected along with the versions
		// below 7000.
		version = header->getPropertyNumberi32("FBXVersion", 0);
		if(version < 7000) {
			Log::printf(Log::Error, "MeshStreamFBX7::load(): unsupported version %u\n", (uint32_t)version);
			return false;
		}

		if(settings) load_settings(settings, mesh);
		// All objects must be loaded before the connections, because connections refer to objects
		// by id and are resolved by looking those ids up in the maps.
		load_objects(objects, mesh);

		// These three kinds of link are collected and handled after the whole connection list has
		// been read. Connections may come in any sequence, so a deformer could still lack
		// clusters, a texture its video or a node its geometry when its own link is met.
		Array<Connection> deformer_list, texture_list, material_list;
		deformer_list.reserve(1024);
		texture_list.reserve(1024);
		material_list.reserve(1024);
		load_connections(connections, deformer_list, texture_list, material_list);

		// load_connections() lists a pair only if both ids are in the maps and the geometry
		// belongs to the mesh, so the lookups below find their records.
		for(const Connection &connection : deformer_list) {
			const Deformer *deformer = deformers[connection.child];
			MeshGeometry *geometry = geometries[connection.parent]->geometry;
			if(deformer->type == "Skin") create_skin(geometry, deformer);
			else if(deformer->type == "BlendShape") create_shape(geometry, deformer);
		}

		// Chooses the material slot from the property the texture is connected to. Textures on
		// properties not named here are ignored. The sequence of the list matters, since
		// set_texture() remembers the names of embedded images for later calls.
		for(const Connection &connection : texture_list) {
			const char *type = nullptr;
			const String &p = connection.property;
			if(p == "Bump" || p == "NormalMap") type = MeshMaterial::TypeNormal;
			else if(p == "EmissiveColor") type = MeshMaterial::TypeEmission;
			else if(p == "AmbientColor") type = MeshMaterial::TypeAmbient;
			else if(p == "DiffuseColor") type = MeshMaterial::TypeDiffuse;
			else if(p == "SpecularColor") type = MeshMaterial::TypeSpecular;
			else if(p == "ShininessExponent") type = MeshMaterial::TypeShininess;
			if(type) set_texture(materials[connection.parent]->material, type, textures[connection.child]);
		}

		// Must come after the texture loop: it copies the materials into the geometries, and
		// parameters added to a record afterwards would not reach those copies.
		create_materials(mesh, material_list);
		create_animations(mesh);

		// Global transforms depend on the parent links, which are complete only after
		// load_connections().
		mesh.createGlobalTransforms(Matrix4x3d::identity);
		for(MeshAnimation *animation : mesh.getAnimations()) animation->optimizeTransforms(1e-6f);
		return true;
	}

	/*
	 */
	void MeshStreamFBX7::load_settings(const Fbx *fbx, Mesh &mesh) {
		// An axis has no usable default, so it starts at -1 and must be found in the file. A
		// missing sign counts as positive.
		int32_t axes[3] = { -1, -1, -1 };
		int32_t signs[3] = { 1, 1, 1 };
		bool has_axes[3] = {};
		static const char *axis_names[3] = { "FrontAxis", "CoordAxis", "UpAxis" };
		static const char *sign_names[3] = { "FrontAxisSign", "CoordAxisSign", "UpAxisSign" };
		for(const Fbx *p : get_properties(fbx)->getChildren()) {
			if(p->getNumProperties() <= 4 || !p->isPropertyString(0)) continue;
			const String &name = p->getPropertyString(0);
			for(uint32_t i = 0; i < 3; i++) {
				if(name == axis_names[i]) {
					axes[i] = p->getPropertyNumberi32(4);
					has_axes[i] = true;
				} else if(name == sign_names[i]) {
					signs[i] = p->getPropertyNumberi32(4);
				}
			}
		}
		Mesh::Axis result[3];
		for(uint32_t i = 0; i < 3; i++) {
			// The basis is set from three valid axes or not at all. One missing or out-of-range
			// axis leaves the mesh's basis as it was.
			if(!has_axes[i] || axes[i] < 0 || axes[i] > 2) return;
			// Maps axis 0 to 2 and its sign onto Mesh::Axis, with positive axes at 1 to 3 and
			// negative ones at 4 to 6. Axis 1 with sign 1 gives 2, and with sign -1 gives 5. This
			// depends on the numbering of that enum.
			result[i] = (Mesh::Axis)(axes[i] + ((signs[i] > 0) ? 1 : 4));
		}
		mesh.setBasis(result[0], result[1], result[2]);
	}

	/*
	 */
	void MeshStreamFBX7::load_objects(const Fbx *objects, Mesh &mesh) {
		// Turns each supported object into a record stored under its id. Links are left for
		// load_connections(). For a repeated id the first loaded object is kept, and the check
		// comes before loading so that no second record is built. A loader that returns null
		// rejects the object, which leaves its id unknown, and connections naming it are then
		// ignored.
		for(const Fbx *fbx : objects->getChildren()) {
			// Needs an integer id, a string with name and class, and a string type. The loaders
			// read properties 1 and 2 without checking them again.
			if(fbx->getNumProperties() < 3 || !fbx->isPropertyNumberi(0) || !fbx->isPropertyString(1) || !fbx->isPropertyString(2)) continue;
			int64_t id = fbx->getPropertyNumberi64(0);
			const String &kind = fbx->getName();
			const String &type = fbx->getPropertyString(2);
			if(kind == "Model") {
				if(nodes.find(id)) continue;
				Node *node = load_node(fbx);
				if(node == nullptr) continue;
				// Nodes enter the mesh in file order, without parents; the hierarchy is built from
				// the connections later.
				node->index = mesh.addNode(node->node, false);
				nodes.append(id, node);
			} else if(kind == "Geometry") {
				if(geometries.find(id)) continue;
				if(type != "Mesh" && type != "Line" && type != "Shape") continue;
				Geometry *geometry = load_geometry(fbx);
				if(geometry == nullptr) continue;
				// Shapes serve as blend shape targets, so they are not added to the mesh. Their
				// index stays Maxu32, which later code tests to tell them from real mesh
				// geometries.
				if(type != "Shape") geometry->index = mesh.addGeometry(geometry->geometry, nullptr, true);
				geometries.append(id, geometry);
			} else if(kind == "Deformer") {
				// Deformer objects are spread over three maps by type, because load_connections()
				// recognizes the role of a link by the map in which an id is found.
				if(type == "Skin" || type == "BlendShape") {
					if(deformers.find(id)) continue;
					Deformer *deformer = load_deformer(fbx);
					if(deformer) deformers.append(id, deformer);
				} else if(type == "Cluster") {
					if(clusters.find(id)) continue;
					Cluster *cluster = load_cluster(fbx);
					if(cluster) clusters.append(id, cluster);
				} else if(type == "BlendShapeChannel") {
					if(channels.find(id)) continue;
					Channel *channel = load_channel(fbx);
					if(channel) channels.append(id, channel);
				}
			} else if(kind == "Material") {
				if(materials.find(id)) continue;
				Material *material = load_material(fbx);
				if(material) materials.append(id, material);
			} else if(kind == "Texture") {
				if(textures.find(id)) continue;
				Texture *texture = load_texture(fbx);
				if(texture) textures.append(id, texture);
			} else if(kind == "Video") {
				if(videos.find(id)) continue;
				Video *video = load_video(fbx);
				if(video) videos.append(id, video);
			} else if(kind == "AnimationStack") {
				if(animations.find(id)) continue;
				Animation *animation = load_animation(fbx);
				if(animation) animations.append(id, animation);
			} else if(kind == "AnimationLayer") {
				if(layers.find(id)) continue;
				Layer *layer = load_layer(fbx);
				if(layer) layers.append(id, layer);
			} else if(kind == "AnimationCurveNode") {
				if(targets.find(id)) continue;
				Target *target = load_target(fbx);
				if(target) targets.append(id, target);
			} else if(kind == "AnimationCurve") {
				if(curves.find(id)) continue;
				Curve *curve = load_curve(fbx);
				if(curve) curves.append(id, curve);
			} else if(kind == "NodeAttribute") {
				// Node attributes of other types are dropped here, so their connections to nodes
				// find nothing and have no effect.
				if(type != "Light" && type != "Camera") continue;
				if(attributes.find(id)) continue;
				Attribute *attribute = load_attribute(fbx);
				if(attribute) attributes.append(id, attribute);
			}
		}
	}

	/*
	 */
	void MeshStreamFBX7::load_connections(const Fbx *connections, Array<Connection> &deformer_list, Array<Connection> &texture_list, Array<Connection> &material_list) {
		// A row holds the link kind, the child id and the parent id. "OO" links two objects, while
		// "OP" links an object to a named property of the parent. The maps that contain the parent
		// and child decide what is done, and pairs that fit no branch are skipped.
		for(const Fbx *fbx : connections->getChildren()) {
			if(fbx->getNumProperties() < 3) continue;
			const String &kind = fbx->getPropertyString(0);
			Connection connection;
			connection.child = fbx->getPropertyNumberi64(1);
			connection.parent = fbx->getPropertyNumberi64(2);
			int64_t child = connection.child, parent = connection.parent;
			if(kind == "OO") {
				auto parent_node = nodes.find(parent);
				if(parent_node) {
					MeshNode *mesh_node = parent_node->data->node;
					if(auto it = nodes.find(child)) {
						// a node never becomes its own ancestor: addChild refuses it with an Error line
						mesh_node->addChild(it->data->node, true);
					} else if(auto it = geometries.find(child)) {
						Geometry *geometry = it->data;
						// A shape is not part of the mesh and cannot be attached to a node.
						if(geometry->index == Maxu32) continue;
						// The geometric transform moves the geometry but is not inherited by child
						// nodes, so it goes on the geometry and is kept out of the node's local
						// transform.
						geometry->geometry->setTransform(Matrix4x3f(parent_node->data->geometric_transform));
						mesh_node->addGeometry(geometry->geometry, true);
					} else if(materials.find(child)) {
						// Deferred because the geometries that take the material are those
						// attached to this node, and they may be connected further down the list.
						material_list.append(connection);
					} else if(auto it = attributes.find(child)) {
						// The node gets a fresh copy, so the same attribute can be connected to
						// several nodes and the record keeps its own attachment.
						mesh_node->addAttachment(new MeshAttachment(it->data->attachment), true);
					}
				} else if(auto it = geometries.find(parent)) {
					// Deformers connected to a shape are left out, since create_skin() and
					// create_shape() are meant to run on geometries in the mesh.
					if(deformers.find(child) && it->data->index != Maxu32) deformer_list.append(connection);
				} else if(auto it = deformers.find(parent)) {
					// Clusters and channels are kept in the order of their connections.
					if(auto c = clusters.find(child)) it->data->clusters.append(c->data);
					else if(auto c = channels.find(child)) it->data->channels.append(c->data);
				} else if(auto it = clusters.find(parent)) {
					if(auto n = nodes.find(child)) it->data->node = n->data;
				} else if(auto it = channels.find(parent)) {
					if(auto g = geometries.find(child)) it->data->geometry = g->data;
				} else if(auto it = textures.find(parent)) {
					if(auto v = videos.find(child)) it->data->video = v->data;
				} else if(auto it = animations.find(parent)) {
					if(auto l = layers.find(child)) it->data->layers.append(l->data);
				} else if(auto it = layers.find(parent)) {
					if(auto t = targets.find(child)) it->data->targets.append(t->data);
				}
			} else if(kind == "OP") {
				// An "OP" row needs a fourth entry, the name of the property on the parent.
				if(fbx->getNumProperties() < 4) continue;
				connection.property = fbx->getPropertyString(3);
				if(materials.find(parent)) {
					if(textures.find(child)) texture_list.append(connection);
				} else if(auto it = nodes.find(parent)) {
					// The property name tells bind_target() which value of the node the target
					// drives.
					if(auto t = targets.find(child)) bind_target(it->data, t->data, connection.property);
				} else if(auto it = targets.find(parent)) {
					if(auto c = curves.find(child)) {
						Target *target = it->data;
						// The curve goes to the slot whose name matches the connection's property.
						// names and curves share the index k, so k is bounded by both the number
						// of names and NumTargets.
						for(uint32_t k = 0; k < target->names.size() && k < NumTargets; k++) {
							if(target->names[k] == connection.property) {
								target->curves[k] = c->data;
								break;
							}
						}
					}
				}
			}
		}
	}

	/*
	 */
	void MeshStreamFBX7::create_materials(Mesh &mesh, const Array<Connection> &material_list) {
		// Gives each geometry copies of the materials connected to its nodes, in connection order,
		// then attaches the pending per-primitive material numbers. The numbers come second
		// because they are checked against the final material count.
		uint32_t num_geometries = mesh.getGeometries().size();
		Array<Set<const Material*>> used(num_geometries);
		for(const Connection &connection : material_list) {
			const Node *node = nodes[connection.parent];
			const Material *material = materials[connection.child];
			for(MeshGeometry *geometry : node->node->getGeometries()) {
				uint32_t index = geometry->getIndex();
				// Accepts only geometries that are really stored in the mesh at their own index,
				// which also keeps the access to used in range.
				if(index >= num_geometries || mesh.getGeometry(index) != geometry) continue;
				// A geometry under several nodes can meet the same material more than once. If two
				// nodes share geometry 0 and both connect to one material, the second pass finds
				// it in used[0] and adds nothing.
				if(used[index].find(material)) continue;
				geometry->addMaterial(new MeshMaterial(material->material), nullptr, true);
				used[index].append(material);
			}
		}
		// per-primitive numbers past the geometry's materials mean no material
		for(auto it = geometries.begin(); it; ++it) {
			Geometry *geometry = it->data;
			if(geometry->materials == nullptr || geometry->index == Maxu32) continue;
			MeshIndices *list = geometry->materials;
			// Detached from the record before the list is handed to the geometry, so that the
			// record's destructor does not delete it as well.
			geometry->materials = nullptr;
			uint32_t num_materials = geometry->geometry->getMaterials().size();
			// The "none" value has to fit the index format: 0xffff for 16-bit lists and Maxu32
			// otherwise. With two materials, the 16-bit numbers 0, 1, 5 become 0, 1, 0xffff.
			// Without materials, every number becomes none.
			uint32_t none = (list->getFormat() == FormatRu16) ? 0xffffu : Maxu32;
			for(uint32_t i = 0; i < list->getSize(); i++) {
				if(list->get(i) >= num_materials) list->set(i, none);
			}
			geometry->geometry->addIndices(list, true);
		}
	}

	/*****************************************************************************\
	 *
	 * Objects
	 *
	\*****************************************************************************/

	MeshStreamFBX7::Node *MeshStreamFBX7::load_node(const Fbx *fbx) {
		// Creates the mesh node and gathers its transform vectors. Properties may come in any
		// order, so the matrices are composed after the loop, when the rotation order and all
		// vectors are known.
		if(get_class(fbx->getPropertyString(1)) != "Model") return nullptr;
		Node *node = new Node();
		node->node = new MeshNode(get_name(fbx->getPropertyString(1)).get());
		Vector3d geometric_translate(0.0), geometric_rotate(0.0), geometric_scale(1.0);
		for(const Fbx *p : get_properties(fbx)->getChildren()) {
			if(p->getNumProperties() < 5 || !p->isPropertyString(0)) continue;
			const String &name = p->getPropertyString(0);
			// The row length separates the kinds of value: five entries hold a scalar, seven hold
			// a vector. Rows of other lengths are ignored.
			if(p->getNumProperties() == 5) {
				if(name == "RotationOrder") node->order = (int32_t)get_property_numberi(p);
				continue;
			}
			if(p->getNumProperties() != 7) continue;
			Vector3d v = get_property_vector3d(p);
			if(name == "Lcl Translation") node->translate = v;
			else if(name == "Lcl Rotation") node->rotate = v;
			else if(name == "Lcl Scaling") node->scale = v;
			else if(name == "RotationOffset") node->rotate_offset = v;
			else if(name == "RotationPivot") node->rotate_pivot = v;
			else if(name == "PreRotation") node->rotate_pre = v;
			else if(name == "PostRotation") node->rotate_post = v;
			else if(name == "ScalingOffset") node->scale_offset = v;
			else if(name == "ScalingPivot") node->scale_pivot = v;
			else if(name == "GeometricTranslation") geometric_translate = v;
			else if(name == "GeometricRotation") geometric_rotate = v;
			else if(name == "GeometricScaling") geometric_scale = v;
		}
		// Takes a copy of the transform vectors as read from the file, so it has to follow the
		// loop. Later changes to the node's own vectors leave the copy alone.
		node->rest = *node;
		node->node->setLocalTransform(get_transform(*node));
		// Composed as translation * rotation * scale, so the scale acts on the geometry first. It
		// is stored on the record, and load_connections() applies it to the geometries.
		node->geometric_transform = Matrix4x3d::translate(geometric_translate);
		if(geometric_rotate != Vector3d(0.0)) node->geometric_transform *= get_rotate(geometric_rotate, node->order);
		if(geometric_scale != Vector3d(1.0)) node->geometric_transform *= Matrix4x3d::scale(geometric_scale);
		return node;
	}

	MeshStreamFBX7::Deformer *MeshStreamFBX7::load_deformer(const Fbx *fbx) {
		if(get_class(fbx->getPropertyString(1)) != "Deformer") return nullptr;
		Deformer *deformer = new Deformer();
		deformer->name = get_name(fbx->getPropertyString(1));
		// Kept because load() chooses between create_skin() and create_shape() by this string.
		deformer->type = fbx->getPropertyString(2);
		return deformer;
	}

	// Reads the affected vertex indices, their weights and the cluster's matrix. The node that
	// drives the cluster is filled in by load_connections().
	MeshStreamFBX7::Cluster *MeshStreamFBX7::load_cluster(const Fbx *fbx) {
		if(get_class(fbx->getPropertyString(1)) != "SubDeformer") return nullptr;
		Cluster *cluster = new Cluster();
		cluster->name = get_name(fbx->getPropertyString(1));
		Array<float64_t> matrix;
		for(const Fbx *child : fbx->getChildren()) {
			if(child->getNumProperties() == 0 || !child->isPropertyArray(0)) continue;
			const String &name = child->getName();
			if(name == "Indexes") child->getPropertyArray(0, cluster->indices);
			else if(name == "Weights") child->getPropertyArray(0, cluster->weights);
			else if(name == "Transform" && child->getPropertyArray(0, matrix) == 16) {
				// The file stores the matrix column by column, while the constructor takes three
				// rows of four values. Row one is therefore m[0], m[4], m[8], m[12], and the
				// translation comes from m[12], m[13], m[14]. The constant last row is dropped. An
				// array of any length other than 16 leaves the transform at its default.
				const float64_t *m = matrix.get();
				cluster->transform = Matrix4x3d(m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13], m[2], m[6], m[10], m[14]);
			}
		}
		return cluster;
	}

	// Reads the channel's full weights and current percentage. The target geometry is linked in
	// load_connections().
	MeshStreamFBX7::Channel *MeshStreamFBX7::load_channel(const Fbx *fbx) {
		if(get_class(fbx->getPropertyString(1)) != "SubDeformer") return nullptr;
		Channel *channel = new Channel();
		channel->name = get_name(fbx->getPropertyString(1));
		for(const Fbx *child : fbx->getChildren()) {
			if(child->getNumProperties() && child->isPropertyArray(0) && child->getName() == "FullWeights") child->getPropertyArray(0, channel->weights);
			else if(child->getName() == "DeformPercent" && child->getNumProperties()) channel->percent = child->getPropertyNumberf64(0);
		}
		return channel;
	}

	MeshStreamFBX7::Material *MeshStreamFBX7::load_material(const Fbx *fbx) {
		if(get_class(fbx->getPropertyString(1)) != "Material") return nullptr;
		// Ties a file property to a material parameter type; color selects between reading three
		// components and reading one number.
		struct Entry {
			const char *property;
			const char *type;
			bool color;
		};
		// Several entries share a type, so a material with both DiffuseColor and DiffuseFactor
		// leads to two TypeDiffuse parameters, one a Color and the other a float.
		static const Entry entries[] = {
			{ "Bump", MeshMaterial::TypeNormal, true },
			{ "NormalMap", MeshMaterial::TypeNormal, true },
			{ "EmissiveColor", MeshMaterial::TypeEmission, true },
			{ "AmbientColor", MeshMaterial::TypeAmbient, true },
			{ "DiffuseColor", MeshMaterial::TypeDiffuse, true },
			{ "SpecularColor", MeshMaterial::TypeSpecular, true },
			{ "ReflectionColor", MeshMaterial::TypeReflective, true },
			{ "TransparentColor", MeshMaterial::TypeTransparent, true },
			{ "BumpFactor", MeshMaterial::TypeNormal, false },
			{ "EmissiveFactor", MeshMaterial::TypeEmission, false },
			{ "AmbientFactor", MeshMaterial::TypeAmbient, false },
			{ "DiffuseFactor", MeshMaterial::TypeDiffuse, false },
			{ "SpecularFactor", MeshMaterial::TypeSpecular, false },
			{ "ReflectionFactor", MeshMaterial::TypeReflectivity, false },
			{ "TransparencyFactor", MeshMaterial::TypeTransparency, false },
			{ "ShininessExponent", MeshMaterial::TypeShininess, false },
		};
		Material *material = new Material();
		material->material = new MeshMaterial(get_name(fbx->getPropertyString(1)).get());
		for(const Fbx *p : get_properties(fbx)->getChildren()) {
			if(p->getNumProperties() < 5 || !p->isPropertyString(0)) continue;
			const String &name = p->getPropertyString(0);
			for(const Entry &entry : entries) {
				if(name != entry.property) continue;
				if(entry.color) material->material->addParameter(entry.type, get_property_color(p));
				else material->material->addParameter(entry.type, (float32_t)get_property_numberf(p));
				// Property names are unique in the table, so the search can stop at the first
				// match.
				break;
			}
		}
		return material;
	}

	// Collects the UV set name, file name and UV placement. Values missing from the file keep the
	// defaults of Texture, and the link to a video is made in load_connections().
	MeshStreamFBX7::Texture *MeshStreamFBX7::load_texture(const Fbx *fbx) {
		if(get_class(fbx->getPropertyString(1)) != "Texture") return nullptr;
		Texture *texture = new Texture();
		texture->name = get_name(fbx->getPropertyString(1));
		for(const Fbx *p : get_properties(fbx)->getChildren()) {
			if(p->getNumProperties() >= 5 && p->isPropertyString(0) && p->getPropertyString(0) == "UVSet") texture->texcoord = get_property_string(p);
		}
		for(const Fbx *child : fbx->getChildren()) {
			const String &name = child->getName();
			if(name == "RelativeFilename" && child->getNumProperties() && child->isPropertyString(0)) texture->filename = child->getPropertyString(0);
			else if(name == "ModelUVTranslation" && child->getNumProperties() >= 2) texture->translate = Vector2d(child->getPropertyNumberf64(0), child->getPropertyNumberf64(1));
			else if(name == "ModelUVScaling" && child->getNumProperties() >= 2) texture->scale = Vector2d(child->getPropertyNumberf64(0), child->getPropertyNumberf64(1));
		}
		return texture;
	}

	MeshStreamFBX7::Video *MeshStreamFBX7::load_video(const Fbx *fbx) {
		if(get_class(fbx->getPropertyString(1)) != "Video") return nullptr;
		Video *video = new Video();
		video->name = get_name(fbx->getPropertyString(1));
		for(const Fbx *child : fbx->getChildren()) {
			const String &name = child->getName();
			if(name == "RelativeFilename" && child->getNumProperties() && child->isPropertyString(0)) video->filename = child->getPropertyString(0);
			else if(name == "Content" && child->getNumProperties() && child->isPropertyData(0)) child->getPropertyData(0, video->blob);
		}
		// Rewinds the blob after it was filled, so that the next reader starts at the first byte.
		// Without a Content entry the blob has size 0, and set_texture() then relies on the file
		// name.
		video->blob.seek(0);
		return video;
	}

	// Builds the template attachment that load_connections() copies for each connected node. The
	// fixed transforms turn the attachment's -Z direction to the direction FBX uses for lights and
	// cameras.
	MeshStreamFBX7::Attribute *MeshStreamFBX7::load_attribute(const Fbx *fbx) {
		if(get_class(fbx->getPropertyString(1)) != "NodeAttribute") return nullptr;
		const String &type = fbx->getPropertyString(2);
		bool light = (type == "Light");
		if(!light && type != "Camera") return nullptr;
		MeshAttachment *attachment = new MeshAttachment(get_name(fbx->getPropertyString(1)).get());
		Attribute *attribute = new Attribute();
		attribute->attachment = attachment;
		if(light) {
			// faces along its -Z, which is the node's -Y
			attachment->setTransform(Matrix4x3f(Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, -1.0f), Vector3f(0.0f, 1.0f, 0.0f), Vector3f(0.0f)));
		} else {
			// Cameras are set to perspective here without consulting the file, whereas a light
			// gets its type from LightType in the loop below.
			attachment->setType(MeshAttachment::TypeCameraPerspective);
			// looks along the node's +X
			attachment->setTransform(Matrix4x3f(Vector3f(0.0f, 0.0f, 1.0f), Vector3f(0.0f, 1.0f, 0.0f), Vector3f(-1.0f, 0.0f, 0.0f), Vector3f(0.0f)));
		}
		for(const Fbx *p : get_properties(fbx)->getChildren()) {
			if(p->getNumProperties() <= 4 || !p->isPropertyString(0)) continue;
			const String &name = p->getPropertyString(0);
			// Light intensity is a percentage in the file and is scaled by 0.01, so 100 becomes
			// 1.0. A LightType other than 0, 1 or 2, or none at all, leaves the type set by the
			// MeshAttachment constructor.
			if(light) {
				if(name == "LightType") {
					int32_t value = p->getPropertyNumberi32(4);
					if(value == 0) attachment->setType(MeshAttachment::TypeLightPoint);
					else if(value == 1) attachment->setType(MeshAttachment::TypeLightGlobal);
					else if(value == 2) attachment->setType(MeshAttachment::TypeLightSpot);
				}
				else if(name == "Color") attachment->addParameter(MeshAttachment::TypeColor, get_property_color(p));
				else if(name == "Intensity") attachment->addParameter(MeshAttachment::TypeIntensity, (float32_t)(get_property_numberf(p) * 0.01));
				else if(name == "InnerAngle") attachment->addParameter(MeshAttachment::TypeInnerAngle, (float32_t)get_property_numberf(p));
				else if(name == "OuterAngle") attachment->addParameter(MeshAttachment::TypeOuterAngle, (float32_t)get_property_numberf(p));
				else if(name == "CastShadows") attachment->addParameter(MeshAttachment::TypeShadow, p->getPropertyNumberi32(4) != 0);
			} else {
				if(name == "FieldOfViewX") attachment->addParameter(MeshAttachment::TypeFovX, p->getPropertyNumberf32(4));
				else if(name == "FieldOfViewY") attachment->addParameter(MeshAttachment::TypeFovY, p->getPropertyNumberf32(4));
				else if(name == "NearPlane") attachment->addParameter(MeshAttachment::TypeZNear, p->getPropertyNumberf32(4));
				else if(name == "FarPlane") attachment->addParameter(MeshAttachment::TypeZFar, p->getPropertyNumberf32(4));
			}
		}
		return attribute;
	}

	/*
	 */
	void MeshStreamFBX7::set_texture(MeshMaterial *material, const char *type, const Texture *texture) {
		// Works on a copy, so the record keeps its original file name when the texture is used by
		// more materials.
		String name = texture->filename;
		for(uint32_t i = 0; i < name.size(); i++) {
			if(name[i] == '\\') name[i] = '/';
		}
		// Embedded image data takes precedence over the file on disk. The data is added first,
		// then its name with the scene prefix: "tex/wood.png" in box.fbx becomes
		// "box.fbx:tex/wood.png". The bare name is remembered for later textures. A texture with
		// neither data nor name adds no parameter.
		if(texture->video && texture->video->blob.getSize()) {
			material->addParameter(type, texture->video->blob);
			if(name.size()) {
				material->addParameter(type, prefix + name);
				texture_names.append(name);
			}
		} else if(name.size()) {
			// A texture without data of its own may share its file name with an image embedded
			// through an earlier call. It then gets the same prefixed name, so both refer to one
			// image; otherwise the plain path is used.
			if(texture_names.find(name)) material->addParameter(type, prefix + name);
			else material->addParameter(type, name);
		}
	}

} // namespace Pelk
