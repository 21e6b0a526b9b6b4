/*
 * Keeps XML as a tree of elements, each with a name, a data string, attributes and child elements,
 * and turns it into text and back. Parsing runs inside one buffer held by the document root's
 * pool: decoded strings are written over the text already read, and elements point into it. Pieces
 * taken out of a tree therefore get text of their own, and clearing frees the pool last. Typed
 * getters and setters convert between these strings and numbers, booleans or arrays. Saving walks
 * the tree and sends finished pieces to a stream through one reused buffer. Syntax errors leave
 * the parsing code as exceptions.
 */
#include <algorithm>
#include <cstring>

#include <core/PelkFile.h>
#include <core/PelkLog.h>
#include <core/PelkSource.h>
#include <core/PelkStream.h>

#include "PelkDocument.h"
#include "PelkParser.h"
#include "PelkXml.h"

namespace Pelk {

	using Document::forget;
	using Document::own;
	using XmlTree = DocumentTree<Xml>;

	/*****************************************************************************\
	 *
	 * Construction
	 *
	\*****************************************************************************/

	Xml::Xml() {
	}

	// A null parent gives a root element. The check is left out since a new element can't be in
	// the parent's list yet.
	Xml::Xml(Xml *parent) {
		if(parent) parent->addChild(this, false);
	}

	Xml::Xml(const char *name, const char *attributes) : name(name) {
		if(attributes) setAttributes(attributes);
	}

	Xml::Xml(const String &name, const char *attributes) : name(name) {
		if(attributes) setAttributes(attributes);
	}

	// A syntax error in attributes does not stop construction: setAttributes logs it, and the
	// element stays linked with the pairs read before the error.
	Xml::Xml(Xml *parent, const char *name, const char *attributes) : name(name) {
		if(parent) parent->addChild(this, false);
		if(attributes) setAttributes(attributes);
	}

	Xml::Xml(Xml *parent, const String &name, const char *attributes) : name(name) {
		if(parent) parent->addChild(this, false);
		if(attributes) setAttributes(attributes);
	}

	Xml::Xml(const Xml &xml) {
		copy(xml);
	}

	// Moving is a deep copy that leaves xml as it was. The parent's child list holds the address
	// of xml and its strings may stand on a pool buffer, so its members can't simply be taken
	// over. The new element starts without a parent.
	Xml::Xml(Xml &&xml) {
		copy(xml);
	}

	// clear unlinks the element from its parent first, so deleting a linked element leaves no
	// stale pointer in the parent's child list.
	Xml::~Xml() {
		clear();
	}

	// The target ends up without a parent, because copy clears it first and clear unlinks it.
	// Assigning to an element inside a tree therefore takes it out of that tree.
	Xml &Xml::operator=(const Xml &xml) {
		if(&xml != this) copy(xml);
		return *this;
	}

	Xml &Xml::operator=(Xml &&xml) {
		if(&xml != this) copy(static_cast<const Xml&>(xml));
		return *this;
	}

	// The order matters. The parent drops its pointer first, then the children, strings and
	// attributes go, and the pool comes last, because those strings and arrays may stand on its
	// memory. Afterwards the element is an empty root that can be filled again.
	void Xml::clear() {
		if(parent) parent->unlink(this);
		parent = nullptr;
		releaseChildren();
		forget(name);
		forget(data);
		removeAttributes();
		if(pool) {
			Allocator::free(pool->source, pool->size);
			delete pool;
			pool = nullptr;
		}
	}

	// Replaces this element's content with a deep copy of xml. If xml lies below this element, as
	// in a = b where b is a child of a, the copy is first built in temp, then clear deletes b
	// along with the other children, and take moves the copy in.
	void Xml::copy(const Xml &xml) {
		if(&xml == this) return;
		if(XmlTree::isDescendant(this, &xml)) {
			// clearing this element would delete the source
			Xml temp;
			temp.copy_from(xml);
			clear();
			take(temp);
			return;
		}
		// When xml is an ancestor of this element, clear unlinks this element from it before the
		// copy starts, so the copied tree does not contain the copy's own target.
		clear();
		copy_from(xml);
	}

	// Expects an empty target: attributes are appended to what is there. The lambda takes both
	// elements as arguments so that the same field copy serves the top element here and is handed
	// to copyChildren for those below it.
	void Xml::copy_from(const Xml &xml) {
		auto fields = [](Xml *dest, const Xml *src) {
			dest->name.copy(src->name);
			dest->data.copy(src->data);
			uint32_t num = src->attributes.size();
			if(num == 0) return;
			dest->attributes.reserve(num);
			for(uint32_t i = 0; i < num; i++) {
				Attribute &attribute = dest->attributes.append();
				attribute.name.copy(src->attributes[i].name);
				attribute.data.copy(src->attributes[i].data);
			}
		};
		fields(this, &xml);
		XmlTree::copyChildren(this, &xml, fields);
	}

	// Swaps content with a temporary filled by copy_from. This element was just cleared, so xml
	// receives empty members and its destructor has nothing left to delete. The pool is not
	// swapped because a tree built by copy_from has none.
	void Xml::take(Xml &xml) {
		name.swap(xml.name);
		data.swap(xml.data);
		attributes.swap(xml.attributes);
		children.swap(xml.children);
		// The children still point at the temporary, which is about to be destroyed.
		for(Xml *child : children) child->parent = this;
	}

	/*****************************************************************************\
	 *
	 * Tree
	 *
	\*****************************************************************************/

	Xml *Xml::getRoot() {
		return XmlTree::root(this);
	}

	const Xml *Xml::getRoot() const {
		return XmlTree::root(this);
	}

	// Drops the pointer from the list and leaves child->parent and the child's text alone. It
	// serves callers that set the parent themselves; removeChild is the one that also makes the
	// child independent.
	void Xml::unlink(Xml *child) {
		uint32_t index = children.findIndex(child);
		if(index != Maxu32) children.remove(index, 1);
	}

	// Makes the strings and arrays of this subtree independent of the pool they were parsed into.
	// Returning false keeps the visit from going below a node. A loaded document that was added to
	// another tree and is now removed keeps its own pool, so nothing in it needs to be copied.
	void Xml::own_text() {
		XmlTree::visit(this, [](Xml *node) {
			// the subtree of a document root stands on that root's own storage
			if(node->pool) return false;
			own(node->name);
			own(node->data);
			// The array moves before its strings, so that the loop below works on the slots in the
			// new block and not on the borrowed ones.
			Document::ownArray(node->attributes);
			for(Attribute &attribute : node->attributes) {
				own(attribute.name);
				own(attribute.data);
			}
			Document::ownArray(node->children);
			return true;
		});
	}

	// Returns the index in the new parent, or Maxu32 when the parent is unchanged, when the
	// element is detached with a null p, or when addChild refuses.
	uint32_t Xml::setParent(Xml *p, bool check) {
		if(p == parent) return Maxu32;
		if(p) return p->addChild(this, check);
		// parent can't be null here: p is null, and equal pointers have already returned.
		parent->removeChild(this);
		return Maxu32;
	}

	// Links child at the end and returns its index, or Maxu32 on refusal. With check set, an
	// element already in this list keeps its place. Without it the element moves to the end: for
	// children a, b, c, adding a again gives b, c, a and returns 2.
	uint32_t Xml::addChild(Xml *child, bool check) {
		PELK_ASSERT(child, "Xml::addChild(): child is null");
		if(child == nullptr) return Maxu32;
		if(check && child->parent == this) return children.findIndex(child);
		// An element below itself would form a cycle, and the tree would no longer have a root or
		// an end.
		if(XmlTree::isSelfOrAncestor(this, child)) {
			Log::print(Log::Error, "Xml::addChild(): child is an ancestor\n");
			return Maxu32;
		}
		// A move within the same list needs no text copy, since the storage below the strings
		// stays the same. Coming from another parent, the child goes through removeChild, which
		// gives it its own text, because the old document may be cleared before this one.
		if(child->parent == this) unlink(child);
		else if(child->parent) child->parent->removeChild(child);
		children.append(child);
		child->parent = this;
		return children.size() - 1;
	}

	// With check set, the first child of that name is returned instead of a new one. A new element
	// has neither parent nor children, so it is linked directly, without the tests of the other
	// overload. The tree owns it; the caller must not delete it while counting on the parent to do
	// so.
	Xml *Xml::addChild(const char *name, bool check) {
		if(check) {
			uint32_t index = findChild(name);
			if(index != Maxu32) return children[index];
		}
		Xml *child = new Xml(name);
		children.append(child);
		child->parent = this;
		return child;
	}

	// Returns false and changes nothing if child is not a direct child of this element. On success
	// the element is detached but not deleted.
	bool Xml::removeChild(Xml *child) {
		uint32_t index = children.findIndex(child);
		if(index == Maxu32) return false;
		children.remove(index, 1);
		child->parent = nullptr;
		// the caller owns the element now, and it may outlive this document
		child->own_text();
		return true;
	}

	void Xml::releaseChildren() {
		XmlTree::deleteChildren(this);
	}

	uint32_t Xml::findChild(const Xml *child) const {
		return children.findIndex(child);
	}

	// Compares the names of direct children and returns the first match, or Maxu32. The getData
	// overloads with a name use this lookup, so they take a plain name, whereas getChild takes a
	// path.
	uint32_t Xml::findChild(const char *name) const {
		for(uint32_t i = 0; i < children.size(); i++) {
			if(children[i]->name == name) return i;
		}
		return Maxu32;
	}

	Xml *Xml::getChild(const char *path) {
		return const_cast<Xml*>(XmlTree::child(this, path));
	}

	const Xml *Xml::getChild(const char *path) const {
		return XmlTree::child(this, path);
	}

	// A path that finds nothing yields this element's own children, not an empty array. The result
	// is a reference to the list in the tree and changes with it.
	const Array<Xml*> &Xml::getChildren(const char *path) const {
		const Xml *xml = getChild(path);
		return (xml) ? xml->children : children;
	}

	String Xml::getPathName() const {
		return XmlTree::pathName(this);
	}

	/*****************************************************************************\
	 *
	 * Values
	 *
	\*****************************************************************************/

	// "1", "true" and "TRUE", else an unsigned decimal that is not 0
	static bool to_bool(const String &text) {
		// Other words, such as "yes", go on to the number conversion, count as 0 there and so read
		// as false.
		if(text == "1" || text == "true" || text == "TRUE") return true;
		return (String::tou32(text.get(), 10) != 0);
	}

	// the value of a number or a boolean as text
	static void set_text(String &dest, bool value) {
		dest = (value) ? "1" : "0";
	}
	static void set_text(String &dest, int32_t value, uint32_t radix) {
		// String::fromi32 and its relatives append to the string, which the array writers below
		// depend on, so the old text has to go first.
		dest.clear();
		String::fromi32(dest, value, radix);
	}
	static void set_text(String &dest, uint32_t value, uint32_t radix) {
		dest.clear();
		String::fromu32(dest, value, radix);
	}
	static void set_text(String &dest, uint64_t value, uint32_t radix) {
		dest.clear();
		String::fromu64(dest, value, radix);
	}
	static void set_text(String &dest, float value, uint32_t digits, bool compact, bool exponent) {
		dest.clear();
		String::fromf32(dest, value, digits, compact, exponent);
	}
	static void set_text(String &dest, double value, uint32_t digits, bool compact, bool exponent) {
		dest.clear();
		String::fromf64(dest, value, digits, compact, exponent);
	}

	void Xml::setData(bool value) { set_text(data, value); }
	void Xml::setData(const char *value) { data = value; }
	void Xml::setData(const String &value) { data = value; }
	void Xml::setData(int32_t value, uint32_t radix) { set_text(data, value, radix); }
	void Xml::setData(uint32_t value, uint32_t radix) { set_text(data, value, radix); }
	void Xml::setData(uint64_t value, uint32_t radix) { set_text(data, value, radix); }
	void Xml::setData(float value, uint32_t digits, bool compact, bool exponent) { set_text(data, value, digits, compact, exponent); }
	void Xml::setData(double value, uint32_t digits, bool compact, bool exponent) { set_text(data, value, digits, compact, exponent); }

	bool Xml::getDataBool() const { return to_bool(data); }
	int32_t Xml::getDatai32(uint32_t radix) const { return String::toi32(data.get(), radix); }
	uint32_t Xml::getDatau32(uint32_t radix) const { return String::tou32(data.get(), radix); }
	uint64_t Xml::getDatau64(uint32_t radix) const { return String::tou64(data.get(), radix); }
	float Xml::getDataf32() const { return String::tof32(data.get()); }
	double Xml::getDataf64() const { return String::tof64(data.get()); }

	// The result refers either to the child's data or to the value passed in. When value is a
	// temporary, the result must be copied before the full expression ends. A child that exists
	// with empty data yields the empty string, not the default.
	const String &Xml::getData(const char *name, const String &value) const {
		uint32_t index = findChild(name);
		return (index == Maxu32) ? value : children[index]->data;
	}

	bool Xml::getData(const char *name, bool value) const {
		uint32_t index = findChild(name);
		return (index == Maxu32) ? value : children[index]->getDataBool();
	}

	// The default stands in for a missing child alone. A child that is present is converted
	// whatever its text is.
	int32_t Xml::getData(const char *name, int32_t value, uint32_t radix) const {
		uint32_t index = findChild(name);
		return (index == Maxu32) ? value : children[index]->getDatai32(radix);
	}

	uint32_t Xml::getData(const char *name, uint32_t value, uint32_t radix) const {
		uint32_t index = findChild(name);
		return (index == Maxu32) ? value : children[index]->getDatau32(radix);
	}

	uint64_t Xml::getData(const char *name, uint64_t value, uint32_t radix) const {
		uint32_t index = findChild(name);
		return (index == Maxu32) ? value : children[index]->getDatau64(radix);
	}

	float Xml::getData(const char *name, float value) const {
		uint32_t index = findChild(name);
		return (index == Maxu32) ? value : children[index]->getDataf32();
	}

	double Xml::getData(const char *name, double value) const {
		uint32_t index = findChild(name);
		return (index == Maxu32) ? value : children[index]->getDataf64();
	}

	/*****************************************************************************\
	 *
	 * Arrays of values
	 *
	\*****************************************************************************/

	// dest emptied, then the values' texts appended: a space between two of
	// them, or a line feed once the current line holds wrap characters
	template <class Format> static void join_lines(String &dest, uint32_t size, uint32_t wrap, Format format) {
		dest.clear();
		uint32_t start = 0;		// first character of the current line
		for(uint32_t i = 0; i < size; i++) {
			if(i) {
				// The width is tested before a value is added, so a line can grow past wrap by its
				// last value. With "10", "20", "30" and wrap 5, the line holds 2 characters before
				// "20", which gets a space, and 5 before "30", which gets a line feed: "10
				// 20\n30". A wrap of 0 puts each value on its own line.
				if(dest.size() - start >= wrap) {
					dest.append('\n');
					start = dest.size();
				} else {
					dest.append(' ');
				}
			}
			uint32_t from = dest.size();
			format(dest, i);
			// A value may bring line feeds of its own; the last one starts the current line. After
			// "ab\ncd" start is 3, so the line counts as 2 characters long and not 5.
			for(uint32_t j = dest.size(); j > from; j--) {
				if(dest[j - 1] == '\n') {
					start = j;
					break;
				}
			}
		}
	}

	// the values' texts joined by delimiter
	template <class Format> static void join(String &dest, uint32_t size, const char *delimiter, Format format) {
		dest.clear();
		for(uint32_t i = 0; i < size; i++) {
			if(i) dest.append(delimiter);
			format(dest, i);
		}
	}

	// A null entry adds no text but keeps its separator, so "a", null, "b" gives two spaces
	// between a and b.
	void Xml::setData(const char **values, uint32_t size, uint32_t wrap) {
		join_lines(data, size, wrap, [values](String &d, uint32_t i) { if(values[i]) d.append(values[i]); });
	}

	// values must not include this element's own data, which is emptied before the first value is
	// read.
	void Xml::setData(const String *values, uint32_t size, uint32_t wrap) {
		join_lines(data, size, wrap, [values](String &d, uint32_t i) { d.append(values[i]); });
	}

	void Xml::setData(const int32_t *values, uint32_t size, uint32_t radix, uint32_t wrap) {
		join_lines(data, size, wrap, [=](String &d, uint32_t i) { String::fromi32(d, values[i], radix); });
	}

	void Xml::setData(const uint32_t *values, uint32_t size, uint32_t radix, uint32_t wrap) {
		join_lines(data, size, wrap, [=](String &d, uint32_t i) { String::fromu32(d, values[i], radix); });
	}

	void Xml::setData(const float *values, uint32_t size, uint32_t digits, bool compact, bool exponent, uint32_t wrap) {
		join_lines(data, size, wrap, [=](String &d, uint32_t i) { String::fromf32(d, values[i], digits, compact, exponent); });
	}

	void Xml::setData(const double *values, uint32_t size, uint32_t digits, bool compact, bool exponent, uint32_t wrap) {
		join_lines(data, size, wrap, [=](String &d, uint32_t i) { String::fromf64(d, values[i], digits, compact, exponent); });
	}

	// up to size tokens of text; with a delimiter set its bytes separate them too
	static uint32_t read_tokens(const char *s, String *values, uint32_t size, const char *delimiter) {
		uint32_t num = 0;
		for(; num < size; num++) {
			// A run of blanks and delimiter bytes counts as one separator, so with "," the text
			// "a,,b" gives two tokens and no empty one. The test for the end must come before
			// strchr, which finds the terminating zero in any string and would carry s past the
			// text.
			if(delimiter) {
				while(Parser::isSpace((uint8_t)*s) || (*s && strchr(delimiter, *s))) s++;
			} else {
				s += Parser::skipSpaces(s);
			}
			if(*s == 0) break;
			// With null values the tokens are skipped and counted, up to size, so a caller can
			// learn the number before it allocates.
			if(delimiter) s += (values) ? Parser::readToken(s, values[num], delimiter, false) : Parser::skipToken(s, delimiter);
			else s += (values) ? Parser::readToken(s, values[num], false) : Parser::skipToken(s);
		}
		return num;
	}

	// up to size integers, one per blank-separated token (a token that is no number counts as 0)
	template <class Type, class Read> static uint32_t read_integers(const char *s, Type *values, uint32_t size, Read read) {
		uint32_t num = 0;
		for(; num < size; num++) {
			s += Parser::skipSpaces(s);
			if(*s == 0) break;
			Type value = read(s);
			if(values) values[num] = value;
			// The step goes by whole tokens, not by the digits converted, so one malformed token
			// takes one slot and the values behind it keep their positions.
			s += Parser::skipToken(s);
		}
		return num;
	}

	// up to size numbers separated by blanks; anything else ends the reading
	template <class Type, class Read> static uint32_t read_floats(const char *s, Type *values, uint32_t size, Read read) {
		uint32_t num = 0;
		s += Parser::skipSpaces(s);
		for(; num < size; num++) {
			uint32_t length = 0;
			Type value = read(s, &length);
			// A length of 0 means that no number starts here. "1 2 x 3" gives 2 values, while
			// read_integers gives 4 for the same text, with 0 in place of x.
			if(length == 0) break;
			if(values) values[num] = value;
			s += length;
			s += Parser::skipSpaces(s);
		}
		return num;
	}

	static uint32_t read_i32(const char *s, int32_t *values, uint32_t size, uint32_t radix) {
		return read_integers(s, values, size, [radix](const char *t) { return String::toi32(t, radix); });
	}
	static uint32_t read_u32(const char *s, uint32_t *values, uint32_t size, uint32_t radix) {
		return read_integers(s, values, size, [radix](const char *t) { return String::tou32(t, radix); });
	}
	static uint32_t read_f32(const char *s, float *values, uint32_t size) {
		return read_floats(s, values, size, [](const char *t, uint32_t *length) { return String::tof32(t, length); });
	}
	static uint32_t read_f64(const char *s, double *values, uint32_t size) {
		return read_floats(s, values, size, [](const char *t, uint32_t *length) { return String::tof64(t, length); });
	}

	uint32_t Xml::getData(String *values, uint32_t size) const { return read_tokens(data.get(), values, size, nullptr); }
	uint32_t Xml::getData(int32_t *values, uint32_t size, uint32_t radix) const { return read_i32(data.get(), values, size, radix); }
	uint32_t Xml::getData(uint32_t *values, uint32_t size, uint32_t radix) const { return read_u32(data.get(), values, size, radix); }
	uint32_t Xml::getData(float *values, uint32_t size) const { return read_f32(data.get(), values, size); }
	uint32_t Xml::getData(double *values, uint32_t size) const { return read_f64(data.get(), values, size); }

	/*****************************************************************************\
	 *
	 * Attributes
	 *
	\*****************************************************************************/

	uint32_t Xml::addAttribute(const char *name) {
		// Names are not checked for duplicates. With two of the same name, findAttribute returns
		// the earlier one.
		Attribute &attribute = attributes.append();
		attribute.name = name;
		return attributes.size() - 1;
	}

	// Removes the first attribute of that name. Indexes of those behind it drop by one, so indexes
	// obtained earlier have to be looked up again.
	bool Xml::removeAttribute(const char *name) {
		uint32_t index = findAttribute(name);
		if(index == Maxu32) return false;
		// a borrowed array moves to a block of its own before it changes
		Document::ownArray(attributes);
		attributes.remove(index, 1);
		return true;
	}

	uint32_t Xml::findAttribute(const char *name) const {
		for(uint32_t i = 0; i < attributes.size(); i++) {
			if(attributes[i].name == name) return i;
		}
		return Maxu32;
	}

	void Xml::removeAttributes() {
		// strings of borrowed slots may own storage set by code
		for(Attribute &attribute : attributes) {
			forget(attribute.name);
			forget(attribute.data);
		}
		// An array without an allocator stands on slots of the pool, which the pool frees. It is
		// just pointed away from them; an array with a block of its own releases it.
		if(attributes.allocator()) attributes.release();
		else attributes.init(nullptr, 0, 0);
	}

	// The setters and getters by index use it as it is. A Maxu32 from findAttribute has to be
	// caught by the caller, as the getters by name do below.
	void Xml::setAttribute(uint32_t index, bool value) { set_text(attributes[index].data, value); }
	void Xml::setAttribute(uint32_t index, const char *value) { attributes[index].data = value; }
	void Xml::setAttribute(uint32_t index, const String &value) { attributes[index].data = value; }
	void Xml::setAttribute(uint32_t index, int32_t value, uint32_t radix) { set_text(attributes[index].data, value, radix); }
	void Xml::setAttribute(uint32_t index, uint32_t value, uint32_t radix) { set_text(attributes[index].data, value, radix); }
	void Xml::setAttribute(uint32_t index, uint64_t value, uint32_t radix) { set_text(attributes[index].data, value, radix); }
	void Xml::setAttribute(uint32_t index, float value, uint32_t digits, bool compact, bool exponent) { set_text(attributes[index].data, value, digits, compact, exponent); }
	void Xml::setAttribute(uint32_t index, double value, uint32_t digits, bool compact, bool exponent) { set_text(attributes[index].data, value, digits, compact, exponent); }

	int32_t Xml::getAttributei32(uint32_t index, uint32_t radix) const { return String::toi32(attributes[index].data.get(), radix); }
	uint32_t Xml::getAttributeu32(uint32_t index, uint32_t radix) const { return String::tou32(attributes[index].data.get(), radix); }
	uint64_t Xml::getAttributeu64(uint32_t index, uint32_t radix) const { return String::tou64(attributes[index].data.get(), radix); }
	float Xml::getAttributef32(uint32_t index) const { return String::tof32(attributes[index].data.get()); }
	double Xml::getAttributef64(uint32_t index) const { return String::tof64(attributes[index].data.get()); }

	// As with getData, the result may be the value argument itself, so a temporary passed as the
	// default must not be referred to later.
	const String &Xml::getAttribute(const char *name, const String &value) const {
		uint32_t index = findAttribute(name);
		return (index == Maxu32) ? value : attributes[index].data;
	}

	bool Xml::getAttribute(const char *name, bool value) const {
		uint32_t index = findAttribute(name);
		if(index == Maxu32) return value;
		const String &text = attributes[index].data;
		if(text == "0" || text == "false" || text == "FALSE") return false;
		return to_bool(text);
	}

	int32_t Xml::getAttribute(const char *name, int32_t value, uint32_t radix) const {
		uint32_t index = findAttribute(name);
		return (index == Maxu32) ? value : getAttributei32(index, radix);
	}

	uint32_t Xml::getAttribute(const char *name, uint32_t value, uint32_t radix) const {
		uint32_t index = findAttribute(name);
		return (index == Maxu32) ? value : getAttributeu32(index, radix);
	}

	uint64_t Xml::getAttribute(const char *name, uint64_t value, uint32_t radix) const {
		uint32_t index = findAttribute(name);
		return (index == Maxu32) ? value : getAttributeu64(index, radix);
	}

	float Xml::getAttribute(const char *name, float value) const {
		uint32_t index = findAttribute(name);
		return (index == Maxu32) ? value : getAttributef32(index);
	}

	double Xml::getAttribute(const char *name, double value) const {
		uint32_t index = findAttribute(name);
		return (index == Maxu32) ? value : getAttributef64(index);
	}

	// A null delimiter means one space. The delimiter is written as a whole string here, while
	// reading treats it as a set of bytes, so values joined with ", " can be read back with the
	// same argument provided they hold no comma or blank. values must not point to this
	// attribute's own data, which is emptied first.
	void Xml::setAttribute(uint32_t index, const char **values, uint32_t size, const char *delimiter) {
		join(attributes[index].data, size, (delimiter) ? delimiter : " ", [values](String &d, uint32_t i) { if(values[i]) d.append(values[i]); });
	}

	void Xml::setAttribute(uint32_t index, const String *values, uint32_t size, const char *delimiter) {
		join(attributes[index].data, size, (delimiter) ? delimiter : " ", [values](String &d, uint32_t i) { d.append(values[i]); });
	}

	void Xml::setAttribute(uint32_t index, const int32_t *values, uint32_t size, uint32_t radix) {
		join(attributes[index].data, size, " ", [=](String &d, uint32_t i) { String::fromi32(d, values[i], radix); });
	}

	void Xml::setAttribute(uint32_t index, const uint32_t *values, uint32_t size, uint32_t radix) {
		join(attributes[index].data, size, " ", [=](String &d, uint32_t i) { String::fromu32(d, values[i], radix); });
	}

	void Xml::setAttribute(uint32_t index, const float *values, uint32_t size, uint32_t digits, bool compact, bool exponent) {
		join(attributes[index].data, size, " ", [=](String &d, uint32_t i) { String::fromf32(d, values[i], digits, compact, exponent); });
	}

	void Xml::setAttribute(uint32_t index, const double *values, uint32_t size, uint32_t digits, bool compact, bool exponent) {
		join(attributes[index].data, size, " ", [=](String &d, uint32_t i) { String::fromf64(d, values[i], digits, compact, exponent); });
	}

	// Null values make this a count of the tokens, limited by size.
	uint32_t Xml::getAttribute(uint32_t index, String *values, uint32_t size, const char *delimiter) const {
		return read_tokens(attributes[index].data.get(), values, size, delimiter);
	}
	uint32_t Xml::getAttribute(uint32_t index, int32_t *values, uint32_t size, uint32_t radix) const {
		return read_i32(attributes[index].data.get(), values, size, radix);
	}
	uint32_t Xml::getAttribute(uint32_t index, uint32_t *values, uint32_t size, uint32_t radix) const {
		return read_u32(attributes[index].data.get(), values, size, radix);
	}
	uint32_t Xml::getAttribute(uint32_t index, float *values, uint32_t size) const {
		return read_f32(attributes[index].data.get(), values, size);
	}
	uint32_t Xml::getAttribute(uint32_t index, double *values, uint32_t size) const {
		return read_f64(attributes[index].data.get(), values, size);
	}

	/*****************************************************************************\
	 *
	 * References
	 *
	\*****************************************************************************/

	static bool is_xml_char(uint32_t code) {
		// The gaps between the ranges are what gets refused: 0xd800 is above 0xd7ff and below
		// 0xe000, so it fails on the third test, and 0xfffe passes 0xfffd but does not reach
		// 0x10000.
		if(code < 0x20) return (code == 0x09 || code == 0x0a || code == 0x0d);
		if(code <= 0xd7ff) return true;
		if(code < 0xe000) return false;
		if(code <= 0xfffd) return true;
		return (code >= 0x10000 && code <= 0x10ffff);
	}

	// Rewrites the length bytes at text with their references decoded and a
	// zero after them; returns the decoded length. A reference never decodes
	// to more bytes than it is written with, so the text shrinks in place.
	static uint32_t decode_text(char *text, uint32_t length) {
		// s reads and d writes in the same memory, with d at or behind s. The caller must own the
		// byte at text[length]: when nothing shrinks, the final zero is written there.
		const char *s = text;
		const char *end = text + length;
		char *d = text;
		while(s < end) {
			if(*s != '&') {
				*d++ = *s++;
				continue;
			}
			static const struct { const char *name; uint32_t size; char c; } entities[] = {
				{ "&lt;", 4, '<' }, { "&gt;", 4, '>' }, { "&amp;", 5, '&' }, { "&quot;", 6, '"' }, { "&apos;", 6, '\'' },
			};
			bool entity = false;
			for(const auto &e : entities) {
				// The remaining size is tested first so that the comparison does not run past the
				// end.
				if((size_t)(end - s) >= e.size && memcmp(s, e.name, e.size) == 0) {
					*d++ = e.c;
					// The decoded character is not looked at again. "&amp;lt;" becomes the text
					// "&lt;", not "<".
					s += e.size;
					entity = true;
					break;
				}
			}
			if(entity) continue;
			const char *p = s + 2;
			bool hexadecimal = (s[1] == '#' && (*p == 'x' || *p == 'X'));
			if(hexadecimal) p++;
			uint8_t first = (uint8_t)*p;
			// Refuses unknown names such as "&foo;" and numbers without digits such as "&#;" or
			// "&#x;". Parser::error does not return, so the code below can count on one digit at
			// least.
			if(s[1] != '#' || !((hexadecimal) ? Parser::isHexadecimal(first) : Parser::isDecimal(first))) {
				String token;
				Parser::readToken(s + 1, token);
				Parser::error("unexpected token \"&%s\"\n", token.get());
			}
			// values past 32 bits stay at 0xffffffff
			uint64_t value = 0;
			uint32_t radix = (hexadecimal) ? 16 : 10;
			for(; (hexadecimal) ? Parser::isHexadecimal((uint8_t)*p) : Parser::isDecimal((uint8_t)*p); p++) {
				// Setting bit 0x20 turns an upper case letter into lower case: 'B' becomes 'b',
				// which gives 1 + 10 = 11.
				uint32_t digit = (Parser::isDecimal((uint8_t)*p)) ? (uint32_t)(*p - '0') : (uint32_t)((*p | 0x20) - 'a' + 10);
				// value is at most 0xffffffff before the step, so the product fits in 64 bits.
				// Without the cap a long row of digits could wrap round to a permitted code; the
				// capped value is refused by is_xml_char.
				value = value * radix + digit;
				if(value > Maxu32) value = Maxu32;
			}
			uint32_t code = (uint32_t)value;
			if(*p != ';') Parser::error("invalid unicode symbol \"&#%u%c\"\n", code, *p);
			p++;
			// only the codes an XML document may hold: no NUL, no other
			// controls than tab, LF and CR, no surrogates, no 0xfffe and 0xffff
			if(!is_xml_char(code)) Parser::error("can't decode 0x%x symbol\n", code);
			StringStack<16> bytes;
			String::fromUtf32(bytes, code);
			// Keeps the write position from overtaking the read position. The shortest reference,
			// as in "&#9;", has four bytes, which is also the longest UTF-8 sequence.
			if(bytes.size() > (size_t)(p - s)) Parser::error("can't decode 0x%x symbol\n", code);
			memcpy(d, bytes.get(), bytes.size());
			d += bytes.size();
			s = p;
		}
		*d = 0;
		return (uint32_t)(d - text);
	}

	/*****************************************************************************\
	 *
	 * Parsing
	 *
	\*****************************************************************************/

	static bool xml_is_name_start(uint8_t c) {
		return (Parser::isAlpha(c) || c == '_');
	}

	// read_name and the end tag code in Parse walk back over a name with this test to find its
	// start, so '/', '<' and blanks must stay outside the set.
	static bool is_name(uint8_t c) {
		return (Parser::isLiteral(c) || c == '-' || c == ':');
	}

	// bytes that end a run of plain text: the end, a tag, a reference, a line feed
	struct TextStops {
		// Indexed by unsigned byte, so UTF-8 bytes from 0x80 on are plain text and don't become
		// negative indexes. The entry for zero is what ends a scan at the end of the text.
		bool stop[256] = {};
		constexpr TextStops() {
			stop[0] = true;
			stop[(uint8_t)'<'] = true;
			stop[(uint8_t)'&'] = true;
			stop[(uint8_t)'\n'] = true;
		}
	};
	static constexpr TextStops text_stops;

	// the end of the plain run from s, and of a quoted one without its quote
	static const char *skip_plain(const char *s) {
		while(!text_stops.stop[(uint8_t)*s]) s++;
		return s;
	}
	static const char *skip_plain(const char *s, char quote) {
		while(!text_stops.stop[(uint8_t)*s] && *s != quote) s++;
		return s;
	}

	/// One parse of a pool buffer. Names, values and texts are written at the
	/// cursor, which stays behind the read position: each piece gives up at
	/// least one delimiter byte of the text for its terminating zero.
	struct Xml::Parse {
		Xml *root = nullptr;
		Pool *pool = nullptr;
		char *cursor = nullptr;			// write position
		const char *at = nullptr;		// read position of the step that failed
		// Code that steps over a line feed has to count it here, which is why the line feed is
		// among the text stops.
		uint32_t line = 1;

		// temporary attributes of the start tag being read
		Array<Attribute> attributes;
		// Number of slots in use for the current tag. The array itself is not shrunk between tags,
		// so its slots are reused.
		uint32_t num_attributes = 0;

		// The open elements above the current one, outermost first. Inside <a><b><c> the current
		// element is c and the stack holds a and b.
		Xml *stack[StackSize];

		// the string stands on the bytes from begin to the cursor, which moves past their zero
		void finish(char *begin, String &dest, bool decode) {
			// The zero goes in before decoding. For "a&lt;b" the length falls from 6 to 3, so the
			// string gets 4 bytes including its zero, and the next string starts right behind it
			// rather than behind the undecoded text.
			uint32_t length = (uint32_t)(cursor - begin);
			*cursor = 0;
			if(decode) length = decode_text(begin, length);
			cursor = begin + length + 1;
			dest.init(begin, (size_t)length + 1, length);
		}

		uint32_t skip_spaces(const char *s) {
			return Parser::skipSpaces(s, line);
		}

		// the end of the next "-->" (or of the text) after a comment's start
		const char *skip_comment(const char *s) {
			for(; *s; s++) {
				if(*s == '\n') line++;
				else if(s[0] == '-' && s[1] == '-' && s[2] == '>') return s + 3;
			}
			// This points at the terminating zero, so the loops in run and read_data stop at their
			// next look at the text.
			return s;
		}

		// the end of the next "?>" (or of the text)
		const char *skip_instruction(const char *s) {
			for(; *s; s++) {
				if(*s == '\n') line++;
				else if(s[0] == '?' && s[1] == '>') return s + 2;
			}
			return s;
		}

		// a name after blanks; returns its end
		const char *scan_name(const char *s) {
			s += skip_spaces(s);
			at = s;
			if(!xml_is_name_start((uint8_t)*s)) Parser::error("can't read name\n");
			const char *e = s + 1;
			while(is_name((uint8_t)*e)) e++;
			return e;
		}

		// Returns the bytes consumed from str, blanks included. scan_name gives the end, and the
		// start is found by walking back, no further than str. For "<a>" the name moves from
		// offset 1 to 0, its zero lands on offset 1 and the cursor on offset 2, where '>' is read
		// next; the '<' has paid for the zero.
		uint32_t read_name(const char *str, String &dest) {
			const char *end = scan_name(str);
			const char *s = end;
			while(s > str && is_name((uint8_t)s[-1])) s--;
			char *begin = cursor;
			size_t length = (size_t)(end - s);
			memmove(cursor, s, length);
			cursor += length;
			finish(begin, dest, false);
			return (uint32_t)(end - str);
		}

		// Reads a value in either kind of quote; the other kind is plain text inside it.
		// References are just noted here and decoded by finish once the value is complete, so an
		// encoded quote can't end the value early.
		uint32_t read_attribute(const char *str, String &dest) {
			const char *s = str + skip_spaces(str);
			at = s;
			char quote = *s;
			if(quote != '"' && quote != '\'') Parser::error("expecting quote\n");
			s++;
			char *begin = cursor;
			bool decode = false;
			for(;; s++) {
				// the cursor stays behind s: runs move down in the buffer
				const char *run = s;
				s = skip_plain(s, quote);
				// Source and destination lie in the same buffer, often a few bytes apart, so the
				// copy has to allow for overlap.
				memmove(cursor, run, (size_t)(s - run));
				cursor += s - run;
				char c = *s;
				if(c == quote) break;
				if(c == 0) {
					at = s;
					Parser::error("can't read attribute\n");
				}
				if(c == '\n') line++;
				else if(c == '&') decode = true;
				*cursor++ = c;
			}
			at = s;
			finish(begin, dest, decode);
			return (uint32_t)(s + 1 - str);
		}

		// Reads up to the next tag and returns the bytes consumed. Comments inside the text are
		// dropped and the parts around them joined: "ab<!--x-->cd" gives "abcd". run has skipped
		// the blanks in front, while blanks before the next tag stay in the data.
		uint32_t read_data(const char *str, String &dest) {
			const char *s = str;
			char *begin = cursor;
			bool decode = false;
			for(;;) {
				const char *run = s;
				s = skip_plain(s);
				memmove(cursor, run, (size_t)(s - run));
				cursor += s - run;
				char c = *s;
				if(c == 0) break;
				if(c == '<') {
					// The bytes are tested in order, so a zero stops the test before it reads past
					// the end of the text.
					if(s[1] != '!' || s[2] != '-' || s[3] != '-') break;
					s = skip_comment(s + 4);
					continue;
				}
				if(c == '\n') line++;
				else decode = true;
				*cursor++ = c;
				s++;
			}
			at = s;
			finish(begin, dest, decode);
			return (uint32_t)(s - str);
		}

		// the current element's data from a CDATA section's content, copied unchanged
		const char *read_cdata(const char *s, String &dest) {
			char *begin = cursor;
			for(; *s; s++) {
				if(s[0] == ']' && s[1] == ']' && s[2] == '>') {
					// No decoding: inside such a section '&' is an ordinary character.
					finish(begin, dest, false);
					return s + 3;
				}
				if(*s == '\n') line++;
				*cursor++ = *s;
			}
			// no end: the open element fails the end check
			cursor = begin;
			return s;
		}

		Xml *add_child(Xml *parent) {
			Array<Xml*> &children = parent->children;
			// The first child brings a list of XmlCapacity slots from the pool. Elements
			// themselves come from new, because removeChild can hand one to a caller who keeps it
			// after the document is gone.
			if(children.get() == nullptr) children.init(pool->xml.allocate(XmlCapacity), XmlCapacity, 0);
			Xml *child = new Xml();
			// The element is linked before its name and attributes are read. If one of them raises
			// an error, it is already part of the tree and goes away with it.
			child->parent = parent;
			children.append(child);
			return child;
		}

		// the attributes of a start tag up to '/', '>' or the end
		const char *read_attributes(const char *s, Xml *element) {
			while(*s && *s != '/' && *s != '>') {
				// The number of attributes is unknown until the tag ends, so they collect in the
				// temporary array and then move as one block of exact size into the pool.
				if(num_attributes == attributes.size()) attributes.append();
				Attribute &attribute = attributes[num_attributes++];
				s += read_name(s, attribute.name);
				s += skip_spaces(s);
				if(*s == '=') {
					s++;
					s += read_attribute(s, attribute.data);
					s += skip_spaces(s);
				} else {
					// An attribute without '=' gets empty data. The slot may have served an
					// earlier tag, so it is cleared explicitly.
					forget(attribute.data);
				}
			}
			if(num_attributes) {
				Attribute *slots = pool->attribute.allocate(num_attributes);
				element->attributes.init(slots, num_attributes, num_attributes);
				for(uint32_t i = 0; i < num_attributes; i++) {
					// Swapping hands over the strings without copying text; they go on pointing
					// into the buffer.
					slots[i].name.swap(attributes[i].name);
					slots[i].data.swap(attributes[i].data);
				}
				num_attributes = 0;
			}
			return s;
		}

		void run() {
			attributes.reserve(1024);
			uint32_t depth = 0;
			Xml *current = nullptr;
			const char *s = pool->source;
			// Reading and writing start at the same byte. The first '<' is read without being
			// written, which puts the cursor behind.
			cursor = pool->source;
			for(;;) {
				s += skip_spaces(s);
				at = s;
				char c = *s;
				if(c == 0) break;
				if(c != '<') {
					// Text needs an open element, so anything but blanks before the root or after
					// its end is refused here.
					if(current == nullptr) Parser::error("expecting start tag\n");
					s += read_data(s, current->data);
					continue;
				}
				if(s[1] == '!' && s[2] == '-' && s[3] == '-') {
					s = skip_comment(s + 4);
					continue;
				}
				if(s[1] == '!' && strncmp(s, "<![CDATA[", 9) == 0) {
					if(current == nullptr) Parser::error("invalid element name\n");
					s = read_cdata(s + 9, current->data);
					continue;
				}
				if(s[1] == '!') Parser::error("invalid element name\n");
				if(s[1] == '?') {
					s = skip_instruction(s + 2);
					continue;
				}
				if(s[1] == '/') {
					// the closing name is compared in the text, not written
					const char *end = scan_name(s + 2);
					const char *begin = end;
					while(is_name((uint8_t)begin[-1])) begin--;
					size_t length = (size_t)(end - begin);
					if(current == nullptr) Parser::error("expecting opening tag\n");
					// Lengths are compared first, so </ab> does not match an open a. Writing
					// nothing also leaves the cursor where it is.
					if(current->name.size() != length || memcmp(current->name.get(), begin, length) != 0) {
						String closing(begin, (uint32_t)length);
						Parser::error("end tag mismatch \"%s\" and \"%s\"\n", current->name.get(), closing.get());
					}
					s = end + skip_spaces(end);
					at = s;
					s += Parser::expectSymbol(s, '>');
					// An empty stack means that the root was closed. From then on comments and
					// instructions are still accepted, but text and elements are errors.
					current = (depth) ? stack[--depth] : nullptr;
					continue;
				}
				// The first element fills root itself. read_name refuses empty names, so a name on
				// root means that its element was already read, and "<a/><b/>" fails at b.
				Xml *element = root;
				if(current) {
					element = add_child(current);
				} else if(!root->name.empty()) {
					Parser::error("extra content at the end of the document\n");
				}
				s++;
				s += read_name(s, element->name);
				s += skip_spaces(s);
				s = read_attributes(s, element);
				at = s;
				if(*s == '>') {
					s++;
					// The root has no parent to return to and is not pushed, so StackSize limits
					// the levels below it. An element closed by "/>" does not get here and leaves
					// current and the stack as they are.
					if(element == root) {
						current = root;
					} else {
						if(depth == StackSize) Parser::error("stack overflow\n");
						stack[depth++] = current;
						current = element;
					}
				} else if(*s == '/') {
					if(s[1] != '>') Parser::error("expecting '>'\n");
					s += 2;
				} else {
					Parser::error("premature end of file\n");
				}
			}
			at = s;
			// A current element at this point lacks its end tag; an unclosed CDATA section ends up
			// here too.
			if(current || depth) Parser::error("premature end of file\n");
		}
	};

	bool Xml::create(const char *str, size_t size, bool owner) {
		// A buffer that changes hands has to come with its size, since clear frees the pool's
		// source by size.
		PELK_ASSERT(str == nullptr || Document::hasBom(str, size) || !owner || size, "Xml::create(): invalid size");
		// blocks no larger than the text can fill: an element or an attribute
		// takes at least four bytes of it
		return XmlTree::create(this, "Xml", str, size, owner, [](Pool &pool, size_t text) {
			// XmlCapacity is added because add_child takes that many slots at once. For 400 bytes
			// of text this asks for 100 + XmlCapacity child slots, limited by XmlSize, and for at
			// most 101 attributes. The + 1 keeps the block from being empty for a very short text.
			pool.xml.init(std::min<size_t>(XmlSize, text / 4 + XmlCapacity));
			pool.attribute.init(std::min<size_t>(AttributeSize, text / 4 + 1));
		}, [](const Xml *xml) {
			// True when the text held no element, for example comments alone: a parsed root has a
			// name.
			return xml->name.empty();
		});
	}

	// The old content is gone even if the file can't be opened.
	bool Xml::load(const char *name) {
		clear();
		Source source;
		if(!source.open(name, true, false)) {
			Log::printf(Log::Error, "Xml::load(): can't open \"%s\" file\n", name);
			return false;
		}
		return load(source);
	}

	// Replaces this element with the document in the stream. clear also takes it out of its
	// parent, and a failure leaves it empty. The buffer is passed to create with owner set, so it
	// is not freed here.
	bool Xml::load(Stream &stream) {
		clear();
		size_t size = 0;
		char *buffer = Document::readStream(stream, size);
		if(buffer == nullptr || !create(buffer, size, true)) {
			Log::printf(Log::Error, "Xml::load(): can't load \"%s\" stream\n", stream.getName().get());
			clear();
			return false;
		}
		return true;
	}

	/*****************************************************************************\
	 *
	 * Attribute text
	 *
	\*****************************************************************************/

	bool Xml::setAttributes(const char *str) {
		// Adds name="value" pairs to the attributes already present, without looking for
		// duplicates. Unlike a start tag in a document, each name needs its '='.
		const char *s = str;
		try {
			for(;;) {
				s += Parser::skipSpaces(s);
				if(*s == 0) break;
				String name, value;
				s += Parser::readName(s, name);
				s += Parser::expectSymbol(s, '=');
				s += Parser::readString(s, value);
				// Decoding works in the string's own memory and can shorten the text, so the size
				// is set again afterwards.
				uint32_t length = decode_text(value.get(), value.size());
				value.resize(length);
				// The slot is added after the whole pair was read, so an error leaves no
				// half-filled attribute. For a="1" b=2 the result is false and a stays.
				Attribute &attribute = attributes.append();
				attribute.name.move(std::move(name));
				attribute.data.move(std::move(value));
			}
		} catch(const String &message) {
			Log::printf(Log::Error, "Xml::setAttributes(): %s", message.get());
			return false;
		}
		return true;
	}

	/*****************************************************************************\
	 *
	 * Writing
	 *
	\*****************************************************************************/

	/// Writes element by element through one reusable buffer.
	struct Xml::Writer {
		Stream &stream;
		bool compact = false;
		StringStack<1024> buffer;

		Writer(Stream &stream, bool compact) : stream(stream), compact(compact) {}

		// Sends what has gathered and empties the buffer even on failure. The failure is logged
		// here, so callers just pass the result on.
		bool flush() {
			bool ret = stream.puts(buffer);
			buffer.clear();
			if(!ret) Log::printe(Log::Error, "Xml::save(): can't write stream\n");
			return ret;
		}

		// text with '&', '<' and '>' escaped, and the double quote in attributes
		void escape(const String &text, bool attribute) {
			const char *s = text.get();
			const char *end = s + text.size();
			while(s < end) {
				const char *run = s;
				while(s < end && *s != '&' && *s != '<' && *s != '>' && (*s != '"' || !attribute)) s++;
				if(s != run) buffer.append(run, (uint32_t)(s - run));
				if(s == end) break;
				// The default case is reached by the double quote alone, and the scan stops at one
				// for attributes only, since their values are written between double quotes. In
				// data, 5 < "6" becomes 5 &lt; "6".
				switch(*s++) {
					case '&': buffer.append("&amp;", 5); break;
					case '<': buffer.append("&lt;", 4); break;
					case '>': buffer.append("&gt;", 4); break;
					default: buffer.append("&quot;", 6); break;
				}
			}
		}

		void tabs(uint32_t offset) {
			for(uint32_t i = 0; i < offset; i++) buffer.append('\t');
		}

		// "</name>"; for a comment element the closing "-->"
		void close(const String &name) {
			buffer.append("</", 2);
			// A name that starts with "!--" comments the whole element out. With name "!--a" and
			// data "1" the start tag is "<!--a>" and this writes "</a-->", which gives
			// "<!--a>1</a-->".
			if(strncmp(name.get(), "!--", 3) == 0) {
				buffer.append(name.get() + 3, name.size() - 3);
				buffer.append("--", 2);
			} else {
				buffer.append(name);
			}
			buffer.append('>');
		}

		// the tree below xml at offset, element by element
		bool write(const Xml *root, uint32_t offset) {
			// The first function runs on entering an element, the second on leaving it. An element
			// without children was finished by open, so the second has nothing to write for it.
			return DocumentTree<Xml>::walk(root, [&](const Xml *xml, uint32_t, uint32_t level) {
				return open(xml, offset + level);
			}, [&](const Xml *xml, uint32_t, uint32_t level) {
				if(xml->children.empty()) return true;
				if(!compact) tabs(offset + level);
				close(xml->name);
				if(!compact) buffer.append('\n');
				return flush();
			});
		}

		// the start of an element; a whole element unless it has children
		bool open(const Xml *xml, uint32_t offset) {
			// Both refusals come before a byte of this element is written, but elements flushed
			// earlier are already in the stream, so a failed save can leave part of a document
			// there.
			if(xml->name.empty()) {
				Log::print(Log::Error, "Xml::save(): empty element name\n");
				return false;
			}
			bool children = !xml->children.empty();
			bool data = !xml->data.empty();
			if(children && data) {
				Log::print(Log::Error, "Xml::save(): can't save element with children and data\n");
				return false;
			}
			if(!compact) tabs(offset);
			buffer.append('<');
			buffer.append(xml->name);
			for(const Attribute &attribute : xml->attributes) {
				buffer.append(' ');
				buffer.append(attribute.name);
				buffer.append("=\"", 2);
				escape(attribute.data, true);
				buffer.append('"');
			}
			if(children) {
				// the start tag leaves with the first child
				buffer.append('>');
				if(!compact) buffer.append('\n');
				return true;
			} else if(data) {
				// Data stands between its tags without line feeds or tabs even when the output is
				// not compact, because they would be read back as part of the data.
				buffer.append('>');
				escape(xml->data, false);
				close(xml->name);
			} else if(xml->name[0] == '!') {
				// A declaration has no end tag and no slash: the name "!DOCTYPE x" is written as
				// "<!DOCTYPE x>".
				buffer.append('>');
			} else {
				buffer.append("/>", 2);
			}
			if(!compact) buffer.append('\n');
			return flush();
		}
	};

	bool Xml::save(const char *name, bool compact) const {
		File file;
		if(!file.open(name, "wb")) {
			Log::printf(Log::Error, "Xml::save(): can't create \"%s\" file\n", name);
			return false;
		}
		// The cause was already logged while writing.
		if(!save(file, compact)) return false;
		// Written data may still be buffered until the file is closed, so the result of closing
		// counts as part of the save.
		if(!file.close()) {
			Log::printf(Log::Error, "Xml::save(): can't write \"%s\" file\n", name);
			return false;
		}
		return true;
	}

	bool Xml::save(Stream &stream, bool compact) const {
		Writer writer(stream, compact);
		// The declaration waits in the buffer and leaves with the first flush. It has its line
		// feed in compact output too. The element saved becomes the root of the text, whatever its
		// place in the tree.
		writer.buffer.append("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
		return writer.write(this, 0);
	}

} // namespace Pelk
