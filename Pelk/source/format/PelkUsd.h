// In-memory USD scene description: one node class for layer roots, prims,
// attributes, relationships, variant sets, variants and dictionaries. Every
// property keeps its value in the 64-bit crate value encoding; the data lives
// in the layer's Pool (tables and a value stream) and is decoded on demand.
//
// Text layers (PelkUsdText.cpp) and crate layers (PelkUsdCrate.cpp) fill the
// same pool form, so one set of typed reads (PelkUsdProperty.cpp) serves both.
// Loading, references and composition are in PelkUsdLoad.cpp.
#pragma once

#include <core/PelkAllocator.h>
#include <core/PelkArray.h>
#include <core/PelkAtomic.h>
#include <core/PelkBlob.h>
#include <core/PelkMap.h>
#include <core/PelkString.h>
#include <math/PelkFloat.h>

namespace Pelk {

	class Archive;
	class Stream;

	// A node owns its children, its attributes, the dictionaries of its properties and, on a
	// layer's top node, the pool; the layer list and the parent pointer are borrowed. Lists,
	// strings and property records below the top node may refer to pool memory, so the top node
	// has to outlive any use of them. Lookups return an index, with Maxu32 for not found, and the
	// indexed accessors take it without checking.
	class Usd : public SmallAllocator<Usd, 1024, Allocator> {
	public:
		// Values run from 0 without gaps because they index usd_type_names. A new type goes before
		// NumTypes, with its name at the same position in the table.
		enum Type : uint32_t {
			TypeUnknown = 0,
			TypeAttribute,
			TypeConnection,
			TypeExpression,
			TypeMapper,
			TypeMapperArg,
			TypePrimitive,
			TypePseudoRoot,
			TypeRelationship,
			TypeRelationshipTarget,
			TypeVariant,
			TypeVariantSet,
			NumTypes,
		};

		// Zero is the value a new node starts with, so an unset specifier reads as a definition.
		enum SpecifierType : uint32_t {
			SpecifierTypeDef = 0,
			SpecifierTypeOver,
			SpecifierTypeClass,
			NumSpecifierTypes,
		};

		enum VariabilityType : uint32_t {
			VariabilityTypeVarying = 0,
			VariabilityTypeUniform,
			VariabilityTypeConfig,
			NumVariabilityTypes,
		};

		// Indexes three parallel tables: names, flags and component counts. Inserting a value in
		// the middle shifts the ones after it, so all three tables need the new entry at the same
		// position; a table left short still compiles and ends in zeros.
		enum PropertyType : uint32_t {
			PropertyTypeUnknown = 0,
			PropertyTypeBool,
			PropertyTypeUChar,
			PropertyTypeInt,
			PropertyTypeUInt,
			PropertyTypeInt64,
			PropertyTypeUInt64,
			PropertyTypeHalf,
			PropertyTypeFloat,
			PropertyTypeDouble,
			PropertyTypeString,
			PropertyTypeToken,
			PropertyTypeAssetPath,
			PropertyTypeMatrix2d,
			PropertyTypeMatrix3d,
			PropertyTypeMatrix4d,
			PropertyTypeQuaterniond,
			PropertyTypeQuaternionf,
			PropertyTypeQuaternionh,
			PropertyTypeVector2d,
			PropertyTypeVector2f,
			PropertyTypeVector2h,
			PropertyTypeVector2i,
			PropertyTypeVector3d,
			PropertyTypeVector3f,
			PropertyTypeVector3h,
			PropertyTypeVector3i,
			PropertyTypeVector4d,
			PropertyTypeVector4f,
			PropertyTypeVector4h,
			PropertyTypeVector4i,
			PropertyTypeDictionary,
			PropertyTypeTokenListOp,
			PropertyTypeStringListOp,
			PropertyTypePathListOp,
			PropertyTypeReferenceListOp,
			PropertyTypeIntListOp,
			PropertyTypeInt64ListOp,
			PropertyTypeUIntListOp,
			PropertyTypeUInt64ListOp,
			PropertyTypePathVector,
			PropertyTypeTokenVector,
			PropertyTypeSpecifier,
			PropertyTypePermission,
			PropertyTypeVariability,
			PropertyTypeVariantSelectionMap,
			PropertyTypeTimeSamples,
			PropertyTypePayload,
			PropertyTypeDoubleVector,
			PropertyTypeLayerOffsetVector,
			PropertyTypeStringVector,
			PropertyTypeValueBlock,
			PropertyTypeValue,
			PropertyTypeUnregisteredValue,
			PropertyTypeUnregisteredValueListOp,
			PropertyTypePayloadListOp,
			PropertyTypeTimeCode,
			NumPropertyTypes,
		};

		// The low bits tell what an element is and the bits from 0x1000 to 0x8000 its shape, so
		// one type usually carries several. Testing for equality with a single flag therefore
		// fails where a mask test succeeds: a Vector3f holds 0x2400, not 0x400.
		enum PropertyFlags : uint32_t {
			PropertyFlagArray = 0x1,
			PropertyFlagString = 0x2,
			PropertyFlagAsset = 0x4,
			PropertyFlagBool = 0x8,
			PropertyFlagUInt8 = 0x10,
			PropertyFlagInt32 = 0x20,
			PropertyFlagUInt32 = 0x40,
			PropertyFlagInt64 = 0x80,
			PropertyFlagUInt64 = 0x100,
			PropertyFlagHalf = 0x200,
			PropertyFlagFloat = 0x400,
			PropertyFlagDouble = 0x800,
			PropertyFlagScalar = 0x1000,
			PropertyFlagVector = 0x2000,
			PropertyFlagMatrix = 0x4000,
			PropertyFlagQuaternion = 0x8000,
			PropertyFlagTimeSamples = 0x10000,
			PropertyFlagDictionary = 0x20000,
			PropertyFlagReference = 0x40000,
			PropertyFlagListOp = 0x80000,
		};

		// Each value is a separate bit, so one number can describe several item lists: prepended
		// and appended items together are 32 + 64 = 96.
		enum ListOp : uint32_t {
			ListOpUnknown = 0,
			ListOpIsExplicit = 1,
			ListOpExplicitItems = 2,
			ListOpAddedItems = 4,
			ListOpDeletedItems = 8,
			ListOpOrderedItems = 16,
			ListOpPrependedItems = 32,
			ListOpAppendedItems = 64,
		};

		enum : uint32_t {
			StackSize = 2048,
			// Slots that a child or attribute list adopts from the pool at once. A larger value
			// spends more pool memory on each node that has few children.
			UsdCapacity = 8,
			UsdSize = 32768,
			PropertySize = 16384,
			MaxStreams = 128,
		};

		/// Nodes a merge may create (and source nodes it may visit) before it stops.
		static constexpr uint64_t MaxMergeNodes = 10000000;
		// The adjustable counterpart of the constant above, shared by the whole process. It is a
		// plain integer without locking, so set it before other threads start merging.
		static uint64_t max_merge_nodes;
		/// Bytes of the largest layer (a file, or an archive entry as declared
		/// before it is inflated) that is loaded.
		static constexpr uint64_t MaxLayerSize = 1ull << 30;
		// Adjustable and shared by the process like max_merge_nodes. The constant it pairs with is
		// 1 << 30, or 1073741824 bytes.
		static uint64_t max_layer_size;

		struct Pool;

		// One value in its undecoded form: payload and the flags beside it describe the data, and
		// pool says which tables and stream it refers to. A copy shares the same dictionary and
		// pool pointers, so it stays usable only while the original's node and layer exist.
		struct Property {
			String name;
			PropertyType type = PropertyTypeUnknown;
			bool is_array = false;
			bool is_inline = false;
			bool is_compressed = false;
			// Mutable so that const reads can fill it in. It is an owned pointer that Usd::clear()
			// deletes, which leaves room for a single owning record.
			mutable Usd *dictionary = nullptr;
			// Borrowed nodes: clear() drops this array without deleting what it points to.
			mutable Array<const Usd*> references;
			mutable ListOp list_op = ListOpUnknown;
			String value;
			uint64_t payload = 0;
			// Not owned. The record becomes unusable once the layer that holds this pool is
			// cleared.
			Pool *pool = nullptr;
		};

		struct Field {
			uint32_t token = 0;
			uint64_t data = 0;
		};
		// The token and jump members are signed because the crate path encoding uses the sign: a
		// negative token index marks a property path, and a negative jump marks an entry without a
		// sibling.
		struct Path {
			uint32_t path = 0;
			int32_t token = 0;
			int32_t jump = 0;
		};
		struct Spec {
			uint32_t path = 0;
			uint32_t fset = 0;
			Type type = TypeUnknown;
		};
		// Indices start at Maxu32 because 0 is a valid table position and could not stand for "not
		// set". The usd pointer is a plain link and deletes nothing.
		struct Node {
			uint32_t path = Maxu32;
			uint32_t spec = Maxu32;
			uint32_t token = Maxu32;
			Usd *usd = nullptr;
		};

		// Kept on the topmost node of a layer and found from below with getRoot(false). Handle it
		// by pointer only: it frees source, stream and references in its destructor, so a
		// member-wise copy would free them again.
		struct Pool {
			Pool();
			~Pool();
			// Goes to Allocator::free() together with source, so it must remain the allocated size
			// and not a count of the bytes already read.
			size_t size = 0;
			uint32_t version = 0;
			uint32_t streams = 0;
			char *source = nullptr;
			Stream *stream = nullptr;
			// Hands out arrays of node pointers for the child and attribute lists, not the nodes
			// themselves. Its memory goes back with the pool, which is why those lists must not
			// free it.
			BlockAllocator<Usd*, Allocator> usd;
			BlockAllocator<Property, Allocator> property;
			// Owns its nodes: the pool destructor deletes each value in the map.
			Map<String, Usd*> references;
			Array<String> tokens;
			Array<uint32_t> strings;
			Array<Field> fields;
			Array<int32_t> fsets;
			Array<Path> paths;
			Array<Spec> specs;
			Array<Node> nodes;
			Blob tokens_blob;
			bool counted = false;	// stream is a moved source counted in num_streams
		};

		struct Reference {
			Usd *usd = nullptr;
			String name;
		};
		using References = Array<Reference>;
		using Variants = Map<String, String>;

		explicit Usd(Type type = TypeUnknown);
		Usd(Usd *parent, Type type);
		~Usd();

		// Detaches the node, deletes its subtree, properties and pool, and leaves the node itself
		// alive. Type, specifier, variability and self keep their values, so reset them separately
		// before reusing the node for something else.
		void clear();

		// text layers
		bool create(const char *str, size_t size = 0, bool owner = false);

		// files, streams and packages with their references
		bool load(const char *name);
		bool load(Stream &stream);
		bool load(const Archive &archive);

		// tree
		Usd *getRoot(bool pseudo = false);
		const Usd *getRoot(bool pseudo = false) const;
		// Starts as the node's own address, kept as a number. Compare it for identity, but do not
		// turn it back into a pointer.
		uint64_t getSelf() const { return self; }
		Usd *getParent() { return parent; }
		const Usd *getParent() const { return parent; }

		uint32_t addLayer(Usd *layer, bool check = false);
		bool removeLayer(Usd *layer);
		uint32_t findLayer(const Usd *layer) const;
		// Compares addresses, not contents, and walks the list on each call.
		bool isLayer(const Usd *layer) const { return (findLayer(layer) != Maxu32); }
		uint32_t getNumLayers() const { return layers.size(); }
		const Array<Usd*> &getLayers() const { return layers; }
		// No range check is made here. A result of findLayer() has to be compared with Maxu32
		// before it is used as an index.
		Usd *getLayer(uint32_t index) { return layers[index]; }
		const Usd *getLayer(uint32_t index) const { return layers[index]; }

		uint32_t addChild(Usd *child, bool check = false);
		bool removeChild(Usd *child);
		void releaseChildren();
		uint32_t findChild(const Usd *child) const;
		bool isChild(const Usd *child) const { return (findChild(child) != Maxu32); }
		uint32_t findChild(const char *name) const;
		bool isChild(const char *name) const { return (findChild(name) != Maxu32); }
		uint32_t getNumChildren() const { return children.size(); }
		// The live list, not a copy. Adding, moving or deleting a child during a loop over it
		// changes the list underneath, so collect the nodes first.
		const Array<Usd*> &getChildren() const { return children; }
		// Shares its name with the path overload, and a literal 0 converts equally well to an
		// index and to a null pointer. Write getChild(0u) or pass a uint32_t variable to avoid an
		// ambiguous call.
		Usd *getChild(uint32_t index) { return children[index]; }
		const Usd *getChild(uint32_t index) const { return children[index]; }
		Usd *getChild(const char *path) { return get_child(path); }
		// The cast lets both overloads share one lookup. It is sound only as long as get_child()
		// modifies nothing.
		const Usd *getChild(const char *path) const { return const_cast<Usd*>(this)->get_child(path); }

		uint32_t addAttribute(Usd *attribute, bool check = false);
		bool removeAttribute(Usd *attribute);
		void releaseAttributes();
		uint32_t findAttribute(const Usd *attribute) const;
		bool isAttribute(const Usd *attribute) const { return (findAttribute(attribute) != Maxu32); }
		uint32_t findAttribute(const char *name) const;
		bool isAttribute(const char *name) const { return (findAttribute(name) != Maxu32); }
		uint32_t getNumAttributes() const { return attributes.size(); }
		const Array<Usd*> &getAttributes() const { return attributes; }
		Usd *getAttribute(uint32_t index) { return attributes[index]; }
		const Usd *getAttribute(uint32_t index) const { return attributes[index]; }
		// The flag picks the direction after the node's own attributes: true searches the
		// ancestors, false the descendants. An inherited value therefore needs true to be passed
		// explicitly.
		Usd *getAttribute(const char *name, bool parent = false) { return get_attribute(name, parent); }
		const Usd *getAttribute(const char *name, bool parent = false) const { return const_cast<Usd*>(this)->get_attribute(name, parent); }

		// By default the path stops below the pseudo root, and getChild() can resolve it again
		// from a node under that same pseudo root. With false, the pseudo root and the nodes above
		// it add their names too.
		String getPathName(bool pseudo = true) const;

		// identity
		void setName(const char *n) { name.init(nullptr, 0, 0); name = n; }
		// The old name is let go before the new one is assigned. The argument must therefore not
		// be this node's own name, which would already be empty when it is copied.
		void setName(const String &n) { name.init(nullptr, 0, 0); name = n; }
		const String &getName() const { return name; }
		void setType(Type t) { type = t; }
		Type getType() const { return type; }
		const char *getTypeName() const;
		bool isUnknown() const { return (type == TypeUnknown); }
		bool isPrimitive() const { return (type == TypePrimitive); }
		// Without an argument this tests the node's type; the overloads that take a pointer or a
		// name test membership in the attribute list.
		bool isAttribute() const { return (type == TypeAttribute); }
		bool isPseudoRoot() const { return (type == TypePseudoRoot); }
		bool isVariant() const { return (type == TypeVariant); }
		bool isVariantSet() const { return (type == TypeVariantSet); }
		bool isRelationship() const { return (type == TypeRelationship); }
		void setClassName(const char *n) { class_name.init(nullptr, 0, 0); class_name = n; }
		// Same order as in setName(): passing this node's own class name would lose it.
		void setClassName(const String &n) { class_name.init(nullptr, 0, 0); class_name = n; }
		const String &getClassName() const { return class_name; }
		void setSpecifierType(SpecifierType t) { specifier_type = t; }
		SpecifierType getSpecifierType() const { return specifier_type; }
		const char *getSpecifierTypeName() const;
		bool isSpecifierDef() const { return (specifier_type == SpecifierTypeDef); }
		bool isSpecifierOver() const { return (specifier_type == SpecifierTypeOver); }
		bool isSpecifierClass() const { return (specifier_type == SpecifierTypeClass); }
		void setVariabilityType(VariabilityType t) { variability_type = t; }
		VariabilityType getVariabilityType() const { return variability_type; }
		const char *getVariabilityTypeName() const;

		// properties
		uint32_t getNumProperties() const { return properties.size(); }
		const String &getPropertyName(uint32_t index) const { return properties[index].name; }
		PropertyType getPropertyType(uint32_t index) const { return properties[index].type; }
		const char *getPropertyTypeName(uint32_t index) const;
		const Property &getProperty(uint32_t index) const { return properties[index]; }
		uint32_t findProperty(const char *name) const;
		uint32_t findProperty(PropertyType type) const;
		bool isProperty(const char *name) const { return (findProperty(name) != Maxu32); }
		// An enumerator selects this overload, while a uint32_t does not convert to the enum. The
		// tests below take only an index, so an enumerator passed there converts silently:
		// PropertyTypeFloat would be read as index 8.
		bool isProperty(PropertyType type) const { return (findProperty(type) != Maxu32); }
		uint32_t getDefaultProperty(PropertyType type = PropertyTypeUnknown) const;

		bool isPropertyArray(uint32_t index) const;
		bool isPropertyTimeSamples(uint32_t index) const;
		bool isPropertyDictionary(uint32_t index) const;
		bool isPropertyReference(uint32_t index) const;
		bool isPropertyListOp(uint32_t index) const;
		// True for more than single strings: token list ops, path vectors and payloads carry the
		// 0x2 bit as well.
		bool isPropertyString(uint32_t index) const { return ((get_property_flags(index) & 0x2) != 0); }
		// 0xa0 is Int32 (0x20) plus Int64 (0x80), the signed integers.
		bool isPropertyNumberi(uint32_t index) const { return ((get_property_flags(index) & 0xa0) != 0); }
		// 0x158 is Bool (0x8), UInt8 (0x10), UInt32 (0x40) and UInt64 (0x100), so a bool counts as
		// unsigned.
		bool isPropertyNumberu(uint32_t index) const { return ((get_property_flags(index) & 0x158) != 0); }
		// 0xe00 joins Half (0x200), Float (0x400) and Double (0x800).
		bool isPropertyNumberf(uint32_t index) const { return ((get_property_flags(index) & 0xe00) != 0); }
		// 0xff8 is the union of the three masks above: 0xa0 + 0x158 + 0xe00. It looks at the
		// element type only, so vectors and matrices pass too; add isPropertyScalar() when a
		// single number is required.
		bool isPropertyNumber(uint32_t index) const { return ((get_property_flags(index) & 0xff8) != 0); }
		bool isPropertyScalar(uint32_t index) const { return ((get_property_flags(index) & 0x1000) != 0); }
		bool isPropertyVector(uint32_t index) const { return ((get_property_flags(index) & 0x2000) != 0); }
		bool isPropertyMatrix(uint32_t index) const { return ((get_property_flags(index) & 0x4000) != 0); }
		bool isPropertyQuaternion(uint32_t index) const { return ((get_property_flags(index) & 0x8000) != 0); }
		uint32_t getPropertyComponents(uint32_t index) const;

		int32_t getPropertyNumberi32(uint32_t index, bool *status = nullptr) const;
		int64_t getPropertyNumberi64(uint32_t index, bool *status = nullptr) const;
		uint32_t getPropertyNumberu32(uint32_t index, bool *status = nullptr) const;
		uint64_t getPropertyNumberu64(uint32_t index, bool *status = nullptr) const;
		float getPropertyNumberf32(uint32_t index, bool *status = nullptr) const;
		double getPropertyNumberf64(uint32_t index, bool *status = nullptr) const;
		String getPropertyString(uint32_t index, bool *status = nullptr) const;
		uint32_t getPropertyArray(uint32_t index, Array<String> &values, uint32_t frame = Maxu32) const;
		uint32_t getPropertyArray(uint32_t index, Array<int> &values, uint32_t frame = Maxu32) const;
		uint32_t getPropertyArray(uint32_t index, Array<long> &values, uint32_t frame = Maxu32) const;
		uint32_t getPropertyArray(uint32_t index, Array<float> &values, uint32_t frame = Maxu32) const;
		uint32_t getPropertyArray(uint32_t index, Array<double> &values, uint32_t frame = Maxu32) const;
		uint32_t getPropertyTimes(uint32_t index, Array<double> &times) const;
		uint32_t getPropertyTimes(uint32_t index, Array<float> &times) const;
		const Usd *getPropertyDictionary(uint32_t index) const;
		const Usd *getPropertyReference(uint32_t index) const;
		uint32_t getPropertyReferences(uint32_t index, Array<const Usd*> &references) const;

		// by name and by type
		String getPropertyString(const char *name) const;
		// The forms by name and by type have no status argument. Ask isProperty() first when an
		// absent property must be told apart from a stored value.
		int32_t getPropertyNumberi32(const char *name) const;
		uint32_t getPropertyNumberu32(const char *name) const;
		float getPropertyNumberf32(const char *name) const;
		double getPropertyNumberf64(const char *name) const;
		const Usd *getPropertyDictionary(const char *name) const;
		const Usd *getPropertyReference(const char *name) const;
		uint32_t getPropertyReferences(const char *name, Array<const Usd*> &references) const;
		String getPropertyString(PropertyType type) const;
		int32_t getPropertyNumberi32(PropertyType type) const;
		uint32_t getPropertyNumberu32(PropertyType type) const;
		float getPropertyNumberf32(PropertyType type) const;
		double getPropertyNumberf64(PropertyType type) const;
		const Usd *getPropertyDictionary(PropertyType type) const;
		const Usd *getPropertyReference(PropertyType type) const;
		uint32_t getPropertyReferences(PropertyType type, Array<const Usd*> &references) const;

		// composition
		bool hasVariants() const;
		bool hasReferences() const;
		void merge(const Usd *usd, Variants &variants);
		void discard();

		// tables
		static const char *usd_type_names[NumTypes];
		static const char *usd_specifier_type_names[NumSpecifierTypes];
		static const char *usd_variability_type_names[NumVariabilityTypes];
		static const char *usd_property_type_names[NumPropertyTypes];
		static const uint32_t usd_property_flags[NumPropertyTypes];
		static const uint8_t usd_property_components[NumPropertyTypes];
		struct NameType {
			const char *name;
			PropertyType type;
		};
		// Holds 76 names and the null terminator. Adding a name means raising this size and the
		// one in the definition together.
		static const NameType usd_property_name_types[77];

		// value representation
		static uint64_t create_property(const Property &property);
		// The two overloads work in opposite directions: the one above turns a record into its
		// 64-bit number, this one fills a record from such a number and the pool it refers to.
		static void create_property(Property &property, uint64_t data, Pool *pool);

		// decoders on a property record
		static String read_property(const Property &property, bool *status);
		// The template is only declared in this header, so using a new T from another source needs
		// an instantiation next to the definition.
		template <class T> static T read_property(const Property &property, bool *status);
		static bool read_property_array(const Property &property, Array<String> &values);
		template <class T> static bool read_property_arrayi(const Property &property, Array<T> &values);
		template <class T> static bool read_property_arrayf(const Property &property, Array<T> &values);
		static bool read_property_sample(const Property &property, Property &sample);
		static bool read_property_samples(const Property &property, Array<Property> &samples);

		// crate decoders
		static bool uncompress(Stream &stream, Blob &dest, size_t size);
		static bool uncompress(Stream &stream, Array<int> &values);
		static bool uncompress(Stream &stream, Array<long> &values);

		// text writers and readers
		static uint32_t parse_name(const char *str, String &value);
		static uint32_t parse_string(const char *str, String &value);
		static uint32_t parse_string_array(const char *str, Array<String> &values);
		static uint32_t copy_property(const char *str, Property &property);
		static bool write_property(Property &property, const String &value);
		static bool write_property_array(Property &property, const Array<String> &values);
		template <class T> static bool write_propertyi(Property &property, T value);
		template <class T> static bool write_propertyf(Property &property, T value);
		template <class T> static bool write_property_arrayi(Property &property, const Array<T> &values);
		template <class T> static bool write_property_arrayf(Property &property, const Array<T> &values);

		/// Crate layers whose pool holds their moved source stream.
		static Atomici32 num_streams;

	private:
		// Copying is closed off because a copy would share owned children, properties and pool
		// with the original, and the parent's list would hold only the original's address.
		Usd(const Usd&);
		Usd &operator=(const Usd&);

		struct Parse;
		friend struct Parse;

		// Non-const so that one body can serve both public overloads; it must stay free of side
		// effects because the const one casts its way in.
		Usd *get_child(const char *path);
		Usd *get_attribute(const char *name, bool parent);
		uint32_t get_property_flags(uint32_t index) const;
		String get_property_description(uint32_t index) const;
		const Usd *find_target(const Pool *pool, uint32_t index) const;
		// Call it after the node has been linked to its tree and before the first append. Later
		// calls do nothing, because the list then has storage.
		void reserve_children();
		void reserve_attributes();
		void reserve_properties(uint32_t size);
		Property &append_property(const Property &property);

		bool create(const char *str, size_t size, bool owner, References &references);
		bool load(Stream &stream, References &references);
		bool load_text(Stream &stream, References &references, Stream *entry);
		bool load_entry(const Archive &archive, uint32_t index, const String &name, References &references);
		bool load_crate(Stream &stream, References &references);
		bool read_tokens(Stream &stream);
		bool read_strings(Stream &stream);
		bool read_fields(Stream &stream);
		bool read_fsets(Stream &stream);
		bool read_paths(Stream &stream);
		bool read_specs(Stream &stream);
		bool check_tables();
		bool create_nodes(Stream &stream, References &references);
		void create_node(Usd *usd, uint32_t index, References &references);

		bool create_references(const String &path, References &references);
		bool create_references(const Archive &archive, const String &prefix, References &references);
		Usd *load_reference(const String &path, const Usd *usd, const String &name, const String &root, References &references);
		Usd *load_reference(const Archive &archive, const Usd *usd, const String &name, const String &root, References &references);
		// A forward declaration is enough because the merge methods take the state by reference,
		// which keeps its layout out of this header.
		struct Merge;
		void merge_hierarchy(const Usd *usd, Variants &variants, Merge &state);
		void merge_parameters(const Usd *usd, Variants &variants, Merge &state);
		Usd *merge_child(const Usd *child, Merge &state);
		void update_self();

		// Has no default value, so a new constructor must set it, as both existing ones do.
		uint64_t self;
		// Set while the node sits in exactly one list of that parent, children or attributes. The
		// add, remove and release methods keep both sides in step; clear() relies on this to find
		// the list to leave.
		Usd *parent = nullptr;
		Array<Usd*> layers;
		// May rest on storage adopted from the pool, so empty it through releaseChildren(), which
		// knows whether the memory may be freed. The same goes for attributes.
		Array<Usd*> children;
		Array<Usd*> attributes;
		Type type = TypeUnknown;
		String name;
		String class_name;
		SpecifierType specifier_type = SpecifierTypeDef;
		VariabilityType variability_type = VariabilityTypeVarying;
		Array<Property> properties;
		// Deleted by clear() after everything that may point into it. Other nodes of the layer do
		// not own it and reach it through the topmost node.
		Pool *pool = nullptr;
	};

} // namespace Pelk
