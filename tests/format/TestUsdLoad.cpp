// USD loading with references, sub-layers and packages, and composition.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkSource.h>
#include <format/PelkUsd.h>

using Pelk::Usd;
using NorvaneTest::LogLines;

namespace {

	// a fresh directory of layer files
	struct Files {
		// mkdtemp() fills in the X's in place, so the template has to be a writable array. The
		// slash added to dir lets names be appended directly.
		Files() {
			char name[] = "/tmp/norvane-usdl-XXXXXX";
			dir = mkdtemp(name);
			dir += "/";
		}
		// The directory goes with the object, so paths returned by add() are good only while it
		// lives.
		~Files() {
			NorvaneTest::commandOutput("rm -rf '" + dir + "'");
		}
		std::string add(const std::string &name, const std::string &text) {
			std::string path = dir + name;
			// Parents are made from the outermost in: "p/scene/model.usda" makes "p", then
			// "p/scene". The mkdir() result is ignored because an earlier add() may have made the
			// directory already; writeFile() below reports a path that is really unusable.
			for(size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) mkdir((dir + name.substr(0, slash)).c_str(), 0755);
			EXPECT_TRUE(NorvaneTest::writeFile(path, text));
			return path;
		}
		std::string dir;
	};

	// the names the Source hooks are asked about
	struct Hooks {
		// The callback is shared state that holds a pointer to this object, so the destructor has
		// to clear it. Create Hooks before the load whose names are to be seen.
		Hooks() { Pelk::Source::setCallback(open, is, this); }
		~Hooks() { Pelk::Source::setCallback(nullptr, nullptr, nullptr); }
		// Records the name and supplies no stream; the tests using Hooks still expect their files
		// to load from disk.
		static Pelk::Stream *open(const char *name, void *data) {
			static_cast<Hooks*>(data)->opened.push_back(name);
			return nullptr;
		}
		// Answers from the disk, so the loader's search for a file runs as it would without the
		// hook while the names are collected.
		static bool is(const char *name, void *data) {
			static_cast<Hooks*>(data)->asked.push_back(name);
			struct stat st;
			return (stat(name, &st) == 0);
		}
		std::vector<std::string> opened, asked;
	};

	// Takes "prim/child.attribute". A missing attribute gives -1, a value none of the layers in
	// these tests author, so it can't pass for a real one.
	float value(const Usd *usd, const char *path) {
		const Usd *attribute = usd->getChild(path);
		if(attribute == nullptr) return -1.0f;
		return attribute->getPropertyNumberf32(Usd::PropertyTypeUnknown);
	}

	// layers l0 to l<levels - 1>, each prim R with two children referencing the next layer
	void addFanOut(Files &files, uint32_t levels) {
		for(uint32_t i = 0; i < levels; i++) {
			std::string next = "@l" + std::to_string(i + 1) + ".usda@";
			std::string text = "#usda 1.0\n(\n  defaultPrim = \"R\"\n)\ndef \"R\" {\n";
			// The last layer has no children, since there is no next file to name. The composed
			// tree doubles at each step: n layers give 1 + 2 + 4 + ... = 2^n - 1 prims from n
			// small files.
			if(i + 1 < levels) text += "  def \"A\" ( prepend references = " + next + " ) {}\n  def \"B\" ( prepend references = " + next + " ) {}\n";
			text += "}\n";
			files.add("l" + std::to_string(i) + ".usda", text);
		}
	}

	struct Composed {
		// Merges into an empty tree with no variant selected from outside, so selections come from
		// the layers alone.
		explicit Composed(const Usd &source) {
			Usd::Variants variants;
			tree.merge(&source, variants);
		}
		// The tests declare Composed after its source, so the tree is discarded while the source
		// is still alive. One test also discards by hand, which makes this a second call on the
		// same tree.
		~Composed() { tree.discard(); }
		Usd tree;
	};

} // namespace

TEST(UsdLoad, References) {
	Files files;
	// A reference without a prim path lands on the prim named by defaultPrim, here Root.
	files.add("d/b.usda", "#usda 1.0\n(\n  defaultPrim = \"Root\"\n)\ndef \"Root\" {\n  float v = 2\n  def \"Sub\" { float s = 3 }\n}\n");
	std::string a = files.add("d/a.usda",
		"#usda 1.0\n"
		"def \"A\" ( prepend references = @./b.usda@ ) {}\n"
		"def \"B\" ( prepend references = @./b.usda@ ) {}\n"
		"def \"C\" ( prepend references = @b.usda@ ) {}\n"
		"def \"D\" ( prepend references = @./b.usda@</Root/Sub> ) {}\n"
		"def \"E\" ( prepend references = @./b.usda@</Root/Missing> ) {}\n"
		"def \"F\" ( prepend references = [@x.txt@, @notes.cfg@, @missing.usda@] ) {}\n"
		"def \"G\" ( payload = @./b.usda@ ) {}\n");
	Hooks hooks;
	Usd usd;
	LogLines log;
	ASSERT_TRUE(usd.load(a.c_str()));
	// The list is returned by copy, but its elements still refer to the loaded nodes, so comparing
	// them tells whether two prims share one layer.
	auto targets = [&](const char *prim) {
		const Usd *node = usd.getChild(prim);
		return node->getProperty(node->findProperty((std::string(prim) == "G") ? "payload" : "references")).references;
	};
	ASSERT_EQ(targets("A").size(), 1u);
	// The same spelling shares one loaded node. C names the same file without "./" and gets a node
	// of its own, so sharing follows the written name and not the file.
	EXPECT_EQ(targets("A")[0], targets("B")[0]);
	ASSERT_EQ(targets("C").size(), 1u);
	EXPECT_NE(targets("C")[0], targets("A")[0]);
	ASSERT_EQ(targets("D").size(), 1u);
	// With a prim path the target is that prim, not the layer's root.
	EXPECT_EQ(std::string(targets("D")[0]->getName().get()), "Sub");
	// A prim path that isn't in the layer leaves no entry, so the list holds no null to check for.
	EXPECT_EQ(targets("E").size(), 0u);
	// the missing layer is an empty cached node
	ASSERT_EQ(targets("F").size(), 1u);
	EXPECT_EQ(targets("F")[0]->getNumChildren(), 0u);
	EXPECT_EQ(targets("G")[0], targets("A")[0]);
	// Names with a foreign extension are dropped before the hook is asked, which is why F keeps
	// one entry out of three.
	for(const std::string &name : hooks.asked) {
		EXPECT_EQ(name.find(".txt"), std::string::npos) << name;
		EXPECT_EQ(name.find(".cfg"), std::string::npos) << name;
	}
	std::set<std::string> asked(hooks.asked.begin(), hooks.asked.end());
	EXPECT_TRUE(asked.count(files.dir + "d/b.usda"));
	EXPECT_TRUE(asked.count(files.dir + "d/missing.usda"));
	// The whole text is compared, so the skipped .txt and .cfg names and the missing prim of E
	// must add no line here.
	EXPECT_EQ(log.text(), "Usd::load_reference(): can't open \"" + files.dir + "d/missing.usda\" file\n");
	// composed: the default prim of the referenced layer
	Composed composed(usd);
	// The contents of Root are placed on A itself and the name Root disappears; in the same way
	// the attributes of Sub land directly on D.
	EXPECT_EQ(value(&composed.tree, "A.v"), 2.0f);
	EXPECT_EQ(value(&composed.tree, "A/Sub.s"), 3.0f);
	EXPECT_EQ(value(&composed.tree, "D.s"), 3.0f);
	EXPECT_EQ(value(&composed.tree, "G.v"), 2.0f);
}

// references, payloads and sub-layers stay below the base directory: one
// climbing above it is refused with a Warning before anything is asked about
// it, one rebased from '/' that is not there names the file looked for
TEST(UsdLoad, ReferencesStayInTheDirectory) {
	Files files;
	// This file really exists two levels above m/d, so the refusal of "../../secret.usda" can't be
	// mistaken for a missing file.
	files.add("secret.usda", "#usda 1.0\ndef \"S\" { float s = 1 }\n");
	std::string a = files.add("m/d/a.usda",
		"#usda 1.0\n"
		"(\n  subLayers = [@../../../secret.usda@]\n)\n"
		"def \"A\" ( prepend references = @../../secret.usda@ ) {}\n"
		"def \"B\" ( payload = @../../secret.usda@</S> ) {}\n"
		"def \"C\" ( prepend references = @/abs/b.usda@ ) {}\n");
	Hooks hooks;
	Usd usd;
	LogLines log(Pelk::Log::Warning);
	ASSERT_TRUE(usd.load(a.c_str()));
	// A and B name the same path, so a set is used: neither the order nor the number of repeats
	// matters.
	std::set<std::string> lines(log.lines.begin(), log.lines.end());
	std::string directory = files.dir + "m/d/";
	EXPECT_EQ(lines, (std::set<std::string> {
		"Usd::load_reference(): \"../../secret.usda\" is outside of the \"" + directory + "\" directory\n",
		"Usd::load_reference(): \"../../../secret.usda\" is outside of the \"" + directory + "\" directory\n",
		"Usd::load_reference(): can't open \"" + directory + "abs/b.usda\" file\n",
	})) << log.text();
	for(const std::vector<std::string> *names : { &hooks.asked, &hooks.opened }) {
		// rfind() from position 0 can match only at the start, which makes this a prefix test.
		for(const std::string &name : *names) EXPECT_EQ(name.rfind(directory, 0), 0u) << name;
	}
	Composed composed(usd);
	EXPECT_EQ(composed.tree.getChild("B/S"), nullptr);
}

TEST(UsdLoad, SubLayers) {
	Files files;
	files.add("a.usda", "#usda 1.0\ndef \"P\" {\n  float x = 1\n  float y = 1\n  float z = 1\n}\n");
	files.add("b.usda", "#usda 1.0\ndef \"P\" {\n  float x = 2\n  float y = 2\n}\n");
	// x is set in all three layers, y in both sub-layers and z in a.usda alone, so each value
	// shows which layer won.
	std::string root = files.add("root.usda", "#usda 1.0\n(\n  subLayers = [@a.usda@, @b.usda@, @notes.txt@]\n)\nover \"P\" {\n  float x = 3\n}\n");
	Usd usd;
	ASSERT_TRUE(usd.load(root.c_str()));
	// notes.txt is not taken as a layer.
	ASSERT_EQ(usd.getNumLayers(), 2u);
	Composed composed(usd);
	// The root layer beats its sub-layers, and the later sub-layer beats the earlier: x is 3 from
	// the root, y is 2 from b.usda and z is 1 from a.usda.
	EXPECT_EQ(value(&composed.tree, "P.x"), 3.0f);
	EXPECT_EQ(value(&composed.tree, "P.y"), 2.0f);
	EXPECT_EQ(value(&composed.tree, "P.z"), 1.0f);
}

TEST(UsdLoad, InheritsAndVariants) {
	Usd usd;
	ASSERT_TRUE(usd.create(
		"#usda 1.0\n"
		"class \"Base\" { float a = 1 }\n"
		"def \"P\" ( inherits = </Base> ) {\n  float a = 2\n  float b = 2\n}\n"
		"def \"V\" ( variants = { string shading = \"blue\" } ) {\n"
		"  variantSet \"shading\" = {\n    \"red\" { float c = 1 }\n    \"blue\" { float c = 2\n def \"Inner\" { float d = 4 } }\n  }\n"
		"  def \"S\" {\n    variantSet \"shading\" = {\n      \"red\" { float c = 5 }\n      \"blue\" { float c = 6 }\n    }\n  }\n"
		"}\n"
		"def \"W\" {\n  variantSet \"shading\" = {\n    \"red\" { float c = 1 }\n    \"blue\" { float c = 2 }\n  }\n}\n"));
	Composed composed(usd);
	// A class gives its values to the prims that inherit it but is not itself part of the composed
	// tree.
	EXPECT_EQ(composed.tree.getChild("Base"), nullptr);
	// The inherited value replaces the prim's own: Base has 1, P has 2, and the result is 1. P.b
	// has no counterpart in Base and stays.
	EXPECT_EQ(value(&composed.tree, "P.a"), 1.0f);
	EXPECT_EQ(value(&composed.tree, "P.b"), 2.0f);
	EXPECT_EQ(value(&composed.tree, "V.c"), 2.0f);
	EXPECT_EQ(value(&composed.tree, "V/Inner.d"), 4.0f);
	// the selection holds for the subtree, and not for a sibling
	EXPECT_EQ(value(&composed.tree, "V/S.c"), 6.0f);
	// W has no selection, and the "blue" chosen on V doesn't reach it, so it gets "red", the
	// variant listed first.
	EXPECT_EQ(value(&composed.tree, "W.c"), 1.0f);
	EXPECT_EQ(composed.tree.getChild("V/{shading=}"), nullptr);
	// the sources stay readable after the composed tree is gone
	composed.tree.discard();
	// P.a is 1 in the composed tree but still 2 here: merging must not write into its source.
	EXPECT_EQ(value(&usd, "P.a"), 2.0f);
	EXPECT_EQ(value(&usd, "Base.a"), 1.0f);
}

TEST(UsdLoad, VariantOver) {
	Files files;
	files.add("v.usda", "#usda 1.0\n(\n  defaultPrim = \"P\"\n)\ndef \"P\" ( variants = { string shading = \"red\" } ) {\n"
		"  variantSet \"shading\" = {\n    \"red\" { float c = 1 }\n    \"blue\" { float c = 2 }\n  }\n}\n");
	// The same layer as v.usda except that P is an "over" and not a "def"; that alone makes the
	// two results differ.
	files.add("o.usda", "#usda 1.0\n(\n  defaultPrim = \"P\"\n)\nover \"P\" ( variants = { string shading = \"red\" } ) {\n"
		"  variantSet \"shading\" = {\n    \"red\" { float c = 1 }\n    \"blue\" { float c = 2 }\n  }\n}\n");
	std::string top = files.add("top.usda", "#usda 1.0\n"
		"def \"Q\" ( variants = { string shading = \"blue\" }\n  prepend references = @v.usda@ ) {}\n"
		"def \"R\" ( variants = { string shading = \"blue\" }\n  prepend references = @o.usda@ ) {}\n");
	Usd usd;
	ASSERT_TRUE(usd.load(top.c_str()));
	Composed composed(usd);
	// Both prims ask for "blue" over a referenced "red". For a referenced "def" the selection of
	// the referencing prim wins, giving 2; for an "over" its own selection holds, giving 1.
	EXPECT_EQ(value(&composed.tree, "Q.c"), 2.0f);
	EXPECT_EQ(value(&composed.tree, "R.c"), 1.0f);
}

TEST(UsdLoad, OverReplaces) {
	Usd usd;
	ASSERT_TRUE(usd.create(
		"#usda 1.0\n"
		"def \"P\" {\n  float a = 1\n}\n"
		"over \"P\" {\n  float a = 2\n}\n"
		"def \"P\" {\n  float a = 3\n}\n"));
	Composed composed(usd);
	// The "over" wins from the middle: neither the first "def" (1) nor the last one (3) decides,
	// so the result isn't plain file order.
	EXPECT_EQ(value(&composed.tree, "P.a"), 2.0f);
	EXPECT_NE(composed.tree.getSelf(), usd.getSelf());
}

TEST(UsdLoad, Cycles) {
	Files files;
	// a.usda and b.usda reference each other, so both the load and the merge have to stop by
	// themselves.
	files.add("a.usda", "#usda 1.0\n(\n  defaultPrim = \"A\"\n)\ndef \"A\" ( prepend references = @b.usda@ ) { float a = 1 }\n");
	files.add("b.usda", "#usda 1.0\n(\n  defaultPrim = \"B\"\n)\ndef \"B\" ( prepend references = @a.usda@ ) { float b = 2 }\n");
	std::string self = files.add("self.usda", "#usda 1.0\n(\n  subLayers = [@self.usda@]\n)\ndef \"S\" { float s = 1 }\n");
	{
		Usd usd;
		ASSERT_TRUE(usd.load((files.dir + "a.usda").c_str()));
		LogLines log(Pelk::Log::Warning);
		Composed composed(usd);
		EXPECT_EQ(value(&composed.tree, "A.a"), 1.0f);
		// The value from b.usda still arrives: the cycle is cut where it closes, not at the first
		// reference.
		EXPECT_EQ(value(&composed.tree, "A.b"), 2.0f);
		ASSERT_FALSE(log.lines.empty());
		// 41 is the length of the expected prefix with its final space; what follows it in the
		// line is left open.
		EXPECT_EQ(log.lines[0].substr(0, 41), "Usd::merge_parameters(): reference cycle ");
	}
	{
		Usd usd;
		ASSERT_TRUE(usd.load(self.c_str()));
		LogLines log(Pelk::Log::Warning);
		Composed composed(usd);
		EXPECT_EQ(value(&composed.tree, "S.s"), 1.0f);
	}
}

TEST(UsdLoad, DeepChains) {
	Files files;
	const uint32_t depth = 1000;
	for(uint32_t i = 0; i < depth; i++) {
		std::string text = "#usda 1.0\n(\n  defaultPrim = \"R\"\n)\ndef \"R\" (";
		if(i + 1 < depth) text += " prepend references = @l" + std::to_string(i + 1) + ".usda@";
		// Every layer names its attribute differently (v0 to v999), so the count below reaches
		// 1000 only if no layer of the chain was lost.
		text += " ) { float v" + std::to_string(i) + " = 1 }\n";
		files.add("l" + std::to_string(i) + ".usda", text);
	}
	Usd usd;
	ASSERT_TRUE(usd.load((files.dir + "l0.usda").c_str()));
	Composed composed(usd);
	EXPECT_EQ(composed.tree.getChild("R")->getNumAttributes(), depth);
}

TEST(UsdLoad, TooManyNodes) {
	Files files;
	// 24 layers would compose to 2^24 - 1 = 16777215 prims, while the load has just 24 small files
	// to read.
	addFanOut(files, 24);
	Usd usd;
	ASSERT_TRUE(usd.load((files.dir + "l0.usda").c_str()));
	// The limit is static and shared with the other tests, so it is saved here and put back at the
	// end. It is lowered after the load because it is the merge that is tested.
	uint64_t limit = Usd::max_merge_nodes;
	Usd::max_merge_nodes = 10000;
	{
		LogLines log;
		Composed composed(usd);
		EXPECT_EQ(log.text(), "Usd::merge(): too many nodes\n");
		// the count comes first: nothing was created
		EXPECT_EQ(composed.tree.getNumChildren(), 0u);
		EXPECT_EQ(composed.tree.getNumProperties(), 0u);
	}
	// below the limit the last nine layers compose whole
	{
		Usd small;
		// l15 to l23 are nine layers, so 2^9 - 1 = 511 prims, well under 10000.
		ASSERT_TRUE(small.load((files.dir + "l15.usda").c_str()));
		LogLines log;
		Composed composed(small);
		EXPECT_EQ(log.text(), "");
		// eight references deep, the last layer's prim
		const Usd *inner = composed.tree.getChild("R/A/B/A/B/A/B/A");
		const Usd *leaf = composed.tree.getChild("R/A/B/A/B/A/B/A/B");
		ASSERT_NE(inner, nullptr);
		ASSERT_NE(leaf, nullptr);
		// Seven steps below R is the prim referencing l22, which still has A and B; its child
		// references l23, whose R is empty.
		EXPECT_EQ(inner->getNumChildren(), 2u);
		EXPECT_EQ(leaf->getNumChildren(), 0u);
	}
	Usd::max_merge_nodes = limit;
}

// a layer past the size limit is refused, in a file and in a package, before it is read
TEST(UsdLoad, LayerSizeLimit) {
	Files files;
	// The spaces take the layer past 1000 bytes, yet compress to almost nothing.
	std::string layer = "#usda 1.0\ndef \"Big\" { float b = 1 }\n" + std::string(4000, ' ') + "\n";
	std::string path = files.add("p/big.usda", layer);
	uint64_t limit = Usd::max_layer_size;
	Usd::max_layer_size = 1000;
	{
		LogLines log;
		Usd usd;
		EXPECT_FALSE(usd.load(path.c_str()));
		EXPECT_EQ(log.text(), "Usd::load(): \"" + path + "\" layer is too large\n");
	}
	int status = 0;
	// The exit status tells whether zip is installed; without it the package half is left out and
	// the plain file is still tested.
	NorvaneTest::commandOutput("zip -v >/dev/null 2>&1", &status);
	if(status == 0) {
		std::string small = files.add("p/small.usda", "#usda 1.0\ndef \"Small\" ( prepend references = @big.usda@ ) {}\n");
		// Running zip inside "p" keeps directories out of the entry names. small.usda is listed
		// first so that it becomes the root layer of its package.
		NorvaneTest::commandOutput("cd '" + files.dir + "p' && zip -9 -q '" + files.dir + "big.usdz' big.usda && zip -9 -q '" + files.dir + "small.usdz' small.usda big.usda 2>&1");
		// The archive itself is under the limit, so the refusal below must come from the unpacked
		// size of the entry.
		ASSERT_LT(NorvaneTest::readFile(files.dir + "big.usdz").size(), 1000u);
		LogLines log;
		Usd usd;
		EXPECT_FALSE(usd.load((files.dir + "big.usdz").c_str()));
		EXPECT_EQ(log.text(), "Usd::load(): \"big.usda\" layer is too large\n");
		// a referenced layer too large is a missing one
		log.lines.clear();
		Usd referencing;
		EXPECT_TRUE(referencing.load((files.dir + "small.usdz").c_str()));
		EXPECT_EQ(log.text(), "Usd::load(): \"big.usda\" layer is too large\nUsd::load_reference(): can't load \"big.usda\" file\n");
		(void)small;
	}
	Usd::max_layer_size = limit;
	Usd usd;
	// The same file loads once the limit is back, so the size alone had refused it.
	EXPECT_TRUE(usd.load(path.c_str()));
	EXPECT_NE(usd.getChild("Big"), nullptr);
}

TEST(UsdLoad, Packages) {
	int status = 0;
	NorvaneTest::commandOutput("zip -v >/dev/null 2>&1", &status);
	if(status != 0) GTEST_SKIP() << "zip is missing";
	Files files;
	// The reference is relative to scene/model.usda, so it has to find the entry scene/sub/b.usda.
	files.add("p/scene/model.usda", "#usda 1.0\ndef \"Scene\" ( prepend references = @sub/b.usda@ ) {}\n");
	files.add("p/scene/sub/b.usda", "#usda 1.0\ndef \"B\" { float b = 1 }\n");
	files.add("p/model.usda", "#usda 1.0\ndef \"Top\" {}\n");
	files.add("p/other.usda", "#usda 1.0\ndef \"Other\" {}\n");
	files.add("p/defaultlayer.usda", "#usda 1.0\ndef \"Default\" {}\n");
	files.add("p/readme.txt", "not usd\n");
	auto zip = [&](const std::string &name, const std::string &entries) {
		// Entries are stored in the order given, and the choice of the root layer below depends on
		// that order.
		NorvaneTest::commandOutput("cd '" + files.dir + "p' && zip -0 -q '" + files.dir + name + "' " + entries + " 2>&1");
		return files.dir + name;
	};
	// Which entry becomes the root: readme.txt is passed over, scene/model.usda comes before the
	// later model.usda, and defaultlayer.usda is taken although other.usda precedes it.
	struct Case {
		std::string package;
		const char *prim;
	} cases[] = {
		{ zip("model.usdz", "readme.txt scene/model.usda scene/sub/b.usda model.usda"), "Scene" },
		{ zip("x.usdz", "readme.txt other.usda"), "Other" },
		{ zip("y.usdz", "other.usda defaultlayer.usda"), "Default" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.package);
		Usd usd;
		ASSERT_TRUE(usd.load(c.package.c_str()));
		EXPECT_NE(usd.getChild(c.prim), nullptr);
	}
	Usd usd;
	ASSERT_TRUE(usd.load(cases[0].package.c_str()));
	const Usd *scene = usd.getChild("Scene");
	const Usd::Property &refs = scene->getProperty(scene->findProperty("references"));
	ASSERT_EQ(refs.references.size(), 1u);
	EXPECT_NE(refs.references[0]->getChild("B"), nullptr);
	LogLines log;
	Usd none;
	// A valid archive without a layer fails to load.
	EXPECT_FALSE(none.load(zip("z.usdz", "readme.txt").c_str()));
	EXPECT_EQ(log.lines.back(), "Usd::load(): can't locate root\n");
}

TEST(UsdLoad, BadStreams) {
	Files files;
	// All three are written to one .usd name, so the bytes decide the outcome. The header is eight
	// bytes: "short" has five, and of the nine in "GARBAGE!!" the message quotes eight.
	struct { const char *bytes; const char *line; } cases[] = {
		{ "short", "Usd::load(): can't read header\n" },
		{ "GARBAGE!!", "Usd::load(): invalid header \"GARBAGE!\"\n" },
		{ "PK\3\4 not a zip at all", "Usd::load(): can't open archive\n" },
	};
	for(auto &c : cases) {
		std::string path = files.add("bad.usd", c.bytes);
		Usd usd;
		LogLines log;
		EXPECT_FALSE(usd.load(path.c_str()));
		ASSERT_FALSE(log.lines.empty());
		// Only the last line is compared, as lower layers may log before it.
		EXPECT_EQ(log.lines.back(), c.line);
	}
	LogLines log;
	Usd usd;
	EXPECT_FALSE(usd.load((files.dir + "none.usda").c_str()));
	EXPECT_EQ(log.lines.back(), "Usd::load(): can't open \"" + files.dir + "none.usda\" file\n");
}

// a name not beside the base is looked for beside the asset identifier, then
// beside the layer that names it; the hooks see each candidate in that order
TEST(UsdLoad, Candidates) {
	Files files;
	files.add("sub/c.usda", "#usda 1.0\ndef \"C\" ( prepend references = @e.usda@ ) {}\n");
	files.add("sub/e.usda", "#usda 1.0\ndef \"E\" {}\n");
	files.add("assets/f.usda", "#usda 1.0\ndef \"F\" {}\n");
	// assets/model.usda is never created: the identifier serves just to give a directory to
	// search.
	std::string top = files.add("top.usda", "#usda 1.0\n"
		"def \"A\" ( prepend references = @sub/c.usda@ ) {}\n"
		"def \"B\" (\n  assetInfo = { asset identifier = @assets/model.usda@ }\n  prepend references = @f.usda@\n) {}\n");
	Hooks hooks;
	Usd usd;
	LogLines log;
	ASSERT_TRUE(usd.load(top.c_str()));
	EXPECT_TRUE(log.lines.empty()) << log.text();
	Composed composed(usd);
	// c.usda and e.usda have no defaultPrim, so their top prims C and E appear as children of the
	// referencing prims.
	EXPECT_NE(composed.tree.getChild("A/C/E"), nullptr);
	EXPECT_NE(composed.tree.getChild("B/F"), nullptr);
	std::vector<std::string> asked;
	for(const std::string &name : hooks.asked) {
		// Keeps the two names under test and cuts the temporary directory off, so the expected
		// list is the same in every run.
		if(name.find("e.usda") != std::string::npos || name.find("f.usda") != std::string::npos) asked.push_back(name.substr(files.dir.size()));
	}
	// f.usda comes first although B follows A: the names in the top layer are looked for before
	// those in the nested sub/c.usda. Even there, e.usda is tried beside top.usda before sub/.
	EXPECT_EQ(asked, (std::vector<std::string>{ "f.usda", "assets/f.usda", "e.usda", "sub/e.usda" }));
}
