// JSON document: a tree of nodes, each with a type, an optional name and its
// value held as text. One class serves as document, object, array and scalar.
//
// Storage: nodes made with new come from the shared pools of 1024 nodes. A
// node is four words: its parent (with the type in the low bits), its name
// (with the node's form in the low bits) and either its value or its list
// of children; a node that holds both, or a parsed document's root, keeps
// its name, children and storage in a side record. The root of a parsed
// document owns a Pool: the text buffer, into which names and values are
// decoded in place and referenced without ownership, block storage for the
// children lists (each one exactly as long as the container) and the names
// of the members, each distinct name stored once. Such references stay valid
// while the root lives; a node taken out of its document (removeChild,
// setParent, addChild elsewhere) first copies what it refers to, so it no
// longer depends on the document. copy() gives nodes that own all their text.
// A reference returned by getData() or getChildren() stays valid until the
// node gets children or data it did not have.
//
// Numbers keep their text as read (or as formatted by a setter). Parsing is
// one pass with an explicit stack of StackSize levels; errors are logged as
// one line "Json::create(): message" with the line number and its text.
#pragma once

#include <new>
#include <type_traits>

#include <core/PelkAllocator.h>
#include <core/PelkArray.h>
#include <core/PelkString.h>

namespace Pelk {

	class Stream;

	class Json : public SmallAllocator<Json, 1024, Allocator> {
	public:
		enum Type : uint32_t {
			TypeUnknown = 0,
			TypeNull,
			TypeBool,
			TypeNumber,
			TypeString,
			TypeObject,
			TypeArray,
			NumTypes,
		};

		enum : uint32_t {
			StackSize = 2048,		// parser levels
			JsonSize = 32768,		// child slots per storage block
			NameSize = 1024,		// names per storage block
		};

		/// Storage of a parsed document, held by its root.
		struct Pool {
			size_t size = 0;			// bytes of the text buffer
			char *source = nullptr;		// text buffer (Allocator block)
			size_t used = 0;			// bytes of decoded text at its front
			BlockAllocator<Json*, Allocator> json;		// children lists
			BlockAllocator<String, Allocator> names;	// names of the members
		};

		explicit Json(Type type = TypeUnknown);
		Json(const char *name, Type type = TypeUnknown);
		Json(const String &name, Type type = TypeUnknown);
		/// Attached to parent (when not null) by addChild(this).
		Json(Json *parent, Type type = TypeUnknown);
		Json(Json *parent, const char *name, Type type = TypeUnknown);
		Json(Json *parent, const String &name, Type type = TypeUnknown);
		/// Named Number node.
		Json(Json *parent, const char *name, int value);
		Json(Json *parent, uint32_t value);
		Json(const char *name, uint32_t value);
		/// Deep copies; the source keeps its content.
		Json(const Json &json);
		Json(Json &&json);
		~Json();

		Json &operator=(const Json &json);
		Json &operator=(Json &&json);

		/// Detaches from the parent, deletes the children, empties the node and
		/// frees the document storage.
		void clear();
		/// Clears, then copies type, name, data and the whole subtree.
		void copy(const Json &json);
		/// Clears, then takes over the other's content and storage, leaving it empty.
		void copy(Json &&json);

		// tree

		Json *getRoot();
		const Json *getRoot() const;
		Json *getParent() { return tree_parent(); }
		const Json *getParent() const { return tree_parent(); }
		uint32_t getNumChildren() const { return getChildren().size(); }
		const Array<Json*> &getChildren() const {
			uintptr_t form = label & FormMask;
			if(form == FormBranch) return body.children;
			if(form == FormExtra) return extra()->children;
			return no_children;
		}
		Json *getChild(uint32_t index) { return getChildren()[index]; }
		const Json *getChild(uint32_t index) const { return getChildren()[index]; }
		Json *getChild(int32_t index) { return getChildren()[(uint32_t)index]; }
		const Json *getChild(int32_t index) const { return getChildren()[(uint32_t)index]; }

		/// Appends child (taken from its parent); with check a child of this
		/// node keeps its place. An unknown node becomes an object (named child)
		/// or an array. Returns the index; this node or an ancestor is refused.
		uint32_t addChild(Json *child, bool check = false);
		/// New child; with check an existing child of that name is returned.
		Json *addChild(const char *name, Type type = TypeUnknown, bool check = false);
		/// Attaches to parent, or detaches for null (the caller then owns the node).
		uint32_t setParent(Json *parent, bool check = false);
		/// Takes child out without deleting it.
		bool removeChild(Json *child);
		void releaseChildren();

		/// Index of the first child of that name (null matches an empty name), or Maxu32.
		uint32_t findChild(const char *name) const;
		uint32_t findChild(const Json *child) const;
		bool isChild(const char *name) const { return (findChild(name) != Maxu32); }
		bool isChild(const Json *child) const { return (findChild(child) != Maxu32); }

		/// The node at a path of names separated by '.' or '/': a leading '/'
		/// starts at the root, "./" is skipped and "../" goes up; null when missing.
		Json *getChild(const char *path);
		const Json *getChild(const char *path) const;
		/// Children of the node at path, else of this node.
		const Array<Json*> &getChildren(const char *path) const;
		/// '/' and the name of every node from the root down to this one.
		String getPathName() const;

		void setName(const char *name);
		void setName(const String &name);
		const String &getName() const {
			if((label & FormMask) == FormExtra) return *extra()->name;
			return *reinterpret_cast<const String*>(label & ~LabelMask);
		}
		/// A type past NumTypes is kept as TypeUnknown.
		void setType(Type t) { link = (link & ~LinkMask) | ((t < NumTypes) ? t : TypeUnknown); }
		Type getType() const { return (Type)(link & LinkMask); }
		static const char *getTypeName(Type type);
		const char *getTypeName() const { return getTypeName(getType()); }
		bool isUnknown() const { return (getType() == TypeUnknown); }
		bool isNull() const { return (getType() == TypeNull); }
		bool isBool() const { return (getType() == TypeBool); }
		bool isNumber() const { return (getType() == TypeNumber); }
		bool isString() const { return (getType() == TypeString); }
		bool isObject() const { return (getType() == TypeObject); }
		bool isArray() const { return (getType() == TypeArray); }

		// value of this node

		void setData(bool value);
		void setData(int32_t value, uint32_t radix = 10);
		void setData(uint32_t value, uint32_t radix = 10);
		void setData(uint64_t value, uint32_t radix = 10);
		void setData(float value, uint32_t digits = 6, bool compact = true, bool exponent = true);
		void setData(double value, uint32_t digits = 12, bool compact = true, bool exponent = true);
		/// Null gives TypeNull with empty data.
		void setData(const char *value);
		void setData(const String &value);

		const String &getData() const { return ((label & FormMask) == FormBranch) ? String::null : body.data; }
		bool getDataBool() const;
		int32_t getDatai32(uint32_t radix = 10) const;
		uint32_t getDatau32(uint32_t radix = 10) const;
		uint64_t getDatau64(uint32_t radix = 10) const;
		float getDataf32() const;
		double getDataf64() const;
		const String &getNumber() const { return (getType() == TypeNumber) ? getData() : String::null; }
		const String &getString() const { return (getType() == TypeString) ? getData() : String::null; }

		// value of a named child: value when it is missing, 0 for another type

		bool getData(const char *name, bool value) const;
		int32_t getData(const char *name, int32_t value, uint32_t radix = 10) const;
		uint32_t getData(const char *name, uint32_t value, uint32_t radix = 10) const;
		uint64_t getData(const char *name, uint64_t value, uint32_t radix = 10) const;
		float getData(const char *name, float value) const;
		double getData(const char *name, double value) const;
		const String &getData(const char *name, const String &value) const;

		/// The named child's array values; 0 when it is missing.
		template <class T> uint32_t getData(const char *name, T *values, uint32_t size) const {
			const Json *child = find_named(name);
			return (child) ? child->getData(values, size) : 0;
		}

		/// Sets the value of the child name, appended with type when missing
		/// (or when name is null): strings, integers and enumerations (decimal),
		/// bool, float (6 digits) and double (12 digits). Returns the child.
		template <class T> Json *setData(const char *name, const T &value, Type type = TypeUnknown) {
			Json *child = find_or_add(name, type);
			if constexpr(std::is_same_v<T, bool>) {
				child->setData(value);
			} else if constexpr(std::is_enum_v<T>) {
				child->setData((int32_t)value, 10u);
			} else if constexpr(std::is_integral_v<T>) {
				static_assert(sizeof(T) <= 4 || std::is_unsigned_v<T>, "Json::setData(): 64-bit signed values are not supported");
				if constexpr(std::is_signed_v<T>) child->setData((int32_t)value, 10u);
				else if constexpr(sizeof(T) <= 4) child->setData((uint32_t)value, 10u);
				else child->setData((uint64_t)value, 10u);
			} else if constexpr(std::is_same_v<T, float>) {
				child->setData(value, 6u, true, true);
			} else if constexpr(std::is_same_v<T, double>) {
				child->setData(value, 12u, true, true);
			} else if constexpr(std::is_convertible_v<const T&, const char*>) {
				child->setData((const char*)value);
			} else {
				child->setData(static_cast<const String&>(value));
			}
			return child;
		}
		/// Array form: the child's array setter (elements for an array child,
		/// joined text for another type).
		template <class T> Json *setData(const char *name, const T *values, uint32_t size, Type type = TypeArray) {
			static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "Json::setData(): float or double values");
			Json *child = find_or_add(name, type);
			if constexpr(std::is_same_v<T, float>) child->setData(values, size, 6u, true, true);
			else child->setData(values, size, 12u, true, true);
			return child;
		}

		// arrays of values: children of an array node, joined or blank-separated text otherwise

		void setData(const char **values, uint32_t size);
		void setData(const String *values, uint32_t size);
		void setData(const int32_t *values, uint32_t size, uint32_t radix = 10);
		void setData(const uint32_t *values, uint32_t size, uint32_t radix = 10);
		void setData(const float *values, uint32_t size, uint32_t digits = 6, bool compact = true, bool exponent = true);
		void setData(const double *values, uint32_t size, uint32_t digits = 12, bool compact = true, bool exponent = true);

		/// Count read; a null values only counts the strings.
		uint32_t getData(String *values, uint32_t size) const;
		/// Array elements are read in decimal; the radix applies to text.
		uint32_t getData(int32_t *values, uint32_t size, uint32_t radix = 10) const;
		uint32_t getData(uint32_t *values, uint32_t size, uint32_t radix = 10) const;
		uint32_t getData(float *values, uint32_t size) const;
		uint32_t getData(double *values, uint32_t size) const;

		// text

		/// Parses JSON text into this node. Without owner the text is copied
		/// (size 0: up to the zero byte); with owner the node takes the buffer,
		/// an Allocator block of size bytes holding a zero byte after the text.
		bool create(const char *str, size_t size = 0, bool owner = false);
		bool load(const char *name);
		bool load(Stream &stream);
		/// Tab-indented text, or without any blank when compact.
		bool save(const char *name, bool compact = false) const;
		bool save(Stream &stream, bool compact = false) const;

	private:
		struct Parse;
		struct Writer;

		enum : uintptr_t {
			LinkMask = 7,			// type in the parent word
			FormLeaf = 0,			// body holds the value
			FormBranch = 1,			// body holds the children
			FormExtra = 2,			// body holds the value, the side record the rest
			FormMask = 3,
			NameOwned = 4,			// the name String was made for this node
			LabelMask = 7,
		};

		/// What a node with both data and children, or a parsed document's root, keeps aside.
		struct Extra {
			const String *name = &String::null;
			Array<Json*> children;
			Pool *pool = nullptr;
		};

		Json *tree_parent() const { return reinterpret_cast<Json*>(link & ~LinkMask); }
		const Array<Json*> &tree_children() const { return getChildren(); }
		const String &tree_name() const { return getName(); }
		void set_parent(Json *p) { link = reinterpret_cast<uintptr_t>(p) | (link & LinkMask); }
		Extra *extra() const { return reinterpret_cast<Extra*>(label & ~LabelMask); }
		Pool *get_pool() const { return ((label & FormMask) == FormExtra) ? extra()->pool : nullptr; }
		// sets the storage of a parsed document (null forgets it)
		void tree_pool(Pool *pool);
		// the name String and whether it is this node's
		const String *name_ptr() const { return ((label & FormMask) == FormExtra) ? extra()->name : reinterpret_cast<const String*>(label & ~LabelMask); }
		void set_name_ptr(const String *name, bool owned);
		void set_name(const char *name, uint32_t length);
		void free_name();
		// the value, which a branch without children turns into a leaf for
		String &data_mut();
		// the children, which a leaf without data turns into a branch for
		Array<Json*> &children_mut();
		// the children list when the node has one
		Array<Json*> *children_ptr() {
			uintptr_t form = label & FormMask;
			if(form == FormBranch) return &body.children;
			if(form == FormExtra) return &extra()->children;
			return nullptr;
		}
		// a fresh leaf becomes a branch without children
		void make_branch() {
			new(&body.children) Array<Json*>();
			label |= FormBranch;
		}
		// frees the name, the value, the children list, the side record and its storage
		void release();

		// the child of that name, or null
		const Json *find_named(const char *name) const;
		// the child of that name, else a new one appended with type
		Json *find_or_add(const char *name, Type type);
		// takes child out of the list without any other change
		void unlink(Json *child);
		// deletes the children without detaching them one by one
		void delete_children();
		// deletes a node without children (and without parent link to mend)
		static void delete_leaf(Json *node);
		// copies what the subtree refers to in a document buffer or block storage
		void own_text();
		template <class> friend struct DocumentTree;
		// copy() into an empty parentless node
		void copy_from(const Json &json);

		static const Array<Json*> no_children;

		uintptr_t link = 0;										// parent and type
		uintptr_t label = reinterpret_cast<uintptr_t>(&String::null);	// name or side record, and the form
		union Body {
			String data;
			Array<Json*> children;
			Body() : data() {}
			~Body() {}
		} body;
	};

} // namespace Pelk
