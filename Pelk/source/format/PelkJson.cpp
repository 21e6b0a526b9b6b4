#include <algorithm>
#include <bit>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include <core/PelkFile.h>
#include <core/PelkLog.h>
#include <core/PelkSource.h>
#include <core/PelkStream.h>

#include "PelkDocument.h"
#include "PelkJson.h"
#include "PelkParser.h"

namespace Pelk {

	using Document::forget;
	using Document::own;
	using JsonTree = DocumentTree<Json>;

	/*****************************************************************************\
	 *
	 * Construction
	 *
	\*****************************************************************************/

	const Array<Json*> Json::no_children;

	static_assert(sizeof(Json) == 2 * sizeof(uintptr_t) + sizeof(String), "Json: parent, name and one of value or children");
	static_assert(Json::NumTypes <= 8, "Json: the type fits the low bits of the parent");

	Json::Json(Type type) {
		setType(type);
	}

	Json::Json(const char *name, Type type) {
		setType(type);
		setName(name);
	}

	Json::Json(const String &name, Type type) {
		setType(type);
		setName(name);
	}

	Json::Json(Json *parent, Type type) {
		setType(type);
		if(parent) parent->addChild(this, false);
	}

	Json::Json(Json *parent, const char *name, Type type) {
		setType(type);
		setName(name);
		if(parent) parent->addChild(this, false);
	}

	Json::Json(Json *parent, const String &name, Type type) {
		setType(type);
		setName(name);
		if(parent) parent->addChild(this, false);
	}

	Json::Json(Json *parent, const char *name, int value) {
		setName(name);
		setData((int32_t)value, 10u);
		if(parent) parent->addChild(this, false);
	}

	Json::Json(Json *parent, uint32_t value) {
		setData(value, 10u);
		if(parent) parent->addChild(this, false);
	}

	Json::Json(const char *name, uint32_t value) {
		setName(name);
		setData(value, 10u);
	}

	Json::Json(const Json &json) {
		copy(json);
	}

	Json::Json(Json &&json) {
		copy(json);
	}

	Json::~Json() {
		clear();
	}

	Json &Json::operator=(const Json &json) {
		if(&json != this) copy(json);
		return *this;
	}

	Json &Json::operator=(Json &&json) {
		if(&json != this) copy(static_cast<const Json&>(json));
		return *this;
	}

	void Json::release() {
		uintptr_t form = label & FormMask;
		free_name();
		if(form == FormBranch) {
			body.children.~Array();
			new(&body.data) String();
		} else {
			forget(body.data);
		}
		if(form == FormExtra) {
			Extra *e = extra();
			if(e->pool) {
				Allocator::free(e->pool->source, e->pool->size);
				delete e->pool;
			}
			delete e;
		}
		label = reinterpret_cast<uintptr_t>(&String::null);
	}

	void Json::clear() {
		Json *p = tree_parent();
		if(p) p->unlink(this);
		link = 0;
		delete_children();
		release();
	}

	void Json::copy(const Json &json) {
		if(&json == this) return;
		if(JsonTree::isDescendant(this, &json)) {
			// clearing this node would delete the source
			Json temp;
			temp.copy_from(json);
			copy(std::move(temp));
			return;
		}
		clear();
		copy_from(json);
	}

	void Json::copy_from(const Json &json) {
		auto fields = [](Json *dest, const Json *src) {
			dest->setType(src->getType());
			dest->setName(src->getName());
			if(!src->getData().empty()) dest->data_mut().copy(src->getData());
		};
		fields(this, &json);
		// the subtree in the order of a recursive copy, each node on its parent at once
		struct Frame { Json *dest; const Json *src; uint32_t index; };
		ArrayStack<Frame, 64> stack;
		if(json.getNumChildren()) children_mut().reserve(json.getNumChildren());
		stack.append(Frame { this, &json, 0 });
		while(stack.size()) {
			Frame &frame = stack.back();
			const Array<Json*> &list = frame.src->getChildren();
			if(frame.index == list.size()) {
				stack.removeBack();
				continue;
			}
			Json *parent = frame.dest;
			const Json *from = list[frame.index++];
			Json *child = new Json();
			child->set_parent(parent);
			parent->children_mut().append(child);
			fields(child, from);
			if(from->getNumChildren()) {
				child->children_mut().reserve(from->getNumChildren());
				stack.append(Frame { child, from, 0 });
			}
		}
	}

	void Json::copy(Json &&json) {
		if(&json == this) return;
		if(JsonTree::isDescendant(this, &json)) {
			// the content leaves the subtree first; the emptied node dies with it
			Json temp;
			temp.copy(std::move(json));
			copy(std::move(temp));
			return;
		}
		clear();
		// the whole record changes hands; the other keeps its parent
		Type t = json.getType();
		label = json.label;
		if((label & FormMask) == FormBranch) {
			new(&body.children) Array<Json*>();
			body.children.swap(json.body.children);
			json.body.children.~Array();
			new(&json.body.data) String();
		} else {
			body.data.swap(json.body.data);
		}
		json.label = reinterpret_cast<uintptr_t>(&String::null);
		json.setType(TypeUnknown);
		setType(t);
		for(Json *child : getChildren()) child->set_parent(this);
		// content taken from inside a document no longer depends on it
		if(get_pool() == nullptr) own_text();
	}

	/*****************************************************************************\
	 *
	 * Forms
	 *
	\*****************************************************************************/

	void Json::set_name_ptr(const String *name, bool owned) {
		uintptr_t flag = (owned) ? (uintptr_t)NameOwned : 0;
		if((label & FormMask) == FormExtra) {
			extra()->name = name;
			label = (label & ~(uintptr_t)NameOwned) | flag;
		} else {
			label = reinterpret_cast<uintptr_t>(name) | (label & FormMask) | flag;
		}
	}

	void Json::free_name() {
		if(label & NameOwned) delete name_ptr();
		set_name_ptr(&String::null, false);
	}

	void Json::set_name(const char *name, uint32_t length) {
		if(label & NameOwned) {
			String *own_name = const_cast<String*>(name_ptr());
			if(name != own_name->get()) own_name->copy(name, length);
			return;
		}
		// a name of the document is shared: the node gets its own
		if(length == 0) set_name_ptr(&String::null, false);
		else set_name_ptr(new String(name, length), true);
	}

	void Json::setName(const char *name) {
		set_name(name, (name) ? (uint32_t)strlen(name) : 0);
	}

	void Json::setName(const String &name) {
		set_name(name.get(), name.size());
	}

	String &Json::data_mut() {
		if((label & FormMask) == FormBranch) {
			if(body.children.empty()) {
				body.children.~Array();
				new(&body.data) String();
				label &= ~(uintptr_t)FormMask;
			} else {
				Extra *e = new Extra();
				e->name = name_ptr();
				e->children.swap(body.children);
				body.children.~Array();
				new(&body.data) String();
				label = reinterpret_cast<uintptr_t>(e) | FormExtra | (label & NameOwned);
			}
		}
		return body.data;
	}

	Array<Json*> &Json::children_mut() {
		uintptr_t form = label & FormMask;
		if(form == FormBranch) return body.children;
		if(form == FormExtra) return extra()->children;
		if(body.data.empty()) {
			body.data.~String();
			make_branch();
			return body.children;
		}
		Extra *e = new Extra();
		e->name = name_ptr();
		label = reinterpret_cast<uintptr_t>(e) | FormExtra | (label & NameOwned);
		return e->children;
	}

	void Json::tree_pool(Pool *pool) {
		if((label & FormMask) != FormExtra) {
			if(pool == nullptr) return;
			Extra *e = new Extra();
			e->name = name_ptr();
			if((label & FormMask) == FormBranch) {
				e->children.swap(body.children);
				body.children.~Array();
				new(&body.data) String();
			}
			label = reinterpret_cast<uintptr_t>(e) | FormExtra | (label & NameOwned);
		}
		extra()->pool = pool;
	}

	/*****************************************************************************\
	 *
	 * Tree
	 *
	\*****************************************************************************/

	Json *Json::getRoot() {
		return JsonTree::root(this);
	}

	const Json *Json::getRoot() const {
		return JsonTree::root(this);
	}

	void Json::unlink(Json *child) {
		Array<Json*> *list = children_ptr();
		if(list == nullptr) return;
		uint32_t index = list->findIndex(child);
		if(index != Maxu32) list->remove(index, 1);
	}

	void Json::delete_children() {
		// children before their parent and in their order, with an explicit
		// stack; each node is deleted with its children gone
		Array<Json*> *list = children_ptr();
		if(list == nullptr) return;
		if(list->empty()) {
			list->init(nullptr, 0, 0);
			return;
		}
		struct Frame { Json *node; uint32_t index; };
		ArrayStack<Frame, 64> stack;
		stack.append(Frame { this, 0 });
		while(stack.size()) {
			Frame &frame = stack.back();
			Json *node = frame.node;
			Array<Json*> &children = *node->children_ptr();
			if(frame.index < children.size()) {
				Json *child = children[frame.index++];
				child->link &= LinkMask;
				Array<Json*> *sub = child->children_ptr();
				if(sub == nullptr || sub->empty()) delete_leaf(child);
				else stack.append(Frame { child, 0 });
				continue;
			}
			children.init(nullptr, 0, 0);
			stack.removeBack();
			if(node != this) delete_leaf(node);
		}
	}

	void Json::delete_leaf(Json *node) {
		// a parsed leaf refers into its document's text and owns nothing: its
		// destructor would free nothing, so its slot goes straight back
		uintptr_t form = node->label & FormMask;
		if(!(node->label & NameOwned)) {
			if((form == FormLeaf && !node->body.data.allocator()) || (form == FormBranch && !node->body.children.allocator())) {
				Json::operator delete(node);
				return;
			}
		}
		delete node;
	}

	void Json::own_text() {
		JsonTree::visit(this, [](Json *node) {
			// the subtree of a document root stands on that root's own storage
			if(node->get_pool()) return false;
			const String *name = node->name_ptr();
			if(!(node->label & NameOwned) && name != &String::null) node->set_name_ptr(new String(name->get(), name->size()), true);
			if((node->label & FormMask) != FormBranch) own(node->body.data);
			if(Array<Json*> *children = node->children_ptr()) Document::ownArray(*children);
			return true;
		});
	}

	uint32_t Json::addChild(Json *child, bool check) {
		PELK_ASSERT(child, "Json::addChild(): child is null");
		if(child == nullptr) return Maxu32;
		if(check && child->tree_parent() == this) return getChildren().findIndex(child);
		if(JsonTree::isSelfOrAncestor(this, child)) {
			Log::print(Log::Error, "Json::addChild(): child is an ancestor\n");
			return Maxu32;
		}
		if(child->tree_parent()) child->tree_parent()->removeChild(child);
		Array<Json*> &children = children_mut();
		children.append(child);
		child->set_parent(this);
		if(getType() == TypeUnknown) setType((child->getName().empty()) ? TypeArray : TypeObject);
		return children.size() - 1;
	}

	Json *Json::addChild(const char *name, Type t, bool check) {
		if(check) {
			uint32_t index = findChild(name);
			if(index != Maxu32) return getChildren()[index];
		}
		Json *child = new Json(name, t);
		children_mut().append(child);
		child->set_parent(this);
		if(getType() == TypeUnknown) setType((name) ? TypeObject : TypeArray);
		return child;
	}

	uint32_t Json::setParent(Json *p, bool check) {
		Json *parent = tree_parent();
		if(p == parent) return Maxu32;
		if(p) return p->addChild(this, check);
		parent->removeChild(this);
		return Maxu32;
	}

	bool Json::removeChild(Json *child) {
		Array<Json*> *list = children_ptr();
		if(list == nullptr) return false;
		uint32_t index = list->findIndex(child);
		if(index == Maxu32) return false;
		list->remove(index, 1);
		child->set_parent(nullptr);
		// the caller owns the node now, and it may outlive this document
		child->own_text();
		return true;
	}

	void Json::releaseChildren() {
		delete_children();
	}

	uint32_t Json::findChild(const char *name) const {
		const Array<Json*> &children = getChildren();
		for(uint32_t i = 0; i < children.size(); i++) {
			if(children[i]->getName() == name) return i;
		}
		return Maxu32;
	}

	uint32_t Json::findChild(const Json *child) const {
		return getChildren().findIndex(child);
	}

	const Json *Json::find_named(const char *name) const {
		uint32_t index = findChild(name);
		return (index == Maxu32) ? nullptr : getChildren()[index];
	}

	Json *Json::find_or_add(const char *name, Type t) {
		if(name) {
			uint32_t index = findChild(name);
			if(index != Maxu32) return getChildren()[index];
		}
		Json *child = new Json(name, t);
		addChild(child, false);
		return child;
	}

	Json *Json::getChild(const char *path) {
		return const_cast<Json*>(static_cast<const Json*>(this)->getChild(path));
	}

	const Json *Json::getChild(const char *path) const {
		return JsonTree::child(this, path);
	}

	const Array<Json*> &Json::getChildren(const char *path) const {
		const Json *node = getChild(path);
		return (node) ? node->getChildren() : getChildren();
	}

	String Json::getPathName() const {
		return JsonTree::pathName(this);
	}

	const char *Json::getTypeName(Type type) {
		static const char *names[NumTypes] = { "Unknown", "Null", "Bool", "Number", "String", "Object", "Array" };
		return (type < NumTypes) ? names[type] : names[TypeUnknown];
	}

	/*****************************************************************************\
	 *
	 * Values
	 *
	\*****************************************************************************/

	void Json::setData(bool value) {
		data_mut() = (value) ? "true" : "false";
		setType(TypeBool);
	}

	void Json::setData(int32_t value, uint32_t radix) {
		String &data = data_mut();
		data.clear();
		String::fromi32(data, value, radix);
		setType(TypeNumber);
	}

	void Json::setData(uint32_t value, uint32_t radix) {
		String &data = data_mut();
		data.clear();
		String::fromu32(data, value, radix);
		setType(TypeNumber);
	}

	void Json::setData(uint64_t value, uint32_t radix) {
		String &data = data_mut();
		data.clear();
		String::fromu64(data, value, radix);
		setType(TypeNumber);
	}

	void Json::setData(float value, uint32_t digits, bool compact, bool exponent) {
		String &data = data_mut();
		data.clear();
		String::fromf32(data, value, digits, compact, exponent);
		setType(TypeNumber);
	}

	void Json::setData(double value, uint32_t digits, bool compact, bool exponent) {
		String &data = data_mut();
		data.clear();
		String::fromf64(data, value, digits, compact, exponent);
		setType(TypeNumber);
	}

	void Json::setData(const char *value) {
		if(value == nullptr) {
			// a branch holds no data to clear
			if((label & FormMask) != FormBranch) body.data.clear();
			setType(TypeNull);
			return;
		}
		data_mut() = value;
		setType(TypeString);
	}

	void Json::setData(const String &value) {
		data_mut() = value;
		setType(TypeString);
	}

	bool Json::getDataBool() const {
		return (getType() == TypeBool && getData() == "true");
	}

	int32_t Json::getDatai32(uint32_t radix) const {
		return (getType() == TypeNumber) ? String::toi32(getData().get(), radix) : 0;
	}

	uint32_t Json::getDatau32(uint32_t radix) const {
		return (getType() == TypeNumber) ? String::tou32(getData().get(), radix) : 0;
	}

	uint64_t Json::getDatau64(uint32_t radix) const {
		return (getType() == TypeNumber) ? String::tou64(getData().get(), radix) : 0;
	}

	float Json::getDataf32() const {
		return (getType() == TypeNumber) ? String::tof32(getData().get()) : 0.0f;
	}

	double Json::getDataf64() const {
		return (getType() == TypeNumber) ? String::tof64(getData().get()) : 0.0;
	}

	bool Json::getData(const char *name, bool value) const {
		const Json *child = find_named(name);
		return (child) ? child->getDataBool() : value;
	}

	int32_t Json::getData(const char *name, int32_t value, uint32_t radix) const {
		const Json *child = find_named(name);
		return (child) ? child->getDatai32(radix) : value;
	}

	uint32_t Json::getData(const char *name, uint32_t value, uint32_t radix) const {
		const Json *child = find_named(name);
		return (child) ? child->getDatau32(radix) : value;
	}

	uint64_t Json::getData(const char *name, uint64_t value, uint32_t radix) const {
		const Json *child = find_named(name);
		return (child) ? child->getDatau64(radix) : value;
	}

	float Json::getData(const char *name, float value) const {
		const Json *child = find_named(name);
		return (child) ? child->getDataf32() : value;
	}

	double Json::getData(const char *name, double value) const {
		const Json *child = find_named(name);
		return (child) ? child->getDataf64() : value;
	}

	const String &Json::getData(const char *name, const String &value) const {
		const Json *child = find_named(name);
		return (child) ? child->getString() : value;
	}

	/*****************************************************************************\
	 *
	 * Arrays of values
	 *
	\*****************************************************************************/

	// one unnamed element per value for an array, else the values' texts
	// joined by single spaces as a string
	template <class Format> static void set_values(Json *node, uint32_t size, Format format) {
		if(node->isArray()) {
			node->releaseChildren();
			for(uint32_t i = 0; i < size; i++) {
				Json *child = new Json();
				format(child, i);
				node->addChild(child, false);
			}
		} else {
			String text;
			Json element;
			for(uint32_t i = 0; i < size; i++) {
				if(i) text.append(' ');
				format(&element, i);
				text.append(element.getData());
			}
			node->setData(text);
		}
	}

	void Json::setData(const char **values, uint32_t size) {
		set_values(this, size, [values](Json *node, uint32_t i) { node->setData((values[i]) ? values[i] : ""); });
	}

	void Json::setData(const String *values, uint32_t size) {
		set_values(this, size, [values](Json *node, uint32_t i) { node->setData(values[i]); });
	}

	void Json::setData(const int32_t *values, uint32_t size, uint32_t radix) {
		set_values(this, size, [values, radix](Json *node, uint32_t i) { node->setData(values[i], radix); });
	}

	void Json::setData(const uint32_t *values, uint32_t size, uint32_t radix) {
		set_values(this, size, [values, radix](Json *node, uint32_t i) { node->setData(values[i], radix); });
	}

	void Json::setData(const float *values, uint32_t size, uint32_t digits, bool compact, bool exponent) {
		set_values(this, size, [=](Json *node, uint32_t i) { node->setData(values[i], digits, compact, exponent); });
	}

	void Json::setData(const double *values, uint32_t size, uint32_t digits, bool compact, bool exponent) {
		set_values(this, size, [=](Json *node, uint32_t i) { node->setData(values[i], digits, compact, exponent); });
	}

	uint32_t Json::getData(String *values, uint32_t size) const {
		if(getType() == TypeArray) {
			const Array<Json*> &children = getChildren();
			uint32_t num = (size < children.size()) ? size : children.size();
			if(values) {
				for(uint32_t i = 0; i < num; i++) values[i] = children[i]->getData();
			}
			return num;
		}
		if(getType() != TypeString) return 0;
		const char *s = getData().get();
		uint32_t num = 0;
		for(; num < size; num++) {
			s += Parser::skipSpaces(s);
			if(*s == 0) break;
			if(values) s += Parser::readToken(s, values[num]);
			else s += Parser::skipToken(s);
		}
		return num;
	}

	// array elements (Number children in decimal, others 0), or the numbers
	// of a string one after another; Read(text, radix, length) converts one
	template <class Type, class Read> static uint32_t get_values(const Json *node, Type *values, uint32_t size, uint32_t radix, Read read) {
		if(node->isArray()) {
			const Array<Json*> &children = node->getChildren();
			uint32_t num = (size < children.size()) ? size : children.size();
			for(uint32_t i = 0; i < num; i++) {
				const Json *child = children[i];
				Type value = (child->isNumber()) ? read(child->getData().get(), 10u, nullptr) : (Type)0;
				if(values) values[i] = value;
			}
			return num;
		}
		if(!node->isString()) return 0;
		const char *s = node->getData().get();
		uint32_t num = 0;
		for(; num < size; num++) {
			uint32_t length = 0;
			Type value = read(s, radix, &length);
			if(length == 0) break;
			if(values) values[num] = value;
			s += length;
			s += Parser::skipSpaces(s);
		}
		return num;
	}

	uint32_t Json::getData(int32_t *values, uint32_t size, uint32_t radix) const {
		return get_values(this, values, size, radix, [](const char *s, uint32_t r, uint32_t *length) { return String::toi32(s, r, length); });
	}

	uint32_t Json::getData(uint32_t *values, uint32_t size, uint32_t radix) const {
		return get_values(this, values, size, radix, [](const char *s, uint32_t r, uint32_t *length) { return String::tou32(s, r, length); });
	}

	uint32_t Json::getData(float *values, uint32_t size) const {
		return get_values(this, values, size, 10u, [](const char *s, uint32_t, uint32_t *length) { return String::tof32(s, length); });
	}

	uint32_t Json::getData(double *values, uint32_t size) const {
		return get_values(this, values, size, 10u, [](const char *s, uint32_t, uint32_t *length) { return String::tof64(s, length); });
	}

	/*****************************************************************************\
	 *
	 * Parsing
	 *
	\*****************************************************************************/

	static uint32_t hexadecimal_value(uint8_t c) {
		if(c <= '9') return c - '0';
		return (uint32_t)(c | 0x20) - 'a' + 10;
	}

	// up to four hexadecimal digits; count receives how many
	static uint32_t read_code(const char *s, uint32_t &count) {
		uint32_t code = 0;
		for(count = 0; count < 4 && Parser::isHexadecimal((uint8_t)s[count]); count++) {
			code = (code << 4) | hexadecimal_value((uint8_t)s[count]);
		}
		return code;
	}

	// UTF-8 form of one code point up to 0x10ffff
	static char *put_utf8(char *d, uint32_t code) {
		if(code < 0x80) {
			*d++ = (char)code;
		} else if(code < 0x800) {
			*d++ = (char)(0xc0 | (code >> 6));
			*d++ = (char)(0x80 | (code & 0x3f));
		} else if(code < 0x10000) {
			*d++ = (char)(0xe0 | (code >> 12));
			*d++ = (char)(0x80 | ((code >> 6) & 0x3f));
			*d++ = (char)(0x80 | (code & 0x3f));
		} else {
			*d++ = (char)(0xf0 | (code >> 18));
			*d++ = (char)(0x80 | ((code >> 12) & 0x3f));
			*d++ = (char)(0x80 | ((code >> 6) & 0x3f));
			*d++ = (char)(0x80 | (code & 0x3f));
		}
		return d;
	}

	/// One parse of a pool buffer. Names and values are decoded at the write
	/// cursor, which never overtakes the read position: no decoded value with
	/// its zero byte is longer than its source text and the delimiter before it.
	/// The children of the open containers wait in one list and go to block
	/// storage of their exact count when their container closes; a name met
	/// before is taken from the table of names and its decoded copy dropped.
	struct Json::Parse {
		enum : uint32_t {
			NameTable = 1024,		// slots of the table of names, half of them used at most
		};

		Json *root = nullptr;
		Pool *pool = nullptr;
		char *cursor = nullptr;			// write position of decoded text
		const char *at = nullptr;		// read position of the step that failed
		const char *end = nullptr;		// end of the pool buffer
		uint32_t line = 1;

		Array<Json*> pending;			// children of the open containers, in document order
		uint32_t starts[StackSize];		// where the children of the container open at each level start
		struct Name {
			const String *name;
			uint32_t hash;
		};
		Name names[NameTable] = {};
		uint32_t num_names = 0;

		~Parse() {
			// nodes not yet on a list (the parse failed): deepest first, so
			// that no open container reaches a deleted child
			for(uint32_t i = pending.size(); i > 0; i--) {
				Json *node = pending[i - 1];
				node->link &= LinkMask;
				delete node;
			}
		}

		Json *add_node(Json *parent) {
			Json *node = new Json();
			node->link = reinterpret_cast<uintptr_t>(parent);
			pending.append(node);
			return node;
		}

		// node becomes a container of type whose children start at the level's mark
		void open(Json *node, Type type, uint32_t level) {
			if(node != root) node->make_branch();
			node->setType(type);
			starts[level] = pending.size();
		}

		// the children waiting since the level's mark go to the container
		void close(Json *node, uint32_t level) {
			uint32_t start = starts[level];
			uint32_t num = pending.size() - start;
			if(num == 0) return;
			Array<Json*> &children = node->children_mut();
			// a root opened again after it closed keeps its first children
			uint32_t old = children.size();
			Json **slots = pool->json.allocate((size_t)old + num);
			if(old) memcpy(slots, children.get(), sizeof(Json*) * old);
			memcpy(slots + old, pending.get() + start, sizeof(Json*) * num);
			children.init(slots, (size_t)old + num, old + num);
			pending.resize(start);
		}

		// the name decoded from begin to the cursor, shared with the nodes of
		// the same name met before
		const String *intern(char *begin) {
			uint32_t length = (uint32_t)(cursor - begin);
			if(length == 0) return &String::null;
			uint32_t hash = 2166136261u;
			for(uint32_t i = 0; i < length; i++) hash = (hash ^ (uint8_t)begin[i]) * 16777619u;
			for(uint32_t i = hash & (NameTable - 1);; i = (i + 1) & (NameTable - 1)) {
				Name &entry = names[i];
				if(entry.name == nullptr) {
					String *name = pool->names.allocate(1);
					finish_text(begin, *name);
					// a full table leaves later names unshared
					if(num_names < NameTable / 2) {
						entry.name = name;
						entry.hash = hash;
						num_names++;
					}
					return name;
				}
				if(entry.hash == hash && entry.name->size() == length && memcmp(entry.name->get(), begin, length) == 0) {
					cursor = begin;
					return entry.name;
				}
			}
		}

		// points the string at the decoded bytes from begin to the cursor and ends them
		void finish_text(char *begin, String &dest) {
			uint32_t length = (uint32_t)(cursor - begin);
			*cursor++ = 0;
			dest.init(begin, (size_t)length + 1, length);
		}

		// a JSON string from its double quote into dest; returns the bytes consumed
		uint32_t read_string(const char *str, String &dest) {
			char *begin = cursor;
			uint32_t ret = decode_string(str);
			finish_text(begin, dest);
			return ret;
		}

		// a member name from its double quote into node
		uint32_t read_name(const char *str, Json *node) {
			char *begin = cursor;
			uint32_t ret = decode_string(str);
			node->label = reinterpret_cast<uintptr_t>(intern(begin));
			return ret;
		}

		// high bits of the bytes of the word that are a quote, a backslash or
		// zero (bytes above the first such byte may be flagged falsely)
		static uint64_t special_bytes(uint64_t word) {
			constexpr uint64_t ones = 0x0101010101010101ull;
			uint64_t quote = word ^ (ones * '"');
			uint64_t slash = word ^ (ones * '\\');
			uint64_t found = ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((word - ones) & ~word);
			return found & (ones * 0x80);
		}
		// the run of bytes from s up to the first one Stop flags, copied to d,
		// eight bytes a step while the buffer holds them; returns its length.
		// d never passes s, so every byte is read before it can be overwritten.
		template <class Stop> uint32_t copy_run(const char *s, char *&d, Stop stop) const {
			const char *begin = s;
			if constexpr(std::endian::native == std::endian::little) {
				while(s + 8 <= end) {
					uint64_t word;
					memcpy(&word, s, 8);
					uint64_t mask = stop(word);
					uint32_t length = (mask) ? (uint32_t)(std::countr_zero(mask) >> 3) : 8u;
					// the bytes of d past the run keep what they held
					uint64_t keep = ((mask & (0 - mask)) >> 7) - 1;
					uint64_t old;
					memcpy(&old, d, 8);
					word = (word & keep) | (old & ~keep);
					memcpy(d, &word, 8);
					d += length;
					s += length;
					if(length < 8) break;
				}
			}
			return (uint32_t)(s - begin);
		}

		// a JSON string from its double quote, decoded at the cursor; returns the bytes consumed
		uint32_t decode_string(const char *str) {
			const char *s = str;
			if(*s != '"') {
				at = s;
				Parser::error("can't read string\n");
			}
			s++;
			for(;;) {
				s += copy_run(s, cursor, special_bytes);
				uint8_t c = (uint8_t)*s;
				if(c == '"') break;
				if(c == 0) {
					at = s;
					Parser::error("can't read string\n");
				}
				if(c != '\\') {
					*cursor++ = (char)c;
					s++;
					continue;
				}
				c = (uint8_t)s[1];
				switch(c) {
					case '"': case '\\': case '/': *cursor++ = (char)c; s += 2; continue;
					case 'b': *cursor++ = '\b'; s += 2; continue;
					case 'f': *cursor++ = '\f'; s += 2; continue;
					case 'n': *cursor++ = '\n'; s += 2; continue;
					case 'r': *cursor++ = '\r'; s += 2; continue;
					case 't': *cursor++ = '\t'; s += 2; continue;
					case 'u': break;
					default: {
						if(c == '\n') line++;
						at = s + 1 + (c == '\n');
						String token;
						Parser::readToken(s + 1, token);
						Parser::error("unexpected token \"\\%s\"\n", token.get());
					}
				}
				uint32_t count = 0;
				uint32_t code = read_code(s + 2, count);
				if(count == 0) {
					at = s;
					String token;
					Parser::readToken(s + 2, token);
					Parser::error("unexpected token \"\\u%s\"\n", token.get());
				}
				s += 2 + count;
				// a high surrogate and an escaped low one are one character
				if(code >= 0xd800 && code < 0xdc00 && s[0] == '\\' && s[1] == 'u') {
					uint32_t low_count = 0;
					uint32_t low = read_code(s + 2, low_count);
					if(low_count == 4 && low >= 0xdc00 && low < 0xe000) {
						code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
						s += 6;
					}
				}
				cursor = put_utf8(cursor, code);
			}
			return (uint32_t)(s + 1 - str);
		}

		// blanks, counting the lines
		static uint32_t skip_spaces(const char *str, uint32_t &line) {
			const char *s = str;
			for(; Parser::isSpace((uint8_t)*s); s++) {
				if(*s == '\n') line++;
			}
			return (uint32_t)(s - str);
		}

		// a number that starts with a digit or with '-' and a digit, copied to
		// the cursor as it is measured, with the extent of the general float
		// scanner: digits, fraction, exponent and its type suffixes (a plain
		// JSON number has none). 0 for every other form (blanks after the
		// sign, a fraction without integer digits), which the general scanner
		// measures; nothing at or past str has been written then. Decoded in
		// place: the cursor never passes the source, so each byte is read
		// before it can be overwritten.
		uint32_t copy_number(const char *str) {
			const char *s = str;
			char *d = cursor;
			if(*s == '-') {
				if(!Parser::isDecimal((uint8_t)s[1])) return 0;
				*d++ = *s++;
			}
			while(Parser::isDecimal((uint8_t)*s)) *d++ = *s++;
			if(*s == '.') {
				*d++ = *s++;
				while(Parser::isDecimal((uint8_t)*s)) *d++ = *s++;
			}
			if(*s == 'e' || *s == 'E') {
				*d++ = *s++;
				if(*s == '+' || *s == '-') *d++ = *s++;
				while(Parser::isDecimal((uint8_t)*s)) *d++ = *s++;
			}
			// "f", "F", "hf", "lf", "HF", "LF", as the general scanner takes them
			char c = *s;
			uint32_t suffix = 0;
			if(c == 'f' || c == 'F') suffix = 1;
			else if((c == 'h' || c == 'l') && s[1] == 'f') suffix = 2;
			else if((c == 'H' || c == 'L') && s[1] == 'F') suffix = 2;
			for(uint32_t i = 0; i < suffix; i++) *d++ = *s++;
			cursor = d;
			return (uint32_t)(s - str);
		}

		// whether the text starts with the word, never reading past a zero byte
		template <size_t Size> static bool starts_with(const char *s, const char (&word)[Size]) {
			for(size_t i = 0; i + 1 < Size; i++) {
				if(s[i] != word[i]) return false;
			}
			return true;
		}

		// a value that is not an object or an array, into node
		uint32_t read_scalar(const char *str, Json *node) {
			at = str;
			const char *s = str;
			if(*s == '"') {
				node->setType(TypeString);
				return read_string(s, node->body.data);
			}
			uint32_t length = 0;
			if(*s == '-' || Parser::isDecimal((uint8_t)*s)) {
				node->setType(TypeNumber);
				char *begin = cursor;
				length = copy_number(s);
				if(length) {
					finish_text(begin, node->body.data);
					return length;
				}
				length = Parser::skipFloat(s);
			} else if(starts_with(s, "true")) {
				node->setType(TypeBool);
				length = 4;
			} else if(starts_with(s, "false")) {
				node->setType(TypeBool);
				length = 5;
			} else if(starts_with(s, "null")) {
				node->setType(TypeNull);
				length = 4;
			} else {
				String token;
				Parser::readToken(s, token);
				Parser::error("unexpected token \"%s\"\n", token.get());
			}
			char *begin = cursor;
			memmove(cursor, s, length);
			cursor += length;
			finish_text(begin, node->body.data);
			return length;
		}

		void run() {
			Json *stack[StackSize];
			uint32_t depth = 0;
			Json *current = nullptr;
			const char *s = pool->source;
			cursor = pool->source;
			end = pool->source + pool->size;
			auto check_depth = [&]() {
				if(depth == StackSize) Parser::error("stack overflow\n");
			};
			// past a value: blanks, then a closing bracket or a comma and the
			// next value's start
			auto value_end = [&]() {
				s += skip_spaces(s, line);
				at = s;
				char e = *s;
				if(e == '}' || e == ']') return;
				if(e != ',') Parser::error("expecting ','\n");
				s++;
				s += skip_spaces(s, line);
				at = s;
				if(*s == '}' || *s == ']') Parser::error("extra ',' symbol\n");
			};
			for(;;) {
				s += skip_spaces(s, line);
				at = s;
				char c = *s;
				if(c == 0) break;
				if(c == '{' || c == '[') {
					if(current && current->getType() == TypeObject) Parser::error("expecting string\n");
					check_depth();
					Json *node = (current) ? add_node(current) : root;
					open(node, (c == '{') ? TypeObject : TypeArray, depth);
					stack[depth++] = current;
					current = node;
					s++;
					continue;
				}
				if(c == '}' || c == ']') {
					// closing run: brackets and commas, blanks between them
					bool comma = false;
					for(;;) {
						at = s;
						c = *s;
						if(c == ']' || c == '}') {
							if(comma) Parser::error("extra ',' symbol\n");
							if(c == ']' && (current == nullptr || current->getType() != TypeArray)) Parser::error("expecting array\n");
							if(c == '}' && (current == nullptr || current->getType() != TypeObject)) Parser::error("expecting object\n");
							close(current, depth - 1);
							current = stack[--depth];
							comma = false;
						} else if(c == ',') {
							if(comma) Parser::error("extra ',' symbol\n");
							comma = true;
						} else if(c == 0 || comma) {
							break;
						} else {
							Parser::error("expecting ','\n");
						}
						s++;
						s += skip_spaces(s, line);
					}
					if(*s == 0) break;
					continue;
				}
				if(c == '"' && current && current->getType() == TypeObject) {
					check_depth();
					Json *node = add_node(current);
					stack[depth++] = current;
					s += read_name(s, node);
					at = s;
					// the colon mostly follows the name at once
					if(*s == ':') s++;
					else s += Parser::expectSymbol(s, ':', line);
					s += skip_spaces(s, line);
					c = *s;
					if(c == '{' || c == '[') {
						open(node, (c == '{') ? TypeObject : TypeArray, depth - 1);
						s++;
					} else if(c != 0 && c != '}' && c != ']') {
						// a scalar member at once
						at = s;
						s += read_scalar(s, node);
						depth--;
						value_end();
						continue;
					}
					current = node;
					continue;
				}
				if(current == nullptr) Parser::error("invalid symbol\n");
				if(current->getType() == TypeUnknown) {
					s += read_scalar(s, current);
					current = stack[--depth];
					value_end();
					continue;
				}
				if(current->getType() == TypeArray) {
					// scalar elements one after the other (containers, closing
					// brackets and the end go back to the main loop); an array
					// on the last level holds none
					check_depth();
					for(;;) {
						Json *node = add_node(current);
						s += read_scalar(s, node);
						value_end();
						c = *s;
						if(c == 0 || c == '{' || c == '[' || c == '}' || c == ']') break;
						at = s;
					}
					continue;
				}
				Parser::error("invalid symbol\n");
			}
			at = s;
			if(depth || current) Parser::error("premature end of file\n");
			pool->used = (size_t)(cursor - pool->source);
		}
	};

	// The decoded text takes the front of the buffer: the whole pages behind
	// it, never read again, go back to the system (they read as zeros if
	// touched). Small documents keep theirs.
	static void release_tail(Json::Pool *pool) {
		static const size_t page = (size_t)sysconf(_SC_PAGESIZE);
		if(page == 0 || (page & (page - 1)) || pool->used >= pool->size) return;
		uintptr_t begin = ((uintptr_t)(pool->source + pool->used) + page - 1) & ~(uintptr_t)(page - 1);
		uintptr_t end = (uintptr_t)(pool->source + pool->size) & ~(uintptr_t)(page - 1);
		if(end > begin && end - begin >= 64 * page) madvise((void*)begin, end - begin, MADV_DONTNEED);
	}

	bool Json::create(const char *str, size_t size, bool owner) {
		PELK_ASSERT(str == nullptr || Document::hasBom(str, size) || !owner || size, "Json::create(): invalid size");
		// blocks no larger than the text can fill: a value takes at least
		// two bytes of it with its separator
		bool ret = JsonTree::create(this, "Json", str, size, owner, [](Pool &pool, size_t text) {
			pool.json.init(std::min<size_t>(JsonSize, text / 2 + 4));
			pool.names.init(std::min<size_t>(NameSize, text / 8 + 4));
		}, [](const Json *json) {
			return (json->getType() == TypeUnknown);
		});
		if(ret && get_pool()) release_tail(get_pool());
		return ret;
	}

	bool Json::load(const char *name) {
		clear();
		Source source;
		if(!source.open(name, true, false)) {
			Log::printf(Log::Error, "Json::load(): can't open \"%s\" file\n", name);
			return false;
		}
		return load(source);
	}

	bool Json::load(Stream &stream) {
		clear();
		size_t size = 0;
		char *buffer = Document::readStream(stream, size);
		if(buffer == nullptr) {
			Log::printf(Log::Error, "Json::load(): can't load \"%s\" stream\n", stream.getName().get());
			return false;
		}
		if(!create(buffer, size, true)) {
			Log::printf(Log::Error, "Json::load(): can't load \"%s\" stream\n", stream.getName().get());
			clear();
			return false;
		}
		return true;
	}

	/*****************************************************************************\
	 *
	 * Writing
	 *
	\*****************************************************************************/

	/// Writes node by node through one reusable buffer.
	struct Json::Writer {
		Stream &stream;
		bool compact = false;
		StringStack<1024> buffer;

		Writer(Stream &stream, bool compact) : stream(stream), compact(compact) {}

		bool flush() {
			if(buffer.empty()) return true;
			bool ret = stream.puts(buffer);
			buffer.clear();
			if(!ret) Log::printe(Log::Error, "Json::save(): can't write stream\n");
			return ret;
		}

		// the three-byte form of a surrogate half (ED A0..BF 80..BF)
		static bool is_surrogate(const char *s, const char *end) {
			return ((uint8_t)s[0] == 0xed && end - s >= 3 && ((uint8_t)s[1] & 0xe0) == 0xa0 && ((uint8_t)s[2] & 0xc0) == 0x80);
		}

		// escapes quotes, backslashes, slashes, every control byte and surrogate halves
		void quote(const String &text) {
			static const char digits[] = "0123456789abcdef";
			buffer.append('"');
			const char *s = text.get();
			const char *end = s + text.size();
			while(s < end) {
				const char *run = s;
				while(s < end && (uint8_t)*s >= 0x20 && *s != '"' && *s != '\\' && *s != '/' && !is_surrogate(s, end)) s++;
				if(s != run) buffer.append(run, (uint32_t)(s - run));
				if(s == end) break;
				if(is_surrogate(s, end)) {
					// a lone surrogate half: its three bytes are no valid UTF-8
					uint32_t code = ((uint32_t)(s[0] & 0x0f) << 12) | ((uint32_t)(s[1] & 0x3f) << 6) | (uint32_t)(s[2] & 0x3f);
					char escape[6] = { '\\', 'u', digits[code >> 12], digits[(code >> 8) & 0x0f], digits[(code >> 4) & 0x0f], digits[code & 0x0f] };
					buffer.append(escape, 6);
					s += 3;
					continue;
				}
				char c = *s++;
				buffer.append('\\');
				switch(c) {
					case '"': case '\\': case '/': buffer.append(c); break;
					case '\b': buffer.append('b'); break;
					case '\t': buffer.append('t'); break;
					case '\n': buffer.append('n'); break;
					case '\f': buffer.append('f'); break;
					case '\r': buffer.append('r'); break;
					default: {
						char code[5] = { 'u', '0', '0', digits[((uint8_t)c >> 4) & 0x0f], digits[(uint8_t)c & 0x0f] };
						buffer.append(code, 5);
					}
				}
			}
			buffer.append('"');
		}

		// the text of an infinite or undefined float, which JSON cannot hold
		static bool is_not_finite(const String &text) {
			const char *s = text.get();
			if(*s == '-' || *s == '+') s++;
			return (strcmp(s, "inf") == 0 || strcmp(s, "nan") == 0);
		}

		// a container whose elements go on lines of their own by itself:
		// several members, or an array that starts with a container
		static bool own_lines(const Json *node) {
			const Array<Json*> &children = node->getChildren();
			if(children.empty()) return false;
			if(node->isObject() && children.size() > 1) return true;
			return (node->isArray() && (children[0]->isObject() || children[0]->isArray()));
		}

		// line feed or space between the elements of each node below root, in
		// document order: a line feed when a node of its subtree has own lines.
		// One pass after the children, so that deep trees cost no more than wide ones.
		void delimiters(const Json *root) {
			ArrayStack<uint32_t, 64> open;
			DocumentTree<Json>::walk(root, [&](const Json *, uint32_t, uint32_t) {
				open.append(lines.size());
				lines.append(' ');
				return true;
			}, [&](const Json *node, uint32_t, uint32_t) {
				uint32_t index = open.back();
				open.removeBack();
				if(own_lines(node)) lines[index] = '\n';
				if(lines[index] == '\n' && open.size()) lines[open.back()] = '\n';
				return true;
			});
		}

		void tabs(uint32_t level) {
			for(uint32_t i = 0; i < level; i++) buffer.append('\t');
		}

		// the tree below root at level, node by node
		bool write(const Json *root, uint32_t level) {
			lines.clear();
			delimiters(root);
			uint32_t count = 0;
			// the delimiter of each open container
			ArrayStack<char, 64> open;
			return DocumentTree<Json>::walk(root, [&](const Json *node, uint32_t index, uint32_t depth) {
				char d = lines[count++];
				Type type = node->getType();
				if(index != Maxu32) {
					// an element of the container open above
					const String &name = node->getName();
					bool object = node->getParent()->isObject();
					if(!object && !name.empty()) {
						Log::print(Log::Error, "Json::save(): non-empty array element name\n");
						return false;
					}
					if(object && name.empty()) {
						Log::print(Log::Error, "Json::save(): empty object element name\n");
						return false;
					}
					if(open.back() == '\n' && !compact) tabs(level + depth);
					if(object) {
						quote(name);
						buffer.append(':');
						if(!compact) buffer.append(' ');
					}
				}
				bool container = (type == TypeObject || type == TypeArray);
				if(!container && !node->getChildren().empty()) {
					Log::print(Log::Error, "Json::save(): can't save element with children and data\n");
					return false;
				}
				const String &data = node->getData();
				switch(type) {
					case TypeNumber:
						if(is_not_finite(data)) {
							Log::printf(Log::Warning, "Json::save(): number \"%s\" saved as null\n", data.get());
							buffer.append("null", 4);
							break;
						}
						buffer.append(data);
						break;
					case TypeBool: buffer.append(data); break;
					case TypeString: quote(data); break;
					case TypeNull: buffer.append("null", 4); break;
					case TypeObject:
					case TypeArray:
						buffer.append((type == TypeObject) ? '{' : '[');
						if(!compact) buffer.append(d);
						open.append(d);
						return true;
					default:
						Log::print(Log::Error, "Json::save(): unknown element type\n");
						return false;
				}
				return true;
			}, [&](const Json *node, uint32_t index, uint32_t depth) {
				Type type = node->getType();
				if(type == TypeObject || type == TypeArray) {
					char d = open.back();
					open.removeBack();
					if(d == '\n' && !compact && level + depth > 0) tabs(level + depth);
					buffer.append((type == TypeObject) ? '}' : ']');
				}
				if(!flush()) return false;
				if(index != Maxu32) {
					if(index + 1 < node->getParent()->getNumChildren()) buffer.append(',');
					if(!compact) buffer.append(open.back());
				}
				return true;
			});
		}

		// delimiters of the nodes being written, in document order
		Array<char> lines;
	};

	bool Json::save(const char *name, bool compact) const {
		File file;
		if(!file.open(name, "wb")) {
			Log::printf(Log::Error, "Json::save(): can't create \"%s\" file\n", name);
			return false;
		}
		if(!save(file, compact)) return false;
		if(!file.close()) {
			Log::printf(Log::Error, "Json::save(): can't write \"%s\" file\n", name);
			return false;
		}
		return true;
	}

	bool Json::save(Stream &stream, bool compact) const {
		Writer writer(stream, compact);
		if(isObject() && !getName().empty()) {
			// a named object goes out as the one member of an object
			writer.buffer.append((compact) ? "{" : "{\n\t");
			writer.quote(getName());
			writer.buffer.append((compact) ? ":" : ": ");
			if(!writer.write(this, (compact) ? 0 : 1)) return false;
			writer.buffer.append((compact) ? "}" : "\n}");
			return writer.flush();
		}
		return writer.write(this, 0);
	}

} // namespace Pelk
