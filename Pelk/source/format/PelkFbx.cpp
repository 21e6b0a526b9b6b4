/*
 * Holds FBX documents as trees of nodes with typed properties, reads them from binary records or
 * ASCII text, and writes them back as binary. A binary load places names, child lists and property
 * payloads in a pool owned by the node that was loaded, so a subtree that leaves that document
 * must first copy its storage. Loading clears the node before it reads and again when a binary
 * load fails, so no partial tree remains. Compressed arrays stay compressed until a getter decodes
 * them or save writes them out as they are. Saving puts out records depth first with blank offsets
 * and fills these in at the end, so the target stream must be able to seek.
 */
#include <algorithm>
#include <cstring>

#include <zlib.h>

#include <core/PelkBlob.h>
#include <core/PelkFile.h>
#include <core/PelkLog.h>
#include <core/PelkMap.h>
#include <core/PelkSource.h>
#include <core/PelkStream.h>
#include <math/PelkScalar.h>

#include "PelkDocument.h"
#include "PelkFbx.h"
#include "PelkParser.h"

// records and arrays are read and written as host words
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "Fbx: little-endian host");

namespace Pelk {

	using Document::forget;
	using Document::own;
	using FbxTree = DocumentTree<Fbx>;

	/*****************************************************************************\
	 *
	 * Construction
	 *
	\*****************************************************************************/

	Fbx::Property &Fbx::Property::operator=(const Property &property) {
		// Without this test a self-assignment would drop the string and the payload before copying
		// from them.
		if(&property == this) return *this;
		type = property.type;
		memcpy(&i64, &property.i64, sizeof(i64));
		// what stands on document storage is shared, the rest copied
		forget(string);
		// An allocator marks storage the source owns, which is copied. Storage without one is
		// shared, so such a copy depends on the document's pool until own_storage replaces it.
		if(property.string.allocator() || property.string.empty()) string = property.string;
		else string.init(const_cast<String&>(property.string));
		data.init(nullptr, 0, 0);
		if(property.data.allocator() || property.data.empty()) data.copy(property.data.get(), property.data.size());
		else data.init(const_cast<uint8_t*>(property.data.get()), property.data.size(), property.data.size());
		return *this;
	}

	Fbx::Fbx() {
	}

	Fbx::Fbx(const char *name) : name(name) {
	}

	Fbx::Fbx(const String &name) : name(name) {
	}

	// The new node is in no list yet, so the check for an existing child is skipped. A parent
	// deletes the children it still holds, so a node made this way has to come from new unless it
	// is destroyed before its parent.
	Fbx::Fbx(Fbx *parent) {
		if(parent) parent->addChild(this, false);
	}

	Fbx::Fbx(Fbx *parent, const char *name) : name(name) {
		if(parent) parent->addChild(this, false);
	}

	Fbx::Fbx(Fbx *parent, const String &name) : name(name) {
		if(parent) parent->addChild(this, false);
	}

	Fbx::~Fbx() {
		clear();
	}

	// The order matters. The node leaves its parent's list first, so no pointer to it remains
	// there; then children, name and properties go while the pool they may stand on still exists;
	// the pool is freed last. The node can be filled again afterwards.
	void Fbx::clear() {
		if(parent) parent->unlink(this);
		parent = nullptr;
		delete_children();
		forget(name);
		// an owned block destroys its properties; pool slots die with the pool
		properties.init(nullptr, 0, 0);
		if(pool) {
			Allocator::free(pool->source, pool->size);
			delete pool;
			pool = nullptr;
		}
	}

	/*****************************************************************************\
	 *
	 * Tree
	 *
	\*****************************************************************************/

	void Fbx::unlink(Fbx *child) {
		uint32_t index = children.findIndex(child);
		// Maxu32 is the index of a child that was not found.
		if(index != Maxu32) children.remove(index, 1);
	}

	void Fbx::delete_children() {
		// a hand-built tree may be of any depth: no recursion
		ArrayStack<Fbx*, 256> stack;
		if(children.size()) stack.append(children.get(), children.size());
		// The list is emptied before any node is deleted, so the stack alone holds the nodes from
		// here on.
		children.init(nullptr, 0, 0);
		while(stack.size()) {
			Fbx *node = stack.back();
			stack.resize(stack.size() - 1);
			// Children move to the stack before their node is deleted, so its destructor finds an
			// empty list and does not recurse. For B with child C, B is popped, C pushed, B
			// deleted, and C is popped next.
			if(node->children.size()) stack.append(node->children.get(), node->children.size());
			node->children.init(nullptr, 0, 0);
			// The parent may already be deleted at this point. With a null pointer the
			// destructor's clear does not try to unlink from it.
			node->parent = nullptr;
			delete node;
		}
	}

	// Gives a subtree its own copies of everything that may stand on a pool: names, child lists,
	// property blocks and payloads. It has to run while the pool is still alive, since it copies
	// from there. An explicit stack keeps deep trees from exhausting the call stack.
	void Fbx::own_storage() {
		ArrayStack<Fbx*, 256> stack;
		stack.append(this);
		while(stack.size()) {
			Fbx *node = stack.back();
			stack.resize(stack.size() - 1);
			own(node->name);
			Document::ownArray(node->children);
			// the property block first: its copies still share the payloads
			Document::ownArray(node->properties);
			for(Property &property : node->properties) {
				own(property.string);
				Document::ownArray(property.data);
			}
			if(node->children.size()) stack.append(node->children.get(), node->children.size());
		}
	}

	uint32_t Fbx::setParent(Fbx *p, bool check) {
		if(p == parent) return Maxu32;
		if(p) return p->addChild(this, check);
		// A null p that differs from parent means that parent is set, so it can be used without a
		// test. The node then belongs to the caller.
		parent->removeChild(this);
		return Maxu32;
	}

	// Takes ownership of child and returns its index, or Maxu32 when child is null or would close
	// a cycle. With check set, a node already in this list keeps its place; without it, the node
	// is taken out and appended at the end.
	uint32_t Fbx::addChild(Fbx *child, bool check) {
		PELK_ASSERT(child, "Fbx::addChild(): child is null");
		if(child == nullptr) return Maxu32;
		if(check && child->parent == this) return children.findIndex(child);
		// only a node with children can be above this one
		if((child == this || child->children.size()) && FbxTree::isSelfOrAncestor(this, child)) {
			Log::print(Log::Error, "Fbx::addChild(): child is an ancestor\n");
			return Maxu32;
		}
		if(child->parent) {
			// a move inside one document keeps sharing its storage
			Fbx *old = child->parent;
			old->unlink(child);
			child->parent = nullptr;
			const Fbx *root = FbxTree::root(old);
			// Names and payloads may stand on the old document's pool, which can be freed before
			// this tree. They are copied when the roots differ, while the old pool is still there.
			if(root->pool && root != FbxTree::root(this)) child->own_storage();
		}
		children.append(child);
		child->parent = this;
		return children.size() - 1;
	}

	bool Fbx::removeChild(Fbx *child) {
		uint32_t index = children.findIndex(child);
		if(index == Maxu32) return false;
		children.remove(index, 1);
		// Cleared so that the node's destructor does not go back to a list that no longer holds
		// it.
		child->parent = nullptr;
		// the caller owns the node now, and it may outlive this document
		if(FbxTree::root(this)->pool) child->own_storage();
		return true;
	}

	void Fbx::releaseChildren() {
		// Deletes the nodes with all that is below them. To keep a node, take it out with
		// removeChild instead.
		delete_children();
	}

	uint32_t Fbx::findChild(const Fbx *child) const {
		return children.findIndex(child);
	}

	// Returns the first match in list order; later children of the same name have to be reached by
	// index.
	uint32_t Fbx::findChild(const char *name) const {
		for(uint32_t i = 0; i < children.size(); i++) {
			if(children[i]->name == name) return i;
		}
		return Maxu32;
	}

	Fbx *Fbx::getChild(const char *name) {
		uint32_t index = findChild(name);
		return (index == Maxu32) ? nullptr : children[index];
	}

	const Fbx *Fbx::getChild(const char *name) const {
		uint32_t index = findChild(name);
		return (index == Maxu32) ? nullptr : children[index];
	}

	const Array<Fbx*> &Fbx::getChildren(const char *name) const {
		const Fbx *child = getChild(name);
		// When no child has this name, the node's own children are returned, not an empty list.
		// Test with getChild where the difference matters.
		return (child) ? child->children : children;
	}

	/*****************************************************************************\
	 *
	 * Properties
	 *
	\*****************************************************************************/

	const char *Fbx::getPropertyTypeName(Type type) {
		// Indexed by Type, so the names must keep the order of the enum, as must the codes in
		// Writer::write_property.
		static const char *fbx_type_names[NumTypes] = {
			"Unknown", "String", "Data", "Numberb8", "Numberu8", "Numberi16", "Numberi32", "Numberi64",
			"Numberf32", "Numberf64", "Arrayb8", "Arrayu8", "Arrayi32", "Arrayi64", "Arrayf32", "Arrayf64",
		};
		return (type < NumTypes) ? fbx_type_names[type] : fbx_type_names[TypeUnknown];
	}

	// The common start of the addProperty overloads: a cleared property at the end of the list.
	// The value is zeroed because the setters fill in only part of it. Use the reference before
	// another property is added, since the list may grow.
	Fbx::Property &Fbx::add_property(Type type) {
		// a kept slot may hold an earlier property
		Property &property = properties.append();
		forget(property.string);
		property.data.init(nullptr, 0, 0);
		property.type = type;
		property.i64 = 0;
		return property;
	}

	uint32_t Fbx::addProperty(const char *str) {
		add_property(TypeString).string = str;
		return properties.size() - 1;
	}

	uint32_t Fbx::addProperty(const String &str) {
		add_property(TypeString).string = str;
		return properties.size() - 1;
	}

	uint32_t Fbx::addProperty(const void *data, uint32_t size) {
		Property &property = add_property(TypeData);
		// The bytes are copied, so the caller keeps its own buffer.
		property.data.copy((const uint8_t*)data, size);
		property.size = size;
		return properties.size() - 1;
	}

	uint32_t Fbx::addProperty(uint8_t value) {
		add_property(TypeNumberu8).u8 = value;
		return properties.size() - 1;
	}

	uint32_t Fbx::addProperty(int16_t value) {
		add_property(TypeNumberi16).i16 = value;
		return properties.size() - 1;
	}

	uint32_t Fbx::addProperty(int32_t value) {
		add_property(TypeNumberi32).i32 = value;
		return properties.size() - 1;
	}

	uint32_t Fbx::addProperty(int64_t value) {
		add_property(TypeNumberi64).i64 = value;
		return properties.size() - 1;
	}

	uint32_t Fbx::addProperty(float value) {
		add_property(TypeNumberf32).f32 = value;
		return properties.size() - 1;
	}

	uint32_t Fbx::addProperty(double value) {
		add_property(TypeNumberf64).f64 = value;
		return properties.size() - 1;
	}

	// A nonzero capacity says that values already holds compressed data of that many bytes, while
	// size still counts elements. For 1000 floats packed into 700 bytes, 700 bytes are copied and
	// encoding is 1; with capacity 0 the raw 4000 bytes are copied and encoding is 0.
	uint32_t Fbx::add_array(Type type, const void *values, uint32_t size, uint32_t width, uint32_t capacity) {
		Property &property = add_property(type);
		if(capacity) {
			property.data.copy((const uint8_t*)values, capacity);
			property.encoding = 1;
		} else {
			// The product is formed in 64 bits, because 0x20000000 doubles would wrap to 0 in 32.
			uint64_t bytes = (uint64_t)size * width;
			PELK_ASSERT(bytes < Maxu32, "Fbx::addProperty(): invalid size");
			property.data.copy((const uint8_t*)values, (uint32_t)bytes);
			property.encoding = 0;
		}
		property.size = size;
		return properties.size() - 1;
	}

	uint32_t Fbx::addProperty(const uint8_t *values, uint32_t size, uint32_t capacity) {
		return add_array(TypeArrayu8, values, size, 1, capacity);
	}

	uint32_t Fbx::addProperty(const int32_t *values, uint32_t size, uint32_t capacity) {
		return add_array(TypeArrayi32, values, size, 4, capacity);
	}

	uint32_t Fbx::addProperty(const int64_t *values, uint32_t size, uint32_t capacity) {
		return add_array(TypeArrayi64, values, size, 8, capacity);
	}

	uint32_t Fbx::addProperty(const float *values, uint32_t size, uint32_t capacity) {
		return add_array(TypeArrayf32, values, size, 4, capacity);
	}

	uint32_t Fbx::addProperty(const double *values, uint32_t size, uint32_t capacity) {
		return add_array(TypeArrayf64, values, size, 8, capacity);
	}

	// The index is used as given here and in the other getters by index; the overloads that take a
	// name check it through find_property. A property of another type gives the null string.
	const String &Fbx::getPropertyString(uint32_t index) const {
		const Property &property = properties[index];
		return (property.type == TypeString) ? property.string : String::null;
	}

	uint32_t Fbx::getPropertyDataSize(uint32_t index) const {
		const Property &property = properties[index];
		return (property.type == TypeData) ? property.size : 0;
	}

	const uint8_t *Fbx::getPropertyData(uint32_t index) const {
		const Property &property = properties[index];
		return (property.type == TypeData) ? property.data.get() : nullptr;
	}

	bool Fbx::getPropertyData(uint32_t index, Stream &stream) const {
		const Property &property = properties[index];
		if(property.type != TypeData) return false;
		return (stream.write(property.data.get(), property.data.size()) == property.data.size());
	}

	// Floating-point values saturate at the limits of the type. Strings, data and arrays give 0,
	// which cannot be told from a stored 0.
	int64_t Fbx::getPropertyNumberi64(uint32_t index) const {
		const Property &property = properties[index];
		switch(property.type) {
			case TypeNumberb8:
			case TypeNumberu8: return property.u8;
			case TypeNumberi16: return property.i16;
			case TypeNumberi32: return property.i32;
			case TypeNumberi64: return property.i64;
			case TypeNumberf32: return toIntegerSaturated<int64_t>(property.f32);
			case TypeNumberf64: return toIntegerSaturated<int64_t>(property.f64);
			default: return 0;
		}
	}

	int32_t Fbx::getPropertyNumberi32(uint32_t index) const {
		const Property &property = properties[index];
		switch(property.type) {
			case TypeNumberi32: return property.i32;
			// Floats are converted directly and not through the 64-bit getter: 3e9 saturates to
			// 2147483647 here, whereas passing through int64_t and keeping the low bits would give
			// -1294967296.
			case TypeNumberf32: return toIntegerSaturated<int32_t>(property.f32);
			case TypeNumberf64: return toIntegerSaturated<int32_t>(property.f64);
			// integers keep their low bits
			default: return (int32_t)getPropertyNumberi64(index);
		}
	}

	uint8_t Fbx::getPropertyNumberu8(uint32_t index) const {
		const Property &property = properties[index];
		switch(property.type) {
			case TypeNumberb8:
			case TypeNumberu8: return property.u8;
			// The same split as in the 32-bit getter: a stored 300.0 gives 255, while an integer
			// 300 keeps its low byte and gives 44.
			case TypeNumberf32: return toIntegerSaturated<uint8_t>(property.f32);
			case TypeNumberf64: return toIntegerSaturated<uint8_t>(property.f64);
			default: return (uint8_t)getPropertyNumberi64(index);
		}
	}

	double Fbx::getPropertyNumberf64(uint32_t index) const {
		const Property &property = properties[index];
		switch(property.type) {
			case TypeNumberb8:
			case TypeNumberu8: return property.u8;
			case TypeNumberi16: return property.i16;
			case TypeNumberi32: return property.i32;
			// Integers beyond 2^53 in magnitude may be rounded, as a double has 53 bits of
			// precision.
			case TypeNumberi64: return (double)property.i64;
			case TypeNumberf32: return property.f32;
			case TypeNumberf64: return property.f64;
			default: return 0.0;
		}
	}

	float Fbx::getPropertyNumberf32(uint32_t index) const {
		const Property &property = properties[index];
		if(property.type == TypeNumberf32) return property.f32;
		return (float)getPropertyNumberf64(index);
	}

	uint32_t Fbx::getPropertyArraySize(uint32_t index) const {
		return (isPropertyArray(index)) ? properties[index].size : 0;
	}

	/// Output stream over a fixed buffer: takes what fits, reports what it took.
	class FixedOutput : public Stream {
	public:
		// The memory stays the caller's and must hold size bytes for as long as the stream is
		// used.
		FixedOutput(uint8_t *data, size_t size) : data(data), size(size) {}

		Stream *move() override { return nullptr; }
		bool isOpened() const override { return true; }
		bool isMapped() const override { return false; }
		bool isAvailable() const override { return false; }
		size_t getSize() const override { return length; }
		const String &getName() const override { return String::null; }
		size_t tell() override { return length; }
		bool seek(size_t) override { return false; }
		bool seekBack(size_t) override { return false; }
		bool seekCur(int64_t) override { return false; }
		const uint8_t *getData() const override { return nullptr; }
		size_t read(void*, size_t) override { return 0; }
		size_t write(const void *src, size_t count) override {
			// With 90 of 100 bytes used, a write of 16 takes 10 and returns 10, which the writer
			// sees as a short write. As length never passes size, the subtraction cannot wrap.
			if(count > size - length) count = size - length;
			memcpy(data + length, src, count);
			length += count;
			return count;
		}
		bool flush() override { return true; }

	private:
		uint8_t *data;
		size_t size;
		size_t length = 0;
	};

	// the size elements of an array property as raw bytes into dest
	static bool decode_array(const Fbx::Property &property, void *dest, size_t size) {
		if(property.encoding == 0) {
			// Raw payloads must match the element count exactly, so a property whose size
			// disagrees with its data is refused instead of being read past its end.
			if(property.data.size() != size) return false;
			if(size) memcpy(dest, property.data.get(), size);
			return true;
		}
		Source src(property.data.get(), property.data.size());
		FixedOutput output((uint8_t*)dest, size);
		bool status = true;
		// the limit stops data that inflates beyond the declared elements
		size_t ret = output.decodeZip(src, property.data.size(), &status, 15, size);
		// Data that inflates to fewer bytes than declared fails as well, since the rest of dest
		// would stay unset.
		if(!status || ret != size) {
			Log::printf(Log::Error, "Fbx::getProperty(): can't uncompress data %d\n", Z_DATA_ERROR);
			return false;
		}
		return true;
	}

	// one element converted: floats to integers saturate, integers keep their low bits
	template <class Dest, class Src> static Dest convert_value(Src value) {
		// A float outside the range of an integer type has no defined plain conversion in C++, so
		// that case goes through the saturating helper.
		if constexpr(std::is_floating_point_v<Src> && std::is_integral_v<Dest>) return toIntegerSaturated<Dest>(value);
		else return (Dest)value;
	}

	// the elements of a property stored as Src into values of Dest
	template <class Src, class Dest> static uint32_t read_array(const Fbx::Property &property, Array<Dest> &values) {
		uint32_t num = property.size;
		// Widened before multiplying, as the byte size of a large array can exceed 32 bits.
		size_t size = (size_t)num * sizeof(Src);
		if constexpr(std::is_same_v<Src, Dest>) {
			// With equal types the data is decoded straight into the result, without a second
			// buffer.
			values.resize(num, false, true);
			if(!decode_array(property, values.get(), size)) {
				// A failed decode leaves an empty list and returns 0, so half-filled values are
				// not handed out.
				values.clear();
				return 0;
			}
		} else {
			Array<Src> temp(num);
			if(!decode_array(property, temp.get(), size)) {
				values.clear();
				return 0;
			}
			values.resize(num, false, true);
			for(uint32_t i = 0; i < num; i++) values[i] = convert_value<Dest>(temp[i]);
		}
		return num;
	}

	// Picks the stored element type at run time, while Dest is fixed by the caller. Byte arrays
	// are given out only where bytes is set, in the uint8_t overload. A property with no matching
	// case gives 0 and leaves values as they were, so callers go by the returned count.
	template <class Dest> uint32_t Fbx::get_array(uint32_t index, Array<Dest> &values, bool bytes) const {
		const Property &property = properties[index];
		switch(property.type) {
			case TypeArrayu8: return (bytes) ? read_array<uint8_t>(property, values) : 0;
			case TypeArrayi32: return read_array<int32_t>(property, values);
			case TypeArrayi64: return read_array<int64_t>(property, values);
			case TypeArrayf32: return read_array<float>(property, values);
			case TypeArrayf64: return read_array<double>(property, values);
			default: return 0;
		}
	}

	uint32_t Fbx::getPropertyArray(uint32_t index, Array<uint8_t> &values) const {
		return get_array(index, values, true);
	}

	uint32_t Fbx::getPropertyArray(uint32_t index, Array<int32_t> &values) const {
		return get_array(index, values, false);
	}

	uint32_t Fbx::getPropertyArray(uint32_t index, Array<int64_t> &values) const {
		return get_array(index, values, false);
	}

	uint32_t Fbx::getPropertyArray(uint32_t index, Array<float> &values) const {
		return get_array(index, values, false);
	}

	uint32_t Fbx::getPropertyArray(uint32_t index, Array<double> &values) const {
		return get_array(index, values, false);
	}

	// the node of that name holding property index, or null
	static const Fbx *find_property(const Fbx *node, const char *name, uint32_t index) {
		// Looks at the first child of that name only. A missing child and an index past its
		// properties both end as null, which the callers turn into 0, 0.0 or the null string.
		const Fbx *child = node->getChild(name);
		return (child && index < child->getNumProperties()) ? child : nullptr;
	}

	const String &Fbx::getPropertyString(const char *name, uint32_t index) const {
		const Fbx *child = find_property(this, name, index);
		return (child) ? child->getPropertyString(index) : String::null;
	}

	uint8_t Fbx::getPropertyNumberu8(const char *name, uint32_t index) const {
		const Fbx *child = find_property(this, name, index);
		return (child) ? child->getPropertyNumberu8(index) : 0;
	}

	int32_t Fbx::getPropertyNumberi32(const char *name, uint32_t index) const {
		const Fbx *child = find_property(this, name, index);
		return (child) ? child->getPropertyNumberi32(index) : 0;
	}

	int64_t Fbx::getPropertyNumberi64(const char *name, uint32_t index) const {
		const Fbx *child = find_property(this, name, index);
		return (child) ? child->getPropertyNumberi64(index) : 0;
	}

	float Fbx::getPropertyNumberf32(const char *name, uint32_t index) const {
		const Fbx *child = find_property(this, name, index);
		return (child) ? child->getPropertyNumberf32(index) : 0.0f;
	}

	double Fbx::getPropertyNumberf64(const char *name, uint32_t index) const {
		const Fbx *child = find_property(this, name, index);
		return (child) ? child->getPropertyNumberf64(index) : 0.0;
	}

	uint32_t Fbx::getPropertyArray(const char *name, uint32_t index, Array<int32_t> &values) const {
		const Fbx *child = find_property(this, name, index);
		if(child) return child->getPropertyArray(index, values);
		// Cleared so that values left from an earlier call are not taken for this property.
		values.clear();
		return 0;
	}

	uint32_t Fbx::getPropertyArray(const char *name, uint32_t index, Array<double> &values) const {
		const Fbx *child = find_property(this, name, index);
		if(child) return child->getPropertyArray(index, values);
		values.clear();
		return 0;
	}

	/*****************************************************************************\
	 *
	 * Binary reading
	 *
	\*****************************************************************************/

	static const char binary_header[] = "Kaydara FBX Binary  ";

	/// Sequential reader of the records: straight from the memory of a mapped
	/// stream, else through a buffer. It knows the absolute position and the
	/// end of the data (SIZE_MAX when the stream cannot tell), and gives the
	/// bytes it did not use back to the stream when done.
	struct Fbx::Reader {
		static constexpr size_t BufferSize = 65536;

		/// Positions count from origin, the offset of the stream's start in the file.
		Reader(Stream &stream, size_t origin) : stream(stream), origin(origin) {
			position = stream.tell();
			size_t size = stream.getSize();
			// Mapped data is read in place and needs no buffer. A position beyond the size would
			// make the distance to the end wrap, so such a stream takes the buffered path.
			if(stream.isMapped() && stream.getData() && size >= position) {
				mapped = stream.getData();
				position += origin;
				end = size + origin;
				return;
			}
			// A size of 0 or one below the position is taken as unknown, and end stays at
			// SIZE_MAX.
			if(size >= position && size > 0) end = size + origin;
			position += origin;
			buffer = (uint8_t*)Allocator::allocate(BufferSize);
			if(buffer == nullptr) throw std::bad_alloc();
		}
		~Reader() {
			// The mapped path never moved the stream, so it is set to the place reached. The
			// buffered path read ahead, so the unused bytes are given back: with 65536 read and
			// 1000 used, the stream goes back by 64536.
			if(mapped) stream.seek(position - origin);
			else if(length > offset) stream.seekCur(-(int64_t)(length - offset));
			Allocator::free(buffer, BufferSize);
		}

		bool isAvailable() const {
			if(mapped) return (position < end);
			// Bytes may wait in the buffer after the stream itself has run out, so both are asked.
			return (offset < length || stream.isAvailable());
		}

		/// Bytes left before the end of the data.
		uint64_t left() const { return end - position; }

		// Delivers all size bytes or returns false. A request beyond the known end is refused
		// before anything moves; when the stream runs short midway, the bytes already taken are
		// lost.
		bool read(void *dest, size_t size) {
			if(size == 0) return true;
			if(size > left()) return false;
			if(mapped) {
				// The position includes origin, which is subtracted to index the mapped memory.
				memcpy(dest, mapped + (position - origin), size);
				position += size;
				return true;
			}
			uint8_t *d = (uint8_t*)dest;
			while(size) {
				if(offset == length) {
					offset = length = 0;
					// This point is reached only with an empty buffer, so order is kept. For
					// 100000 bytes with 1000 buffered, those 1000 are copied first and the
					// remaining 99000 go straight to dest.
					if(size >= BufferSize) {
						// large payloads go around the buffer
						while(size) {
							size_t ret = stream.read(d, size);
							if(ret == 0) return false;
							position += ret;
							d += ret;
							size -= ret;
						}
						return true;
					}
					length = stream.read(buffer, BufferSize);
					if(length == 0) return false;
				}
				size_t count = length - offset;
				if(count > size) count = size;
				memcpy(d, buffer + offset, count);
				offset += count;
				position += count;
				d += count;
				size -= count;
			}
			return true;
		}

		template <class Type> bool read(Type &value) { return read(&value, sizeof(Type)); }

		/// A record field of 32 or 64 bits.
		bool readField(uint64_t &value, bool wide) {
			// Narrow fields are widened to 64 bits, so the checks in load_binary are the same for
			// both record layouts.
			if(wide) return read(value);
			uint32_t v = 0;
			bool ret = read(v);
			value = v;
			return ret;
		}

		Stream &stream;
		size_t origin = 0;
		// Also selects the mode: null means that reads go through buffer.
		const uint8_t *mapped = nullptr;
		// Kept in file terms, origin included, so that it can be compared directly with the end
		// offsets in the records.
		size_t position = 0;
		size_t end = SIZE_MAX;
		uint8_t *buffer = nullptr;
		// The bytes from offset up to length are buffered and unread; offset never passes length.
		size_t offset = 0;
		size_t length = 0;
	};

	// bytes of one array element by its code, 0 for another code
	static uint32_t array_width(uint8_t code) {
		switch(code) {
			case 'b': case 'c': return 1;
			case 'i': case 'f': return 4;
			case 'l': case 'd': return 8;
			default: return 0;
		}
	}

	// The default stands for 'd'. Call it only for codes that array_width has accepted.
	static Fbx::Type array_type(uint8_t code) {
		switch(code) {
			case 'b': return Fbx::TypeArrayb8;
			case 'c': return Fbx::TypeArrayu8;
			case 'i': return Fbx::TypeArrayi32;
			case 'l': return Fbx::TypeArrayi64;
			case 'f': return Fbx::TypeArrayf32;
			default: return Fbx::TypeArrayf64;
		}
	}

	// deflate expands by at most about 1032 times: a larger claim is no array
	static constexpr uint64_t InflateRatio = 1040;

	bool Fbx::load_binary(Stream &stream, uint32_t version, size_t origin) {
		// Declared in this scope so that its destructor hands unread bytes back to the stream on
		// each return.
		Reader reader(stream, origin);
		// a small file needs no full blocks: bytes as many as it has, and
		// property blocks that double from 256 up to their full size
		uint64_t left = reader.left();
		// Owned by the node being loaded. On failure this function just returns or throws, and
		// load calls clear, which frees the pool and the nodes linked so far.
		pool = new Pool();
		pool->fbx.init((size_t)std::min<uint64_t>(FbxSize, left / 64 + FbxCapacity));
		pool->data.init((size_t)std::min<uint64_t>(DataSize, left + 16));
		size_t property_capacity = 256, properties_taken = 0;
		pool->property.init(property_capacity);
		// From version 7500 on, the three numbers in a record header take 64 bits instead of 32.
		bool wide = (version >= 7500);
		// For each open record, parents holds the node to return to and ends the offset where the
		// record must close; both are valid below depth.
		Fbx *parents[StackSize];
		uint64_t ends[StackSize];
		uint32_t depth = 0;
		Fbx *current = this;
		while(reader.isAvailable()) {
			uint64_t end_offset = 0, num_properties = 0, list_length = 0;
			uint8_t name_length = 0;
			if(!reader.readField(end_offset, wide) || !reader.readField(num_properties, wide) || !reader.readField(list_length, wide) || !reader.read(name_length)) {
				Log::print(Log::Error, "Fbx::load(): can't read node\n");
				return false;
			}
			// An all-zero header ends a list of records. At depth 0 it ends the document, and what
			// follows is left unread. Deeper down it must stand exactly at the end of the open
			// record.
			if(end_offset == 0 && num_properties == 0 && list_length == 0 && name_length == 0) {
				if(depth == 0) return true;
				if(reader.position != ends[depth - 1]) {
					Log::printf(Log::Error, "Fbx::load(): stack underflow %u\n", depth);
					return false;
				}
				current = parents[--depth];
				continue;
			}
			// every size lies inside the enclosing record and the data before anything
			// is taken; a property takes two bytes at least
			uint64_t begin = reader.position;
			// A nested record may reach no further than the record around it, a top-level one no
			// further than the data.
			uint64_t bound = (depth) ? ends[depth - 1] : reader.end;
			// Each test makes the next subtraction valid, so their order must stay. With begin
			// 100, end offset 160 and a list of 40, the name may take up to 20 bytes and the list
			// may claim up to 20 properties. The last test covers the cast to 32 bits below.
			if(end_offset < begin || end_offset > bound || list_length > end_offset - begin || name_length > end_offset - begin - list_length || num_properties > list_length / 2 || num_properties > Maxu32) {
				Log::print(Log::Error, "Fbx::load(): can't read node\n");
				return false;
			}
			Fbx *node = new Fbx();
			node->parent = current;
			if(current->children.get() == nullptr) current->children.init(pool->fbx.allocate(FbxCapacity), FbxCapacity, 0);
			// The node is linked before its content is read, so that clear can reach and delete it
			// if a later step fails.
			current->children.append(node);
			// One byte more than the name, matching the capacity given to init below.
			char *text = (char*)pool->data.allocate((size_t)name_length + 1);
			if(!reader.read(text, name_length)) {
				Log::print(Log::Error, "Fbx::load(): can't read name\n");
				return false;
			}
			node->name.init(text, (size_t)name_length + 1, name_length);
			// Marks where the property list starts, to check its declared length after the loop.
			uint64_t list_begin = reader.position;
			uint32_t num = (uint32_t)num_properties;
			if(num) {
				properties_taken += num;
				// Block size grows with use: with 200 slots taken, a record with 100 more makes
				// 300, which passes 256 and doubles it to 512. A record raises it by at most one
				// step.
				if(properties_taken > property_capacity && property_capacity < PropertySize) {
					property_capacity *= 2;
					pool->property.init(property_capacity);
				}
				node->properties.init(pool->property.allocate(num), num, num);
			}
			for(uint32_t i = 0; i < num; i++) {
				Property &property = node->properties[i];
				uint8_t code = 0;
				bool ret = reader.read(code);
				// payloads stay inside the record, which lies inside the data
				uint64_t room = (reader.position < end_offset) ? end_offset - reader.position : 0;
				// Scalars are not measured against room. One that runs over the list is caught by
				// the position check after the loop.
				switch(code) {
					case 'B': property.type = TypeNumberb8; ret = ret && reader.read(property.b8); break;
					case 'C': property.type = TypeNumberu8; ret = ret && reader.read(property.u8); break;
					case 'Y': property.type = TypeNumberi16; ret = ret && reader.read(property.i16); break;
					case 'I': property.type = TypeNumberi32; ret = ret && reader.read(property.i32); break;
					case 'L': property.type = TypeNumberi64; ret = ret && reader.read(property.i64); break;
					case 'F': property.type = TypeNumberf32; ret = ret && reader.read(property.f32); break;
					case 'D': property.type = TypeNumberf64; ret = ret && reader.read(property.f64); break;
					case 'S':
					case 'R': {
						uint32_t size = 0;
						// room is tested against 4 before 4 is subtracted, or the unsigned
						// difference would wrap and let a huge size through. The size is checked
						// before memory is taken for it.
						ret = ret && room >= 4 && reader.read(size) && size <= room - 4;
						if(!ret) break;
						uint8_t *bytes = pool->data.allocate((size_t)size + 1);
						if(size) ret = reader.read(bytes, size);
						if(code == 'S') {
							property.type = TypeString;
							property.string.init((char*)bytes, (size_t)size + 1, size);
						} else {
							property.type = TypeData;
							property.data.init(bytes, size, size);
							property.size = size;
						}
						break;
					}
					default: {
						// The array codes are lowercase letters above 'Y', so anything up to 'Y'
						// that reaches this case is unknown. If the code itself could not be read,
						// the shared error below reports it.
						if(code <= 'Y') {
							if(!ret) break;
							Log::printf(Log::Error, "Fbx::load(): unknown property type %u\n", code);
							return false;
						}
						// Element count, a flag for compressed data, and the compressed size, in
						// that order.
						uint32_t header[3] = {};
						ret = ret && reader.read(header);
						if(!ret) break;
						uint32_t width = array_width(code);
						if(width == 0) {
							Log::printf(Log::Error, "Fbx::load(): unknown property type %u\n", code);
							return false;
						}
						uint64_t raw = (uint64_t)header[0] * width;
						// The third field counts only for compressed data; raw arrays get their
						// size from the element count.
						uint64_t size = (header[1]) ? header[2] : raw;
						ret = (room >= 12 && size <= room - 12 && size < Maxu32 / 2);
						// The count is kept in property.size and later decides how much a getter
						// allocates, so an impossible one is refused here. For 100 compressed
						// bytes, up to 100 * 1040 + 64 = 104064 raw bytes are accepted.
						if(header[1] && raw > (uint64_t)header[2] * InflateRatio + 64) ret = false;
						if(!ret) break;
						uint8_t *bytes = (size) ? pool->data.allocate((size_t)size) : nullptr;
						if(size) ret = reader.read(bytes, (size_t)size);
						property.type = array_type(code);
						// The payload is stored as it came. decode_array expands it when a getter
						// asks for the array.
						property.data.init(bytes, (size_t)size, (uint32_t)size);
						property.size = header[0];
						property.encoding = (header[1]) ? 1 : 0;
						break;
					}
				}
				if(!ret) {
					Log::printf(Log::Error, "Fbx::load(): can't read %u property\n", code);
					return false;
				}
			}
			// The properties must have used exactly the declared length, neither less nor more.
			if(reader.position != list_begin + list_length) return false;
			// Nothing after the properties means no nested records, so the next header is a
			// sibling and current stays.
			if(reader.position == end_offset) continue;
			// Tested before the store, since parents and ends have StackSize slots.
			if(depth == StackSize) {
				Log::print(Log::Error, "Fbx::load(): stack overflow\n");
				return false;
			}
			// Bytes remain in the record, so nested records follow. The node becomes current until
			// their terminator pops it.
			parents[depth] = current;
			ends[depth] = end_offset;
			depth++;
			current = node;
		}
		// Data that ends at depth 0 without a terminator is accepted; with a record still open,
		// the tree is incomplete.
		if(depth) {
			Log::print(Log::Error, "Fbx::load(): premature end of file\n");
			return false;
		}
		return true;
	}

	bool Fbx::load(const char *name) {
		// Cleared before the file is opened, so a failed open leaves an empty node and not the old
		// document.
		clear();
		Source source;
		if(!source.open(name, true, false)) {
			Log::printf(Log::Error, "Fbx::load(): can't open \"%s\" file\n", name);
			return false;
		}
		return load(source);
	}

	bool Fbx::load(Stream &stream) {
		clear();
		size_t start = stream.tell();
		bool status = true;
		// Binary data has a zero within these 32 bytes, which ends the header text. ASCII text
		// normally has none, so the failed read is what leads to the check for text.
		String header = stream.readString(0, &status, 32);
		if(!status) {
			// ASCII text starts with a comment whose first word is FBX
			const char *s = header.get();
			if(*s == ';') {
				String token;
				Parser::readToken(s + 1, token);
				if(token.lower() == "fbx") {
					// The header read used up the beginning of the text, so the stream goes back
					// to it before the whole is read.
					if(!stream.seek(start)) {
						Log::print(Log::Error, "Fbx::load(): can't seek stream\n");
						return false;
					}
					size_t size = 0;
					char *buffer = Document::readStream(stream, size);
					if(buffer == nullptr) {
						Log::print(Log::Error, "Fbx::load(): can't read stream\n");
						return false;
					}
					return create(buffer, size, true);
				}
			}
			Log::print(Log::Error, "Fbx::load(): can't read header\n");
			return false;
		}
		if(header != binary_header) {
			Log::printf(Log::Error, "Fbx::load(): invalid header \"%s\"\n", header.get());
			return false;
		}
		uint16_t magic = stream.readu16(&status);
		if(!status) {
			Log::print(Log::Error, "Fbx::load(): can't read magic\n");
			return false;
		}
		if(magic != 26) {
			Log::printf(Log::Error, "Fbx::load(): invalid magic 0x%x\n", magic);
			return false;
		}
		uint32_t version = stream.readu32(&status);
		if(!status) {
			Log::print(Log::Error, "Fbx::load(): can't read version\n");
			return false;
		}
		bool ret = false;
		try {
			size_t position = stream.tell();
			// Record offsets count from the start of the file, and with a known size the stream's
			// own positions serve for them.
			if(stream.isMapped() || stream.getSize() > position) {
				ret = load_binary(stream, version, 0);
			} else {
				// the sizes in a stream of unknown length are checked against what it holds
				Blob blob;
				uint8_t buffer[4096];
				for(size_t size; (size = stream.read(buffer, sizeof(buffer))) > 0;) blob.write(buffer, size);
				blob.seek(0);
				// The copy starts behind the header, so its position 0 stands for position in the
				// file. Passing that as origin keeps the absolute end offsets in the records
				// comparable.
				ret = load_binary(blob, version, position);
			}
		} catch(...) {
			// Allocations may throw. The partial tree is removed before the exception goes on, as
			// it is for a plain failure below.
			clear();
			throw;
		}
		if(!ret) clear();
		return ret;
	}

	/*****************************************************************************\
	 *
	 * Binary writing
	 *
	\*****************************************************************************/

	static const uint8_t file_id[16] = { 0x28, 0xb2, 0x2a, 0xe8, 0xb4, 0x27, 0xcd, 0xc6, 0xbb, 0xcc, 0xb7, 0x24, 0xa1, 0x2a, 0xfd, 0xf1 };
	static const uint8_t footer_id[16] = { 0xfa, 0xbc, 0xab, 0x08, 0xd0, 0xca, 0xd6, 0x67, 0xb2, 0x73, 0xfc, 0x82, 0x1c, 0xf8, 0x2e, 0x70 };
	static const uint8_t footer_magic[16] = { 0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e, 0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b };
	// Source of terminators and padding. A run written from here must not exceed 128 bytes; the
	// longest fixed one is 120.
	static const uint8_t zeros[128] = {};

	/// Writes records depth first with an explicit stack; the end offsets and
	/// property list lengths are patched by seeking once everything is out.
	struct Fbx::Writer {
		static constexpr size_t StackBufferSize = 32768;

		Writer(Stream &stream, bool compress) : stream(stream), compress(compress) {}

		bool write(const void *data, size_t size) {
			return (stream.write(data, size) == size);
		}
		// Writes as many bytes as the argument's type has. The casts at the calls fix the width of
		// each field, so changing the type of an argument changes the format.
		template <class Type> bool write(const Type &value) { return write(&value, sizeof(Type)); }

		// the raw elements, zlib-compressed when that is shorter
		bool write_array(const Property &property) {
			const uint8_t *raw = property.data.get();
			uint32_t raw_size = property.data.size();
			if(compress && raw_size) {
				// compressBound gives the largest size the result can have, so compress2 cannot
				// run out of room. Small arrays use the member buffer, larger ones a temporary
				// block.
				uLongf bound = compressBound(raw_size);
				uint8_t *heap = nullptr;
				uint8_t *dest = buffer;
				if(bound > StackBufferSize) {
					heap = (uint8_t*)Allocator::allocate(bound);
					if(heap == nullptr) throw std::bad_alloc();
					dest = heap;
				}
				// compress2 overwrites size with the length it used, while bound keeps the
				// allocated size that free needs.
				uLongf size = bound;
				int result = compress2(dest, &size, raw, raw_size, Z_DEFAULT_COMPRESSION);
				bool ret = true;
				if(result != Z_OK) {
					Log::printf(Log::Error, "Fbx::save(): can't compress data %d\n", result);
					ret = false;
				} else if(size < raw_size) {
					// Flag 1, the compressed size and the data; the element count has already been
					// written by write_property. A result that is not shorter falls through to the
					// raw form with flag 0.
					ret = write((uint32_t)1) && write((uint32_t)size) && write(dest, size);
					Allocator::free(heap, bound);
					return ret;
				}
				Allocator::free(heap, bound);
				if(!ret) return false;
			}
			return write((uint32_t)0) && write(raw_size) && write(raw, raw_size);
		}

		bool write_property(const Property &property) {
			// Indexed by Type and kept in the order of the enum; these are the letters load_binary
			// reads back.
			static const char codes[NumTypes] = { 0, 'S', 'R', 'B', 'C', 'Y', 'I', 'L', 'F', 'D', 'b', 'c', 'i', 'l', 'f', 'd' };
			// An unknown type has no code, so it fails the save instead of producing a record that
			// cannot be read.
			if(property.type == TypeUnknown || property.type >= NumTypes) return false;
			if(!write((uint8_t)codes[property.type])) return false;
			switch(property.type) {
				// The size goes out in the type that size() returns, and the reader expects four
				// bytes there.
				case TypeString: return write(property.string.size()) && write(property.string.get(), property.string.size());
				case TypeData: return write(property.data.size()) && write(property.data.get(), property.data.size());
				case TypeNumberb8: return write(property.b8);
				case TypeNumberu8: return write(property.u8);
				case TypeNumberi16: return write(property.i16);
				case TypeNumberi32: return write(property.i32);
				case TypeNumberi64: return write(property.i64);
				case TypeNumberf32: return write(property.f32);
				case TypeNumberf64: return write(property.f64);
				default: break;
			}
			if(!write(property.size)) return false;
			if(property.encoding) {
				// kept compressed as it came
				return write((uint32_t)property.encoding) && write(property.data.size()) && write(property.data.get(), property.data.size());
			}
			return write_array(property);
		}

		// header, name and properties of one record
		bool begin_node(const Fbx *node, uint64_t &start) {
			start = stream.tell();
			// End offset and list length are not known yet and go out as 0. The fields are 64 bits
			// wide, which load_binary expects from version 7500 on, so Version must not be lower
			// than that.
			if(!write((uint64_t)0) || !write((uint64_t)node->properties.size()) || !write((uint64_t)0) || !write((uint8_t)node->name.size())) {
				Log::print(Log::Error, "Fbx::save(): can't write node\n");
				return false;
			}
			// a longer name has no length byte
			if(node->name.size() > 255 || !write(node->name.get(), node->name.size())) {
				Log::print(Log::Error, "Fbx::save(): can't write name\n");
				return false;
			}
			uint64_t begin = stream.tell();
			for(const Property &property : node->properties) {
				if(!write_property(property)) {
					Log::print(Log::Error, "Fbx::save(): can't write properties\n");
					return false;
				}
			}
			// The list length is the third field, 16 bytes into the header behind the end offset
			// and the count. Without properties the 0 already written is right.
			if(node->properties.size()) patches.append(start + 16, stream.tell() - begin);
			return true;
		}

		// terminator and end offset of one record
		bool end_node(const Fbx *node, uint64_t start) {
			const String &name = node->name;
			// A list of children is closed by an all-zero header, 3 * 8 + 1 = 25 bytes in the wide
			// layout. The three names get one even without children.
			if(node->children.size() || name == "References" || name == "AnimationStack" || name == "AnimationLayer") {
				if(!write(zeros, HeaderSize)) {
					Log::print(Log::Error, "Fbx::save(): can't write terminator\n");
					return false;
				}
			}
			// Taken after the terminator, because the reader requires the record to end right
			// behind it.
			patches.append(start, stream.tell());
			return true;
		}

		// Walks the tree with next as the index of the child to visit. A node's header and
		// properties go out when it is pushed; its terminator and end offset follow when its
		// children are done.
		bool write_tree(const Fbx *root) {
			struct Entry {
				const Fbx *node;
				uint32_t next;
				uint64_t start;
			};
			ArrayStack<Entry, 64> stack;
			uint64_t start = 0;
			if(!begin_node(root, start)) return false;
			stack.append({ root, 0, start });
			while(stack.size()) {
				Entry &entry = stack.back();
				if(entry.next < entry.node->children.size()) {
					// next is advanced before the append below, which may move the stack and leave
					// entry dangling. The loop takes a new reference on its next turn.
					const Fbx *child = entry.node->children[entry.next++];
					if(!begin_node(child, start)) return false;
					stack.append({ child, 0, start });
					continue;
				}
				if(!end_node(entry.node, entry.start)) return false;
				stack.resize(stack.size() - 1);
			}
			return true;
		}

		bool write_footer() {
			// The zero header ends the top-level list; load_binary stops there and does not read
			// the rest of the footer.
			if(!write(zeros, HeaderSize) || !write(footer_id, sizeof(footer_id))) return false;
			// Between 5 and 20 bytes, chosen so that the closing magic starts on a 16-byte
			// boundary: at a remainder of 3 the padding is 17, which leads to 20, then 4 bytes of
			// version and 120 zeros lead to 144 = 9 * 16.
			size_t padding = 20 - (stream.tell() & 15);
			return (write(zeros, padding) && write((uint32_t)Version) && write(zeros, 120) && write(footer_magic, sizeof(footer_magic)));
		}

		bool write_patches() {
			// Runs after all records are out and leaves the stream behind the last patch, so the
			// caller has to restore the position.
			for(auto it = patches.begin(); it; ++it) {
				if(!stream.seek((size_t)it->key) || !write(it->data)) {
					Log::print(Log::Error, "Fbx::save(): can't write offset\n");
					return false;
				}
			}
			return true;
		}

		Stream &stream;
		bool compress = false;
		// From the position of a header field to the 64-bit value that belongs there.
		Map<uint64_t, uint64_t> patches;
		// Part of the object, so a Writer takes more than 32 KB of stack where save creates it.
		uint8_t buffer[StackBufferSize];
	};

	bool Fbx::save(const char *name, bool compress) const {
		File file;
		if(!file.open(name, "wb")) {
			Log::printf(Log::Error, "Fbx::save(): can't create \"%s\" file\n", name);
			return false;
		}
		if(!save(file, compress)) return false;
		// Buffered data may reach the disk only at this point, so a failed close counts as a
		// failed save.
		if(!file.close()) {
			Log::printf(Log::Error, "Fbx::save(): can't write \"%s\" file\n", name);
			return false;
		}
		return true;
	}

	// Writes the children of this node as the top-level records; its own name and properties are
	// not stored. Offsets are taken from the stream's position, so the document should start at
	// position 0.
	bool Fbx::save(Stream &stream, bool compress) const {
		Writer writer(stream, compress);
		// The size includes the terminating zero, which load needs to find the end of the header.
		if(!writer.write(binary_header, sizeof(binary_header))) {
			Log::print(Log::Error, "Fbx::save(): can't write header\n");
			return false;
		}
		if(!stream.writeu16(26)) {
			Log::print(Log::Error, "Fbx::save(): can't write magic\n");
			return false;
		}
		if(!stream.writeu32(Version)) {
			Log::print(Log::Error, "Fbx::save(): can't write version\n");
			return false;
		}
		// fixed content in place of these top-level records
		Fbx id("FileId");
		id.addProperty(file_id, (uint32_t)sizeof(file_id));
		Fbx time("CreationTime");
		time.addProperty("2019-12-24 01:01:01:000");
		Fbx creator("Creator");
		creator.addProperty("Pelk::Fbx");
		for(const Fbx *child : children) {
			const Fbx *node = child;
			if(child->name == "FileId") node = &id;
			else if(child->name == "CreationTime") node = &time;
			else if(child->name == "Creator") node = &creator;
			if(!writer.write_tree(node)) {
				Log::print(Log::Error, "Fbx::save(): can't write node\n");
				return false;
			}
		}
		if(!writer.write_footer()) {
			Log::print(Log::Error, "Fbx::save(): can't write footer\n");
			return false;
		}
		// Patching moves the stream back into the records, so the end is noted here and restored
		// afterwards, which lets a caller go on writing behind the document.
		size_t end = stream.tell();
		if(!writer.write_patches()) return false;
		stream.seek(end);
		return true;
	}

} // namespace Pelk
