// USD layers against tinyusdz: its reading of our writer's compressed crates
// and its composed text of layer groups, each parsed back by our text parser
// and compared with our own reading, one node process per group of files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <format/PelkUsd.h>

#include "TestUsdCrate.h"

using Pelk::Usd;
using NorvaneTest::LogLines;

namespace {

	using NorvaneTestUsd::has_writer;
	using NorvaneTestUsd::layer_json;
	using NorvaneTestUsd::temp_dir;
	using NorvaneTestUsd::write_crate;
	using NorvaneTestUsd::load_bytes;

	bool has_peers() {
		static int ret = -1;
		if(ret < 0) {
			int status = 0;
			NorvaneTest::commandOutput("node --version >/dev/null 2>&1", &status);
			ret = (status == 0 && access(NorvaneTest::sourcePath("tests/tools/usd/node_modules/tinyusdz/tinyusdz.wasm").c_str(), R_OK) == 0);
		}
		return ret == 1;
	}

	/// The sections "== name" of the peer script's output, by name.
	std::map<std::string, std::string> run_peer(const std::string &arguments) {
		int status = 0;
		std::string script = NorvaneTest::sourcePath("tests/tools/usd/check.mjs");
		std::string out = NorvaneTest::commandOutput("node '" + script + "' " + arguments + " 2>/dev/null", &status);
		EXPECT_EQ(status, 0) << out;
		std::map<std::string, std::string> ret;
		std::string *section = nullptr;
		size_t begin = 0;
		while(begin < out.size()) {
			size_t end = out.find('\n', begin);
			if(end == std::string::npos) end = out.size();
			std::string line = out.substr(begin, end - begin);
			if(line.compare(0, 3, "== ") == 0) section = &ret[line.substr(3)];
			else if(section) *section += line + "\n";
			begin = end + 1;
		}
		return ret;
	}

	std::string number(double value) {
		char buffer[64];
		snprintf(buffer, sizeof(buffer), "%.9g", value);
		return buffer;
	}

	// the values of a property through the typed reads
	std::string values(const Usd *node, uint32_t index) {
		std::string ret;
		Pelk::Array<double> times;
		node->getPropertyTimes(index, times);
		for(double time : times) ret += " t" + number(time);
		Pelk::Array<Pelk::String> texts;
		Pelk::Array<double> numbers;
		Pelk::Array<long> integers;
		if(node->getPropertyArray(index, texts)) {
			for(const Pelk::String &text : texts) ret += " '" + std::string(text.get()) + "'";
		} else if(node->getPropertyArray(index, numbers)) {
			for(double value : numbers) ret += " " + number(value);
		} else if(node->getPropertyArray(index, integers)) {
			for(long value : integers) ret += " " + std::to_string(value);
		}
		return ret;
	}

	struct Summary {
		bool metadata = true;		// prim and layer properties too
		bool specifiers = true;
		std::vector<std::string> lines;

		void properties(const Usd *node, const std::string &path) {
			for(uint32_t i = 0; i < node->getNumProperties(); i++) {
				const Usd::Property &property = node->getProperty(i);
				// the child lists the writer adds for the peer
				if(property.name == "primChildren" || property.name == "properties") continue;
				std::string name = path + " " + NorvaneTestUsd::field_name(node, property);
				if(property.type == Usd::PropertyTypeDictionary) {
					properties(node->getPropertyDictionary(i), name);
					continue;
				}
				lines.push_back(name + " " + node->getPropertyTypeName(i) + ((node->isPropertyArray(i)) ? "[]" : "") + " =" + values(node, i));
			}
		}

		// paths from the walk: a composed tree shares attribute nodes with its sources
		void node(const Usd *usd, const std::string &path) {
			if(usd->isAttribute() || usd->isRelationship()) {
				lines.push_back(path + " " + usd->getTypeName() + " " + usd->getVariabilityTypeName());
				properties(usd, path);
				return;
			}
			if(usd->isPrimitive() && usd->isSpecifierClass() && !metadata) return;
			lines.push_back(((path.empty()) ? std::string("/") : path) + " " + usd->getTypeName() + " " + usd->getClassName().get() + ((specifiers) ? std::string(" ") + usd->getSpecifierTypeName() : std::string()));
			if(metadata) properties(usd, path);
			for(const Usd *attribute : usd->getAttributes()) node(attribute, path + ((attribute->isRelationship()) ? "/" : ".") + attribute->getName().get());
			for(const Usd *child : usd->getChildren()) node(child, path + "/" + child->getName().get());
		}
	};

	/// Sorted lines of prims, attributes and their values: the peer orders prims otherwise.
	std::string summary(const Usd &usd, bool metadata, bool specifiers = true) {
		LogLines log;
		Summary s;
		s.metadata = metadata;
		s.specifiers = specifiers;
		s.node(&usd, "");
		std::sort(s.lines.begin(), s.lines.end());
		std::string ret;
		for(const std::string &line : s.lines) ret += line + "\n";
		return ret;
	}

	std::vector<double> numbers_of(const Usd *node, uint32_t index) {
		LogLines log;
		Pelk::Array<double> values;
		if(node->getPropertyArray(index, values)) return std::vector<double>(values.get(), values.get() + values.size());
		Pelk::Array<long> integers;
		node->getPropertyArray(index, integers);
		return std::vector<double>(integers.get(), integers.get() + integers.size());
	}

	/// Lines "<path> <field> <numbers>" of a peer against our values.
	void compare_arrays(const Usd &usd, const std::string &lines) {
		size_t begin = 0;
		while(begin < lines.size()) {
			size_t end = lines.find('\n', begin);
			if(end == std::string::npos) end = lines.size();
			std::string line = lines.substr(begin, end - begin);
			begin = end + 1;
			size_t space = line.find(' '), field_end = line.find(' ', space + 1);
			if(line.empty() || space == std::string::npos || field_end == std::string::npos) continue;
			std::string path = line.substr(0, space), field = line.substr(space + 1, field_end - space - 1);
			const Usd *node = usd.getChild(path.c_str());
			ASSERT_NE(node, nullptr) << line;
			uint32_t index = Pelk::Maxu32;
			for(uint32_t i = 0; i < node->getNumProperties(); i++) {
				if(NorvaneTestUsd::field_name(node, node->getProperty(i)) == field) index = i;
			}
			ASSERT_NE(index, Pelk::Maxu32) << line;
			bool unsigned32 = (node->getPropertyType(index) == Usd::PropertyTypeUInt);
			std::vector<double> peer;
			const char *s = line.c_str() + field_end;
			for(char *next = nullptr;; s = next) {
				double value = strtod(s, &next);
				if(next == s) break;
				// the peer reads unsigned 32-bit elements as signed
				peer.push_back((unsigned32) ? (double)(uint32_t)(int64_t)value : value);
			}
			std::vector<double> ours = numbers_of(node, index);
			ASSERT_EQ(ours.size(), peer.size()) << line;
			for(size_t i = 0; i < ours.size(); i++) EXPECT_NEAR(ours[i], peer[i], 1e-6 * (1.0 + std::fabs(ours[i]))) << line << " [" << i << "]";
		}
	}

	// (the peer refuses integer time codes, string list-ops of apiSchemas and
	// connections in crates, which the text gives, and drops the selections
	// of variants)
	// scalar arrays of 16 elements or more, which the writer compresses for
	// the peer: integers with the integer coding, floating-point numbers coded
	// 'i' (all integral) or 't' (repeated values) from 0.6.0
	const char *rich_text =
		"#usda 1.0\n"
		"(\n  defaultPrim = \"World\"\n  upAxis = \"Z\"\n  metersPerUnit = 0.01\n"
		"  customLayerData = {\n    string creator = \"hand\"\n    int n = -3\n  }\n)\n"
		"def Xform \"World\" (\n  kind = \"component\"\n)\n{\n"
		"  uniform token purpose = \"render\"\n"
		"  int count = -1\n"
		"  double3 xformOp:translate = (1.5, -2, 3)\n"
		"  quatf xformOp:orient = (1, 0, 0.5, 0)\n"
		"  matrix4d xformOp:transform = ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (4, 5, 6, 1))\n"
		"  token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:orient\"]\n"
		"  def Mesh \"Mesh\" {\n"
		"    int[] faceVertexCounts = [3, 3, 4, 3, 3, 3, 4, 3, 3, 3, 4, 3, 3, 3, 4, 3, 5]\n"
		"    int[] faceVertexIndices = [0, 1, 2, 0, 2, 3, 4, 5, 6, 7, 100000, -5, 70304, 304, 4, 5, -70304, 2147483647, -2147483648, 0]\n"
		"    uint[] flags = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 4000000000]\n"
		"    float[] widths = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, -17]\n"
		"    float[] weights = [0.5, 0.25, 0.5, 0.125, 0.5, 0.25, 0.5, 0.125, 0.5, 0.25, 0.5, 0.125, 0.5, 0.25, 0.5, 0.125]\n"
		"    double[] ds = [0.1, 0.2, 0.1, 0.2, 0.1, 0.2, 0.1, 0.2, 0.1, 0.2, 0.1, 0.2, 0.1, 0.2, 0.1, 0.2, 0.3]\n"
		"    half[] hs = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]\n"
		"    float[] few = [0.5, 0.5, 1]\n"
		"    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]\n"
		"    normal3f[] normals = [(0, 0, 1), (0, 0, 1), (0, 0, 1), (0.5, 0.25, 1)]\n"
		"    texCoord2f[] primvars:st = [(0, 0), (1, 0.5), (0.25, 0.125)] (\n      interpolation = \"vertex\"\n    )\n"
		"    uchar u = 200\n"
		"    uint64 big = 12345678901\n"
		"    bool flag = 1\n"
		"    string label = \"a label\"\n"
		"    asset tex = @./tex/a.png@\n"
		"    float f.timeSamples = { 0: 1, 2: 0.5 }\n"
		"    float3[] anim.timeSamples = {\n      0: [(0, 0, 0)],\n      1.5: [(1, 2, 3)],\n    }\n"
		"    rel material:binding = </World/Looks/Red>\n"
		"  }\n"
		"  def Scope \"Looks\" {\n    def Material \"Red\" {}\n    over \"Blue\" {}\n  }\n"
		"}\n";

} // namespace

// the peers read our writer's LZ4 sections, integer-coded arrays and 'i' and
// 't' codings to the same values as ours: tinyusdz the whole layer, three the
// numeric arrays
TEST(UsdPeer, CompressedCrates) {
	if(!has_writer()) GTEST_SKIP() << "python3-lz4 is missing";
	if(!has_peers()) GTEST_SKIP() << "node or the USD peers are missing";
	Usd text;
	ASSERT_TRUE(text.create(rich_text));
	std::string expected = summary(text, true);
	const char *versions[] = { "0.4.0", "0.5.0", "0.6.0", "0.7.0", "0.8.0", "0.9.0", "0.10.0" };
	std::string files;
	std::map<std::string, std::string> crates;
	for(const char *version : versions) {
		std::string path = temp_dir() + "/peer" + version + ".usdc";
		std::string crate = write_crate(layer_json(text, version), "peer");
		ASSERT_TRUE(NorvaneTest::writeFile(path, crate));
		files += " '" + path + "'";
		crates[version] = crate;
		// ours first
		Usd usd;
		LogLines log;
		ASSERT_TRUE(load_bytes(usd, crate)) << version << log.text();
		EXPECT_EQ(summary(usd, true), expected) << version;
	}
	// one node process: tinyusdz's text of each crate and three's arrays
	std::map<std::string, std::string> peers = run_peer("--dump" + files);
	// three's numeric arrays from 0.5.0 on (it reads no arrays of 0.4.0, whose
	// counts follow a shape word)
	for(const char *version : { "0.5.0", "0.6.0", "0.7.0", "0.8.0", "0.9.0", "0.10.0" }) {
		SCOPED_TRACE(version);
		Usd usd;
		ASSERT_TRUE(load_bytes(usd, crates[version]));
		const std::string &out = peers[temp_dir() + "/peer" + version + ".usdc three"];
		for(const char *path : { "/World/Mesh.faceVertexIndices default", "/World/Mesh.widths default", "/World/Mesh.weights default", "/World/Mesh.ds default", "/World/Mesh.points default", "/World.xformOp:transform default" }) {
			EXPECT_NE(out.find(std::string(path) + " "), std::string::npos) << path << "\n" << out;
		}
		compare_arrays(usd, out);
	}
	// the peer reads every crate prim as "def"
	expected = summary(text, true, false);
	// tinyusdz refuses 0.10.0 and takes the raw floating-point arrays of 0.5.0
	// and 0.6.0 files for compressed ones (an LZ4 error); three reads them
	for(const char *version : { "0.4.0", "0.7.0", "0.8.0", "0.9.0" }) {
		SCOPED_TRACE(version);
		const std::string &dump = peers[temp_dir() + "/peer" + version + ".usdc"];
		ASSERT_EQ(dump.compare(0, 5, "#usda"), 0) << dump;
		Usd peer;
		LogLines log;
		ASSERT_TRUE(peer.create(dump.c_str())) << log.text() << dump;
		EXPECT_EQ(summary(peer, true, false), expected) << dump;
	}
}

namespace {

	// a folder of layers for the composition
	struct Layers {
		Layers() {
			char name[] = "/tmp/norvane-usdp-XXXXXX";
			dir = mkdtemp(name);
		}
		~Layers() { NorvaneTest::commandOutput("rm -rf '" + dir + "'"); }
		void add(const std::string &name, const std::string &text) { EXPECT_TRUE(NorvaneTest::writeFile(dir + "/" + name, text)); }
		std::string dir;
	};

	/// Our composed tree of a root layer, summarised.
	std::string compose_ours(const std::string &path) {
		Usd usd;
		LogLines log;
		EXPECT_TRUE(usd.load(path.c_str())) << log.text();
		Usd tree;
		Usd::Variants variants;
		tree.merge(&usd, variants);
		std::string ret = summary(tree, false);
		tree.discard();
		return ret;
	}

	std::string summary_text(const std::string &text) {
		Usd usd;
		LogLines log;
		EXPECT_TRUE(usd.create(text.c_str())) << log.text() << text;
		return summary(usd, false);
	}

	void add_layers(Layers &layers) {
		layers.add("b.usda", "#usda 1.0\n(\n  defaultPrim = \"Root\"\n)\ndef \"Root\" {\n  float v = 2\n  def \"Sub\" { float s = 3 }\n}\n");
		layers.add("s1.usda", "#usda 1.0\ndef \"P\" { float x = 1 }\n");
		layers.add("s2.usda", "#usda 1.0\ndef \"Q\" ( prepend references = @b.usda@ ) { float y = 2 }\n");
		layers.add("v.usda", "#usda 1.0\n(\n  defaultPrim = \"P\"\n)\ndef \"P\" ( variants = { string shading = \"red\" }\n  prepend variantSets = \"shading\" ) {\n"
			"  variantSet \"shading\" = {\n    \"red\" { float c = 1 }\n    \"blue\" { float c = 2 }\n  }\n}\n");
		layers.add("c1.usda", "#usda 1.0\ndef \"P\" { float x = 1 }\n");
		layers.add("c2.usda", "#usda 1.0\ndef \"P\" { float x = 2 }\n");
		// no two opinions on one value: the rules of both sides agree
		layers.add("agree.usda",
			"#usda 1.0\n(\n  subLayers = [@s1.usda@, @s2.usda@]\n)\n"
			"class \"Base\" { float a = 1 }\n"
			"def \"A\" ( prepend references = @./b.usda@ ) { float own = 5 }\n"
			"def \"D\" ( prepend references = @./b.usda@</Root/Sub> ) {}\n"
			"def \"G\" ( payload = @./b.usda@ ) {}\n"
			"def \"I\" ( inherits = </Base> ) { float b = 2 }\n"
			"def \"L\" ( prepend references = [@b.usda@</Root/Sub>, @v.usda@] ) {}\n"
			"def \"V\" ( variants = { string shading = \"blue\" }\n  prepend variantSets = \"shading\" ) {\n"
			"  variantSet \"shading\" = {\n    \"red\" { float c = 1 }\n    \"blue\" { float c = 2\n      def \"Inner\" { float d = 4 } }\n  }\n}\n");
		// two opinions: sub-layers and an inherited class against the prim's own
		layers.add("differ.usda",
			"#usda 1.0\n(\n  subLayers = [@c1.usda@, @c2.usda@]\n)\n"
			"class \"Base\" { float a = 1 }\n"
			"def \"I\" ( inherits = </Base> ) { float a = 2 }\n");
	}

} // namespace

// references, prim-path targets, payloads, sub-layers, inherits and variants:
// the peer's composed text and our merge give the same prims and values
TEST(UsdPeer, Composition) {
	if(!has_peers()) GTEST_SKIP() << "node or the USD peers are missing";
	Layers layers;
	add_layers(layers);
	std::map<std::string, std::string> out = run_peer("--compose '" + layers.dir + "' agree.usda differ.usda");
	std::string ours = compose_ours(layers.dir + "/agree.usda");
	EXPECT_NE(ours.find("/A/Sub.s default Float = 3\n"), std::string::npos) << ours;
	EXPECT_NE(ours.find("/V/Inner.d default Float = 4\n"), std::string::npos) << ours;
	EXPECT_NE(ours.find("/Q/Sub.s default Float = 3\n"), std::string::npos) << ours;
	EXPECT_NE(ours.find("/L.c default Float = 1\n"), std::string::npos) << ours;
	EXPECT_EQ(summary_text(out["agree.usda"]), ours) << out["agree.usda"];
	// where the rules differ ours hold: the last sub-layer and the inherited
	// class win here, the first sub-layer and the prim's own opinion in the peer
	std::string differ = compose_ours(layers.dir + "/differ.usda");
	std::string peer = summary_text(out["differ.usda"]);
	EXPECT_NE(differ.find("/P.x default Float = 2\n"), std::string::npos) << differ;
	EXPECT_NE(differ.find("/I.a default Float = 1\n"), std::string::npos) << differ;
	EXPECT_NE(peer.find("/P.x default Float = 1\n"), std::string::npos) << peer;
	EXPECT_NE(peer.find("/I.a default Float = 2\n"), std::string::npos) << peer;
}
