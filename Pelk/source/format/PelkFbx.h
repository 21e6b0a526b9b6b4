// FBX document: a tree of nodes, each with a name, typed properties in file
// order and child nodes. Read from binary files of every version (32-bit
// record fields below 7500, 64-bit from 7500) and from ASCII text; written as
// binary version 7500, optionally with zlib-compressed arrays.
//
// Storage: nodes made with new come from the shared pools of 1024 nodes. The
// root of a loaded or parsed document owns a Pool: block storage for names,
// property arrays, payloads and the first FbxCapacity child slots of every
// parent, and, for text, the text buffer into which names and strings are
// copied in place. The nodes refer to that storage without owning it; a node
// taken out of its document (removeChild, setParent, addChild elsewhere)
// first copies what it refers to, so it no longer depends on the document.
//
// Arrays keep their file form, compressed or not, and are decoded by the
// getters on every call. Reading, clearing and saving walk the tree with
// explicit stacks: depth costs no native stack.
#pragma once

#include <core/PelkAllocator.h>
#include <core/PelkArray.h>
#include <core/PelkString.h>

namespace Pelk {

	class Stream;

	class Fbx : public SmallAllocator<Fbx, 1024, Allocator> {
	public:
		enum Type : uint32_t {
			TypeUnknown = 0,
			TypeString,
			TypeData,
			TypeNumberb8,
			TypeNumberu8,
			TypeNumberi16,
			TypeNumberi32,
			TypeNumberi64,
			TypeNumberf32,
			TypeNumberf64,
			TypeArrayb8,
			TypeArrayu8,
			TypeArrayi32,
			TypeArrayi64,
			TypeArrayf32,
			TypeArrayf64,
			NumTypes,
		};

		enum : uint32_t {
			Version = 7500,				// version written
			HeaderSize = 25,			// 64-bit record header, also a 64-bit null record
			StackSize = 2048,			// nesting levels when reading
			FbxCapacity = 8,			// first child slots of a loaded parent
			FbxSize = 32768,			// child slots per storage block
			DataSize = 1048576,			// bytes per storage block
			PropertySize = 16384,		// properties per storage block
		};

		/// One typed value. Data and arrays keep their payload in data: Data
		/// size bytes, an array size elements, raw little-endian when encoding
		/// is 0, else a zlib stream of them. A copy shares payloads that stand
		/// on document storage and copies owned ones.
		struct Property {
			Property() : i64(0) {}
			Property(const Property &property) : i64(0) { *this = property; }
			Property &operator=(const Property &property);

			Type type = TypeUnknown;
			Array<uint8_t> data;
			String string;
			union {
				uint8_t b8;
				uint8_t u8;
				int16_t i16;
				int32_t i32;
				int64_t i64;
				float f32;
				double f64;
				struct {
					uint32_t size;
					uint8_t encoding;
				};
			};
		};

		/// Storage of a loaded or parsed document, held by its root.
		struct Pool {
			size_t size = 0;			// bytes of the text buffer
			char *source = nullptr;		// text buffer of an ASCII document (Allocator block)
			BlockAllocator<Fbx*, Allocator> fbx;
			BlockAllocator<uint8_t, Allocator> data;
			BlockAllocator<Property, Allocator> property;
		};

		Fbx();
		explicit Fbx(const char *name);
		explicit Fbx(const String &name);
		/// Attached to parent (when not null) by addChild(this, false).
		explicit Fbx(Fbx *parent);
		Fbx(Fbx *parent, const char *name);
		Fbx(Fbx *parent, const String &name);
		~Fbx();

		/// Detaches from the parent, deletes the children, empties the node and
		/// frees the document storage.
		void clear();

		// tree

		/// Maxu32 when p already is the parent or p is null (detached).
		uint32_t setParent(Fbx *p, bool check = false);
		Fbx *getParent() { return parent; }
		const Fbx *getParent() const { return parent; }

		/// Appends child (taken from its parent); with check a child of this
		/// node keeps its place. Returns the index; this node or an ancestor
		/// is refused with Maxu32.
		uint32_t addChild(Fbx *child, bool check = false);
		/// Takes child out without deleting it.
		bool removeChild(Fbx *child);
		void releaseChildren();

		uint32_t findChild(const Fbx *child) const;
		bool isChild(const Fbx *child) const { return (findChild(child) != Maxu32); }
		/// Index of the first child of that name, or Maxu32.
		uint32_t findChild(const char *name) const;
		bool isChild(const char *name) const { return (findChild(name) != Maxu32); }
		Fbx *getChild(const char *name);
		const Fbx *getChild(const char *name) const;
		/// Children of the first child of that name, else of this node.
		const Array<Fbx*> &getChildren(const char *name) const;

		uint32_t getNumChildren() const { return children.size(); }
		const Array<Fbx*> &getChildren() const { return children; }
		Fbx *getChild(uint32_t index) { return children[index]; }
		const Fbx *getChild(uint32_t index) const { return children[index]; }

		void setName(const char *name) { this->name = name; }
		void setName(const String &name) { this->name = name; }
		const String &getName() const { return name; }

		// properties: an index must be below getNumProperties()

		uint32_t getNumProperties() const { return properties.size(); }
		Type getPropertyType(uint32_t index) const { return properties[index].type; }
		static const char *getPropertyTypeName(Type type);
		const char *getPropertyTypeName(uint32_t index) const { return getPropertyTypeName(properties[index].type); }
		const Property &getProperty(uint32_t index) const { return properties[index]; }

		bool isPropertyString(uint32_t index) const { return is_type(index, TypeString, TypeString); }
		bool isPropertyData(uint32_t index) const { return is_type(index, TypeData, TypeData); }
		bool isPropertyNumberi32(uint32_t index) const { return is_type(index, TypeNumberi32, TypeNumberi32); }
		bool isPropertyNumberi64(uint32_t index) const { return is_type(index, TypeNumberi64, TypeNumberi64); }
		bool isPropertyNumberf32(uint32_t index) const { return is_type(index, TypeNumberf32, TypeNumberf32); }
		bool isPropertyNumberf64(uint32_t index) const { return is_type(index, TypeNumberf64, TypeNumberf64); }
		bool isPropertyArrayi32(uint32_t index) const { return is_type(index, TypeArrayi32, TypeArrayi32); }
		bool isPropertyArrayi64(uint32_t index) const { return is_type(index, TypeArrayi64, TypeArrayi64); }
		bool isPropertyArrayf32(uint32_t index) const { return is_type(index, TypeArrayf32, TypeArrayf32); }
		bool isPropertyArrayf64(uint32_t index) const { return is_type(index, TypeArrayf64, TypeArrayf64); }
		/// b8, u8, i16, i32 and i64.
		bool isPropertyNumberi(uint32_t index) const { return is_type(index, TypeNumberb8, TypeNumberi64); }
		bool isPropertyNumberf(uint32_t index) const { return is_type(index, TypeNumberf32, TypeNumberf64); }
		bool isPropertyNumber(uint32_t index) const { return is_type(index, TypeNumberb8, TypeNumberf64); }
		/// b8, u8, i32 and i64 arrays.
		bool isPropertyArrayi(uint32_t index) const { return is_type(index, TypeArrayb8, TypeArrayi64); }
		bool isPropertyArrayf(uint32_t index) const { return is_type(index, TypeArrayf32, TypeArrayf64); }
		bool isPropertyArray(uint32_t index) const { return is_type(index, TypeArrayb8, TypeArrayf64); }

		/// Count 0; the storage stays.
		void removeProperties() { properties.clear(); }

		/// Appends one property and returns its index.
		uint32_t addProperty(const char *str);
		uint32_t addProperty(const String &str);
		/// Data: a copy of size bytes.
		uint32_t addProperty(const void *data, uint32_t size);
		uint32_t addProperty(uint8_t value);
		uint32_t addProperty(int16_t value);
		uint32_t addProperty(int32_t value);
		uint32_t addProperty(int64_t value);
		uint32_t addProperty(float value);
		uint32_t addProperty(double value);
		/// Array of size elements: with capacity 0 the raw elements are copied,
		/// else values is a zlib stream of capacity bytes kept as it is.
		uint32_t addProperty(const uint8_t *values, uint32_t size, uint32_t capacity);
		uint32_t addProperty(const int32_t *values, uint32_t size, uint32_t capacity);
		uint32_t addProperty(const int64_t *values, uint32_t size, uint32_t capacity);
		uint32_t addProperty(const float *values, uint32_t size, uint32_t capacity);
		uint32_t addProperty(const double *values, uint32_t size, uint32_t capacity);

		/// The text of a String property, else the empty string.
		const String &getPropertyString(uint32_t index) const;
		/// Bytes of a Data property, else 0 and null.
		uint32_t getPropertyDataSize(uint32_t index) const;
		const uint8_t *getPropertyData(uint32_t index) const;
		/// Writes the bytes of a Data property; false for another type.
		bool getPropertyData(uint32_t index, Stream &stream) const;

		// numbers of any number type; floats to integers truncate toward zero
		// and saturate at the limits of the result (NaN gives 0); 0 for others

		uint8_t getPropertyNumberu8(uint32_t index) const;
		int32_t getPropertyNumberi32(uint32_t index) const;
		int64_t getPropertyNumberi64(uint32_t index) const;
		float getPropertyNumberf32(uint32_t index) const;
		double getPropertyNumberf64(uint32_t index) const;

		/// Elements of an array property, else 0.
		uint32_t getPropertyArraySize(uint32_t index) const;
		/// Resizes values to the elements and fills them; 0 when the property
		/// is no accepted array or does not decode. i32, i64, f32 and f64 read
		/// each other's arrays converted; u8 reads those and u8 arrays.
		uint32_t getPropertyArray(uint32_t index, Array<uint8_t> &values) const;
		uint32_t getPropertyArray(uint32_t index, Array<int32_t> &values) const;
		uint32_t getPropertyArray(uint32_t index, Array<int64_t> &values) const;
		uint32_t getPropertyArray(uint32_t index, Array<float> &values) const;
		uint32_t getPropertyArray(uint32_t index, Array<double> &values) const;

		// the same of the first child of that name; a missing child or
		// property gives the empty string, 0 or no elements

		const String &getPropertyString(const char *name, uint32_t index) const;
		uint8_t getPropertyNumberu8(const char *name, uint32_t index) const;
		int32_t getPropertyNumberi32(const char *name, uint32_t index) const;
		int64_t getPropertyNumberi64(const char *name, uint32_t index) const;
		float getPropertyNumberf32(const char *name, uint32_t index) const;
		double getPropertyNumberf64(const char *name, uint32_t index) const;
		uint32_t getPropertyArray(const char *name, uint32_t index, Array<int32_t> &values) const;
		uint32_t getPropertyArray(const char *name, uint32_t index, Array<double> &values) const;

		// reading and writing

		/// Parses ASCII FBX text into this node, the document root. Without
		/// owner the text is copied (size 0: up to the zero byte); with owner
		/// the node takes the buffer, an Allocator block of size bytes holding
		/// a zero byte after the text.
		bool create(const char *str, size_t size = 0, bool owner = false);
		bool load(const char *name);
		/// Binary or ASCII FBX from the stream's position.
		bool load(Stream &stream);
		bool save(const char *name, bool compress = false) const;
		/// Binary version 7500; the stream must be able to seek back.
		bool save(Stream &stream, bool compress = false) const;

	private:
		struct Reader;
		struct Parse;
		struct Writer;

		bool is_type(uint32_t index, Type first, Type last) const {
			Type t = properties[index].type;
			return (t >= first && t <= last);
		}
		// a new property at the end, reset to type
		Property &add_property(Type type);
		uint32_t add_array(Type type, const void *values, uint32_t size, uint32_t width, uint32_t capacity);
		template <class Dest> uint32_t get_array(uint32_t index, Array<Dest> &values, bool bytes) const;

		// takes child out of the list without any other change
		void unlink(Fbx *child);
		// deletes the subtree below this node without recursion
		void delete_children();
		// copies what the subtree refers to in document storage
		void own_storage();
		template <class> friend struct DocumentTree;

		bool create_bom(const char *str, size_t size, bool owner);
		bool load_binary(Stream &stream, uint32_t version, size_t origin);

		// one double-quoted text at the write cursor; returns the bytes consumed
		static uint32_t read_string(const char *str, char *&cursor, String &dest, uint32_t &line);
		// one name (a letter, then letters, digits, '_' and '-') at the write cursor
		static uint32_t read_name(const char *str, char *&cursor, String &dest, uint32_t &line);

		Fbx *parent = nullptr;
		Array<Fbx*> children;
		String name;
		Array<Property> properties;
		Pool *pool = nullptr;
	};

} // namespace Pelk
