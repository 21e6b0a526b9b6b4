// Public Xml: forwards to the element of its record; tree edits move the
// ownership between the handle and the tree.
#include <base/NorvaneUtilsPelk.h>
#include <core/NorvaneStreamPelk.h>

#include "NorvaneDocumentPelk.h"
#include "NorvaneXmlPelk.h"

namespace Norvane {

	NORVANE_HANDLE_DEFINE_OPERATIONS(Xml)

	using Handle = DocumentHandle<Xml>;
	using Impl = Pelk::Xml;

	// Builds a free-standing element. Null attributes are skipped and leave the element with just
	// its name. The bool result of setAttributes() is not passed on, so a caller that needs it
	// calls setAttributes() separately.
	Xml::Xml(const char *name, const char *attributes) {
		// Has to come first: it sets up the handle's record, and XmlImpl::ref() on the next line
		// reaches the element through that record.
		HandleWrapper<Xml>::construct(*this);
		Impl &xml = XmlImpl::ref(*this);
		xml.setName(name);
		if(attributes) xml.setAttributes(attributes);
	}

	// Differs from the const char* form in handing over the string object itself, so the
	// implementation receives its length along with its text.
	Xml::Xml(const String &name, const char *attributes) {
		HandleWrapper<Xml>::construct(*this);
		Impl &xml = XmlImpl::ref(*this);
		xml.setName(StringImpl::PL(name));
		if(attributes) xml.setAttributes(attributes);
	}

	// Builds the element through the constructor above and then hangs it into the tree. A null
	// parent is allowed and leaves a free-standing element. Once the delegated constructor has
	// finished, C++ regards the object as built, so an exception in this body still runs its
	// destructor.
	Xml::Xml(Xml *parent, const char *name, const char *attributes) : Xml(name) {
		// Goes through the public addChild(), which also moves the ownership to the tree. Calling
		// the implementation directly would add the element but leave this handle's ownership as
		// it was. The name is already set at this point.
		if(parent) parent->addChild(*this, false);
		if(attributes) XmlImpl::ref(*this).setAttributes(attributes);
	}

	// Same steps and same order as the const char* form: name, then parent, then attributes.
	Xml::Xml(Xml *parent, const String &name, const char *attributes) : Xml(name) {
		if(parent) parent->addChild(*this, false);
		if(attributes) XmlImpl::ref(*this).setAttributes(attributes);
	}

	void Xml::clear() { XmlImpl::ref(*this).clear(); }

	// Only this overload passes owner on, since the caller's raw buffer is something that can be
	// handed over.
	bool Xml::create(const char *str, size_t size, bool owner) {
		return XmlImpl::ref(*this).create(str, size, owner);
	}
	// A size of 0 stands for the whole string: for "<a/>" it becomes 4, while a size of 2 is
	// passed on as 2. A size other than 0 is not compared with the length, so it must not exceed
	// it. The unnamed last parameter keeps the signature alike and is ignored.
	bool Xml::create(const String &str, size_t size, bool) {
		// a public string's storage cannot be handed over: always a copy
		return XmlImpl::ref(*this).create(str.get(), (size) ? size : str.size(), false);
	}
	bool Xml::load(const char *name) { return XmlImpl::ref(*this).load(name); }
	bool Xml::load(const String &name) { return XmlImpl::ref(*this).load(name.get()); }
	// The public stream is unwrapped to its implementation object, so reading goes on from the
	// caller's own stream and not from a copy.
	bool Xml::load(Stream &stream) { return XmlImpl::ref(*this).load(StreamImpl::ref(stream)); }
	bool Xml::save(const char *name, bool compact) const { return XmlImpl::ref(*this).save(name, compact); }
	bool Xml::save(const String &name, bool compact) const { return XmlImpl::ref(*this).save(name.get(), compact); }
	bool Xml::save(Stream &stream, bool compact) const { return XmlImpl::ref(*this).save(StreamImpl::ref(stream), compact); }

	// The result is a new handle around the pointer that the implementation returns;
	// Handle::node() does this wherever an element is returned. The const overloads give back a
	// plain Xml as well, so const covers this handle and not the type of the returned one.
	Xml Xml::getRoot() { return Handle::node(XmlImpl::ref(*this).getRoot()); }
	Xml Xml::getRoot() const { return Handle::node(XmlImpl::ref(*this).getRoot()); }
	Xml Xml::getParent() { return Handle::node(XmlImpl::ref(*this).getParent()); }
	Xml Xml::getParent() const { return Handle::node(XmlImpl::ref(*this).getParent()); }
	// Takes both handles through DocumentHandle, because a change of parent also changes who owns
	// this element: the handle before, the tree after. A direct forward would miss the second
	// half.
	uint32_t Xml::setParent(Xml &parent, bool check) { return Handle::setParent(*this, parent, check); }
	uint32_t Xml::addChild(Xml &child, bool check) { return Handle::addChild(*this, child, check); }
	// The new element is made inside the tree, so no caller's handle has ownership to give up.
	// That is why this form can forward directly while the one taking an Xml cannot.
	Xml Xml::addChild(const char *name, bool check) { return Handle::node(XmlImpl::ref(*this).addChild(name, check)); }
	// The reverse of addChild(): DocumentHandle needs the child's handle so that ownership can
	// return to it when the element leaves the tree.
	bool Xml::removeChild(Xml &child) { return Handle::removeChild(*this, child); }
	void Xml::releaseChildren() { XmlImpl::ref(*this).releaseChildren(); }
	uint32_t Xml::findChild(const char *name) const { return XmlImpl::ref(*this).findChild(name); }
	bool Xml::isChild(const char *name) const { return XmlImpl::ref(*this).isChild(name); }
	uint32_t Xml::getNumChildren() const { return XmlImpl::ref(*this).getNumChildren(); }
	// Between the path and the index overload a plain literal 0 is ambiguous, as it converts
	// equally well to a null pointer and to uint32_t. Write 0u for the first child.
	Xml Xml::getChild(const char *path) { return Handle::node(XmlImpl::ref(*this).getChild(path)); }
	Xml Xml::getChild(const char *path) const { return Handle::node(XmlImpl::ref(*this).getChild(path)); }
	Xml Xml::getChild(uint32_t index) { return Handle::node(XmlImpl::ref(*this).getChild(index)); }
	Xml Xml::getChild(uint32_t index) const { return Handle::node(XmlImpl::ref(*this).getChild(index)); }
	// Builds a new array with a handle for each element pointer. The array is a snapshot, so a
	// child added later does not appear in it. The const form needs its own helper because its
	// array is const.
	Array<Xml> Xml::getChildren() { return copyArray<Xml, Impl*>(XmlImpl::ref(*this).getChildren()); }
	const Array<Xml> Xml::getChildren() const { return Handle::constChildren(XmlImpl::ref(*this).getChildren()); }
	// Uses documentCopy(), like the getters with a default value, while the getters for the
	// element's own name, data and attributes use documentString(). Keep to this division when
	// adding a getter.
	String Xml::getPathName() const { return documentCopy(XmlImpl::ref(*this).getPathName()); }

	void Xml::setName(const char *name) { XmlImpl::ref(*this).setName(name); }
	void Xml::setName(const String &name) { XmlImpl::ref(*this).setName(StringImpl::PL(name)); }
	String Xml::getName() const { return documentString(XmlImpl::ref(*this).getName()); }

	void Xml::setData(bool value) { XmlImpl::ref(*this).setData(value); }
	// Needed beside the bool overload: without it a string literal would be taken as bool, since
	// that built-in conversion is preferred to making a String.
	void Xml::setData(const char *value) { XmlImpl::ref(*this).setData(value); }
	void Xml::setData(const String &value) { XmlImpl::ref(*this).setData(StringImpl::PL(value)); }
	void Xml::setData(int32_t value, uint32_t radix) { XmlImpl::ref(*this).setData(value, radix); }
	void Xml::setData(uint32_t value, uint32_t radix) { XmlImpl::ref(*this).setData(value, radix); }
	void Xml::setData(uint64_t value, uint32_t radix) { XmlImpl::ref(*this).setData(value, radix); }
	void Xml::setData(float value, uint32_t digits, bool compact, bool exponent) { XmlImpl::ref(*this).setData(value, digits, compact, exponent); }
	void Xml::setData(double value, uint32_t digits, bool compact, bool exponent) { XmlImpl::ref(*this).setData(value, digits, compact, exponent); }

	String Xml::getData() const { return documentString(XmlImpl::ref(*this).getData()); }
	// The type is part of the name because C++ cannot overload by return type alone. The lookups
	// by name further down take the type from their default value instead.
	bool Xml::getDataBool() const { return XmlImpl::ref(*this).getDataBool(); }
	int32_t Xml::getDatai32(uint32_t radix) const { return XmlImpl::ref(*this).getDatai32(radix); }
	uint32_t Xml::getDatau32(uint32_t radix) const { return XmlImpl::ref(*this).getDatau32(radix); }
	uint64_t Xml::getDatau64(uint32_t radix) const { return XmlImpl::ref(*this).getDatau64(radix); }
	float Xml::getDataf32() const { return XmlImpl::ref(*this).getDataf32(); }
	double Xml::getDataf64() const { return XmlImpl::ref(*this).getDataf64(); }

	// The text may come from the document or from the caller's value argument, so it goes through
	// documentCopy() and the result depends on neither.
	String Xml::getData(const char *name, const String &value) const {
		return documentCopy(XmlImpl::ref(*this).getData(name, StringImpl::PL(value)));
	}
	// The type of value selects the overload: 4 reads an int32_t, 4u a uint32_t, 4.0f a float and
	// 4.0 a double. For text pass a String object, because a bare literal converts to bool first.
	bool Xml::getData(const char *name, bool value) const { return XmlImpl::ref(*this).getData(name, value); }
	int32_t Xml::getData(const char *name, int32_t value, uint32_t radix) const { return XmlImpl::ref(*this).getData(name, value, radix); }
	uint32_t Xml::getData(const char *name, uint32_t value, uint32_t radix) const { return XmlImpl::ref(*this).getData(name, value, radix); }
	uint64_t Xml::getData(const char *name, uint64_t value, uint32_t radix) const { return XmlImpl::ref(*this).getData(name, value, radix); }
	float Xml::getData(const char *name, float value) const { return XmlImpl::ref(*this).getData(name, value); }
	double Xml::getData(const char *name, double value) const { return XmlImpl::ref(*this).getData(name, value); }

	void Xml::setData(const char **values, uint32_t size, uint32_t wrap) { XmlImpl::ref(*this).setData(values, size, wrap); }
	// An array of public strings is not an array of character pointers, so DocumentTexts prepares
	// one in between.
	void Xml::setData(const String *values, uint32_t size, uint32_t wrap) {
		// Must be a named local: the pointers from texts.get() have to stay valid until the
		// implementation call has finished.
		DocumentTexts texts(values, size);
		XmlImpl::ref(*this).setData(texts.get(), size, wrap);
	}
	void Xml::setData(const int32_t *values, uint32_t size, uint32_t radix, uint32_t wrap) { XmlImpl::ref(*this).setData(values, size, radix, wrap); }
	void Xml::setData(const uint32_t *values, uint32_t size, uint32_t radix, uint32_t wrap) { XmlImpl::ref(*this).setData(values, size, radix, wrap); }
	void Xml::setData(const float *values, uint32_t size, uint32_t digits, bool compact, bool exponent, uint32_t wrap) { XmlImpl::ref(*this).setData(values, size, digits, compact, exponent, wrap); }
	void Xml::setData(const double *values, uint32_t size, uint32_t digits, bool compact, bool exponent, uint32_t wrap) { XmlImpl::ref(*this).setData(values, size, digits, compact, exponent, wrap); }

	// The implementation fills Pelk strings, not public ones, so documentTokens() supplies these
	// to the lambda and hands the tokens on to values. Both places must use the same size, or the
	// lambda could write past the strings it was given.
	uint32_t Xml::getData(String *values, uint32_t size) const {
		const Impl &xml = XmlImpl::ref(*this);
		return documentTokens(values, size, [&](Pelk::String *strings) { return xml.getData(strings, size); });
	}
	// Numbers have the same type in both layers, so they are written straight into the caller's
	// array, which must have room for size values.
	uint32_t Xml::getData(int32_t *values, uint32_t size, uint32_t radix) const { return XmlImpl::ref(*this).getData(values, size, radix); }
	uint32_t Xml::getData(uint32_t *values, uint32_t size, uint32_t radix) const { return XmlImpl::ref(*this).getData(values, size, radix); }
	uint32_t Xml::getData(float *values, uint32_t size) const { return XmlImpl::ref(*this).getData(values, size); }
	uint32_t Xml::getData(double *values, uint32_t size) const { return XmlImpl::ref(*this).getData(values, size); }

	// The setters further down address an attribute by index, so a name is first turned into one
	// here or by findAttribute(). Do not keep an index across removeAttribute() or
	// removeAttributes().
	uint32_t Xml::addAttribute(const char *name) { return XmlImpl::ref(*this).addAttribute(name); }
	bool Xml::removeAttribute(const char *name) { return XmlImpl::ref(*this).removeAttribute(name); }
	uint32_t Xml::findAttribute(const char *name) const { return XmlImpl::ref(*this).findAttribute(name); }
	bool Xml::isAttribute(const char *name) const { return XmlImpl::ref(*this).isAttribute(name); }
	void Xml::removeAttributes() { XmlImpl::ref(*this).removeAttributes(); }
	uint32_t Xml::getNumAttributes() const { return XmlImpl::ref(*this).getNumAttributes(); }
	String Xml::getAttributeName(uint32_t index) const { return documentString(XmlImpl::ref(*this).getAttributeName(index)); }
	// Takes a whole attribute list as one string; the constructors use the same implementation
	// call for their attributes argument.
	bool Xml::setAttributes(const char *str) { return XmlImpl::ref(*this).setAttributes(str); }

	void Xml::setAttribute(uint32_t index, bool value) { XmlImpl::ref(*this).setAttribute(index, value); }
	// Keeps string literals from being taken as bool, as in setData().
	void Xml::setAttribute(uint32_t index, const char *value) { XmlImpl::ref(*this).setAttribute(index, value); }
	void Xml::setAttribute(uint32_t index, const String &value) { XmlImpl::ref(*this).setAttribute(index, StringImpl::PL(value)); }
	void Xml::setAttribute(uint32_t index, int32_t value, uint32_t radix) { XmlImpl::ref(*this).setAttribute(index, value, radix); }
	void Xml::setAttribute(uint32_t index, uint32_t value, uint32_t radix) { XmlImpl::ref(*this).setAttribute(index, value, radix); }
	void Xml::setAttribute(uint32_t index, uint64_t value, uint32_t radix) { XmlImpl::ref(*this).setAttribute(index, value, radix); }
	void Xml::setAttribute(uint32_t index, float value, uint32_t digits, bool compact, bool exponent) { XmlImpl::ref(*this).setAttribute(index, value, digits, compact, exponent); }
	void Xml::setAttribute(uint32_t index, double value, uint32_t digits, bool compact, bool exponent) { XmlImpl::ref(*this).setAttribute(index, value, digits, compact, exponent); }

	String Xml::getAttribute(uint32_t index) const { return documentString(XmlImpl::ref(*this).getAttribute(index)); }
	int32_t Xml::getAttributei32(uint32_t index, uint32_t radix) const { return XmlImpl::ref(*this).getAttributei32(index, radix); }
	uint32_t Xml::getAttributeu32(uint32_t index, uint32_t radix) const { return XmlImpl::ref(*this).getAttributeu32(index, radix); }
	uint64_t Xml::getAttributeu64(uint32_t index, uint32_t radix) const { return XmlImpl::ref(*this).getAttributeu64(index, radix); }
	float Xml::getAttributef32(uint32_t index) const { return XmlImpl::ref(*this).getAttributef32(index); }
	double Xml::getAttributef64(uint32_t index) const { return XmlImpl::ref(*this).getAttributef64(index); }

	// As in getData() with a default: the result may be the caller's own value, hence
	// documentCopy().
	String Xml::getAttribute(const char *name, const String &value) const {
		return documentCopy(XmlImpl::ref(*this).getAttribute(name, StringImpl::PL(value)));
	}
	bool Xml::getAttribute(const char *name, bool value) const { return XmlImpl::ref(*this).getAttribute(name, value); }
	int32_t Xml::getAttribute(const char *name, int32_t value, uint32_t radix) const { return XmlImpl::ref(*this).getAttribute(name, value, radix); }
	uint32_t Xml::getAttribute(const char *name, uint32_t value, uint32_t radix) const { return XmlImpl::ref(*this).getAttribute(name, value, radix); }
	uint64_t Xml::getAttribute(const char *name, uint64_t value, uint32_t radix) const { return XmlImpl::ref(*this).getAttribute(name, value, radix); }
	float Xml::getAttribute(const char *name, float value) const { return XmlImpl::ref(*this).getAttribute(name, value); }
	double Xml::getAttribute(const char *name, double value) const { return XmlImpl::ref(*this).getAttribute(name, value); }

	void Xml::setAttribute(uint32_t index, const char **values, uint32_t size, const char *delimiter) { XmlImpl::ref(*this).setAttribute(index, values, size, delimiter); }
	// Follows setData() for string arrays, with texts kept alive during the call. The delimiter
	// goes between the values, so "a" and "b" with "," are stored as one attribute text.
	void Xml::setAttribute(uint32_t index, const String *values, uint32_t size, const char *delimiter) {
		DocumentTexts texts(values, size);
		XmlImpl::ref(*this).setAttribute(index, texts.get(), size, delimiter);
	}
	// Number lists take no delimiter; only the text lists let the caller choose one.
	void Xml::setAttribute(uint32_t index, const int32_t *values, uint32_t size, uint32_t radix) { XmlImpl::ref(*this).setAttribute(index, values, size, radix); }
	void Xml::setAttribute(uint32_t index, const uint32_t *values, uint32_t size, uint32_t radix) { XmlImpl::ref(*this).setAttribute(index, values, size, radix); }
	void Xml::setAttribute(uint32_t index, const float *values, uint32_t size, uint32_t digits, bool compact, bool exponent) { XmlImpl::ref(*this).setAttribute(index, values, size, digits, compact, exponent); }
	void Xml::setAttribute(uint32_t index, const double *values, uint32_t size, uint32_t digits, bool compact, bool exponent) { XmlImpl::ref(*this).setAttribute(index, values, size, digits, compact, exponent); }

	// Pass the delimiter that the list was written with, otherwise the text is split in other
	// places. Conversion works as in getData() for strings, with one size for both the buffer and
	// the read.
	uint32_t Xml::getAttribute(uint32_t index, String *values, uint32_t size, const char *delimiter) const {
		const Impl &xml = XmlImpl::ref(*this);
		return documentTokens(values, size, [&](Pelk::String *strings) { return xml.getAttribute(index, strings, size, delimiter); });
	}
	uint32_t Xml::getAttribute(uint32_t index, int32_t *values, uint32_t size, uint32_t radix) const { return XmlImpl::ref(*this).getAttribute(index, values, size, radix); }
	uint32_t Xml::getAttribute(uint32_t index, uint32_t *values, uint32_t size, uint32_t radix) const { return XmlImpl::ref(*this).getAttribute(index, values, size, radix); }
	uint32_t Xml::getAttribute(uint32_t index, float *values, uint32_t size) const { return XmlImpl::ref(*this).getAttribute(index, values, size); }
	uint32_t Xml::getAttribute(uint32_t index, double *values, uint32_t size) const { return XmlImpl::ref(*this).getAttribute(index, values, size); }

} // namespace Norvane
