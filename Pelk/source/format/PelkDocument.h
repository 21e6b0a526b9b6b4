// What the text documents (Json, Xml) share: the strings and arrays that
// stand on a parsed document's storage, the text buffers of the loaders and
// the Error line of a failed parse, and the tree walks over parent, children
// and names.
//
// A parsed document's nodes refer to its text buffer and block storage
// without owning them. A node that leaves the document (removeChild,
// setParent, addChild elsewhere) copies what it refers to with own() and
// ownArray(), so it no longer depends on the document.
#pragma once

#include <cstring>
#include <new>

#include <core/PelkAllocator.h>
#include <core/PelkArray.h>
#include <core/PelkString.h>

namespace Pelk {

	class Stream;

	namespace Document {

		enum : size_t {
			ReadSize = 65536,		// bytes of one read of a loader
			ZeroSize = 4,			// zero bytes after a loaded text: a zero unit of any width
		};

		/// Empties a string without writing to a buffer it does not own (an owned one is freed).
		inline void forget(String &s) { s.init(nullptr, 0, 0); }
		/// A string standing on a buffer it does not own gets its own copy.
		void own(String &s);
		/// An array standing on borrowed slots gets an owned block with copies of them.
		template <class Type> void ownArray(Array<Type> &array) {
			if(array.allocator() || array.get() == nullptr) return;
			Type *slots = array.get();
			uint32_t num = array.size();
			array.init(nullptr, 0, 0);
			array.copy(slots, num);
		}

		/// A byte-order mark at the start of a text of size bytes (0: zero-terminated).
		bool hasBom(const char *str, size_t size);
		/// The text after a byte-order mark as UTF-8; a text of known size is
		/// converted from a copy that ends in zeros, so UTF-16 without a zero unit
		/// is never read past its end.
		void convertBom(const char *str, size_t size, String &dest);

		/// A copy of length bytes of text and a zero byte in an Allocator block of
		/// size bytes; null when memory runs out.
		char *copyText(const char *str, size_t length, size_t &size);

		/// Reads the whole stream into an Allocator block of size bytes that holds
		/// the text and ZeroSize zero bytes after it; null when memory runs out.
		char *readStream(Stream &stream, size_t &size);

		/// Logs "Class::create(): message<line>: <text of the line>" at Error. The
		/// line is the one holding pos, not starting below bound (a parse in place
		/// overwrites the text before its write cursor), never read past end and
		/// cut to the length of a log line.
		void logError(const char *name, const String &message, uint32_t line, const char *bound, const char *pos, const char *end);

	} // namespace Document

	/// Tree walks of a document class with the members parent, children and
	/// name (or the readers tree_parent(), tree_children() and tree_name()
	/// of a class that packs them; deleteChildren and copyChildren need the
	/// members) and the member findChild(const char *name), and the parse of
	/// its text. The class makes it a friend.
	template <class Node> struct DocumentTree {

		/// Parses a text into self as Node::create does: a text with a
		/// byte-order mark is parsed from its UTF-8 copy; otherwise self gets a
		/// Node::Pool holding the text (then prepared by prepare(pool, text length)), or owning it
		/// with owner, and a Node::Parse runs over it. A parse error is logged
		/// as "<name>::create(): ..." and clears self; so does a text that made
		/// nothing (empty(self) true). Memory that runs out throws std::bad_alloc.
		template <class Prepare, class Empty> static bool create(Node *self, const char *name, const char *str, size_t size, bool owner, Prepare &&prepare, Empty &&empty) {
			self->clear();
			if(str == nullptr) return false;
			if(Document::hasBom(str, size)) {
				StringStack<64> text;
				Document::convertBom(str, size, text);
				if(owner) Allocator::free(str, size);
				return self->create(text.get(), text.size(), false);
			}
			size_t length = 0;
			typename Node::Pool *pool = new typename Node::Pool();
			try {
				set_pool(self, pool);
			} catch(...) {
				delete pool;
				throw;
			}
			if(owner) {
				pool->source = const_cast<char*>(str);
				pool->size = size;
			} else {
				length = (size) ? size : strlen(str);
				pool->source = Document::copyText(str, length, pool->size);
				if(pool->source == nullptr) {
					set_pool(self, nullptr);
					delete pool;
					throw std::bad_alloc();
				}
			}
			// the bytes of text up to its end mark, for the sizes of the pool's blocks
			prepare(*pool, (owner) ? strnlen(str, size) : length);
			typename Node::Parse *parse = new typename Node::Parse();
			parse->root = self;
			parse->pool = pool;
			try {
				parse->run();
			} catch(const String &message) {
				// the caller's text is intact; an owned buffer only from the cursor on
				if(owner) Document::logError(name, message, parse->line, parse->cursor, parse->at, pool->source + pool->size);
				else Document::logError(name, message, parse->line, str, str + (parse->at - pool->source), str + length);
				delete parse;
				self->clear();
				return false;
			} catch(...) {
				delete parse;
				self->clear();
				throw;
			}
			delete parse;
			if(empty(self)) {
				self->clear();
				return false;
			}
			return true;
		}

		// A class that packs its links reads them with tree_parent(),
		// tree_children() and tree_name() and sets its storage with tree_pool().
		template <class N> static N *parent(N *node) {
			if constexpr(requires { node->tree_parent(); }) return node->tree_parent();
			else return node->parent;
		}
		static const Array<Node*> &children(const Node *node) {
			if constexpr(requires { node->tree_children(); }) return node->tree_children();
			else return node->children;
		}
		static const String &name(const Node *node) {
			if constexpr(requires { node->tree_name(); }) return node->tree_name();
			else return node->name;
		}
		static void set_pool(Node *self, typename Node::Pool *pool) {
			if constexpr(requires { self->tree_pool(pool); }) self->tree_pool(pool);
			else self->pool = pool;
		}

		static Node *root(Node *node) {
			while(parent(node)) node = parent(node);
			return node;
		}
		static const Node *root(const Node *node) {
			while(parent(node)) node = parent(node);
			return node;
		}

		/// node is self or one of its ancestors.
		static bool isSelfOrAncestor(const Node *self, const Node *node) {
			for(const Node *p = self; p; p = parent(p)) {
				if(p == node) return true;
			}
			return false;
		}

		/// node lies below self.
		static bool isDescendant(const Node *self, const Node *node) {
			for(const Node *p = parent(node); p; p = parent(p)) {
				if(p == self) return true;
			}
			return false;
		}

		/// The node at a path of names separated by '.' or '/': a leading '/'
		/// starts at the root, leading "./" pieces are skipped and each leading
		/// "../" goes up (staying at the root); null when a name is missing.
		static const Node *child(const Node *self, const char *path) {
			if(path == nullptr) return self;
			// cut in place at the separators
			StringStack<64> text(path);
			char *p = text.get();
			const Node *node = self;
			if(*p == '/') {
				node = root(self);
				p++;
			}
			while(p[0] == '.' && p[1] == '/') p += 2;
			while(p[0] == '.' && p[1] == '.' && p[2] == '/') {
				if(parent(node)) node = parent(node);
				p += 3;
			}
			if(*p == 0) return node;
			for(;;) {
				char *begin = p;
				while(*p && *p != '.' && *p != '/') p++;
				char separator = *p;
				*p = 0;
				uint32_t index = node->findChild(begin);
				if(index == Maxu32) return nullptr;
				node = children(node)[index];
				if(separator == 0) return node;
				if(*++p == 0) return node;
			}
		}

		/// Deletes every node below self, children before their parent and in
		/// their order, with an explicit stack: no depth reaches the call stack.
		/// A node without children is deleted at once; each node is deleted with
		/// its children gone, so its own clearing walks nothing. The children
		/// array of self is released (block storage forgotten, an owned array freed).
		static void deleteChildren(Node *self) {
			// a class may free a node that owns nothing without its destructor
			auto destroy = [](Node *node) {
				if constexpr(requires { Node::delete_leaf(node); }) Node::delete_leaf(node);
				else delete node;
			};
			if(self->children.empty()) {
				self->children.init(nullptr, 0, 0);
				return;
			}
			struct Frame { Node *node; uint32_t index; };
			ArrayStack<Frame, 64> stack;
			stack.append(Frame { self, 0 });
			while(stack.size()) {
				Frame &frame = stack.back();
				Node *node = frame.node;
				if(frame.index < node->children.size()) {
					Node *child = node->children[frame.index++];
					child->parent = nullptr;
					if(child->children.empty()) destroy(child);
					else stack.append(Frame { child, 0 });
					continue;
				}
				node->children.init(nullptr, 0, 0);
				stack.removeBack();
				if(node != self) destroy(node);
			}
		}

		/// Copies the subtree of src below self: fields(dest, src) copies what a
		/// node holds besides its children; new nodes come in the order of a
		/// recursive copy (a node, then its subtree) and hang on their parent at once.
		template <class Fields> static void copyChildren(Node *self, const Node *src, Fields &&fields) {
			struct Frame { Node *dest; const Node *src; uint32_t index; };
			ArrayStack<Frame, 64> stack;
			if(src->children.size()) self->children.reserve(src->children.size());
			stack.append(Frame { self, src, 0 });
			while(stack.size()) {
				Frame &frame = stack.back();
				if(frame.index == frame.src->children.size()) {
					stack.removeBack();
					continue;
				}
				Node *parent = frame.dest;
				const Node *from = frame.src->children[frame.index++];
				Node *child = new Node();
				fields(child, from);
				child->parent = parent;
				parent->children.append(child);
				if(from->children.size()) {
					child->children.reserve(from->children.size());
					stack.append(Frame { child, from, 0 });
				}
			}
		}

		/// Visits self and its subtree in document order: enter(node, index, level)
		/// before the children of a node, leave(node, index, level) after them,
		/// with the node's index among its parent's children (Maxu32 for self)
		/// and its level below self. Stops at the first callback returning false.
		template <class Enter, class Leave> static bool walk(const Node *self, Enter &&enter, Leave &&leave) {
			struct Frame { const Node *node; uint32_t index; uint32_t next; };
			ArrayStack<Frame, 64> stack;
			if(!enter(self, Maxu32, 0u)) return false;
			stack.append(Frame { self, Maxu32, 0 });
			while(stack.size()) {
				Frame &frame = stack.back();
				const Node *node = frame.node;
				uint32_t level = stack.size() - 1;
				const Array<Node*> &list = children(node);
				if(frame.next < list.size()) {
					uint32_t index = frame.next++;
					const Node *child = list[index];
					if(!enter(child, index, level + 1)) return false;
					stack.append(Frame { child, index, 0 });
					continue;
				}
				uint32_t index = frame.index;
				stack.removeBack();
				if(!leave(node, index, level)) return false;
			}
			return true;
		}

		/// Calls f(node) on self and its subtree in document order; the children
		/// of a node are skipped when f returns false for it.
		template <class Function> static void visit(Node *self, Function &&f) {
			ArrayStack<Node*, 64> stack;
			stack.append(self);
			while(stack.size()) {
				Node *node = stack.back();
				stack.removeBack();
				if(!f(node)) continue;
				const Array<Node*> &list = children(node);
				for(uint32_t i = list.size(); i > 0; i--) stack.append(list[i - 1]);
			}
		}

		/// '/' and the name of every node from the root down to self.
		static String pathName(const Node *self) {
			ArrayStack<const Node*, 64> nodes;
			for(const Node *node = self; node; node = parent(node)) nodes.append(node);
			String ret;
			for(uint32_t i = nodes.size(); i > 0; i--) {
				ret.append('/');
				ret.append(name(nodes[i - 1]));
			}
			return ret;
		}
	};

} // namespace Pelk
