// Attribute packing of a geometry: texture-coordinate pairs, two- and
// four-colour packs and their unpacking with the set indices restored,
// sources kept or removed, buffers that keep attributes apart, converted and
// unconvertible colours, and basis attributes left packed.
#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "TestMeshOrderShapes.h"

using namespace Pelk;
using namespace MeshShapes;
using NorvaneTest::LogLines;

namespace {

	// Comparing two lists of these checks the place of each attribute as well as its kind, because
	// get_layout() keeps the geometry's own order.
	struct Layout {
		MeshAttribute::Type type;
		Format format;
		uint32_t set;
		bool operator==(const Layout &l) const { return (type == l.type && format == l.format && set == l.set); }
	};

	// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
	// Layout; without it a failed list comparison prints raw bytes instead of names.
	std::ostream &operator<<(std::ostream &os, const Layout &l) {
		return os << MeshAttribute::getTypeName(l.type) << " " << getFormatName(l.format) << " " << l.set;
	}

	std::vector<Layout> get_layout(const MeshGeometry &geometry) {
		std::vector<Layout> ret;
		for(const MeshAttribute *a : geometry.getAttributes()) ret.push_back(Layout { a->getType(), a->getFormat(), a->getIndex() });
		return ret;
	}

	// The returned buffer also addresses the positions, so attributes that a test adds with it
	// share one buffer and are candidates for one pack.
	MeshIndices *make_triangle(MeshGeometry &geometry) {
		MeshIndices *indices = add_indices(geometry, MeshIndices::TypeTriangle, { 0, 1, 2 });
		add_attribute(geometry, MeshAttribute::TypePosition, FormatRGBf32, std::vector<Vector3f> { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0) }, indices);
		return indices;
	}

	/// Three texture coordinates of set s: (s, k) at corner k.
	std::vector<float> texcoords(uint32_t s) {
		// Set 1 gives 1, 0, 1, 1, 1, 2: six floats, which add_attribute() turns into 6 * 4 / 8 = 3
		// elements of FormatRGf32.
		std::vector<float> ret;
		for(uint32_t k = 0; k < 3; k++) ret.insert(ret.end(), { (float)s, (float)k });
		return ret;
	}

	/// Three colours of set s, one byte per channel.
	std::vector<uint32_t> colors(uint32_t s) {
		// The low bytes 0x00, 0x10 and 0x20 leave room for s, so each set and corner has its own
		// word and a swap shows up: colors(2)[1] is 0x11121312.
		return { 0x01020300u + s, 0x11121310u + s, 0x21222320u + s };
	}

	constexpr MeshAttribute::Type Position = MeshAttribute::TypePosition;
	constexpr MeshAttribute::Type TexCoord = MeshAttribute::TypeTexCoord;
	constexpr MeshAttribute::Type Color = MeshAttribute::TypeColor;

} // namespace

TEST(MeshPackTest, TexCoordPairs) {
	for(bool remove : { true, false }) {
		SCOPED_TRACE(remove);
		MeshGeometry geometry;
		MeshIndices *indices = make_triangle(geometry);
		for(uint32_t s = 0; s < 3; s++) add_attribute(geometry, TexCoord, FormatRGf32, texcoords(s), indices, s);
		ASSERT_TRUE(geometry.packAttributes(remove));
		std::vector<Layout> expected;
		// Sets 0 and 1 make the pair, which is appended at the end under set index 0; set 2 has no
		// partner and stays a two-component attribute.
		if(remove) expected = { { Position, FormatRGBf32, 0 }, { TexCoord, FormatRGf32, 2 }, { TexCoord, FormatRGBAf32, 0 } };
		else expected = { { Position, FormatRGBf32, 0 }, { TexCoord, FormatRGf32, 0 }, { TexCoord, FormatRGf32, 1 }, { TexCoord, FormatRGf32, 2 }, { TexCoord, FormatRGBAf32, 0 } };
		EXPECT_EQ(get_layout(geometry), expected);
		// Taken by its place at the end, since with the sources kept set 0 names both a source and
		// the pack.
		const MeshAttribute *pack = geometry.getAttribute(geometry.getNumAttributes() - 1);
		EXPECT_EQ(pack->getIndices(), indices);
		for(uint32_t k = 0; k < 3; k++) {
			// The index counts whole elements, not floats: at k = 2 the four values are 0, 2 from
			// set 0 and then 1, 2 from set 1.
			const float *v = &pack->get<float>(k);
			EXPECT_EQ(v[0], 0.0f);
			EXPECT_EQ(v[1], (float)k);
			EXPECT_EQ(v[2], 1.0f);
			EXPECT_EQ(v[3], (float)k);
		}
		// and back, with the set indices of the sources
		MeshGeometry unpacked(&geometry);
		ASSERT_TRUE(unpacked.unpackAttributes(true));
		// With the sources removed, set 1 exists only as the last two components of the pack, so
		// both its set index and its first value, 1, have to be recovered from there.
		const MeshAttribute *second = unpacked.getAttribute(TexCoord, 1);
		ASSERT_NE(second, nullptr);
		EXPECT_EQ(second->getFormat(), FormatRGf32);
		EXPECT_EQ(second->get<float>(0), 1.0f);
	}
}

TEST(MeshPackTest, DifferentBuffersAreNotPacked) {
	MeshGeometry geometry;
	MeshIndices *indices = make_triangle(geometry);
	// Same type and length as the first buffer, so the attributes below differ from a packable
	// pair only in the buffer that addresses them.
	MeshIndices *other = add_indices(geometry, MeshIndices::TypeTriangle, { 2, 1, 0 });
	add_attribute(geometry, TexCoord, FormatRGf32, texcoords(0), indices, 0);
	add_attribute(geometry, TexCoord, FormatRGf32, texcoords(1), other, 1);
	add_attribute(geometry, Color, FormatRGBAu8n, colors(0), indices, 0);
	add_attribute(geometry, Color, FormatRGBAu8n, colors(1), other, 1);
	std::string before = get_signature(geometry);
	// Having nothing to pack still counts as success.
	ASSERT_TRUE(geometry.packAttributes(true));
	EXPECT_EQ(get_signature(geometry), before);
}

TEST(MeshPackTest, FourColorsRoundTrip) {
	MeshGeometry geometry;
	MeshIndices *indices = make_triangle(geometry);
	for(uint32_t s = 0; s < 4; s++) add_attribute(geometry, Color, FormatRGBAu8n, colors(s), indices, s);
	ASSERT_TRUE(geometry.packAttributes(true));
	EXPECT_EQ(get_layout(geometry), (std::vector<Layout> { { Position, FormatRGBf32, 0 }, { Color, FormatRGBAu32, 0 } }));
	// Element 2 is the last corner, and its four words are the four sets in order: words[3] is
	// 0x21222323.
	const uint32_t *words = &geometry.getAttribute(1)->get<uint32_t>(2);
	for(uint32_t s = 0; s < 4; s++) EXPECT_EQ(words[s], colors(s)[2]);

	ASSERT_TRUE(geometry.unpackAttributes(true));
	ASSERT_EQ(geometry.getNumAttributes(), 5u);
	for(uint32_t s = 0; s < 4; s++) {
		SCOPED_TRACE(s);
		const MeshAttribute *color = geometry.getAttribute(Color, s);
		ASSERT_NE(color, nullptr);
		EXPECT_EQ(color->getFormat(), FormatRGBAu8n);
		// Unpacked attributes must be addressed by the buffer the pack used, or corners would pick
		// up the wrong colours.
		EXPECT_EQ(color->getIndices(), indices);
		for(uint32_t k = 0; k < 3; k++) EXPECT_EQ(color->get<uint32_t>(k), colors(s)[k]);
	}
}

TEST(MeshPackTest, ThreeColorsGiveOneTwoColorPack) {
	MeshGeometry geometry;
	MeshIndices *indices = make_triangle(geometry);
	for(uint32_t s = 0; s < 3; s++) add_attribute(geometry, Color, FormatRGBAu8n, colors(s), indices, s);
	ASSERT_TRUE(geometry.packAttributes(true));
	EXPECT_EQ(get_layout(geometry), (std::vector<Layout> { { Position, FormatRGBf32, 0 }, { Color, FormatRGBAu8n, 2 }, { Color, FormatRGu32, 0 } }));
}

TEST(MeshPackTest, ColorsAreConvertedFirst) {
	MeshGeometry geometry;
	MeshIndices *indices = make_triangle(geometry);
	// Twelve floats make three white RGBA elements, 12 * 4 / 16 = 3.
	add_attribute(geometry, Color, FormatRGBAf32, std::vector<float>(12, 1.0f), indices, 0);
	add_attribute(geometry, Color, FormatRGBAu8n, colors(1), indices, 1);
	ASSERT_TRUE(geometry.packAttributes(true));
	ASSERT_TRUE(geometry.unpackAttributes(true));
	// The round trip does not restore the float format: set 0 comes back with 8-bit channels,
	// where 1.0 has become 255.
	EXPECT_EQ(get_layout(geometry), (std::vector<Layout> { { Position, FormatRGBf32, 0 }, { Color, FormatRGBAu8n, 0 }, { Color, FormatRGBAu8n, 1 } }));
	EXPECT_EQ(geometry.getAttribute(Color, 0)->get<uint32_t>(1), 0xffffffffu);
	EXPECT_EQ(geometry.getAttribute(Color, 1)->get<uint32_t>(1), colors(1)[1]);
}

TEST(MeshPackTest, FailedPackKeepsTheSources) {
	MeshGeometry geometry;
	MeshIndices *indices = make_triangle(geometry);
	add_attribute(geometry, Color, FormatRGBAu8n, colors(0), indices, 0);
	// Two elements against the three of set 0, so the two colours cannot be joined element by
	// element.
	add_attribute(geometry, Color, FormatRGBAu8n, std::vector<uint32_t> { 1, 2 }, indices, 1);
	std::string before = get_signature(geometry);
	LogLines log;
	EXPECT_FALSE(geometry.packAttributes(true));
	EXPECT_EQ(log.text(), "MeshAttribute::packAttributes(): can't pack Color attribute\n");
	// Removal was asked for, yet a failed pack must leave the sources, their order and their bytes
	// as they were.
	EXPECT_EQ(get_signature(geometry), before);
}

TEST(MeshPackTest, BasisIsNeverUnpacked) {
	MeshGeometry geometry;
	MeshIndices *indices = make_triangle(geometry);
	// This is the format of a four-colour pack as well, so unpacking has to look at the attribute
	// type, not just the format, to leave it alone.
	add_attribute(geometry, MeshAttribute::TypeBasis, FormatRGBAu32, std::vector<uint32_t>(12, 0x3c00u), indices, 0);
	std::string before = get_signature(geometry);
	ASSERT_TRUE(geometry.unpackAttributes(true));
	EXPECT_EQ(get_signature(geometry), before);
}
