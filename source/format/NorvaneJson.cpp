// Public Json: forwards to the node of its record; tree edits move the
// ownership between the handle and the tree.
#include <base/NorvaneEnumPelk.h>
#include <base/NorvaneUtilsPelk.h>
#include <core/NorvaneStreamPelk.h>

#include "NorvaneDocumentPelk.h"
#include "NorvaneJsonPelk.h"

namespace Norvane {

	// Provides a JSON node type whose methods act on an implementation node reached through a
	// handle. Values, names and file operations go straight to that node, while calls that return
	// other nodes wrap them through DocumentHandle. setParent, addChild and removeChild with an
	// existing Json use the same helper, because they change who owns the node. Construction
	// follows a fixed order: build the handle, set name and type, then attach to a parent if there
	// is one. String arrays need a converted array for the length of the call.
	NORVANE_HANDLE_DEFINE_OPERATIONS(Json)

	using Handle = DocumentHandle<Json>;
	using Impl = Pelk::Json;

	// The constructors, setType(), getType() and addChild() cast between the two Type enumerations
	// without a check, so equal numbering is what keeps them correct.
	static_assert((uint32_t)Json::NumTypes == (uint32_t)Impl::NumTypes, "Json: the public types are the implementation's");
	// the enumerations cast between the layers, value by value
	NORVANE_SAME_ENUM(Json::Type, Pelk::Json::Type, TypeUnknown, TypeNull, TypeBool, TypeNumber, TypeString, TypeObject, TypeArray, NumTypes);

	Json::Json(Type type) {
		// The handle has to be constructed before ref() can give access to the node whose type is
		// set here.
		HandleWrapper<Json>::construct(*this);
		JsonImpl::ref(*this).setType((Impl::Type)type);
	}

	Json::Json(const char *name, Type type) {
		HandleWrapper<Json>::construct(*this);
		Impl &json = JsonImpl::ref(*this);
		json.setName(name);
		json.setType((Impl::Type)type);
	}

	Json::Json(const String &name, Type type) {
		HandleWrapper<Json>::construct(*this);
		Impl &json = JsonImpl::ref(*this);
		json.setName(StringImpl::PL(name));
		json.setType((Impl::Type)type);
	}

	Json::Json(Json *parent, const char *name, Type type) : Json(name, type) {
		// The delegated constructor has finished by now, so a complete node with name and type
		// joins the tree. A null parent is allowed and leaves the node standing alone. The check
		// argument is false, and the number addChild() returns is dropped.
		if(parent) parent->addChild(*this, false);
	}

	Json::Json(Json *parent, const String &name, Type type) : Json(name, type) {
		if(parent) parent->addChild(*this, false);
	}

	void Json::clear() { JsonImpl::ref(*this).clear(); }
	void Json::setType(Type type) { JsonImpl::ref(*this).setType((Impl::Type)type); }
	Json::Type Json::getType() const { return (Type)JsonImpl::ref(*this).getType(); }
	const char *Json::getTypeName() const { return JsonImpl::ref(*this).getTypeName(); }
	const char *Json::getTypeName(Type type) { return Impl::getTypeName((Impl::Type)type); }
	void Json::setName(const char *name) { JsonImpl::ref(*this).setName(name); }
	void Json::setName(const String &name) { JsonImpl::ref(*this).setName(StringImpl::PL(name)); }
	String Json::getName() const { return documentString(JsonImpl::ref(*this).getName()); }
	String Json::getPathName() const { return documentCopy(JsonImpl::ref(*this).getPathName()); }

	// owner is passed on as given. With true the buffer is handed over, so the caller must not
	// free or reuse it afterwards.
	bool Json::create(const char *str, size_t size, bool owner) {
		return JsonImpl::ref(*this).create(str, size, owner);
	}
	// A size of 0 stands for the whole string: with 12 characters, size 0 passes 12 and size 5
	// passes 5. The value is not compared with str.size(), so it must not be larger.
	bool Json::create(const String &str, size_t size, bool) {
		// a public string's storage cannot be handed over: always a copy
		return JsonImpl::ref(*this).create(str.get(), (size) ? size : str.size(), false);
	}
	bool Json::load(const char *name) { return JsonImpl::ref(*this).load(name); }
	bool Json::load(const String &name) { return JsonImpl::ref(*this).load(name.get()); }
	bool Json::load(Stream &stream) { return JsonImpl::ref(*this).load(StreamImpl::ref(stream)); }
	bool Json::save(const char *name, bool compact) const { return JsonImpl::ref(*this).save(name, compact); }
	bool Json::save(const String &name, bool compact) const { return JsonImpl::ref(*this).save(name.get(), compact); }
	bool Json::save(Stream &stream, bool compact) const { return JsonImpl::ref(*this).save(StreamImpl::ref(stream), compact); }

	Json Json::getRoot() { return Handle::node(JsonImpl::ref(*this).getRoot()); }
	// The const versions return a plain Json by value, so constness does not carry over to the
	// handle the caller receives. The same goes for getParent() and getChild().
	Json Json::getRoot() const { return Handle::node(JsonImpl::ref(*this).getRoot()); }
	Json Json::getParent() { return Handle::node(JsonImpl::ref(*this).getParent()); }
	Json Json::getParent() const { return Handle::node(JsonImpl::ref(*this).getParent()); }
	// Goes through the helper and not directly to the node, since a direct call would change the
	// tree but leave the handle's idea of ownership as it was.
	uint32_t Json::setParent(Json &parent, bool check) { return Handle::setParent(*this, parent, check); }
	uint32_t Json::addChild(Json &child, bool check) { return Handle::addChild(*this, child, check); }
	// Here the implementation creates the child itself, so no existing handle has to give up
	// ownership. Only the resulting node is wrapped.
	Json Json::addChild(const char *name, Type type, bool check) {
		return Handle::node(JsonImpl::ref(*this).addChild(name, (Impl::Type)type, check));
	}
	bool Json::removeChild(Json &child) { return Handle::removeChild(*this, child); }
	void Json::releaseChildren() { JsonImpl::ref(*this).releaseChildren(); }
	uint32_t Json::findChild(const char *name) const { return JsonImpl::ref(*this).findChild(name); }
	bool Json::isChild(const char *name) const { return JsonImpl::ref(*this).isChild(name); }
	uint32_t Json::getNumChildren() const { return JsonImpl::ref(*this).getNumChildren(); }
	Json Json::getChild(const char *path) { return Handle::node(JsonImpl::ref(*this).getChild(path)); }
	Json Json::getChild(const char *path) const { return Handle::node(JsonImpl::ref(*this).getChild(path)); }
	// A literal 0 converts equally well to a null path and to an index, which makes the call
	// ambiguous. Write getChild(0u) for the first child.
	Json Json::getChild(uint32_t index) { return Handle::node(JsonImpl::ref(*this).getChild(index)); }
	Json Json::getChild(uint32_t index) const { return Handle::node(JsonImpl::ref(*this).getChild(index)); }
	// Converts the implementation's array of node pointers into a new array of handles, returned
	// by value. Adding or removing elements of that array does not edit the tree; use addChild()
	// and removeChild() for that.
	Array<Json> Json::getChildren() { return copyArray<Json, Impl*>(JsonImpl::ref(*this).getChildren()); }
	const Array<Json> Json::getChildren() const { return Handle::constChildren(JsonImpl::ref(*this).getChildren()); }

	void Json::setData(bool value) { JsonImpl::ref(*this).setData(value); }
	void Json::setData(int32_t value, uint32_t radix) { JsonImpl::ref(*this).setData(value, radix); }
	void Json::setData(uint32_t value, uint32_t radix) { JsonImpl::ref(*this).setData(value, radix); }
	void Json::setData(uint64_t value, uint32_t radix) { JsonImpl::ref(*this).setData(value, radix); }
	void Json::setData(float value, uint32_t digits, bool compact, bool exponent) { JsonImpl::ref(*this).setData(value, digits, compact, exponent); }
	void Json::setData(double value, uint32_t digits, bool compact, bool exponent) { JsonImpl::ref(*this).setData(value, digits, compact, exponent); }
	// This overload has to exist beside the String one. Without it a string literal would convert
	// to bool, a built-in conversion that C++ prefers over building a String.
	void Json::setData(const char *value) { JsonImpl::ref(*this).setData(value); }
	void Json::setData(const String &value) { JsonImpl::ref(*this).setData(StringImpl::PL(value)); }

	String Json::getData() const { return documentString(JsonImpl::ref(*this).getData()); }
	String Json::getNumber() const { return documentString(JsonImpl::ref(*this).getNumber()); }
	String Json::getString() const { return documentString(JsonImpl::ref(*this).getString()); }
	bool Json::getDataBool() const { return JsonImpl::ref(*this).getDataBool(); }
	int32_t Json::getDatai32(uint32_t radix) const { return JsonImpl::ref(*this).getDatai32(radix); }
	uint32_t Json::getDatau32(uint32_t radix) const { return JsonImpl::ref(*this).getDatau32(radix); }
	uint64_t Json::getDatau64(uint32_t radix) const { return JsonImpl::ref(*this).getDatau64(radix); }
	float Json::getDataf32() const { return JsonImpl::ref(*this).getDataf32(); }
	double Json::getDataf64() const { return JsonImpl::ref(*this).getDataf64(); }

	// value is the default that goes along with the lookup. The result passes through
	// documentCopy, not documentString as in the getters without a name.
	String Json::getData(const char *name, const String &value) const {
		return documentCopy(JsonImpl::ref(*this).getData(name, StringImpl::PL(value)));
	}
	bool Json::getData(const char *name, bool value) const { return JsonImpl::ref(*this).getData(name, value); }
	// The type of the default selects the overload and so the result type: getData("size", 4, 10)
	// returns int32_t, while 4u in its place returns uint32_t.
	int32_t Json::getData(const char *name, int32_t value, uint32_t radix) const { return JsonImpl::ref(*this).getData(name, value, radix); }
	uint32_t Json::getData(const char *name, uint32_t value, uint32_t radix) const { return JsonImpl::ref(*this).getData(name, value, radix); }
	uint64_t Json::getData(const char *name, uint64_t value, uint32_t radix) const { return JsonImpl::ref(*this).getData(name, value, radix); }
	float Json::getData(const char *name, float value) const { return JsonImpl::ref(*this).getData(name, value); }
	double Json::getData(const char *name, double value) const { return JsonImpl::ref(*this).getData(name, value); }

	void Json::setData(const char **values, uint32_t size) { JsonImpl::ref(*this).setData(values, size); }
	void Json::setData(const String *values, uint32_t size) {
		// texts is a named local so that the array behind get() lives until setData() has
		// returned. The same size goes to both, which keeps the reads inside the converted array.
		DocumentTexts texts(values, size);
		JsonImpl::ref(*this).setData(texts.get(), size);
	}
	void Json::setData(const int32_t *values, uint32_t size, uint32_t radix) { JsonImpl::ref(*this).setData(values, size, radix); }
	void Json::setData(const uint32_t *values, uint32_t size, uint32_t radix) { JsonImpl::ref(*this).setData(values, size, radix); }
	void Json::setData(const float *values, uint32_t size, uint32_t digits, bool compact, bool exponent) { JsonImpl::ref(*this).setData(values, size, digits, compact, exponent); }
	void Json::setData(const double *values, uint32_t size, uint32_t digits, bool compact, bool exponent) { JsonImpl::ref(*this).setData(values, size, digits, compact, exponent); }
	uint32_t Json::getData(String *values, uint32_t size) const {
		const Impl &json = JsonImpl::ref(*this);
		// The lambda fills implementation strings supplied by documentTokens, as the caller's
		// array holds public ones. Both calls get the same size, so json.getData() is never told
		// of more room than documentTokens was.
		return documentTokens(values, size, [&](Pelk::String *strings) { return json.getData(strings, size); });
	}
	// Numbers have the same type in both layers, so the implementation gets the caller's array
	// directly. It must have room for size elements.
	uint32_t Json::getData(int32_t *values, uint32_t size, uint32_t radix) const { return JsonImpl::ref(*this).getData(values, size, radix); }
	uint32_t Json::getData(uint32_t *values, uint32_t size, uint32_t radix) const { return JsonImpl::ref(*this).getData(values, size, radix); }
	uint32_t Json::getData(float *values, uint32_t size) const { return JsonImpl::ref(*this).getData(values, size); }
	uint32_t Json::getData(double *values, uint32_t size) const { return JsonImpl::ref(*this).getData(values, size); }

} // namespace Norvane
