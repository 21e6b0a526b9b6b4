// Usd nodes, their tables and the tree operations.
#include "PelkUsd.h"

#include <core/PelkLog.h>
#include <core/PelkStream.h>

namespace Pelk {

	// Indexed directly by Usd::Type, as getTypeName() does, so the strings must stay in enum
	// order. The array is sized by NumTypes, so leaving an entry out still compiles: later names
	// shift by one and the last slot becomes a null pointer.
	const char *Usd::usd_type_names[NumTypes] = {
		"Unknown", "Attribute", "Connection", "Expression", "Mapper", "MapperArg",
		"Primitive", "PseudoRoot", "Relationship", "RelationshipTarget", "Variant", "VariantSet",
	};

	const char *Usd::usd_specifier_type_names[NumSpecifierTypes] = { "Def", "Over", "Class" };

	const char *Usd::usd_variability_type_names[NumVariabilityTypes] = { "Varying", "Uniform", "Config" };

	const char *Usd::usd_property_type_names[NumPropertyTypes] = {
		"Unknown", "Bool", "UChar", "Int", "UInt", "Int64", "UInt64", "Half", "Float", "Double",
		"String", "Token", "AssetPath", "Matrix2d", "Matrix3d", "Matrix4d",
		"Quateriond", "Quaterionf", "Quaterionh",
		"Vector2d", "Vector2f", "Vector2h", "Vector2i",
		"Vector3d", "Vector3f", "Vector3h", "Vector3i",
		"Vector4d", "Vector4f", "Vector4h", "Vector4i",
		"Dictionary", "TokenListOp", "StringListOp", "PathListOp", "ReferenceListOp",
		"IntListOp", "Int64ListOp", "UIntListOp", "UInt64ListOp", "PathVector", "TokenVector",
		"Specifier", "Permission", "Variability", "VariantSelectionMap", "TimeSamples", "Payload",
		"DoubleVector", "LayerOffsetVector", "StringVector", "ValueBlock", "Value", "UnregisteredValue",
		"UnregisteredValueListOp", "PayloadListOp", "TimeCode",
	};

	// Rows follow PropertyType order. Scalar, vector, matrix and quaternion entries join a shape
	// bit to an element bit: Vector3f is 0x2400, PropertyFlagVector (0x2000) plus
	// PropertyFlagFloat (0x400). Other entries combine traits: PathListOp is 0xC0002, the list op,
	// reference and string bits together. An entry of 0 matches no mask.
	const uint32_t Usd::usd_property_flags[NumPropertyTypes] = {
		0, 0x1008, 0x1010, 0x1020, 0x1040, 0x1080, 0x1100, 0x1200, 0x1400, 0x1800,
		0x2, 0x2, 0x6, 0x4800, 0x4800, 0x4800,
		0x8800, 0x8400, 0x8200,
		0x2800, 0x2400, 0x2200, 0x2020,
		0x2800, 0x2400, 0x2200, 0x2020,
		0x2800, 0x2400, 0x2200, 0x2020,
		0x20000, 0x80002, 0x80002, 0xC0002, 0xC0002,
		0x80000, 0x80000, 0x80000, 0x80000, 0x3, 0x3,
		0, 0, 0, 0x20000, 0x10001, 0x40002,
		0x801, 0x1, 0x3, 0, 0, 0,
		0x80000, 0xC0002, 0,
	};

	// Numbers per element: 9 for Matrix3d, 4 for a quaternion. Zero covers the types without a
	// fixed tuple, and that includes plain scalars such as Float, so code that multiplies by this
	// count must treat 0 separately.
	const uint8_t Usd::usd_property_components[NumPropertyTypes] = {
		0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
		0, 0, 0, 4, 9, 16,
		4, 4, 4,
		2, 2, 2, 2,
		3, 3, 3, 3,
		4, 4, 4, 4,
		0, 0, 0, 0, 0,
		0, 0, 0, 0, 0, 0,
		0, 0, 0, 0, 0, 0,
		0, 0, 0, 0, 0, 0,
		0, 0, 0,
	};

	// Where one name begins another, the longer one comes first: "int64" and "int2" precede "int",
	// and "ColorFloat" precedes "Color". Keep that order when adding names, so that a scan
	// comparing prefixes cannot stop at the shorter one. The null name closes the table.
	const Usd::NameType Usd::usd_property_name_types[77] = {
		{ "string", PropertyTypeString }, { "token", PropertyTypeToken }, { "asset", PropertyTypeAssetPath },
		{ "matrix2d", PropertyTypeMatrix2d }, { "matrix3d", PropertyTypeMatrix3d }, { "matrix4d", PropertyTypeMatrix4d },
		{ "Matrix2d", PropertyTypeMatrix2d }, { "Matrix3d", PropertyTypeMatrix3d }, { "Matrix4d", PropertyTypeMatrix4d },
		{ "quatd", PropertyTypeQuaterniond }, { "quatf", PropertyTypeQuaternionf }, { "quath", PropertyTypeQuaternionh },
		{ "Quatd", PropertyTypeQuaterniond }, { "Quatf", PropertyTypeQuaternionf }, { "Quath", PropertyTypeQuaternionh },
		{ "double2", PropertyTypeVector2d }, { "float2", PropertyTypeVector2f }, { "half2", PropertyTypeVector2h }, { "int2", PropertyTypeVector2i },
		{ "double3", PropertyTypeVector3d }, { "float3", PropertyTypeVector3f }, { "half3", PropertyTypeVector3h }, { "int3", PropertyTypeVector3i },
		{ "double4", PropertyTypeVector4d }, { "float4", PropertyTypeVector4f }, { "half4", PropertyTypeVector4h }, { "int4", PropertyTypeVector4i },
		{ "point3d", PropertyTypeVector3d }, { "point3f", PropertyTypeVector3f }, { "point3h", PropertyTypeVector3h },
		{ "vector3d", PropertyTypeVector3d }, { "vector3f", PropertyTypeVector3f }, { "vector3h", PropertyTypeVector3h },
		{ "normal3d", PropertyTypeVector3d }, { "normal3f", PropertyTypeVector3f }, { "normal3h", PropertyTypeVector3h },
		{ "color3d", PropertyTypeVector3d }, { "color3f", PropertyTypeVector3f }, { "color3h", PropertyTypeVector3h },
		{ "color4d", PropertyTypeVector4d }, { "color4f", PropertyTypeVector4f }, { "color4h", PropertyTypeVector4h },
		{ "texCoord2d", PropertyTypeVector2d }, { "texCoord2f", PropertyTypeVector2f }, { "texCoord2h", PropertyTypeVector2h },
		{ "texCoord3d", PropertyTypeVector3d }, { "texCoord3f", PropertyTypeVector3f }, { "texCoord3h", PropertyTypeVector3h },
		{ "Vec2i", PropertyTypeVector2i }, { "Vec2d", PropertyTypeVector2d }, { "Vec2f", PropertyTypeVector2f }, { "Vec2h", PropertyTypeVector2h },
		{ "Vec3i", PropertyTypeVector3i }, { "Vec3d", PropertyTypeVector3d }, { "Vec3f", PropertyTypeVector3f }, { "Vec3h", PropertyTypeVector3h },
		{ "Vec4i", PropertyTypeVector4i }, { "Vec4d", PropertyTypeVector4d }, { "Vec4f", PropertyTypeVector4f }, { "Vec4h", PropertyTypeVector4h },
		{ "half", PropertyTypeHalf }, { "float", PropertyTypeFloat }, { "double", PropertyTypeDouble },
		{ "int64", PropertyTypeInt64 }, { "uint64", PropertyTypeUInt64 }, { "int", PropertyTypeInt }, { "uint", PropertyTypeUInt },
		{ "bool", PropertyTypeBool }, { "uchar", PropertyTypeUChar },
		{ "ColorFloat", PropertyTypeVector3f }, { "Color", PropertyTypeVector3d }, { "PointFloat", PropertyTypeVector3f },
		{ "PointIndex", PropertyTypeInt }, { "FaceIndex", PropertyTypeInt }, { "FaceIndex", PropertyTypeVector2i }, { "EdgeIndex", PropertyTypeVector2i },
		{ nullptr, PropertyTypeUnknown },
	};

	namespace {

		// pool storage is adopted: the list lets go of it, it is freed with the pool
		void release_list(Array<Usd*> &list) {
			// Storage handed over by reserve_children() or reserve_attributes() belongs to the
			// pool's block allocator, so the list must forget the pointer instead of freeing it.
			if(list.allocator()) list.release();
			else list.init(nullptr, 0, 0);
		}

	} // namespace

	/*
	 */
	Usd::Pool::Pool() {
		usd.init(UsdSize);
		property.init(PropertySize);
	}

	Usd::Pool::~Pool() {
		// The size passed here has to be the size the source buffer was allocated with, so the two
		// fields must change together.
		Allocator::free(source, size);
		source = nullptr;
		// The map owns the nodes it holds. A node stored under two keys would be deleted twice, so
		// each one may appear only once.
		for(auto it = references.begin(); it; ++it) delete it->data;
		references.clear();
		// Token strings are reset to null before their array is released, the same letting go that
		// release_list() applies to adopted storage.
		for(String &token : tokens) token.init(nullptr, 0, 0);
		tokens.release();
		// Only a stream that was added to the total is taken off again, otherwise the shared
		// counter would drift from the number of streams held.
		if(counted) --num_streams;
		delete stream;
		stream = nullptr;
	}

	/*
	 */
	Usd::Usd(Type type) : self((uint64_t)(uintptr_t)this), type(type) {
	}

	// A null parent gives a free-standing root. The duplicate check is skipped because a node
	// under construction cannot be in a list yet. The node lands among the children whatever its
	// type, so attributes have to be attached with addAttribute() instead.
	Usd::Usd(Usd *parent, Type type) : self((uint64_t)(uintptr_t)this), type(type) {
		if(parent) parent->addChild(this, false);
	}

	Usd::~Usd() {
		clear();
	}

	// Tears down from the outside in: leave the parent, drop the subtree, reset the strings, and
	// delete the pool last, because child lists and property records may still point into it until
	// then.
	void Usd::clear() {
		if(parent) {
			Usd *p = parent;
			p->removeChild(this);
			// The parent field shows whether removeChild() found the node, since a successful
			// removal sets it to null. If it is still set, the node was held as an attribute.
			if(parent) p->removeAttribute(this);
			parent = nullptr;
		}
		// Layers are borrowed, so only the list goes away and the layer nodes themselves are not
		// deleted.
		layers.release();
		releaseChildren();
		releaseAttributes();
		name.init(nullptr, 0, 0);
		class_name.init(nullptr, 0, 0);
		for(Property &property : properties) {
			property.name.init(nullptr, 0, 0);
			// The dictionary node belongs to the property record and has no other place that frees
			// it here. Deleting null is harmless for records without one.
			delete property.dictionary;
			property.dictionary = nullptr;
		}
		properties.release();
		if(pool) {
			delete pool;
			pool = nullptr;
		}
	}

	/*
	 */
	Usd *Usd::getRoot(bool pseudo) {
		Usd *node = this;
		// The type test sits inside the loop, so a pseudo root stops the climb only when it has a
		// parent; a node without a parent is returned in either mode. With pseudo set to false the
		// result is the topmost node, which is where the pool is looked up.
		while(node->parent) {
			if(pseudo && node->type == TypePseudoRoot) break;
			node = node->parent;
		}
		return node;
	}

	const Usd *Usd::getRoot(bool pseudo) const {
		return const_cast<Usd*>(this)->getRoot(pseudo);
	}

	/*
	 */
	uint32_t Usd::addLayer(Usd *layer, bool check) {
		PELK_ASSERT(layer != nullptr, "Usd::addLayer(): layer is null");
		// Without the check the same layer can be appended twice, and removeLayer() then takes out
		// one entry per call, starting with the first.
		if(check) {
			uint32_t index = findLayer(layer);
			if(index != Maxu32) return index;
		}
		layers.append(layer);
		return layers.size() - 1;
	}

	bool Usd::removeLayer(Usd *layer) {
		uint32_t index = findLayer(layer);
		if(index == Maxu32) return false;
		layers.remove(index);
		return true;
	}

	uint32_t Usd::findLayer(const Usd *layer) const {
		for(uint32_t i = 0; i < layers.size(); i++) {
			if(layers[i] == layer) return i;
		}
		return Maxu32;
	}

	/*
	 */
	void Usd::reserve_children() {
		// The node must already be linked into its tree. On a detached node getRoot(false) returns
		// the node itself, and without a pool the list is left to allocate on its own.
		Pool *p = getRoot(false)->pool;
		// Only a list that has never had storage may adopt the block. Replacing existing storage
		// would lose it, so both size and capacity must be 0.
		if(p && children.size() == 0 && children.capacity() == 0) children.init(p->usd.allocate(UsdCapacity), UsdCapacity, 0);
	}

	void Usd::reserve_attributes() {
		Pool *p = getRoot(false)->pool;
		if(p && attributes.size() == 0 && attributes.capacity() == 0) attributes.init(p->usd.allocate(UsdCapacity), UsdCapacity, 0);
	}

	// With check set, a child already present keeps its place and its index is returned. Without
	// it the child is taken out and appended again: in a list of three, re-adding the first
	// returns 2 rather than 0.
	uint32_t Usd::addChild(Usd *child, bool check) {
		PELK_ASSERT(child != nullptr, "Usd::addChild(): child is null");
		if(check) {
			uint32_t index = findChild(child);
			if(index != Maxu32) return index;
		}
		// A node has one parent at a time, so it leaves the old one first. Only the old parent's
		// children are searched here, so a node held as an attribute must be detached with
		// removeAttribute() beforehand.
		if(child->parent) child->parent->removeChild(child);
		children.append(child);
		child->parent = this;
		return children.size() - 1;
	}

	bool Usd::removeChild(Usd *child) {
		uint32_t index = findChild(child);
		if(index == Maxu32) return false;
		// The node is unlinked but not deleted, so the caller takes over its ownership. Its lists
		// and properties may still refer to the old layer's pool, so it must not outlive that
		// layer.
		child->parent = nullptr;
		children.remove(index);
		return true;
	}

	void Usd::releaseChildren() {
		for(Usd *child : children) {
			// The back pointer is cleared before the delete. Otherwise the child's own clear()
			// would call removeChild() and alter the list while this loop walks it.
			child->parent = nullptr;
			delete child;
		}
		release_list(children);
	}

	uint32_t Usd::findChild(const Usd *child) const {
		for(uint32_t i = 0; i < children.size(); i++) {
			if(children[i] == child) return i;
		}
		return Maxu32;
	}

	// Names are not forced to be unique by addChild(); with duplicates the lowest index wins.
	uint32_t Usd::findChild(const char *n) const {
		for(uint32_t i = 0; i < children.size(); i++) {
			if(children[i]->name == n) return i;
		}
		return Maxu32;
	}

	uint32_t Usd::addAttribute(Usd *attribute, bool check) {
		PELK_ASSERT(attribute != nullptr, "Usd::addAttribute(): attribute is null");
		if(check) {
			uint32_t index = findAttribute(attribute);
			if(index != Maxu32) return index;
		}
		// Mirrors addChild() for the attribute list: only the old parent's attributes are searched
		// for the node.
		if(attribute->parent) attribute->parent->removeAttribute(attribute);
		attributes.append(attribute);
		attribute->parent = this;
		return attributes.size() - 1;
	}

	bool Usd::removeAttribute(Usd *attribute) {
		uint32_t index = findAttribute(attribute);
		if(index == Maxu32) return false;
		attribute->parent = nullptr;
		attributes.remove(index);
		return true;
	}

	void Usd::releaseAttributes() {
		for(Usd *attribute : attributes) {
			// As in releaseChildren(), a cleared parent keeps the dying node from editing this
			// list during the walk.
			attribute->parent = nullptr;
			delete attribute;
		}
		release_list(attributes);
	}

	uint32_t Usd::findAttribute(const Usd *attribute) const {
		for(uint32_t i = 0; i < attributes.size(); i++) {
			if(attributes[i] == attribute) return i;
		}
		return Maxu32;
	}

	uint32_t Usd::findAttribute(const char *n) const {
		for(uint32_t i = 0; i < attributes.size(); i++) {
			if(attributes[i]->name == n) return i;
		}
		return Maxu32;
	}

	/*
	 */
	Usd *Usd::get_child(const char *path) {
		// A null or empty path resolves to the node itself. "/World/Mesh.points" starts at the
		// nearest pseudo root, or the top node if there is none, then steps through World, Mesh
		// and points.
		Usd *node = this;
		const char *s = (path) ? path : "";
		if(*s == '/') {
			while(node->parent && node->type != TypePseudoRoot) node = node->parent;
			s++;
		}
		while(s[0] == '.' && s[1] == '/') s += 2;
		// Upward steps are honoured only at the start of the path, and going above the topmost
		// node stays there instead of failing.
		while(s[0] == '.' && s[1] == '.' && s[2] == '/') {
			if(node->parent) node = node->parent;
			s += 3;
		}
		StringStack<128> component;
		while(*s) {
			const char *e = s;
			while(*e && *e != '.' && *e != '/') e++;
			// Both '.' and '/' end a component, so a name containing either cannot be reached by
			// path. Empty components, as from a doubled or trailing slash, are skipped.
			component.copy(s, (uint32_t)(e - s));
			if(!component.empty()) {
				// Children are tried before attributes, so a child hides an attribute of the same
				// name. One unresolved component fails the whole lookup with null.
				uint32_t index = node->findChild(component.get());
				if(index != Maxu32) node = node->children[index];
				else {
					index = node->findAttribute(component.get());
					if(index == Maxu32) return nullptr;
					node = node->attributes[index];
				}
			}
			s = (*e) ? e + 1 : e;
		}
		return node;
	}

	// The node's own attributes come first. After that the search goes one way only: through the
	// ancestors when up is set, otherwise through the descendants.
	Usd *Usd::get_attribute(const char *n, bool up) {
		uint32_t index = findAttribute(n);
		if(index != Maxu32) return attributes[index];
		if(up) {
			for(Usd *node = parent; node; node = node->parent) {
				index = node->findAttribute(n);
				if(index != Maxu32) return node->attributes[index];
			}
			return nullptr;
		}
		// depth first over the children without recursion
		ArrayStack<Usd*, 128> stack;
		// Pushed in reverse so that the first child is on top. With children A and B, A is popped
		// first, and its own children are pushed above B, so A's whole subtree is searched before
		// B.
		for(uint32_t i = children.size(); i > 0; i--) stack.append(children[i - 1]);
		while(stack.size()) {
			Usd *node = stack.back();
			stack.removeBack();
			index = node->findAttribute(n);
			if(index != Maxu32) return node->attributes[index];
			for(uint32_t i = node->children.size(); i > 0; i--) stack.append(node->children[i - 1]);
		}
		return nullptr;
	}

	String Usd::getPathName(bool pseudo) const {
		ArrayStack<const Usd*, 128> nodes;
		// The node itself is added without a type test, so a pseudo root asked for its own path
		// still yields '/' and its name. Only ancestors are cut off at the pseudo root.
		nodes.append(this);
		for(const Usd *node = parent; node; node = node->parent) {
			if(pseudo && node->type == TypePseudoRoot) break;
			nodes.append(node);
		}
		String ret;
		for(uint32_t i = nodes.size(); i > 0; i--) {
			const Usd *node = nodes[i - 1];
			// The separator depends on the node that follows it: an attribute points below World
			// and Mesh gives "/World/Mesh.points". Relationships are joined with '/'.
			ret += (node->type == TypeAttribute) ? '.' : '/';
			ret += node->name;
		}
		return ret;
	}

	/*
	 */
	const char *Usd::getTypeName() const {
		// The enum is unsigned, so one upper bound test covers each value that falls outside the
		// table.
		return (type < NumTypes) ? usd_type_names[type] : "Unknown";
	}

	const char *Usd::getSpecifierTypeName() const {
		return (specifier_type < NumSpecifierTypes) ? usd_specifier_type_names[specifier_type] : "Unknown";
	}

	const char *Usd::getVariabilityTypeName() const {
		return (variability_type < NumVariabilityTypes) ? usd_variability_type_names[variability_type] : "Unknown";
	}

	// Looks at this node only: a variant set among its direct children or a selection map among
	// its properties. Deeper descendants are not visited.
	bool Usd::hasVariants() const {
		for(const Usd *child : children) {
			if(child->type == TypeVariantSet) return true;
		}
		for(const Property &property : properties) {
			if(property.type == PropertyTypeVariantSelectionMap) return true;
		}
		return false;
	}

	bool Usd::hasReferences() const {
		for(uint32_t i = 0; i < properties.size(); i++) {
			if(isPropertyReference(i)) return true;
		}
		return false;
	}

	// The record is copied member by member, dictionary pointer included. The source record must
	// not delete that dictionary, since clear() will. Use the returned reference before the next
	// append, which may move the array.
	Usd::Property &Usd::append_property(const Property &property) {
		properties.append(property);
		return properties.back();
	}

} // namespace Pelk
