// Usd property values: the value representation and the typed reads, the
// same for text and crate layers.
#include <cmath>
#include <cstring>
#include <limits>

#include <core/PelkLog.h>
#include <core/PelkStream.h>

#include "PelkUsd.h"
#include "PelkUsdBytes.h"

namespace Pelk {

	namespace {

		using Property = Usd::Property;
		using Pool = Usd::Pool;

		// Types come from an 8-bit field in the packed value, so they can run up to 255. The three
		// lookups below check the range first and give 0, 0 or "Unknown" instead of reading past
		// the tables.
		uint32_t type_flags(uint32_t type) { return (type < Usd::NumPropertyTypes) ? Usd::usd_property_flags[type] : 0; }
		uint32_t type_components(uint32_t type) { return (type < Usd::NumPropertyTypes) ? Usd::usd_property_components[type] : 0; }
		const char *type_name(uint32_t type) { return (type < Usd::NumPropertyTypes) ? Usd::usd_property_type_names[type] : "Unknown"; }

		// The kind tests compare raw PropertyType numbers, so a change to the enum order has to be
		// carried into all of them. Types 1 to 9 are the scalars and 13 to 30 the tuples, which is
		// why one kind holds both, such as 3 with 22, 26 and 30.
		bool is_signed_kind(uint32_t t) { return (t == 3 || t == 5 || t == 22 || t == 26 || t == 30); }
		bool is_unsigned_kind(uint32_t t) { return (t == 2 || t == 4 || t == 6); }
		bool is_half_kind(uint32_t t) { return (t == 7 || t == 18 || t == 21 || t == 25 || t == 29); }
		bool is_float_kind(uint32_t t) { return (t == 8 || t == 17 || t == 20 || t == 24 || t == 28); }
		// Besides the scalar 9 and the double tuples this takes in 48, a counted list of doubles
		// with its own branch in read_property_arrayf().
		bool is_double_kind(uint32_t t) { return (t == 9 || (t >= 13 && t <= 16) || t == 19 || t == 23 || t == 27 || t == 48); }
		// These two kinds choose the element width for read_property_arrayi(): 32-bit elements
		// here, 64-bit elements for 5 and 6. A type moved between them would be read with the
		// wrong stride.
		bool is_int32_array_kind(uint32_t t) { return (t == 3 || t == 4 || t == 22 || t == 26 || t == 30); }
		bool is_int64_array_kind(uint32_t t) { return (t == 5 || t == 6); }
		bool is_string_kind(uint32_t t) { return (t == 10 || t == 11 || t == 12 || (t >= 32 && t <= 35) || t == 40 || t == 41 || t == 47 || t == 50 || t == 55); }
		bool is_list_op_kind(uint32_t t) { return ((t >= 32 && t <= 39) || t == 54 || t == 55); }
		// These types hold a list by their nature, whatever the is_array flag says, so is_array()
		// tests both.
		bool is_array_kind(uint32_t t) { return ((t >= 32 && t <= 41) || t == 46 || t == 48 || t == 49 || t == 50 || t == 54 || t == 55); }
		bool is_reference_kind(uint32_t t) { return (t == 34 || t == 35 || t == 47 || t == 55); }
		bool is_dictionary_kind(uint32_t t) { return (t == 31 || t == 45); }
		bool is_tuple(uint32_t t) { return (t >= 13 && t <= 30); }
		bool is_array(const Property &p) { return (p.is_array || is_array_kind(p.type)); }

		// the stream of the value at the payload offset
		Stream *value_stream(const Property &property) {
			// All values of a pool share one stream, and this call moves its position. A reader
			// must take what it needs before another value is read, or seek again.
			Stream *stream = property.pool->stream;
			if(stream == nullptr || !stream->seek(property.payload)) return nullptr;
			return stream;
		}

		using UsdBytes::remaining;
		using UsdBytes::fits;
		using UsdBytes::fits_compressed;

		// A size of zero succeeds without touching the stream, so empty arrays pass even when
		// their data pointer is null.
		bool read_bytes(Stream &stream, void *dest, size_t size) {
			return (size == 0 || stream.read(dest, size) == size);
		}

		// An index outside the pool returns false and leaves dest as it was. The array readers
		// ignore the result and rely on that to keep an empty element.
		bool get_token(const Pool *pool, uint64_t index, String &dest) {
			if(index >= pool->tokens.size()) return false;
			dest = pool->tokens[(uint32_t)index];
			return true;
		}

		// A string is found in two steps: the string index gives a token index, and the token
		// holds the text. Both indices are range checked.
		bool get_string(const Pool *pool, uint64_t index, String &dest) {
			if(index >= pool->strings.size()) return false;
			return get_token(pool, pool->strings[(uint32_t)index], dest);
		}

		// the text of a path index: the full path of its node, else its token
		void get_path(const Pool *pool, uint64_t index, String &dest) {
			// dest is cleared first, so a bad index or a node with neither an object nor a token
			// gives an empty string. Maxu32 marks a node without a token.
			dest.clear();
			if(index >= pool->nodes.size()) return;
			const Usd::Node &node = pool->nodes[(uint32_t)index];
			if(node.usd) dest = node.usd->getPathName(true);
			else if(node.token != Maxu32) get_token(pool, node.token, dest);
		}

		template <class T> T convert_number(double value) {
			if constexpr(std::is_floating_point<T>::value) return (T)value;
			else {
				// NaN is the one value that differs from itself. It becomes 0 here because it
				// would fail both range tests below and reach a cast with no defined result.
				if(!(value == value)) return 0;
				double lo = (double)std::numeric_limits<T>::min();
				double hi = (double)std::numeric_limits<T>::max();
				// Out-of-range values clamp, as casting them to an integer is undefined: 3e9 read
				// as int gives 2147483647 and -1.0 read as unsigned gives 0. The upper test uses
				// >= because the largest 64-bit integer rounds up to 2^63 as a double, which is
				// already too big for the cast.
				if(value <= lo) return std::numeric_limits<T>::min();
				if(value >= hi) return std::numeric_limits<T>::max();
				return (T)value;
			}
		}

		// Integers are not clamped as doubles are in convert_number(). A narrower T keeps the low
		// bits, and -1 read as an unsigned type becomes its largest value.
		template <class T> T convert_signed(int64_t value) {
			if constexpr(std::is_floating_point<T>::value) return (T)value;
			else return (T)value;
		}

		template <class T> T convert_unsigned(uint64_t value) {
			if constexpr(std::is_floating_point<T>::value) return (T)value;
			else return (T)value;
		}

		float half_to_float(uint16_t bits) { return float16_t(bits).get(); }

		float bits_to_float(uint32_t bits) {
			float ret;
			// The bits are copied with memcpy because reading an integer through a float pointer
			// would break the aliasing rules.
			memcpy(&ret, &bits, sizeof(ret));
			return ret;
		}

		// element conversions of the array readers
		template <class D, class S> D convert_element(const S &value) {
			// The order of the cases matters. float16_t is a class that is_floating_point does not
			// recognise, so it is handled first as source and then as target, going through float.
			// Of the rest, floating point to integer takes the clamping path and other pairs are
			// plain casts.
			if constexpr(std::is_same<S, float16_t>::value) return (D)value.get();
			else if constexpr(std::is_same<D, float16_t>::value) return D((float)value);
			else if constexpr(std::is_floating_point<S>::value && !std::is_floating_point<D>::value) return convert_number<D>((double)value);
			else return (D)value;
		}

		// Replaces the contents of dest, while append_array() keeps what is there. The sample loop
		// in get_array() depends on appending.
		template <class D, class S> uint32_t copy_array(Array<D> &dest, const Array<S> &src) {
			dest.resize(src.size());
			for(uint32_t i = 0; i < src.size(); i++) dest[i] = convert_element<D, S>(src[i]);
			return dest.size();
		}

		template <class D, class S> uint32_t append_array(Array<D> &dest, const Array<S> &src) {
			uint32_t offset = dest.size();
			dest.resize(offset + src.size());
			for(uint32_t i = 0; i < src.size(); i++) dest[offset + i] = convert_element<D, S>(src[i]);
			return dest.size();
		}

		// the time-sample table of a type-46 value: the stream at the sample count
		bool seek_samples(const Property &property, Stream *&stream, uint64_t &count) {
			// The table is reached by two jumps, both counted from where the jump itself is
			// stored. With the payload at 1000 and d1 = 40, the packed value of the times is at
			// 1040 and d2 at 1048. With d2 = 8 the sample count is at 1056 and the packed samples
			// start at 1064.
			stream = value_stream(property);
			if(stream == nullptr) return false;
			bool status = true;
			size_t p = (size_t)property.payload;
			int64_t d1 = stream->readi64(&status);
			// The extra 8 steps over the packed value of the times, which getPropertyTimes() reads
			// at p + d1. A negative jump wraps in size_t and so still leads backwards.
			if(!status || !stream->seek(p + (size_t)d1 + 8)) return false;
			int64_t d2 = stream->readi64(&status);
			if(!status || !stream->seek(p + (size_t)d1 + 8 + (size_t)d2)) return false;
			count = stream->readu64(&status);
			return status;
		}

	} // namespace

	/*
	 */
	uint64_t Usd::create_property(const Property &property) {
		// Packs the value into 64 bits: payload in bits 0 to 47, type in 48 to 55, then
		// compressed, inline and array in bits 61, 62 and 63. An inline type 3 with payload 7
		// gives 0x4003000000000007. Payload bits above 47 are cut off.
		uint64_t ret = property.payload & 0xffffffffffffull;
		ret |= (uint64_t)(property.type & 0xff) << 48;
		if(property.is_array) ret |= 1ull << 63;
		if(property.is_inline) ret |= 1ull << 62;
		if(property.is_compressed) ret |= 1ull << 61;
		return ret;
	}

	// The reverse of the packing above. It sets the flags, type, payload and pool and leaves other
	// fields alone, so a name given beforehand survives, as getPropertyDictionary() needs. The
	// type is not range checked here.
	void Usd::create_property(Property &property, uint64_t data, Pool *pool) {
		property.is_array = ((data >> 63) & 1) != 0;
		property.is_inline = ((data >> 62) & 1) != 0;
		property.is_compressed = ((data >> 61) & 1) != 0;
		property.type = (PropertyType)((data >> 48) & 0xff);
		property.payload = data & 0xffffffffffffull;
		property.pool = pool;
	}

	/*
	 */
	template <class T> T Usd::read_property(const Property &property, bool *status) {
		// Reads one number and converts it to T. Small values sit in the payload itself, while
		// 64-bit integers and full doubles are fetched from the stream. status is written only on
		// failure, so the caller has to set it to true first.
		PELK_ASSERT(property.pool != nullptr, "Usd::read_property(): pool is null");
		uint32_t t = property.type;
		uint64_t payload = property.payload;
		// A payload of zero that is not inline means that no value is stored. It reads as 0 and
		// does not count as a failure.
		if(!property.is_inline && payload == 0) return 0;
		if(property.is_inline) {
			if(t == 1) return (T)((payload != 0) ? 1 : 0);
			if(is_signed_kind(t)) {
				// a 32-bit kind is sign-extended from bit 31, whatever the layer wrote above it
				int64_t value = (t == 5) ? (int64_t)payload : (int64_t)(int32_t)(uint32_t)payload;
				// For 4-byte integers the low 32 bits are kept as they are, so an inline -1 read
				// as unsigned int gives 4294967295.
				if constexpr(sizeof(T) == 4 && !std::is_floating_point<T>::value) return (T)(uint32_t)(uint64_t)value;
				else return convert_signed<T>(value);
			}
			if(is_unsigned_kind(t)) {
				if constexpr(sizeof(T) == 4 && !std::is_floating_point<T>::value) return (T)(uint32_t)payload;
				else return convert_unsigned<T>(payload);
			}
			if(is_half_kind(t)) return convert_number<T>(half_to_float((uint16_t)payload));
			// An inline double is stored as a 32-bit float, so both kinds decode the same way.
			// Doubles outside the payload take the 64-bit read below.
			if(is_float_kind(t) || is_double_kind(t)) return convert_number<T>(bits_to_float((uint32_t)payload));
		} else {
			// Outside the payload only 64-bit integers and doubles are accepted. Other types fall
			// through to the error, because the narrower scalars are expected inline.
			Stream *stream = value_stream(property);
			bool ok = (stream != nullptr);
			if(ok && t == 6) {
				uint64_t value = stream->readu64(&ok);
				if(ok) return convert_unsigned<T>(value);
			} else if(ok && t == 5) {
				int64_t value = stream->readi64(&ok);
				if(ok) return convert_signed<T>(value);
			} else if(ok && is_double_kind(t)) {
				double value = stream->readf64(&ok);
				if(ok) return convert_number<T>(value);
			}
		}
		Log::printf(Log::Error, "Usd::read_property(): can't read %s property\n", type_name(t));
		if(status) *status = false;
		return 0;
	}

	// The template body lives in this file, so other files can link only against the types
	// instantiated here.
	template int Usd::read_property<int>(const Property&, bool*);
	template long Usd::read_property<long>(const Property&, bool*);
	template unsigned int Usd::read_property<unsigned int>(const Property&, bool*);
	template unsigned long Usd::read_property<unsigned long>(const Property&, bool*);
	template float Usd::read_property<float>(const Property&, bool*);
	template double Usd::read_property<double>(const Property&, bool*);

	/*
	 */
	String Usd::read_property(const Property &property, bool *status) {
		PELK_ASSERT(property.pool != nullptr, "Usd::read_property(): pool is null");
		uint32_t t = property.type;
		String ret;
		// A missing value gives an empty string and leaves status untouched, unlike an index that
		// can't be resolved.
		if(!property.is_inline && property.payload == 0) return ret;
		// Types 11 and 12 carry a token index in the payload and type 10 a string index, which
		// needs the extra step through the string table. Type 47 keeps its string index in the
		// stream instead.
		if(property.is_inline && (t == 11 || t == 12)) {
			if(get_token(property.pool, property.payload, ret)) return ret;
		} else if(property.is_inline && t == 10) {
			if(get_string(property.pool, property.payload, ret)) return ret;
		} else if(!property.is_inline && t == 47) {
			Stream *stream = value_stream(property);
			bool ok = (stream != nullptr);
			uint32_t index = (ok) ? stream->readu32(&ok) : 0;
			if(ok && get_string(property.pool, index, ret)) return ret;
		} else if(is_list_op_kind(t)) {
			Array<String> values;
			// A list operation is reduced to its first string, and the others are logged as
			// discarded. An empty list has no first string and ends in the error below.
			if(read_property_array(property, values) && values.size()) {
				for(uint32_t i = 1; i < values.size(); i++) Log::printf(Log::Error, "Usd::read_property(): discard \"%s\" string\n", values[i].get());
				return values[0];
			}
		}
		Log::printf(Log::Error, "Usd::read_property(): can't read %s property\n", type_name(t));
		if(status) *status = false;
		ret.clear();
		return ret;
	}

	/*
	 */
	bool Usd::read_property_array(const Property &property, Array<String> &values) {
		// Elements are appended and values is not cleared, which lets get_array() collect several
		// samples in one array. After a failure the elements read so far remain, so callers must
		// go by the returned flag.
		PELK_ASSERT(property.pool != nullptr, "Usd::read_property_array(): pool is null");
		uint32_t t = property.type;
		const Pool *pool = property.pool;
		if(!property.is_inline && property.payload == 0) return true;
		// Inline values leave the stream null and ok false, so no branch below matches and the
		// call fails.
		Stream *stream = (property.is_inline) ? nullptr : value_stream(property);
		bool ok = (stream != nullptr);
		auto read_count = [&](size_t item) -> uint32_t {
			uint64_t count = stream->readu64(&ok);
			// The count is checked against the smallest size of an item before the loop runs, so a
			// damaged count is refused before elements are appended for it.
			if(!ok || !fits(*stream, count, item)) {
				ok = false;
				return 0;
			}
			return (uint32_t)count;
		};
		auto read_header = [&]() {
			uint8_t header = stream->readu8(&ok);
			// The operation is stored in the property although the property is const, and
			// getPropertyReferences() later returns it. A header with no bit set above bit 0 is
			// refused: 1 fails, 3 passes.
			property.list_op = (ListOp)header;
			if((header & 0xfe) == 0) ok = false;
		};
		if(ok && property.is_array && (t == 10 || t == 11 || t == 12)) {
			uint32_t count = read_count(4);
			for(uint32_t i = 0; ok && i < count; i++) {
				uint32_t index = stream->readu32(&ok);
				String &value = values.append();
				// The new element is set to empty first. If the index can't be resolved it stays
				// empty, and the positions of the elements after it are still right.
				value = String();
				if(t == 10) get_string(pool, index, value);
				else get_token(pool, index, value);
			}
		} else if(ok && !property.is_array && (t == 32 || t == 33 || t == 34 || t == 35 || t == 55)) {
			read_header();
			// The item size must match what the loop reads. Type 35 takes two indices, two doubles
			// and one 64-bit word, 4 + 4 + 8 + 8 + 8 = 32 bytes. Type 55 has no last word, giving
			// 24, and before pool version 8000 no doubles either, giving 8.
			size_t item = (t == 35) ? 32 : (t == 55) ? ((pool->version >= 8000) ? 24 : 8) : 4;
			uint32_t count = (ok) ? read_count(item) : 0;
			for(uint32_t i = 0; ok && i < count; i++) {
				String &value = values.append();
				value = String();
				uint32_t index = stream->readu32(&ok);
				if(t == 32) get_token(pool, index, value);
				else if(t == 33) get_string(pool, index, value);
				else if(t == 34) get_path(pool, index, value);
				else {
					get_string(pool, index, value);
					uint32_t path = stream->readu32(&ok);
					if(t == 35 || pool->version >= 8000) {
						// The values of these reads are dropped, but they move the stream to the
						// next item. Without them the next index would be read from the middle of
						// this one.
						stream->readf64(&ok);
						stream->readf64(&ok);
					}
					if(t == 35) stream->readu64(&ok);
					// The target path is added after a colon only when its node has an object:
					// "part.usd" with a node at /A gives "part.usd:/A". Otherwise the string
					// stands alone.
					if(path < pool->nodes.size() && pool->nodes[path].usd) {
						value += ':';
						value += pool->nodes[path].usd->getPathName(true);
					}
				}
			}
		} else if(ok && !property.is_array && (t == 40 || t == 41 || t == 50)) {
			// These lists have no header byte, so list_op is not touched and the count comes
			// first.
			uint32_t count = read_count(4);
			for(uint32_t i = 0; ok && i < count; i++) {
				uint32_t index = stream->readu32(&ok);
				String &value = values.append();
				value = String();
				if(t == 40) {
					// Unlike get_path(), this does not fall back to the token of the node, so a
					// path whose node has no object yet stays an empty element.
					if(index < pool->nodes.size() && pool->nodes[index].usd) value = pool->nodes[index].usd->getPathName(true);
				} else if(t == 41) get_token(pool, index, value);
				else get_string(pool, index, value);
			}
		} else ok = false;
		if(!ok) Log::printf(Log::Error, "Usd::read_property_array(): can't read %s property\n", type_name(t));
		return ok;
	}

	/*
	 */
	template <class T> bool Usd::read_property_arrayi(const Property &property, Array<T> &values) {
		// Reads integer arrays, single integer tuples and lists of indices. Plain element data is
		// copied straight from the stream, so sizeof(T) must equal the stored width.
		// decode_integers() picks T by kind for that reason, and a 64-bit T on 32-bit data would
		// merge pairs of elements.
		PELK_ASSERT(property.pool != nullptr, "Usd::read_property_arrayi(): pool is null");
		uint32_t t = property.type;
		const Pool *pool = property.pool;
		if(!property.is_inline && property.payload == 0) return true;
		bool ok = false;
		uint32_t components = type_components(t);
		if(property.is_array || is_tuple(t)) {
			// n is the count of numbers in one element, so an array of 3-component tuples with
			// count 10 gives 30 values in a flat array.
			uint32_t n = (is_tuple(t)) ? components : 1;
			if(property.is_inline) {
				if(property.payload == 0) {
					values.resize(n);
					for(uint32_t i = 0; i < n; i++) values[i] = 0;
					ok = true;
				} else if(!property.is_array && is_tuple(t)) {
					// inline integer vectors are signed bytes, as in the float reader
					uint32_t bits = (uint32_t)property.payload;
					values.resize(n);
					// The lowest byte is the first component: bits 0x02FF01 with three components
					// give 1, -1, 2. The i < 4 test keeps the shift below 32 bits.
					for(uint32_t i = 0; i < n; i++) values[i] = (i < 4) ? (T)(int8_t)(bits >> (8 * i)) : 0;
					ok = (t >= 19 && t <= 30);
				}
			} else if(Stream *stream = value_stream(property)) {
				ok = true;
				uint64_t count = 1;
				if(property.is_array) {
					// The array header depends on the pool version. Before 5000 an extra 32-bit
					// word precedes the count and has to be skipped, and from 7000 on the count
					// itself is 64 bits wide. A wrong choice here shifts all the data after it.
					if(pool->version < 5000) stream->readu32(&ok);
					count = (pool->version < 7000) ? stream->readu32(&ok) : stream->readu64(&ok);
				}
				uint64_t total = count * n;
				if(ok && property.is_array && pool->version >= 5000 && property.is_compressed) {
					// Compressed data can take less room than its decoded form, so it has its own
					// size check instead of the byte count used for plain data.
					ok = (count <= Maxu32 && fits_compressed(*stream, total));
					if(ok) {
						// The array is sized before the call because uncompress() is given no
						// separate count.
						values.resize((uint32_t)total);
						ok = uncompress(*stream, values);
					}
				} else if(ok) {
					ok = (count <= Maxu32 && fits(*stream, total, sizeof(T)));
					if(ok) {
						values.resize((uint32_t)total);
						ok = read_bytes(*stream, values.get(), sizeof(T) * (size_t)total);
					}
				}
			}
		} else if(!property.is_inline && (t == 41 || t == 34)) {
			if(Stream *stream = value_stream(property)) {
				ok = true;
				// A path list starts with an operation byte, as in the string reader, while type
				// 41 starts directly with its count.
				if(t == 34) {
					uint8_t header = stream->readu8(&ok);
					property.list_op = (ListOp)header;
					if((header & 0xfe) == 0) ok = false;
				}
				uint64_t count = (ok) ? stream->readu64(&ok) : 0;
				ok = ok && fits(*stream, count, 4);
				if(ok) {
					// Indices are 32 bits in the stream whatever T is, so they go through a
					// temporary array and are widened one by one. For type 34 the results are node
					// indices, which find_target() turns into objects.
					Array<uint32_t> indices((uint32_t)count);
					ok = read_bytes(*stream, indices.get(), 4 * (size_t)count);
					values.resize((uint32_t)count);
					for(uint32_t i = 0; i < (uint32_t)count; i++) values[i] = (T)indices[i];
				}
			}
		}
		if(!ok) Log::printf(Log::Error, "Usd::read_property_arrayi(): can't read %s property\n", type_name(t));
		return ok;
	}

	template bool Usd::read_property_arrayi<int>(const Property&, Array<int>&);
	template bool Usd::read_property_arrayi<long>(const Property&, Array<long>&);

	/*
	 */
	template <class T> bool Usd::read_property_arrayf(const Property &property, Array<T> &values) {
		// Floating point counterpart of read_property_arrayi(), and here too plain data is copied
		// without conversion. decode_floats() must therefore ask for half, float or double to
		// match the type. The inline tuples, type 48 and the 'i' form convert and work with any of
		// the three.
		PELK_ASSERT(property.pool != nullptr, "Usd::read_property_arrayf(): pool is null");
		uint32_t t = property.type;
		const Pool *pool = property.pool;
		bool ok = false;
		uint32_t components = type_components(t);
		if(!property.is_inline && property.payload == 0) return true;
		if(!property.is_inline && t == 48) {
			if(Stream *stream = value_stream(property)) {
				ok = true;
				uint64_t count = stream->readu64(&ok);
				ok = ok && fits(*stream, count, 8);
				if(ok) {
					// This list is stored as doubles, so it is read as such and then converted to
					// T. The times of a sample table arrive through this branch.
					Array<double> data((uint32_t)count);
					ok = read_bytes(*stream, data.get(), 8 * (size_t)count);
					if(ok) copy_array(values, data);
				}
			}
		} else if(property.is_array) {
			uint32_t n = (is_tuple(t)) ? components : 1;
			if(property.is_inline) {
				if(property.payload == 0) {
					values.resize(n);
					for(uint32_t i = 0; i < n; i++) values[i] = T(0.0f);
					ok = true;
				}
			} else if(Stream *stream = value_stream(property)) {
				ok = true;
				if(pool->version < 5000) stream->readu32(&ok);
				uint64_t count = (pool->version < 7000) ? stream->readu32(&ok) : stream->readu64(&ok);
				uint64_t total = count * n;
				// Compressed floating point arrays start at pool version 6000, while integer
				// arrays have them from 5000. One code byte ahead of the data tells which form is
				// used.
				if(ok && pool->version >= 6000 && property.is_compressed) {
					int8_t code = stream->readi8(&ok);
					ok = ok && count <= Maxu32 && fits_compressed(*stream, total);
					if(ok && code == 'i') {
						// In the 'i' form the values were whole numbers and are stored as
						// compressed integers, so they are decoded as int and converted back.
						Array<int> data((uint32_t)total);
						ok = uncompress(*stream, data);
						if(ok) {
							values.resize((uint32_t)total);
							for(uint32_t i = 0; i < (uint32_t)total; i++) values[i] = convert_element<T, double>((double)data[i]);
						}
					} else if(ok && code == 't') {
						// In the 't' form k different elements are stored once in a table and the
						// array is a list of indices into it. With n = 3, k = 2 and indices 0, 1,
						// 1 the result is 9 values: table entries 0 to 2 once, then 3 to 5 twice.
						uint32_t k = stream->readu32(&ok);
						ok = ok && fits(*stream, (uint64_t)k * n, sizeof(T));
						if(ok) {
							Array<T> table(k * n);
							ok = read_bytes(*stream, table.get(), sizeof(T) * (size_t)k * n);
							// There is one index for each element and not for each component, so
							// this array is sized by count and not by total.
							Array<int> indices((uint32_t)count);
							if(ok) ok = uncompress(*stream, indices);
							if(ok) {
								values.resize((uint32_t)total);
								for(uint32_t i = 0; ok && i < (uint32_t)count; i++) {
									// The cast to unsigned turns a negative index into a very
									// large one, so the single test against k refuses both kinds
									// of bad index before the copy.
									uint32_t index = (uint32_t)indices[i];
									if(index >= k) ok = false;
									else memcpy((void*)&values[i * n], (const void*)&table[index * n], sizeof(T) * n);
								}
							}
						}
					} else if(ok) {
						Log::printf(Log::Error, "Usd::read_property_arrayf(): can't read '%c' compression\n", (char)code);
						ok = false;
					}
					if(!ok && code != 'i' && code != 't') {
						// message given above
					} else if(!ok) Log::printf(Log::Error, "Usd::read_property_arrayf(): can't read '%c' compression\n", (char)code);
				} else if(ok) {
					ok = (count <= Maxu32 && fits(*stream, total, sizeof(T)));
					if(ok) {
						values.resize((uint32_t)total);
						ok = read_bytes(*stream, values.get(), sizeof(T) * (size_t)total);
					}
				}
			}
		} else if(is_tuple(t)) {
			if(property.is_inline) {
				values.resize(components);
				// The payload has room for four bytes at most, so all components start at zero and
				// the bytes fill in just some of them.
				for(uint32_t i = 0; i < components; i++) values[i] = T(0.0f);
				uint32_t bits = (uint32_t)property.payload;
				if(t >= 13 && t <= 15) {
					// Types 13, 14 and 15 are square matrices of side 2, 3 and 4, and an inline
					// one stores only its diagonal. For side 3 the bytes go to positions 0, 4 and
					// 8, so type 15 with bits 0x01010101 is the 4 by 4 identity.
					uint32_t side = t - 11;
					for(uint32_t i = 0; i < side && i < 4; i++) values[i * side + i] = convert_element<T, double>((double)(int8_t)(bits >> (8 * i)));
				} else {
					// Vectors take their bytes in order, lowest first and signed: bits 0xFE01 with
					// three components give 1, -2, 0.
					for(uint32_t i = 0; i < components && i < 4; i++) values[i] = convert_element<T, double>((double)(int8_t)(bits >> (8 * i)));
				}
				ok = true;
			} else if(Stream *stream = value_stream(property)) {
				// A single tuple has no count and no version-dependent header, so its components
				// are read directly at the payload.
				ok = fits(*stream, components, sizeof(T));
				if(ok) {
					values.resize(components);
					ok = read_bytes(*stream, values.get(), sizeof(T) * components);
				}
			}
		}
		if(!ok) Log::printf(Log::Error, "Usd::read_property_arrayf(): can't read %s property\n", type_name(t));
		return ok;
	}

	template bool Usd::read_property_arrayf<float16_t>(const Property&, Array<float16_t>&);
	template bool Usd::read_property_arrayf<float>(const Property&, Array<float>&);
	template bool Usd::read_property_arrayf<double>(const Property&, Array<double>&);

	/*
	 */
	bool Usd::read_property_sample(const Property &property, Property &sample) {
		// Gets the packed value of the first sample, which the callers use to find out what type
		// the samples hold. The value itself is not decoded.
		PELK_ASSERT(property.pool != nullptr, "Usd::read_property_sample(): pool is null");
		if(!property.is_inline && property.payload == 0) return true;
		bool ok = false;
		if(!property.is_inline && property.type == PropertyTypeTimeSamples) {
			Stream *stream = nullptr;
			uint64_t count = 0;
			// A table without samples counts as a failure, because there is no first value to
			// return.
			if(seek_samples(property, stream, count) && count != 0) {
				ok = true;
				// The packed samples follow the count directly, so this read takes the first of
				// them.
				uint64_t data = stream->readu64(&ok);
				if(ok) create_property(sample, data, property.pool);
			}
		}
		if(!ok) Log::printf(Log::Error, "Usd::read_property_sample(): can't read %s property\n", type_name(property.type));
		return ok;
	}

	// Unlike read_property_sample(), a zero payload is a failure here, so get_array() tests for it
	// before the call.
	bool Usd::read_property_samples(const Property &property, Array<Property> &samples) {
		PELK_ASSERT(property.pool != nullptr, "Usd::read_property_samples(): pool is null");
		bool ok = false;
		if(!property.is_inline && property.type == PropertyTypeTimeSamples && property.payload != 0) {
			Stream *stream = nullptr;
			uint64_t count = 0;
			if(seek_samples(property, stream, count) && fits(*stream, count, 8)) {
				Array<uint64_t> data((uint32_t)count);
				// The packed values are read in one go, before any sample is decoded. Decoding
				// moves the shared stream, so the two can't be interleaved.
				if(read_bytes(*stream, data.get(), 8 * (size_t)count)) {
					samples.resize((uint32_t)count);
					for(uint32_t i = 0; i < (uint32_t)count; i++) create_property(samples[i], data[i], property.pool);
					// An empty table returns false without a message from this function, while the
					// other failures are logged below.
					ok = (count != 0);
					if(!ok) return false;
				}
			}
		}
		if(!ok) Log::printf(Log::Error, "Usd::read_property_samples(): can't read %s property\n", type_name(property.type));
		return ok;
	}

	/*
	 */
	uint32_t Usd::findProperty(const char *n) const {
		// A linear search that returns the first match, so a duplicate name further on is not
		// found. Maxu32 means no match, and callers must test for it because the index getters do
		// not check their range.
		for(uint32_t i = 0; i < properties.size(); i++) {
			if(properties[i].name == n) return i;
		}
		return Maxu32;
	}

	uint32_t Usd::findProperty(PropertyType t) const {
		for(uint32_t i = 0; i < properties.size(); i++) {
			if(properties[i].type == t) return i;
		}
		return Maxu32;
	}

	// Chooses the property that stands for the value of this object. Time samples win over
	// everything, then "default" if it has the wanted type, then the first property of that type.
	// As a last resort "default" is returned with whatever type it has, or Maxu32 if there is
	// none.
	uint32_t Usd::getDefaultProperty(PropertyType t) const {
		uint32_t index = findProperty(PropertyTypeTimeSamples);
		if(index != Maxu32) return index;
		if(t == PropertyTypeUnknown) {
			if(type == TypeRelationship) t = PropertyTypePathListOp;
			else if(type == TypeAttribute) {
				for(const NameType *it = usd_property_name_types; it->name; it++) {
					// The first table entry that class_name begins with wins, so a short name that
					// is also the start of a longer one has to come after it in the table. An
					// entry with a null name ends the table.
					if(class_name.begins(it->name)) {
						t = it->type;
						break;
					}
				}
				// The type name gave no hint, so there is no type to compare and "default" is
				// taken as it is.
				if(t == PropertyTypeUnknown) return findProperty("default");
			} else return findProperty("default");
		}
		index = findProperty("default");
		if(index != Maxu32 && properties[index].type == t) return index;
		uint32_t first = findProperty(t);
		if(first != Maxu32) return first;
		return index;
	}

	const char *Usd::getPropertyTypeName(uint32_t index) const {
		return type_name(properties[index].type);
	}

	bool Usd::isPropertyArray(uint32_t index) const { return is_array(properties[index]); }
	bool Usd::isPropertyTimeSamples(uint32_t index) const { return (properties[index].type == PropertyTypeTimeSamples); }
	bool Usd::isPropertyDictionary(uint32_t index) const { return is_dictionary_kind(properties[index].type); }
	bool Usd::isPropertyReference(uint32_t index) const { return is_reference_kind(properties[index].type); }
	bool Usd::isPropertyListOp(uint32_t index) const { return is_list_op_kind(properties[index].type); }

	uint32_t Usd::get_property_flags(uint32_t index) const {
		const Property &property = properties[index];
		if(property.type == PropertyTypeTimeSamples) {
			// A sample table has no useful flags of its own, so the first sample answers for it.
			// If that can't be read, the flags of the table type are returned.
			// getPropertyComponents() works the same way.
			Property sample;
			if(property.pool && read_property_sample(property, sample)) return type_flags(sample.type);
		}
		return type_flags(property.type);
	}

	uint32_t Usd::getPropertyComponents(uint32_t index) const {
		const Property &property = properties[index];
		if(property.type == PropertyTypeTimeSamples) {
			Property sample;
			if(property.pool && read_property_sample(property, sample)) return type_components(sample.type);
		}
		return type_components(property.type);
	}

	// Builds the text that the getters put in their error messages. Empty class, object and
	// property names are left out together with their quotes.
	String Usd::get_property_description(uint32_t index) const {
		const Property &property = properties[index];
		String ret;
		if(!class_name.empty()) {
			ret += class_name;
			ret += ' ';
		}
		if(!name.empty()) {
			ret += '"';
			ret += name;
			ret += "\" ";
		}
		ret += type_name(property.type);
		if(!property.name.empty()) {
			ret += " \"";
			ret += property.name;
			ret += '"';
		}
		if(property.is_array) ret += " array";
		if(property.is_inline) ret += " inline";
		if(property.is_compressed) ret += " compressed";
		return ret;
	}

	/*
	 */
	namespace {

		template <class T> bool read_number(const Property &property, T &value) {
			// status has to start as true because read_property() only ever lowers it.
			bool status = true;
			value = Usd::read_property<T>(property, &status);
			return status;
		}

		// Shared body of the number getters. Scalars of types 1 to 9 are read directly, a sample
		// table gives the number of its first sample, and anything else fails. Scalars go to
		// read_property(), which asserts that there is a pool.
		template <class T> T get_number(const Usd &usd, const Property &property, const char *function, const String &description, bool *status) {
			uint32_t t = property.type;
			if(t >= 1 && t <= 9) {
				T value = 0;
				// No message is logged here when the read fails, because read_property() has
				// already logged one. The description is unused on this path.
				if(read_number(property, value)) return value;
				if(status) *status = false;
				return 0;
			}
			if(t == Usd::PropertyTypeTimeSamples && property.pool) {
				Property sample;
				if(Usd::read_property_sample(property, sample) && sample.type >= 1 && sample.type <= 9) {
					T value = 0;
					if(read_number(sample, value)) return value;
					if(status) *status = false;
					return 0;
				}
			}
			(void)usd;
			Log::printf(Log::Error, "Usd::%s(): can't get %s property\n", function, description.get());
			if(status) *status = false;
			return 0;
		}

	} // namespace

	// For types 1 to 9 get_number() does not use the description, so an empty string is passed and
	// the cost of building it is saved on the common path. The other number getters do the same.
	int32_t Usd::getPropertyNumberi32(uint32_t index, bool *status) const {
		return get_number<int>(*this, properties[index], "getPropertyNumberi32", (properties[index].type >= 1 && properties[index].type <= 9) ? String() : get_property_description(index), status);
	}
	int64_t Usd::getPropertyNumberi64(uint32_t index, bool *status) const {
		return get_number<long>(*this, properties[index], "getPropertyNumberi64", (properties[index].type >= 1 && properties[index].type <= 9) ? String() : get_property_description(index), status);
	}
	uint32_t Usd::getPropertyNumberu32(uint32_t index, bool *status) const {
		return get_number<unsigned int>(*this, properties[index], "getPropertyNumberu32", (properties[index].type >= 1 && properties[index].type <= 9) ? String() : get_property_description(index), status);
	}
	uint64_t Usd::getPropertyNumberu64(uint32_t index, bool *status) const {
		return get_number<unsigned long>(*this, properties[index], "getPropertyNumberu64", (properties[index].type >= 1 && properties[index].type <= 9) ? String() : get_property_description(index), status);
	}
	float Usd::getPropertyNumberf32(uint32_t index, bool *status) const {
		return get_number<float>(*this, properties[index], "getPropertyNumberf32", (properties[index].type >= 1 && properties[index].type <= 9) ? String() : get_property_description(index), status);
	}
	double Usd::getPropertyNumberf64(uint32_t index, bool *status) const {
		return get_number<double>(*this, properties[index], "getPropertyNumberf64", (properties[index].type >= 1 && properties[index].type <= 9) ? String() : get_property_description(index), status);
	}

	String Usd::getPropertyString(uint32_t index, bool *status) const {
		const Property &property = properties[index];
		// Text already held in the property comes before the pool, so such a value needs no stream
		// at all.
		if(!property.value.empty()) return property.value;
		if(property.pool && is_string_kind(property.type)) return read_property(property, status);
		if(property.pool && property.type == PropertyTypeTimeSamples) {
			// As with numbers, a sample table is represented by its first sample, provided that
			// this holds a string type.
			Property sample;
			if(read_property_sample(property, sample) && is_string_kind(sample.type)) return read_property(sample, status);
		}
		Log::printf(Log::Error, "Usd::getPropertyString(): can't get %s property\n", get_property_description(index).get());
		if(status) *status = false;
		return String();
	}

	/*
	 */
	namespace {

		// a whole value of a property or one sample into values: 1 done, 0 failed, -1 another type
		int32_t decode_values(const Property &property, Array<String> &values) {
			// The three results let get_array() treat a read error differently from a sample of a
			// type that doesn't suit the requested array.
			if(!is_string_kind(property.type)) return -1;
			if(is_array(property)) return Usd::read_property_array(property, values) ? 1 : 0;
			bool status = true;
			// The value goes into a local first, so a failed read adds nothing to the array.
			String value = Usd::read_property(property, &status);
			if(!status) return 0;
			values.append(value);
			return 1;
		}

		// T is what the caller wants, I32 and I64 are the element types as stored. Data is read at
		// its stored width and then converted, which keeps the raw copy in read_property_arrayi()
		// valid.
		template <class T, class I32, class I64> int32_t decode_integers(const Property &property, Array<T> &values) {
			uint32_t t = property.type;
			// Single scalars of all nine types are accepted, so a lone float is converted to an
			// integer by read_property(). An array of floats, however, ends in -1.
			if(t >= 1 && t <= 9 && !is_array(property)) {
				bool status = true;
				T value = Usd::read_property<T>(property, &status);
				if(!status) return 0;
				values.append(value);
				return 1;
			}
			if(is_int32_array_kind(t)) {
				Array<I32> data;
				if(!Usd::read_property_arrayi<I32>(property, data)) return 0;
				// The stored bits 0xFFFFFFFF arrive as int -1. The cast through uint32_t makes
				// them 4294967295 in a 64-bit array, where a direct widening would keep -1.
				if(t == Usd::PropertyTypeUInt && sizeof(T) > 4) {
					// unsigned elements stay positive in the wide getter
					for(I32 value : data) values.append((T)(uint32_t)value);
				} else append_array(values, data);
				return 1;
			}
			if(is_int64_array_kind(t)) {
				Array<I64> data;
				if(!Usd::read_property_arrayi<I64>(property, data)) return 0;
				// When T is 32 bits wide the elements keep their low half: 5000000000 becomes
				// 705032704.
				append_array(values, data);
				return 1;
			}
			return -1;
		}

		// The overloads let get_array() pick the right decoder from the element type of the
		// caller's array.
		int32_t decode_values(const Property &property, Array<int> &values) { return decode_integers<int, int, long>(property, values); }
		int32_t decode_values(const Property &property, Array<long> &values) { return decode_integers<long, int, long>(property, values); }

		// Same scheme as decode_integers(): the kind selects the stored width, and append_array()
		// converts to T. Single integers are accepted through the scalar path, while integer
		// arrays give -1.
		template <class T> int32_t decode_floats(const Property &property, Array<T> &values) {
			uint32_t t = property.type;
			if(t >= 1 && t <= 9 && !is_array(property)) {
				bool status = true;
				T value = Usd::read_property<T>(property, &status);
				if(!status) return 0;
				values.append(value);
				return 1;
			}
			if(is_half_kind(t)) {
				Array<float16_t> data;
				if(!Usd::read_property_arrayf<float16_t>(property, data)) return 0;
				append_array(values, data);
				return 1;
			}
			if(is_float_kind(t)) {
				Array<float> data;
				if(!Usd::read_property_arrayf<float>(property, data)) return 0;
				append_array(values, data);
				return 1;
			}
			if(is_double_kind(t)) {
				Array<double> data;
				if(!Usd::read_property_arrayf<double>(property, data)) return 0;
				append_array(values, data);
				return 1;
			}
			return -1;
		}

		int32_t decode_values(const Property &property, Array<float> &values) { return decode_floats<float>(property, values); }
		int32_t decode_values(const Property &property, Array<double> &values) { return decode_floats<double>(property, values); }

		// Shared body of the getPropertyArray() overloads. The result is the number of values, and
		// 0 can mean a failure as well as an empty array. After a failed read values may still
		// hold elements decoded before it.
		template <class T> uint32_t get_array(const Property &property, Array<T> &values, uint32_t frame, const String &description) {
			values.clear();
			if(property.pool == nullptr) {
				Log::printf(Log::Error, "Usd::getPropertyArray(): can't get %s property\n", description.get());
				return 0;
			}
			if(property.type == Usd::PropertyTypeTimeSamples) {
				Array<Property> samples;
				// A sample table without a payload is empty and returns 0 without a message.
				if(!property.is_inline && property.payload == 0) return 0;
				if(!Usd::read_property_samples(property, samples)) {
					Log::printf(Log::Error, "Usd::getPropertyArray(): can't read %s property\n", description.get());
					return 0;
				}
				// Maxu32 asks for all samples, which are joined in one flat array with no marks
				// between them. Any other frame gives just that sample. With 3 samples, frame 5
				// sets begin to 5 and end to 0, so the loop does not run and the result is empty.
				uint32_t begin = (frame == Maxu32) ? 0 : frame;
				uint32_t end = (frame == Maxu32) ? samples.size() : (frame < samples.size()) ? frame + 1 : 0;
				for(uint32_t i = begin; i < end; i++) {
					// Only a read error stops the loop. A sample of another type gives -1 and is
					// passed over, whereas a property without samples must return exactly 1 below.
					if(decode_values(samples[i], values) == 0) {
						Log::printf(Log::Error, "Usd::getPropertyArray(): can't read %s property\n", description.get());
						return 0;
					}
				}
				return values.size();
			}
			if(decode_values(property, values) != 1) {
				Log::printf(Log::Error, "Usd::getPropertyArray(): can't get %s property\n", description.get());
				return 0;
			}
			return values.size();
		}

	} // namespace

	// The description is built before the call and so even when nothing fails, as an argument is
	// evaluated whether it is used or not.
	uint32_t Usd::getPropertyArray(uint32_t index, Array<String> &values, uint32_t frame) const {
		return get_array(properties[index], values, frame, get_property_description(index));
	}
	uint32_t Usd::getPropertyArray(uint32_t index, Array<int> &values, uint32_t frame) const {
		return get_array(properties[index], values, frame, get_property_description(index));
	}
	uint32_t Usd::getPropertyArray(uint32_t index, Array<long> &values, uint32_t frame) const {
		return get_array(properties[index], values, frame, get_property_description(index));
	}
	uint32_t Usd::getPropertyArray(uint32_t index, Array<float> &values, uint32_t frame) const {
		return get_array(properties[index], values, frame, get_property_description(index));
	}
	uint32_t Usd::getPropertyArray(uint32_t index, Array<double> &values, uint32_t frame) const {
		return get_array(properties[index], values, frame, get_property_description(index));
	}

	/*
	 */
	uint32_t Usd::getPropertyTimes(uint32_t index, Array<double> &times) const {
		const Property &property = properties[index];
		times.clear();
		if(property.pool && !property.is_inline && property.type == PropertyTypeTimeSamples && property.payload != 0) {
			Stream *stream = value_stream(property);
			bool ok = (stream != nullptr);
			int64_t d1 = (ok) ? stream->readi64(&ok) : 0;
			// The first jump of the sample table leads to the packed value of the times.
			// seek_samples() passes over this same place on its way to the sample count.
			if(ok && stream->seek((size_t)property.payload + (size_t)d1)) {
				uint64_t data = stream->readu64(&ok);
				Property rep;
				create_property(rep, data, property.pool);
				// The times must be a list of doubles. Any other type is reported as an error.
				if(ok && rep.type == PropertyTypeDoubleVector && read_property_arrayf<double>(rep, times)) return times.size();
			}
		}
		Log::printf(Log::Error, "Usd::getPropertyTimes(): can't get %s property\n", get_property_description(index).get());
		return 0;
	}

	uint32_t Usd::getPropertyTimes(uint32_t index, Array<float> &times) const {
		Array<double> data;
		times.clear();
		// The double version returns 0 both on failure and for an empty list, so both end here.
		// Times that are found are rounded to float.
		if(getPropertyTimes(index, data) == 0) {
			Log::printf(Log::Error, "Usd::getPropertyTimes(): can't get %s property\n", get_property_description(index).get());
			return 0;
		}
		return copy_array(times, data);
	}

	/*
	 */
	const Usd *Usd::getPropertyDictionary(uint32_t index) const {
		const Property &property = properties[index];
		// The dictionary is built on the first call and kept in the property, so later calls
		// return the same object without reading the stream.
		if(property.dictionary) return property.dictionary;
		if(!is_dictionary_kind(property.type) || property.pool == nullptr) {
			Log::printf(Log::Error, "Usd::getPropertyDictionary(): can't get %s property\n", get_property_description(index).get());
			return nullptr;
		}
		Usd *dictionary = new Usd(TypeUnknown);
		dictionary->name = property.name;
		// The object is stored before its entries are read. If reading stops midway, the entries
		// found so far stay in it, and later calls return it as it is.
		property.dictionary = dictionary;
		if(property.is_inline || property.payload == 0) return dictionary;
		Stream *stream = value_stream(property);
		bool ok = (stream != nullptr);
		uint64_t count = (ok) ? stream->readu64(&ok) : 0;
		if(ok && !fits(*stream, count, 12)) ok = false;
		for(uint64_t i = 0; ok && i < count; i++) {
			uint32_t key = stream->readu32(&ok);
			if(!ok) break;
			Property entry;
			get_string(property.pool, key, entry.name);
			entry.pool = property.pool;
			if(property.type == PropertyTypeVariantSelectionMap) {
				uint32_t value = stream->readu32(&ok);
				if(!ok) break;
				// A variant selection holds just a string index. It is dressed as an inline string
				// property, so getPropertyString() can read it like any other.
				entry.type = PropertyTypeString;
				entry.is_inline = true;
				entry.payload = value;
			} else {
				int64_t jump = stream->readi64(&ok);
				// The jump counts from where it is stored, and reading it has already moved the
				// stream 8 bytes on. A jump of 24 stored at 200 leaves the stream at 208, and
				// moving 16 more reaches the packed value at 224. The next key follows at 232.
				if(!ok || !stream->seekCur(jump - 8)) {
					ok = false;
					break;
				}
				uint64_t data = stream->readu64(&ok);
				if(!ok) break;
				// The packed value is kept undecoded, so a nested dictionary is read only when it
				// is asked for. The entry name set above is not changed by this call.
				create_property(entry, data, property.pool);
			}
			dictionary->properties.append(entry);
		}
		if(!ok) Log::printf(Log::Error, "Usd::getPropertyDictionary(): can't read %s property\n", get_property_description(index).get());
		return dictionary;
	}

	/*
	 */
	const Usd *Usd::find_target(const Pool *p, uint32_t index) const {
		// Resolves a node index to an object. Callers cast from int, so a negative index becomes a
		// large number and is refused here.
		if(index >= p->nodes.size()) return nullptr;
		const Node &node = p->nodes[index];
		if(node.usd) return node.usd;
		if(node.token == Maxu32 || node.token >= p->tokens.size()) return nullptr;
		// The node has no object attached, so its token is taken as a path relative to this object
		// and searched for from here.
		String rel = String::relname(getPathName(true), p->tokens[node.token]);
		return const_cast<Usd*>(this)->get_child(rel.get());
	}

	const Usd *Usd::getPropertyReference(uint32_t index) const {
		const Property &property = properties[index];
		// References already resolved are used first. Otherwise only the first path is looked up,
		// and the result is not stored, so the full list is still left for getPropertyReferences()
		// to resolve.
		if(property.references.size()) return property.references[0];
		if(property.type == PropertyTypePathListOp && property.pool) {
			Array<int> indices;
			if(read_property_arrayi<int>(property, indices) && indices.size()) {
				const Usd *target = find_target(property.pool, (uint32_t)indices[0]);
				if(target) return target;
			}
		}
		Log::printf(Log::Error, "Usd::getPropertyReference(): can't get %s property\n", get_property_description(index).get());
		return nullptr;
	}

	// Fills references and returns the list operation of the property, not a count. On failure it
	// returns 0 with references empty.
	uint32_t Usd::getPropertyReferences(uint32_t index, Array<const Usd*> &references) const {
		const Property &property = properties[index];
		// Resolved targets are kept in the property and returned on later calls. An empty list is
		// not remembered and is resolved again, which can't create duplicates because appending
		// starts from an empty array.
		if(property.references.size()) {
			references = property.references;
			return property.list_op;
		}
		references.clear();
		bool ok = false;
		if(property.type == PropertyTypePayload && property.pool) {
			bool status = true;
			String value = read_property(property, &status);
			if(status) {
				// The text of a payload is taken relative to the path of this object, and the
				// target must be reachable through get_child().
				String rel = String::relname(getPathName(true), value);
				const Usd *target = const_cast<Usd*>(this)->get_child(rel.get());
				if(target) {
					property.references.append(target);
					ok = true;
				}
			}
		} else if(property.type == PropertyTypePathListOp && property.pool) {
			Array<int> indices;
			if(read_property_arrayi<int>(property, indices)) {
				ok = true;
				for(int i : indices) {
					const Usd *target = find_target(property.pool, (uint32_t)i);
					// Paths that can't be resolved are left out without a message, so the result
					// can be shorter than the stored list and still count as a success.
					if(target) property.references.append(target);
				}
			}
		}
		if(!ok) {
			Log::printf(Log::Error, "Usd::getPropertyReferences(): can't get %s property\n", get_property_description(index).get());
			return 0;
		}
		references = property.references;
		return property.list_op;
	}

	/*
	 */
	String Usd::getPropertyString(const char *n) const {
		// The getters by name return an empty string, zero or null for a missing property and log
		// nothing. A caller that must tell a missing value from a stored zero should use
		// findProperty() first.
		uint32_t index = findProperty(n);
		return (index == Maxu32) ? String() : getPropertyString(index);
	}
	int32_t Usd::getPropertyNumberi32(const char *n) const {
		uint32_t index = findProperty(n);
		return (index == Maxu32) ? 0 : getPropertyNumberi32(index);
	}
	uint32_t Usd::getPropertyNumberu32(const char *n) const {
		uint32_t index = findProperty(n);
		return (index == Maxu32) ? 0 : getPropertyNumberu32(index);
	}
	float Usd::getPropertyNumberf32(const char *n) const {
		uint32_t index = findProperty(n);
		return (index == Maxu32) ? 0.0f : getPropertyNumberf32(index);
	}
	double Usd::getPropertyNumberf64(const char *n) const {
		uint32_t index = findProperty(n);
		return (index == Maxu32) ? 0.0 : getPropertyNumberf64(index);
	}
	const Usd *Usd::getPropertyDictionary(const char *n) const {
		uint32_t index = findProperty(n);
		return (index == Maxu32) ? nullptr : getPropertyDictionary(index);
	}
	const Usd *Usd::getPropertyReference(const char *n) const {
		uint32_t index = findProperty(n);
		return (index == Maxu32) ? nullptr : getPropertyReference(index);
	}
	uint32_t Usd::getPropertyReferences(const char *n, Array<const Usd*> &references) const {
		uint32_t index = findProperty(n);
		if(index == Maxu32) {
			// The array is cleared here because getPropertyReferences() by index, which would
			// otherwise do it, is not called.
			references.clear();
			return 0;
		}
		return getPropertyReferences(index, references);
	}
	String Usd::getPropertyString(PropertyType t) const {
		// The string and number getters by type go through getDefaultProperty(), so they may read
		// a sample table or a "default" of another type. The getter by index then converts the
		// value or reports that it can't.
		uint32_t index = getDefaultProperty(t);
		return (index == Maxu32) ? String() : getPropertyString(index);
	}
	int32_t Usd::getPropertyNumberi32(PropertyType t) const {
		uint32_t index = getDefaultProperty(t);
		return (index == Maxu32) ? 0 : getPropertyNumberi32(index);
	}
	uint32_t Usd::getPropertyNumberu32(PropertyType t) const {
		uint32_t index = getDefaultProperty(t);
		return (index == Maxu32) ? 0 : getPropertyNumberu32(index);
	}
	float Usd::getPropertyNumberf32(PropertyType t) const {
		uint32_t index = getDefaultProperty(t);
		return (index == Maxu32) ? 0.0f : getPropertyNumberf32(index);
	}
	double Usd::getPropertyNumberf64(PropertyType t) const {
		uint32_t index = getDefaultProperty(t);
		return (index == Maxu32) ? 0.0 : getPropertyNumberf64(index);
	}
	const Usd *Usd::getPropertyDictionary(PropertyType t) const {
		// Dictionaries and references are looked up by their exact type, with no fallback to time
		// samples or "default".
		uint32_t index = findProperty(t);
		return (index == Maxu32) ? nullptr : getPropertyDictionary(index);
	}
	const Usd *Usd::getPropertyReference(PropertyType t) const {
		uint32_t index = findProperty(t);
		return (index == Maxu32) ? nullptr : getPropertyReference(index);
	}
	uint32_t Usd::getPropertyReferences(PropertyType t, Array<const Usd*> &references) const {
		uint32_t index = findProperty(t);
		if(index == Maxu32) {
			references.clear();
			return 0;
		}
		return getPropertyReferences(index, references);
	}

} // namespace Pelk
