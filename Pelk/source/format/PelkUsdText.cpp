/*
 * Turns the text form of a USD scene into a tree of Usd nodes whose properties point into one
 * shared Pool of tokens, strings, path nodes and a byte stream. Usd::create() sets up the pool and
 * a Parse object, whose run() reads a token at a time and hands it to the dictionary, metadata or
 * body handler, depending on two state fields. The handlers build nodes and pass value text to
 * copy_property(), which fills a typed array and gives it to the write_property family. Links
 * between nodes are noted while reading and resolved afterwards, connections at the end of run()
 * and references in the shorter create(). Syntax errors travel as exceptions, which create() turns
 * into a log line, a cleared object and false.
 */
#include <algorithm>
// USD text layers: one pass over the text with an explicit stack of open
// scopes; every value goes straight into the crate value form in the pool.
#include <cstring>

#include <core/PelkBlob.h>
#include <core/PelkLog.h>

#include "PelkDocument.h"
#include "PelkParser.h"
#include "PelkUsd.h"

namespace Pelk {

	namespace {

		using Property = Usd::Property;
		using Pool = Usd::Pool;

		// True as well when s goes on after the prefix: "Nonesuch" begins with "None".
		bool begins(const char *s, const char *prefix) { return (strncmp(s, prefix, strlen(prefix)) == 0); }

		// The range is tied to the numeric values of PropertyType, so renumbering that enum means
		// changing these bounds too.
		bool text_is_tuple(uint32_t t) { return (t >= 13 && t <= 30); }

		// Gives 0 for a type outside the table, so write_numbers() has to check the result before
		// it divides by it.
		uint32_t components(uint32_t t) { return (t < Usd::NumPropertyTypes) ? Usd::usd_property_components[t] : 0; }

		const char *text_type_name(uint32_t t) { return (t < Usd::NumPropertyTypes) ? Usd::usd_property_type_names[t] : "Unknown"; }

		// the pool stream at its end, where every new value goes
		Stream &value_end(Pool *pool) {
			// The stream position is shared by whoever uses the pool, so it is set again for each
			// value. A payload offset has to be taken with tell() after this call and before the
			// first write.
			pool->stream->seek(pool->stream->getSize());
			return *pool->stream;
		}

		// Returns the index of the new entry. Equal tokens are not merged: appending the same text
		// twice gives two indices.
		uint32_t append_token(Pool *pool, const String &value) {
			pool->tokens.append(value);
			return pool->tokens.size() - 1;
		}

		// A string is stored in two steps: the text goes into the token table and the string table
		// keeps that token's index. With 5 tokens and 2 strings present, the text becomes token 5,
		// strings[2] holds 5, and 2 is returned.
		uint32_t append_string(Pool *pool, const String &value) {
			pool->strings.append(append_token(pool, value));
			return pool->strings.size() - 1;
		}

		uint32_t float_bits(float value) {
			uint32_t ret;
			// Copies the bit pattern without converting the number and without breaking the
			// aliasing rules; 1.0f gives 0x3f800000.
			memcpy(&ret, &value, sizeof(ret));
			return ret;
		}

		// number converters of parse_values: value and characters consumed
		struct ToInt { int operator()(const char *s, uint32_t *size) const { return String::toi32(s, 10, size); } };
		struct ToUInt { unsigned int operator()(const char *s, uint32_t *size) const { return String::tou32(s, 10, size); } };
		struct ToULong { unsigned long operator()(const char *s, uint32_t *size) const { return String::tou64(s, 10, size); } };
		// Serves halves as well: parse_values() narrows the result to its own element type T.
		struct ToFloat { float operator()(const char *s, uint32_t *size) const { return String::tof32(s, size); } };
		struct ToDouble { double operator()(const char *s, uint32_t *size) const { return String::tof64(s, size); } };

		// Reads a bare number, a quoted number, a tuple, an array or None into one flat list and
		// returns the number of characters used, leading spaces included. Nesting is dropped: [(1,
		// 2, 3), (4, 5, 6)] gives six values, and write_numbers() later finds the tuple count from
		// the property type.
		template <class T, class F> uint32_t parse_values(const char *str, uint32_t type, Array<T> &values, F func) {
			values.clear();
			const char *s = str + Parser::skipSpaces(str);
			auto number = [&]() -> bool {
				s += Parser::skipSpaces(s);
				uint32_t size = 0;
				auto value = func(s, &size);
				values.append(T(value));
				// A converter that used no characters stands before something that is not a
				// number. The loops below must stop then, because s would not move and they would
				// spin forever.
				if(size == 0) return false;
				s += size;
				return true;
			};
			if(*s == '"') {
				s++;
				number();
				s += Parser::skipSpaces(s);
				if(*s != '"') Parser::error("expecting '%c'\n", '"');
				s++;
			} else if(*s == '(') {
				s++;
				// Counts open parentheses, so a nested tuple such as a matrix ends at its own
				// closing one. For ((1, 0), (0, 1)) the depth runs 1, 2, 1, 2, 1, 0.
				uint32_t depth = 1;
				while(true) {
					s += Parser::skipSpaces(s);
					char c = *s;
					if(c == 0) break;
					if(c == '(') {
						depth++;
						s++;
					} else if(c == ')') {
						s++;
						if(--depth == 0) break;
					} else if(c == ',') s++;
					else if(!number()) break;
				}
			} else if(*s == '[') {
				s++;
				while(true) {
					s += Parser::skipSpaces(s);
					char c = *s;
					if(c == 0) break;
					if(c == ']') {
						s++;
						break;
					}
					// Inside an array, parentheses and commas are plain separators; just the
					// closing bracket ends the list.
					if(c == '(' || c == ')' || c == ',') s++;
					else if(!number()) break;
				}
			} else if(begins(s, "None")) {
				// None uses up its four letters and leaves the list empty. Writers then store a
				// count of 0 for an array and a zero for a single number.
				s += 4;
			} else {
				number();
			}
			// quaternions are written real part first and kept real part last
			if(type == Usd::PropertyTypeQuaterniond || type == Usd::PropertyTypeQuaternionf || type == Usd::PropertyTypeQuaternionh) {
				// Steps through groups of four, so arrays of quaternions are turned as well: 1, 2,
				// 3, 4 becomes 2, 3, 4, 1. An incomplete last group is left as it is.
				for(uint32_t i = 0; i + 4 <= values.size(); i += 4) {
					T w = values[i];
					values[i + 0] = values[i + 1];
					values[i + 1] = values[i + 2];
					values[i + 2] = values[i + 3];
					values[i + 3] = w;
				}
			}
			return (uint32_t)(s - str);
		}

		template <class T> void write_raw(Stream &stream, const Array<T> &values) {
			if(values.size()) stream.write(values.get(), sizeof(T) * values.size());
		}

		// elements and tuple count of an array value
		template <class T> bool write_numbers(Property &property, const Array<T> &values) {
			uint32_t t = property.type;
			Pool *pool = property.pool;
			// Arrays are stored as a 64-bit count followed by the raw elements. This test comes
			// before the tuple test because an array of tuples satisfies both.
			if(t == Usd::PropertyTypeDoubleVector || property.is_array) {
				uint32_t n = components(t);
				// The count is in tuples, not in numbers: six numbers of a three-component type
				// give 2. The check on n keeps a type with no known component count from dividing
				// by zero.
				uint64_t count = (text_is_tuple(t)) ? ((n) ? values.size() / n : 0) : values.size();
				Stream &stream = value_end(pool);
				// Taken before the count is written, so the payload points at the count and not at
				// the first element.
				property.payload = stream.tell();
				property.is_inline = false;
				stream.writeu64(count);
				write_raw(stream, values);
				return true;
			}
			if(text_is_tuple(t)) {
				// A single tuple carries no count in the stream, so its length must match the type
				// exactly. On a mismatch nothing is written, the property keeps its old payload,
				// and the caller logs the failure.
				if(values.size() != components(t)) return false;
				Stream &stream = value_end(pool);
				property.payload = stream.tell();
				property.is_inline = false;
				write_raw(stream, values);
				return true;
			}
			return false;
		}

	} // namespace

	/*
	 */
	bool Usd::write_property(Property &property, const String &value) {
		// Stores one text value. Tokens, asset paths and strings fit in the payload itself as a
		// table index, while a payload property keeps its index in the stream and an offset in the
		// property.
		PELK_ASSERT(property.pool != nullptr, "Usd::write_property(): pool is null");
		Pool *p = property.pool;
		switch(property.type) {
			case PropertyTypeToken:
			case PropertyTypeAssetPath:
				property.is_inline = true;
				// The payload is an index into the token table here, but into the string table for
				// PropertyTypeString below. Mixing the two up would make a reader pick unrelated
				// text.
				property.payload = append_token(p, value);
				return true;
			case PropertyTypeString:
				property.is_inline = true;
				property.payload = append_string(p, value);
				return true;
			case PropertyTypePayload: {
				uint32_t index = append_string(p, value);
				Stream &stream = value_end(p);
				property.is_inline = false;
				property.payload = stream.tell();
				stream.writeu32(index);
				return true;
			}
			default:
				break;
		}
		Log::printf(Log::Error, "Usd::write_property(): can't write %s property\n", text_type_name(property.type));
		return false;
	}

	bool Usd::write_property_array(Property &property, const Array<String> &values) {
		PELK_ASSERT(property.pool != nullptr, "Usd::write_property_array(): pool is null");
		Pool *p = property.pool;
		uint32_t t = property.type;
		// List types begin with a list op byte in the stream and vector types do not. A type in
		// neither group can take at most one value, which goes through write_property(); no value
		// at all is written as an empty string.
		bool list = (t == PropertyTypeTokenListOp || t == PropertyTypeStringListOp || t == PropertyTypePathListOp || t == PropertyTypeReferenceListOp || t == PropertyTypePayloadListOp);
		bool vector = (t == PropertyTypeTokenVector || t == PropertyTypeStringVector || (property.is_array && (t == PropertyTypeToken || t == PropertyTypeAssetPath)));
		if(!list && !vector) {
			if(!property.is_array && values.size() == 0) return write_property(property, String());
			if(!property.is_array && values.size() == 1) return write_property(property, values[0]);
			Log::printf(Log::Error, "Usd::write_property_array(): can't write %s property\n", text_type_name(t));
			return false;
		}
		// indices first: the tables grow, the stream gets one run
		Array<uint32_t> indices(values.size());
		for(uint32_t i = 0; i < values.size(); i++) {
			if(t == PropertyTypeStringListOp || t == PropertyTypeStringVector || t == PropertyTypeReferenceListOp || t == PropertyTypePayloadListOp) indices[i] = append_string(p, values[i]);
			else if(t == PropertyTypePathListOp) {
				// Makes exactly one node per path, in the order of values, at the end of the node
				// table. Parse::connect() works out the same indices in advance and depends on
				// this.
				Node node;
				node.token = append_token(p, values[i]);
				p->nodes.append(node);
				indices[i] = p->nodes.size() - 1;
			} else indices[i] = append_token(p, values[i]);
		}
		Stream &stream = value_end(p);
		property.is_inline = false;
		property.payload = stream.tell();
		// The operation byte comes before the count, so the payload of a list type points at this
		// byte.
		if(list) stream.writeu8((uint8_t)property.list_op);
		stream.writeu64(values.size());
		for(uint32_t i = 0; i < values.size(); i++) {
			stream.writeu32(indices[i]);
			// A reference item is the string index followed by fixed fields, 4 + 4 + 8 + 8 + 8 =
			// 32 bytes in total. Asset and prim path are already joined in that one string by
			// parse_string().
			if(t == PropertyTypeReferenceListOp) {
				stream.writeu32(Maxu32);
				stream.writef64(0.0);
				stream.writef64(0.0);
				stream.writeu64(0);
			} else if(t == PropertyTypePayloadListOp) {
				stream.writeu32(0x7fffffff);
				// The size of a payload item depends on the pool version: 8 bytes below 8000 and
				// 24 from there on. Text layers get 7000 in create(), so theirs take 8.
				if(p->version >= 8000) {
					stream.writef64(0.0);
					stream.writef64(0.0);
				}
			}
		}
		return true;
	}

	template <class T> bool Usd::write_propertyi(Property &property, T value) {
		PELK_ASSERT(property.pool != nullptr, "Usd::write_propertyi(): pool is null");
		// Depends on the scalar number types lying together in the enum from Bool to Double. A new
		// scalar type outside that run would be refused here and in write_propertyf().
		if(property.type < PropertyTypeBool || property.type > PropertyTypeDouble) {
			Log::printf(Log::Error, "Usd::write_propertyi(): can't write %s property\n", text_type_name(property.type));
			return false;
		}
		property.is_inline = true;
		// Signed values are widened with their sign, so an int of -1 fills the payload with 64 one
		// bits, while an unsigned 4294967295 sets just the low 32.
		if constexpr(std::is_same<T, bool>::value) property.payload = (value) ? 1 : 0;
		else if constexpr(std::is_signed<T>::value) property.payload = (uint64_t)(int64_t)value;
		else property.payload = (uint64_t)value;
		return true;
	}

	template <class T> bool Usd::write_propertyf(Property &property, T value) {
		PELK_ASSERT(property.pool != nullptr, "Usd::write_propertyf(): pool is null");
		if(property.type < PropertyTypeBool || property.type > PropertyTypeDouble) {
			Log::printf(Log::Error, "Usd::write_propertyf(): can't write %s property\n", text_type_name(property.type));
			return false;
		}
		property.is_inline = true;
		// a half keeps its own bits, which is what the readers take from a Half
		if(property.type == PropertyTypeHalf) property.payload = (uint16_t)float16_t((float)value);
		else property.payload = float_bits((float)value);
		return true;
	}

	template <class T> bool Usd::write_property_arrayi(Property &property, const Array<T> &values) {
		PELK_ASSERT(property.pool != nullptr, "Usd::write_property_arrayi(): pool is null");
		uint32_t t = property.type;
		bool ret = false;
		// Arrays and tuples go to the stream, single numbers into the payload. An empty list is
		// written as zero, and two or more numbers for a scalar type match no branch and fail.
		if(t == PropertyTypeDoubleVector || property.is_array || text_is_tuple(t)) ret = write_numbers(property, values);
		else if(values.size() == 0) ret = write_propertyi<T>(property, T(0));
		else if(values.size() == 1) ret = write_propertyi<T>(property, values[0]);
		if(!ret) Log::printf(Log::Error, "Usd::write_property_arrayi(): can't write %s property\n", text_type_name(t));
		return ret;
	}

	template <class T> bool Usd::write_property_arrayf(Property &property, const Array<T> &values) {
		PELK_ASSERT(property.pool != nullptr, "Usd::write_property_arrayf(): pool is null");
		uint32_t t = property.type;
		bool ret = false;
		// Makes the same choice as write_property_arrayi(), but single values are narrowed to
		// float before they are stored.
		if(t == PropertyTypeDoubleVector || property.is_array || text_is_tuple(t)) ret = write_numbers(property, values);
		else if(values.size() == 0) ret = write_propertyf<float>(property, 0.0f);
		else if(values.size() == 1) ret = write_propertyf<float>(property, (float)values[0]);
		if(!ret) Log::printf(Log::Error, "Usd::write_property_arrayf(): can't write %s property\n", text_type_name(t));
		return ret;
	}

	// The template bodies live in this source file, so other source files can link just to the
	// types listed here. Using another element type elsewhere needs a line of its own.
	template bool Usd::write_propertyi<bool>(Property&, bool);
	template bool Usd::write_propertyi<int>(Property&, int);
	template bool Usd::write_propertyi<unsigned int>(Property&, unsigned int);
	template bool Usd::write_propertyi<unsigned long>(Property&, unsigned long);
	template bool Usd::write_propertyf<float16_t>(Property&, float16_t);
	template bool Usd::write_propertyf<float>(Property&, float);
	template bool Usd::write_propertyf<double>(Property&, double);
	template bool Usd::write_property_arrayi<int>(Property&, const Array<int>&);
	template bool Usd::write_property_arrayi<unsigned int>(Property&, const Array<unsigned int>&);
	template bool Usd::write_property_arrayi<unsigned long>(Property&, const Array<unsigned long>&);
	template bool Usd::write_property_arrayf<float16_t>(Property&, const Array<float16_t>&);
	template bool Usd::write_property_arrayf<float>(Property&, const Array<float>&);
	template bool Usd::write_property_arrayf<double>(Property&, const Array<double>&);

	/*
	 */
	uint32_t Usd::parse_name(const char *str, String &value) {
		// Reads a quoted or a plain name. The colon is passed as an extra character so that a name
		// with a namespace, such as xformOp:translate, stays in one piece; a dot is left unread,
		// and parse_attribute() looks for it to find its suffixes.
		uint32_t size = Parser::skipSpaces(str);
		if(str[size] == '"') return size + Parser::readString(str + size, value);
		return size + Parser::readName(str + size, value, ":");
	}

	uint32_t Usd::parse_string(const char *str, String &value) {
		// Accepts an asset path, a prim path, a quoted string or None. The result counts leading
		// spaces; if no form matches, value is empty and just the spaces are counted, which
		// parse_string_array() takes as the sign to stop.
		const char *s = str + Parser::skipSpaces(str);
		value.clear();
		if(*s == '@') {
			const char *e = strchr(s + 1, '@');
			// The subtraction below needs a valid end pointer, so this code relies on
			// Parser::error() leaving by exception, as do the similar checks that follow.
			if(e == nullptr) Parser::error("can't read '%c' to '%c' region\n", '@', '@');
			value.append(s + 1, (uint32_t)(e - s - 1));
			s = e + 1;
			// Looks ahead with a separate pointer, so s stays right behind the asset path if no
			// prim path follows. If one does, both are joined with a colon: @a.usd@</Model> gives
			// a.usd:/Model.
			const char *p = s + Parser::skipSpaces(s);
			if(*p == '<') {
				const char *q = strchr(p + 1, '>');
				if(q == nullptr) Parser::error("can't read '%c' to '%c' region\n", '<', '>');
				value += ':';
				value.append(p + 1, (uint32_t)(q - p - 1));
				s = q + 1;
			}
		} else if(*s == '<') {
			const char *q = strchr(s + 1, '>');
			if(q == nullptr) Parser::error("can't read '%c' to '%c' region\n", '<', '>');
			value.append(s + 1, (uint32_t)(q - s - 1));
			s = q + 1;
		} else if(begins(s, "\"\"\"")) {
			// Triple quotes are tested before the single quote, since the first two of the three
			// would otherwise read as an empty string. The text between them is taken as it
			// stands.
			const char *q = strstr(s + 3, "\"\"\"");
			if(q == nullptr) Parser::error("can't read string\n");
			value.append(s + 3, (uint32_t)(q - s - 3));
			s = q + 3;
		} else if(*s == '"') {
			s += Parser::readString(s, value);
		} else if(begins(s, "None")) {
			s += 4;
		}
		return (uint32_t)(s - str);
	}

	uint32_t Usd::parse_string_array(const char *str, Array<String> &values) {
		// Takes a bracketed list or a single value without brackets. Empty strings inside brackets
		// are kept, while a lone empty value or None gives an empty list, which
		// write_property_array() treats as an empty string for single-value types.
		values.clear();
		const char *s = str + Parser::skipSpaces(str);
		if(*s == '[') {
			s++;
			while(true) {
				s += Parser::skipSpaces(s);
				if(*s == 0) break;
				if(*s == ']') {
					s++;
					break;
				}
				if(*s == ',') {
					s++;
					continue;
				}
				String value;
				uint32_t size = parse_string(s, value);
				// No progress means that the text is not a string form. Leaving the loop avoids
				// running forever, and the caller goes on from the character that did not fit.
				if(size == 0 || Parser::skipSpaces(s) == size) break;
				s += size;
				values.append(value);
			}
		} else {
			String value;
			s += parse_string(s, value);
			if(!value.empty()) values.append(value);
		}
		return (uint32_t)(s - str);
	}

	uint32_t Usd::copy_property(const char *str, Property &property) {
		// Picks the element type from the property type, parses into an array of it and writes
		// that array. Even a single value travels as an array of one, so one path serves scalars,
		// tuples and arrays. property.type, is_array and pool must be set beforehand.
		uint32_t t = property.type;
		uint32_t size = 0;
		bool ret = false;
		switch(t) {
			case PropertyTypeString: case PropertyTypeToken: case PropertyTypeAssetPath:
			case PropertyTypeTokenListOp: case PropertyTypeStringListOp: case PropertyTypePathListOp: case PropertyTypeReferenceListOp:
			case PropertyTypePathVector: case PropertyTypeTokenVector: case PropertyTypePayload: case PropertyTypeStringVector: case PropertyTypePayloadListOp: {
				Array<String> values;
				size = parse_string_array(str, values);
				ret = write_property_array(property, values);
				break;
			}
			case PropertyTypeBool: case PropertyTypeInt: case PropertyTypeVector2i: case PropertyTypeVector3i: case PropertyTypeVector4i: {
				Array<int> values;
				size = parse_values(str, t, values, ToInt());
				ret = write_property_arrayi(property, values);
				break;
			}
			case PropertyTypeUInt: case PropertyTypeUChar: {
				Array<unsigned int> values;
				size = parse_values(str, t, values, ToUInt());
				ret = write_property_arrayi(property, values);
				break;
			}
			case PropertyTypeUInt64: {
				Array<unsigned long> values;
				size = parse_values(str, t, values, ToULong());
				ret = write_property_arrayi(property, values);
				break;
			}
			case PropertyTypeHalf: case PropertyTypeQuaternionh: case PropertyTypeVector2h: case PropertyTypeVector3h: case PropertyTypeVector4h: {
				Array<float16_t> values;
				size = parse_values(str, t, values, ToFloat());
				ret = write_property_arrayf(property, values);
				break;
			}
			case PropertyTypeFloat: case PropertyTypeQuaternionf: case PropertyTypeVector2f: case PropertyTypeVector3f: case PropertyTypeVector4f: {
				Array<float> values;
				size = parse_values(str, t, values, ToFloat());
				ret = write_property_arrayf(property, values);
				break;
			}
			case PropertyTypeDouble: case PropertyTypeMatrix2d: case PropertyTypeMatrix3d: case PropertyTypeMatrix4d: case PropertyTypeQuaterniond:
			case PropertyTypeVector2d: case PropertyTypeVector3d: case PropertyTypeVector4d: case PropertyTypeDoubleVector: {
				Array<double> values;
				size = parse_values(str, t, values, ToDouble());
				ret = write_property_arrayf(property, values);
				break;
			}
			default:
				Log::printf(Log::Error, "Usd::copy_property(): can't copy %s property\n", text_type_name(t));
				return 0;
		}
		if(!ret) Log::printf(Log::Error, "Usd::copy_property(): can't copy %s property\n", text_type_name(t));
		// Returned even if the value could not be written, so the parser moves past the text and
		// carries on. An unsupported type returns 0 above and leaves the value unread.
		return size;
	}

	/*
	 */
	struct Usd::Parse {
		// A target path together with the node from which it is looked up once the whole text has
		// been read.
		struct Connection {
			Usd *usd = nullptr;
			String path;
		};

		Usd *root = nullptr;
		Pool *pool = nullptr;
		References *references = nullptr;
		const char *text = nullptr;
		// The read position. Helpers return how many characters they used, and the caller adds
		// that here.
		const char *s = nullptr;
		// Start of the statement being read; create() works out the line of an error message from
		// it.
		const char *at = nullptr;
		// The node that receives new children, attributes and properties.
		Usd *current = nullptr;
		// Holds the nodes to return to, not the current one, so stack[depth - 1] is the node that
		// was current before the last push().
		Usd *stack[StackSize];
		uint32_t depth = 0;
		// Number of open dictionaries. Above zero, run() sends tokens to parse_dictionary().
		uint32_t dictionary = 0;
		// True between the parentheses of a metadata block, and still true inside a dictionary
		// opened there.
		bool metadata = false;
		String token;
		// Keyed by the index in the pool's node table whose usd pointer is to be filled in.
		Map<uint32_t, Connection> connections;
		Map<const char*, PropertyType> types;
		Map<const char*, PropertyType> dictionaries;
		Map<const char*, PropertyType> lists;
		Map<const char*, ListOp> ops;

		// Fills the keyword tables that pick a handler or a property type. In lists, just
		// references and payload have a type of their own; parse_metadata() treats other names
		// after an operation as string lists.
		Parse() {
			for(const NameType *it = usd_property_name_types; it->name; it++) types.append(it->name, it->type);
			dictionaries.append("dictionary", PropertyTypeDictionary);
			dictionaries.append("assetInfo", PropertyTypeDictionary);
			dictionaries.append("variants", PropertyTypeVariantSelectionMap);
			lists.append("references", PropertyTypeReferenceListOp);
			lists.append("payload", PropertyTypePayloadListOp);
			ops.append("add", ListOpAddedItems);
			ops.append("delete", ListOpDeletedItems);
			ops.append("reorder", ListOpOrderedItems);
			ops.append("prepend", ListOpPrependedItems);
			ops.append("append", ListOpAppendedItems);
		}

		void push(Usd *node) {
			// Checked before the write, as the stack has a fixed size and the nesting depth comes
			// from the input.
			if(depth >= StackSize) Parser::error("stack overflow\n");
			stack[depth++] = current;
			current = node;
		}
		void pop() {
			if(depth == 0) Parser::error("stack underflow\n");
			current = stack[--depth];
		}

		void reference(Usd *usd) {
			Reference &ref = references->append();
			// Resets the appended slot, so fields other than usd start from their defaults.
			ref = Reference();
			ref.usd = usd;
		}

		void children_storage(Usd *node) {
			// Takes a block of slots from the pool on first use. The capacity check makes repeated
			// calls harmless; without it a second call would start the array again at size 0.
			if(node->children.capacity() == 0) node->children.init(pool->usd.allocate(UsdCapacity), UsdCapacity, 0);
		}
		void attributes_storage(Usd *node) {
			if(node->attributes.capacity() == 0) node->attributes.init(pool->usd.allocate(UsdCapacity), UsdCapacity, 0);
		}

		void expect(char c) { s += Parser::expectSymbol(s, c); }
		char symbol() { return Parser::getSymbol(s); }

		Property new_property(PropertyType type) {
			Property ret;
			ret.type = type;
			ret.pool = pool;
			return ret;
		}

		void skip_blanks() {
			// Loops because comments, triple-quoted text and white space may follow one another in
			// any order. It is called between statements, so a triple-quoted block there counts as
			// a comment and not as a value.
			while(true) {
				s += Parser::skipSpaces(s);
				if(*s == '#') {
					while(*s && *s != '\n') s++;
					continue;
				}
				if(begins(s, "\"\"\"")) {
					const char *e = strstr(s + 3, "\"\"\"");
					if(e == nullptr) {
						// Moves the error position to the opening quotes, so the message points
						// there and not at the statement before.
						at = s;
						Parser::error("premature end of file\n");
					}
					s = e + 3;
					continue;
				}
				break;
			}
		}

		void unexpected() {
			Parser::error("unexpected \"%s\"\n", token.get());
		}

		// a dictionary node pushed as the current node and owned by the property
		void open_dictionary(Property &property, const String &n) {
			Usd *node = new Usd(TypeUnknown);
			node->name = n;
			property.name = n;
			property.dictionary = node;
			// Must come before push(), while current is still the parent. The caller's property
			// then gives up its pointer, so the node is not held by two properties.
			current->properties.append(property);
			property.dictionary = nullptr;
			push(node);
		}

		void parse_dictionary() {
			auto it = types.find(token.get());
			if(it) {
				Property property = new_property(it->data);
				// Type tokens are read up to a bracket, so float[] arrives as the token float with
				// s at the bracket.
				if(*s == '[') {
					s++;
					expect(']');
					property.is_array = true;
				}
				s += parse_name(s, property.name);
				if(symbol() == '=') {
					expect('=');
					s += copy_property(s, property);
				}
				current->properties.append(property);
			} else if(token == "dictionary") {
				Property property = new_property(PropertyTypeDictionary);
				String n;
				s += parse_name(s, n);
				expect('=');
				expect('{');
				open_dictionary(property, n);
				// One level deeper; the closing brace undoes this together with the matching
				// pop(). When the count is back at zero, run() returns to the metadata handler.
				dictionary++;
			} else if(token == "}") {
				pop();
				dictionary--;
			} else if(*s || !token.empty()) {
				unexpected();
			}
		}

		void parse_metadata() {
			// Takes one metadata entry of the current node: a list operation, a known dictionary,
			// a payload, the closing parenthesis or a plain name = value pair.
			auto op = ops.find(token.get());
			auto dict = dictionaries.find(token.get());
			if(op) {
				String n;
				s += Parser::readName(s, n);
				auto list = lists.find(n.get());
				// For prepend references the type becomes a reference list, while prepend
				// apiSchemas gives a string list with that name.
				Property property = new_property((list) ? list->data : PropertyTypeStringListOp);
				property.name = n;
				property.list_op = op->data;
				expect('=');
				Array<String> values;
				s += parse_string_array(s, values);
				write_property_array(property, values);
				current->properties.append(property);
				uint32_t t = property.type;
				// Nodes that name other layers or prims are collected here and resolved after
				// parsing, when the tree is complete.
				if(t == PropertyTypePathListOp || t == PropertyTypeReferenceListOp || t == PropertyTypePayload || t == PropertyTypePayloadListOp) reference(current);
			} else if(dict) {
				Property property = new_property(dict->data);
				String n = token;
				// The plain dictionary keyword is followed by the entry's name; for the other
				// keywords in the table the keyword itself is the name.
				if(token == "dictionary") s += parse_name(s, n);
				expect('=');
				expect('{');
				open_dictionary(property, n);
				// Set to 1 and not raised, since this handler runs just while the count is zero.
				dictionary = 1;
			} else if(token == "payload") {
				Property property = new_property(PropertyTypePayload);
				property.name = token;
				expect('=');
				if(symbol() == '[') {
					property.type = PropertyTypePayloadListOp;
					property.list_op = ListOpExplicitItems;
					Array<String> values;
					s += parse_string_array(s, values);
					write_property_array(property, values);
				} else {
					String value;
					s += parse_string(s, value);
					write_property(property, value);
				}
				current->properties.append(property);
				reference(current);
			} else if(token == ")") {
				pop();
				metadata = false;
			} else if(!token.empty()) {
				// The type is a token until the first characters of the value show otherwise; the
				// branches below change it before they write.
				Property property = new_property(PropertyTypeToken);
				property.name = token;
				expect('=');
				s += Parser::skipSpaces(s);
				char c = *s;
				if(c == '"' || c == '<' || c == '@') {
					String value;
					s += parse_string(s, value);
					write_property(property, value);
				} else if(begins(s, "true") || begins(s, "false")) {
					property.type = PropertyTypeBool;
					String value;
					s += Parser::readToken(s, value, "()[]{}=,");
					write_propertyi<bool>(property, value == "true");
				} else if(begins(s, "None")) {
					s += 4;
					write_property(property, String());
				} else if(Parser::isFloat(s)) {
					// Asked before isNumber(), because a value with a fraction that passes both
					// tests would otherwise be cut to an integer.
					property.type = PropertyTypeFloat;
					String value;
					s += Parser::readNumber(s, value);
					write_propertyf<float>(property, String::tof32(value.get()));
				} else if(Parser::isNumber(s)) {
					property.type = PropertyTypeInt;
					String value;
					s += Parser::readNumber(s, value);
					write_propertyi<int>(property, String::toi32(value.get(), 10));
				} else if(c == '{') {
					s++;
					property.type = PropertyTypeDictionary;
					open_dictionary(property, token);
					dictionary = 1;
					// Returns early because open_dictionary() has already added the property and
					// made the new node current. The append below would add it again, inside its
					// own dictionary.
					return;
				} else if(c == '[') {
					// Peeks past the bracket without moving s, as parse_string_array() needs to
					// see the bracket itself.
					const char *p = s + 1;
					p += Parser::skipSpaces(p);
					if(*p != '@' && *p != '"') {
						Parser::readToken(s, token, "(){}=,");
						unexpected();
					}
					property.type = PropertyTypeTokenVector;
					Array<String> values;
					s += parse_string_array(s, values);
					write_property_array(property, values);
				} else {
					Parser::readToken(s, token, "()[]{}=");
					unexpected();
				}
				current->properties.append(property);
				// Sub-layers are written as ordinary values but also name other files, so the node
				// is noted for later resolution.
				if(property.name == "subLayers") reference(current);
			}
		}

		void connect(const Array<String> &targets) {
			// Predicts the node indices that write_property_array() is about to create: with 10
			// nodes present, two targets get the keys 10 and 11. It therefore has to run right
			// before that call, with no node added in between.
			uint32_t first = pool->nodes.size();
			for(uint32_t i = 0; i < targets.size(); i++) {
				Connection connection;
				connection.usd = current;
				connection.path = targets[i];
				connections.append(first + i, connection);
			}
		}

		void parse_attribute(PropertyType type, VariabilityType variability) {
			Property property = new_property(type);
			String class_name = token;
			if(*s == '[') {
				s++;
				expect(']');
				property.is_array = true;
				class_name += "[]";
			}
			String n;
			s += parse_name(s, n);
			Usd *attribute = nullptr;
			// One attribute may be spread over several statements, such as a default value and a
			// separate .timeSamples line. Looking it up first collects them on one node.
			uint32_t index = current->findAttribute(n.get());
			if(index != Maxu32) attribute = current->attributes[index];
			else {
				attribute = new Usd(TypeAttribute);
				attribute->variability_type = variability;
				attribute->class_name = class_name;
				attribute->name = n;
				attribute->properties.reserve(1);
				attributes_storage(current);
				current->addAttribute(attribute, true);
			}
			if(*s == '.') {
				s++;
				String suffix;
				s += Parser::readName(s, suffix);
				if(suffix == "connect") {
					expect('=');
					Array<String> targets;
					s += parse_string_array(s, targets);
					connect(targets);
					property.type = PropertyTypePathListOp;
					property.list_op = ListOpExplicitItems;
					write_property_array(property, targets);
					attribute->properties.append(property);
				} else if(suffix == "timeSamples") {
					expect('=');
					expect('{');
					Array<double> times;
					Array<uint64_t> samples;
					while(true) {
						// Sample values are written to the stream as they are read, and their
						// packed forms are collected in an array. The table of samples can then be
						// written in one run afterwards.
						skip_blanks();
						if(*s == '}') {
							s++;
							break;
						}
						if(!Parser::isNumber(s)) {
							Parser::readToken(s, token, "()[]{}=,:");
							if(*s == 0) {
								at = s;
								Parser::error("premature end of file\n");
							}
							unexpected();
						}
						String value;
						s += Parser::readNumber(s, value);
						times.append(String::tof64(value.get()));
						expect(':');
						// Copies the declared type and array flag, so each sample is parsed like a
						// plain value of this attribute.
						Property sample = property;
						s += copy_property(s, sample);
						samples.append(create_property(sample));
						s += Parser::skipSpaces(s);
						if(*s == ',') s++;
					}
					Property rep = new_property(PropertyTypeDoubleVector);
					write_property_arrayf(rep, times);
					Stream &stream = *pool->stream;
					// The times are already in the stream by now, so the block below starts after
					// them. It holds the packed times, then the sample count and the packed
					// samples, in the order in which they were read.
					stream.seek(stream.getSize());
					Property value = property;
					value.type = PropertyTypeTimeSamples;
					value.is_inline = false;
					value.payload = stream.tell();
					stream.writei64(8);
					stream.writeu64(create_property(rep));
					stream.writei64(8);
					stream.writeu64(samples.size());
					if(samples.size()) stream.write(samples.get(), 8 * samples.size());
					attribute->properties.append(value);
				} else {
					token = suffix;
					unexpected();
				}
				return;
			}
			if(symbol() == '=') {
				expect('=');
				s += copy_property(s, property);
				attribute->properties.append(property);
			}
			// An asset attribute is noted even without a value. The parameter is tested and not
			// property.type, which the connect branch changes.
			if(type == PropertyTypeAssetPath) reference(attribute);
			if(symbol() == '(') {
				expect('(');
				// Metadata entries now land on the attribute; the closing parenthesis pops back to
				// the node that holds it.
				push(attribute);
				metadata = true;
			}
		}

		void parse_body() {
			VariabilityType variability = VariabilityTypeVarying;
			// Strips the qualifiers before the keyword lookups below, which need the real first
			// word. The last qualifier wins: custom uniform ends up as uniform.
			while(token == "uniform" || token == "custom") {
				variability = (token == "uniform") ? VariabilityTypeUniform : VariabilityTypeConfig;
				s += Parser::readName(s, token);
				s += Parser::skipSpaces(s);
			}
			auto op = ops.find(token.get());
			auto type = types.find(token.get());
			if(token == "def" || token == "over" || token == "class") {
				children_storage(current);
				// push() checks this too, but testing here fails before a node is allocated and
				// added to the tree.
				if(depth >= StackSize) Parser::error("stack overflow\n");
				Usd *prim = new Usd(TypePrimitive);
				prim->specifier_type = (token == "def") ? SpecifierTypeDef : (token == "over") ? SpecifierTypeOver : SpecifierTypeClass;
				current->addChild(prim, false);
				push(prim);
				if(symbol() != '"') s += Parser::readName(s, prim->class_name);
				if(symbol() == '"') s += Parser::readString(s, prim->name);
				dictionary = 0;
				metadata = false;
			} else if(op || token == "rel") {
				ListOp list_op = ListOpExplicitItems;
				if(op) {
					list_op = op->data;
					// After an operation word such as prepend, just rel is accepted, and the
					// targets then carry that operation. A bare rel counts as an explicit list.
					s += Parser::readToken(s, token, "()[]{}=");
					if(token != "rel") unexpected();
				}
				Usd *relationship = new Usd(TypeRelationship);
				relationship->variability_type = variability;
				relationship->properties.reserve(1);
				attributes_storage(current);
				current->addAttribute(relationship, true);
				s += parse_name(s, relationship->name);
				if(symbol() == '=') {
					expect('=');
					Array<String> targets;
					s += parse_string_array(s, targets);
					// Comes before write_property_array() for the reason given at connect().
					connect(targets);
					Property property = new_property(PropertyTypePathListOp);
					property.list_op = list_op;
					write_property_array(property, targets);
					relationship->properties.append(property);
				}
			} else if(type) {
				parse_attribute(type->data, variability);
			} else if(token == "(" && current->properties.size() == 0) {
				// Pushes the node onto itself, so the pop() at the closing parenthesis returns to
				// the same node and the depth stays balanced.
				push(current);
				metadata = true;
			} else if(token == "{" && current->attributes.size() == 0) {
				// Opening the body needs no push: the node became current when it was declared,
				// and the closing brace pops it.
				attributes_storage(current);
			} else if(token == "}") {
				pop();
			} else if(token == "variantSet") {
				if(depth >= StackSize) Parser::error("stack overflow\n");
				Usd *set = new Usd(TypeVariantSet);
				children_storage(current);
				current->addChild(set, false);
				push(set);
				String n;
				s += Parser::readString(s, n);
				// The name is kept half finished: a set called look becomes {look=}, and its
				// variants fill in the gap. The opening brace is consumed below, so one closing
				// brace ends the set.
				set->name = "{" + n + "=}";
				expect('=');
				expect('{');
			} else if(current->type == TypeVariantSet && !token.empty() && depth > 0) {
				// The node below the set on the stack is its owner. Variants are added there as
				// siblings of the set, not as children of it.
				Usd *holder = stack[depth - 1];
				if(depth >= StackSize) Parser::error("stack overflow\n");
				Usd *variant = new Usd(TypeVariant);
				children_storage(holder);
				holder->addChild(variant, false);
				String n = current->name;
				// Drops the closing brace, appends the variant and closes it again: {look=} with
				// the token red gives {look=red}.
				n.removeBack();
				n += token;
				n += '}';
				variant->name = n;
				push(variant);
			} else if(*s || !token.empty()) {
				unexpected();
			}
		}

		void run() {
			// The header must be read before the loop, as skip_blanks() would take the line for a
			// comment. Blanks and a carriage return are allowed before the line end.
			s = text;
			at = s;
			String number;
			s += Parser::readToken(s, token);
			s += Parser::readFloat(s, number);
			while(*s == ' ' || *s == '\t' || *s == '\r') s++;
			if(*s != '\n') Parser::error("expecting '%c'\n", '\n');
			s++;
			if(token != "#usda" || String::tof64(number.get()) < 1.0) {
				Log::printf(Log::Error, "Usd::create(): invalid header \"%s %s\"\n", token.get(), number.get());
				// The message is already logged, so a bool is thrown and create() cleans up
				// without logging a position.
				throw false;
			}
			root->type = TypePseudoRoot;
			current = root;
			while(true) {
				skip_blanks();
				if(*s == 0) break;
				at = s;
				// Variant names stand in quotes, and readString() takes them without the quotes.
				// Elsewhere the token ends at a bracket, a brace, a parenthesis or an equals sign.
				if(current->type == TypeVariantSet && *s == '"') s += Parser::readString(s, token);
				else s += Parser::readToken(s, token, "()[]{}=");
				s += Parser::skipSpaces(s);
				if(token.empty()) Parser::error("unexpected \"%c\"\n", *s);
				// Dictionaries come first because metadata stays true while one opened from a
				// metadata block is being read.
				if(dictionary > 0) parse_dictionary();
				else if(metadata) parse_metadata();
				else parse_body();
			}
			// Some scope was left open. Without this test a truncated text would pass as a
			// complete scene.
			if(metadata || dictionary || depth) Parser::error("premature end of file\n");
			// Targets may be defined further down in the text than the attributes that name them,
			// so the lookup waits until the tree is complete.
			for(auto it = connections.begin(); it; ++it) {
				if(it->key >= pool->nodes.size()) continue;
				pool->nodes[it->key].usd = it->data.usd->getChild(it->data.path.get());
			}
		}
	};

	/*
	 */
	bool Usd::create(const char *str, size_t size, bool owner) {
		ArrayStack<Reference, 1024> references;
		if(!create(str, size, owner, references)) return false;
		// Runs after a successful parse, once the list is full. The overload below leaves this
		// step to its caller, who supplies the list.
		create_references(String(), references);
		return true;
	}

	bool Usd::create(const char *str, size_t size, bool owner, References &references) {
		// The object is emptied before the input is checked, so a null text also drops the earlier
		// content.
		clear();
		if(str == nullptr) return false;
		PELK_ASSERT(!owner || size != 0, "Usd::create(): invalid size");
		if(Document::hasBom(str, size)) {
			String text;
			Document::convertBom(str, size, text);
			// The converted copy replaces the handed-over text, which is freed here. The second
			// call gets owner as false and copies the local string, which dies on return.
			if(owner) Allocator::free(str, size);
			return create(text.get(), text.size(), false, references);
		}
		size_t length = 0;
		Pool *p = new Pool();
		pool = p;
		p->version = 7000;
		if(owner) {
			p->source = const_cast<char*>(str);
			p->size = size;
			// An owned text is used in place without a copy and ends at the first zero byte or at
			// size, whichever comes first.
			length = strnlen(str, size);
		} else {
			length = (size) ? size : strlen(str);
			p->source = Document::copyText(str, length, p->size);
			if(p->source == nullptr) {
				delete p;
				// The pool pointer is reset before throwing, so the object does not keep the
				// deleted pool.
				pool = nullptr;
				throw std::bad_alloc();
			}
		}
		// slot blocks no larger than the text can fill
		p->usd.init(std::min<size_t>(UsdSize, length / 4 + UsdCapacity));
		Blob *blob = new Blob();
		// Fills the first four bytes, so stream offsets of real values start at 4 and none is
		// zero.
		blob->writeu32(0);
		p->stream = blob;
		Parse *parse = new Parse();
		parse->root = this;
		parse->pool = p;
		parse->references = &references;
		parse->text = p->source;
		try {
			// Three kinds of exception can end this call: a String with a message to log, a bool
			// that was already logged, and others such as a failed allocation, which are passed
			// on. The half-built tree is cleared in all three cases.
			parse->run();
		} catch(const String &message) {
			const char *text = p->source;
			const char *pos = parse->at;
			uint32_t line = 0;
			for(const char *c = text; c < pos; c++) {
				// Counts line ends before the failing statement, so the number is zero-based: an
				// error in the third line gives 2.
				if(*c == '\n') line++;
			}
			// The message quotes text held by the pool, so it is logged before clear().
			Document::logError("Usd", message, line, text, pos, text + length);
			delete parse;
			clear();
			return false;
		} catch(bool) {
			delete parse;
			clear();
			return false;
		} catch(...) {
			delete parse;
			clear();
			throw;
		}
		delete parse;
		return true;
	}

} // namespace Pelk
