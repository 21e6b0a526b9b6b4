// Materials: parameters of several kinds under one type name, the defaults of
// the typed getters, ownership of embedded images and file data, copies and
// the parameter order of compare.
#include <cmath>
#include <limits>
#include <string>

#include <NorvaneTest.h>

#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshMaterial.h>

using namespace Pelk;

namespace {

	// strlen() leaves out the terminating zero, so "file data" becomes a blob of 9 bytes, a number
	// the memory check further down counts on.
	Blob make_blob(const char *text) {
		Blob blob("texture.png");
		blob.setData((const uint8_t*)text, strlen(text));
		return blob;
	}

	// Takes the length from the blob, since its bytes end without a zero; building the string from
	// the pointer alone would read past them.
	std::string text_of(const Blob &blob) {
		return std::string((const char*)blob.getData(), blob.getSize());
	}

} // namespace

TEST(MeshMaterialTest, ParameterKindsShareOneType) {
	MeshMaterial material("material");
	const Color red(1.0f, 0.0f, 0.0f, 1.0f);
	// Both calls use one type name, so the second fills in the name of the entry the first one
	// made instead of appending another. The null layout text adds no flag, which leaves the
	// colour and name bits.
	material.addParameter(MeshMaterial::TypeDiffuse, red);
	material.addParameter(MeshMaterial::TypeDiffuse, "diffuse.png", nullptr);
	ASSERT_EQ(material.getNumParameters(), 1u);
	EXPECT_EQ(material.getParameterFlags(0u), MeshMaterial::FlagColor | MeshMaterial::FlagName);
	EXPECT_EQ(material.getParameterColor(MeshMaterial::TypeDiffuse).r, 1.0f);
	EXPECT_EQ(material.getParameterColor(MeshMaterial::TypeDiffuse).g, 0.0f);
	EXPECT_EQ(material.getParameterName(MeshMaterial::TypeDiffuse), "diffuse.png");
	// The singular form is satisfied by one matching bit, the plural form needs the whole mask.
	// FlagTexture covers more than this entry holds, so the two forms give different answers.
	EXPECT_TRUE(material.hasParameterFlag(MeshMaterial::TypeDiffuse, MeshMaterial::FlagTexture));
	EXPECT_FALSE(material.hasParameterFlags(MeshMaterial::TypeDiffuse, MeshMaterial::FlagTexture));
	EXPECT_TRUE(material.hasParameterFlags(MeshMaterial::TypeDiffuse, MeshMaterial::FlagColor | MeshMaterial::FlagName));
	EXPECT_EQ(material.getParameterType(0), "diffuse");

	// a layout text sets its flag only when it is not empty
	material.addParameter(MeshMaterial::TypeNormal, String("normal.png"), "");
	EXPECT_EQ(material.getParameterFlags(MeshMaterial::TypeNormal), MeshMaterial::FlagName);
	material.addParameter(MeshMaterial::TypeNormal, "normal.png", "scale 2");
	EXPECT_EQ(material.getParameterFlags(MeshMaterial::TypeNormal), MeshMaterial::FlagName | MeshMaterial::FlagLayout);
	EXPECT_EQ(material.getParameterLayout(MeshMaterial::TypeNormal), "scale 2");

	// values of the other kinds keep their own members
	material.addParameter(MeshMaterial::TypeDoubleSided, true);
	material.addParameter(MeshMaterial::TypeTexCoord, Matrix3x2f(2.0f, 0.0f, 0.5f, 0.0f, 2.0f, 0.5f));
	material.addParameter(MeshMaterial::TypeEmission, Vector4f(1.0f, 2.0f, 3.0f, 4.0f));
	EXPECT_TRUE(material.getParameterBool(MeshMaterial::TypeDoubleSided));
	EXPECT_EQ(material.getParameterMatrix3x2f(MeshMaterial::TypeTexCoord).m02, 0.5f);
	EXPECT_EQ(material.getParameterVector4f(MeshMaterial::TypeEmission).w, 4.0f);
	// Positions follow the first addition of each type: diffuse 0, normal 1, double-sided 2,
	// texture coordinates 3, emission 4. Adding diffuse and normal again took no new position.
	EXPECT_EQ(material.findParameter(MeshMaterial::TypeEmission), 4u);

	// Removing position 1 moves the later parameters down by one, so emission goes from 4 to 3.
	// The second removal finds nothing and reports it by false.
	EXPECT_TRUE(material.removeParameter(MeshMaterial::TypeNormal));
	EXPECT_FALSE(material.removeParameter(MeshMaterial::TypeNormal));
	EXPECT_EQ(material.findParameter(MeshMaterial::TypeEmission), 3u);
	EXPECT_FALSE(material.hasParameter(MeshMaterial::TypeNormal));
}

TEST(MeshMaterialDeathTest, InvalidPosition) {
	MeshMaterial material;
	// One parameter makes 0 the only valid position, so 1u is the first one past the end. Asking
	// by a missing type name is allowed instead and gives FlagNone.
	material.addParameter(MeshMaterial::TypeDiffuse, 1.0f);
	EXPECT_CHECK_DEATH(material.getParameterFlags(1u), "MeshMaterial::getParameterFlags\\(\\): invalid index");
}

// A getter by type name gives the caller's default for a missing parameter and
// for a parameter without that kind of value; names and layouts give the empty
// string for a parameter without them.
TEST(MeshMaterialTest, TypedGetterDefaults) {
	MeshMaterial material;
	material.addParameter(MeshMaterial::TypeRoughness, "roughness.png", nullptr);
	material.addParameter(MeshMaterial::TypeSpecular, Color(0.5f));
	const String fallback("fallback");
	struct Case {
		const char *type;
		float32_t scalar;
		const char *name;
		const char *layout;
	};
	const Case cases[] = {
		{ MeshMaterial::TypeMetallic, 0.5f, "fallback", "fallback" },	// missing
		{ MeshMaterial::TypeRoughness, 0.5f, "roughness.png", "" },	// a name only
		{ MeshMaterial::TypeSpecular, 0.5f, "", "" },	// a colour only
	};
	for(const Case &c : cases) {
		EXPECT_EQ(material.getParameterScalarf32(c.type, 0.5f), c.scalar) << c.type;
		EXPECT_EQ(material.getParameterName(c.type, fallback), c.name) << c.type;
		EXPECT_EQ(material.getParameterLayout(c.type, fallback), c.layout) << c.type;
		EXPECT_FALSE(material.getParameterBool(c.type, false)) << c.type;
		// This compares addresses, not text: it works because the table stores the TypeSpecular
		// pointer itself, and a literal with equal text might not match. Specular gives its stored
		// 0.5, the other rows the default 0.25.
		EXPECT_EQ(material.getParameterColor(c.type, Color(0.25f)).r, (c.type == MeshMaterial::TypeSpecular) ? 0.5f : 0.25f) << c.type;
	}
	EXPECT_EQ(material.getParameterFlags(MeshMaterial::TypeMetallic), MeshMaterial::FlagNone);
	// An empty mask is contained in any set of flags, yet the answer is false: the parameter has
	// to exist before its flags count.
	EXPECT_FALSE(material.hasParameterFlags(MeshMaterial::TypeMetallic, MeshMaterial::FlagNone));
	// by position, the flag decides as well
	EXPECT_EQ(material.getParameterScalarf32(0u, 0.75f), 0.75f);
}

TEST(MeshMaterialTest, EmbeddedImagesAndBlobs) {
	MeshMaterial material("material");
	Blob blob = make_blob("file data");
	material.addParameter(MeshMaterial::TypeDiffuse, blob, "png");
	// the blob is moved out of the caller's
	EXPECT_EQ(blob.getSize(), 0u);
	EXPECT_EQ(text_of(material.getParameterBlob(0)), "file data");
	EXPECT_TRUE(material.hasParameterFlags(0u, MeshMaterial::FlagBlob | MeshMaterial::FlagLayout));

	Image image(Image::Type2D, FormatRGBAu8n, Size(2, 2));
	// A 2 x 2 image with four channels of one byte has 16 bytes. Filling them with 7 now and with
	// 9 later lets a single byte tell the stored image from the caller's.
	memset(image.getData(), 7, image.getDataSize());
	material.addParameter(MeshMaterial::TypeNormal, image);
	// the image is copied: the caller's stays and may change
	memset(image.getData(), 9, image.getDataSize());
	const Image &stored = material.getParameterImage(1);
	ASSERT_TRUE(stored.isLoaded());
	EXPECT_EQ(stored.getData()[0], 7);
	EXPECT_EQ(material.getParameterFlags(1u), MeshMaterial::FlagImage);

	// a copy holds its own image and blob data; the original keeps both
	MeshMaterial *copy = new MeshMaterial(&material);
	EXPECT_EQ(copy->getName(), "material");
	EXPECT_EQ(copy->getGeometry(), nullptr);
	EXPECT_EQ(copy->getIndex(), Maxu32);
	EXPECT_EQ(text_of(copy->getParameterBlob(0)), "file data");
	EXPECT_EQ(text_of(material.getParameterBlob(0)), "file data");
	EXPECT_NE(copy->getParameterImage(1).getData(), stored.getData());
	EXPECT_EQ(copy->getParameterImage(1).getData()[3], 7);
	EXPECT_EQ(copy->compare(&material), 0);
	// Deleting the copy before the last look at the original shows that the original's pixels do
	// not depend on it.
	delete copy;
	EXPECT_EQ(material.getParameterImage(1).getData()[0], 7);

	// the memory counts the image data and the blob
	size_t memory = material.getMemory();
	// Same material name and the same two types, but empty texture names in place of the data. The
	// difference is then at least the payload: 16 image bytes and 9 blob bytes.
	MeshMaterial plain("material");
	plain.addParameter(MeshMaterial::TypeDiffuse, "");
	plain.addParameter(MeshMaterial::TypeNormal, "");
	EXPECT_GE(memory, plain.getMemory() + 16 + 9);
}

TEST(MeshMaterialTest, CompareOrder) {
	const float32_t nan = std::numeric_limits<float32_t>::quiet_NaN();
	struct Case {
		const char *name;
		void (*fill_0)(MeshMaterial &m);
		void (*fill_1)(MeshMaterial &m);
		int32_t result;
	};
	// Static storage lets the lambdas of the table read the value without capturing it; a lambda
	// with a capture does not convert to the plain function pointers of Case.
	static float32_t nan_value;
	nan_value = nan;
	// The result is -1 when this side comes first, 1 when it comes last and 0 when both count as
	// equal. In the colour row red is 1.0 on both sides, then green decides with 0.5 against 0.25
	// and gives 1. "zzz" against "aaa" gives -1, because the flags of a bool and a scalar decide
	// before the type names are read.
	const Case cases[] = {
		{ "names differ only", [](MeshMaterial &m) { m.setName("a"); m.setData("x"); m.addParameter("diffuse", 1.0f); },
			[](MeshMaterial &m) { m.setName("b"); m.addParameter("diffuse", 1.0f); }, 0 },
		{ "fewer parameters", [](MeshMaterial &m) { m.addParameter("diffuse", 1.0f); },
			[](MeshMaterial &m) { m.addParameter("diffuse", 1.0f); m.addParameter("normal", true); }, -1 },
		{ "flags before type names", [](MeshMaterial &m) { m.addParameter("zzz", true); },
			[](MeshMaterial &m) { m.addParameter("aaa", 1.0f); }, -1 },
		{ "type names", [](MeshMaterial &m) { m.addParameter("opacity", 1.0f); },
			[](MeshMaterial &m) { m.addParameter("normal", 1.0f); }, 1 },
		{ "false before true", [](MeshMaterial &m) { m.addParameter("double_sided", false); },
			[](MeshMaterial &m) { m.addParameter("double_sided", true); }, -1 },
		{ "colour component", [](MeshMaterial &m) { m.addParameter("diffuse", Color(1.0f, 0.5f, 0.0f, 1.0f)); },
			[](MeshMaterial &m) { m.addParameter("diffuse", Color(1.0f, 0.25f, 0.0f, 1.0f)); }, 1 },
		{ "texture names", [](MeshMaterial &m) { m.addParameter("diffuse", "a.png"); },
			[](MeshMaterial &m) { m.addParameter("diffuse", "b.png"); }, -1 },
		{ "layouts", [](MeshMaterial &m) { m.addParameter("diffuse", "a.png", "2"); },
			[](MeshMaterial &m) { m.addParameter("diffuse", "a.png", "1"); }, 1 },
		{ "unflagged values do not count", [](MeshMaterial &m) { m.addParameter("diffuse", "a.png"); m.addParameter("opacity", 0.5f); m.removeParameter("opacity"); },
			[](MeshMaterial &m) { m.addParameter("diffuse", "a.png"); }, 0 },
		{ "NaN on this side", [](MeshMaterial &m) { m.addParameter("roughness", nan_value); },
			[](MeshMaterial &m) { m.addParameter("roughness", 0.0f); }, -1 },
		{ "NaN on the other side", [](MeshMaterial &m) { m.addParameter("roughness", 0.0f); },
			[](MeshMaterial &m) { m.addParameter("roughness", nan_value); }, 0 },
	};
	for(const Case &c : cases) {
		MeshMaterial m0, m1;
		c.fill_0(m0);
		c.fill_1(m1);
		EXPECT_EQ(m0.compare(&m1), c.result) << c.name;
	}
}

TEST(MeshMaterialTest, GeometryMembership) {
	MeshGeometry g0, g1;
	MeshMaterial *material = new MeshMaterial(&g0, "material");
	// Takes index 0 of g1, so that the material moved in next gets 1. The constructor does the
	// adding, hence no variable.
	new MeshMaterial(&g1, "first");
	material->setGeometry(&g1);
	EXPECT_EQ(g0.getNumMaterials(), 0u);
	EXPECT_EQ(material->getIndex(), 1u);
	EXPECT_EQ(g1.findMaterial(material), 1u);
	// a material of another geometry is not found by identity
	EXPECT_EQ(g0.findMaterial(material), Maxu32);
	// With true as the last argument a material that is already there is not added twice; its
	// position is returned.
	EXPECT_EQ(g1.addMaterial(material, nullptr, true), 1u);
	material->addParameter("diffuse", 1.0f);
	// clear() drops the parameters and also leaves the geometry, so g1 keeps only "first". From
	// here on the material belongs to the test, which deletes it.
	material->clear();
	EXPECT_EQ(material->getGeometry(), nullptr);
	EXPECT_EQ(material->getIndex(), Maxu32);
	EXPECT_EQ(material->getNumParameters(), 0u);
	EXPECT_EQ(g1.getNumMaterials(), 1u);
	delete material;
}
