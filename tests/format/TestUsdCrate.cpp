// USD crate layers: twins of text layers written by the project's own crate
// writer (tests/tools/usdc_writer.py) read back to the same tree, the integer
// coding, the stream counter and bad files.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <memory>
#include <vector>

#include <unistd.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkBlob.h>
#include <core/PelkSource.h>
#include <format/PelkUsd.h>

#include "TestUsdCrate.h"

using Pelk::Usd;
using NorvaneTest::LogLines;
using namespace NorvaneTestUsd;

namespace {

	using Property = Usd::Property;

	using NorvaneTestUsd::has_writer;
	using NorvaneTestUsd::temp_dir;
	using NorvaneTestUsd::write_crate;
	using NorvaneTestUsd::load_bytes;
	using NorvaneTestUsd::number;
	using NorvaneTestUsd::field_name;
	using NorvaneTestUsd::layer_json;

	// a reading of the whole tree through the typed reads
	void describe(const Usd *node, std::string &out, const std::string &indent) {
		out += indent + node->getPathName(true).get() + " " + node->getTypeName() + " " + node->getClassName().get() + " " + node->getSpecifierTypeName() + " " + node->getVariabilityTypeName() + "\n";
		for(uint32_t i = 0; i < node->getNumProperties(); i++) {
			const Property &property = node->getProperty(i);
			out += indent + "  " + field_name(node, property) + " " + node->getPropertyTypeName(i) + ((node->isPropertyArray(i)) ? " []" : "") + " =";
			uint32_t t = property.type;
			// These two types hold a nested node instead of a value, so the walk goes into that
			// node and skips the value reads below.
			if(t == Usd::PropertyTypeDictionary || t == Usd::PropertyTypeVariantSelectionMap) {
				out += "\n";
				describe(node->getPropertyDictionary(i), out, indent + "    ");
				continue;
			}
			if(t == Usd::PropertyTypeTimeSamples) {
				Pelk::Array<double> times;
				node->getPropertyTimes(i, times);
				for(double time : times) out += " t" + number(time);
			}
			Pelk::Array<Pelk::String> texts;
			Pelk::Array<double> values;
			Pelk::Array<long> integers;
			// The reads are tried in a fixed order and the first with a nonzero count prints the
			// value. An empty array gets through none of them and leaves nothing after the equals
			// sign, just as an unreadable value does.
			if(node->getPropertyArray(i, texts)) {
				for(const Pelk::String &text : texts) out += " '" + std::string(text.get()) + "'";
			} else if(node->getPropertyArray(i, values)) {
				for(double value : values) out += " " + number(value);
			} else if(node->getPropertyArray(i, integers)) {
				for(long value : integers) out += " " + std::to_string(value);
			}
			if(t == Usd::PropertyTypePathListOp) {
				Pelk::Array<const Usd*> targets;
				node->getPropertyReferences(i, targets);
				for(const Usd *target : targets) out += std::string(" <") + target->getPathName(true).get() + ">";
			}
			out += "\n";
		}
		for(const Usd *attribute : node->getAttributes()) describe(attribute, out, indent + "  ");
		for(const Usd *child : node->getChildren()) describe(child, out, indent + "  ");
	}

	std::string describe(const Usd &usd) {
		// The trial reads in describe can fail on a property of another kind and log that;
		// collecting the lines here keeps them apart from what a load logged.
		LogLines log;
		std::string ret;
		describe(&usd, ret, "");
		return ret;
	}

	// The values reach different codings in record_json: ds has whole numbers and goes out as "i",
	// widths has repeating neighbours and goes out as "t", h has neither and stays plain. In
	// faceVertexIndices the last two steps are 99993 and -100005, too large for 16 bits, and big
	// needs more than 32 bits.
	const char *twin_text =
		"#usda 1.0\n"
		"(\n  defaultPrim = \"World\"\n  upAxis = \"Z\"\n  metersPerUnit = 0.01\n  startTimeCode = 1\n"
		"  customLayerData = {\n    string creator = \"hand\"\n    int n = -3\n    double3 d = (1, 2, 3)\n    dictionary inner = { token t = \"x\" }\n  }\n)\n"
		"def Xform \"World\" (\n  kind = \"component\"\n  variants = { string shading = \"red\" }\n  prepend apiSchemas = [\"A\", \"B\"]\n)\n{\n"
		"  uniform token purpose = \"render\"\n"
		"  custom int count = -1\n"
		"  double3 xformOp:translate = (1.5, -2, 3)\n"
		"  quatf xformOp:orient = (1, 0, 0, 0)\n"
		"  matrix4d xformOp:transform = ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (4, 5, 6, 1))\n"
		"  token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:orient\"]\n"
		"  def Mesh \"Mesh\" {\n"
		"    int[] faceVertexCounts = [3, 3, 4, 3]\n"
		"    int[] faceVertexIndices = [0, 1, 2, 0, 2, 3, 4, 5, 6, 7, 100000, -5]\n"
		"    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]\n"
		"    normal3f[] normals = [(0, 0, 1), (0, 0, 1), (0, 0, 1), (0.5, 0.25, 1)]\n"
		"    texCoord2f[] primvars:st = [(0, 0), (1, 0.5), (0.25, 0.125)] (\n      interpolation = \"vertex\"\n    )\n"
		"    half3[] h = [(0.5, 1, 2)]\n"
		"    float[] widths = [0.5, 0.5, 0.5, 0.75]\n"
		"    double[] ds = [1, 2, 3]\n"
		"    uchar u = 200\n"
		"    uint64 big = 12345678901\n"
		"    bool flag = 1\n"
		"    string label = \"a \\\"label\\\"\"\n"
		"    asset tex = @./tex/a.png@\n"
		"    int3 i3 = (1, -2, 3)\n"
		"    float3[] anim.timeSamples = {\n      0: [(0, 0, 0)],\n      1.5: [(1, 2, 3)],\n    }\n"
		"    float f.timeSamples = { 0: 1, 2: 0.5 }\n"
		"    rel material:binding = </World/Looks/Red>\n"
		"    color3f inputs:c.connect = </World/Looks/Red>\n"
		"  }\n"
		"  def Scope \"Looks\" {\n    def Material \"Red\" {}\n    over \"Blue\" {}\n    class \"Base\" {}\n  }\n"
		"}\n";

} // namespace

// Each pass turns the text tree into the writer's JSON, has a crate of one version made from it,
// loads that and compares the two readings as strings.
TEST(UsdCrate, TextTwins) {
	if(!has_writer()) GTEST_SKIP() << "python3-lz4 is missing";
	Usd text;
	ASSERT_TRUE(text.create(twin_text));
	std::string expected = describe(text);
	// Two literal lines are checked first, since the twins could otherwise agree on the same wrong
	// or empty reading.
	EXPECT_NE(expected.find("default Vector3f [] = 0 0 0 1 0 0 1 1 0 0 1 0\n"), std::string::npos) << expected;
	EXPECT_NE(expected.find("default Int [] = 0 1 2 0 2 3 4 5 6 7 100000 -5\n"), std::string::npos) << expected;
	for(const char *version : { "0.0.1", "0.3.0", "0.4.0", "0.6.0", "0.8.0", "0.10.0" }) {
		SCOPED_TRACE(version);
		std::string crate = write_crate(layer_json(text, version));
		ASSERT_FALSE(crate.empty());
		Usd usd;
		// Checked before describe runs, so a load that succeeds but complains still fails the
		// test.
		LogLines log;
		ASSERT_TRUE(load_bytes(usd, crate)) << log.text();
		EXPECT_TRUE(log.lines.empty()) << log.text();
		EXPECT_EQ(describe(usd), expected);
		const Usd *mesh = usd.getChild("World/Mesh");
		ASSERT_NE(mesh, nullptr);
		EXPECT_EQ(std::string(mesh->getClassName().get()), "Mesh");
		EXPECT_EQ(usd.getChild("World.purpose")->getVariabilityType(), Usd::VariabilityTypeUniform);
		// Compares node addresses: the relationship has to resolve to the very node that the
		// lookup by path returns.
		EXPECT_EQ(mesh->getAttribute("material:binding")->getPropertyReference(0u), usd.getChild("World/Looks/Red"));
		EXPECT_EQ(usd.getChild("World.count")->getPropertyNumberi64(0u), -1);
		EXPECT_EQ(usd.getChild("World.count")->getPropertyNumberf32(0u), -1.0f);
	}
}

TEST(UsdCrate, ChunkedBlocks) {
	if(!has_writer()) GTEST_SKIP() << "python3-lz4 is missing";
	Usd text;
	ASSERT_TRUE(text.create(twin_text));
	Usd usd;
	ASSERT_TRUE(load_bytes(usd, write_crate(layer_json(text, "0.8.0"), "chunks")));
	EXPECT_EQ(describe(usd), describe(text));
}

// The raw block is a 32-bit common delta, two-bit codes packed four to a byte, then the deltas
// that differ. Code 0 takes the common delta; 1, 2 and 3 take the next 8, 16 or 32-bit one. The
// values are a running sum from 0: 5, then 5 - 1 = 4, 4 + 300 = 304 and 304 + 70000 = 70304.
TEST(UsdCrate, CompressedIntegers) {
	// common 5, codes 0 1 2 3, deltas -1 (i8), 300 (i16), 70000 (i32)
	Pelk::Blob raw;
	raw.writei32(5);
	// 0xe4 is 11 10 01 00 in binary, and the codes are taken from the low bits up, which gives 0,
	// 1, 2, 3.
	raw.writeu8(0xe4);
	raw.writei8(-1);
	raw.writei16(300);
	raw.writei32(70000);
	raw.seek(0);
	Pelk::Blob packed;
	raw.encodeLz4(packed);
	Pelk::Blob stream;
	// The stored size counts the zero byte written next as well as the LZ4 data, hence the 1
	// added.
	stream.writeu64(packed.getSize() + 1);
	stream.writeu8(0);
	stream.write(packed.getData(), packed.getSize());
	stream.seek(0);
	Pelk::Array<int> values(4);
	ASSERT_TRUE(Usd::uncompress(stream, values));
	EXPECT_EQ(std::vector<int>(values.get(), values.get() + 4), (std::vector<int>{ 5, 4, 304, 70304 }));
	// the last delta cut short, then codes for more values than the block holds
	auto block = [](size_t cut) {
		Pelk::Blob raw;
		raw.writei32(5);
		raw.writeu8(0xe4);
		raw.writei8(-1);
		raw.writei16(300);
		raw.writei32(70000);
		raw.setSize(raw.getSize() - cut);
		raw.seek(0);
		Pelk::Blob packed;
		raw.encodeLz4(packed);
		Pelk::Blob *ret = new Pelk::Blob();
		ret->writeu64(packed.getSize() + 1);
		ret->writeu8(0);
		ret->write(packed.getData(), packed.getSize());
		ret->seek(0);
		return std::unique_ptr<Pelk::Blob>(ret);
	};
	LogLines log;
	Pelk::Array<int> four(4);
	// The raw block is 4 + 1 + 1 + 2 + 4 = 12 bytes; without the last two, half of the 32-bit
	// delta is left, so elements 0 to 2 decode and element 3 fails. The returned pointer is a
	// temporary that lives until the statement ends, so the blob outlasts the call.
	EXPECT_FALSE(Usd::uncompress(*block(2), four));
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0], "Usd::uncompress(): can't read 3 code for 3 element\n");
	// Forty values need 10 code bytes after the 4-byte common delta, 14 in total, but the block
	// has 12.
	Pelk::Array<int> many(40);
	EXPECT_FALSE(Usd::uncompress(*block(0), many));
	EXPECT_EQ(log.lines.back(), "Usd::uncompress(): can't read codes\n");
}

namespace {

	// the fields of a prim node of the writer's description
	std::string prim(const std::string &name, const std::string &fields, const std::string &children = "") {
		// The pieces are pasted in as they are, so callers must pass valid JSON and a name that
		// needs no escaping.
		return "{\"name\": \"" + name + "\", \"spec\": 6, \"fields\": [" + fields + "], \"children\": [" + children + "]}";
	}

	std::string attribute(const std::string &name, const std::string &value) {
		return "{\"name\": \"" + name + "\", \"spec\": 1, \"property\": true, \"fields\": [[\"default\", " + value + "]]}";
	}

	std::string layer(const std::string &children, const std::string &version = "0.8.0", const std::string &fields = "") {
		return "{\"version\": \"" + version + "\", \"root\": {\"name\": \"\", \"spec\": 7, \"fields\": [" + fields + "], \"children\": [" + children + "]}}";
	}

} // namespace

TEST(UsdCrate, Fields) {
	if(!has_writer()) GTEST_SKIP() << "python3-lz4 is missing";
	// P lists its children as c, a, b while they are written as a, b, c, d. Its attributes cover
	// inline vectors, an inline matrix, an array with an unknown compression code and an array
	// without a value.
	std::string p = prim("P",
		"[\"typeName\", {\"type\": 11, \"value\": \"Mesh\"}], [\"specifier\", {\"type\": 42, \"value\": 1}], [\"variability\", {\"type\": 44, \"value\": 1}], "
		"[\"custom\", {\"type\": 1, \"value\": 1}], [\"primChildren\", {\"type\": 41, \"value\": [\"c\", \"a\", \"b\"]}]",
		prim("a", "") + ", " + prim("b", "") + ", " + prim("c", "") + ", " + prim("d", "") + ", " +
		attribute("v", "{\"type\": 24, \"value\": [1, 2, -1], \"inline\": true}") + ", " +
		attribute("m", "{\"type\": 14, \"value\": [2, 0, 0, 0, 2, 0, 0, 0, 2], \"inline\": true}") + ", " +
		attribute("iv", "{\"type\": 26, \"value\": [1, 2, -1], \"inline\": true}") + ", " +
		attribute("x", "{\"type\": 8, \"array\": true, \"value\": [1.5, 2.5, 3.5], \"compress\": \"x\"}") + ", " +
		attribute("none", "{\"type\": 24, \"array\": true, \"none\": true}"));
	Usd usd;
	// The load succeeds although P.x can't be decoded; that error shows up at the typed read
	// further down.
	ASSERT_TRUE(load_bytes(usd, write_crate(layer(p))));
	Usd *node = usd.getChild("P");
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(std::string(node->getClassName().get()), "Mesh");
	EXPECT_TRUE(node->isSpecifierOver());
	EXPECT_EQ(node->getVariabilityType(), Usd::VariabilityTypeUniform);
	EXPECT_FALSE(node->isProperty("custom"));
	EXPECT_FALSE(node->isProperty("typeName"));
	std::string order;
	for(const Usd *child : node->getChildren()) order += child->getName().get();
	// The listed children come first, in the order of the list, and d, which the list leaves out,
	// follows them.
	EXPECT_EQ(order, "cabd");
	Pelk::Array<float> values;
	EXPECT_EQ(usd.getChild("P.v")->getPropertyArray(0u, values), 3u);
	EXPECT_EQ(std::vector<float>(values.get(), values.get() + 3), (std::vector<float>{ 1, 2, -1 }));
	EXPECT_EQ(usd.getChild("P.m")->getPropertyArray(0u, values), 9u);
	EXPECT_EQ(std::vector<float>(values.get(), values.get() + 9), (std::vector<float>{ 2, 0, 0, 0, 2, 0, 0, 0, 2 }));
	Pelk::Array<int> ints;
	EXPECT_EQ(usd.getChild("P.iv")->getPropertyArray(0u, ints), 3u);
	EXPECT_EQ(std::vector<int>(ints.get(), ints.get() + 3), (std::vector<int>{ 1, 2, -1 }));
	EXPECT_EQ(usd.getChild("P.none")->getPropertyArray(0u, values), 0u);
	LogLines log;
	EXPECT_EQ(usd.getChild("P.x")->getPropertyArray(0u, values), 0u);
	ASSERT_GE(log.lines.size(), 2u);
	EXPECT_EQ(log.lines[0], "Usd::read_property_arrayf(): can't read 'x' compression\n");
	EXPECT_EQ(log.lines[1], "Usd::read_property_arrayf(): can't read Float property\n");
}

namespace {

	// the start and size of a section of a crate file
	bool find_section(const std::string &data, const char *name, uint64_t &start, uint64_t &size) {
		// The 64-bit value at byte 16 is the offset of the table of contents: a 64-bit count, then
		// 32-byte entries with a 16-byte name, a 64-bit start and a 64-bit size. Offsets are used
		// unchecked, so data has to be a well-formed crate. If the name isn't found, start and
		// size keep their old values.
		uint64_t toc, count;
		memcpy(&toc, data.data() + 16, 8);
		memcpy(&count, data.data() + toc, 8);
		for(uint64_t i = 0; i < count; i++) {
			const char *entry = data.data() + toc + 8 + 32 * i;
			if(strncmp(entry, name, 16) == 0) {
				memcpy(&start, entry + 16, 8);
				memcpy(&size, entry + 24, 8);
				return true;
			}
		}
		return false;
	}

	// the offset of a section's entry in the table of contents
	uint64_t toc_entry(const std::string &data, const char *name) {
		// The result is an offset into the whole file; adding 16 reaches the section's start and
		// adding 24 its size. No entry can lie at 0, where the header is, so 0 stands for a
		// missing name.
		uint64_t toc, count;
		memcpy(&toc, data.data() + 16, 8);
		memcpy(&count, data.data() + toc, 8);
		for(uint64_t i = 0; i < count; i++) {
			if(strncmp(data.data() + toc + 8 + 32 * i, name, 16) == 0) return toc + 8 + 32 * i;
		}
		return 0;
	}

	template <class T> void put(std::string &data, uint64_t offset, T value) {
		// Overwrites in place without growing the string, so offset + sizeof(T) must not pass its
		// end. T sets the width written, which is why callers name it.
		memcpy(&data[offset], &value, sizeof(T));
	}

} // namespace

namespace {

	// a raw 0.3.0 crate of the given path records (path index = record index,
	// one spec each without fields)
	std::string raw_paths(const std::vector<std::pair<int32_t, int64_t>> &records) {
		// Each section's start is noted before it is written and its size after, and the table of
		// contents at the end is made from these pairs. In a path record bit 1 means a child
		// follows and bit 2 that there is a sibling. With both set the next record is the child,
		// and a 64-bit jump tells how many records ahead the sibling is.
		std::string out(24, '\0');
		memcpy(&out[0], "PXR-USDC", 8);
		// The version is the three bytes at 8, 9 and 10, so this gives 0.3.0.
		out[9] = 3;
		auto u32 = [&](uint32_t v) { out.append((const char*)&v, 4); };
		auto u64 = [&](uint64_t v) { out.append((const char*)&v, 8); };
		std::vector<std::pair<uint64_t, uint64_t>> sections;
		sections.push_back({ out.size(), 0 });
		// Two tokens in three bytes: the empty one for the root and s for the other paths. The
		// length is passed because the text starts with a zero byte.
		u64(2); u64(3); out.append("\0s\0", 3);
		sections.back().second = out.size() - sections.back().first;
		sections.push_back({ out.size(), 0 });
		u64(1); u32(0); u32(0); u64((uint64_t)1 << 48);
		sections.back().second = out.size() - sections.back().first;
		sections.push_back({ out.size(), 0 });
		// The single entry is the end mark, so field set 0 is empty and the specs that point to it
		// get no fields.
		u64(1); u32(0xffffffffu);
		sections.back().second = out.size() - sections.back().first;
		sections.push_back({ out.size(), 0 });
		u64(records.size());
		for(size_t i = 0; i < records.size(); i++) {
			int32_t bits = records[i].first;
			u32((uint32_t)i); u32((i) ? 1 : 0); u32((uint32_t)bits);
			// The jump is present just when both bits are set, so a record takes 12 or 20 bytes.
			if((bits & 3) == 3) u64((uint64_t)records[i].second);
		}
		sections.back().second = out.size() - sections.back().first;
		sections.push_back({ out.size(), 0 });
		u64(records.size());
		for(size_t i = 0; i < records.size(); i++) { u32((uint32_t)i); u32(0); u32((i) ? 6 : 7); }
		sections.back().second = out.size() - sections.back().first;
		uint64_t toc = out.size();
		memcpy(&out[16], &toc, 8);
		// The names must keep the order in which the sections were pushed, because sections[i]
		// supplies the range for names[i].
		const char *names[] = { "TOKENS", "FIELDS", "FIELDSETS", "PATHS", "SPECS" };
		u64(5);
		for(int i = 0; i < 5; i++) {
			char name[16] = {};
			strcpy(name, names[i]);
			out.append(name, 16);
			u64(sections[i].first);
			u64(sections[i].second);
		}
		return out;
	}

} // namespace

// The bases are a 0.3.0 crate with plain sections and a 0.8.0 crate with compressed ones. The
// cases are collected first and then run through one loop that compares the loader's final
// message.
TEST(UsdCrate, BadFiles) {
	if(!has_writer()) GTEST_SKIP() << "python3-lz4 is missing";
	const std::string good3 = write_crate(layer(prim("P", "", prim("Q", "")), "0.3.0"));
	const std::string good8 = write_crate(layer(prim("P", "", prim("Q", "")) + ", " + attribute("a", "{\"type\": 3, \"array\": true, \"value\": [1, 2, 3], \"compress\": true}"), "0.8.0"));
	ASSERT_FALSE(good3.empty());
	ASSERT_FALSE(good8.empty());
	struct Case {
		const char *what;
		std::string data;
		const char *line;	// the last Error line
	};
	std::vector<Case> cases;
	// f runs at once on a copy of base, so patches don't add up. That is also why the lambdas may
	// hold start and size by reference although later find_section calls overwrite them.
	auto patch = [&](const char *what, const std::string &base, auto &&f, const char *line) {
		std::string data = base;
		f(data);
		cases.push_back({ what, data, line });
	};
	uint64_t start = 0, size = 0;
	patch("version 0", good8, [](std::string &d) { d[8] = d[9] = d[10] = 0; }, "Usd::load(): invalid version\n");
	patch("toc at the end", good8, [](std::string &d) { put<uint64_t>(d, 16, d.size() - 8); }, "Usd::load(): can't seek to sections\n");
	// The offset is 2^64 - 5, so adding the 8 bytes of the count would wrap round to 3 and look
	// like a position inside the file.
	patch("toc beyond", good8, [](std::string &d) { put<uint64_t>(d, 16, ~0ull - 4); }, "Usd::load(): can't seek to sections\n");
	patch("short header", good8.substr(0, 12), [](std::string&) {}, "Usd::load(): can't read version\n");
	patch("no specs", good8, [](std::string &d) { d[toc_entry(d, "SPECS")] = 'X'; }, "Usd::load(): can't load sections\n");
	patch("negative size skipped", good8, [](std::string &d) { put<int64_t>(d, toc_entry(d, "STRINGS") + 24, -5); }, nullptr);
	patch("huge section", good8, [](std::string &d) { uint64_t toc; memcpy(&toc, d.data() + 16, 8); put<int64_t>(d, toc + 8 + 24, (int64_t)1 << 60); }, "Usd::load(): can't read \"TOKENS\" section\n");
	ASSERT_TRUE(find_section(good3, "TOKENS", start, size));
	// The token text is stored plain in good3, so the section's last byte is the terminator of the
	// last token.
	patch("tokens without 0", good3, [&](std::string &d) { d[start + size - 1] = 'x'; }, "Usd::load(): can't read \"TOKENS\" section\n");
	patch("token count beyond", good3, [&](std::string &d) { put<uint64_t>(d, start, 1000); }, "Usd::load(): can't read \"TOKENS\" section\n");
	ASSERT_TRUE(find_section(good3, "PATHS", start, size));
	cases.push_back({ "path jump past count", raw_paths({ { 3, 1000 }, { 0, 0 } }), "Usd::load(): can't load sections\n" });
	patch("path index past count", good3, [&](std::string &d) { put<uint32_t>(d, start + 8, 70000); }, "Usd::load(): can't load sections\n");
	ASSERT_TRUE(find_section(good3, "SPECS", start, size));
	// Skips the 8-byte count and the first spec's 4-byte path index to reach its field set index.
	patch("field set past table", good3, [&](std::string &d) { put<uint32_t>(d, start + 8 + 4, 99); }, "Usd::load(): can't load sections\n");
	ASSERT_TRUE(find_section(good8, "FIELDSETS", start, size));
	// The section begins with the count and has the packed size at byte 8; this case breaks the
	// size and the next one the count.
	patch("compressed size beyond", good8, [&](std::string &d) { put<uint64_t>(d, start + 8, 1u << 30); }, "Usd::load(): can't read \"FIELDSETS\" section\n");
	patch("count of 2^40", good8, [&](std::string &d) { put<uint64_t>(d, start, 1ull << 40); }, "Usd::load(): can't read \"FIELDSETS\" section\n");
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Usd usd;
		LogLines log;
		bool ret = load_bytes(usd, c.data);
		// Without an expected line the damage is one the loader passes over, and the load must
		// succeed.
		if(c.line == nullptr) {
			EXPECT_TRUE(ret) << log.text();
			continue;
		}
		EXPECT_FALSE(ret);
		ASSERT_FALSE(log.lines.empty());
		// Inner failures may log before the loader does, so the last line is the one compared.
		EXPECT_EQ(log.lines.back(), c.line) << log.text();
	}
	// an array that claims 2^40 elements fails before any allocation
	std::string data = good8;
	Usd usd;
	ASSERT_TRUE(load_bytes(usd, data));
	const Usd *a = usd.getChild("a");
	ASSERT_NE(a, nullptr);
	// payload is the file offset of the array's data, which starts with a 64-bit count in this
	// version. The unpatched layer is loaded just to find it.
	uint64_t offset = a->getProperty(0).payload;
	put<uint64_t>(data, offset, 1ull << 40);
	Usd big;
	ASSERT_TRUE(load_bytes(big, data));
	LogLines log;
	Pelk::Array<int> values;
	EXPECT_EQ(big.getChild("a")->getPropertyArray(0u, values), 0u);
	EXPECT_EQ(log.lines.front(), "Usd::read_property_arrayi(): can't read Int property\n");
}

TEST(UsdCrate, PathTrees) {
	// 100,000 siblings under the root: built without recursion
	std::vector<std::pair<int32_t, int64_t>> siblings = { { 1, 0 } };
	// Bit 2 alone says that the next record is a sibling; the last record has no bits, which ends
	// the list.
	for(int i = 0; i < 100000; i++) siblings.push_back({ (i + 1 < 100000) ? 2 : 0, 0 });
	Usd wide;
	ASSERT_TRUE(load_bytes(wide, raw_paths(siblings)));
	EXPECT_EQ(wide.getNumChildren(), 100000u);
	EXPECT_EQ(std::string(wide.getChild(99999u)->getName().get()), "s");
	// a chain of 2048 levels loads, 10,000 levels are refused
	for(uint32_t depth : { 2048u, 10000u }) {
		std::vector<std::pair<int32_t, int64_t>> chain;
		// This makes depth + 1 records: the root and depth levels below it, each with the child
		// bit except the last.
		for(uint32_t i = 0; i <= depth; i++) chain.push_back({ (i < depth) ? 1 : 0, 0 });
		Usd deep;
		LogLines log;
		EXPECT_EQ(load_bytes(deep, raw_paths(chain)), depth <= 2048) << depth;
		if(depth > 2048) {
			EXPECT_EQ(log.lines.back(), "Usd::load(): can't load sections\n");
		}
	}
	// a child with a sibling further on: the jump names the sibling
	Usd tree;
	// Record 1 is the root's first child and has both bits, so record 2 is its child and the jump
	// of 2 leads to 1 + 2 = 3, its sibling. The root ends up with two children, the first of which
	// has one.
	ASSERT_TRUE(load_bytes(tree, raw_paths({ { 1, 0 }, { 3, 2 }, { 0, 0 }, { 0, 0 } })));
	ASSERT_EQ(tree.getNumChildren(), 2u);
	EXPECT_EQ(tree.getChild(0u)->getNumChildren(), 1u);
}

// Layers loaded from a path raise the counter up to MaxStreams; one loaded beyond that leaves it
// as it is.
TEST(UsdCrate, StreamCounter) {
	if(!has_writer()) GTEST_SKIP() << "python3-lz4 is missing";
	std::string data = write_crate(layer(prim("P", "", attribute("a", "{\"type\": 24, \"array\": true, \"value\": [1, 2, 3]}")), "0.8.0"));
	std::string path = temp_dir() + "/counted.usdc";
	ASSERT_TRUE(NorvaneTest::writeFile(path, data));
	int32_t before = Usd::num_streams.get();
	// The later checks compare absolute counts, so a layer still holding a stream elsewhere in the
	// process would spoil them.
	ASSERT_EQ(before, 0);
	{
		std::vector<std::unique_ptr<Usd>> layers;
		for(uint32_t i = 0; i < Usd::MaxStreams + 1; i++) {
			layers.emplace_back(new Usd());
			ASSERT_TRUE(layers.back()->load(path.c_str()));
		}
		EXPECT_EQ(Usd::num_streams.get(), (int32_t)Usd::MaxStreams);
		// the last one holds a copy and reads on without its file
		unlink(path.c_str());
		Pelk::Array<float> values;
		EXPECT_EQ(layers.back()->getChild("P.a")->getPropertyArray(0u, values), 3u);
		// The last layer took no stream, so destroying it must not lower the counter. The same
		// goes for clearing the text layer below.
		layers.pop_back();
		EXPECT_EQ(Usd::num_streams.get(), (int32_t)Usd::MaxStreams);
		Usd text;
		ASSERT_TRUE(text.create("#usda 1.0\n"));
		text.clear();
		EXPECT_EQ(Usd::num_streams.get(), (int32_t)Usd::MaxStreams);
	}
	EXPECT_EQ(Usd::num_streams.get(), 0);
}

TEST(UsdCrate, Threads) {
	if(!has_writer()) GTEST_SKIP() << "python3-lz4 is missing";
	Usd text;
	ASSERT_TRUE(text.create(twin_text));
	// Made before the threads start, because write_crate numbers its files with a plain static.
	// The threads share these bytes and just read them.
	const std::string crate = write_crate(layer_json(text, "0.8.0"));
	std::vector<std::thread> threads;
	// The element type is int because vector<bool> packs its elements into shared words, and
	// writes from different threads would race.
	std::vector<int> ok(8, 0);
	for(int t = 0; t < 8; t++) {
		threads.emplace_back([&, t]() {
			bool good = true;
			for(int i = 0; i < 10; i++) {
				Usd a, b;
				good = good && a.create(twin_text) && load_bytes(b, crate);
				good = good && a.getChild("World/Mesh") && b.getChild("World/Mesh.points");
			}
			ok[t] = good;
		});
	}
	// The join has to come before the results are read; it makes the threads' writes to ok visible
	// here.
	for(std::thread &thread : threads) thread.join();
	for(int t = 0; t < 8; t++) EXPECT_TRUE(ok[t]) << t;
}

namespace {

	// what the peers read too
	const char *peer_text =
		"#usda 1.0\n"
		"(\n"
		"    defaultPrim = \"World\"\n"
		"    upAxis = \"Z\"\n"
		"    metersPerUnit = 0.01\n"
		")\n"
		"def Xform \"World\" (\n"
		"    kind = \"component\"\n"
		")\n"
		"{\n"
		"    double3 xformOp:translate = (1.5, -2, 3)\n"
		"    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
		"    def Mesh \"Mesh\"\n"
		"    {\n"
		"        int[] faceVertexCounts = [3, 3, 4, 3]\n"
		"        int[] faceVertexIndices = [0, 1, 2, 0, 2, 3, 0, 1, 2, 3, 1, 2, 3]\n"
		"        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]\n"
		"        normal3f[] normals = [(0, 0, 1), (0, 0, 1), (0, 0, 1), (0.5, 0.25, 1)]\n"
		"        texCoord2f[] primvars:st = [(0, 0), (1, 0.5), (0.25, 0.125), (1, 1)] (\n"
		"            interpolation = \"vertex\"\n"
		"        )\n"
		"        float[] widths = [0.5, 0.5, 0.5, 0.75]\n"
		"        rel material:binding = </World/Looks/Red>\n"
		"    }\n"
		"    def Scope \"Looks\"\n"
		"    {\n"
		"        def Material \"Red\"\n"
		"        {\n"
		"        }\n"
		"    }\n"
		"}\n";

} // namespace

// the peers read the text fixture and the writer's crates of it
TEST(UsdCrate, Peers) {
	if(!has_writer()) GTEST_SKIP() << "python3-lz4 is missing";
	int status = 0;
	NorvaneTest::commandOutput("node --version >/dev/null 2>&1", &status);
	std::string script = NorvaneTest::sourcePath("tests/tools/usd/check.mjs");
	if(status != 0 || access(NorvaneTest::sourcePath("tests/tools/usd/node_modules/tinyusdz/tinyusdz.wasm").c_str(), R_OK) != 0) GTEST_SKIP() << "node or the USD peers are missing";
	Usd text;
	ASSERT_TRUE(text.create(peer_text));
	std::string usda = temp_dir() + "/twin.usda";
	ASSERT_TRUE(NorvaneTest::writeFile(usda, peer_text));
	std::string files = "'" + usda + "'";
	for(const char *version : { "0.4.0", "0.8.0" }) {
		std::string path = temp_dir() + "/twin" + version + ".usdc";
		// The options reach the writer as two separate words, since write_crate puts them into the
		// command unquoted.
		ASSERT_TRUE(NorvaneTest::writeFile(path, write_crate(layer_json(text, version), "plain peer")));
		files += " '" + path + "'";
	}
	std::string out = NorvaneTest::commandOutput("node '" + script + "' " + files + " 2>/dev/null", &status);
	ASSERT_EQ(status, 0) << out;
	// For the text file the line must end right after ok. The searches for the crates below stop
	// at ok, so more text may follow there.
	EXPECT_NE(out.find(usda + " tinyusdz ok\n"), std::string::npos) << out;
	EXPECT_NE(out.find(usda + " three ok\n"), std::string::npos) << out;
	for(const char *version : { "0.4.0", "0.8.0" }) {
		EXPECT_NE(out.find(temp_dir() + "/twin" + version + ".usdc three ok"), std::string::npos) << out;
		EXPECT_NE(out.find(temp_dir() + "/twin" + version + ".usdc tinyusdz ok"), std::string::npos) << out;
	}
}
