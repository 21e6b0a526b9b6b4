// XML element handle: an element with a name, attributes in document order,
// child elements and one text. The element on which a text is parsed
// becomes the root of the parsed tree.
//
// Accepted: elements, attributes in single or double quotes, character data
// with the five predefined entities and numeric references, CDATA sections;
// comments and processing instructions are skipped, document type
// declarations refused. Leading blanks of a text are dropped.
//
// Ownership: a handle that made its element (a default handle on first use,
// the constructors, clonePtr) owns it, and its last copy deletes it with its
// subtree. addChild, setParent and the constructors with a parent hand the
// element to the parent element: the handle stays valid but no longer
// deletes it; removeChild hands it back. Handles returned for elements of a
// tree never own them and are valid while the tree holds the element.
//
// Strings returned by getName, getData, getAttributeName and getAttribute
// refer to the element's string when it owns its storage (valid while it is
// unchanged and the element lives), else they hold a copy.
#pragma once

#include <core/NorvaneArray.h>
#include <core/NorvaneHandle.h>
#include <core/NorvaneStream.h>
#include <core/NorvaneString.h>

namespace Norvane {

	class NORVANE_API Xml {
		NORVANE_HANDLE(Xml)
	public:
		/// Attributes as name="value" pairs (a failure is only logged).
		explicit Xml(const char *name, const char *attributes = nullptr);
		explicit Xml(const String &name, const char *attributes = nullptr);
		/// Attached to parent (when not null), which owns the element.
		Xml(Xml *parent, const char *name, const char *attributes = nullptr);
		Xml(Xml *parent, const String &name, const char *attributes = nullptr);

		void clear();

		// text

		/// Parses XML text (size 0: up to the zero byte); true when an element
		/// was read. With owner the element takes an allocator block of size
		/// bytes; the String form always copies.
		bool create(const char *str, size_t size = 0, bool owner = false);
		bool create(const String &str, size_t size = 0, bool owner = false);
		bool load(const char *name);
		bool load(const String &name);
		bool load(Stream &stream);
		/// The declaration line, then tab-indented lines, or one line when compact.
		bool save(const char *name, bool compact = false) const;
		bool save(const String &name, bool compact = false) const;
		bool save(Stream &stream, bool compact = false) const;

		// tree

		Xml getRoot();
		Xml getRoot() const;
		Xml getParent();
		Xml getParent() const;
		/// Attaches to parent's element; returns the index.
		uint32_t setParent(Xml &parent, bool check = false);
		/// This element owns child's element from now on; returns its index.
		uint32_t addChild(Xml &child, bool check = false);
		/// New child (with check an existing child of that name).
		Xml addChild(const char *name, bool check = false);
		/// child's handle owns its element again.
		bool removeChild(Xml &child);
		void releaseChildren();
		uint32_t findChild(const char *name) const;
		bool isChild(const char *name) const;
		uint32_t getNumChildren() const;
		/// The element at a path of names separated by '.' or '/': a leading
		/// '/' starts at the root, "../" goes up; empty when missing.
		Xml getChild(const char *path);
		Xml getChild(const char *path) const;
		Xml getChild(uint32_t index);
		Xml getChild(uint32_t index) const;
		Array<Xml> getChildren();
		const Array<Xml> getChildren() const;
		/// '/' and the name of every element from the root down to this one.
		String getPathName() const;

		void setName(const char *name);
		void setName(const String &name);
		String getName() const;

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

		String getData() const;
		/// "1", "true" and "TRUE" are true, else the text as an unsigned decimal is not 0.
		bool getDataBool() const;
		int32_t getDatai32(uint32_t radix = 10) const;
		uint32_t getDatau32(uint32_t radix = 10) const;
		uint64_t getDatau64(uint32_t radix = 10) const;
		float getDataf32() const;
		double getDataf64() const;

		// data of the first child of a name: value when there is none

		String getData(const char *name, const String &value) const;
		bool getData(const char *name, bool value) const;
		int32_t getData(const char *name, int32_t value, uint32_t radix = 10) const;
		uint32_t getData(const char *name, uint32_t value, uint32_t radix = 10) const;
		uint64_t getData(const char *name, uint64_t value, uint32_t radix = 10) const;
		float getData(const char *name, float value) const;
		double getData(const char *name, double value) const;

		// arrays in the data: joined by spaces, a line feed instead once a
		// line holds wrap characters (Maxu32: one line)

		void setData(const char **values, uint32_t size, uint32_t wrap = Maxu32);
		void setData(const String *values, uint32_t size, uint32_t wrap = Maxu32);
		void setData(const int32_t *values, uint32_t size, uint32_t radix = 10, uint32_t wrap = Maxu32);
		void setData(const uint32_t *values, uint32_t size, uint32_t radix = 10, uint32_t wrap = Maxu32);
		void setData(const float *values, uint32_t size, uint32_t digits = 6, bool compact = true, bool exponent = true, uint32_t wrap = Maxu32);
		void setData(const double *values, uint32_t size, uint32_t digits = 12, bool compact = true, bool exponent = true, uint32_t wrap = Maxu32);

		/// Up to size blank-separated tokens; values holds size strings.
		uint32_t getData(String *values, uint32_t size) const;
		uint32_t getData(int32_t *values, uint32_t size, uint32_t radix = 10) const;
		uint32_t getData(uint32_t *values, uint32_t size, uint32_t radix = 10) const;
		uint32_t getData(float *values, uint32_t size) const;
		uint32_t getData(double *values, uint32_t size) const;

		// attributes: an index is checked against the count

		/// Appends an attribute with an empty value, even when the name exists.
		uint32_t addAttribute(const char *name);
		bool removeAttribute(const char *name);
		uint32_t findAttribute(const char *name) const;
		bool isAttribute(const char *name) const;
		void removeAttributes();
		uint32_t getNumAttributes() const;
		String getAttributeName(uint32_t index) const;
		/// Appends name="value" pairs; false after an Error line.
		bool setAttributes(const char *str);

		void setAttribute(uint32_t index, bool value);
		void setAttribute(uint32_t index, const char *value);
		void setAttribute(uint32_t index, const String &value);
		void setAttribute(uint32_t index, int32_t value, uint32_t radix = 10);
		void setAttribute(uint32_t index, uint32_t value, uint32_t radix = 10);
		void setAttribute(uint32_t index, uint64_t value, uint32_t radix = 10);
		void setAttribute(uint32_t index, float value, uint32_t digits = 6, bool compact = true, bool exponent = true);
		void setAttribute(uint32_t index, double value, uint32_t digits = 12, bool compact = true, bool exponent = true);

		String getAttribute(uint32_t index) const;
		int32_t getAttributei32(uint32_t index, uint32_t radix = 10) const;
		uint32_t getAttributeu32(uint32_t index, uint32_t radix = 10) const;
		uint64_t getAttributeu64(uint32_t index, uint32_t radix = 10) const;
		float getAttributef32(uint32_t index) const;
		double getAttributef64(uint32_t index) const;

		// the first attribute of a name: value when there is none

		String getAttribute(const char *name, const String &value) const;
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

		/// Up to size tokens (values holds size strings); with a delimiter set
		/// its bytes separate tokens too.
		uint32_t getAttribute(uint32_t index, String *values, uint32_t size, const char *delimiter = nullptr) const;
		uint32_t getAttribute(uint32_t index, int32_t *values, uint32_t size, uint32_t radix = 10) const;
		uint32_t getAttribute(uint32_t index, uint32_t *values, uint32_t size, uint32_t radix = 10) const;
		uint32_t getAttribute(uint32_t index, float *values, uint32_t size) const;
		uint32_t getAttribute(uint32_t index, double *values, uint32_t size) const;
	};

} // namespace Norvane
