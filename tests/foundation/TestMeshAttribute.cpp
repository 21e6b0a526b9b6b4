// Vertex attributes: copies, strided and gathered transfer, typed access,
// axis and winding flips, comparison, morphing, packing, transforms and the
// statistics of positions, with the refusals of each.
#include <cmath>
#include <cstring>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <foundation/PelkMeshAttributeFormat.h>

using namespace Pelk;

namespace {

	// Builds an attribute on the heap that the caller deletes. Values are written as halves for
	// half formats and as 32-bit floats for every other format, so no other storage width may be
	// passed. The element count is the value count divided by the components, rounded down, while
	// the loop writes all values: seven values for an RG format would size three elements and
	// write past them.
	MeshAttribute *make(MeshAttribute::Type type, Format format, const std::vector<float> &values) {
		uint32_t components = getFormatComponents(format);
		MeshAttribute *ret = new MeshAttribute(type, format, (uint32_t)values.size() / components);
		for(uint32_t i = 0; i < values.size(); i++) {
			if(isf16Format(format)) ((uint16_t*)ret->getData())[i] = float16_t(values[i]).bits;
			else ((float*)ret->getData())[i] = values[i];
		}
		return ret;
	}

	// Flattens the elements into one list, padding components included, so three RGBA elements
	// give twelve values. Halves widen to float without loss, which lets the tests compare results
	// with exact equality.
	std::vector<float> floats(const MeshAttribute *attribute) {
		std::vector<float> ret;
		uint32_t num = attribute->getSize() * attribute->getComponents();
		for(uint32_t i = 0; i < num; i++) {
			if(isf16Format(attribute->getFormat())) ret.push_back(float16_t(((const uint16_t*)attribute->getData())[i]).get());
			else ret.push_back(((const float*)attribute->getData())[i]);
		}
		return ret;
	}

	// The triangle type is nominal, since tests pass two or four indices as well. The buffer is
	// returned by value; a test that hands its address to an attribute keeps it in a local for as
	// long as the attribute refers to it.
	MeshIndices indices_of(const std::vector<uint32_t> &values) {
		MeshIndices ret(MeshIndices::TypeTriangle, FormatRu32);
		ret.setData(values.data(), FormatRu32, (uint32_t)values.size());
		return ret;
	}

} // namespace

TEST(MeshAttribute, PersistedNumbers) {
	// The position of a name in this table is the number the type must have, so inserting a type
	// in the middle or reordering the enumeration fails here.
	const char *names[] = { "Unknown", "Position", "Basis", "Normal", "Tangent", "Binormal", "TexCoord", "Weights", "Joints", "Color", "Crease", "Index" };
	// A new type stops the compilation until the table is extended, which also keeps the loop
	// below from reading past its end.
	static_assert(MeshAttribute::NumTypes == 12);
	for(uint32_t t = 0; t < MeshAttribute::NumTypes; t++) EXPECT_STREQ(MeshAttribute::getTypeName((MeshAttribute::Type)t), names[t]);
}

TEST(MeshAttribute, CopiesAndTransfers) {
	const float values[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 };
	// Ten elements of two floats are 80 bytes, exactly the size of the values array, so the memcmp
	// calls below cover the whole attribute.
	MeshAttribute attribute(MeshAttribute::TypeTexCoord, FormatRGf32, 10, "uv", 5);
	MeshIndices indices = indices_of({ 0, 1 });
	attribute.setIndices(&indices);
	// With a size and a stride of zero the ten elements are kept and the source is read tightly
	// packed.
	attribute.setData(values, 0, 0);
	EXPECT_EQ(memcmp(attribute.getData(), values, sizeof(values)), 0);

	struct Case { uint32_t index; uint32_t expected; };
	// Maxu32 keeps the index of the source, 5 here; another number replaces it. The name, type and
	// data are copied either way, but the index buffer set above is not taken over.
	for(Case c : { Case{ Maxu32, 5 }, Case{ 2, 2 } }) {
		MeshAttribute copy(&attribute, c.index);
		EXPECT_EQ(copy.getIndex(), c.expected);
		EXPECT_EQ(copy.getIndices(), nullptr);
		EXPECT_STREQ(copy.getName().get(), "uv");
		EXPECT_EQ(copy.getType(), MeshAttribute::TypeTexCoord);
		EXPECT_EQ(memcmp(copy.getData(), values, sizeof(values)), 0);
	}

	// x of every element from a strided source, resized to the source's count
	MeshAttribute x(MeshAttribute::TypeUnknown, FormatRf32, 2);
	// A stride of 8 bytes steps over two floats, so the five elements read are 0, 2, 4, 6 and 8.
	// The attribute grows from two elements to five to hold them.
	x.setData(values, 5, 8);
	EXPECT_EQ(floats(&x), (std::vector<float>{ 0, 2, 4, 6, 8 }));
	float out[10];
	// The stride now applies to the destination: three elements land in out[0], out[2] and out[4].
	// The floats between them are not written and out has no initial values, so they must not be
	// checked.
	x.getData(out, 3, 8);
	EXPECT_EQ(out[0], 0.0f); EXPECT_EQ(out[2], 2.0f); EXPECT_EQ(out[4], 4.0f);

	// gather through an index buffer and an array, scatter through an array
	MeshIndices gather = indices_of({ 4, 0, 4, 1 });
	// Gathering writes out[i] = x[index[i]]. Index 4 occurs twice and yields 8 twice, so the
	// output length follows the indices and not the attribute.
	x.getData(out, &gather);
	EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{ 8, 0, 8, 2 }));
	Array<uint32_t> map;
	for(uint32_t v : { 2u, 0u, 1u }) map.append(v);
	// The same rule with an array: elements 2, 0 and 1 of { 0, 2, 4, 6, 8 } give 4, 0 and 2.
	x.getData(out, map, 0);
	EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{ 4, 0, 2 }));
	const float scattered[] = { 10, 20, 30 };
	// Scattering is the inverse, x[map[i]] = scattered[i]: 10 goes to element 2, 20 to element 0
	// and 30 to element 1. The attribute also shrinks from five elements to three.
	x.setData(scattered, map, 0);
	EXPECT_EQ(floats(&x), (std::vector<float>{ 20, 30, 10 }));

	// the first bytes of one element
	float pair[2] = { 7, 8 };
	// Element 9 holds 18 and 19. Passing the size of one float overwrites the first component with
	// 7 and leaves the second, so the full read that follows returns 7 and 19.
	attribute.setValue(9, pair, sizeof(float));
	attribute.getValue(9, pair, sizeof(pair));
	EXPECT_EQ(pair[0], 7.0f);
	EXPECT_EQ(pair[1], 19.0f);
	// The index buffer was declared after the attribute and is therefore destroyed first;
	// detaching it keeps the attribute from referring to a dead object.
	attribute.setIndices(nullptr);
}

TEST(MeshAttribute, TypedAccess) {
	MeshAttribute rgba(MeshAttribute::TypeColor, FormatRGBAf32, 2);
	// Without an index the value goes to every element, which is where the 4 in the last component
	// of element 1 comes from.
	rgba.set(Vector4f(1, 2, 3, 4));
	// A type narrower than the element is accepted and writes its own components, so w keeps its
	// 4.
	rgba.set(1, Vector3f(5, 6, 7));
	EXPECT_EQ(rgba.get<Vector4f>(0), Vector4f(1, 2, 3, 4));
	EXPECT_EQ(rgba.get<Vector4f>(1), Vector4f(5, 6, 7, 4));
	// The typed getter returns a reference into the storage. A float refers to the first
	// component, so the assignment changes x and nothing else.
	rgba.get<float>(1) = 9.0f;
	EXPECT_EQ(rgba.get<Vector3f>(1), Vector3f(9, 6, 7));
	MeshAttribute rgb(MeshAttribute::TypePosition, FormatRGBf32, 1);
	// A type wider than the element would reach into the next element or past the storage, so it
	// fails a check instead of being cut down. An index equal to the size fails in the same way.
	EXPECT_CHECK_DEATH(rgb.set(0, Vector4f(0.0f)), "MeshAttribute::set\\(\\): invalid type");
	EXPECT_CHECK_DEATH(rgb.get<float>(1), "MeshAttribute::get\\(\\): invalid index");
}

TEST(MeshAttribute, FlipAxes) {
	// (x, y, z) = (1, 2, 3): flipAxes(1, 2, 2) gives (x, -z, y); without a sign (x, z, y)
	struct Case { uint32_t sign; float expected[3]; };
	const Case cases[] = { { 2, { 1, -3, 2 } }, { Maxu32, { 1, 3, 2 } } };
	for(const Case &c : cases) {
		// The fourth component takes no part in the flip, so the four-component formats are given
		// a 4 that must come back unchanged.
		for(Format format : { FormatRGBf32, FormatRGBAf32, FormatRGBAf16 }) {
			std::vector<float> v = { 1, 2, 3 };
			if(getFormatComponents(format) == 4) v.push_back(4);
			MeshAttribute *attribute = make(MeshAttribute::TypeNormal, format, v);
			attribute->flipAxes(1, 2, c.sign);
			std::vector<float> expected(c.expected, c.expected + 3);
			if(getFormatComponents(format) == 4) expected.push_back(4);
			EXPECT_EQ(floats(attribute), expected) << getFormatName(format);
			delete attribute;
		}

		// one RGBf21 value, two RGBf21 values in RGBAu32 positions, two groups of halves in an RGBAu32 basis
		MeshAttribute *rgb = make(MeshAttribute::TypePosition, FormatRGBf32, { 1, 2, 3 });
		// Packed values are made by converting from floats because the local helper can't write
		// them. The numbers 1, 2 and 3 survive the shorter mantissa exactly, so the round trip can
		// be compared without a tolerance.
		MeshAttribute *packed = rgb->toFormat(FormatRGBf21);
		packed->flipAxes(1, 2, c.sign);
		MeshAttribute *back = packed->toFormat(FormatRGBf32);
		EXPECT_EQ(floats(back), std::vector<float>(c.expected, c.expected + 3));
		// The flipped code is kept as the reference for the paired positions below, which have to
		// match it bit for bit.
		uint64_t code = packed->get<uint64_t>(0);
		delete back;
		delete packed;
		delete rgb;

		rgb = make(MeshAttribute::TypePosition, FormatRGBf32, { 1, 2, 3 });
		packed = rgb->toFormat(FormatRGBf21);
		MeshAttribute positions(MeshAttribute::TypePosition, FormatRGBAu32, 1);
		// One RGBAu32 position element is 16 bytes and holds two 8-byte packed positions. Both get
		// the same value, so a flip that handled just the first would leave pair[1] different from
		// the reference.
		uint64_t pair[2] = { packed->get<uint64_t>(0), packed->get<uint64_t>(0) };
		positions.setValue(0, pair, sizeof(pair));
		positions.flipAxes(1, 2, c.sign);
		positions.getValue(0, pair, sizeof(pair));
		EXPECT_EQ(pair[0], code);
		EXPECT_EQ(pair[1], code);
		delete packed;
		delete rgb;

		// The same format in a basis is read as eight halves, two groups of four, filled with 1 to
		// 8. Each group flips its first three values and keeps the fourth: with sign 2, (5, 6, 7,
		// 8) becomes (5, -7, 6, 8). The attribute type alone decides between this reading and the
		// packed positions above.
		MeshAttribute basis(MeshAttribute::TypeBasis, FormatRGBAu32, 1);
		uint16_t h[8];
		for(uint32_t i = 0; i < 8; i++) h[i] = float16_t((float)(i + 1)).bits;
		basis.setValue(0, h, sizeof(h));
		basis.flipAxes(1, 2, c.sign);
		basis.getValue(0, h, sizeof(h));
		float flipped[8];
		for(uint32_t i = 0; i < 8; i++) flipped[i] = float16_t(h[i]).get();
		EXPECT_EQ(flipped[0], 1.0f); EXPECT_EQ(flipped[1], c.expected[1]); EXPECT_EQ(flipped[2], c.expected[2]); EXPECT_EQ(flipped[3], 4.0f);
		EXPECT_EQ(flipped[4], 5.0f); EXPECT_EQ(flipped[5], (c.sign == 2) ? -7.0f : 7.0f); EXPECT_EQ(flipped[6], 6.0f); EXPECT_EQ(flipped[7], 8.0f);
	}

	// not spatial or only two components: unchanged, silently
	NorvaneTest::LogLines log;
	// Three components would be enough for a flip, so it is the texture coordinate type that
	// leaves this one unchanged; the position below has a spatial type but lacks the third
	// component.
	MeshAttribute *texcoord = make(MeshAttribute::TypeTexCoord, FormatRGBf32, { 1, 2, 3 });
	texcoord->flipAxes(1, 2, 2);
	EXPECT_EQ(floats(texcoord), (std::vector<float>{ 1, 2, 3 }));
	MeshAttribute *flat = make(MeshAttribute::TypePosition, FormatRGf32, { 1, 2 });
	flat->flipAxes(0, 1, 0);
	EXPECT_EQ(floats(flat), (std::vector<float>{ 1, 2 }));
	EXPECT_TRUE(log.lines.empty());
	delete texcoord;
	delete flat;

	// formats without a flip
	MeshAttribute colour(MeshAttribute::TypeTangent, FormatRGBAu32, 1);
	MeshAttribute doubles(MeshAttribute::TypePosition, FormatRGBf64, 1);
	colour.flipAxes(0, 1, Maxu32);
	doubles.flipAxes(0, 1, Maxu32);
	EXPECT_EQ(log.text(), "MeshAttribute::flipAxes(): can't flip RGBAu32 axes\nMeshAttribute::flipAxes(): can't flip RGBf64 axes\n");
}

TEST(MeshAttribute, FlipWinding) {
	// Seven corners make two whole triangles and one left over, each corner holding its own number
	// twice so that a moved corner can be recognised.
	MeshAttribute *corners = make(MeshAttribute::TypeTexCoord, FormatRGf32, { 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6 });
	// Every whole triangle exchanges its second and third corners: 0 1 2 becomes 0 2 1 and 3 4 5
	// becomes 3 5 4. The incomplete seventh corner stays.
	corners->flipWinding(MeshIndices::TypeTriangle);
	EXPECT_EQ(floats(corners), (std::vector<float>{ 0, 0, 2, 2, 1, 1, 3, 3, 5, 5, 4, 4, 6, 6 }));
	// Lines have no winding, so this changes nothing. The quadrilateral flip then exchanges the
	// second and fourth of the first four corners, 0 2 1 3 to 0 3 1 2, and leaves the remaining
	// three, which form no whole quadrilateral.
	corners->flipWinding(MeshIndices::TypeLine);
	corners->flipWinding(MeshIndices::TypeQuadrilateral);
	EXPECT_EQ(floats(corners), (std::vector<float>{ 0, 0, 3, 3, 1, 1, 2, 2, 5, 5, 4, 4, 6, 6 }));
	delete corners;
}

TEST(MeshAttribute, Compare) {
	MeshAttribute *a = make(MeshAttribute::TypePosition, FormatRGBf32, { 1, 2, 3, 4, 5, 6 });
	MeshAttribute *b = make(MeshAttribute::TypePosition, FormatRGBf32, { 1, 2, 3, 4, 5, 7 });
	// The first difference decides the order: 6 against 7 in the last component makes a the
	// lesser, and exchanging the operands changes the sign.
	EXPECT_EQ(a->compare(b), -1);
	EXPECT_EQ(b->compare(a), 1);
	// The tolerance of 1.5 exceeds the single difference of 1, so the two count as equal.
	EXPECT_EQ(a->compare(b, Matrix4x3f::identity, 1.5f), 0);
	// positions are equal when their values are not looked at
	EXPECT_EQ(a->compare(b, Matrix4x3f::identity, 0.0f, false), 0);
	// the other's positions moved onto these
	MeshAttribute *moved = make(MeshAttribute::TypePosition, FormatRGBf32, { 0, 2, 3, 3, 5, 6 });
	EXPECT_EQ(a->compare(moved), 1);
	// The transform applies to the argument, not to the object: x values 0 and 3 move by 1 to 1
	// and 4. Applying it to the other side would widen the gap instead of closing it.
	EXPECT_EQ(a->compare(moved, Matrix4x3f::translate(1, 0, 0)), 0);

	// colours are compared by value with or without spatial
	MeshAttribute *c0 = make(MeshAttribute::TypeColor, FormatRGBAf32, { 1, 0, 0, 1 });
	MeshAttribute *c1 = make(MeshAttribute::TypeColor, FormatRGBAf32, { 1, 0, 0, 0.5f });
	EXPECT_EQ(c0->compare(c1, Matrix4x3f::identity, 0.0f, false), 1);

	// size, type and format before values; an index buffer orders after none
	EXPECT_EQ(a->compare(c0), 1);
	MeshAttribute *n = make(MeshAttribute::TypeNormal, FormatRGBf32, { 1, 2, 3, 4, 5, 6 });
	// The sizes match here, so the type decides, and a position has a lower number than a normal.
	// Renumbering the types would therefore change this order.
	EXPECT_EQ(a->compare(n), -1);
	MeshIndices indices = indices_of({ 0, 1, 1 });
	b->setIndices(&indices);
	// The tolerance of 10 hides the differing last value, leaving the index buffer as the only
	// difference that can decide.
	EXPECT_EQ(a->compare(b, Matrix4x3f::identity, 10.0f), -1);
	EXPECT_EQ(b->compare(a, Matrix4x3f::identity, 10.0f), 1);
	b->setIndices(nullptr);

	// raw comparison reaches the bytes after the last whole word
	MeshAttribute u0(MeshAttribute::TypeColor, FormatRGBu8n, 3);
	// Three elements of three bytes make nine bytes, one more than two 4-byte words. The change
	// below hits exactly that last byte, z of element 2, so a comparison by whole words alone
	// would still report equality.
	MeshAttribute u1(MeshAttribute::TypeColor, FormatRGBu8n, 3);
	const uint8_t bytes[9] = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
	u0.setData(bytes);
	u1.setData(bytes);
	EXPECT_EQ(u0.compare(&u1), 0);
	u1.get<Vector3<uint8_t>>(2).z = 10;
	EXPECT_EQ(u0.compare(&u1), -1);
	EXPECT_EQ(u1.compare(&u0), 1);
	for(MeshAttribute *m : { a, b, moved, c0, c1, n }) delete m;
}

TEST(MeshAttribute, AppendMorphTransform) {
	MeshAttribute *a = make(MeshAttribute::TypePosition, FormatRGBf32, { 1, 2, 3 });
	// The attribute is appended to itself, which doubles it each time: 20 rounds turn 1 element
	// into 2^20. The source is also the destination, so growing the storage must not lose the data
	// being read.
	for(uint32_t i = 0; i < 20; i++) a->addAttribute(a);
	EXPECT_EQ(a->getSize(), 1u << 20);
	EXPECT_EQ(a->get<Vector3f>((1u << 20) - 1), Vector3f(1, 2, 3));
	// The spare room after growing stays within half of the used bytes.
	EXPECT_LE(a->getCapacity(), a->getBytes() * 3 / 2);
	delete a;

	// 6 of 10 elements change
	std::vector<float> ten(30, 1.0f), six(18, 2.0f);
	MeshAttribute *target = make(MeshAttribute::TypePosition, FormatRGBf32, ten);
	MeshAttribute *delta = make(MeshAttribute::TypePosition, FormatRGBf32, six);
	// Morphing adds the scaled delta, it does not blend: 1 + 2 * 0.5 is 2, where a blend would
	// give 1.5. A delta shorter than the target changes the leading elements and leaves the last
	// four at 1.
	EXPECT_TRUE(target->morphAttribute(delta, 0.5f));
	std::vector<float> expected(18, 2.0f);
	expected.resize(30, 1.0f);
	EXPECT_EQ(floats(target), expected);
	delete delta;

	struct Case { Format format_0; Format format_1; std::vector<float> expected; };
	const Case cases[] = {
		{ FormatRGBAf16, FormatRGBAf16, { 3, 4, 5, 6 } },
		{ FormatRGBf32, FormatRGBAf32, { 3, 4, 5 } },
		{ FormatRGBAf32, FormatRGBf32, { 3, 4, 5, 1 } },
		{ FormatRGBAf32, FormatRGBAf32, { 3, 4, 5, 6 } },
	};
	for(const Case &c : cases) {
		// Both lists are cut to the components of their formats. An extra w in the delta is
		// dropped, and a delta without w leaves the target's w at 1; with both present w becomes 1
		// + 2.5 * 2 = 6.
		std::vector<float> v0 = { 1, 2, 3, 1 }, v1 = { 1, 1, 1, 2.5f };
		v0.resize(getFormatComponents(c.format_0));
		v1.resize(getFormatComponents(c.format_1));
		MeshAttribute *m0 = make(MeshAttribute::TypePosition, c.format_0, v0);
		MeshAttribute *m1 = make(MeshAttribute::TypePosition, c.format_1, v1);
		EXPECT_TRUE(m0->morphAttribute(m1, 2.0f));
		EXPECT_EQ(floats(m0), c.expected) << getFormatName(c.format_0) << " " << getFormatName(c.format_1);
		delete m0;
		delete m1;
	}
	NorvaneTest::LogLines log;
	MeshAttribute *half = make(MeshAttribute::TypePosition, FormatRGBAf16, { 0, 0, 0, 0 });
	EXPECT_FALSE(target->morphAttribute(half, 1.0f));
	EXPECT_EQ(log.text(), "MeshAttribute::morphAttribute(): can't morph RGBf32 and RGBAf16\n");
	// Without clearing, the later exact check of the transform message would also find the morph
	// message.
	log.lines.clear();

	// transforms by format; others are refused untouched
	MeshAttribute *uv = make(MeshAttribute::TypeTexCoord, FormatRGf32, { 1, 2 });
	MeshAttribute *rgba = make(MeshAttribute::TypeTangent, FormatRGBAf32, { 1, 2, 3, 0 });
	// The scale acts first and the translation second, so x of 2 becomes 2 * 2 + 10 = 14. The
	// texture coordinate takes the x and y rows with z as zero, giving 12 and 26, and the tangent
	// with w 0 comes out scaled but not moved.
	Matrix4x3f m = Matrix4x3f::translate(10, 20, 30) * Matrix4x3f::scale(2, 3, 4);
	EXPECT_TRUE(uv->setTransform(m));
	EXPECT_TRUE(rgba->setTransform(m));
	EXPECT_TRUE(target->setTransform(m));
	EXPECT_EQ(floats(uv), (std::vector<float>{ 12, 26 }));
	EXPECT_EQ(floats(rgba), (std::vector<float>{ 2, 6, 12, 0 }));
	EXPECT_EQ(target->get<Vector3f>(0), Vector3f(14, 26, 38));
	EXPECT_EQ(target->get<Vector3f>(9), Vector3f(12, 23, 34));
	EXPECT_FALSE(half->setTransform(m));
	EXPECT_EQ(floats(half), (std::vector<float>{ 0, 0, 0, 0 }));
	EXPECT_EQ(log.text(), "MeshAttribute::setTransform(): can't transform RGBAf16\n");
	for(MeshAttribute *p : { target, half, uv, rgba }) delete p;
}

TEST(MeshAttribute, PackAndUnpack) {
	// two RG texture coordinate sets into one RGBA float attribute, the first converted from halves
	MeshAttribute *uv0 = make(MeshAttribute::TypeTexCoord, FormatRGf16, { 1, 2, 3, 4, 5, 6 });
	MeshAttribute *uv1 = make(MeshAttribute::TypeTexCoord, FormatRGf32, { 7, 8, 9, 10 });
	MeshAttribute pack(MeshAttribute::TypeTexCoord, FormatRGBAf32);
	// The pack has three elements and the second input only two. Just the pairs both inputs have
	// are written, so 5 and 6 are dropped and the third element remains zero.
	pack.setSize(3, false, true);
	EXPECT_TRUE(pack.isPacked());
	// The format is the layout each input takes inside an element: two RGf32 halves of 8 bytes
	// fill the 16 bytes of RGBAf32. The half input is converted to it first, while the other
	// already fits.
	EXPECT_TRUE(pack.packAttributes(uv0, uv1, FormatRGf32));
	EXPECT_EQ(floats(&pack), (std::vector<float>{ 1, 2, 7, 8, 3, 4, 9, 10, 0, 0, 0, 0 }));

	MeshAttribute out0(MeshAttribute::TypeTexCoord, FormatRGf32, 2);
	MeshAttribute out1(MeshAttribute::TypeTexCoord, FormatRGf32);
	out1.setSize(3, true, true);
	// The shortest attribute limits the count here too: out0 has two elements, so out1 receives
	// two and its third stays zero.
	EXPECT_TRUE(pack.unpackAttributes(&out0, &out1));
	EXPECT_EQ(floats(&out0), (std::vector<float>{ 1, 2, 3, 4 }));
	EXPECT_EQ(floats(&out1), (std::vector<float>{ 7, 8, 9, 10, 0, 0 }));

	NorvaneTest::LogLines log;
	// The three refusals have different grounds: halves have no conversion to the packed format,
	// two 16-byte inputs exceed a 16-byte element, and outputs of 8 and 16 bytes ask for more than
	// it holds. The check after the messages shows that a refused pack leaves the earlier contents
	// in place.
	EXPECT_FALSE(pack.packAttributes(uv0, uv1, FormatRGBu10Au2));
	EXPECT_FALSE(pack.packAttributes(uv0, uv1, FormatRGBAf32));
	MeshAttribute wide(MeshAttribute::TypeTexCoord, FormatRGBAf32, 1);
	EXPECT_FALSE(pack.unpackAttributes(&out0, &wide));
	EXPECT_EQ(log.text(),
		"MeshAttribute::packAttributes(): can't convert RGf16 to RGBu10Au2\n"
		"MeshAttribute::packAttributes(): can't pack RGBAf32 and RGBAf32\n"
		"MeshAttribute::unpackAttributes(): can't unpack RGf32 and RGBAf32\n");
	EXPECT_EQ(floats(&pack), (std::vector<float>{ 1, 2, 7, 8, 3, 4, 9, 10, 0, 0, 0, 0 }));
	delete uv0;
	delete uv1;
}

TEST(MeshAttribute, DirectAndType) {
	MeshAttribute *colour = make(MeshAttribute::TypeColor, FormatRGf32, { 1, 2, 3, 4, 5, 6 });
	colour->setName("c");
	colour->setIndex(1);
	MeshIndices corners = indices_of({ 2, 0, 2, 1 });
	// Each index becomes an element of its own, so index 2 duplicates (5, 6). The result is a new
	// attribute owned by the caller and takes over the name and index.
	MeshAttribute *direct = colour->toDirect(&corners);
	ASSERT_NE(direct, nullptr);
	EXPECT_EQ(floats(direct), (std::vector<float>{ 5, 6, 1, 2, 5, 6, 3, 4 }));
	EXPECT_EQ(direct->getIndex(), 1u);
	EXPECT_STREQ(direct->getName().get(), "c");
	delete direct;

	NorvaneTest::LogLines log;
	// Index 3 is the first one past three elements. The call returns null and logs, so a caller
	// has to test the result before using it.
	MeshIndices past = indices_of({ 0, 3 });
	EXPECT_EQ(colour->toDirect(&past), nullptr);
	EXPECT_EQ(colour->toType(MeshAttribute::TypeWeights), nullptr);
	EXPECT_EQ(log.text(), "MeshAttribute::toDirect(): invalid index 3 for 3 elements\nMeshAttribute::toType(): can't convert Color to Weights\n");

	MeshAttribute unknown(MeshAttribute::TypeUnknown, FormatRGf32, 1);
	// An unknown type may be converted to a specific one, while Color to Weights above was
	// refused.
	MeshAttribute *typed = unknown.toType(MeshAttribute::TypeTexCoord);
	ASSERT_NE(typed, nullptr);
	EXPECT_EQ(typed->getType(), MeshAttribute::TypeTexCoord);
	delete typed;
	delete colour;
	MeshAttribute same(MeshAttribute::TypeColor, FormatRGf32, 1);
	// Asking for the type it already has is a caller error caught by a check, unlike an impossible
	// conversion, which returns null.
	EXPECT_CHECK_DEATH(same.toType(MeshAttribute::TypeColor), "MeshAttribute::toType\\(\\): conversion is not required");
}

TEST(MeshAttribute, BoundsAndAxes) {
	MeshAttribute *uv = make(MeshAttribute::TypeTexCoord, FormatRGf32, { 1, -2, 3, 4 });
	BoundBoxf box = uv->getBoundBox();
	EXPECT_EQ(box.min, Vector3f(1, -2, 0));
	EXPECT_EQ(box.max, Vector3f(3, 4, 0));
	// The centre is the middle of the box, (2, 1), and the radius reaches a corner: half the
	// extents are 1 and 3, giving the square root of 10. Missing z counts as zero.
	BoundSpheref sphere = uv->getBoundSphere();
	EXPECT_EQ(sphere.center, Vector3f(2, 1, 0));
	EXPECT_FLOAT_EQ(sphere.radius, std::sqrt(10.0f));
	// The w values of 100 and -100 would stand out in the box if the fourth component were taken
	// for a coordinate.
	MeshAttribute *rgba = make(MeshAttribute::TypePosition, FormatRGBAf32, { 1, 2, 3, 100, -1, 0, 5, -100 });
	box = rgba->getBoundBox();
	EXPECT_EQ(box.min, Vector3f(-1, 0, 3));
	EXPECT_EQ(box.max, Vector3f(1, 2, 5));

	// empty attributes: the empty box and sphere, the identity for the spread
	NorvaneTest::LogLines log;
	for(Format format : { FormatRGf32, FormatRGBf32, FormatRGBAf32 }) {
		MeshAttribute empty(MeshAttribute::TypePosition, format);
		EXPECT_FALSE(empty.getBoundBox().isValid());
		EXPECT_FALSE(empty.getBoundSphere().isValid()) << getFormatName(format);
		EXPECT_TRUE(empty.getCovarianceMatrix().isIdentity());
		EXPECT_TRUE(empty.getMinTransform().isIdentity());
	}
	// With two components z is set to 0 even when there are no elements, so a caller must ask
	// isValid() rather than look at z to detect an empty box.
	MeshAttribute empty_uv(MeshAttribute::TypeTexCoord, FormatRGf32);
	EXPECT_EQ(empty_uv.getBoundBox().min.z, 0.0f);
	EXPECT_EQ(empty_uv.getBoundBox().max.z, 0.0f);
	EXPECT_TRUE(log.lines.empty());

	// points spread along x by 2 and along y by 1 about (1, 2, 3)
	MeshAttribute *cloud = make(MeshAttribute::TypePosition, FormatRGBAf32, { -1, 2, 3, 1, 3, 2, 3, 1, 1, 3, 3, 1, 1, 1, 3, 1 });
	// The translation column carries the mean and the rest the spread, divided by the number of
	// points: x offsets of -2 and 2 among four points give 8 / 4 = 2, y offsets of 1 and -1 give 2
	// / 4 = 0.5.
	Matrix4x3f covariance = cloud->getCovarianceMatrix();
	EXPECT_EQ(covariance.getTranslate(), Vector3f(1, 2, 3));
	EXPECT_FLOAT_EQ(covariance.m00, 2.0f);
	EXPECT_FLOAT_EQ(covariance.m11, 0.5f);
	EXPECT_FLOAT_EQ(covariance.m22, 0.0f);
	EXPECT_FLOAT_EQ(covariance.m01, 0.0f);
	// The transform moves the mean to the origin and turns the directions of spread onto the axes,
	// the flattest onto z. Sign and order of the other two are left open, so the check adds the
	// absolute values: 2 for the first two points, 1 for the others.
	Matrix4x3f to_axes = cloud->getMinTransform();
	for(uint32_t i = 0; i < 4; i++) {
		Vector3f p = to_axes * Vector3f(cloud->get<Vector4f>(i));
		EXPECT_NEAR(p.z, 0.0f, 1e-5f);
		EXPECT_NEAR(std::fabs(p.x) + std::fabs(p.y), (i < 2) ? 2.0f : 1.0f, 1e-5f);
	}

	// byte positions are converted first; packed ones cannot be
	MeshAttribute bytes(MeshAttribute::TypePosition, FormatRGBAu8n, 2);
	// The two points normalize to (0, 0, 0) and (1, 1, 0), whose mean is (0.5, 0.5, 0). The box
	// does no such conversion and refuses the format with an invalid result.
	const uint8_t corners[8] = { 0, 0, 0, 0, 255, 255, 0, 0 };
	bytes.setData(corners);
	EXPECT_FALSE(bytes.getBoundBox().isValid());
	EXPECT_EQ(bytes.getCovarianceMatrix().getTranslate(), Vector3f(0.5f, 0.5f, 0.0f));
	EXPECT_EQ(log.text(), "MeshAttribute::getBoundBox(): unsupported attribute format RGBAu8n\n");
	log.lines.clear();
	MeshAttribute packed(MeshAttribute::TypePosition, FormatRGBu10Au2, 1);
	EXPECT_TRUE(packed.getCovarianceMatrix().isIdentity());
	EXPECT_TRUE(packed.getMinTransform().isIdentity());
	EXPECT_EQ(log.text(), "MeshAttribute::getCovarianceMatrix(): unsupported attribute format RGBu10Au2\n"
		"MeshAttribute::getMinTransform(): unsupported attribute format RGBu10Au2\n");
	for(MeshAttribute *p : { uv, rgba, cloud }) delete p;
}
