// Text of the mesh formats. Lines are read straight from a mapped stream or in
// 64 KB blocks otherwise, without line feeds and carriage returns, and never
// longer than a bound, so an endless line (a pipe, a device) cannot grow
// without end. NUL bytes stay in the line for the callers' binary checks.
// Text is written through a buffer that remembers the first failed write.
// The writers walk the same (node, geometry) placements.
#pragma once

#include <cstdarg>
#include <cstring>

#include <core/PelkArray.h>
#include <core/PelkStream.h>
#include <core/PelkString.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshNode.h>

namespace Pelk {

	/// The (node, geometry) pairs a text writer writes: each node's geometries in
	/// node order, or, in a mesh without placed geometries, every geometry alone
	/// (node null).
	inline void getPlacements(const Mesh &mesh, Array<const MeshNode*> &nodes, Array<const MeshGeometry*> &geometries) {
		for(const MeshNode *node : mesh.getNodes()) {
			for(const MeshGeometry *geometry : node->getGeometries()) {
				nodes.append(node);
				geometries.append(geometry);
			}
		}
		if(geometries.size() == 0) {
			for(const MeshGeometry *geometry : mesh.getGeometries()) {
				nodes.append(nullptr);
				geometries.append(geometry);
			}
		}
	}

	/// A name on one line of a text format: line breaks become spaces (a break
	/// would start a statement of its own) and other control bytes are written
	/// as \xHH.
	inline String getLineName(const String &name) {
		static const char digits[] = "0123456789abcdef";
		String ret;
		for(uint32_t i = 0; i < name.size(); i++) {
			uint8_t c = (uint8_t)name[i];
			if(c == '\n' || c == '\r') {
				ret += ' ';
			} else if(c < 0x20 || c == 0x7f) {
				ret += "\\x";
				ret += digits[c >> 4];
				ret += digits[c & 15];
			} else {
				ret += (char)c;
			}
		}
		return ret;
	}

	class MeshLines {

		public:

			/// Longest line; a longer one is cut there, too long is set and its rest
			/// stays unread (the callers stop).
			static constexpr uint32_t MaxLength = 1u << 20;

			explicit MeshLines(Stream &stream) : stream(stream) {
				const uint8_t *mapped = stream.getData();
				size_t offset = stream.tell();
				size_t size = stream.getSize();
				if(mapped && offset <= size) {
					data = mapped + offset;
					end = mapped + size;
					this->mapped = true;
				}
			}
			/// A mapped stream moves to what was read.
			~MeshLines() {
				if(mapped) stream.seekCur((int64_t)(data - (stream.getData() + stream.tell())));
			}

			MeshLines(const MeshLines&) = delete;
			MeshLines &operator=(const MeshLines&) = delete;

			/// The next line, empty ones too; false at the end of the data.
			bool read(String &line) {
				line.clear();
				too_long = false;
				bool found = false;
				while(true) {
					if(data == end && !refill()) return (found) ? next() : false;
					found = true;
					const uint8_t *feed = (const uint8_t*)memchr(data, '\n', (size_t)(end - data));
					const uint8_t *stop = (feed) ? feed : end;
					append(line, data, stop);
					data = (feed) ? feed + 1 : end;
					if(feed) return next();
					// the rest of a cut line stays unread
					if(too_long) return next();
				}
			}

			/// Whether the last line was cut at MaxLength.
			bool isTooLong() const { return too_long; }
			/// Number of the last line read (1 for the first).
			uint32_t getNumber() const { return number; }

		private:

			bool next() {
				number++;
				return true;
			}

			void append(String &line, const uint8_t *begin, const uint8_t *stop) {
				while(begin < stop) {
					const uint8_t *cr = (const uint8_t*)memchr(begin, '\r', (size_t)(stop - begin));
					const uint8_t *run = (cr) ? cr : stop;
					uint32_t room = MaxLength - line.size();
					size_t size = (size_t)(run - begin);
					if(size > room) {
						size = room;
						too_long = true;
					}
					if(size) line.append((const char*)begin, (uint32_t)size);
					if(too_long) return;
					begin = (cr) ? cr + 1 : stop;
				}
			}

			bool refill() {
				if(mapped) return false;
				if(buffer.size() == 0) buffer.resize(BlockSize);
				size_t size = stream.read(buffer.get(), BlockSize);
				data = buffer.get();
				end = data + size;
				return (size != 0);
			}

			static constexpr uint32_t BlockSize = 1u << 16;

			Stream &stream;
			Array<uint8_t> buffer;
			const uint8_t *data = nullptr;
			const uint8_t *end = nullptr;
			bool mapped = false;
			bool too_long = false;
			uint32_t number = 0;
	};

	/// Buffered text output; the first failed write ends all writing.
	class MeshTextWriter {

		public:

			explicit MeshTextWriter(Stream &stream) : stream(stream) {}

			MeshTextWriter(const MeshTextWriter&) = delete;
			MeshTextWriter &operator=(const MeshTextWriter&) = delete;

			void printf(const char *format, ...) __attribute__((format(printf, 2, 3))) {
				va_list args;
				va_start(args, format);
				text += String::vformat(format, args);
				va_end(args);
				check();
			}
			/// Writes the text once it is long enough.
			void check() {
				if(text.size() >= FlushSize) flush();
			}
			/// False once any write has failed.
			bool flush() {
				if(status && text.size() && stream.write(text.get(), text.size()) != text.size()) status = false;
				text.clear();
				return status;
			}

			static constexpr uint32_t FlushSize = 1u << 16;

			/// the text not yet written, to append to
			String text;

		private:

			Stream &stream;
			bool status = true;
	};

} // namespace Pelk
