// XML document: a tree of elements, each with a name, attributes in document
// order, child elements and one text (the last one met). One class serves as
// element and as document.
//
// Accepted: elements, attributes in single or double quotes, character data
// with the five predefined entities and numeric references, CDATA sections;
// comments and processing instructions (the declaration included) are
// skipped; document type declarations are refused. Nothing is validated and
// a namespace prefix is part of the name. Leading blanks of a text are
// dropped, trailing blanks kept.
//
// Storage: elements made with new come from the shared pools of 1024
// elements. The root of a parsed document owns a Pool: the text buffer, into
// which names, values and texts are decoded in place and referenced without
// ownership, and block storage for child and attribute slots. Such references
// stay valid while the root lives; an element taken out of its document
// (removeChild, setParent, addChild elsewhere) first copies what it refers
// to, so it no longer depends on the document. copy() gives elements that own
// all their text.
//
// Parsing is one pass with an explicit stack of StackSize open elements below
// the root; errors are logged as one line "Xml::create(): message" with the
// line number and its text.
#pragma once

#include <type_traits>

#include <core/PelkAllocator.h>
#include <core/PelkArray.h>
#include <core/PelkString.h>

namespace Pelk {

	class Stream;

	class Xml : public SmallAllocator<Xml, 1024, Allocator> {
	public:
		enum : uint32_t {
			StackSize = 2048,			// open elements below the root
			XmlCapacity = 4,			// first child slots of a parsed element
			XmlSize = 32768,			// child slots per storage block
			AttributeSize = 16384,		// attribute slots per storage block
		};

		struct Attribute {
			String name;
			String data;
		};

		/// Storage of a parsed document, held by its root.
		struct Pool {
			size_t size = 0;			// bytes of the text buffer
			char *source = nullptr;		// text buffer (Allocator block)
			BlockAllocator<Xml*, Allocator> xml;
			BlockAllocator<Attribute, Allocator> attribute;
		};

		Xml();
		/// Attached to parent (when not null) by addChild(this).
		explicit Xml(Xml *parent);
		/// Attributes as for setAttributes (a failure is only logged).
		explicit Xml(const char *name, const char *attributes = nullptr);
		explicit Xml(const String &name, const char *attributes = nullptr);
		Xml(Xml *parent, const char *name, const char *attributes = nullptr);
		Xml(Xml *parent, const String &name, const char *attributes = nullptr);
		/// Deep copies; the source keeps its content.
		Xml(const Xml &xml);
		Xml(Xml &&xml);
		~Xml();

		Xml &operator=(const Xml &xml);
		Xml &operator=(Xml &&xml);

		/// Detaches from the parent, deletes the children, empties the element
		/// and frees the document storage.
		void clear();
		/// Clears, then copies name, data, attributes and the whole subtree.
		void copy(const Xml &xml);

		// tree

		Xml *getRoot();
		const Xml *getRoot() const;
		Xml *getParent() { return parent; }
		const Xml *getParent() const { return parent; }
		/// The current parent: nothing changes and Maxu32; null detaches (the
		/// caller then owns the element); else parent->addChild(this, check).
		uint32_t setParent(Xml *parent, bool check = false);
		/// Appends child (taken from its parent); with check a child of this
		/// element keeps its place. Returns the index; this element or an
		/// ancestor is refused with Maxu32.
		uint32_t addChild(Xml *child, bool check = false);
		/// New child; with check an existing child of that name is returned.
		Xml *addChild(const char *name, bool check = false);
		/// Takes child out without deleting it.
		bool removeChild(Xml *child);
		void releaseChildren();

		uint32_t findChild(const Xml *child) const;
		bool isChild(const Xml *child) const { return (findChild(child) != Maxu32); }
		/// Index of the first child of that name, or Maxu32.
		uint32_t findChild(const char *name) const;
		bool isChild(const char *name) const { return (findChild(name) != Maxu32); }

		/// The element at a path of names separated by '.' or '/': a leading '/'
		/// starts at the root, "./" is skipped and "../" goes up; null when missing.
		Xml *getChild(const char *path);
		const Xml *getChild(const char *path) const;
		/// Children of the element at path, else of this element.
		const Array<Xml*> &getChildren(const char *path) const;
		uint32_t getNumChildren() const { return children.size(); }
		const Array<Xml*> &getChildren() const { return children; }
		Xml *getChild(uint32_t index) { return children[index]; }
		const Xml *getChild(uint32_t index) const { return children[index]; }
		/// '/' and the name of every element from the root down to this one.
		String getPathName() const;

		void setName(const char *name) { this->name = name; }
		void setName(const String &name) { this->name = name; }
		const String &getName() const { return name; }

		// data of this element

		/// "1" or "0".
		void setData(bool value);
		void setData(const char *value);
		void setData(const String &value);
		void setData(int32_t value, uint32_t radix = 10);
		void setData(uint32_t value, uint32_t radix = 10);
		void setData(uint64_t value, uint32_t radix = 10);
		void setData(float value, uint32_t digits = 6, bool compact = true, bool exponent = true);
		void setData(double value, uint32_t digits = 12, bool compact = true, bool exponent = true);

		const String &getData() const { return data; }
		/// "1", "true" and "TRUE" are true, else the text as an unsigned decimal is not 0.
		bool getDataBool() const;
		int32_t getDatai32(uint32_t radix = 10) const;
		uint32_t getDatau32(uint32_t radix = 10) const;
		uint64_t getDatau64(uint32_t radix = 10) const;
		float getDataf32() const;
		double getDataf64() const;

		// data of the first child of a name: value when there is none

		const String &getData(const char *name, const String &value) const;
		bool getData(const char *name, bool value) const;
		int32_t getData(const char *name, int32_t value, uint32_t radix = 10) const;
		uint32_t getData(const char *name, uint32_t value, uint32_t radix = 10) const;
		uint64_t getData(const char *name, uint64_t value, uint32_t radix = 10) const;
		float getData(const char *name, float value) const;
		double getData(const char *name, double value) const;

		// arrays in the data: values joined by spaces, a line feed instead once
		// a line holds wrap characters (Maxu32: one line)

		void setData(const char **values, uint32_t size, uint32_t wrap = Maxu32);
		void setData(const String *values, uint32_t size, uint32_t wrap = Maxu32);
		void setData(const int32_t *values, uint32_t size, uint32_t radix = 10, uint32_t wrap = Maxu32);
		void setData(const uint32_t *values, uint32_t size, uint32_t radix = 10, uint32_t wrap = Maxu32);
		void setData(const float *values, uint32_t size, uint32_t digits = 6, bool compact = true, bool exponent = true, uint32_t wrap = Maxu32);
		void setData(const double *values, uint32_t size, uint32_t digits = 12, bool compact = true, bool exponent = true, uint32_t wrap = Maxu32);

		/// Up to size blank-separated tokens; a null values only counts them.
		uint32_t getData(String *values, uint32_t size) const;
		uint32_t getData(int32_t *values, uint32_t size, uint32_t radix = 10) const;
		uint32_t getData(uint32_t *values, uint32_t size, uint32_t radix = 10) const;
		/// Numbers separated by blanks; anything else ends the reading.
		uint32_t getData(float *values, uint32_t size) const;
		uint32_t getData(double *values, uint32_t size) const;

		// attributes: an index is checked against the count

		/// Appends an attribute with an empty value, even when the name exists.
		uint32_t addAttribute(const char *name);
		bool removeAttribute(const char *name);
		uint32_t findAttribute(const char *name) const;
		bool isAttribute(const char *name) const { return (findAttribute(name) != Maxu32); }
		void removeAttributes();
		uint32_t getNumAttributes() const { return attributes.size(); }
		const String &getAttributeName(uint32_t index) const { return attributes[index].name; }
		/// Appends the pairs of a text of name="value" pairs; false after an Error line.
		bool setAttributes(const char *str);

		void setAttribute(uint32_t index, bool value);
		void setAttribute(uint32_t index, const char *value);
		void setAttribute(uint32_t index, const String &value);
		void setAttribute(uint32_t index, int32_t value, uint32_t radix = 10);
		void setAttribute(uint32_t index, uint32_t value, uint32_t radix = 10);
		void setAttribute(uint32_t index, uint64_t value, uint32_t radix = 10);
		void setAttribute(uint32_t index, float value, uint32_t digits = 6, bool compact = true, bool exponent = true);
		void setAttribute(uint32_t index, double value, uint32_t digits = 12, bool compact = true, bool exponent = true);

		const String &getAttribute(uint32_t index) const { return attributes[index].data; }
		int32_t getAttributei32(uint32_t index, uint32_t radix = 10) const;
		uint32_t getAttributeu32(uint32_t index, uint32_t radix = 10) const;
		uint64_t getAttributeu64(uint32_t index, uint32_t radix = 10) const;
		float getAttributef32(uint32_t index) const;
		double getAttributef64(uint32_t index) const;

		// the first attribute of a name: value when there is none

		const String &getAttribute(const char *name, const String &value) const;
		/// "0", "false" and "FALSE" are false, "1", "true" and "TRUE" true, else an unsigned decimal.
		bool getAttribute(const char *name, bool value) const;
		int32_t getAttribute(const char *name, int32_t value, uint32_t radix = 10) const;
		uint32_t getAttribute(const char *name, uint32_t value, uint32_t radix = 10) const;
		uint64_t getAttribute(const char *name, uint64_t value, uint32_t radix = 10) const;
		float getAttribute(const char *name, float value) const;
		double getAttribute(const char *name, double value) const;

		/// Texts joined by delimiter (" " for null); numbers by single spaces.
		void setAttribute(uint32_t index, const char **values, uint32_t size, const char *delimiter = nullptr);
		void setAttribute(uint32_t index, const String *values, uint32_t size, const char *delimiter = nullptr);
		void setAttribute(uint32_t index, const int32_t *values, uint32_t size, uint32_t radix = 10);
		void setAttribute(uint32_t index, const uint32_t *values, uint32_t size, uint32_t radix = 10);
		void setAttribute(uint32_t index, const float *values, uint32_t size, uint32_t digits = 6, bool compact = true, bool exponent = true);
		void setAttribute(uint32_t index, const double *values, uint32_t size, uint32_t digits = 12, bool compact = true, bool exponent = true);

		/// Up to size tokens; with a delimiter set its bytes separate tokens too
		/// (a null values only counts them).
		uint32_t getAttribute(uint32_t index, String *values, uint32_t size, const char *delimiter = nullptr) const;
		uint32_t getAttribute(uint32_t index, int32_t *values, uint32_t size, uint32_t radix = 10) const;
		uint32_t getAttribute(uint32_t index, uint32_t *values, uint32_t size, uint32_t radix = 10) const;
		uint32_t getAttribute(uint32_t index, float *values, uint32_t size) const;
		uint32_t getAttribute(uint32_t index, double *values, uint32_t size) const;

		// conveniences by name

		/// The first attribute of that name, or a new one, gets the value: texts,
		/// int and unsigned int (decimal), double (12 digits). Returns its index.
		template <class T> uint32_t setAttribute(const char *name, const T &value) {
			uint32_t index = findAttribute(name);
			if(index == Maxu32) index = addAttribute(name);
			if constexpr(std::is_same_v<T, int>) setAttribute(index, (int32_t)value, 10u);
			else if constexpr(std::is_same_v<T, unsigned int>) setAttribute(index, (uint32_t)value, 10u);
			else if constexpr(std::is_same_v<T, double>) setAttribute(index, value, 12u, true, true);
			else if constexpr(std::is_convertible_v<const T&, const char*>) setAttribute(index, (const char*)value);
			else setAttribute(index, static_cast<const String&>(value));
			return index;
		}
		/// The first child of that name, or a new one appended, gets the value
		/// as its data: texts, float (6 digits). Returns the child.
		template <class T> Xml *setData(const char *name, const T &value) {
			Xml *child = addChild(name, true);
			if constexpr(std::is_same_v<T, float>) child->setData(value, 6u, true, true);
			else if constexpr(std::is_convertible_v<const T&, const char*>) child->setData((const char*)value);
			else child->setData(static_cast<const String&>(value));
			return child;
		}
		/// The same with an array of float (6 digits) or double (12 digits), on one line.
		template <class T> Xml *setData(const char *name, const T *values, uint32_t size) {
			static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "Xml::setData(): float or double values");
			Xml *child = addChild(name, true);
			if constexpr(std::is_same_v<T, float>) child->setData(values, size, 6u, true, true, Maxu32);
			else child->setData(values, size, 12u, true, true, Maxu32);
			return child;
		}
		/// The array reading of the first child of that name; 0 when there is none.
		template <class T> uint32_t getData(const char *name, T *values, uint32_t size) const {
			uint32_t index = findChild(name);
			return (index == Maxu32) ? 0 : children[index]->getData(values, size);
		}
		/// The array reading into the array's existing elements.
		template <class T> uint32_t getData(Array<T> &values) const {
			return getData(values.get(), values.size());
		}
		template <class T> uint32_t getData(const char *name, Array<T> &values) const {
			return getData(name, values.get(), values.size());
		}

		// text

		/// Parses XML text into this element; true when an element was read.
		/// Without owner the text is copied (size 0: up to the zero byte); with
		/// owner the element takes the buffer, an Allocator block of size bytes
		/// holding a zero byte after the text.
		bool create(const char *str, size_t size = 0, bool owner = false);
		bool load(const char *name);
		bool load(Stream &stream);
		/// The declaration line, then tab-indented lines, or one line when compact.
		bool save(const char *name, bool compact = false) const;
		bool save(Stream &stream, bool compact = false) const;

	private:
		struct Parse;
		struct Writer;

		template <class> friend struct DocumentTree;

		// takes child out of the list without any other change
		void unlink(Xml *child);
		// copies what the subtree refers to in a document buffer or block storage
		void own_text();
		// copy() into an empty parentless element
		void copy_from(const Xml &xml);
		// the content of an element without parent or pool, which is left empty
		void take(Xml &xml);

		Xml *parent = nullptr;
		Array<Xml*> children;
		String name;
		String data;
		Array<Attribute> attributes;
		Pool *pool = nullptr;
	};

} // namespace Pelk
