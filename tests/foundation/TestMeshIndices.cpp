// Index buffers: transfers between the three widths, appending with
// promotion, format and primitive conversions, and the refusals.
#include <cstring>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>

using namespace Pelk;

namespace {

	// The values always arrive as Ru32 and setData() converts them to the requested width, so
	// every value passed here has to fit that width. The 300 in a Ru16 buffer is fine, but it
	// could not be made as Ru8.
	MeshIndices make(MeshIndices::Type type, Format format, const std::vector<uint32_t> &values) {
		MeshIndices ret(type, format);
		ret.setData(values.data(), FormatRu32, (uint32_t)values.size());
		return ret;
	}

	// Widens each entry through get(), so one expected list serves buffers of all three widths and
	// a comparison says nothing about the format. Tests that care about the format check it
	// separately.
	std::vector<uint32_t> entries(const MeshIndices *indices) {
		std::vector<uint32_t> ret(indices->getSize());
		for(uint32_t i = 0; i < indices->getSize(); i++) ret[i] = indices->get(i);
		return ret;
	}

} // namespace

TEST(MeshIndices, PersistedNumbers) {
	// The position in this table is the number of the type, so reordering the enum fails here even
	// if every name still exists.
	const char *names[] = { "Unknown", "Point", "Line", "Triangle", "Quadrilateral", "Tetrahedron", "Material", "Island", "Group", "Joint", "Edge" };
	// Zero marks the types whose entries do not form a primitive of fixed size, Unknown among
	// them.
	const uint32_t sizes[] = { 0, 1, 2, 3, 4, 4, 0, 0, 0, 0, 0 };
	// A changed number of types stops the build here, before the loop could index past the end of
	// the two tables.
	static_assert(MeshIndices::NumTypes == 11);
	for(uint32_t t = 0; t < MeshIndices::NumTypes; t++) {
		EXPECT_STREQ(MeshIndices::getTypeName((MeshIndices::Type)t), names[t]);
		EXPECT_EQ(MeshIndices::getPrimitiveSize((MeshIndices::Type)t), sizes[t]);
	}
}

TEST(MeshIndices, SizeKeepsOrClearsOnlyWhatIsAsked) {
	MeshIndices indices = make(MeshIndices::TypeTriangle, FormatRu16, { 7, 8, 9 });
	// Growing from three entries to five must keep 7 8 9 and zero the two new ones. Capacity is
	// counted in bytes and has no slack after a resize: 5 entries of 2 bytes give 10.
	indices.setSize(5, false, true);
	EXPECT_EQ(entries(&indices), (std::vector<uint32_t>{ 7, 8, 9, 0, 0 }));
	EXPECT_EQ(indices.getCapacity(), 10u);
	// Shrinking with the default arguments keeps the leading entries and reduces the storage as
	// well, to 2 entries of 2 bytes.
	indices.setSize(2);
	EXPECT_EQ(entries(&indices), (std::vector<uint32_t>{ 7, 8 }));
	EXPECT_EQ(indices.getCapacity(), 4u);
	// Clearing drops the entries but not the format, so the buffer can be filled again at the same
	// width.
	indices.clear();
	EXPECT_EQ(indices.getSize(), 0u);
	EXPECT_EQ(indices.getFormat(), FormatRu16);
}

TEST(MeshIndices, Transfers) {
	// repeated entries through every width pair
	const Format formats[] = { FormatRu8, FormatRu16, FormatRu32 };
	for(Format src_format : formats) {
		for(Format dest_format : formats) {
			// Twelve bytes hold three entries of the widest format; the narrower ones use only the
			// front of the array.
			uint8_t src[12];
			// All three values fit a byte, so no pair loses data. 200 needs the eighth bit and
			// would come out wrong if bytes were widened as signed numbers.
			uint32_t values[3] = { 5, 200, 9 };
			for(uint32_t i = 0; i < 3; i++) {
				if(src_format == FormatRu8) src[i] = (uint8_t)values[i];
				else if(src_format == FormatRu16) ((uint16_t*)src)[i] = (uint16_t)values[i];
				else ((uint32_t*)src)[i] = values[i];
			}
			MeshIndices indices(MeshIndices::TypeLine, dest_format);
			// Three source entries, each written twice in a row, give a buffer of six: the size is
			// the count times the repeat.
			indices.setData(src, src_format, 3, 2);
			EXPECT_EQ(entries(&indices), (std::vector<uint32_t>{ 5, 5, 200, 200, 9, 9 })) << getFormatName(src_format) << " " << getFormatName(dest_format);
		}
	}

	// every second entry of a Ru16 buffer as bytes
	MeshIndices indices = make(MeshIndices::TypeLine, FormatRu16, { 1, 2, 3, 4, 5, 6 });
	uint8_t bytes[4] = { 0xee, 0xee, 0xee, 0xee };
	// A size of 0 stands for the whole buffer, and the last argument is the step between the
	// entries read. Six entries at step 2 give three bytes, so the fourth keeps its 0xee and shows
	// that nothing is written past the result.
	indices.getData(bytes, FormatRu8, 0, 2);
	EXPECT_EQ(bytes[0], 1); EXPECT_EQ(bytes[1], 3); EXPECT_EQ(bytes[2], 5); EXPECT_EQ(bytes[3], 0xee);

	// three entries of ten bits to a word; the seventh entry is not written
	MeshIndices packed = make(MeshIndices::TypeTriangle, FormatRu32, { 1, 2, 3, 1023, 0, 512, 77 });
	uint32_t words[3] = { 0xdeadbeef, 0xdeadbeef, 0xdeadbeef };
	// Seven entries make two full words, and the incomplete third group is dropped rather than
	// padded, so the last word keeps its marker.
	packed.getData(words, FormatRGBu10Au2, 7, 1);
	// The first entry of a group takes the lowest ten bits, the second starts at bit 10 and the
	// third at bit 20.
	EXPECT_EQ(words[0], 1u | (2u << 10) | (3u << 20));
	// 1023 is the largest value ten bits can hold; the zero in the middle slot would show any
	// spill from it.
	EXPECT_EQ(words[1], 1023u | (512u << 20));
	EXPECT_EQ(words[2], 0xdeadbeefu);

	// a fill that reaches the last entry with an explicit size
	indices.setData(9u, 2, 4);
	EXPECT_EQ(entries(&indices), (std::vector<uint32_t>{ 1, 2, 3, 4, 9, 9 }));
	// Without a size and offset the fill covers the whole buffer and leaves its size alone.
	indices.setData(0u);
	EXPECT_EQ(entries(&indices), (std::vector<uint32_t>(6, 0)));

	// repeating the own entries in place
	MeshIndices self = make(MeshIndices::TypeLine, FormatRu16, { 4, 5, 6, 7 });
	// Source and destination are the same memory. A plain forward copy would write 4 over entry 1
	// before the 5 there was read and end in 4 4 4 4, so the overlap needs handling inside
	// setData().
	self.setData(self.getData(), FormatRu16, 2, 2);
	EXPECT_EQ(entries(&self), (std::vector<uint32_t>{ 4, 4, 5, 5 }));
	// and its first entries alone
	self.setData(self.getData(), FormatRu16, 3, 1);
	EXPECT_EQ(entries(&self), (std::vector<uint32_t>{ 4, 4, 5 }));
}

TEST(MeshIndices, Queries) {
	// With no entries both predicates hold, as there is nothing to contradict them, and the
	// minimum and maximum are 0. A caller that must tell this from a buffer holding a single 0 has
	// to look at the size.
	MeshIndices empty(MeshIndices::TypeTriangle, FormatRu16);
	EXPECT_TRUE(empty.isDirect());
	EXPECT_TRUE(empty.isUniform());
	EXPECT_EQ(empty.getMinIndex(), 0u);
	EXPECT_EQ(empty.getMaxIndex(), 0u);

	// Direct means that entry i equals i, which makes these six entries direct but not uniform.
	MeshIndices direct = make(MeshIndices::TypeTriangle, FormatRu8, { 0, 1, 2, 3, 4, 5 });
	EXPECT_TRUE(direct.isDirect());
	EXPECT_FALSE(direct.isUniform());
	// 70000 does not fit 16 bits, so the check covers entries wider than Ru16. The buffer is not
	// direct because its first entry is not 0.
	MeshIndices uniform = make(MeshIndices::TypeMaterial, FormatRu32, { 70000, 70000, 70000 });
	EXPECT_FALSE(uniform.isDirect());
	EXPECT_TRUE(uniform.isUniform());
	MeshIndices mixed = make(MeshIndices::TypeTriangle, FormatRu16, { 9, 3, 65535, 4 });
	EXPECT_EQ(mixed.getMinIndex(), 3u);
	EXPECT_EQ(mixed.getMaxIndex(), 65535u);

	MeshIndices triangles = make(MeshIndices::TypeTriangle, FormatRu16, { 0, 1, 2, 3, 4, 5 });
	// Each triangle keeps its first corner and swaps the other two: 3 4 5 becomes 3 5 4.
	triangles.flipWinding();
	EXPECT_EQ(entries(&triangles), (std::vector<uint32_t>{ 0, 2, 1, 3, 5, 4 }));
	MeshIndices quads = make(MeshIndices::TypeQuadrilateral, FormatRu32, { 0, 1, 2, 3 });
	// A quadrilateral also keeps its first corner and swaps the second with the fourth, which
	// reverses the direction around it without crossing its edges.
	quads.flipWinding();
	EXPECT_EQ(entries(&quads), (std::vector<uint32_t>{ 0, 3, 2, 1 }));
	MeshIndices lines = make(MeshIndices::TypeLine, FormatRu32, { 0, 1, 2, 3 });
	// Lines have no winding, so the call leaves them as they are.
	lines.flipWinding();
	EXPECT_EQ(entries(&lines), (std::vector<uint32_t>{ 0, 1, 2, 3 }));
}

TEST(MeshIndices, Compare) {
	struct Case { MeshIndices::Type type_0; Format format_0; std::vector<uint32_t> values_0; MeshIndices::Type type_1; Format format_1; std::vector<uint32_t> values_1; int32_t expected; };
	// After the size row, each row differs in one respect: type, then format, then entries. In the
	// entries row 7 against 6 decides at the second place, although the last entries, 1 and 9,
	// point the other way.
	const Case cases[] = {
		// size first, whatever the types
		{ MeshIndices::TypeTetrahedron, FormatRu32, { 9, 9, 9 }, MeshIndices::TypeUnknown, FormatRu8, { 0, 0, 0, 0 }, -1 },
		{ MeshIndices::TypeLine, FormatRu8, { 0, 1 }, MeshIndices::TypeTriangle, FormatRu8, { 0, 1 }, -1 },
		{ MeshIndices::TypeLine, FormatRu32, { 0, 1 }, MeshIndices::TypeLine, FormatRu16, { 0, 1 }, 1 },
		{ MeshIndices::TypeLine, FormatRu16, { 0, 7, 1 }, MeshIndices::TypeLine, FormatRu16, { 0, 6, 9 }, 1 },
		{ MeshIndices::TypeLine, FormatRu32, { 0, 70000 }, MeshIndices::TypeLine, FormatRu32, { 0, 70000 }, 0 },
	};
	for(const Case &c : cases) {
		MeshIndices a = make(c.type_0, c.format_0, c.values_0);
		MeshIndices b = make(c.type_1, c.format_1, c.values_1);
		EXPECT_EQ(a.compare(&b), c.expected);
		// Swapping the operands must flip the sign, otherwise sorting with compare() would have no
		// consistent order.
		EXPECT_EQ(b.compare(&a), -c.expected);
	}
}

TEST(MeshIndices, AddIndicesPromotes) {
	struct Case { Format format; uint32_t offset; bool expand; Format expected; };
	// The largest appended value, 200 plus the offset, decides the format. 200 + 55 = 255 still
	// fits a byte, and 200 + 65335 = 65535 still fits Ru16, while one more needs Ru32. An offset
	// of 65400 takes a byte buffer straight to Ru32. The last row has expansion off and a sum of
	// 300 that fits anyway.
	const Case cases[] = {
		{ FormatRu8, 100, true, FormatRu16 },
		{ FormatRu8, 65400, true, FormatRu32 },
		{ FormatRu8, 55, true, FormatRu8 },
		{ FormatRu16, 65335, true, FormatRu16 },
		{ FormatRu16, 65336, true, FormatRu32 },
		{ FormatRu16, 100, false, FormatRu16 },
	};
	MeshIndices tail = make(MeshIndices::TypeTriangle, FormatRu8, { 200, 0, 17 });
	for(const Case &c : cases) {
		// The entries already present, 255 among them, have to survive the widening of the storage
		// in front of the appended ones.
		MeshIndices indices = make(MeshIndices::TypeTriangle, c.format, { 3, 255, 1 });
		indices.addIndices(&tail, c.offset, c.expand);
		EXPECT_EQ(indices.getFormat(), c.expected) << c.offset;
		EXPECT_EQ(indices.getStride(), getFormatPixelSize(c.expected));
		EXPECT_EQ(entries(&indices), (std::vector<uint32_t>{ 3, 255, 1, 200 + c.offset, c.offset, 17 + c.offset }));
	}

	// appends grow by half again and match a plain vector
	MeshIndices indices(MeshIndices::TypeLine, FormatRu32);
	MeshIndices block = make(MeshIndices::TypeLine, FormatRu16, { 1, 2, 3, 4 });
	std::vector<uint32_t> expected;
	// Each round appends four entries moved up by i * 4, so the second block reads 5 6 7 8. The
	// many small appends exercise the growth of the storage.
	for(uint32_t i = 0; i < 50; i++) {
		indices.addIndices(&block, i * 4);
		for(uint32_t v : { 1u, 2u, 3u, 4u }) expected.push_back(v + i * 4);
		EXPECT_GE(indices.getCapacity(), indices.getBytes());
	}
	EXPECT_EQ(entries(&indices), expected);
	// Bounds the spare room: the capacity may exceed the bytes in use by at most half.
	EXPECT_LE(indices.getCapacity(), indices.getBytes() * 3 / 2);

	// appending a buffer to itself
	MeshIndices self = make(MeshIndices::TypeLine, FormatRu8, { 1, 2 });
	// The buffer is source and destination at once, and 2 + 300 = 302 also forces it from Ru8 to
	// Ru16 on the way. The append must take only the two original entries, at their old width.
	self.addIndices(&self, 300, true);
	EXPECT_EQ(entries(&self), (std::vector<uint32_t>{ 1, 2, 301, 302 }));
}

TEST(MeshIndices, ToFormat) {
	struct Case { Format src; Format dest; std::vector<uint32_t> values; bool ok; };
	// Conversions go one step at a time between neighbouring widths. Ru8 to Ru32 is refused even
	// for the value 1, so a caller has to go through Ru16.
	const Case cases[] = {
		{ FormatRu32, FormatRu16, { 0, 65535, 7 }, true },
		{ FormatRu16, FormatRu32, { 0, 65535, 7 }, true },
		{ FormatRu16, FormatRu8, { 0, 255, 7 }, true },
		{ FormatRu8, FormatRu16, { 0, 255, 7 }, true },
		// narrowing that does not fit
		{ FormatRu32, FormatRu16, { 0, 65536, 7 }, false },
		{ FormatRu16, FormatRu8, { 256 }, false },
		// no direct pair
		{ FormatRu8, FormatRu32, { 1 }, false },
		{ FormatRu32, FormatRu8, { 1 }, false },
	};
	for(const Case &c : cases) {
		MeshIndices indices = make(MeshIndices::TypeQuadrilateral, c.src, c.values);
		indices.setName("corners");
		// Collects the log from here on, so it has to exist before toFormat() runs.
		NorvaneTest::LogLines log;
		MeshIndices *ret = indices.toFormat(c.dest);
		if(c.ok) {
			ASSERT_NE(ret, nullptr);
			EXPECT_TRUE(log.lines.empty());
			EXPECT_EQ(ret->getFormat(), c.dest);
			EXPECT_EQ(ret->getType(), MeshIndices::TypeQuadrilateral);
			EXPECT_STREQ(ret->getName().get(), "corners");
			// The converted buffer takes over the name and type but belongs to no geometry, so the
			// caller owns it and deletes it.
			EXPECT_EQ(ret->getGeometry(), nullptr);
			EXPECT_EQ(entries(ret), c.values);
		} else {
			EXPECT_EQ(ret, nullptr);
			// A value that does not fit and a pair that is not supported give the same message, so
			// the log does not tell them apart.
			EXPECT_EQ(log.text(), std::string("MeshIndices::toFormat(): can't convert ") + getFormatName(c.src) + " to " + getFormatName(c.dest) + "\n");
		}
		// Also runs after a refusal, where ret is null and delete does nothing.
		delete ret;
		EXPECT_EQ(entries(&indices), c.values);
	}
}

TEST(MeshIndices, ToType) {
	using T = MeshIndices;
	struct Case { T::Type src; Format format; std::vector<uint32_t> values; T::Type dest; std::vector<uint32_t> expected; };
	// Going to lines emits every edge of every primitive in turn and does not merge edges that
	// neighbours share. Two triangles become a quadrilateral only in the pattern a b c, c d a, as
	// 0 1 2 2 3 0 gives 0 1 2 3. A tetrahedron gives four triangles or six lines.
	const Case cases[] = {
		{ T::TypeUnknown, FormatRu16, { 4, 5, 6 }, T::TypeGroup, { 4, 5, 6 } },
		{ T::TypeQuadrilateral, FormatRu16, { 0, 1, 2, 3 }, T::TypePoint, { 0, 1, 2, 3 } },
		{ T::TypeTriangle, FormatRu32, { 0, 1, 2, 2, 3, 0 }, T::TypeQuadrilateral, { 0, 1, 2, 3 } },
		{ T::TypeTriangle, FormatRu16, { 0, 1, 2 }, T::TypeLine, { 0, 1, 1, 2, 2, 0 } },
		{ T::TypeQuadrilateral, FormatRu16, { 0, 1, 2, 3, 4, 5, 6, 7 }, T::TypeLine, { 0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4 } },
		{ T::TypeQuadrilateral, FormatRu32, { 0, 1, 2, 3 }, T::TypeTriangle, { 0, 1, 2, 2, 3, 0 } },
		{ T::TypeTetrahedron, FormatRu16, { 0, 1, 2, 3 }, T::TypeTriangle, { 0, 1, 2, 1, 0, 3, 2, 1, 3, 0, 2, 3 } },
		{ T::TypeTetrahedron, FormatRu16, { 0, 1, 2, 3 }, T::TypeLine, { 0, 1, 1, 2, 2, 0, 0, 3, 1, 3, 2, 3 } },
		// byte indices are converted as well and stay bytes
		{ T::TypeTriangle, FormatRu8, { 9, 8, 7 }, T::TypeLine, { 9, 8, 8, 7, 7, 9 } },
	};
	for(const Case &c : cases) {
		MeshIndices indices = make(c.src, c.format, c.values);
		MeshIndices *ret = indices.toType(c.dest);
		ASSERT_NE(ret, nullptr) << T::getTypeName(c.src) << " to " << T::getTypeName(c.dest);
		EXPECT_EQ(ret->getType(), c.dest);
		EXPECT_EQ(ret->getFormat(), c.format);
		EXPECT_EQ(entries(ret), c.expected) << T::getTypeName(c.src) << " to " << T::getTypeName(c.dest);
		delete ret;
	}

	struct Refusal { T::Type src; std::vector<uint32_t> values; T::Type dest; };
	// The first row has two triangles without a common diagonal. The next three have sizes that do
	// not divide into whole primitives, or pairs of them. The rest have no conversion: Unknown
	// works as a source but not as a destination.
	const Refusal refusals[] = {
		{ T::TypeTriangle, { 0, 1, 2, 3, 4, 5 }, T::TypeQuadrilateral },
		{ T::TypeTriangle, { 0, 1, 2, 2, 3 }, T::TypeQuadrilateral },
		{ T::TypeTriangle, { 0, 1, 2, 3, 4 }, T::TypeLine },
		{ T::TypeQuadrilateral, { 0, 1, 2 }, T::TypeTriangle },
		{ T::TypeLine, { 0, 1 }, T::TypeTriangle },
		{ T::TypePoint, { 0 }, T::TypeLine },
		{ T::TypeMaterial, { 0 }, T::TypeTriangle },
		{ T::TypeTriangle, { 0, 1, 2 }, T::TypeUnknown },
	};
	for(const Refusal &r : refusals) {
		MeshIndices indices = make(r.src, FormatRu16, r.values);
		NorvaneTest::LogLines log;
		EXPECT_EQ(indices.toType(r.dest), nullptr);
		EXPECT_EQ(log.text(), std::string("MeshIndices::toType(): can't convert ") + T::getTypeName(r.src) + " to " + T::getTypeName(r.dest) + "\n");
	}
}

TEST(MeshIndices, QuadrilateralsSplitAlongTheShorterDiagonal) {
	// (0 1 2 3) is a unit square with equal diagonals, (4 5 6 7) a kite whose 5-7 diagonal is shorter
	const float positions[] = { 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 2, -0.5f, 0, 4, 0, 0, 2, 0.5f, 0 };
	MeshAttribute position(MeshAttribute::TypePosition, FormatRGBf32, 8);
	position.setData(positions);
	MeshIndices quads = make(MeshIndices::TypeQuadrilateral, FormatRu16, { 0, 1, 2, 3, 4, 5, 6, 7 });
	MeshIndices *ret = quads.toType(MeshIndices::TypeTriangle, &position);
	ASSERT_NE(ret, nullptr);
	// On the square both diagonals are equal and the tie goes to 1-3, unlike the fixed split used
	// without positions, which takes 0-2. The kite has 5-7 of length 1 against 4-6 of length 4.
	EXPECT_EQ(entries(ret), (std::vector<uint32_t>{ 1, 2, 3, 3, 0, 1, 5, 6, 7, 7, 4, 5 }));
	delete ret;

	// a rhombus with the short diagonal 0-2 keeps it, one with the long diagonal 0-2 avoids it
	const float short_02[] = { -1, 0, 0, 0, -4, 0, 1, 0, 0, 0, 4, 0 };
	const float long_02[] = { -4, 0, 0, 0, -1, 0, 4, 0, 0, 0, 1, 0 };
	MeshIndices quad = make(MeshIndices::TypeQuadrilateral, FormatRu8, { 0, 1, 2, 3 });
	position.setData(short_02, 4);
	ret = quad.toType(MeshIndices::TypeTriangle, &position);
	ASSERT_NE(ret, nullptr);
	EXPECT_EQ(entries(ret), (std::vector<uint32_t>{ 0, 1, 2, 2, 3, 0 }));
	delete ret;
	position.setData(long_02, 4);
	ret = quad.toType(MeshIndices::TypeTriangle, &position);
	ASSERT_NE(ret, nullptr);
	EXPECT_EQ(entries(ret), (std::vector<uint32_t>{ 1, 2, 3, 3, 0, 1 }));
	delete ret;
	// without positions the split is fixed
	ret = quad.toType(MeshIndices::TypeTriangle);
	ASSERT_NE(ret, nullptr);
	EXPECT_EQ(entries(ret), (std::vector<uint32_t>{ 0, 1, 2, 2, 3, 0 }));
	delete ret;

	// corners named through the position attribute's own buffer; an out-of-range
	// corner falls back to the fixed split instead of reading past the positions
	MeshIndices position_indices = make(MeshIndices::TypeQuadrilateral, FormatRu16, { 0, 1, 2, 3, 0, 1, 2, 9 });
	position.setIndices(&position_indices);
	// Entries 10 to 23 are not position numbers. Corner k finds its position through entry k of
	// the attribute's buffer, so the first quadrilateral uses positions 0 1 2 3 and splits along
	// 1-3, while entry 9 sends the second to the fixed split.
	MeshIndices shifted = make(MeshIndices::TypeQuadrilateral, FormatRu16, { 10, 11, 12, 13, 20, 21, 22, 23 });
	ret = shifted.toType(MeshIndices::TypeTriangle, &position);
	ASSERT_NE(ret, nullptr);
	EXPECT_EQ(entries(ret), (std::vector<uint32_t>{ 11, 12, 13, 13, 10, 11, 20, 21, 22, 22, 23, 20 }));
	delete ret;
	// position_indices is declared after position and so destroyed before it; detaching it keeps
	// the attribute from pointing at a dead buffer.
	position.setIndices(nullptr);
}

TEST(MeshIndices, QuadrilateralSplitFindsThePositionsOfItsGeometry) {
	MeshGeometry *geometry = new MeshGeometry();
	const float rhombus[] = { -4, 0, 0, 0, -1, 0, 4, 0, 0, 0, 1, 0 };
	MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 4);
	position->setData(rhombus);
	MeshIndices *quad = new MeshIndices(MeshIndices::TypeQuadrilateral, FormatRu16, 4);
	for(uint32_t i = 0; i < 4; i++) quad->set(i, i);
	geometry->addAttribute(position, quad);
	EXPECT_EQ(quad->getGeometry(), geometry);
	MeshAttribute texcoord(MeshAttribute::TypeTexCoord, FormatRGf32, 4);
	// The attribute passed in holds no positions, so they come from the geometry the buffer
	// belongs to. The result shows they were found: the fixed split would give 0 1 2 2 3 0.
	MeshIndices *ret = quad->toType(MeshIndices::TypeTriangle, &texcoord);
	ASSERT_NE(ret, nullptr);
	EXPECT_EQ(entries(ret), (std::vector<uint32_t>{ 1, 2, 3, 3, 0, 1 }));
	EXPECT_EQ(ret->getGeometry(), nullptr);
	delete ret;
	// clearing a buffer takes it out of its geometry
	quad->clear();
	EXPECT_EQ(quad->getGeometry(), nullptr);
	EXPECT_EQ(geometry->getNumIndices(), 0u);
	EXPECT_EQ(position->getIndices(), nullptr);
	// The geometry no longer lists the buffer after clear(), so it has to be deleted separately.
	delete quad;
	delete geometry;
}

TEST(MeshIndices, CopiesRepeat) {
	MeshIndices indices = make(MeshIndices::TypeJoint, FormatRu16, { 3, 4 });
	indices.setName("joint");
	// The repeat applies entry by entry, giving 3 3 3 4 4 4 and not 3 4 3 4 3 4.
	MeshIndices copy(&indices, 3);
	EXPECT_EQ(copy.getType(), MeshIndices::TypeJoint);
	EXPECT_EQ(copy.getFormat(), FormatRu16);
	EXPECT_STREQ(copy.getName().get(), "joint");
	EXPECT_EQ(entries(&copy), (std::vector<uint32_t>{ 3, 3, 3, 4, 4, 4 }));
	MeshIndices plain(indices);
	EXPECT_EQ(plain.compare(&indices), 0);
}

TEST(MeshIndices, InvariantChecks) {
	MeshIndices indices = make(MeshIndices::TypeTriangle, FormatRu8, { 0, 1, 2 });
	// The expected messages are regular expressions, hence the escaped parentheses. Index 3 is one
	// past the end; in the next check the position is valid but 256 does not fit a byte.
	EXPECT_CHECK_DEATH(indices.set(3, 0), "MeshIndices::set\\(\\): invalid index");
	EXPECT_CHECK_DEATH(indices.set(0, 256), "MeshIndices::set\\(\\): invalid index");
	[[maybe_unused]] uint32_t v0, v1, v2;
	// This overload counts in primitives: three entries are one triangle, so triangle 1 does not
	// exist.
	EXPECT_CHECK_DEATH(indices.get(1, v0, v1, v2), "MeshIndices::get\\(\\): invalid index");
	// Two entries from offset 2 would end at 4, past the size of 3.
	EXPECT_CHECK_DEATH(indices.setData(1u, 2, 2), "MeshIndices::setData\\(\\): invalid range");
	// Asking for the format or type the buffer already has is a caller's mistake and ends in a
	// check, not in a copy or a null result.
	EXPECT_CHECK_DEATH(indices.toFormat(FormatRu8), "MeshIndices::toFormat\\(\\): conversion is not required");
	EXPECT_CHECK_DEATH(indices.toType(MeshIndices::TypeTriangle), "MeshIndices::toType\\(\\): conversion is not required");
	MeshIndices tail = make(MeshIndices::TypeTriangle, FormatRu16, { 300 });
	// Without the expand argument an entry of 300 cannot go into a byte buffer, and the append
	// stops instead of truncating it.
	EXPECT_CHECK_DEATH(indices.addIndices(&tail), "MeshIndices::addIndices\\(\\): invalid index");
	MeshIndices unknown;
	// A default buffer has no known format, which is refused even for a fill of zero entries.
	EXPECT_CHECK_DEATH(unknown.setData(1u, 0, 0), "MeshIndices::setData\\(\\): unknown indices format");
}

TEST(MeshIndices, EmptyBuffers) {
	NorvaneTest::LogLines log;
	MeshIndices empty(MeshIndices::TypeQuadrilateral, FormatRu16);
	MeshIndices other(MeshIndices::TypeQuadrilateral, FormatRu8);
	// An offset of 70000 would call for Ru32 if anything were appended, but with no entries the
	// format stays Ru16.
	empty.addIndices(&other, 70000, true);
	EXPECT_EQ(empty.getSize(), 0u);
	EXPECT_EQ(empty.getFormat(), FormatRu16);
	empty.setData(5u);
	empty.flipWinding();
	// A null destination is accepted here because an empty buffer has nothing to write, in the
	// packed format as well.
	empty.getData(nullptr, FormatRu32, 0, 1);
	empty.getData(nullptr, FormatRGBu10Au2, 0, 1);
	for(MeshIndices::Type type : { MeshIndices::TypeTriangle, MeshIndices::TypeLine, MeshIndices::TypePoint }) {
		MeshIndices *ret = empty.toType(type);
		ASSERT_NE(ret, nullptr);
		EXPECT_EQ(ret->getSize(), 0u);
		delete ret;
	}
	// The narrowing succeeds because there is no entry that could fail to fit.
	MeshIndices *narrow = empty.toFormat(FormatRu8);
	ASSERT_NE(narrow, nullptr);
	EXPECT_EQ(narrow->getSize(), 0u);
	delete narrow;
	MeshAttribute attribute(MeshAttribute::TypeColor, FormatRGBAu8n, 2);
	// The size of the result follows the index buffer and not the attribute, so two colors read
	// through no indices give none.
	MeshAttribute *direct = attribute.toDirect(&empty);
	ASSERT_NE(direct, nullptr);
	EXPECT_EQ(direct->getSize(), 0u);
	delete direct;
	EXPECT_TRUE(log.lines.empty());
}
