/*
 * Tests the Fbx tree by building files in memory, loading them and comparing the tree as text. The
 * one-letter helpers encode properties, record() wraps them into a record with its children, and
 * binary() adds the file header and the closing null record. load() feeds the bytes to the reader,
 * save() returns what the writer makes of a tree, and dump() gives the text both sides are
 * compared by. Further tests cover text documents, tree editing and error messages, which LogLines
 * collects. Tests on sample files skip themselves when no sample folder is found.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkBlob.h>
#include <core/PelkLog.h>
#include <core/PelkSource.h>
#include <format/PelkFbx.h>

using Pelk::Fbx;
using NorvaneTest::LogLines;

namespace {

	// binary fixtures: records built in memory for either record width

	template <class Type> std::string raw(Type value) {
		// Copies the value's bytes in the host's order, so the fixtures are little-endian files on
		// a little-endian host.
		return std::string((const char*)&value, sizeof(Type));
	}

	// A property is one type letter followed by its value. S and R put a 32-bit length first, so
	// S("abc") takes 1 + 4 + 3 = 8 bytes, while I(1) takes 5. The tests below that patch lengths
	// count on these sizes.
	std::string S(const std::string &text) { return "S" + raw((uint32_t)text.size()) + text; }
	std::string R(const std::string &bytes) { return "R" + raw((uint32_t)bytes.size()) + bytes; }
	std::string I(int32_t value) { return "I" + raw(value); }
	std::string L(int64_t value) { return "L" + raw(value); }
	std::string D(double value) { return "D" + raw(value); }
	std::string F(float value) { return "F" + raw(value); }
	std::string Y(int16_t value) { return "Y" + raw(value); }
	std::string C(uint8_t value) { return "C" + raw(value); }
	std::string B(uint8_t value) { return "B" + raw(value); }

	std::string zip(const std::string &bytes) {
		Pelk::Blob src, dest;
		src.write(bytes.data(), bytes.size());
		src.seek(0);
		// The result is compared with the size before compression; the compressed size is that of
		// dest.
		EXPECT_EQ(src.encodeZip(dest), bytes.size());
		return std::string((const char*)dest.getData(), dest.getSize());
	}

	/// Array property of code ('i', 'd', ...) with raw or zlib-compressed elements.
	template <class Type> std::string A(char code, const std::vector<Type> &values, bool compress = false) {
		// After the letter come three 32-bit numbers: the element count, 0 or 1 for compression,
		// and the stored size in bytes. Seven raw int32 values thus take 13 + 28 = 41 bytes. The
		// count stays that of the elements even when the stored bytes are compressed.
		std::string bytes((const char*)values.data(), values.size() * sizeof(Type));
		std::string stored = (compress) ? zip(bytes) : bytes;
		return std::string(1, code) + raw((uint32_t)values.size()) + raw((uint32_t)compress) + raw((uint32_t)stored.size()) + stored;
	}

	// A record before encoding. Its properties are already encoded by the helpers above, so a test
	// can put malformed bytes here. The name has to stay below 256 bytes, since record() writes
	// its length as a single byte.
	struct Node {
		std::string name;
		std::vector<std::string> properties;
		std::vector<Node> children;
		bool list = false;		// a nested list (null record) even without children
	};

	// The offset is where this record starts in the file. It is needed because a record stores its
	// end as a position in the file, not as a length, and so do its children, which are encoded
	// with the position reached so far.
	std::string record(const Node &node, uint32_t version, size_t offset) {
		bool wide = (version >= 7500);
		// Three numbers and the name's length byte make the header: 3 * 8 + 1 = 25 bytes from
		// version 7500 on, 3 * 4 + 1 = 13 before.
		size_t header = (wide) ? 25 : 13;
		std::string props;
		for(const std::string &p : node.properties) props += p;
		// For "Node" with I(1), placed at 27 in a wide file, this is 27 + 25 + 4 + 5 = 61, which
		// is also the end offset as long as nothing is nested.
		size_t position = offset + header + node.name.size() + props.size();
		std::string nested;
		if(!node.children.empty() || node.list) {
			for(const Node &child : node.children) {
				std::string r = record(child, version, position);
				nested += r;
				position += r.size();
			}
			// A nested list is closed by a header of zeros, and this null record counts towards
			// the parent's end offset. A record without a list gets none.
			nested += std::string(header, '\0');
			position += header;
		}
		std::string ret;
		if(wide) ret = raw((uint64_t)position) + raw((uint64_t)node.properties.size()) + raw((uint64_t)props.size());
		else ret = raw((uint32_t)position) + raw((uint32_t)node.properties.size()) + raw((uint32_t)props.size());
		return ret + (char)node.name.size() + node.name + props + nested;
	}

	std::string binary_header(uint32_t version) {
		// The length is given because the text holds zeros, at which a plain C string would end.
		// With the version the header takes 23 + 4 = 27 bytes, hence the 27 in the tests that
		// patch the first record.
		return std::string("Kaydara FBX Binary  \0\x1a\0", 23) + raw(version);
	}

	/// A file of top-level records, ended by a null record unless told otherwise.
	std::string binary(const std::vector<Node> &nodes, uint32_t version, bool terminate = true) {
		std::string ret = binary_header(version);
		// The size reached so far is the file position of the next record.
		for(const Node &node : nodes) ret += record(node, version, ret.size());
		if(terminate) ret += std::string((version >= 7500) ? 25 : 13, '\0');
		return ret;
	}

	bool load(Fbx &fbx, const std::string &bytes) {
		Pelk::Source source((const uint8_t*)bytes.data(), bytes.size());
		return fbx.load(source);
	}

	template <class Type> std::vector<Type> vec(const Pelk::Array<Type> &array) {
		return std::vector<Type>(array.get(), array.get() + array.size());
	}

	std::string hex(const uint8_t *data, size_t size) {
		static const char digits[] = "0123456789abcdef";
		std::string ret;
		for(size_t i = 0; i < size; i++) {
			ret += digits[data[i] >> 4];
			ret += digits[data[i] & 15];
		}
		return ret;
	}

	std::string number(double value) {
		char buffer[64];
		// Seventeen digits tell any two doubles apart, so equal texts mean equal values. They also
		// show the rounding: 1e300 prints as 1.0000000000000001e+300.
		snprintf(buffer, sizeof(buffer), "%.17g", value);
		return buffer;
	}

	/// The tree as text: names, property types and values, arrays decoded.
	void dump(const Fbx &node, std::string &out, uint32_t depth = 0) {
		// The text is built from pointer and size, so that a zero inside a name or a string does
		// not cut it short.
		out += std::string(depth, ' ') + std::string(node.getName().get(), node.getName().size()) + ":";
		for(uint32_t i = 0; i < node.getNumProperties(); i++) {
			out += std::string(" ") + node.getPropertyTypeName(i) + "=";
			if(node.isPropertyString(i)) {
				out += std::string(node.getPropertyString(i).get(), node.getPropertyString(i).size());
			} else if(node.isPropertyData(i)) {
				out += hex(node.getPropertyData(i), node.getPropertyDataSize(i));
			} else if(node.isPropertyNumber(i)) {
				// Shows the value both as a double and as a 64-bit integer, so the dump covers the
				// conversion too: -2.5 gives "-2.5/-2".
				out += number(node.getPropertyNumberf64(i)) + "/" + std::to_string(node.getPropertyNumberi64(i));
			} else if(node.getPropertyType(i) == Fbx::TypeArrayb8) {
				// Shows the payload as it is stored, without going through getPropertyArray() as
				// the other array types do.
				out += hex(node.getProperty(i).data.get(), node.getProperty(i).data.size());
			} else if(node.getPropertyType(i) == Fbx::TypeArrayu8) {
				Pelk::Array<uint8_t> values;
				node.getPropertyArray(i, values);
				out += hex(values.get(), values.size());
			} else {
				// The remaining array types are read as doubles, which hold integers exactly up to
				// 2^53. The number of elements delivered has to match the declared size.
				Pelk::Array<double> values;
				EXPECT_EQ(node.getPropertyArray(i, values), node.getPropertyArraySize(i));
				for(double v : values) out += number(v) + ",";
			}
		}
		out += "\n";
		// Recurses once per level, which is fine for the trees of this document that are dumped;
		// the one with 100000 levels is not.
		for(const Fbx *child : node.getChildren()) dump(*child, out, depth + 1);
	}

	std::string dump(const Fbx &node) {
		std::string ret;
		dump(node, ret);
		return ret;
	}

	std::string save(const Fbx &fbx, bool compress) {
		Pelk::Blob blob;
		EXPECT_TRUE(fbx.save(blob, compress));
		return std::string((const char*)blob.getData(), blob.getSize());
	}

	// a small tree with every property kind, nesting and an empty nested list
	std::vector<Node> sample_tree() {
		// Geometry's name string holds a zero and a byte 1 between its two parts, 4 + 2 + 8 = 14
		// bytes. Model has an empty nested list and Takes has none, a difference of the file that
		// the dump does not show. The FBXVersion value is plain data and stays 7400 even when the
		// tree is encoded as 7500.
		Node objects = { "Objects", {}, {
			{ "Geometry", { L(1234567890123), S(std::string("Cube\0\x01Geometry", 14)), S("Mesh") }, {
				{ "Vertices", { A<double>('d', { 0.5, -1.0, 2.25, 1e300 }) }, {} },
				{ "PolygonVertexIndex", { A<int32_t>('i', { 0, 1, 2, -4, 7, 8, -10 }, true) }, {} },
				{ "Flags", { A<uint8_t>('c', { 1, 2, 255 }), A<uint8_t>('b', { 0, 1 }), A<int64_t>('l', { -5, 1ll << 40 }), A<float>('f', { 1.5f }) }, {} },
			} },
			{ "Model", { I(-7), Y(-300), C(200), B(1), F(0.25f), D(-2.5), R(std::string("\0\xff\x10", 3)) }, {}, true },
		} };
		return { { "FBXHeaderExtension", { I(1003) }, { { "FBXVersion", { I(7400) }, {} } } }, objects, { "Takes", {}, {} } };
	}

	/// Temporary file path of this test process.
	std::string temp_path(const char *name) {
		// The process id keeps test processes that run at the same time from writing to the same
		// file.
		return std::string(testing::TempDir()) + "TestFbx." + std::to_string(getpid()) + "." + name;
	}

	/// Folder of the sample files of the peer reader's test models, or empty.
	std::string samples() {
		// Both end with a slash because the tests append the file name directly. The first
		// readable folder is taken; an empty result makes the sample tests skip.
		static const char *dirs[] = { "/usr/share/assimp/models/FBX/", "/usr/share/assimp-testmodels/models/FBX/" };
		for(const char *dir : dirs) {
			if(access(dir, R_OK) == 0) return dir;
		}
		return std::string();
	}

	/// Input stream that can neither seek nor tell its size.
	class PipeStream : public Pelk::Stream {
	public:
		Stream *move() override { return nullptr; }
		bool isOpened() const override { return true; }
		bool isMapped() const override { return false; }
		bool isAvailable() const override { return false; }
		size_t getSize() const override { return written.size(); }
		const Pelk::String &getName() const override { return Pelk::String::null; }
		size_t tell() override { return written.size(); }
		// Seeking is refused while write() goes on accepting bytes, so a save gets as far as the
		// first place where it has to go back.
		bool seek(size_t) override { return false; }
		bool seekBack(size_t) override { return false; }
		bool seekCur(int64_t) override { return false; }
		const uint8_t *getData() const override { return nullptr; }
		size_t read(void*, size_t) override { return 0; }
		size_t write(const void *src, size_t size) override {
			written.append((const char*)src, size);
			return size;
		}
		bool flush() override { return true; }

		std::string written;
	};

	/// Reads a text through small pieces, without mapping.
	class ChunkStream : public Pelk::Stream {
	public:
		explicit ChunkStream(const std::string &text) : text(text) {}
		Stream *move() override { return nullptr; }
		bool isOpened() const override { return true; }
		bool isMapped() const override { return false; }
		bool isAvailable() const override { return (position < text.size()); }
		// A size of 0 stands for an unknown one, and seek() fails along with it.
		size_t getSize() const override { return (sized) ? text.size() : 0; }
		const Pelk::String &getName() const override { return Pelk::String::null; }
		size_t tell() override { return position; }
		bool seek(size_t offset) override {
			if(offset > text.size() || !sized) return false;
			position = offset;
			return true;
		}
		// An offset larger than the text wraps around to a huge position, which seek() rejects.
		// The same holds for seekCur() when a negative offset leads before the start.
		bool seekBack(size_t offset) override { return seek(text.size() - offset); }
		bool seekCur(int64_t offset) override { return seek(position + offset); }
		const uint8_t *getData() const override { return nullptr; }
		size_t read(void *dest, size_t size) override {
			size_t num = text.size() - position;
			if(num > size) num = size;
			// At most seven bytes come back at a time, so even one 8-byte field takes two reads
			// and a reader has to go on after a short one. At the end of the text the result is 0.
			if(num > 7) num = 7;
			memcpy(dest, text.data() + position, num);
			position += num;
			return num;
		}
		size_t write(const void*, size_t) override { return 0; }
		bool flush() override { return true; }

		std::string text;
		size_t position = 0;
		bool sized = true;		// else it can neither tell its size nor seek
	};

} // namespace

/*****************************************************************************\
 *
 * Binary documents
 *
\*****************************************************************************/

TEST(Fbx, RecordWidthsGiveEqualTrees) {
	// One tree is encoded with 13-byte and with 25-byte headers. The dump contains neither the
	// version nor any offset, so the two texts must be equal.
	std::vector<Node> tree = sample_tree();
	Fbx narrow, wide;
	ASSERT_TRUE(load(narrow, binary(tree, 7400)));
	ASSERT_TRUE(load(wide, binary(tree, 7500)));
	std::string text = dump(wide);
	EXPECT_EQ(dump(narrow), text);
	// The pairs show how numbers convert: the float 0.25 is 0 as an integer and -2.5 is -2. The
	// byte 200 stays unsigned, and the compressed index array reads like a raw one.
	EXPECT_EQ(text,
		":\n"
		" FBXHeaderExtension: Numberi32=1003/1003\n"
		"  FBXVersion: Numberi32=7400/7400\n"
		" Objects:\n"
		"  Geometry: Numberi64=1234567890123/1234567890123 String=Cube" + std::string(1, '\0') + "\x01Geometry String=Mesh\n"
		"   Vertices: Arrayf64=0.5,-1,2.25,1.0000000000000001e+300,\n"
		"   PolygonVertexIndex: Arrayi32=0,1,2,-4,7,8,-10,\n"
		"   Flags: Arrayu8=0102ff Arrayb8=0001 Arrayi64=-5,1099511627776, Arrayf32=1.5,\n"
		"  Model: Numberi32=-7/-7 Numberi16=-300/-300 Numberu8=200/200 Numberb8=1/1 Numberf32=0.25/0 Numberf64=-2.5/-2 Data=00ff10\n"
		" Takes:\n");
	// names and strings may hold any byte
	EXPECT_EQ(wide.getChild("Objects")->getChild(0u)->getPropertyString(1).size(), 14u);

	// the reader stops at the top-level null record: a footer or anything else may follow
	Fbx tail;
	// The same object is loaded again and again from here on. Equal dumps show that a load
	// replaces the old tree instead of adding to it.
	EXPECT_TRUE(load(tail, binary(tree, 7500) + "garbage that is no record"));
	EXPECT_EQ(dump(tail), text);
	// a file may also just end at depth 0
	EXPECT_TRUE(load(tail, binary(tree, 7500, false)));
	EXPECT_EQ(dump(tail), text);
	// through streams that are not mapped and read in small pieces, of known size or not
	for(bool sized : { true, false }) {
		ChunkStream chunks(binary(tree, 7400));
		chunks.sized = sized;
		EXPECT_TRUE(tail.load(chunks)) << sized;
		EXPECT_EQ(dump(tail), text) << sized;
		// a stream of unknown size holds what it holds: sizes beyond fail as in a file
		ChunkStream broken(binary({ { "A", { "S" + raw(1000u) + "abc" }, {} } }, 7500));
		broken.sized = sized;
		LogLines log;
		EXPECT_FALSE(tail.load(broken)) << sized;
		// 83 is the code of 'S'. The string claims 1000 bytes and has 3, which a stream without a
		// size can reveal only by running out of data.
		EXPECT_EQ(log.lines, std::vector<std::string>{ "Fbx::load(): can't read 83 property\n" }) << sized;
	}
}

TEST(Fbx, CompressedArraysStayCompressed) {
	std::vector<int32_t> values;
	// The values repeat every 17 elements, from -8 to 8, so the 4000 bytes compress well.
	for(int32_t i = 0; i < 1000; i++) values.push_back(i % 17 - 8);
	// Compressed from the same bytes as the fixture below, so the property's payload can be
	// compared with it byte for byte.
	std::string stored = zip(std::string((const char*)values.data(), values.size() * 4));
	Fbx fbx;
	ASSERT_TRUE(load(fbx, binary({ { "Index", { A<int32_t>('i', values, true) }, {} } }, 7500)));
	const Fbx *node = fbx.getChild("Index");
	ASSERT_NE(node, nullptr);
	const Fbx::Property &property = node->getProperty(0);
	EXPECT_NE(property.encoding, 0);
	EXPECT_EQ(std::string((const char*)property.data.get(), property.data.size()), stored);
	EXPECT_EQ(node->getPropertyArraySize(0), 1000u);
	Pelk::Array<int32_t> i32;
	ASSERT_EQ(node->getPropertyArray(0, i32), 1000u);
	EXPECT_EQ(vec(i32), values);
	// decoded again on every call, and still compressed afterwards
	Pelk::Array<double> f64;
	ASSERT_EQ(fbx.getPropertyArray("Index", 0, f64), 1000u);
	EXPECT_EQ(f64[999], (double)values[999]);
	EXPECT_EQ(property.data.size(), stored.size());
	// saved as it came
	Fbx again;
	// Saving without compression leaves a payload alone that is already compressed, so the
	// encoding survives the round trip.
	ASSERT_TRUE(load(again, save(fbx, false)));
	EXPECT_NE(again.getChild("Index")->getProperty(0).encoding, 0);
	EXPECT_EQ(dump(again), dump(fbx));
}

TEST(Fbx, ArrayGettersConvert) {
	Fbx node;
	const double f64[] = { 2.9, -2.9, 1e30, -1e30, NAN, 300.0 };
	const int64_t i64[] = { 0x123456789, -1, 255 };
	const uint8_t u8[] = { 7, 200 };
	// The third argument is the compressed size in bytes; 0 means the elements are raw. The
	// properties get the indices 0 to 3 in the order they are added.
	node.addProperty(f64, 6, 0);
	node.addProperty(i64, 3, 0);
	node.addProperty(u8, 2, 0);
	node.addProperty((int32_t)5);
	Pelk::Array<int32_t> i32;
	Pelk::Array<int64_t> l64;
	Pelk::Array<uint8_t> b8;
	Pelk::Array<float> f32;
	// floats truncate toward zero and saturate at the limits of the result, NaN gives 0
	ASSERT_EQ(node.getPropertyArray(0, i32), 6u);
	EXPECT_EQ(vec(i32), (std::vector<int32_t>{ 2, -2, INT32_MAX, INT32_MIN, 0, 300 }));
	ASSERT_EQ(node.getPropertyArray(0, b8), 6u);
	// Saturation follows truncation: -2.9 becomes -2 and then 0, and both 1e30 and 300 end at 255.
	EXPECT_EQ(vec(b8), (std::vector<uint8_t>{ 2, 0, 255, 0, 0, 255 }));
	ASSERT_EQ(node.getPropertyArray(0, l64), 6u);
	EXPECT_EQ(l64[2], INT64_MAX);
	// integers keep their low bits
	ASSERT_EQ(node.getPropertyArray(1, i32), 3u);
	// 0x123456789 needs 33 bits; its low 32 are 0x23456789 and its low 8, in the byte case below,
	// 0x89. Integers are cut where floats saturate, so -1 becomes 0xff there and not 0.
	EXPECT_EQ(vec(i32), (std::vector<int32_t>{ 0x23456789, -1, 255 }));
	ASSERT_EQ(node.getPropertyArray(1, b8), 3u);
	EXPECT_EQ(vec(b8), (std::vector<uint8_t>{ 0x89, 0xff, 0xff }));
	ASSERT_EQ(node.getPropertyArray(1, f32), 3u);
	EXPECT_EQ(f32[0], (float)0x123456789);
	// u8 arrays are read by the u8 getter only; scalars by none
	EXPECT_EQ(node.getPropertyArray(2, b8), 2u);
	EXPECT_EQ(node.getPropertyArray(2, i32), 0u);
	EXPECT_EQ(node.getPropertyArray(3, i32), 0u);
	EXPECT_EQ(node.getPropertyArraySize(3), 0u);

	// a stream that inflates to another length than its elements fails on access
	std::string four = zip(std::string(16, '\1'));
	std::string five = zip(std::string(20, '\1'));
	// Sixteen bytes are four int32 values but five are declared; the next property has twenty
	// bytes for four declared values. Too little and too much data have to fail alike, as does the
	// third payload, which does not inflate.
	node.addProperty((const int32_t*)four.data(), 5, (uint32_t)four.size());
	node.addProperty((const int32_t*)five.data(), 4, (uint32_t)five.size());
	node.addProperty((const int32_t*)"\x78\x9c\xff\xff", 4, 4);
	for(uint32_t index : { 4u, 5u, 6u }) {
		LogLines log;
		EXPECT_EQ(node.getPropertyArray(index, i32), 0u) << index;
		EXPECT_EQ(i32.size(), 0u);
		ASSERT_FALSE(log.lines.empty());
		// Only the last line is compared, and -3 is zlib's Z_DATA_ERROR. The array is left empty,
		// although earlier calls had filled it.
		EXPECT_EQ(log.lines.back(), "Fbx::getProperty(): can't uncompress data -3\n");
	}
}

TEST(Fbx, NumberGetters) {
	Fbx node("Node");
	node.addProperty(2.9);
	node.addProperty(-2.9);
	node.addProperty(1e100);
	node.addProperty((float)NAN);
	node.addProperty((int64_t)0x1234567890);
	node.addProperty((int16_t)-2);
	node.addProperty((uint8_t)250);
	node.addProperty("text");
	node.addProperty("\x01\x02", 2);
	// Index 3 is left out because it is NaN, which never equals itself; its integer value is
	// checked after the loop. Compare the indices 1 and 5 as bytes: the double -2.9 saturates to
	// 0, while the int16 -2 keeps its low bits, 0xfe. Strings and data read as 0.
	struct { uint32_t index; int32_t i32; int64_t i64; uint8_t u8; double f64; } cases[] = {
		{ 0, 2, 2, 2, 2.9 },
		{ 1, -2, -2, 0, -2.9 },
		{ 2, INT32_MAX, INT64_MAX, 255, 1e100 },
		{ 4, 0x34567890, 0x1234567890, 0x90, (double)0x1234567890 },
		{ 5, -2, -2, 0xfe, -2.0 },
		{ 6, 250, 250, 250, 250.0 },
		{ 7, 0, 0, 0, 0.0 },
		{ 8, 0, 0, 0, 0.0 },
	};
	for(const auto &c : cases) {
		EXPECT_EQ(node.getPropertyNumberi32(c.index), c.i32) << c.index;
		EXPECT_EQ(node.getPropertyNumberi64(c.index), c.i64) << c.index;
		EXPECT_EQ(node.getPropertyNumberu8(c.index), c.u8) << c.index;
		EXPECT_EQ(node.getPropertyNumberf64(c.index), c.f64) << c.index;
	}
	EXPECT_EQ(node.getPropertyNumberi64(3), 0);
	EXPECT_EQ(node.getPropertyNumberf32(0), 2.9f);
	EXPECT_EQ(node.getPropertyString(8), "");
	EXPECT_EQ(node.getPropertyString(7), "text");
	EXPECT_EQ(node.getPropertyDataSize(7), 0u);
	EXPECT_EQ(node.getPropertyDataSize(8), 2u);
	Pelk::Blob blob;
	EXPECT_TRUE(node.getPropertyData(8, blob));
	EXPECT_EQ(blob.getSize(), 2u);
	EXPECT_FALSE(node.getPropertyData(7, blob));

	// by name: a missing child or property index gives the empty value
	Fbx root;
	// Two children share the name "Node", and the first one, without properties, is found. The
	// search does not go on to the second for want of a property, so the value is 0 until the
	// empty child is deleted, which also takes it out of root.
	Fbx *empty = new Fbx(&root, "Node");
	root.addChild(&node);
	EXPECT_EQ(root.getPropertyNumberi32("Node", 0), 0);
	delete empty;
	EXPECT_EQ(root.getPropertyNumberi32("Node", 0), 2);
	EXPECT_EQ(root.getPropertyNumberf64("Node", 1), -2.9);
	EXPECT_EQ(root.getPropertyNumberi64("Node", 9), 0);
	EXPECT_EQ(root.getPropertyString("Node", 7), "text");
	EXPECT_EQ(root.getPropertyString("None", 7), "");
	// Starts with three elements, so the size of 0 afterwards shows that a failed call clears the
	// array.
	Pelk::Array<double> values(3);
	EXPECT_EQ(root.getPropertyArray("None", 0, values), 0u);
	EXPECT_EQ(values.size(), 0u);
	// This node lives on the stack. It has to leave root before root, which is destroyed first,
	// deletes its children.
	node.setParent(nullptr);
}

TEST(Fbx, BadBinaryInputs) {
	std::string head = binary_header(7500);
	// one record whose end offset field is patched
	auto with_end = [](uint64_t end) {
		std::string file = binary({ { "Node", { I(1) }, {} } }, 7500);
		// The end offset is the first field of the first record, right behind the 27-byte file
		// header.
		memcpy(&file[27], &end, 8);
		return file;
	};
	// a nested record whose parent's null record is missing at the end of the file
	std::string unfinished = binary({ { "Parent", {}, { { "Child", { I(1) }, {} } } } }, 7500, false);
	// Cuts off the parent's null record, the last 25 bytes. The end offset is then set to the new
	// file size, so the record header passes its checks and the failure comes from the missing
	// null record alone.
	unfinished.resize(unfinished.size() - 25);
	uint64_t unfinished_end = unfinished.size();
	memcpy(&unfinished[27], &unfinished_end, 8);
	// the parent claims 5 bytes more than its children and null record take
	std::string longer = binary({ { "Parent", {}, { { "Child", { I(1) }, {} } } } }, 7500, false);
	// The parent's end moves five bytes beyond its null record, and five filler bytes take that
	// room. The null record thus arrives before the place the parent claims to end at.
	uint64_t longer_end = longer.size() + 5;
	memcpy(&longer[27], &longer_end, 8);
	longer += std::string(5, 'x') + std::string(25, '\0');
	std::string huge_count = binary({ { "Node", { I(1) }, {} } }, 7500);
	uint64_t count = 1ull << 40;
	// The property count is the second 8-byte field of the record header.
	memcpy(&huge_count[27 + 8], &count, 8);
	// 0xFFFFFFFF elements over 10 bytes, raw and compressed
	std::string array_header = std::string("i") + raw(0xffffffffu);
	// The elements would take 4 * 0xFFFFFFFF = 17179869180 bytes. Ten raw bytes clearly fall
	// short, and deflate expands by about 1032 to 1 at best, so ten compressed bytes cannot hold
	// more than about 10 kB.
	std::string raw_array = binary({ { "A", { array_header + raw(0u) + raw(10u) + std::string(10, '\1') }, {} } }, 7500);
	std::string zip_array = binary({ { "A", { array_header + raw(1u) + raw(10u) + std::string(10, '\1') }, {} } }, 7500);
	std::string long_string = binary({ { "A", { "S" + raw(1000u) + "abc" }, {} } }, 7500);
	std::string unknown = binary({ { "A", { "Z" + std::string(12, '\0') }, {} } }, 7500);
	std::string unknown_low = binary({ { "A", { "A" + raw(1u) }, {} } }, 7500);

	// Messages give a property's letter as a decimal number: 83 is 'S', 105 'i', 90 'Z' and 65
	// 'A'. A case has to produce exactly its one line, so a second message from a later step fails
	// the test as well.
	struct { const char *what; std::string bytes; const char *line; } cases[] = {
		{ "zeros of the header became spaces", std::string("Kaydara FBX Binary   \x1a\x1c\x1c\x1c\x1c\x1c") + std::string(40, 'x'), "Fbx::load(): can't read header\n" },
		{ "text with another first word", "; OBJ file exported by hand, nothing else here", "Fbx::load(): can't read header\n" },
		{ "text starting with a blank", " ; FBX 7.4.0 project file, with a blank first", "Fbx::load(): can't read header\n" },
		{ "another header", std::string("Kaydara FBX Binary\0\x1a\0", 21) + raw(7400u), "Fbx::load(): invalid header \"Kaydara FBX Binary\"\n" },
		{ "no magic", std::string("Kaydara FBX Binary  \0\x1a", 22), "Fbx::load(): can't read magic\n" },
		{ "magic 27", std::string("Kaydara FBX Binary  \0\x1b\0", 23) + raw(7400u), "Fbx::load(): invalid magic 0x1b\n" },
		{ "no version", std::string("Kaydara FBX Binary  \0\x1a\0\x4c\x1d", 25), "Fbx::load(): can't read version\n" },
		{ "short record header", head + std::string(10, '\1'), "Fbx::load(): can't read node\n" },
		{ "end offset backwards", with_end(5), "Fbx::load(): can't read node\n" },
		{ "end offset past the file", with_end(1 << 20), "Fbx::load(): can't read node\n" },
		{ "property count of 2^40", huge_count, "Fbx::load(): can't read node\n" },
		{ "raw array larger than its record", raw_array, "Fbx::load(): can't read 105 property\n" },
		{ "compressed array larger than deflate makes", zip_array, "Fbx::load(): can't read 105 property\n" },
		{ "string larger than its record", long_string, "Fbx::load(): can't read 83 property\n" },
		{ "unknown array code", unknown, "Fbx::load(): unknown property type 90\n" },
		{ "unknown scalar code", unknown_low, "Fbx::load(): unknown property type 65\n" },
		{ "null record before the end offset", longer, "Fbx::load(): stack underflow 1\n" },
		{ "file ends inside a record", unfinished, "Fbx::load(): premature end of file\n" },
	};
	for(const auto &c : cases) {
		LogLines log;
		Fbx fbx;
		EXPECT_FALSE(load(fbx, c.bytes)) << c.what;
		// A load that fails halfway leaves no partial tree behind.
		EXPECT_EQ(fbx.getNumChildren(), 0u) << c.what;
		EXPECT_EQ(log.lines, std::vector<std::string>{ c.line }) << c.what;
	}

	// a property list length that disagrees with the properties fails without a message
	std::string disagree = binary({ { "Node", { I(1) }, {}, true } }, 7500);
	// I(1) takes five bytes, so the list is declared one byte short. The length is the third
	// 8-byte field of the header, hence the 16 below.
	uint64_t length = 4;
	memcpy(&disagree[27 + 16], &length, 8);
	LogLines log;
	Fbx fbx;
	EXPECT_FALSE(load(fbx, disagree));
	EXPECT_EQ(fbx.getNumChildren(), 0u);
	EXPECT_TRUE(log.lines.empty());
}

TEST(Fbx, NestingLimit) {
	// levels nested records named "L", each with a nested list: the 14-byte
	// record starts first, then the 13-byte null records
	auto nested = [](uint32_t levels) {
		std::string ret = binary_header(7400);
		// With two levels the records start at 27 and 41 and the null records at 55, 68 and 81.
		// Record 0 ends at 27 + 28 + 26 = 81 and record 1 at 68, each just behind the null record
		// of its own list. The last null record ends the file.
		for(uint32_t i = 0; i < levels; i++) ret += raw(27 + 14 * levels + 13 * (levels - i)) + raw(0u) + raw(0u) + "\1L";
		return ret + std::string(13 * (levels + 1), '\0');
	};
	Fbx fbx;
	EXPECT_TRUE(load(fbx, nested(Fbx::StackSize)));
	LogLines log;
	// One level more than StackSize fails, so the limit itself is still allowed.
	EXPECT_FALSE(load(fbx, nested(Fbx::StackSize + 1)));
	EXPECT_EQ(log.lines, std::vector<std::string>{ "Fbx::load(): stack overflow\n" });
	EXPECT_EQ(fbx.getNumChildren(), 0u);
}

TEST(Fbx, SaveLoadsAgain) {
	Fbx fbx;
	ASSERT_TRUE(load(fbx, binary(sample_tree(), 7400)));
	std::string text = dump(fbx);
	for(bool compress : { false, true }) {
		std::string bytes = save(fbx, compress);
		Fbx again;
		ASSERT_TRUE(load(again, bytes)) << compress;
		EXPECT_EQ(dump(again), text) << compress;
		// version 7500 and the footer byte for byte
		EXPECT_EQ(bytes.substr(0, 27), binary_header(7500));
		static const char id[] = "\xfa\xbc\xab\x08\xd0\xca\xd6\x67\xb2\x73\xfc\x82\x1c\xf8\x2e\x70";
		size_t at = bytes.rfind(std::string(id, 16));
		ASSERT_NE(at, std::string::npos);
		// The zeros fill up to four bytes past a multiple of 16. An id that ends at 1000 gets 20 -
		// 8 = 12 of them, up to 1012; at a multiple of 16 it gets the full 20.
		size_t padding = 20 - ((at + 16) & 15);
		// From the top-level null record to the end of the file: the null record, the id, the
		// padding, the version, 120 zeros and a closing mark of 16 bytes. The comparison runs to
		// the last byte, so nothing may follow.
		std::string footer = std::string(25, '\0') + std::string(id, 16) + std::string(padding, '\0') + raw(7500u) + std::string(120, '\0') +
			"\xf8\x5a\x8c\x6a\xde\xf5\xd9\x7e\xec\xe9\x0c\xe3\x75\x8f\x29\x0b";
		ASSERT_GE(at, 25u);
		EXPECT_EQ(bytes.substr(at - 25), footer);
	}

	// compressed only when that is shorter; arrays kept compressed stay so without compress
	Fbx arrays;
	// 4000 zero bytes shrink a lot, while the 12 bytes of the other array would grow with zlib's
	// own header and checksum. So the first changes its encoding with compress and the second does
	// not.
	std::vector<int32_t> zeros(1000, 0);
	const int32_t three[] = { 1, 2, 3 };
	Fbx *a = new Fbx(&arrays, "A");
	a->addProperty(zeros.data(), (uint32_t)zeros.size(), 0);
	a->addProperty(three, 3, 0);
	for(bool compress : { false, true }) {
		Fbx again;
		ASSERT_TRUE(load(again, save(arrays, compress)));
		EXPECT_EQ(again.getChild("A")->getProperty(0).encoding, compress ? 1 : 0);
		EXPECT_EQ(again.getChild("A")->getProperty(1).encoding, 0);
		EXPECT_EQ(dump(again), dump(arrays));
		if(compress) {
			EXPECT_EQ(dump(again), dump(arrays));
			Fbx kept;
			ASSERT_TRUE(load(kept, save(again, false)));
			EXPECT_EQ(kept.getChild("A")->getProperty(0).encoding, 1);
		}
	}
}

TEST(Fbx, SaveWritesFixedRecords) {
	Fbx fbx;
	// Gets a property of the wrong kind and a child, both of which have to give way to the fixed
	// value when saving. Creator and CreationTime test the same with no property and with a
	// number.
	Fbx *id = new Fbx(&fbx, "FileId");
	id->addProperty("not an id");
	new Fbx(id, "Child");
	(new Fbx(&fbx, "CreationTime"))->addProperty((int32_t)1);
	new Fbx(&fbx, "Creator");
	new Fbx(&fbx, "References");
	new Fbx(&fbx, "Plain");
	// nested ones are kept as they are
	(new Fbx(fbx.getChild("Plain"), "Creator"))->addProperty("mine");
	Fbx again;
	ASSERT_TRUE(load(again, save(fbx, false)));
	EXPECT_EQ(dump(again),
		":\n"
		" FileId: Data=28b22ae8b427cdc6bbccb724a12afdf1\n"
		" CreationTime: String=2019-12-24 01:01:01:000\n"
		" Creator: String=Pelk::Fbx\n"
		" References:\n"
		" Plain:\n"
		"  Creator: String=mine\n");

	// none is added to a document without them; a References record has its null record
	Fbx plain;
	new Fbx(&plain, "References");
	new Fbx(&plain, "Other");
	std::string bytes = save(plain, false);
	uint64_t end = 0;
	memcpy(&end, &bytes[27], 8);
	// The first record starts at 27 and takes a header of 25, a name of 10 and a null record of
	// 25, so it ends at 87.
	EXPECT_EQ(end, 27u + 25 + 10 + 25);
	// The old value is used as the index before it is overwritten, which moves on to the second
	// record. That one ends after its header and five name bytes, without a null record.
	memcpy(&end, &bytes[end], 8);
	EXPECT_EQ(end, 27u + 25 + 10 + 25 + 25 + 5);
	ASSERT_TRUE(load(again, bytes));
	EXPECT_EQ(dump(again), ":\n References:\n Other:\n");
}

TEST(Fbx, SaveErrors) {
	Fbx fbx;
	(new Fbx(&fbx, "Node"))->addProperty((int32_t)1);
	{
		// offsets are patched by seeking
		LogLines log;
		PipeStream pipe;
		EXPECT_FALSE(fbx.save(pipe));
		// The record's end is unknown when its header is written, so the writer has to go back for
		// it, which the pipe refuses.
		EXPECT_EQ(log.lines, std::vector<std::string>{ "Fbx::save(): can't write offset\n" });
	}
	{
		// a name has one length byte
		new Fbx(&fbx, Pelk::String(256, 'n'));
		LogLines log;
		Pelk::Blob blob;
		EXPECT_FALSE(fbx.save(blob));
		// Two lines come from one failure: the name of 256 bytes, one more than a length byte can
		// hold, and then the node it belongs to. The valid first node does not save the call.
		EXPECT_EQ(log.lines, (std::vector<std::string>{ "Fbx::save(): can't write name\n", "Fbx::save(): can't write node\n" }));
	}
	{
		LogLines log;
		EXPECT_FALSE(fbx.save(temp_path("missing/x.fbx").c_str()));
		ASSERT_FALSE(log.lines.empty());
		// Compares only the start of the last line, since the rest holds a path that differs from
		// run to run.
		EXPECT_EQ(log.lines.back().find("Fbx::save(): can't create \""), 0u) << log.text();
	}
}

TEST(Fbx, DeepTreesNeedNoRecursion) {
	// built by hand far deeper than a file may nest
	Fbx *root = new Fbx();
	Fbx *node = root;
	// Building, saving and deleting all pass through 100000 levels; one call frame per level could
	// exhaust the stack. Loading the result is refused at the nesting limit.
	for(uint32_t i = 0; i < 100000; i++) node = new Fbx(node, "Level");
	node->addProperty((int32_t)7);
	std::string bytes = save(*root, false);
	delete root;
	LogLines log;
	Fbx fbx;
	EXPECT_FALSE(load(fbx, bytes));
	EXPECT_EQ(log.lines, std::vector<std::string>{ "Fbx::load(): stack overflow\n" });
}

TEST(Fbx, TreeEditing) {
	Fbx root("Root");
	Fbx *a = new Fbx(&root, "A");
	Fbx *b = new Fbx(&root, "B");
	// With true, a node that is already a child keeps its place, index 0. With false it moves to
	// the end, so A gets index 1 and B moves up to 0.
	EXPECT_EQ(root.addChild(a, true), 0u);
	EXPECT_EQ(root.addChild(a, false), 1u);
	EXPECT_EQ(root.getChild(0u), b);
	// The node already has this parent, so nothing changes and no index is returned.
	EXPECT_EQ(a->setParent(&root), Pelk::Maxu32);
	EXPECT_EQ(a->getParent(), &root);
	EXPECT_EQ(b->setParent(a), 0u);
	EXPECT_EQ(root.getNumChildren(), 1u);
	// getChildren of a name no child has gives the node's own children
	EXPECT_EQ(&root.getChildren("A"), &a->getChildren());
	EXPECT_EQ(&root.getChildren("Z"), &root.getChildren());
	EXPECT_EQ(root.findChild("Z"), Pelk::Maxu32);
	// B is now a child of A and no longer one of root; removeChild() looks at direct children
	// only.
	EXPECT_FALSE(root.removeChild(b));
	{
		LogLines log;
		// Root stands above A and A above B, so this would close a loop. A node counts as its own
		// ancestor, which the next line checks.
		EXPECT_EQ(b->addChild(&root), Pelk::Maxu32);
		EXPECT_EQ(b->addChild(b), Pelk::Maxu32);
		EXPECT_EQ(log.lines, (std::vector<std::string>{ "Fbx::addChild(): child is an ancestor\n", "Fbx::addChild(): child is an ancestor\n" }));
	}
	EXPECT_TRUE(a->removeChild(b));
	EXPECT_EQ(b->getParent(), nullptr);
	// After removeChild() the node has no parent that would delete it, so the test has to.
	delete b;
	root.releaseChildren();
	EXPECT_EQ(root.getNumChildren(), 0u);

	// a loaded parent's first slots come from its document; more move it to the heap
	Fbx fbx;
	ASSERT_TRUE(load(fbx, binary(sample_tree(), 7500)));
	Fbx *objects = fbx.getChild("Objects");
	for(uint32_t i = 0; i < 10; i++) new Fbx(objects, "More");
	// The two loaded children and the ten new ones. The checks that follow show that the loaded
	// nodes and their properties survived the growth.
	EXPECT_EQ(objects->getNumChildren(), 12u);
	objects->getChild(0u)->addProperty((int32_t)5);
	EXPECT_EQ(objects->getChild(0u)->getNumProperties(), 4u);
	EXPECT_EQ(objects->getChild(0u)->getPropertyString(2), "Mesh");
}

TEST(Fbx, DetachedNodesOutliveTheirDocument) {
	const char *text = "; FBX 7.4.0\nObjects: {\n\tGeometry: 1, \"Cube\" {\n\t\tVertices: *3 {\n\t\t\ta: 1,2,3\n\t\t}\n\t}\n}\n";
	for(bool ascii : { false, true }) {
		// On the heap, so that the document can be deleted while parts of it are still in use.
		Fbx *fbx = new Fbx();
		if(ascii) ASSERT_TRUE(fbx->create(text));
		else ASSERT_TRUE(load(*fbx, binary(sample_tree(), 7500)));
		Fbx *geometry = fbx->getChild("Objects")->getChild(0u);
		Fbx other;
		// Takes Geometry away from its old parent, so it now belongs to the other tree. The
		// Objects node removed below belongs to nobody and is deleted by hand at the end.
		other.addChild(geometry);
		Fbx *first = fbx->getChild("Objects");
		fbx->removeChild(first);
		std::string before = dump(*geometry) + dump(*first);
		delete fbx;
		// names, strings and payloads were copied out of the document
		EXPECT_EQ(dump(*geometry) + dump(*first), before);
		// Read as a C string here, so the copied name must also have its closing zero.
		EXPECT_EQ(std::string(geometry->getName().get()), "Geometry");
		delete first;
	}
}

/*****************************************************************************\
 *
 * Text documents
 *
\*****************************************************************************/

namespace {

	// the Error lines of a failed parse
	std::vector<std::string> parse_error(const std::string &text) {
		LogLines log;
		Fbx fbx;
		// The text is part of the failure message, since many short inputs pass through here. As
		// with binary files, a failed parse must leave no nodes.
		EXPECT_FALSE(fbx.create(text.c_str(), text.size())) << text;
		EXPECT_EQ(fbx.getNumChildren(), 0u) << text;
		return log.lines;
	}

	std::string parse(const std::string &text) {
		Fbx fbx;
		EXPECT_TRUE(fbx.create(text.c_str(), text.size())) << text;
		return dump(fbx);
	}

} // namespace

TEST(FbxText, Values) {
	// The lone letters T and Y read as true, F and N as false, and other letters as strings. An
	// array is of integers until one number has a fraction, which turns all of it into doubles.
	// Quoted strings after a leading ',' are Base64 and are joined: "AQID", "BAUG" and "Bw==" give
	// the bytes 1 to 7. A value behind a closing '}' still belongs to the node before the block,
	// so A ends up with 1 and 3.
	struct { const char *text; const char *tree; } cases[] = {
		{ "A: T\nB: Y\nC: F\nD: N\n", ":\n A: Numberb8=1/1\n B: Numberb8=1/1\n C: Numberb8=0/0\n D: Numberb8=0/0\n" },
		{ "A: Q\n", ":\n A: String=Q\n" },
		{ "A: 12, -3, 0.5, -1.5e3, 7", ":\n A: Numberi64=12/12 Numberi64=-3/-3 Numberf64=0.5/0 Numberf64=-1500/-1500 Numberi64=7/7\n" },
		{ "A: \"x\", \"\", \"a\nb\"", ":\n A: String=x String= String=a\nb\n" },
		{ "A: *3 {\n a: 1,2,3\n}", ":\n A: Arrayi64=1,2,3,\n" },
		{ "A: *4 { a: 1, 2.5,\n3, -4 }", ":\n A: Arrayf64=1,2.5,3,-4,\n" },
		{ "A: *0 { a: }", ":\n A: Arrayi64=\n" },
		{ "A: , \"AQID\"", ":\n A: Data=010203\n" },
		{ "A: ,\n \"AQID\",\n \"BAUG\" , \"Bw==\"", ":\n A: Data=01020304050607\n" },
		// a ',' without a quoted string adds nothing
		{ "A: , 5", ":\n A: Numberi64=5/5\n" },
		{ "A: 1 {\n B: \"b\" {\n }\n C-1_x: 2\n} 3\nD: {}", ":\n A: Numberi64=1/1 Numberi64=3/3\n  B: String=b\n  C-1_x: Numberi64=2/2\n D:\n" },
		{ "; comment\n;; another\nA: 1 ; trailing \"quote\n", ":\n A: Numberi64=1/1\n" },
		{ "", ":\n" },
	};
	for(const auto &c : cases) EXPECT_EQ(parse(c.text), c.tree) << c.text;

	// names and strings stand on the document's copy of the text
	Fbx fbx;
	ASSERT_TRUE(fbx.create("Name: \"value\""));
	EXPECT_EQ(fbx.getChild(0u)->getPropertyString(0), "value");
	EXPECT_EQ(fbx.getChild("Name")->getName(), "Name");

	// without a size the text runs to its zero byte
	ASSERT_TRUE(fbx.create("A: 1\0B: 2", 0));
	// The literal goes on behind the zero, and a B in the tree would show that the parser read
	// past it.
	EXPECT_EQ(dump(fbx), ":\n A: Numberi64=1/1\n");
}

TEST(FbxText, Errors) {
	std::string deep;
	// Puts one block on each line, so the block that is one too many stands on line StackSize + 1,
	// the 2049 of the last case.
	for(uint32_t i = 0; i < Fbx::StackSize; i++) deep += "A: {\n";
	std::string closed = deep;
	for(uint32_t i = 0; i < Fbx::StackSize; i++) closed += "}";
	struct { std::string text; const char *line; } cases[] = {
		{ "Name :", "Fbx::create(): expecting ':'\n1: Name :" },
		// the end of the text is no blank: a last lone letter is a name
		{ "A: T", "Fbx::create(): expecting ':'\n1: A: T" },
		{ "A: 1\nBad name: 2", "Fbx::create(): expecting ':'\n2: Bad name: 2" },
		{ "A: *4 {\n a: 1,2,3\n}", "Fbx::create(): can't skip number\n}\n3: }" },
		{ "A: *4 { a: 1,2,3,4,5 }", "Fbx::create(): expecting '}'\n1: A: *4 { a: 1,2,3,4,5 }" },
		{ "A: *2 { b: 1,2 }", "Fbx::create(): expecting 'a'\n1: A: *2 { b: 1,2 }" },
		{ "A: *2 { a 1,2 }", "Fbx::create(): expecting ':'\n1: A: *2 { a 1,2 }" },
		{ "A: *4000000000 {", "Fbx::create(): can't read number\n4000000000\n1: A: *4000000000 {" },
		{ "1", "Fbx::create(): node is not defined\n1: 1" },
		{ "\nT\n", "Fbx::create(): node is not defined\n2: T" },
		{ "Q ", "Fbx::create(): node is not defined\n1: Q " },
		{ "\"s\"", "Fbx::create(): node is not defined\n1: \"s\"" },
		{ "{", "Fbx::create(): node is not defined\n1: {" },
		{ "A: \"open", "Fbx::create(): can't read string\n1: A: \"open" },
		{ "A: , \"@@\"", "Fbx::create(): can't decode data\n1: A: , \"@@\"" },
		{ "A: 1 }", "Fbx::create(): stack underflow\n1: A: 1 }" },
		{ "A: {\n B: 1\n", "Fbx::create(): premature end of file\n3: " },
		{ "A: 1 + 2", "Fbx::create(): invalid symbol <+>\n1: A: 1 + 2" },
		{ deep + "A: {", "Fbx::create(): stack overflow\n2049: A: {" },
	};
	for(const auto &c : cases) EXPECT_EQ(parse_error(c.text), std::vector<std::string>{ std::string(c.line) + "\n" }) << c.text;

	// 2048 levels parse
	Fbx fbx;
	EXPECT_TRUE(fbx.create(closed.c_str()));
}

TEST(FbxText, ByteOrderMarks) {
	const char *text = "; FBX 7.5.0\nA: \"\xc3\xa9\", 1 {\n B: *2 { a: 1,2 }\n}\n";
	std::string tree = parse(text);
	// The mark must vanish completely; kept, it would become part of the text before the first
	// comment sign.
	EXPECT_EQ(parse(std::string("\xef\xbb\xbf") + text), tree);
	// the two bytes of é as one UTF-16 unit
	std::u16string utf16 = u"; FBX 7.5.0\nA: \"\u00e9\", 1 {\n B: *2 { a: 1,2 }\n}\n";
	// Both byte orders must give the UTF-8 tree, where the accented letter is the two bytes c3 a9,
	// so the text is converted and not just stripped of its zeros.
	EXPECT_EQ(parse(NorvaneTest::utf16(utf16, true)), tree);
	EXPECT_EQ(parse(NorvaneTest::utf16(utf16, false)), tree);
}

TEST(FbxText, LoadRecognisesText) {
	const char *body = "\nA: 1 {\n\tB: \"b\"\n}\n";
	// Case does not matter, and neither does a missing blank or a tab after the ';'. The binary
	// tests hold the counterparts that are refused: another first word, or a blank before the ';'.
	for(const char *first : { "; FBX 7.4.0 project file", ";fbx", "; Fbx", ";\tfBx\n" }) {
		Fbx fbx;
		std::string text = std::string(first) + body;
		EXPECT_TRUE(load(fbx, text)) << first;
		EXPECT_EQ(dump(fbx), ":\n A: Numberi64=1/1\n  B: String=b\n") << first;
		// the same through a stream that reads in pieces from an offset
		ChunkStream chunks("xyz" + text);
		// Loading starts at the stream's position, so the three letters in front are not seen and
		// the ';' counts as the first character.
		chunks.seek(3);
		EXPECT_TRUE(fbx.load(chunks)) << first;
		EXPECT_EQ(dump(fbx), ":\n A: Numberi64=1/1\n  B: String=b\n") << first;
	}
	// a failed parse of a loaded text names the line of the original
	LogLines log;
	Fbx fbx;
	EXPECT_FALSE(load(fbx, "; FBX 7.4.0 project file\nA: 1\nBad 2\n"));
	EXPECT_EQ(log.lines, std::vector<std::string>{ "Fbx::create(): expecting ':'\n3: Bad 2\n" });
}

/*****************************************************************************\
 *
 * Sample files of the peer reader
 *
\*****************************************************************************/

namespace {

	const char *sample_names[] = {
		"animation_with_skeleton.fbx", "box.fbx", "boxWithCompressedCTypeArray.FBX", "boxWithUncompressedCTypeArray.FBX",
		"box_orphant_embedded_texture.fbx", "close_to_identity_transforms.fbx", "cubes_nonames.fbx", "cubes_with_mirroring_and_pivot.fbx",
		"cubes_with_names.fbx", "cubes_with_outofrange_float.fbx", "embedded_ascii/box.FBX", "embedded_ascii/box_embedded_texture_fragmented.fbx",
		"global_settings.fbx", "huesitos.fbx", "maxPbrMaterial_metalRough.fbx", "maxPbrMaterial_specGloss.fbx", "phong_cube.fbx", "spider.fbx",
	};

	// the node, mesh and face counts the peer reader prints for a file
	std::string peer_counts(const std::string &path) {
		// The command goes through a shell, so the path is quoted and must not contain a single
		// quote itself. Error output is dropped, and a failed run shows up as an empty result.
		std::string output = NorvaneTest::commandOutput("assimp info '" + path + "' 2>/dev/null");
		std::string ret;
		size_t at = 0;
		while(at < output.size()) {
			size_t end = output.find('\n', at);
			// The last line may lack its line break; it then runs to the end of the output.
			if(end == std::string::npos) end = output.size();
			std::string line = output.substr(at, end - at);
			if(line.rfind("Nodes:", 0) == 0 || line.rfind("Meshes:", 0) == 0 || line.rfind("Faces:", 0) == 0) ret += line + "\n";
			at = end + 1;
		}
		return ret;
	}

} // namespace

TEST(FbxSamples, LoadAndSaveAgain) {
	std::string dir = samples();
	if(dir.empty()) GTEST_SKIP() << "no sample files";
	// The peer program is optional. Without it the round trip through Fbx is still tested and only
	// the comparison of counts is left out.
	bool peer = (access("/usr/bin/assimp", X_OK) == 0);
	std::string path = temp_path("sample.fbx");
	for(const char *name : sample_names) {
		Fbx fbx;
		ASSERT_TRUE(fbx.load((dir + name).c_str())) << name;
		EXPECT_GT(fbx.getNumChildren(), 3u) << name;
		std::string bytes = save(fbx, true);
		// the saved file has the fixed top-level records
		static const uint8_t id[16] = { 0x28, 0xb2, 0x2a, 0xe8, 0xb4, 0x27, 0xcd, 0xc6, 0xbb, 0xcc, 0xb7, 0x24, 0xa1, 0x2a, 0xfd, 0xf1 };
		// save() replaces the contents of these three records, so the loaded tree is changed in
		// the same way before the comparison. The bytes were saved before this loop, from the
		// untouched tree.
		for(uint32_t i = 0; i < fbx.getNumChildren(); i++) {
			Fbx *node = fbx.getChild(i);
			if(node->getName() != "FileId" && node->getName() != "CreationTime" && node->getName() != "Creator") continue;
			node->removeProperties();
			node->releaseChildren();
			if(node->getName() == "FileId") node->addProperty(id, 16);
			else node->addProperty((node->getName() == "Creator") ? "Pelk::Fbx" : "2019-12-24 01:01:01:000");
		}
		Fbx again;
		ASSERT_TRUE(load(again, bytes)) << name;
		// whole trees compared without printing them
		EXPECT_TRUE(dump(again) == dump(fbx)) << name;
		// text gives 64-bit integers where the peer's binary reader wants
		// 32-bit ones: only binary samples keep the types it reads
		if(!peer || bytes.empty() || NorvaneTest::readFileText(dir + name)[0] == ';') continue;
		// the peer reads our binary of a binary sample as it reads the sample
		ASSERT_TRUE(NorvaneTest::writeFile(path, bytes));
		// Checked to be non-empty first, because two failed runs would otherwise compare as equal.
		std::string counts = peer_counts(dir + name);
		EXPECT_NE(counts, "") << name;
		EXPECT_EQ(peer_counts(path), counts) << name;
	}
	unlink(path.c_str());

	// its header's zeros became spaces
	LogLines log;
	Fbx fbx;
	EXPECT_FALSE(fbx.load((dir + "transparentTest.fbx").c_str()));
	EXPECT_EQ(log.lines, std::vector<std::string>{ "Fbx::load(): can't read header\n" });
}

TEST(FbxSamples, CompressedAndRawArraysAgree) {
	std::string dir = samples();
	if(dir.empty()) GTEST_SKIP() << "no sample files";
	Fbx compressed, raw;
	ASSERT_TRUE(compressed.load((dir + "boxWithCompressedCTypeArray.FBX").c_str()));
	ASSERT_TRUE(raw.load((dir + "boxWithUncompressedCTypeArray.FBX").c_str()));
	// the first node of that name, depth first
	auto find = [](const Fbx &root, const char *name) -> const Fbx* {
		// Searches with a stack of its own instead of recursion.
		std::vector<const Fbx*> stack = { &root };
		while(!stack.empty()) {
			const Fbx *node = stack.back();
			stack.pop_back();
			if(node->getName() == name) return node;
			// Children go on the stack in reverse, so the first child is taken off first and the
			// nodes are visited in file order. Counting from n down to 1 keeps the unsigned index
			// from passing below 0.
			for(uint32_t i = node->getNumChildren(); i > 0; i--) stack.push_back(node->getChild(i - 1));
		}
		return nullptr;
	};
	// the u8 image and the geometry arrays decode alike; only the first is compressed
	const Fbx *image = find(compressed, "ImageData");
	const Fbx *raw_image = find(raw, "ImageData");
	ASSERT_TRUE(image && raw_image);
	EXPECT_EQ(image->getPropertyType(0), Fbx::TypeArrayu8);
	EXPECT_NE(image->getProperty(0).encoding, 0);
	EXPECT_EQ(raw_image->getProperty(0).encoding, 0);
	// Compared as a plain condition, so that a mismatch does not print the whole image as hex.
	EXPECT_TRUE(dump(*image) == dump(*raw_image));
	for(const char *name : { "Vertices", "PolygonVertexIndex", "Edges" }) {
		const Fbx *a = find(compressed, name);
		const Fbx *b = find(raw, name);
		ASSERT_TRUE(a && b) << name;
		// Guards the comparison below, which two empty arrays would pass.
		EXPECT_GT(a->getPropertyArraySize(0), 0u) << name;
		EXPECT_EQ(dump(*a), dump(*b)) << name;
	}
}

TEST(FbxSamples, EveryPrefixFailsOrEndsAtAValue) {
	std::string dir = samples();
	if(dir.empty()) GTEST_SKIP() << "no sample files";
	// A step of 1 tries all lengths of the first file; 97 takes samples of the others to limit the
	// number of loads.
	struct { const char *name; size_t step; } files[] = { { "box.fbx", 1 }, { "spider.fbx", 97 }, { "cubes_with_names.fbx", 97 } };
	// a live node keeps the node pool from being made and freed for every load
	std::unique_ptr<Fbx> keep(new Fbx());
	for(const auto &file : files) {
		std::string bytes = NorvaneTest::readFileText(dir + file.name);
		ASSERT_FALSE(bytes.empty()) << file.name;
		// a binary file may end after any complete top-level record, and only there
		std::vector<size_t> ends;
		size_t complete = bytes.size();
		// A text file starts with ';'. For it the list of ends stays empty and all lengths up to
		// the file size are tried.
		if(bytes[0] != ';') {
			uint32_t version = 0;
			memcpy(&version, &bytes[23], 4);
			size_t at = 27;
			for(;;) {
				// Follows the end offsets from one top-level record to the next. The first entry
				// is 27, since a header alone loads as an empty document; the last is the start of
				// the closing null record, whose end offset is 0.
				ends.push_back(at);
				uint64_t end = 0;
				// Narrow files have 4-byte offsets. The upper half stays 0 from the line above, so
				// both widths can share one variable on a little-endian host.
				memcpy(&end, &bytes[at], (version >= 7500) ? 8 : 4);
				if(end == 0) break;
				at = end;
			}
			// The document is complete behind its null record; what follows is footer, and cutting
			// that off would not make a load fail.
			complete = ends.back() + ((version >= 7500) ? 25 : 13);
		}
		for(size_t size = 0; size < complete; size += file.step) {
			LogLines log;
			Fbx fbx;
			// text may end after any complete value
			bool boundary = (std::find(ends.begin(), ends.end(), size) != ends.end());
			Pelk::Source source((const uint8_t*)bytes.data(), size);
			bool ret = fbx.load(source);
			// Binary prefixes must load exactly at the ends collected above. For text the result
			// is not predicted, but a failure still has to meet the checks below.
			if(!ends.empty()) {
				EXPECT_EQ(ret, boundary) << file.name << " " << size;
			}
			if(ret) continue;
			EXPECT_EQ(fbx.getNumChildren(), 0u) << file.name << " " << size;
			// Wherever the file is cut, a failure is reported once: neither silently nor again by
			// an outer step.
			EXPECT_EQ(log.lines.size(), 1u) << file.name << " " << size << " " << log.text();
		}
	}
}
