// The CityGML reader of meshtool: hand-written documents (gml/, checked by
// xmllint when it is installed) and small ones written by the tests.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/NorvaneBlob.h>
#include <format/NorvaneMesh.h>

#include "MeshStreamGML.h"

using namespace Norvane;
using MeshTool::MeshStreamGML;
using NorvaneTest::LogLines;

namespace {

	// The path is relative to the source tree and sourcePath() resolves it, so the tests don't
	// depend on the working directory.
	std::string fixture(const char *name) {
		return NorvaneTest::sourcePath((std::string("tests/meshtool/gml/") + name).c_str());
	}

	// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
	// string, which load() then refuses as it does the empty text in Roots, so the caller's
	// ASSERT_TRUE on ret catches it.
	std::string readFile(const std::string &path) {
		std::ifstream file(path, std::ios::binary);
		std::stringstream text;
		text << file.rdbuf();
		return text.str();
	}

	// Binds the prefixes that the helpers below write into their element names. It leaves
	// core:CityModel open, and model() closes it.
	const char *Header = "<core:CityModel xmlns:core=\"http://www.opengis.net/citygml/2.0\" xmlns:bldg=\"http://www.opengis.net/citygml/building/2.0\" "
		"xmlns:gml=\"http://www.opengis.net/gml\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:app=\"http://www.opengis.net/citygml/appearance/2.0\">";

	/// A model of one building whose lod2 multi surface holds the members.
	std::string building(const std::string &members, const char *id = "b") {
		// The members go in unescaped, so they must already be well-formed surfaceMember elements.
		// A null id leaves the attribute out entirely, which is a different input from an empty
		// identifier.
		std::string ret = "<core:cityObjectMember><bldg:Building";
		if(id) ret += std::string(" gml:id=\"") + id + "\"";
		return ret + "><bldg:lod2MultiSurface><gml:MultiSurface>" + members + "</gml:MultiSurface></bldg:lod2MultiSurface></bldg:Building></core:cityObjectMember>";
	}

	// Several building() results can be joined in the body, since each one brings its own
	// cityObjectMember.
	std::string model(const std::string &body) {
		return std::string(Header) + body + "</core:CityModel>";
	}

	// The identifier lands on the LinearRing, not on the polygon around it. Ring identifiers are
	// what the polygon records, the texture targets and the warnings use. A ring without one
	// leaves a gap in the message, as in "in  polygon" with two spaces. Without a dimension the
	// numbers are read in threes.
	std::string ring(const std::string &numbers, const char *id = nullptr, const char *dimension = nullptr) {
		std::string ret = "<gml:LinearRing";
		if(id) ret += std::string(" gml:id=\"") + id + "\"";
		ret += "><gml:posList";
		if(dimension) ret += std::string(" srsDimension=\"") + dimension + "\"";
		return ret + ">" + numbers + "</gml:posList></gml:LinearRing>";
	}

	// The identifier here is the one an xlink:href reaches, separate from those of the rings
	// inside. An empty interior writes no gml:interior element at all.
	std::string polygon(const std::string &exterior, const char *id = nullptr, const std::string &interior = std::string()) {
		std::string ret = "<gml:surfaceMember><gml:Polygon";
		if(id) ret += std::string(" gml:id=\"") + id + "\"";
		ret += "><gml:exterior>" + exterior + "</gml:exterior>";
		if(!interior.empty()) ret += "<gml:interior>" + interior + "</gml:interior>";
		return ret + "</gml:Polygon></gml:surfaceMember>";
	}

	// Five positions for four corners: the last repeats the first to close the ring. As a mesh it
	// gives 4 vertices.
	const char *Square = "0 0 0 1 0 0 1 1 0 0 1 0 0 0 0";

	/// A closed ring of n corners on a circle (the first repeated at the end), one element per position.
	std::string circle(uint32_t n) {
		std::string ret = "<gml:LinearRing>";
		// The loop runs n + 1 times and i % n brings the last angle back to exactly 0, so the
		// closing position has the same text as the first. With i alone, sin(2 pi) is a tiny
		// negative number and prints as "-0.000000". Six decimals are enough to keep neighbours
		// apart: at n = 3000 they are about 0.21 apart.
		for(uint32_t i = 0; i <= n; i++) {
			double angle = 2.0 * M_PI * (double)(i % n) / (double)n;
			ret += "<gml:pos>" + std::to_string(100.0 * std::cos(angle)) + " " + std::to_string(100.0 * std::sin(angle)) + " 7</gml:pos>";
		}
		return ret + "</gml:LinearRing>";
	}

	// The outcome of one load. The reader is kept next to the mesh so that a test can look at the
	// parsed records as well as at the geometry built from them.
	struct Loaded {
		bool ret = false;
		Mesh mesh;
		std::vector<std::string> lines;
		MeshStreamGML::Reader reader;

		// Joins the captured lines in the order they were logged. Comparing the result with "" is
		// how the tests state that a load gave no warning.
		std::string text() const {
			std::string ret;
			for(const std::string &line : lines) ret += line;
			return ret;
		}
		// Counts whole lines only, so the argument needs the full message with its trailing
		// newline.
		uint32_t count(const std::string &line) const {
			uint32_t ret = 0;
			for(const std::string &l : lines) ret += (l == line);
			return ret;
		}
		// Counts over every object and every level of detail. Each ring is a record of its own, so
		// a polygon with one hole counts as 2.
		uint32_t getNumPolygons() const {
			uint32_t ret = 0;
			for(auto it = reader.objects.begin(); it; ++it) {
				for(const MeshStreamGML::Surface &surface : it->data->surfaces) ret += surface.polygons.size();
			}
			return ret;
		}
		/// the polygons of the only object
		const Array<AutoPtr<MeshStreamGML::Polygon>> &polygons(uint32_t lod = MeshStreamGML::Lod2) const {
			// Needs at least one object, because begin() is dereferenced unchecked. Callers assert
			// on the load or the polygon count first.
			return reader.objects.begin()->data->surfaces[lod].polygons;
		}
	};

	// The capture exists only inside this call, so the lines are copied out before it ends.
	// Nothing is asserted here: ret may be false, and each test decides what that means.
	void load(Loaded &loaded, const std::string &text) {
		LogLines log(Pelk::Log::Warning);
		Blob blob((const uint8_t*)text.data(), text.size());
		loaded.ret = loaded.reader.load(blob, loaded.mesh);
		loaded.lines = log.lines;
	}

	// The fourth column of the 4x3 matrix is the translation.
	Vector3d translation(const Matrix4x3d &m) {
		return Vector3d(m.m03, m.m13, m.m23);
	}

	// Reads the stored vertices, not the corners of the triangles: a square gives 4 here and 6
	// indices. The vector is sized first because getData() writes into its memory.
	std::vector<Vector3f> positions(const MeshGeometry &geometry) {
		const MeshAttribute attribute = geometry.getAttribute(MeshAttribute::TypePosition, 0);
		std::vector<Vector3f> ret(attribute.getSize());
		attribute.getData(ret.data(), attribute.getSize(), sizeof(Vector3f));
		return ret;
	}

} // namespace

TEST(MeshtoolGML, FixturesAreWellFormed) {
	int status = -1;
	NorvaneTest::commandOutput("command -v xmllint >/dev/null", &status);
	// The shell exits nonzero when it can't find the tool, and the test is then skipped instead of
	// failing.
	if(status != 0) GTEST_SKIP() << "no xmllint";
	for(const char *name : { "buildings.gml", "textured.gml" }) {
		// --noout checks that the document parses and prints nothing on success. It doesn't
		// validate against the CityGML schema.
		NorvaneTest::commandOutput("xmllint --noout '" + fixture(name) + "' 2>&1", &status);
		EXPECT_EQ(status, 0) << name;
	}
}

TEST(MeshtoolGML, Roots) {
	struct Case {
		const char *text;
		bool ret;
		const char *line;
	};
	// The root is accepted with or without its prefix, and an empty model loads without a warning.
	// Another root, an unclosed element and an empty text make load() return false, the last two
	// with the same message.
	const Case cases[] = {
		{ "<CityModel/>", true, nullptr },
		{ "<core:CityModel/>", true, nullptr },
		{ "<bldg:Building/>", false, "MeshStreamGML::load(): invalid root node bldg:Building\n" },
		{ "<core:CityModel><gml:name>x</core:CityModel>", false, "MeshStreamGML::load(): can't load xml\n" },
		{ "", false, "MeshStreamGML::load(): can't load xml\n" },
	};
	for(const Case &c : cases) {
		Loaded loaded;
		load(loaded, c.text);
		EXPECT_EQ(loaded.ret, c.ret) << c.text;
		// A case with a line needs it exactly once. A case without one must log nothing at all.
		if(c.line) EXPECT_EQ(loaded.count(c.line), 1u) << c.text << "\n" << loaded.text();
		else EXPECT_EQ(loaded.text(), "") << c.text;
	}
}

// wall and roof of one building, a second building elsewhere: a node per
// building at its own centre under an unnamed root at the model's centre
TEST(MeshtoolGML, BuildingsNodes) {
	Loaded loaded;
	load(loaded, readFile(fixture("buildings.gml")));
	ASSERT_TRUE(loaded.ret);
	EXPECT_EQ(loaded.text(), "");
	EXPECT_STREQ(loaded.mesh.getName().get(), "Block");
	// The root and one node for each of the two buildings.
	ASSERT_EQ(loaded.mesh.getNumNodes(), 3u);
	MeshNode root = loaded.mesh.getNode(0);
	EXPECT_TRUE(root.isRoot());
	EXPECT_STREQ(root.getName().get(), "");
	// The centre is not the mean of the two building centres: their z values 2.5 and 1.5 would
	// average to 2, while the root is at 2.5.
	EXPECT_EQ(translation(root.getGlobalTransform()), Vector3d(55.0, 4.0, 2.5));
	ASSERT_EQ(root.getNumChildren(), 2u);

	// "b1" orders before "b2"
	MeshNode house = root.getChild(0);
	EXPECT_STREQ(house.getName().get(), "House");
	EXPECT_EQ(translation(house.getGlobalTransform()), Vector3d(5.0, 4.0, 2.5));
	// Local means relative to the root: 5 - 55 = -50 in x, and no offset in y or z because those
	// centres agree.
	EXPECT_EQ(translation(house.getLocalTransform()), Vector3d(-50.0, 0.0, 0.0));
	ASSERT_EQ(house.getNumGeometries(), 2u);
	MeshGeometry roof = house.getGeometry(0);
	MeshGeometry wall = house.getGeometry(1);
	EXPECT_STREQ(roof.getName().get(), "RoofSurface");
	EXPECT_STREQ(wall.getName().get(), "WallSurface");
	for(const MeshGeometry &geometry : { roof, wall }) {
		// Maxu32 is the answer of findAttribute() when there is no such attribute. Without a
		// texture a geometry gets neither coordinates nor a material.
		EXPECT_EQ(geometry.findAttribute(MeshAttribute::TypeTexCoord), Maxu32);
		EXPECT_EQ(geometry.getNumMaterials(), 0u);
	}
	// the roof relative to the house's centre; repeated corners stored once
	std::vector<Vector3f> corners = positions(roof);
	ASSERT_EQ(corners.size(), 4u);
	for(const Vector3f &p : corners) {
		// The roof lies at global z 5 and the house's centre at 2.5, which leaves 2.5. The exact
		// comparisons hold because these values are representable as floats.
		EXPECT_EQ(p.z, 2.5f);
		EXPECT_EQ(std::fabs(p.x), 5.0f);
		EXPECT_EQ(std::fabs(p.y), 4.0f);
	}
	// the wall's exterior and interior rings are two quads, and the solid's
	// reference to the wall polygon adds nothing
	EXPECT_EQ(wall.getIndices(0).getSize(), 12u);
	EXPECT_EQ(positions(wall).size(), 8u);
	EXPECT_EQ(roof.getIndices(0).getSize(), 6u);

	MeshNode shed = root.getChild(1);
	EXPECT_STREQ(shed.getName().get(), "Shed");
	EXPECT_EQ(translation(shed.getGlobalTransform()), Vector3d(105.0, 4.0, 1.5));
	ASSERT_EQ(shed.getNumGeometries(), 1u);
	EXPECT_EQ(loaded.mesh.getNumGeometries(), 3u);

	// the records: 3 rings of the house (one read through the solid's reference) and the shed's
	EXPECT_EQ(loaded.reader.objects.size(), 2u);
	EXPECT_EQ(loaded.getNumPolygons(), 4u);
	// The objects are ordered by identifier, so the first is "b1", the house.
	const MeshStreamGML::Object &record = *loaded.reader.objects.begin()->data;
	EXPECT_EQ(record.year, 1990u);
	EXPECT_EQ(record.storeys_above, 2u);
	EXPECT_EQ(record.storeys_below, Maxu32);
	EXPECT_EQ(record.height, 5.0f);
}

// the record of each case: objects and polygons read, and the one line it logs
TEST(MeshtoolGML, Records) {
	// Both rings carry identifiers, which lets the reader recognise them when the same polygon is
	// reached a second time through the reference below.
	const std::string interior = polygon(ring(Square, "outer"), "p", ring("0.2 0.2 0 0.4 0.2 0 0.4 0.4 0 0.2 0.2 0", "inner"));
	// A reference by fragment: the "#" is required, and "p" is the polygon's identifier rather
	// than that of a ring.
	const std::string href = "<gml:surfaceMember xlink:href=\"#p\"/>";
	struct Case {
		const char *what;
		std::string text;
		uint32_t objects;
		uint32_t polygons;
		const char *line;
	};
	// Objects are keyed by identifier, so of two buildings without one the later replaces the
	// earlier: 2 polygons remain, not 1 + 2 = 3. A ring already read under its identifier isn't
	// added again, in either order of inline and href, but rings without an identifier can't be
	// recognised: 1 inline + 2 references = 3. Only whole positions count, so 7 numbers make 2,
	// below the minimum of a ring. The number 1e999 overflows to infinity and drops its ring. A
	// reference to itself ends after one warning.
	const Case cases[] = {
		{ "duplicate identifier", model(building(polygon(ring(Square), "p")) + building(polygon(ring(Square), "p"), "c")), 2, 2,
			"MeshStreamGML::load_references(): \"p\" identifier is already defined\n" },
		{ "two buildings without identifier", model(building(polygon(ring(Square)), nullptr) + building(polygon(ring(Square)) + polygon(ring(Square)), nullptr)), 1, 2, nullptr },
		{ "interior ring", model(building(interior)), 1, 2, nullptr },
		{ "inline then href", model(building(interior + href)), 1, 2, nullptr },
		{ "href then inline", model(building(href + interior)), 1, 2, nullptr },
		{ "rings without identifier", model(building(polygon(ring(Square), "p") + href + href)), 1, 3, nullptr },
		{ "href without #", model(building(polygon(ring(Square), "p") + "<gml:surfaceMember xlink:href=\"p\"/>")), 1, 1,
			"MeshStreamGML::get_reference(): invalid url \"p\"\n" },
		{ "href to a missing identifier", model(building(polygon(ring(Square), "p") + "<gml:surfaceMember xlink:href=\"#q\"/>")), 1, 1,
			"MeshStreamGML::get_reference(): can't find \"#q\" reference\n" },
		{ "href to itself", model(building("<gml:surfaceMember gml:id=\"s\" xlink:href=\"#s\"/>")), 1, 0,
			"MeshStreamGML::load_surface_polygon(): unknown node gml:surfaceMember\n" },
		{ "dimension 2", model(building(polygon(ring("0 0 1 0 1 1 0 1", nullptr, "2")))), 1, 0,
			"MeshStreamGML::load_surface_polygon(): unknown dimension 2\n" },
		{ "7 numbers", model(building(polygon(ring("0 0 0 1 0 0 1")))), 1, 0,
			"MeshStreamGML::load_surface_polygon(): invalid number of positions 2 in  polygon\n" },
		{ "2 positions", model(building(polygon(ring("0 0 0 1 0 0", "two")))), 1, 0,
			"MeshStreamGML::load_surface_polygon(): invalid number of positions 2 in two polygon\n" },
		{ "empty position list", model(building(polygon(ring("", "empty")))), 1, 0,
			"MeshStreamGML::load_surface_polygon(): can't get gml:posList\n" },
		{ "infinite coordinate", model(building(polygon(ring("0 0 0 1 0 0 1 1 1e999", "far")))), 1, 0,
			"MeshStreamGML::load_surface_polygon(): invalid position in far polygon\n" },
		{ "unknown member", model("<core:cityObjectMember><bldg:Road/></core:cityObjectMember>"), 0, 0,
			"MeshStreamGML::load_member(): unknown core:cityObjectMember node bldg:Road\n" },
		{ "unknown model child", model("<core:other/>"), 0, 0, "MeshStreamGML::load(): unknown core:CityModel node core:other\n" },
	};
	for(const Case &c : cases) {
		Loaded loaded;
		load(loaded, c.text);
		// Bad content costs only the element it is in. Load() still succeeds for each of these
		// cases, unlike those with a bad root or broken xml in Roots.
		EXPECT_TRUE(loaded.ret) << c.what;
		EXPECT_EQ(loaded.reader.objects.size(), c.objects) << c.what;
		EXPECT_EQ(loaded.getNumPolygons(), c.polygons) << c.what;
		if(c.line) EXPECT_EQ(loaded.count(c.line), 1u) << c.what << "\n" << loaded.text();
		else EXPECT_EQ(loaded.text(), "") << c.what;
	}
}

// the first element of an identifier is the one references reach
TEST(MeshtoolGML, DuplicateIdentifierFirstWins) {
	Loaded loaded;
	// Both polygons are called "p" but their rings are named apart, r1 and r2, so a record tells
	// which polygon it came from.
	load(loaded, model(building(polygon(ring(Square, "r1"), "p")) + building(polygon(ring("5 5 5 6 5 5 6 6 5 5 5 5", "r2"), "p") + "<gml:surfaceMember xlink:href=\"#p\"/>", "c")));
	ASSERT_TRUE(loaded.ret);
	// "b" holds r1; "c" holds r2 and, through the reference, r1 again
	ASSERT_EQ(loaded.reader.objects.size(), 2u);
	auto it = loaded.reader.objects.find("c");
	ASSERT_TRUE(it);
	const Array<AutoPtr<MeshStreamGML::Polygon>> &polygons = it->data->surfaces[MeshStreamGML::Lod2].polygons;
	// One entry, the inline ring r2: the href adds no second one to this record.
	ASSERT_EQ(polygons.size(), 1u);
	EXPECT_STREQ(polygons[0]->id.get(), "r2");
	EXPECT_EQ(loaded.count("MeshStreamGML::load_references(): \"p\" identifier is already defined\n"), 1u);
}

// a list within the cap reads whole, numbers past it are dropped
TEST(MeshtoolGML, PositionListCap) {
	std::string numbers;
	// 6150 numbers are 2050 positions, two more than the 2048 (6144 numbers) that are kept. The
	// modulo keeps each number to one digit.
	for(uint32_t i = 0; i < 6150; i++) numbers += std::to_string(i % 7) + " ";
	Loaded loaded;
	load(loaded, model(building(polygon(ring(numbers, "long")))));
	ASSERT_TRUE(loaded.ret);
	ASSERT_EQ(loaded.getNumPolygons(), 1u);
	// The record is checked and not the mesh, since this ring revisits the same points every seven
	// positions and has no sensible triangulation to compare with.
	EXPECT_EQ(loaded.polygons()[0]->positions.size(), 2048u);
}

// rings beyond 684 positions: the triangles of a ring of n corners are 3 (n - 2) indices
TEST(MeshtoolGML, LargeRings) {
	// circle() writes one gml:pos per position, so the cap on a single posList doesn't apply and
	// 3000 corners are read whole. With the closing position, 2046 and 2047 corners give 2047 and
	// 2048 positions, and 3000 goes well past that.
	for(uint32_t n : { 3u, 300u, 1000u, 2046u, 2047u, 3000u }) {
		Loaded loaded;
		load(loaded, model(building(polygon(circle(n)))));
		ASSERT_TRUE(loaded.ret) << n;
		EXPECT_EQ(loaded.text(), "") << n;
		ASSERT_EQ(loaded.mesh.getNumGeometries(), 1u) << n;
		MeshGeometry geometry = loaded.mesh.getGeometry(0);
		// A ring of n corners splits into n - 2 triangles: 3 corners give 3 indices, 1000 give
		// 2994 and 3000 give 8994.
		EXPECT_EQ(geometry.getIndices(0).getSize(), 3 * (n - 2)) << n;
		// n + 1 positions go in and n vertices come out, because the closing position is merged
		// with the first.
		EXPECT_EQ(positions(geometry).size(), n) << n;
		EXPECT_STREQ(geometry.getName().get(), "") << n;
	}
}

TEST(MeshtoolGML, UntriangulableRing) {
	Loaded loaded;
	// The corners of the first ring all lie on one line, so it has no area and no normal to
	// triangulate by. The warning gives its 5 positions, the closing one included, not its
	// identifier.
	load(loaded, model(building(polygon(ring("0 0 0 1 1 1 2 2 2 3 3 3 0 0 0", "line")) + polygon(ring(Square, "square")))));
	ASSERT_TRUE(loaded.ret);
	EXPECT_EQ(loaded.count("MeshStreamGML::create_surface(): can't triangulate 5 polygon\n"), 1u) << loaded.text();
	// Only the ring that failed is left out. The square after it still makes a geometry with its 4
	// corners.
	ASSERT_EQ(loaded.mesh.getNumGeometries(), 1u);
	EXPECT_EQ(positions(loaded.mesh.getGeometry(0)).size(), 4u);
}

TEST(MeshtoolGML, Textures) {
	Loaded loaded;
	load(loaded, readFile(fixture("textured.gml")));
	ASSERT_TRUE(loaded.ret);
	// The whole log is compared, so the order of the two warnings counts and a third would fail
	// the test. The wall ring has 4 coordinates for 5 positions, the closing one needing its own.
	EXPECT_EQ(loaded.text(),
		"MeshStreamGML::create_surface(): invalid number of texture coordinates 4 5 in wall1r polygon\n"
		"MeshStreamGML::create_surface(): multiple texture coordinates for roof1r polygon\n");
	// the last appearance member is the model's
	ASSERT_TRUE(loaded.reader.appearance);
	ASSERT_EQ(loaded.reader.appearance->textures.size(), 4u);
	EXPECT_STREQ(loaded.reader.appearance->textures[0]->uri.get(), "roof.png");
	EXPECT_STREQ(loaded.reader.appearance->textures[0]->wrap.get(), "wrap");
	EXPECT_FALSE(loaded.reader.appearance->textures[1]->front);
	// keyed by the ring attribute, not by the target's polygon
	EXPECT_TRUE(loaded.reader.appearance->textures[0]->targets.find("roof1r"));
	EXPECT_FALSE(loaded.reader.appearance->textures[0]->targets.find("roof1"));
	const MeshStreamGML::Object &object = *loaded.reader.objects.begin()->data;
	ASSERT_EQ(object.appearance.materials.size(), 1u);
	const Color &diffuse = object.appearance.materials[0]->diffuse;
	EXPECT_EQ(diffuse.r, 0.5f);
	EXPECT_EQ(diffuse.b, 0.5f);
	EXPECT_EQ(diffuse.a, 1.0f);

	// the building's own appearance has no texture: the model's textures it
	ASSERT_EQ(loaded.mesh.getNumGeometries(), 2u);
	MeshGeometry roof = loaded.mesh.getGeometry(0);
	MeshGeometry wall = loaded.mesh.getGeometry(1);
	// The name joins the surface type and the index of the texture in the appearance: textures[0]
	// is roof.png, hence RoofSurface_0. Surfaces of one type with different textures can so be
	// told apart. The roof had two sets of coordinates and the one of texture 0 is used.
	EXPECT_STREQ(roof.getName().get(), "RoofSurface_0");
	EXPECT_STREQ(wall.getName().get(), "WallSurface_2");
	ASSERT_EQ(roof.getNumMaterials(), 1u);
	EXPECT_STREQ(roof.getMaterial(0).getName().get(), "");
	EXPECT_STREQ(roof.getMaterial(0).getParameterName(MeshMaterial::TypeDiffuse).get(), "roof.png");
	// The wrong number of coordinates doesn't cost the wall its texture: the material stays and
	// only the coordinates fall back to zero.
	ASSERT_EQ(wall.getNumMaterials(), 1u);
	EXPECT_STREQ(wall.getMaterial(0).getParameterName(MeshMaterial::TypeDiffuse).get(), "wall.png");

	// the roof's corners carry their own coordinates, the wall's are zero
	for(const MeshGeometry &geometry : { roof, wall }) {
		const MeshAttribute texcoords = geometry.getAttribute(MeshAttribute::TypeTexCoord, 0);
		// The attribute must exist before it is read, and the coordinates are stored one per
		// vertex, in step with the positions.
		ASSERT_TRUE(texcoords) << geometry.getName().get();
		std::vector<Vector3f> corners = positions(geometry);
		std::vector<Vector2f> values(texcoords.getSize());
		texcoords.getData(values.data(), texcoords.getSize(), sizeof(Vector2f));
		ASSERT_EQ(values.size(), corners.size());
		for(uint32_t i = 0; i < values.size(); i++) {
			// The list in the loop holds copies of the two geometries, so this relies on a copy
			// comparing equal to the geometry it was made from.
			if(geometry == wall) {
				EXPECT_EQ(values[i], Vector2f(0.0f));
			} else {
				// corner (x, y) of the roof, relative to (5, 4), has the coordinates (x / 10, y / 8)
				EXPECT_EQ(values[i], Vector2f((corners[i].x + 5.0f) / 10.0f, (corners[i].y + 4.0f) / 8.0f)) << i;
			}
		}
	}
}

// the registered object serves a load by the file's extension and leaves the registry at its end
TEST(MeshtoolGML, Registered) {
	// the suite links the plug-in unit, whose object serves every load
	ASSERT_TRUE(MeshStream::check(String("gml")));
	// The extension is listed with its dot here, while check() above takes it without.
	EXPECT_NE(std::string(MeshStream::getLoadFormats().get()).find(".gml"), std::string::npos);
	Mesh mesh;
	// Goes through Mesh::load() and the path instead of a reader made by the test. The 3
	// geometries are the same ones BuildingsNodes counts.
	ASSERT_TRUE(mesh.load(fixture("buildings.gml").c_str()));
	EXPECT_EQ(mesh.getNumGeometries(), 3u);
	// a second load starts from a clean state
	Mesh again;
	ASSERT_TRUE(again.load(fixture("buildings.gml").c_str()));
	EXPECT_EQ(again.getNumGeometries(), 3u);
}

// a bridge's part, installation and address: everything lands in the
// bridge's own slots, and polygons outside a "boundedBy" have no type
TEST(MeshtoolGML, BridgeParts) {
	// The two rings have different identifiers and coordinates. With the same identifier the
	// second would be taken for a ring already read.
	const std::string square = "<gml:Polygon><gml:exterior>" + ring(Square, "a") + "</gml:exterior></gml:Polygon>";
	const std::string other = "<gml:Polygon><gml:exterior>" + ring("5 5 5 6 5 5 6 6 5 5 5 5", "b") + "</gml:exterior></gml:Polygon>";
	// The namespace values differ from those in Header and the document loads all the same:
	// elements are matched by their prefixed names as written, so the prefixes matter and the URIs
	// don't.
	const std::string text = std::string("<core:CityModel xmlns:core=\"c\" xmlns:brid=\"b\" xmlns:gml=\"g\" xmlns:xlink=\"x\"><core:cityObjectMember><brid:Bridge gml:id=\"br\">") +
		"<gml:name>Span</gml:name>"
		"<brid:consistsOfBridgePart><brid:BridgePart><brid:lod1Solid><gml:CompositeSolid><gml:solidMember><gml:Solid><gml:exterior><gml:CompositeSurface><gml:surfaceMember>" + square +
		"</gml:surfaceMember></gml:CompositeSurface></gml:exterior></gml:Solid></gml:solidMember></gml:CompositeSolid></brid:lod1Solid><gml:name>part</gml:name></brid:BridgePart></brid:consistsOfBridgePart>"
		"<brid:outerBridgeInstallation><brid:BridgeInstallation><brid:lod3Geometry><gml:MultiSurface><gml:surfaceMember>" + other +
		"</gml:surfaceMember></gml:MultiSurface></brid:lod3Geometry></brid:BridgeInstallation></brid:outerBridgeInstallation>"
		"<brid:address><core:Address><core:multiPoint><gml:MultiPoint><gml:pointMember><gml:Point><gml:pos>1 2 3</gml:pos></gml:Point></gml:pointMember></gml:MultiPoint></core:multiPoint></core:Address></brid:address>"
		"</brid:Bridge></core:cityObjectMember></core:CityModel>";
	Loaded loaded;
	load(loaded, text);
	ASSERT_TRUE(loaded.ret);
	// "gml:name" is not among the children a part skips
	EXPECT_EQ(loaded.text(), "MeshStreamGML::load_object_parts(): unknown brid:BridgePart node gml:name\n");
	ASSERT_EQ(loaded.reader.objects.size(), 1u);
	const MeshStreamGML::Object &bridge = *loaded.reader.objects.begin()->data;
	EXPECT_STREQ(loaded.reader.objects.begin()->key.get(), "br");
	// The polygon of the part was found through the nested composite solid, and the one of the
	// installation through lod3Geometry. The level of detail in the element's name picks the slot.
	EXPECT_EQ(bridge.surfaces[MeshStreamGML::Lod1].polygons.size(), 1u);
	EXPECT_EQ(bridge.surfaces[MeshStreamGML::Lod3].polygons.size(), 1u);
	EXPECT_EQ(bridge.address.position, Vector3d(1.0, 2.0, 3.0));
	// The root and the bridge. The part and the installation add polygons to the bridge but get no
	// object and no node.
	ASSERT_EQ(loaded.mesh.getNumNodes(), 2u);
	MeshNode node = loaded.mesh.getNode(0).getChild(0);
	EXPECT_STREQ(node.getName().get(), "Span");
	// The two levels of detail stay separate geometries of the same node, although neither has a
	// type to be named after.
	ASSERT_EQ(node.getNumGeometries(), 2u);
	EXPECT_STREQ(node.getGeometry(0).getName().get(), "");
	EXPECT_STREQ(node.getGeometry(1).getName().get(), "");
}
