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
		void forget(String &s);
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
	/// name and the member findChild(const char *name). The class makes it a friend.
	template <class Node> struct DocumentTree {

		static Node *root(Node *node) {
			while(node->parent) node = node->parent;
			return node;
		}
		static const Node *root(const Node *node) {
			while(node->parent) node = node->parent;
			return node;
		}

		/// node is self or one of its ancestors.
		static bool isSelfOrAncestor(const Node *self, const Node *node) {
			for(const Node *p = self; p; p = p->parent) {
				if(p == node) return true;
			}
			return false;
		}

		/// node lies below self.
		static bool isDescendant(const Node *self, const Node *node) {
			for(const Node *p = node->parent; p; p = p->parent) {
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
				if(node->parent) node = node->parent;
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
				node = node->children[index];
				if(separator == 0) return node;
				if(*++p == 0) return node;
			}
		}

		/// '/' and the name of every node from the root down to self.
		static String pathName(const Node *self) {
			ArrayStack<const Node*, 64> nodes;
			for(const Node *node = self; node; node = node->parent) nodes.append(node);
			String ret;
			for(uint32_t i = nodes.size(); i > 0; i--) {
				ret.append('/');
				ret.append(nodes[i - 1]->name);
			}
			return ret;
		}
	};

} // namespace Pelk
