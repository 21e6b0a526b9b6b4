// Usd layer tree, type tables, text layers and the typed reads on them.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkBlob.h>
#include <format/PelkUsd.h>

using Pelk::Usd;
using NorvaneTest::LogLines;

namespace {

	// The space goes in front of each name but the first, so the text has no trailing blank to
	// match; a count of 0 gives an empty string.
	std::string join(const char *const *names, uint32_t count) {
		std::string ret;
		for(uint32_t i = 0; i < count; i++) ret += std::string((i) ? " " : "") + names[i];
		return ret;
	}

	// Copies the values out before the library's array goes out of scope. A frame picks one time
	// sample by its index; the default Maxu32 asks for no single one, and then samples come back
	// joined end to end, as TextTimeSamples checks.
	std::vector<float> floats(const Usd *usd, uint32_t index, uint32_t frame = Pelk::Maxu32) {
		Pelk::Array<float> values;
		usd->getPropertyArray(index, values, frame);
		return std::vector<float>(values.get(), values.get() + values.size());
	}

	// Has no frame argument, so it reads the property whole; the float and double forms call
	// different overloads of getPropertyArray, which TextValues compares on the same property.
	std::vector<double> doubles(const Usd *usd, uint32_t index) {
		Pelk::Array<double> values;
		usd->getPropertyArray(index, values);
		return std::vector<double>(values.get(), values.get() + values.size());
	}

	// Goes through the integer overload, which also gives a single scalar as an array of one
	// element.
	std::vector<int> ints(const Usd *usd, uint32_t index) {
		Pelk::Array<int> values;
		usd->getPropertyArray(index, values);
		return std::vector<int>(values.get(), values.get() + values.size());
	}

	// Turns each library string into a std::string, so that a whole list can be compared at once
	// and a mismatch prints readably.
	std::vector<std::string> strings(const Usd *usd, uint32_t index) {
		Pelk::Array<Pelk::String> values;
		usd->getPropertyArray(index, values);
		std::vector<std::string> ret;
		for(const Pelk::String &value : values) ret.push_back(value.get());
		return ret;
	}

	// the value property of an attribute
	uint32_t value_of(const Usd *attribute) {
		// The index is Maxu32 when no property fits, so a caller that can't be sure of a value has
		// to test for it before reading.
		return attribute->getDefaultProperty();
	}

} // namespace

// Pins the tables that are indexed by the enums. The joined names fix the order as well as the
// spelling: a type put in the middle would shift the number of each type after it.
TEST(Usd, TypeTables) {
	EXPECT_EQ(join(Usd::usd_type_names, Usd::NumTypes), "Unknown Attribute Connection Expression Mapper MapperArg Primitive PseudoRoot Relationship RelationshipTarget Variant VariantSet");
	EXPECT_EQ(join(Usd::usd_specifier_type_names, Usd::NumSpecifierTypes), "Def Over Class");
	EXPECT_EQ(join(Usd::usd_variability_type_names, Usd::NumVariabilityTypes), "Varying Uniform Config");
	EXPECT_EQ(join(Usd::usd_property_type_names, Usd::NumPropertyTypes),
		"Unknown Bool UChar Int UInt Int64 UInt64 Half Float Double String Token AssetPath Matrix2d Matrix3d Matrix4d "
		"Quateriond Quaterionf Quaterionh Vector2d Vector2f Vector2h Vector2i Vector3d Vector3f Vector3h Vector3i "
		"Vector4d Vector4f Vector4h Vector4i Dictionary TokenListOp StringListOp PathListOp ReferenceListOp "
		"IntListOp Int64ListOp UIntListOp UInt64ListOp PathVector TokenVector Specifier Permission Variability "
		"VariantSelectionMap TimeSamples Payload DoubleVector LayerOffsetVector StringVector ValueBlock Value "
		"UnregisteredValue UnregisteredValueListOp PayloadListOp TimeCode");
	// One entry for each property type, in enum order. Vector2f, Vector3f and Vector4f all have
	// 0x2400, so the flags alone don't tell how many components a vector has; the component table
	// checked below does.
	const uint32_t flags[Usd::NumPropertyTypes] = {
		0, 0x1008, 0x1010, 0x1020, 0x1040, 0x1080, 0x1100, 0x1200, 0x1400, 0x1800, 0x2, 0x2, 0x6, 0x4800, 0x4800, 0x4800,
		0x8800, 0x8400, 0x8200, 0x2800, 0x2400, 0x2200, 0x2020, 0x2800, 0x2400, 0x2200, 0x2020, 0x2800, 0x2400, 0x2200, 0x2020,
		0x20000, 0x80002, 0x80002, 0xC0002, 0xC0002, 0x80000, 0x80000, 0x80000, 0x80000, 0x3, 0x3, 0, 0, 0, 0x20000,
		0x10001, 0x40002, 0x801, 0x1, 0x3, 0, 0, 0, 0x80000, 0xC0002, 0,
	};
	// Component counts written one after another without a separator. The run 4916 after thirteen
	// zeros is 4, 9 and 16 for the three matrices; next come 444 for the quaternions, then 2222,
	// 3333 and 4444 for the vectors.
	std::string components;
	for(uint32_t i = 0; i < Usd::NumPropertyTypes; i++) {
		EXPECT_EQ(Usd::usd_property_flags[i], flags[i]) << Usd::usd_property_type_names[i];
		components += std::to_string(Usd::usd_property_components[i]);
	}
	EXPECT_EQ(components, "0000000000000491644422223333444400000000000000000000000000");
	// Fixed numbers, since the type is stored as a number in a packed value: 18 here is the same
	// 18 that the name table gives for quath.
	EXPECT_EQ(Usd::NumPropertyTypes, 57u);
	EXPECT_EQ(Usd::PropertyTypeQuaternionh, 18u);
	EXPECT_EQ(Usd::PropertyTypePayloadListOp, 55u);
	// These limits are part of what is tested elsewhere: TextDepth nests prims to just below and
	// just above StackSize.
	EXPECT_EQ((uint32_t)Usd::StackSize, 2048u);
	EXPECT_EQ((uint32_t)Usd::UsdSize, 32768u);
	EXPECT_EQ((uint32_t)Usd::PropertySize, 16384u);
	EXPECT_EQ((uint32_t)Usd::MaxStreams, 128u);
}

// Pins the map from type names in a text layer to property types. Several names share a type, such
// as point3f, normal3f and color3f, which are all 24.
TEST(Usd, NameTypes) {
	std::string text;
	uint32_t count = 0;
	// The table has no stored length; an entry with a null name ends it, so each walk over it must
	// stop there.
	for(const Usd::NameType *it = Usd::usd_property_name_types; it->name; it++, count++) text += std::string(it->name) + "=" + std::to_string(it->type) + " ";
	EXPECT_EQ(count, 76u);
	// Order matters here as much as content. FaceIndex is listed twice, as 3 and then as 22, and
	// the first one decides the default type; float2 has to come before float for the prefix
	// search that DefaultProperty tests.
	EXPECT_EQ(text,
		"string=10 token=11 asset=12 matrix2d=13 matrix3d=14 matrix4d=15 Matrix2d=13 Matrix3d=14 Matrix4d=15 "
		"quatd=16 quatf=17 quath=18 Quatd=16 Quatf=17 Quath=18 double2=19 float2=20 half2=21 int2=22 "
		"double3=23 float3=24 half3=25 int3=26 double4=27 float4=28 half4=29 int4=30 point3d=23 point3f=24 point3h=25 "
		"vector3d=23 vector3f=24 vector3h=25 normal3d=23 normal3f=24 normal3h=25 color3d=23 color3f=24 color3h=25 "
		"color4d=27 color4f=28 color4h=29 texCoord2d=19 texCoord2f=20 texCoord2h=21 texCoord3d=23 texCoord3f=24 texCoord3h=25 "
		"Vec2i=22 Vec2d=19 Vec2f=20 Vec2h=21 Vec3i=26 Vec3d=23 Vec3f=24 Vec3h=25 Vec4i=30 Vec4d=27 Vec4f=28 Vec4h=29 "
		"half=7 float=8 double=9 int64=5 uint64=6 int=3 uint=4 bool=1 uchar=2 ColorFloat=24 Color=23 PointFloat=24 "
		"PointIndex=3 FaceIndex=3 FaceIndex=22 EdgeIndex=22 ");
}

// Unpacks a 64-bit value into a property and packs it again.
TEST(Usd, ValueRepresentation) {
	Usd::Property property;
	Usd::Pool *pool = nullptr;
	// The top three bits set the array, inline and compressed flags, 0x18 in bits 48 to 55 is type
	// 24, Vector3f, and the low 48 bits are the payload. The extra 0x1f fills the five bits
	// between flags and type, which must not disturb either.
	Usd::create_property(property, 0xE0180000DEADBEEFull | (0x1full << 56), pool);
	EXPECT_TRUE(property.is_array);
	EXPECT_TRUE(property.is_inline);
	EXPECT_TRUE(property.is_compressed);
	EXPECT_EQ(property.type, Usd::PropertyTypeVector3f);
	EXPECT_EQ(property.payload, 0xDEADBEEFull);
	// bits 56..60 are dropped, the payload is cut to 48 bits
	property.payload = 0xFFFF123456789ABCull;
	// Packing puts 0xE018 over the low 48 bits, 0x123456789ABC. Without the cut, the 0xFFFF at the
	// top of the payload would overwrite the flags and the type.
	EXPECT_EQ(Usd::create_property(property), 0xE018123456789ABCull);
}

// Checks that a node is in one parent's list at a time, and that the lists and parent pointers
// stay in step when nodes are added, moved, removed or cleared.
TEST(Usd, TreeChildren) {
	Usd root(Usd::TypePseudoRoot);
	// The constructor already puts the node in the parent's list: both children are counted below
	// although b is never added by hand.
	Usd *a = new Usd(&root, Usd::TypePrimitive);
	Usd *b = new Usd(&root, Usd::TypePrimitive);
	a->setName("a");
	b->setName("b");
	// With true, a child that is already in the list keeps its place, so a stays at 0.
	EXPECT_EQ(root.addChild(a, true), 0u);
	EXPECT_EQ(root.getChild(0u), a);
	// With false the child is taken out and put at the end: the list goes from a, b to b, a and
	// its length stays 2.
	EXPECT_EQ(root.addChild(a, false), 1u);
	EXPECT_EQ(root.getChild(0u), b);
	EXPECT_EQ(root.getNumChildren(), 2u);
	// a child of another node moves
	Usd other(Usd::TypePseudoRoot);
	// The move has to take b out of the old list too, or two parents would hold the same node.
	other.addChild(b);
	EXPECT_FALSE(root.isChild(b));
	EXPECT_EQ(b->getParent(), &other);
	// A name that isn't found gives Maxu32, not an error.
	EXPECT_EQ(root.findChild("b"), Pelk::Maxu32);
	EXPECT_TRUE(root.removeChild(a));
	// A second removal reports false, since a is no longer a child.
	EXPECT_FALSE(root.removeChild(a));
	EXPECT_EQ(a->getParent(), nullptr);
	// Once removed, the node belongs to no tree, so the test has to delete it; b is left to its
	// new parent.
	delete a;
	// an attribute cleared leaves its parent's list
	Usd *points = new Usd(Usd::TypeAttribute);
	points->setName("points");
	b->addAttribute(points);
	EXPECT_EQ(b->getNumAttributes(), 1u);
	points->clear();
	EXPECT_EQ(b->getNumAttributes(), 0u);
	EXPECT_EQ(points->getParent(), nullptr);
	// The clear has detached this node from b, so it too must be deleted by hand.
	delete points;
}

// The tree is World with the child Mesh and the attribute primvars:st, Mesh with the attribute
// points, and x beside World. Paths are looked up from several nodes and then built back from a
// node.
TEST(Usd, TreePaths) {
	Usd root(Usd::TypePseudoRoot);
	Usd *world = new Usd(&root, Usd::TypePrimitive);
	world->setName("World");
	Usd *mesh = new Usd(world, Usd::TypePrimitive);
	mesh->setName("Mesh");
	Usd *points = new Usd(Usd::TypeAttribute);
	points->setName("points");
	mesh->addAttribute(points);
	Usd *st = new Usd(Usd::TypeAttribute);
	st->setName("primvars:st");
	world->addAttribute(st);
	Usd *x = new Usd(&root, Usd::TypePrimitive);
	x->setName("x");

	// An empty path is the node itself, while a lone slash is the root from wherever the search
	// starts.
	EXPECT_EQ(mesh->getChild(""), mesh);
	EXPECT_EQ(mesh->getChild("/"), &root);
	// Going up from the root stays at the root, so this finds x just as a plain name would.
	EXPECT_EQ(root.getChild("../x"), x);
	EXPECT_EQ(mesh->getChild("../../x"), x);
	EXPECT_EQ(mesh->getChild("./"), mesh);
	// A dot separates the attribute from its prim, but a slash reaches an attribute as well, as
	// the next check does; the colon is simply part of the name.
	EXPECT_EQ(mesh->getChild("/World/Mesh.points"), points);
	EXPECT_EQ(root.getChild("World/primvars:st"), st);
	EXPECT_EQ(mesh->getChild("/World/Missing"), nullptr);

	EXPECT_EQ(std::string(points->getPathName(true).get()), "/World/Mesh.points");
	EXPECT_EQ(std::string(root.getPathName(true).get()), "/");
	root.setName("layer");
	// With false, the root's own name leads the path.
	EXPECT_EQ(std::string(points->getPathName(false).get()), "/layer/World/Mesh.points");
	EXPECT_EQ(points->getRoot(false), &root);
	EXPECT_EQ(points->getRoot(true), &root);

	// attributes of grandchildren, in order, and up the parents
	EXPECT_EQ(root.getAttribute("points"), points);
	// The flag turns the search around. By default it goes down through the children, so the root
	// finds points two levels below; with true it goes up through the parents, and the root has
	// none. Likewise Mesh finds primvars:st on World only with true.
	EXPECT_EQ(root.getAttribute("points", true), nullptr);
	EXPECT_EQ(mesh->getAttribute("primvars:st", true), st);
	EXPECT_EQ(mesh->getAttribute("primvars:st"), nullptr);
}

// The layers are objects on the stack, so the layer list must not delete what it holds.
TEST(Usd, TreeLayers) {
	Usd root(Usd::TypePseudoRoot), a, b;
	EXPECT_EQ(root.addLayer(&a), 0u);
	EXPECT_EQ(root.addLayer(&b), 1u);
	// With true, a layer already in the list gives its old index. Without it the next call appends
	// a again, at 2, where addChild would have moved the node instead.
	EXPECT_EQ(root.addLayer(&a, true), 0u);
	EXPECT_EQ(root.addLayer(&a), 2u);
	EXPECT_TRUE(root.removeLayer(&a));
	// Removing a from the front lets b drop from index 1 to 0.
	EXPECT_EQ(root.findLayer(&b), 0u);
	EXPECT_EQ(a.getParent(), nullptr);
	// Empties the list while both layers still exist; they are destroyed before root, being
	// declared after it.
	root.clear();
	EXPECT_EQ(root.getNumLayers(), 0u);
}

// Parses one small layer and reads it back. Metadata in parentheses after the header becomes
// properties of the pseudo root, and metadata after a prim becomes properties of that prim.
TEST(Usd, TextPrims) {
	Usd usd;
	ASSERT_TRUE(usd.create(
		"#usda 1.0\n"
		"(\n  defaultPrim = \"World\"\n  upAxis = \"Z\"\n  metersPerUnit = 0.01\n  startTimeCode = 1\n  doc = \"\"\"multi\nline\"\"\"\n)\n"
		"def Xform \"World\" (\n  kind = \"component\"\n  instanceable = true\n)\n{\n"
		"  uniform token purpose = \"render\"\n"
		"  def \"Plain\" {}\n"
		"  over Mesh \"Mesh\" {}\n"
		"  class \"Base\" {}\n"
		"}\n"));
	EXPECT_TRUE(usd.isPseudoRoot());
	EXPECT_EQ(std::string(usd.getPropertyString("defaultPrim").get()), "World");
	// A triple-quoted string keeps its line break.
	EXPECT_EQ(std::string(usd.getPropertyString("doc").get()), "multi\nline");
	EXPECT_FLOAT_EQ(usd.getPropertyNumberf32("metersPerUnit"), 0.01f);
	EXPECT_EQ(usd.getPropertyNumberi32("startTimeCode"), 1);
	Usd *world = usd.getChild("World");
	ASSERT_NE(world, nullptr);
	EXPECT_EQ(std::string(world->getClassName().get()), "Xform");
	EXPECT_TRUE(world->isSpecifierDef());
	EXPECT_EQ(world->getPropertyNumberi32("instanceable"), 1);
	// The word true is stored as a Bool and not as a token, which is why the integer read above
	// gives 1.
	EXPECT_EQ(world->getPropertyType(world->findProperty("instanceable")), Usd::PropertyTypeBool);
	const Usd *purpose = world->getAttribute("purpose");
	ASSERT_NE(purpose, nullptr);
	EXPECT_EQ(purpose->getVariabilityType(), Usd::VariabilityTypeUniform);
	EXPECT_EQ(std::string(purpose->getPropertyString(value_of(purpose)).get()), "render");
	// A prim declared without a type has an empty class name, not a made-up one.
	EXPECT_EQ(world->getChild("Plain")->getClassName().size(), 0u);
	EXPECT_TRUE(world->getChild("Mesh")->isSpecifierOver());
	EXPECT_TRUE(world->getChild("Base")->isSpecifierClass());
}

// every type name once: the parser's map and the readers agree on the type
TEST(Usd, TextTypeNames) {
	// Builds one declaration for each table entry, named a0 to a75. The number keeps the names
	// distinct although FaceIndex occurs twice.
	std::string text = "#usda 1.0\ndef \"P\" {\n";
	uint32_t count = 0;
	for(const Usd::NameType *it = Usd::usd_property_name_types; it->name; it++, count++) text += std::string("  ") + it->name + " a" + std::to_string(count) + "\n";
	text += "}\n";
	Usd usd;
	ASSERT_TRUE(usd.create(text.c_str()));
	const Usd *prim = usd.getChild("P");
	ASSERT_EQ(prim->getNumAttributes(), 76u);
	for(uint32_t i = 0; i < 76; i++) {
		const Usd *attribute = prim->getAttribute(i);
		const Usd::NameType &entry = Usd::usd_property_name_types[i];
		// The class name keeps the type as written, so point3f and color3f can still be told apart
		// after both have mapped to Vector3f.
		EXPECT_EQ(std::string(attribute->getClassName().get()), entry.name);
		// A declaration without a value makes an attribute with no property at all, rather than
		// one with a zero.
		EXPECT_EQ(attribute->getNumProperties(), 0u) << entry.name;
	}
}

// One attribute and what each kind of read should give. An empty list means that the read isn't
// checked, not that it should be empty: for "point3f[] a = []" only the presence of the value and
// the silent log are checked.
struct TextValue {
	const char *line;				// an attribute declaration with its value
	std::vector<double> numbers;	// through the float and double arrays
	std::vector<std::string> texts;	// through the string array (empty: not a string kind)
	double scalar;					// through getPropertyNumberf64 (NAN: not a scalar)
};

TEST(Usd, TextValues) {
	// Quaternions are written with the real part first and read with it last: (0.5, 1, 2, 3) gives
	// 1, 2, 3, 0.5. Doubles pass through single precision, so 0.1 comes back as 0.1f. A quoted
	// number is still read as a float, and None reads as 0 or as an empty string.
	const TextValue cases[] = {
		{ "float a = 1.5", { 1.5 }, {}, 1.5 },
		{ "double a = 0.1", { (double)0.1f }, {}, (double)0.1f },
		{ "half a = 0.5", { 0.5 }, {}, 0.5 },
		{ "int a = -7", {}, {}, -7 },
		{ "uint a = 7", {}, {}, 7 },
		{ "uchar a = 200", {}, {}, 200 },
		{ "uint64 a = 12345678901", {}, {}, 12345678901.0 },
		{ "bool a = 1", {}, {}, 1 },
		{ "float3 a = (1, 2, 3)", { 1, 2, 3 }, {}, NAN },
		{ "float3[] a = [(1, 2, 3), (4, 5, 6)]", { 1, 2, 3, 4, 5, 6 }, {}, NAN },
		{ "point3f[] a = []", {}, {}, NAN },
		{ "double3 a = (0.5, 1, 2)", { 0.5, 1, 2 }, {}, NAN },
		{ "half2[] a = [(0.5, 1), (2, 4)]", { 0.5, 1, 2, 4 }, {}, NAN },
		{ "quatf a = (1, 0, 0, 0)", { 0, 0, 0, 1 }, {}, NAN },
		{ "quatd a = (0.5, 1, 2, 3)", { 1, 2, 3, 0.5 }, {}, NAN },
		{ "quath a = (1, 2, 3, 4)", { 2, 3, 4, 1 }, {}, NAN },
		{ "matrix2d a = ((1, 2), (3, 4))", { 1, 2, 3, 4 }, {}, NAN },
		{ "matrix4d a = ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (5, 6, 7, 1))", { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1 }, {}, NAN },
		{ "float[] a = [1, 2.5, -3]", { 1, 2.5, -3 }, {}, NAN },
		{ "double[] a = [1e3, 2]", { 1000, 2 }, {}, NAN },
		{ "float a = \"2.5\"", { 2.5 }, {}, 2.5 },
		{ "float a = None", { 0 }, {}, 0 },
		{ "token a = \"hello\"", {}, { "hello" }, NAN },
		{ "string a = \"say \\\"hi\\\"\"", {}, { "say \"hi\"" }, NAN },
		{ "string a = \"\"\"triple \"quoted\"\n text\"\"\"", {}, { "triple \"quoted\"\n text" }, NAN },
		{ "asset a = @./tex/a.png@", {}, { "./tex/a.png" }, NAN },
		{ "token[] a = [\"x\", \"y\", \"z\"]", {}, { "x", "y", "z" }, NAN },
		{ "asset[] a = [@a.png@, @b.png@]", {}, { "a.png", "b.png" }, NAN },
		{ "token a = None", {}, { "" }, NAN },
	};
	for(const TextValue &c : cases) {
		SCOPED_TRACE(c.line);
		Usd usd;
		ASSERT_TRUE(usd.create((std::string("#usda 1.0\ndef \"P\" {\n  ") + c.line + "\n}\n").c_str()));
		const Usd *attribute = usd.getChild("P.a");
		ASSERT_NE(attribute, nullptr);
		uint32_t index = value_of(attribute);
		ASSERT_NE(index, Pelk::Maxu32);
		// Opened after the parse, so what it holds comes from the reads.
		LogLines log;
		if(!c.texts.empty()) {
			EXPECT_EQ(strings(attribute, index), c.texts);
			// Asset types are left out because getPropertyString resolves the path, so the text
			// may differ from what was written. Lists of several strings are left out because a
			// single read takes the first and logs the rest.
			if(c.texts.size() == 1 && strncmp(c.line, "asset", 5) != 0) {
				EXPECT_EQ(std::string(attribute->getPropertyString(index).get()), c.texts[0]);
			}
			continue;
		}
		if(!c.numbers.empty()) {
			std::vector<double> d = doubles(attribute, index);
			// Must stop the case on a wrong size, since the loop below indexes by the size of this
			// array.
			ASSERT_EQ(d.size(), c.numbers.size());
			std::vector<float> f = floats(attribute, index);
			for(size_t i = 0; i < d.size(); i++) {
				EXPECT_NEAR(d[i], c.numbers[i], 1e-6);
				EXPECT_NEAR(f[i], (float)c.numbers[i], 1e-6);
			}
		}
		if(!std::isnan(c.scalar)) {
			bool status = true;
			EXPECT_NEAR(attribute->getPropertyNumberf64(index, &status), c.scalar, 1e-6);
			// The fraction is cut off: 1.5 reads as 1.
			EXPECT_EQ(attribute->getPropertyNumberi64(index, &status), (int64_t)c.scalar);
			// The expected value goes through 64 bits first, to keep the low 32 bits: 12345678901
			// becomes -539222987. A direct cast from an out-of-range double to int would be
			// undefined.
			EXPECT_EQ(attribute->getPropertyNumberi32(index, &status), (int32_t)(int64_t)c.scalar);
			EXPECT_TRUE(status);
			// Only the integer and bool cases leave numbers empty while having a scalar, so the
			// float kinds don't come here.
			if(c.numbers.empty()) {
				EXPECT_EQ(ints(attribute, index), std::vector<int>{ (int)(int64_t)c.scalar });
			}
		}
		// A read that fits the type must log nothing. Text cases have left the loop body before
		// this.
		EXPECT_TRUE(log.lines.empty()) << log.text();
	}
}

// the 64-bit integer getter keeps unsigned elements positive and signed ones signed
TEST(Usd, WideIntegerArrays) {
	// 4000000000 is above the signed 32-bit limit of 2147483647; widened through a signed int it
	// would come out as -294967296. The last case is a scalar read as an array of one.
	const struct { const char *line; std::vector<long> values; } cases[] = {
		{ "uint[] a = [4000000000, 1]", { 4000000000L, 1 } },
		{ "int[] a = [-1, 2147483647]", { -1, 2147483647L } },
		{ "uint a = 4000000000", { 4000000000L } },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.line);
		Usd usd;
		ASSERT_TRUE(usd.create((std::string("#usda 1.0\ndef \"P\" {\n  ") + c.line + "\n}\n").c_str()));
		const Usd *attribute = usd.getChild("P.a");
		ASSERT_NE(attribute, nullptr);
		Pelk::Array<long> values;
		attribute->getPropertyArray(value_of(attribute), values);
		EXPECT_EQ(std::vector<long>(values.get(), values.get() + values.size()), c.values);
	}
}

// Looks below the getters at how parsed values are kept: inline in the payload, or at an offset in
// the pool's stream.
TEST(Usd, TextStorage) {
	Usd usd;
	ASSERT_TRUE(usd.create("#usda 1.0\ndef \"P\" {\n  asset t = @./tex/../tex/a.png@\n  double d = 0.1\n  float3 v = (1, 2, 3)\n  float3[] a = [(1, 2, 3), (4, 5, 6)]\n  int i = -1\n}\n"));
	// an asset path reads resolved against the layer's directory
	EXPECT_EQ(std::string(usd.getChild("P.t")->getPropertyString(0u).get()), "./tex/a.png");
	const Usd::Property &d = usd.getChild("P.d")->getProperty(0);
	EXPECT_TRUE(d.is_inline);
	// The double is kept inline as the bits of a float, 0x3DCCCCCD for 0.1, so the expected
	// payload is built by copying those bits.
	float f = 0.1f;
	uint32_t bits;
	memcpy(&bits, &f, 4);
	EXPECT_EQ(d.payload, bits);
	// a tuple holds three floats and no count; an array its count first
	const Usd::Property &v = usd.getChild("P.v")->getProperty(0);
	const Usd::Property &a = usd.getChild("P.a")->getProperty(0);
	EXPECT_FALSE(v.is_inline);
	// The array is written right after the tuple, so the distance between the offsets is the
	// tuple's size: three floats of 4 bytes. A 64-bit count in front of the tuple would make it
	// 20.
	EXPECT_EQ(a.payload - v.payload, 12u);
	EXPECT_TRUE(a.is_array);
	Pelk::Stream *stream = a.pool->stream;
	stream->seek(a.payload);
	// The count is of elements, two vectors, not of the six floats.
	EXPECT_EQ(stream->readu64(), 2u);
	// a negative integer reads back whole through every width
	const Usd *i = usd.getChild("P.i");
	// The sign has to be extended from 32 to 64 bits, or this would read as 4294967295.
	EXPECT_EQ(i->getPropertyNumberi64(0u), -1);
	EXPECT_EQ(i->getPropertyNumberf64(0u), -1.0);
	EXPECT_EQ(i->getPropertyNumberu32(0u), 0xffffffffu);
}

// A plain int64 value isn't accepted in a text layer. The failed copy logs first, then the parser
// reports the token it stopped at, with the line counted from 0 and its indent removed.
TEST(Usd, TextInt64) {
	Usd usd;
	LogLines log;
	EXPECT_FALSE(usd.create("#usda 1.0\ndef \"P\" {\n  int64 a = 5\n}\n"));
	ASSERT_EQ(log.lines.size(), 2u) << log.text();
	EXPECT_EQ(log.lines[0], "Usd::copy_property(): can't copy Int64 property\n");
	EXPECT_EQ(log.lines[1], "Usd::create(): unexpected \"5\"\n2: int64 a = 5\n");
	// The prim had been opened before the failure, yet a failed create leaves no children.
	EXPECT_EQ(usd.getNumChildren(), 0u);
}

// Mixes plain values and time samples on attributes of one prim.
TEST(Usd, TextTimeSamples) {
	Usd usd;
	ASSERT_TRUE(usd.create(
		"#usda 1.0\ndef \"P\" {\n"
		"  float3[] a = [(1, 2, 3), (4, 5, 6)]\n"
		"  float3[] a.timeSamples = {\n    0: [(1, 1, 1), (2, 2, 2)],\n    # comment\n    1.5: [(3, 3, 3), (4, 4, 4)],\n    3: [(5, 5, 5), (6, 6, 6)]\n  }\n"
		"  float b = 1\n  float c.timeSamples = { 2: 7 }\n"
		"}\n"));
	const Usd *a = usd.getChild("P.a");
	// The plain value and the samples are two properties of one attribute, not two attributes. The
	// samples are preferred as the default, whose index is 1.
	ASSERT_EQ(a->getNumProperties(), 2u);
	EXPECT_EQ(a->getPropertyType(1), Usd::PropertyTypeTimeSamples);
	EXPECT_EQ(a->getDefaultProperty(), 1u);
	EXPECT_EQ(floats(a, 0).size(), 6u);
	// No frame is given, so all three samples come joined: 3 samples of 2 vectors of 3 floats is
	// 18.
	EXPECT_EQ(floats(a, 1).size(), 18u);
	// The frame is the index of a sample, not a time: 1 picks the sample at time 1.5.
	EXPECT_EQ(floats(a, 1, 1), (std::vector<float>{ 3, 3, 3, 4, 4, 4 }));
	{
		LogLines log;
		// A frame past the last sample gives an empty array and no message.
		EXPECT_EQ(floats(a, 1, 5).size(), 0u);
		EXPECT_TRUE(log.lines.empty());
	}
	Pelk::Array<double> times;
	EXPECT_EQ(a->getPropertyTimes(1, times), 3u);
	EXPECT_EQ(times[1], 1.5);
	Pelk::Array<float> ftimes;
	EXPECT_EQ(a->getPropertyTimes(1, ftimes), 3u);
	// For samples the answer describes the type of the sampled values, so it is 3 here, while the
	// plain float below has 0 components, not 1.
	EXPECT_EQ(a->getPropertyComponents(1), 3u);
	EXPECT_TRUE(a->isPropertyVector(1));
	const Usd *b = usd.getChild("P.b");
	EXPECT_EQ(b->getPropertyComponents(0), 0u);
	EXPECT_FALSE(b->isPropertyVector(0));
	const Usd *c = usd.getChild("P.c");
	// The scalar getters also read an attribute that has nothing but samples, here the single one
	// at time 2.
	EXPECT_EQ(c->getPropertyNumberf32(0u), 7.0f);
	EXPECT_EQ(c->getPropertyNumberi32(0u), 7);
}

// Checks that target paths are kept as text and are resolved to nodes when asked for.
TEST(Usd, TextRelationships) {
	Usd usd;
	ASSERT_TRUE(usd.create(
		"#usda 1.0\ndef \"World\" {\n"
		"  def \"Looks\" { def Material \"Red\" {} }\n"
		"  def Mesh \"M\" {\n"
		"    rel material:binding = </World/Looks/Red>\n"
		"    rel missing = </World/None>\n"
		"    prepend rel many = [<../Looks>, </World/Looks/Red>]\n"
		"    color3f inputs:c.connect = </World/Looks/Red.outputs:c>\n"
		"  }\n"
		"}\n"));
	const Usd *mesh = usd.getChild("World/M");
	const Usd *binding = mesh->getAttribute("material:binding");
	ASSERT_NE(binding, nullptr);
	EXPECT_TRUE(binding->isRelationship());
	EXPECT_EQ(binding->getDefaultProperty(), 0u);
	EXPECT_EQ(binding->getPropertyReference(0u), usd.getChild("World/Looks/Red"));
	Pelk::Array<Pelk::String> paths;
	EXPECT_EQ(binding->getPropertyArray(0u, paths), 1u);
	EXPECT_EQ(std::string(paths[0].get()), "/World/Looks/Red");
	{
		LogLines log;
		// The relationship itself exists, so the attribute isn't null; it's the target that can't
		// be found, which gives null and one message.
		EXPECT_EQ(mesh->getAttribute("missing")->getPropertyReference(0u), nullptr);
		EXPECT_EQ(log.lines.size(), 1u);
	}
	Pelk::Array<const Usd*> targets;
	const Usd *many = mesh->getAttribute("many");
	// Returns which list operation the items came from, not how many there are; the count is the
	// size of the array.
	EXPECT_EQ(many->getPropertyReferences(0u, targets), (uint32_t)Usd::ListOpPrependedItems);
	ASSERT_EQ(targets.size(), 2u);
	// The relative path starts at the prim that holds the relationship: from M up to World, then
	// down to Looks.
	EXPECT_EQ(targets[0], usd.getChild("World/Looks"));
	EXPECT_EQ(targets[1], usd.getChild("World/Looks/Red"));
	// The connect suffix is dropped from the attribute's name, and the connection is stored as the
	// attribute's property.
	EXPECT_EQ(mesh->getAttribute("inputs:c")->getPropertyType(0), Usd::PropertyTypePathListOp);
}

// Covers metadata on a prim and on an attribute, nested dictionaries and variant sets.
TEST(Usd, TextMetadata) {
	Usd usd;
	ASSERT_TRUE(usd.create(
		"#usda 1.0\n"
		"def \"P\" (\n"
		"  prepend references = @./a.usdz@</Root>\n"
		"  references = @./b.usda@\n"
		"  payload = @./c.usda@\n"
		"  prepend apiSchemas = [\"A\", \"B\"]\n"
		"  inherits = </Base>\n"
		"  customData = {\n    int n = 3\n    dictionary inner = { string s = \"x\" }\n    float3[] f = [(1, 2, 3)]\n  }\n"
		"  variants = { string shading = \"red\" }\n"
		"  tags = [\"t\"]\n"
		")\n{\n"
		"  variantSet \"shading\" = {\n"
		"    \"red\" { def \"R\" {} }\n"
		"    \"blue\" ( doc = \"b\" ) { def \"B\" {} }\n"
		"  }\n"
		"  float a = 1 (\n    interpolation = \"vertex\"\n    elementSize = 2\n  )\n"
		"}\n"));
	const Usd *p = usd.getChild("P");
	// A search by name gives the first match, here the prepended entry. Both entries are kept, in
	// the order written, so the plain one is at the next index.
	uint32_t refs = p->findProperty("references");
	ASSERT_NE(refs, Pelk::Maxu32);
	EXPECT_EQ(p->getPropertyType(refs), Usd::PropertyTypeReferenceListOp);
	// The file and the prim path inside it are joined into one string with a colon between them.
	EXPECT_EQ(strings(p, refs), std::vector<std::string>{ "./a.usdz:/Root" });
	// the plain entry is a token, the second of that name
	EXPECT_EQ(p->getPropertyType(refs + 1), Usd::PropertyTypeToken);
	EXPECT_EQ(p->getPropertyType(p->findProperty("payload")), Usd::PropertyTypePayload);
	EXPECT_EQ(std::string(p->getPropertyString("payload").get()), "./c.usda");
	{
		LogLines log;
		// Reading a list as one string gives its first item and logs each item it drops.
		EXPECT_EQ(std::string(p->getPropertyString("apiSchemas").get()), "A");
		ASSERT_EQ(log.lines.size(), 1u);
		EXPECT_EQ(log.lines[0], "Usd::read_property(): discard \"B\" string\n");
	}
	EXPECT_EQ(std::string(p->getPropertyString("inherits").get()), "/Base");
	// A dictionary is a node of its own, so its entries are read with the same getters, at any
	// depth.
	const Usd *data = p->getPropertyDictionary("customData");
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(data->getPropertyNumberi32("n"), 3);
	ASSERT_NE(data->getPropertyDictionary("inner"), nullptr);
	EXPECT_EQ(std::string(data->getPropertyDictionary("inner")->getPropertyString("s").get()), "x");
	EXPECT_EQ(floats(data, data->findProperty("f")), (std::vector<float>{ 1, 2, 3 }));
	// Looked up by type here, not by name.
	const Usd *variants = p->getPropertyDictionary(Usd::PropertyTypeVariantSelectionMap);
	ASSERT_NE(variants, nullptr);
	EXPECT_EQ(std::string(variants->getPropertyString("shading").get()), "red");
	EXPECT_TRUE(p->hasVariants());
	EXPECT_TRUE(p->hasReferences());
	EXPECT_EQ(strings(p, p->findProperty("tags")), std::vector<std::string>{ "t" });
	std::vector<std::string> names;
	for(const Usd *child : p->getChildren()) names.push_back(child->getName().get());
	// The set and its choices lie side by side under the prim: first the set with an empty choice,
	// then one child for each variant, in the order written. A path names the variant it goes
	// through, as the next lines do.
	EXPECT_EQ(names, (std::vector<std::string>{ "{shading=}", "{shading=red}", "{shading=blue}" }));
	EXPECT_NE(usd.getChild("P/{shading=red}/R"), nullptr);
	EXPECT_NE(usd.getChild("P/{shading=blue}/B"), nullptr);
	const Usd *a = p->getAttribute("a");
	EXPECT_EQ(std::string(a->getPropertyString("interpolation").get()), "vertex");
	EXPECT_EQ(a->getPropertyNumberi32("elementSize"), 2);
	// Asking by the unknown type gives the attribute's own value, 1, and not the elementSize of 2.
	EXPECT_EQ(a->getPropertyNumberf32(Usd::PropertyTypeUnknown), 1.0f);
}

// Checks how the value is chosen among several properties. The first table name that the declared
// type starts with sets the wanted type, which also lets "float2[]" match float2.
TEST(Usd, DefaultProperty) {
	// x is the first property of the prefix type; default names another type
	Usd usd;
	ASSERT_TRUE(usd.create("#usda 1.0\ndef \"P\" {\n"
		"  float2[] a ( x = 1.5 )\n  int64 b ( x = 1 )\n  FaceIndex c ( x = 1\n default = \"t\" )\n  int d ( x = 1\n default = 2 )\n"
		"}\n"));
	const Usd *p = usd.getChild("P");
	struct { const char *name; uint32_t index; } cases[] = {
		{ "a", Pelk::Maxu32 },	// float2 (20) is listed before float
		{ "b", Pelk::Maxu32 },	// int64 (5) is listed before int
		{ "c", 0 },				// the first FaceIndex entry: Int
		{ "d", 1 },				// default of the right type wins
	};
	for(auto &c : cases) EXPECT_EQ(p->getAttribute(c.name)->getDefaultProperty(), c.index) << c.name;
	// Neither property is a Vector2i, so the one named default is taken, at index 1, although it
	// holds a token.
	EXPECT_EQ(p->getAttribute("c")->getDefaultProperty(Usd::PropertyTypeVector2i), 1u);
}

// A null line means that the parse must fail with some message whose wording isn't fixed.
struct TextError {
	const char *text;
	const char *line;
};

TEST(Usd, TextErrors) {
	// Messages give the line counted from 0, with its indent removed: the third line of the text
	// is reported as "2: foo bar".
	const TextError cases[] = {
		{ "#usda 0.9\n", "Usd::create(): invalid header \"#usda 0.9\"\n" },
		{ "#usdb 1.0\n", "Usd::create(): invalid header \"#usdb 1.0\"\n" },
		{ "#usda 1.0 x\n", "Usd::create(): expecting '\n'\n0: #usda 1.0 x\n" },
		{ "#usda 1.0\ndef \"P\" {\n", "Usd::create(): premature end of file\n1: def \"P\" {\n" },
		{ "#usda 1.0\n(\n  a = 1\n", "Usd::create(): premature end of file\n2: a = 1\n" },
		{ "#usda 1.0\ndef \"P\" {\n  foo bar\n}\n", "Usd::create(): unexpected \"foo\"\n2: foo bar\n" },
		{ "#usda 1.0\n}\n", "Usd::create(): stack underflow\n1: }\n" },
		{ "#usda 1.0\ndef \"P\" {\n  string a = \"open\n}\n", nullptr },
		{ "#usda 1.0\ndef \"P\" {\n  asset a = @open\n}\n", nullptr },
		{ "#usda 1.0\n\"\"\" open doc\n", "Usd::create(): premature end of file\n1: \"\"\" open doc\n" },
		{ "#usda 1.0\ndef \"P\" (\n  kind = ?\n)\n{}\n", "Usd::create(): unexpected \"?\"\n2: kind = ?\n" },
		{ "#usda 1.0\ndef \"P\" {\n  prepend x = 1\n}\n", "Usd::create(): unexpected \"x\"\n2: prepend x = 1\n" },
	};
	for(const TextError &c : cases) {
		SCOPED_TRACE(c.text);
		Usd usd;
		LogLines log;
		EXPECT_FALSE(usd.create(c.text));
		ASSERT_FALSE(log.lines.empty());
		if(c.line) {
			// Only the last message is compared, since a failing value may log its own message
			// before the parser does.
			EXPECT_EQ(log.lines.back(), c.line);
		}
		// A failed parse must leave the object empty, even when prims or metadata had been read
		// before the error.
		EXPECT_EQ(usd.getNumChildren(), 0u);
		EXPECT_EQ(usd.getNumProperties(), 0u);
	}
}

// Nests prims just below and just above the limit of 2048, to see that deep input ends in an error
// and not in a crash.
TEST(Usd, TextDepth) {
	for(uint32_t depth : { 2047u, 2049u }) {
		std::string text = "#usda 1.0\n";
		for(uint32_t i = 0; i < depth; i++) text += "def \"s\" {\n";
		for(uint32_t i = 0; i < depth; i++) text += "}\n";
		Usd usd;
		LogLines log;
		bool ret = usd.create(text.c_str());
		EXPECT_EQ(ret, depth < 2048) << depth;
		if(!ret) {
			ASSERT_EQ(log.lines.size(), 1u);
			// The 31 characters are the message, its line break and the first digit of the line
			// number; the rest of the number isn't pinned.
			EXPECT_EQ(log.lines[0].substr(0, 31), "Usd::create(): stack overflow\n2");
		}
	}
}

// a text cut at every byte never reads past its end and fails cleanly
TEST(Usd, TextCut) {
	const std::string text =
		"#usda 1.0\n(\n  defaultPrim = \"W\"\n)\ndef Xform \"W\" (\n  variants = { string v = \"a\" }\n)\n{\n"
		"  float3[] p = [(1, 2, 3)]\n  rel r = </W>\n  variantSet \"v\" = { \"a\" { def \"X\" {} } }\n"
		"  double t.timeSamples = { 0: 1, 1: 2 }\n  string s = \"\"\"x\"\"\"\n}\n";
	for(size_t size = 1; size < text.size(); size++) {
		// A copy of exactly this size, with no terminator, so a read past the end leaves the heap
		// block, where a memory checker can see it.
		std::vector<char> cut(text.begin(), text.begin() + size);
		Usd usd;
		LogLines log;
		// The result is ignored, since some cuts may still be whole layers; the longest one lacks
		// just the final line break.
		usd.create(cut.data(), cut.size());
	}
	Usd usd;
	// Shows that the uncut text is valid, so the loop did cut through working syntax.
	EXPECT_TRUE(usd.create(text.c_str()));
}

TEST(Usd, TextUtf16) {
	std::string text = NorvaneTest::utf16(u"#usda 1.0\ndef \"P\" {}\n", true);
	Usd usd;
	// The size must be passed: in UTF-16 each of these letters has a zero byte, which would end a
	// C string at once.
	ASSERT_TRUE(usd.create(text.data(), text.size()));
	EXPECT_NE(usd.getChild("P"), nullptr);
	// an odd byte count is cut, never read past
	std::string odd = text.substr(0, text.size() - 1);
	LogLines log;
	usd.create(odd.data(), odd.size());
}

// Reads properties as the wrong kind and checks the fallback values and the wording of the
// messages.
TEST(Usd, PropertyDescriptions) {
	Usd usd;
	ASSERT_TRUE(usd.create("#usda 1.0\ndef Mesh \"M\" (\n  kind = \"x\"\n)\n{\n  float3[] points = [(1, 2, 3)]\n}\n"));
	const Usd *mesh = usd.getChild("M");
	LogLines log;
	EXPECT_EQ(mesh->getPropertyNumberf32(0u), 0.0f);
	EXPECT_EQ(mesh->getPropertyDictionary(0u), nullptr);
	const Usd *points = mesh->getAttribute("points");
	bool status = true;
	EXPECT_EQ(points->getPropertyNumberi32(0u, &status), 0);
	// The returned 0 could be a real value; the status is what tells a failed read from it.
	EXPECT_FALSE(status);
	ASSERT_EQ(log.lines.size(), 3u) << log.text();
	// A metadata property is described by its owner, type and name, then by how it is stored; the
	// value of an attribute has no such name in its message, as the last line shows.
	EXPECT_EQ(log.lines[0], "Usd::getPropertyNumberf32(): can't get Mesh \"M\" Token \"kind\" inline property\n");
	EXPECT_EQ(log.lines[1], "Usd::getPropertyDictionary(): can't get Mesh \"M\" Token \"kind\" inline property\n");
	EXPECT_EQ(log.lines[2], "Usd::getPropertyNumberi32(): can't get float3[] \"points\" Vector3f array property\n");
}
