// Builds small TIFF-structured blocks byte by byte, in either byte order:
// directories of entries whose values go into the value field when they fit
// and after the directory otherwise.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace TiffBuilder {

	struct Entry {
		uint16_t tag;
		uint16_t type;
		uint32_t count;
		std::vector<uint8_t> data;		// the values, in the block's byte order
	};

	class Block {
	public:
		/// A classic header ("II" or "MM", 42) whose first directory offset is 0 until set.
		explicit Block(bool big_endian) : big_endian(big_endian) {
			bytes = (big_endian) ? std::vector<uint8_t> { 'M', 'M', 0, 42 } : std::vector<uint8_t> { 'I', 'I', 42, 0 };
			append32(0);
		}

		void append16(uint32_t value) { put(bytes.size(), value, 2, true); }
		void append32(uint32_t value) { put(bytes.size(), value, 4, true); }
		void set32(size_t position, uint32_t value) { put(position, value, 4, false); }

		std::vector<uint8_t> encode16(std::initializer_list<uint32_t> values) const {
			std::vector<uint8_t> ret;
			for(uint32_t value : values) encode(ret, value, 2);
			return ret;
		}
		std::vector<uint8_t> encode32(std::initializer_list<uint32_t> values) const {
			std::vector<uint8_t> ret;
			for(uint32_t value : values) encode(ret, value, 4);
			return ret;
		}

		Entry shorts(uint16_t tag, std::initializer_list<uint32_t> values) const { return Entry { tag, 3, (uint32_t)values.size(), encode16(values) }; }
		Entry longs(uint16_t tag, std::initializer_list<uint32_t> values) const { return Entry { tag, 4, (uint32_t)values.size(), encode32(values) }; }
		Entry rational(uint16_t tag, uint32_t numerator, uint32_t denominator, uint16_t type = 5) const { return Entry { tag, type, 1, encode32({ numerator, denominator }) }; }
		Entry ascii(uint16_t tag, const std::string &text) const {
			std::vector<uint8_t> data(text.begin(), text.end());
			data.push_back(0);
			return Entry { tag, 2, (uint32_t)data.size(), data };
		}
		Entry undefined(uint16_t tag, const std::vector<uint8_t> &data) const { return Entry { tag, 7, (uint32_t)data.size(), data }; }

		/// Appends a directory (its values after it) and returns its offset;
		/// next receives the position of its next-directory field.
		uint32_t directory(const std::vector<Entry> &entries, size_t *next = nullptr) {
			uint32_t ret = (uint32_t)bytes.size();
			size_t values = ret + 2 + entries.size() * 12 + 4;
			std::vector<uint8_t> tail;
			append16((uint32_t)entries.size());
			for(const Entry &entry : entries) {
				append16(entry.tag);
				append16(entry.type);
				append32(entry.count);
				if(entry.data.size() <= 4) {
					std::vector<uint8_t> field = entry.data;
					field.resize(4, 0);
					bytes.insert(bytes.end(), field.begin(), field.end());
				} else {
					append32((uint32_t)(values + tail.size()));
					tail.insert(tail.end(), entry.data.begin(), entry.data.end());
					if(tail.size() & 1) tail.push_back(0);
				}
			}
			if(next) *next = bytes.size();
			append32(0);
			bytes.insert(bytes.end(), tail.begin(), tail.end());
			return ret;
		}

		/// The header's first directory offset.
		void setFirst(uint32_t offset) { set32(4, offset); }

		bool big_endian;
		std::vector<uint8_t> bytes;

	private:
		void encode(std::vector<uint8_t> &dest, uint32_t value, uint32_t size) const {
			for(uint32_t i = 0; i < size; i++) {
				uint32_t shift = (big_endian) ? (size - 1 - i) * 8 : i * 8;
				dest.push_back((uint8_t)(value >> shift));
			}
		}
		void put(size_t position, uint32_t value, uint32_t size, bool append) {
			std::vector<uint8_t> data;
			encode(data, value, size);
			if(append) bytes.insert(bytes.end(), data.begin(), data.end());
			else memcpy(bytes.data() + position, data.data(), size);
		}
	};

} // namespace TiffBuilder
