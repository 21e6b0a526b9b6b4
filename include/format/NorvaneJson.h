// JSON document handle: one node of a JSON tree (document, object, array or
// scalar), with its type, an optional name and its value held as text.
//
// Ownership: a handle that made its node (a default handle on first use, the
// constructors, clonePtr) owns it, and its last copy deletes it with its
// subtree. addChild, setParent and the constructors with a parent hand the
// node to the parent node: the handle stays valid but no longer deletes it;
// removeChild hands it back. Handles returned for nodes of a tree (parent,
// root, children, lookups) never own them and are valid while the tree holds
// the node.
//
// Parse errors are logged as one Error line "Json::create(): message" with
// the line number and the text of that line.
#pragma once

#include <core/NorvaneArray.h>
#include <core/NorvaneHandle.h>
#include <core/NorvaneStream.h>
#include <core/NorvaneString.h>

namespace Norvane {

	class NORVANE_API Json {
		NORVANE_HANDLE(Json)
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

		explicit Json(Type type);
		explicit Json(const char *name, Type type = TypeUnknown);
		explicit Json(const String &name, Type type = TypeUnknown);
		/// Attached to parent (when not null), which owns the node.
		Json(Json *parent, const char *name, Type type = TypeUnknown);
		Json(Json *parent, const String &name, Type type = TypeUnknown);

		void clear();
		void setType(Type type);
		Type getType() const;
		const char *getTypeName() const;
		static const char *getTypeName(Type type);
		void setName(const char *name);
		void setName(const String &name);
		String getName() const;
		String getPathName() const;

		// text

		/// Parses JSON text (size 0: up to the zero byte). With owner the node
		/// takes an allocator block of size bytes; the String form always copies.
		bool create(const char *str, size_t size = 0, bool owner = false);
		bool create(const String &str, size_t size = 0, bool owner = false);
		bool load(const char *name);
		bool load(const String &name);
		bool load(Stream &stream);
		bool save(const char *name, bool compact = false) const;
		bool save(const String &name, bool compact = false) const;
		bool save(Stream &stream, bool compact = false) const;

		// tree

		Json getRoot();
		Json getRoot() const;
		Json getParent();
		Json getParent() const;
		/// Attaches to parent's node; returns the index.
		uint32_t setParent(Json &parent, bool check = false);
		/// The parent's node owns child's node from now on; returns its index.
		uint32_t addChild(Json &child, bool check = false);
		/// New child (with check an existing child of that name).
		Json addChild(const char *name, Type type = TypeUnknown, bool check = false);
		/// child's handle owns its node again.
		bool removeChild(Json &child);
		void releaseChildren();
		uint32_t findChild(const char *name) const;
		bool isChild(const char *name) const;
		uint32_t getNumChildren() const;
		/// The node at a path of names separated by '.' or '/'; empty when missing.
		Json getChild(const char *path);
		Json getChild(const char *path) const;
		Json getChild(uint32_t index);
		Json getChild(uint32_t index) const;
		Array<Json> getChildren();
		const Array<Json> getChildren() const;

		// value

		void setData(bool value);
		void setData(int32_t value, uint32_t radix = 10);
		void setData(uint32_t value, uint32_t radix = 10);
		void setData(uint64_t value, uint32_t radix = 10);
		void setData(float value, uint32_t digits = 6, bool compact = true, bool exponent = true);
		void setData(double value, uint32_t digits = 12, bool compact = true, bool exponent = true);
		/// Null gives TypeNull.
		void setData(const char *value);
		void setData(const String &value);

		String getData() const;
		String getNumber() const;
		String getString() const;
		bool getDataBool() const;
		int32_t getDatai32(uint32_t radix = 10) const;
		uint32_t getDatau32(uint32_t radix = 10) const;
		uint64_t getDatau64(uint32_t radix = 10) const;
		float getDataf32() const;
		double getDataf64() const;

		// value of a named child: value when it is missing

		String getData(const char *name, const String &value) const;
		bool getData(const char *name, bool value) const;
		int32_t getData(const char *name, int32_t value, uint32_t radix = 10) const;
		uint32_t getData(const char *name, uint32_t value, uint32_t radix = 10) const;
		uint64_t getData(const char *name, uint64_t value, uint32_t radix = 10) const;
		float getData(const char *name, float value) const;
		double getData(const char *name, double value) const;

		// arrays of values: elements of an array node, blank-separated text otherwise

		void setData(const char **values, uint32_t size);
		void setData(const String *values, uint32_t size);
		void setData(const int32_t *values, uint32_t size, uint32_t radix = 10);
		void setData(const uint32_t *values, uint32_t size, uint32_t radix = 10);
		void setData(const float *values, uint32_t size, uint32_t digits = 6, bool compact = true, bool exponent = true);
		void setData(const double *values, uint32_t size, uint32_t digits = 12, bool compact = true, bool exponent = true);
		/// Count read; values holds size strings.
		uint32_t getData(String *values, uint32_t size) const;
		uint32_t getData(int32_t *values, uint32_t size, uint32_t radix = 10) const;
		uint32_t getData(uint32_t *values, uint32_t size, uint32_t radix = 10) const;
		uint32_t getData(float *values, uint32_t size) const;
		uint32_t getData(double *values, uint32_t size) const;
	};

} // namespace Norvane
