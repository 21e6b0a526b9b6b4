// USD crate layers: the table of contents, the six structural sections into
// the pool, and the node tree built from the path and spec tables. Values stay
// in the file and are read on demand from the pool's stream.
#include <cstring>

#include <core/PelkLog.h>
#include <core/PelkSort.h>

#include "PelkUsd.h"
#include "PelkUsdBytes.h"

namespace Pelk {

	namespace {

		using UsdBytes::remaining;
		using UsdBytes::fits;
		using UsdBytes::fits_compressed;

		// Turns a crate stream into index tables in the pool, then into a tree of nodes.
		// load_crate() creates the pool and hands sections to the read_ methods in the order the
		// file lists them, so one table can't be checked against another while it is read.
		// check_tables() does that once the sections are in, and create_nodes() and create_node()
		// index the tables relying on it. The readers other than read_strings() know two layouts,
		// plain records below version 4000 and compressed arrays from there on. The stream ends up
		// in the pool too, for value reads after the load.
		template <class T> bool read_raw(Stream &stream, Array<T> &values, uint64_t count) {
			// The bound comes before resize(), so a false count can't ask for a huge array. It
			// also keeps count below half of Maxu32, so the casts lose nothing.
			if(!fits(stream, count, sizeof(T))) return false;
			values.resize((uint32_t)count);
			return (count == 0 || stream.read(values.get(), sizeof(T) * (size_t)count) == sizeof(T) * (size_t)count);
		}

		// integer arrays after their compressed block
		template <class T, class D1, class D2, class D3> bool decode_integers(Blob &block, Array<T> &values) {
			// The element count is not in the block: it is the size the caller gave values
			// beforehand. The block holds one common delta of type T, two code bits per element,
			// then the deltas that differ from the common one; each value is the running sum. With
			// a 4-byte T, 3 values, a common delta of 1, a code byte of 4 and one extra byte of 5,
			// the codes are 0, 1, 0 and the result is 1, 6, 7.
			uint32_t count = values.size();
			const uint8_t *data = block.getData();
			size_t size = block.getSize();
			if(size < sizeof(T)) {
				Log::printf(Log::Error, "Usd::uncompress(): can't uncompress stream\n");
				return false;
			}
			T common;
			memcpy(&common, data, sizeof(T));
			size_t codes = sizeof(T);
			size_t num_codes = ((size_t)count * 2 + 7) / 8;
			if(size - codes < num_codes) {
				Log::printf(Log::Error, "Usd::uncompress(): can't read codes\n");
				return false;
			}
			size_t offset = codes + num_codes;
			using U = typename std::make_unsigned<T>::type;
			// Summed unsigned, where overflow wraps by definition; in a signed sum it would be
			// undefined.
			U value = 0;
			for(uint32_t i = 0; i < count; i++) {
				uint32_t code = (data[codes + i / 4] >> (2 * (i % 4))) & 3;
				static constexpr size_t widths[4] = { 0, sizeof(D1), sizeof(D2), sizeof(D3) };
				size_t width = widths[code];
				// offset can't pass size: the check above covers its start and this one each step,
				// so the difference doesn't wrap. Code 0 has width 0 and passes even at the end of
				// the block.
				if(size - offset < width) {
					Log::printf(Log::Error, "Usd::uncompress(): can't read %u code for %u element\n", code, i);
					return false;
				}
				U delta = 0;
				// Narrow deltas are sign-extended through T before they become U: a byte of 0xff
				// is -1, and adding it lowers value by 1. memcpy() is used because the deltas need
				// not be aligned.
				if(code == 0) delta = (U)common;
				else if(code == 1) { D1 d; memcpy(&d, data + offset, sizeof(d)); delta = (U)(T)d; }
				else if(code == 2) { D2 d; memcpy(&d, data + offset, sizeof(d)); delta = (U)(T)d; }
				else { D3 d; memcpy(&d, data + offset, sizeof(d)); delta = (U)(T)d; }
				offset += width;
				value += delta;
				values[i] = (T)value;
			}
			return true;
		}

		// A u64 with the compressed size stands before the block. values must already have its
		// final size; after a failure its content is not to be used.
		template <class T> bool uncompress_integers(Stream &stream, Array<T> &values) {
			bool status = true;
			uint64_t size = stream.readu64(&status);
			Blob block;
			if(!status || size == 0 || size > remaining(stream) || !Usd::uncompress(stream, block, (size_t)size)) {
				Log::printf(Log::Error, "Usd::uncompress(): can't uncompress stream\n");
				return false;
			}
			if constexpr(sizeof(T) == 4) return decode_integers<T, int8_t, int16_t, int32_t>(block, values);
			else return decode_integers<T, int16_t, int32_t, int64_t>(block, values);
		}

	} // namespace

	/*
	 */
	bool Usd::uncompress(Stream &stream, Blob &dest, size_t size) {
		// size includes the leading chunk byte. A chunk count of 0 means the rest is one LZ4
		// block; otherwise that many blocks follow, each behind a 4-byte length. After a failure
		// dest may hold part of the output, and the stream stays where decoding stopped.
		bool status = true;
		if(size == 0 || size > remaining(stream)) {
			Log::printf(Log::Error, "Usd::uncompress(): can't decode stream\n");
			return false;
		}
		uint8_t chunks = stream.readu8(&status);
		size_t left = size - 1;
		if(status && chunks == 0) {
			if(left == 0 || dest.decodeLz4(stream, left, &status) != left || !status) status = false;
		} else if(status) {
			for(uint32_t i = 0; status && i < chunks; i++) {
				uint32_t chunk = stream.readu32(&status);
				// left < 4 is tested first, so that left - 4 can't wrap. With a size of 20 and two
				// chunks, left starts at 19; a first chunk of 5 leaves 10, and the second can take
				// 6 at most.
				if(!status || chunk == 0 || left < 4 || chunk > left - 4) {
					status = false;
					break;
				}
				left -= 4 + chunk;
				if(dest.decodeLz4(stream, chunk, &status) != chunk || !status) status = false;
			}
		}
		if(!status) {
			Log::printf(Log::Error, "Usd::uncompress(): can't decode stream\n");
			return false;
		}
		dest.seek(0);
		return true;
	}

	bool Usd::uncompress(Stream &stream, Array<int> &values) {
		return uncompress_integers(stream, values);
	}

	bool Usd::uncompress(Stream &stream, Array<long> &values) {
		return uncompress_integers(stream, values);
	}

	/*
	 */
	bool Usd::read_tokens(Stream &stream) {
		PELK_ASSERT(pool != nullptr, "Usd::read_tokens(): pool is null");
		bool status = true;
		uint64_t count = stream.readu64(&status);
		uint64_t size = stream.readu64(&status);
		Blob &blob = pool->tokens_blob;
		blob.clear();
		// Below 4000 the text follows as it is, later it is one compressed block with its packed
		// size in front. Both branches refuse a size of 0, which the test of the last byte below
		// relies on.
		if(pool->version < 4000) {
			if(status && size == 0) {
				Log::printf(Log::Error, "Usd::read_tokens(): invalid tokens size\n");
				return false;
			}
			if(!status || size > remaining(stream) || size > Maxu32 / 2) {
				Log::printf(Log::Error, "Usd::read_tokens(): can't read data\n");
				return false;
			}
			blob.setSize((size_t)size);
			if(stream.read(blob.getData(), (size_t)size) != size) {
				Log::printf(Log::Error, "Usd::read_tokens(): can't read data\n");
				return false;
			}
		} else {
			uint64_t packed = stream.readu64(&status);
			// LZ4 expands at most 255 times, so a larger size is refused before decoding: 10
			// packed bytes pass with a size of 2804 and fail with 2805, where size / 255 reaches
			// 11.
			if(!status || size == 0 || size > Maxu32 / 2 || packed > remaining(stream) || size / 255 > packed) {
				Log::printf(Log::Error, "Usd::read_tokens(): invalid tokens data\n");
				return false;
			}
			if(!uncompress(stream, blob, (size_t)packed)) {
				Log::printf(Log::Error, "Usd::read_tokens(): can't uncompress data\n");
				return false;
			}
		}
		if(blob.getSize() != size) {
			Log::printf(Log::Error, "Usd::read_tokens(): invalid tokens size\n");
			return false;
		}
		char *text = (char*)blob.getData();
		// With a zero as the last byte, strlen() below ends inside the text.
		if(text[size - 1] != 0) {
			Log::printf(Log::Error, "Usd::read_tokens(): invalid tokens data\n");
			return false;
		}
		// A token takes at least its terminator, so there can't be more tokens than bytes. This
		// also makes the 32-bit casts of count exact.
		if(count > size) {
			Log::printf(Log::Error, "Usd::read_tokens(): can't read %u token\n", (uint32_t)size);
			return false;
		}
		pool->tokens.resize((uint32_t)count);
		size_t offset = 0;
		for(uint32_t i = 0; i < (uint32_t)count; i++) {
			// The bytes a, 0, 0, b, c, 0 give "a", "" and "bc" at offsets 0, 2 and 3; a count of 4
			// fails here with the offset at 6.
			if(offset >= size) {
				Log::printf(Log::Error, "Usd::read_tokens(): can't read %u token\n", i);
				return false;
			}
			size_t length = strlen(text + offset);
			pool->tokens[i].init(text + offset, length + 1, (uint32_t)length);
			offset += length + 1;
		}
		return true;
	}

	bool Usd::read_strings(Stream &stream) {
		PELK_ASSERT(pool != nullptr, "Usd::read_strings(): pool is null");
		bool status = true;
		uint64_t count = stream.readu64(&status);
		// An empty table is accepted: load_crate() asks for entries in the other five tables, not
		// in this one.
		if(!status || !read_raw(stream, pool->strings, count)) {
			Log::printf(Log::Error, "Usd::read_strings(): can't read string indices\n");
			return false;
		}
		return true;
	}

	bool Usd::read_fields(Stream &stream) {
		PELK_ASSERT(pool != nullptr, "Usd::read_fields(): pool is null");
		bool status = true;
		uint64_t count = stream.readu64(&status);
		if(pool->version < 4000) {
			struct Raw {
				uint32_t unused, token;
				uint64_t data;
			};
			Array<Raw> raw;
			if(!status || !read_raw(stream, raw, count)) {
				Log::printf(Log::Error, "Usd::read_fields(): can't read fields\n");
				return false;
			}
			pool->fields.resize(raw.size());
			for(uint32_t i = 0; i < raw.size(); i++) {
				pool->fields[i].token = raw[i].token;
				pool->fields[i].data = raw[i].data;
			}
			return true;
		}
		Array<int> tokens;
		// tokens gets its size before uncompress(), which takes the number of elements from it,
		// and the bound has to come before that allocation.
		if(status && fits_compressed(stream, count)) {
			tokens.resize((uint32_t)count);
			status = uncompress(stream, tokens);
		} else status = false;
		if(!status) {
			Log::printf(Log::Error, "Usd::read_fields(): can't uncompress indices\n");
			return false;
		}
		uint64_t packed = stream.readu64(&status);
		Blob block;
		if(!status || packed > remaining(stream) || !uncompress(stream, block, (size_t)packed)) {
			Log::printf(Log::Error, "Usd::read_fields(): can't uncompress fields\n");
			return false;
		}
		if(block.getSize() != count * 8) {
			Log::printf(Log::Error, "Usd::read_fields(): invalid fields data size\n");
			return false;
		}
		pool->fields.resize((uint32_t)count);
		const uint8_t *data = block.getData();
		for(uint32_t i = 0; i < (uint32_t)count; i++) {
			pool->fields[i].token = (uint32_t)tokens[i];
			memcpy(&pool->fields[i].data, data + 8 * (size_t)i, 8);
		}
		return true;
	}

	bool Usd::read_fsets(Stream &stream) {
		PELK_ASSERT(pool != nullptr, "Usd::read_fsets(): pool is null");
		bool status = true;
		uint64_t count = stream.readu64(&status);
		if(pool->version < 4000) {
			if(!status || !read_raw(stream, pool->fsets, count)) {
				Log::printf(Log::Error, "Usd::read_fsets(): can't read field sets\n");
				return false;
			}
			return true;
		}
		if(!status || !fits_compressed(stream, count)) status = false;
		else {
			pool->fsets.resize((uint32_t)count);
			// Decoded in place: the cast relies on fsets having 4-byte signed elements, laid out
			// as in Array<int>. Negative elements are kept, since they end a run of fields.
			status = uncompress(stream, reinterpret_cast<Array<int>&>(pool->fsets));
		}
		if(!status) {
			Log::printf(Log::Error, "Usd::read_fsets(): can't uncompress field sets\n");
			return false;
		}
		return true;
	}

	bool Usd::read_paths(Stream &stream) {
		PELK_ASSERT(pool != nullptr, "Usd::read_paths(): pool is null");
		bool status = true;
		uint64_t count = stream.readu64(&status);
		if(pool->version < 4000) {
			// at least the three words of a record each
			if(!status || !fits(stream, count, 12)) {
				Log::printf(Log::Error, "Usd::read_paths(): can't read paths\n");
				return false;
			}
			pool->paths.resize((uint32_t)count);
			for(uint32_t i = 0; status && i < (uint32_t)count; i++) {
				if(pool->version == 1) stream.readu32(&status);
				Path &path = pool->paths[i];
				path.path = stream.readu32(&status);
				uint32_t token = stream.readu32(&status);
				uint32_t bits = stream.readu32(&status);
				// The bit of value 4 becomes the sign, which create_nodes() takes as the mark of a
				// property: token 7 is stored as -7. Masking to 31 bits first keeps the negation
				// in range.
				path.token = (bits & 4) ? -(int32_t)(token & 0x7fffffff) : (int32_t)(token & 0x7fffffff);
				if((bits & 3) == 3) path.jump = (int32_t)stream.readu64(&status);
				else if(bits & 2) path.jump = 0;
				else if(bits & 1) path.jump = -1;
				else path.jump = -2;
			}
			if(!status) {
				Log::printf(Log::Error, "Usd::read_paths(): can't read paths\n");
				return false;
			}
			return true;
		}
		uint64_t encoded = stream.readu64(&status);
		// Paths beyond the encoded ones are allowed, but only as many as bytes are left: 10
		// encoded entries with 100 bytes remaining admit a count of 110.
		if(!status || encoded > count || !fits_compressed(stream, encoded) || count > Maxu32 / 32 || count > encoded + remaining(stream)) {
			Log::printf(Log::Error, "Usd::read_paths(): can't uncompress indices\n");
			return false;
		}
		Array<int> indices((uint32_t)encoded), tokens((uint32_t)encoded), jumps((uint32_t)encoded);
		if(!uncompress(stream, indices)) {
			Log::printf(Log::Error, "Usd::read_paths(): can't uncompress indices\n");
			return false;
		}
		if(!uncompress(stream, tokens)) {
			Log::printf(Log::Error, "Usd::read_paths(): can't uncompress tokens\n");
			return false;
		}
		if(!uncompress(stream, jumps)) {
			Log::printf(Log::Error, "Usd::read_paths(): can't uncompress jumps\n");
			return false;
		}
		pool->paths.resize((uint32_t)count);
		for(uint32_t i = 0; i < (uint32_t)encoded; i++) {
			pool->paths[i].path = (uint32_t)indices[i];
			pool->paths[i].token = tokens[i];
			pool->paths[i].jump = jumps[i];
		}
		for(uint32_t i = (uint32_t)encoded; i < (uint32_t)count; i++) pool->paths[i] = Path{ 0, 0, -2 };
		return true;
	}

	bool Usd::read_specs(Stream &stream) {
		PELK_ASSERT(pool != nullptr, "Usd::read_specs(): pool is null");
		bool status = true;
		uint64_t count = stream.readu64(&status);
		if(pool->version < 4000) {
			size_t item = (pool->version == 1) ? 16 : 12;
			if(!status || !fits(stream, count, item)) {
				Log::printf(Log::Error, "Usd::read_specs(): can't read specs\n");
				return false;
			}
			pool->specs.resize((uint32_t)count);
			for(uint32_t i = 0; status && i < (uint32_t)count; i++) {
				if(pool->version == 1) stream.readu32(&status);
				Spec &spec = pool->specs[i];
				spec.path = stream.readu32(&status);
				spec.fset = stream.readu32(&status);
				spec.type = (Type)stream.readu32(&status);
			}
			if(!status) {
				Log::printf(Log::Error, "Usd::read_specs(): can't read specs\n");
				return false;
			}
			return true;
		}
		if(!status || !fits_compressed(stream, count)) {
			Log::printf(Log::Error, "Usd::read_specs(): can't uncompress paths\n");
			return false;
		}
		// The three blocks follow each other in the stream, so they must be decoded in this order;
		// each array is sized first to tell the decoder its count.
		Array<int> paths((uint32_t)count), fsets((uint32_t)count), types((uint32_t)count);
		if(!uncompress(stream, paths)) {
			Log::printf(Log::Error, "Usd::read_specs(): can't uncompress paths\n");
			return false;
		}
		if(!uncompress(stream, fsets)) {
			Log::printf(Log::Error, "Usd::read_specs(): can't uncompress fsets\n");
			return false;
		}
		if(!uncompress(stream, types)) {
			Log::printf(Log::Error, "Usd::read_specs(): can't uncompress types\n");
			return false;
		}
		pool->specs.resize((uint32_t)count);
		for(uint32_t i = 0; i < (uint32_t)count; i++) {
			pool->specs[i].path = (uint32_t)paths[i];
			pool->specs[i].fset = (uint32_t)fsets[i];
			pool->specs[i].type = (Type)types[i];
		}
		return true;
	}

	/*
	 */
	bool Usd::check_tables() {
		// Runs after the sections are read and before load_crate() appends the sentinel spec,
		// whose fset would fail here. create_node() indexes paths, nodes, fields and tokens on the
		// strength of it.
		const Pool *p = pool;
		uint32_t num_tokens = p->tokens.size();
		uint32_t num_paths = p->paths.size();
		for(const Field &field : p->fields) {
			if(field.token >= num_tokens) return false;
		}
		for(int32_t index : p->fsets) {
			if(index >= 0 && (uint32_t)index >= p->fields.size()) return false;
		}
		for(uint32_t i = 0; i < num_paths; i++) {
			const Path &path = p->paths[i];
			if(path.path >= num_paths) return false;
			// INT32_MIN is refused first because its negation overflows.
			if(path.token == INT32_MIN || (uint32_t)((path.token < 0) ? -path.token : path.token) >= num_tokens) return false;
			if(path.jump < -2) return false;
			// A positive jump is the distance to the next sibling: entry 3 with a jump of 4 needs
			// at least 8 paths.
			if(path.jump > 0 && (uint64_t)i + (uint64_t)path.jump >= num_paths) return false;
		}
		for(const Spec &spec : p->specs) {
			if(spec.path >= num_paths || spec.fset >= p->fsets.size() || (uint32_t)spec.type >= NumTypes) return false;
		}
		// specs may share field-set runs, but not multiply one long run into
		// more properties than the tables can account for
		uint32_t num_fsets = p->fsets.size();
		Array<uint32_t> runs(num_fsets + 1);
		runs[num_fsets] = 0;
		// Goes backwards, so that an entry knows the run length from itself to the next end mark:
		// fsets of 4, 7, -1, 2, -1 give runs of 2, 1, 0, 1, 0. The added last element is the start
		// for a run without an end mark.
		for(uint32_t i = num_fsets; i > 0; i--) runs[i - 1] = (p->fsets[i - 1] < 0) ? 0 : runs[i] + 1;
		uint64_t total = 0;
		for(const Spec &spec : p->specs) total += runs[spec.fset];
		// For those 5 entries and three specs starting at 0, 0 and 3, the total is 5 against a
		// limit of 5 + 48.
		return (total <= (uint64_t)num_fsets + 16 * (uint64_t)p->specs.size());
	}

	/*
	 */
	bool Usd::load_crate(Stream &stream, References &references) {
		// load() has already consumed the 8-byte header, so the version comes next. After a
		// failure the pool keeps what was read so far; load_reference() calls clear() in that
		// case.
		uint8_t version[8];
		if(stream.read(version, 8) != 8) {
			Log::printf(Log::Error, "Usd::load(): can't read version\n");
			return false;
		}
		if(version[0] == 0 && version[1] == 0 && version[2] == 0) {
			Log::printf(Log::Error, "Usd::load(): invalid version\n");
			return false;
		}
		pool = new Pool();
		// Three decimal digits per part: 0.4.0 becomes 4000 and 0.0.1 becomes 1, the values the
		// readers compare with.
		pool->version = ((uint32_t)version[0] * 1000 + version[1]) * 1000 + version[2];
		bool status = true;
		size_t size = stream.getSize();
		uint64_t offset = 0;
		if(stream.seek(16)) offset = stream.readu64(&status);
		else status = false;
		if(!status || offset + 8 >= size || !stream.seek((size_t)offset)) {
			Log::printf(Log::Error, "Usd::load(): can't seek to sections\n");
			return false;
		}
		uint64_t count = stream.readu64(&status);
		if(!status || !fits(stream, count, 32)) {
			Log::printf(Log::Error, "Usd::load(): can't seek to sections\n");
			return false;
		}
		for(uint32_t i = 0; i < (uint32_t)count; i++) {
			// The 17th byte stays zero, so a name that fills its 16 bytes still ends for strcmp().
			char name[17] = {};
			bool ok = (stream.read(name, 16) == 16);
			int64_t start = stream.readi64(&ok);
			int64_t length = stream.readi64(&ok);
			size_t next = stream.tell();
			if(ok && length <= 0) continue;
			// The length is compared with size - start, as a sum could overflow. It is not handed
			// on: the readers bound themselves by what the whole stream still holds.
			if(ok && (start < 0 || (uint64_t)start >= size || (uint64_t)length > size - (uint64_t)start)) ok = false;
			if(ok && !stream.seek((size_t)start)) ok = false;
			if(ok) {
				if(strcmp(name, "TOKENS") == 0) ok = read_tokens(stream);
				else if(strcmp(name, "STRINGS") == 0) ok = read_strings(stream);
				else if(strcmp(name, "FIELDS") == 0) ok = read_fields(stream);
				else if(strcmp(name, "FIELDSETS") == 0) ok = read_fsets(stream);
				else if(strcmp(name, "PATHS") == 0) ok = read_paths(stream);
				else if(strcmp(name, "SPECS") == 0) ok = read_specs(stream);
			}
			if(!ok || !stream.seek(next)) {
				Log::printf(Log::Error, "Usd::load(): can't read \"%s\" section\n", name);
				return false;
			}
		}
		if(pool->tokens.size() == 0 || pool->fields.size() == 0 || pool->fsets.size() == 0 || pool->paths.size() == 0 || pool->specs.size() == 0 || !check_tables()) {
			Log::printf(Log::Error, "Usd::load(): can't load sections\n");
			return false;
		}
		// one node entry per path index, with its spec
		pool->nodes.resize(pool->paths.size());
		for(Node &node : pool->nodes) node = Node();
		// nodes is indexed by path number, not by position in the table. If a number occurs twice,
		// the later entry stays.
		for(uint32_t i = 0; i < pool->paths.size(); i++) pool->nodes[pool->paths[i].path].path = i;
		for(uint32_t i = 0; i < pool->specs.size(); i++) pool->nodes[pool->specs[i].path].spec = i;
		Spec sentinel;
		// With this fset create_node() finds no fields. It sends a node whose spec number is out
		// of range here, and counts on this entry being the last.
		sentinel.fset = Maxu32;
		pool->specs.append(sentinel);
		// the value stream
		if(!stream.isMapped() || num_streams.get() > (int32_t)MaxStreams - 1) {
			Blob *blob = new Blob(stream.getName().get());
			pool->stream = blob;
			blob->setSize(size);
			if(!stream.seek(0) || (size && stream.read(blob->getData(), size) != size)) {
				Log::printf(Log::Error, "Usd::load(): can't read stream\n");
				return false;
			}
		} else {
			pool->stream = stream.move();
			if(pool->stream == nullptr) {
				Log::printf(Log::Error, "Usd::load(): can't move stream\n");
				return false;
			}
			++num_streams;
			pool->counted = true;
		}
		return create_nodes(*pool->stream, references);
	}

	/*
	 */
	void Usd::create_node(Usd *usd, uint32_t index, References &references) {
		Pool *p = pool;
		const Path &path = p->paths[index];
		Node &node = p->nodes[path.path];
		node.usd = usd;
		uint32_t spec_index = (node.spec < p->specs.size() - 1) ? node.spec : p->specs.size() - 1;
		const Spec &spec = p->specs[spec_index];
		usd->type = spec.type;
		uint32_t token = (uint32_t)((path.token < 0) ? -path.token : path.token);
		if(token < p->tokens.size()) usd->name.init(p->tokens[token]);
		// field set run
		uint32_t first = spec.fset, num = 0;
		if(first < p->fsets.size()) {
			while(first + num < p->fsets.size() && p->fsets[first + num] >= 0) num++;
		}
		usd->properties.reserve(num);
		// Fields that describe the node itself go into its members and are left out of properties.
		for(uint32_t i = 0; i < num; i++) {
			const Field &field = p->fields[(uint32_t)p->fsets[first + i]];
			Property property;
			create_property(property, field.data, p);
			const String &field_name = p->tokens[field.token];
			uint32_t t = property.type;
			if(t == PropertyTypeBool && field_name == "custom") continue;
			if(t == PropertyTypeToken && property.is_inline && field_name == "typeName") {
				// Emptied first, so that a token index out of range leaves no name instead of an
				// older one.
				usd->class_name.init(nullptr, 0, 0);
				if(property.payload < p->tokens.size()) usd->class_name.init(p->tokens[(uint32_t)property.payload]);
				continue;
			}
			if(t == PropertyTypeVariability && property.is_inline) {
				if(property.payload < NumVariabilityTypes) usd->variability_type = (VariabilityType)property.payload;
				continue;
			}
			if(t == PropertyTypeSpecifier && property.is_inline) {
				if(property.payload < NumSpecifierTypes) usd->specifier_type = (SpecifierType)property.payload;
				continue;
			}
			usd->properties.append(property);
			usd->properties.back().name.init(const_cast<String&>(field_name));
			if(t == PropertyTypeAssetPath || t == PropertyTypePathListOp || t == PropertyTypeReferenceListOp || t == PropertyTypePayload || t == PropertyTypePayloadListOp) {
				// Lets create_references() find this node later. The name stays empty in the top
				// layer; for a referenced layer load_reference() fills it in.
				Reference &ref = references.append();
				ref = Reference();
				ref.usd = usd;
			}
		}
	}

	bool Usd::create_nodes(Stream &stream, References &references) {
		(void)stream;
		// The path table is in depth-first order, so one pass from front to back is enough, and
		// jump tells where the next entry hangs. For a root with jump -1, A with 2, B with -2 and
		// C with -2, B becomes a child of A; the end of its chain leads back to the root, where C
		// is added. Depth costs frames here, not call stack.
		Pool *p = pool;
		uint32_t count = p->paths.size();
		// the open parents of the depth-first path list, each with its sibling mark
		struct Frame {
			Usd *parent;
			bool sibling;
		};
		Array<Frame> frames;
		Usd *parent = nullptr;
		Usd *usd = this;
		uint32_t index = 0;
		while(true) {
			create_node(usd, index, references);
			// every node but the root is new: no list holds it yet
			if(parent) {
				bool property = (p->paths[index].token < 0);
				if(property) {
					if(parent->attributes.capacity() == 0) parent->attributes.init(p->usd.allocate(UsdCapacity), UsdCapacity, 0);
					parent->addAttribute(usd, false);
				} else {
					if(parent->children.capacity() == 0) parent->children.init(p->usd.allocate(UsdCapacity), UsdCapacity, 0);
					parent->addChild(usd, false);
				}
			}
			if(index + 1 >= count) break;
			int32_t jump = p->paths[index].jump;
			// -1 means that a child follows, a positive value a child now and a sibling after its
			// subtree, 0 a sibling, and -2 neither.
			if(jump == -1 || jump > 0) {
				if(frames.size() >= StackSize) {
					Log::printf(Log::Error, "Usd::load(): can't load sections\n");
					return false;
				}
				// Keeps the parent of the current node, not the node itself, since a later sibling
				// belongs there.
				frames.append(Frame{ parent, jump > 0 });
				parent = usd;
			} else if(jump == -2) {
				// the chain ends: up to the first open parent that has a sibling next
				bool found = false;
				while(frames.size()) {
					Frame frame = frames.back();
					frames.removeBack();
					parent = frame.parent;
					if(frame.sibling) {
						found = true;
						break;
					}
				}
				if(!found) break;
			}
			// a sibling of the root has no parent to hold it
			if(parent == nullptr) break;
			index++;
			// Created only after the exits above, so the next pass attaches it and no node is left
			// without a parent to hold it.
			usd = new Usd(TypeUnknown);
		}
		// children in the order of "primChildren"
		for(uint32_t n = 0; n < p->nodes.size(); n++) {
			Usd *node = p->nodes[n].usd;
			if(node == nullptr || node->children.size() < 2) continue;
			uint32_t index = node->findProperty("primChildren");
			if(index == Maxu32 || node->properties[index].type != PropertyTypeTokenVector) continue;
			Array<int> list;
			if(!read_property_arrayi<int>(node->properties[index], list)) continue;
			Map<uint64_t, uint32_t> positions;
			for(uint32_t i = 0; i < list.size(); i++) {
				uint32_t token = (uint32_t)list[i];
				if(token >= p->tokens.size()) continue;
				// Tokens are matched by address, not by text, which works only while a node's name
				// holds the same buffer as its token.
				uint64_t key = (uint64_t)(uintptr_t)p->tokens[token].get();
				if(!positions.find(key)) positions.append(key, i);
			}
			uint32_t num = node->children.size();
			Array<uint64_t> keys(num);
			for(uint32_t i = 0; i < num; i++) {
				auto it = positions.find((uint64_t)(uintptr_t)node->children[i]->name.get());
				uint64_t key = (it) ? it->data : (uint64_t)list.size() + i;
				// The position is in the upper half and the old index in the lower, so the sort
				// key carries both. Unlisted children come after the listed ones: with a list of
				// C, A and children A, B, C, the positions are 1, 3, 0 and the order becomes C, A,
				// B.
				keys[i] = (key << 32) | i;
			}
			quickSort(keys.get(), node->children.get(), num, [](uint64_t a, uint64_t b) -> int { return (a < b) ? -1 : (a > b) ? 1 : 0; });
		}
		return true;
	}

} // namespace Pelk
