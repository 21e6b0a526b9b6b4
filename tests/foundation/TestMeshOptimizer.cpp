// Duplicate finding, attribute welding and material merging. The partition of
// the finder is checked against the vertex remap of the peer library when it
// is installed (it compares bytes, so those inputs hold no -0 and no NaN).
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <random>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshOptimizer.h>
#include <foundation/PelkMeshOptimizerKeys.h>

#if NORVANE_TEST_MESHOPTIMIZER
	#include <meshoptimizer.h>
#endif

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// Copies the map out of the optimizer, so a test can hold on to it while the same optimizer
	// runs create() again.
	std::vector<uint32_t> map_of(const MeshOptimizer &optimizer) {
		return std::vector<uint32_t>(optimizer.getIndices().get(), optimizer.getIndices().get() + optimizer.getNumIndices());
	}

	// The entry count is bytes divided by sizeof(Type), so a Type narrower than the stride yields
	// several entries per row. Two distinct rows of stride 4 read as int32_t give 2 * 4 / 4 = 2
	// entries.
	template <class Type> std::vector<Type> rows_of(const MeshOptimizer &optimizer) {
		const Type *data = (const Type*)optimizer.getData();
		return std::vector<Type>(data, data + optimizer.getSize() * optimizer.getStride() / sizeof(Type));
	}

	/// Every input element equals the distinct element it maps to, byte for byte.
	void expect_mapped(const MeshOptimizer &optimizer, const void *src, uint32_t size, uint32_t stride) {
		// The map length is settled first because the loop reads optimizer[i] for every input
		// element. A failed ASSERT leaves only this helper, and the calling test carries on.
		ASSERT_EQ(optimizer.getNumIndices(), size);
		for(uint32_t i = 0; i < size; i++) {
			// The range check has to precede the memcmp, which would otherwise read past the
			// distinct rows.
			ASSERT_LT(optimizer[i], optimizer.getSize());
			// Comparing bytes is stricter than comparing floats: a -0 row merged into a +0 row
			// would fail here. Callers that use a float format therefore pass rows without -0.
			EXPECT_EQ(memcmp((const uint8_t*)src + (size_t)i * stride, optimizer.getData() + (size_t)optimizer[i] * stride, stride), 0) << "element " << i;
		}
	}

	std::vector<uint32_t> entries_of(const MeshIndices *indices) {
		std::vector<uint32_t> ret;
		for(uint32_t i = 0; i < indices->getSize(); i++) ret.push_back(indices->get(i));
		return ret;
	}

	// The entries are always handed over as 32-bit values and the buffer is attached to the
	// geometry. Callers do not delete the returned pointer, and it goes stale once a weld replaces
	// the buffer.
	MeshIndices *make_indices(MeshGeometry &geometry, MeshIndices::Type type, const std::vector<uint32_t> &entries) {
		MeshIndices *indices = new MeshIndices(type, FormatRu32, (uint32_t)entries.size());
		// An empty vector may return a null data(), so setData() is skipped and the buffer simply
		// stays at size 0.
		if(entries.size()) indices->setData(entries.data(), FormatRu32, (uint32_t)entries.size(), 1);
		geometry.addIndices(indices);
		return indices;
	}

	// sizeof(Type) is passed as the source stride, so Type must be as wide as one element of the
	// format: uint32_t for FormatRGBAu8n, Vector3f for FormatRGBf32. With null indices the
	// attribute is direct, meaning element c belongs to corner c.
	template <class Type> MeshAttribute *make_attribute(MeshGeometry &geometry, MeshAttribute::Type type, Format format, const std::vector<Type> &values, MeshIndices *indices) {
		MeshAttribute *attribute = new MeshAttribute(type, format, (uint32_t)values.size());
		if(values.size()) attribute->setData(values.data(), (uint32_t)values.size(), sizeof(Type));
		geometry.addAttribute(attribute, indices);
		return attribute;
	}

	/// The element bytes each corner of the primitive buffer reaches, per attribute.
	std::vector<std::vector<uint8_t>> corners_of(const MeshGeometry &geometry, MeshAttribute::Type type, uint32_t corners) {
		// Only the first attribute of the type is read, and it must exist. The corner count must
		// not exceed the attribute's index buffer, or its element count when it is direct.
		const MeshAttribute *attribute = geometry.getAttribute(type, 0);
		std::vector<std::vector<uint8_t>> ret;
		for(uint32_t c = 0; c < corners; c++) {
			// Each corner is resolved to its element bytes, so the result does not depend on how
			// elements are numbered. That makes lists taken before and after a weld directly
			// comparable.
			uint32_t element = (attribute->getIndices()) ? attribute->getIndices()->get(c) : c;
			const uint8_t *ptr = (const uint8_t*)attribute->getPtr(element);
			ret.emplace_back(ptr, ptr + attribute->getStride());
		}
		return ret;
	}

} // namespace

/*****************************************************************************\
 *
 * MeshOptimizer
 *
\*****************************************************************************/

TEST(MeshOptimizerTest, DistinctSortedElementsAndMap) {
	// The distinct rows come out ascending as 3, 5, so the value 5 has number 1 and 3 has number
	// 0. The input 5, 3, 5 therefore maps to 1, 0, 1.
	const int32_t values[] = { 5, 3, 5 };
	MeshOptimizer optimizer(values, 3, 4);
	EXPECT_EQ(optimizer.getSize(), 2u);
	EXPECT_EQ(optimizer.getStride(), 4u);
	EXPECT_EQ(rows_of<int32_t>(optimizer), (std::vector<int32_t>{ 3, 5 }));
	EXPECT_EQ(map_of(optimizer), (std::vector<uint32_t>{ 1, 0, 1 }));

	// a second create starts over
	const int32_t more[] = { 7, 7, 7, 7 };
	// The second input has more rows but fewer distinct ones than the first, so leftovers in
	// either the map or the distinct rows would change the results below.
	optimizer.create(more, 4, 4, FormatUnknown);
	EXPECT_EQ(optimizer.getSize(), 1u);
	EXPECT_EQ(map_of(optimizer), (std::vector<uint32_t>{ 0, 0, 0, 0 }));
	optimizer.clear();
	EXPECT_EQ(optimizer.getSize(), 0u);
	EXPECT_EQ(optimizer.getNumIndices(), 0u);
}

// Without a float format the rows are signed integer lanes as wide as the stride
// allows: the lane width and sign show in the order of the distinct rows.
TEST(MeshOptimizerTest, IntegerLanesFollowTheStride) {
	// Each case holds exactly two different rows laid end to end, so the map alone tells which one
	// sorted first.
	struct Case {
		const char *name;
		uint32_t stride;
		// Lane values are written low byte first: 0, 1, 0, 0 is 256 and 1, 0, 0, 0 is 1 as a
		// 32-bit lane. The table thus assumes a little-endian machine.
		std::vector<uint8_t> rows;	// two rows
		bool swapped;	// the second row sorts first
	};
	// The 8-byte case separates one 64-bit lane from two 32-bit ones. As a single lane the rows
	// are 0x100000000 and 1, so the second sorts first; as two lanes the leading words 0 and 1
	// would keep the input order.
	const Case cases[] = {
		// byte order would put the first row first; one 32-bit lane of 1 < 256 does not
		{ "12 bytes, 32-bit lanes", 12, { 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, true },
		{ "12 bytes, signed", 12, { 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0 }, true },
		{ "6 bytes, 16-bit lanes", 6, { 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0 }, true },
		{ "6 bytes, signed", 6, { 0, 0, 5, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0 }, true },
		// a 32-bit first lane would read 0x00010000 against 1 and swap them
		{ "6 bytes, lanes of two bytes", 6, { 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0 }, false },
		{ "3 bytes, signed bytes", 3, { 1, 0, 0, 0xff, 0, 0 }, true },
		{ "8 bytes, one 64-bit lane", 8, { 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0 }, true },
	};
	for(const Case &c : cases) {
		MeshOptimizer optimizer(c.rows.data(), 2, c.stride);
		ASSERT_EQ(optimizer.getSize(), 2u) << c.name;
		// With two distinct rows the map is a permutation: { 1, 0 } when the second row sorts
		// first and { 0, 1 } otherwise.
		EXPECT_EQ(map_of(optimizer), (c.swapped) ? (std::vector<uint32_t>{ 1, 0 }) : (std::vector<uint32_t>{ 0, 1 })) << c.name;
		expect_mapped(optimizer, c.rows.data(), 2, c.stride);
	}
}

// Small sets sort their distinct rows in place, larger ones by digits, the
// largest every row: all give strictly ascending signed lanes as wide as the
// stride allows.
TEST(MeshOptimizerTest, IntegerRowsAscendAtEverySize) {
	// These values sit at the edges of the signed and unsigned ranges, where a sort that ignored
	// the sign or lost a carry between words would put rows in the wrong place.
	const uint64_t halves[] = { 0, 1, 0x7fffffffu, 0x80000000u, 0xffffffffu };
	for(uint32_t stride : { 4u, 8u, 12u, 16u }) {
		// Strides 8 and 16 divide into 64-bit lanes, while 4 and 12 fall back to 32-bit ones,
		// since 12 % 8 is 4. The comparison below has to use the same width as the optimizer.
		const uint32_t lane = (stride % 8 == 0) ? 8 : 4;
		for(uint32_t size : { 60u, 4000u, 9000u }) {
			// Seeding from size and stride gives each combination its own rows and the same rows
			// on every run, so a failure can be reproduced.
			std::mt19937 random(size + stride);
			std::vector<uint8_t> rows((size_t)size * stride);
			for(uint32_t i = 0; i < size * stride / 4; i++) {
				// The sum may wrap on purpose: 0xffffffff + 1 becomes 0 and 0x7fffffff + 1 becomes
				// 0x80000000. Only nine different words can result, so stride 4 has at most 9
				// distinct rows and many repeats, while stride 16 has up to 9^4 = 6561.
				uint32_t word = (uint32_t)halves[random() % 5] + (uint32_t)(random() % 3);
				memcpy(rows.data() + (size_t)i * 4, &word, 4);
			}
			MeshOptimizer optimizer(rows.data(), size, stride);
			expect_mapped(optimizer, rows.data(), size, stride);
			// An independent count of the distinct rows. Comparing bytes is enough here because
			// two integer rows are equal exactly when their bytes are.
			std::set<std::vector<uint8_t>> distinct;
			for(uint32_t i = 0; i < size; i++) distinct.insert(std::vector<uint8_t>(rows.begin() + (size_t)i * stride, rows.begin() + (size_t)(i + 1) * stride));
			EXPECT_EQ(optimizer.getSize(), distinct.size()) << stride << " " << size;
			// Compares lane by lane from the front, and the first lane that differs decides, which
			// is the order the distinct rows must follow.
			auto compare = [&](const uint8_t *r0, const uint8_t *r1) -> int32_t {
				for(uint32_t k = 0; k < stride; k += lane) {
					// Both lane widths end up in 64-bit integers, so one comparison serves both.
					int64_t a = 0, b = 0;
					if(lane == 8) {
						// memcpy is used because a row in a byte vector need not be aligned for a
						// 64-bit read.
						memcpy(&a, r0 + k, 8);
						memcpy(&b, r1 + k, 8);
					} else {
						int32_t a32, b32;
						memcpy(&a32, r0 + k, 4);
						memcpy(&b32, r1 + k, 4);
						// Widening from int32_t keeps the sign: 0xffffffff becomes -1 and sorts
						// before 0. Copying the 4 bytes straight into the 64-bit value would lose
						// that.
						a = a32;
						b = b32;
					}
					if(a != b) return (a < b) ? -1 : 1;
				}
				return 0;
			};
			// Each distinct row is compared with its predecessor, hence the start at 1. Strictly
			// less rules out wrong order and a duplicate left among the distinct rows at once.
			for(uint32_t i = 1; i < optimizer.getSize(); i++) {
				EXPECT_LT(compare(optimizer.getData() + (size_t)(i - 1) * stride, optimizer.getData() + (size_t)i * stride), 0) << stride << " " << size << " distinct row " << i;
			}
		}
	}
}

// With a float format rows are equal when their lanes are equal as numbers. Zeros of either sign
// therefore merge, and a row with a NaN lane matches no other row, not even one with the same
// bits.
TEST(MeshOptimizerTest, FloatLanesMergeSignedZerosAndNeverNaN) {
	const float32_t nan = std::numeric_limits<float32_t>::quiet_NaN();
	const float32_t inf = std::numeric_limits<float32_t>::infinity();
	const float32_t rows[][3] = {
		{ 0.0f, 1.0f, 2.0f },	// 0
		{ -0.0f, 1.0f, 2.0f },	// 1: equals 0
		{ nan, 1.0f, 2.0f },	// 2
		{ nan, 1.0f, 2.0f },	// 3: the same bits, still apart
		{ 1.0f, nan, 2.0f },	// 4
		{ inf, 1.0f, 2.0f },	// 5
		{ inf, 1.0f, 2.0f },	// 6: equals 5
		{ 0.0f, 1.0f, -0.0f },	// 7
		{ 0.0f, 1.0f, 0.0f },	// 8: equals 7
	};
	MeshOptimizer optimizer;
	optimizer.create(rows, 9, 12, FormatRGBf32);
	std::vector<uint32_t> map = map_of(optimizer);
	// Nine rows lose one each to the pairs 0 and 1, 5 and 6, 7 and 8. The three NaN rows 2, 3 and
	// 4 remain separate, which leaves 6.
	EXPECT_EQ(optimizer.getSize(), 6u);
	EXPECT_EQ(map[0], map[1]);
	EXPECT_EQ(map[5], map[6]);
	EXPECT_EQ(map[7], map[8]);
	EXPECT_NE(map[2], map[3]);
	for(uint32_t i : { 0u, 3u, 4u, 5u, 7u }) EXPECT_NE(map[2], map[i]);
	EXPECT_NE(map[4], map[3]);

	// bit by bit without the format: the zeros stay apart, the NaN rows merge
	optimizer.create(rows, 9, 12, FormatUnknown);
	// FormatUnknown with stride 12 compares 32-bit integer lanes. -0 has the sign bit set and so
	// differs from +0, while two NaN lanes with identical bits are plain equal integers.
	map = map_of(optimizer);
	EXPECT_NE(map[0], map[1]);
	EXPECT_EQ(map[2], map[3]);
	// The byte check fits only this second run, because in the float run row 1 maps to a row equal
	// in value but possibly different in the sign of zero.
	expect_mapped(optimizer, rows, 9, 12);
}

// Mostly NaN input: the sort ends, stays inside the rows, and the numbers
// around the NaN rows still merge with their equals.
TEST(MeshOptimizerTest, NaNRowsDoNotBreakTheSort) {
	std::mt19937 random(7);
	const float32_t nan = std::numeric_limits<float32_t>::quiet_NaN();
	const uint32_t size = 5000;
	std::vector<float32_t> rows(size * 2);
	for(uint32_t i = 0; i < size; i++) {
		// Only kind 0 gives a row without NaN, so roughly a quarter of the rows are numbers. Those
		// have at most 20 * 3 = 60 different values, which guarantees many repeats scattered among
		// the NaN rows. Kind 1 makes both lanes NaN.
		uint32_t kind = random() % 4;
		rows[i * 2 + 0] = (kind == 0) ? (float32_t)(random() % 20) : nan;
		rows[i * 2 + 1] = (kind == 1) ? nan : (float32_t)(random() % 3);
	}
	MeshOptimizer optimizer;
	optimizer.create(rows.data(), size, 8, FormatRGf32);
	ASSERT_EQ(optimizer.getNumIndices(), size);
	// Remembers which distinct row the first occurrence of each number pair mapped to.
	std::map<std::pair<float32_t, float32_t>, uint32_t> numbers;
	uint32_t num_nans = 0;
	for(uint32_t i = 0; i < size; i++) {
		float32_t x = rows[i * 2 + 0], y = rows[i * 2 + 1];
		// NaN rows must be left out before the map is touched: NaN breaks the ordering that
		// std::map relies on for its keys. They are counted instead, since each one should be a
		// distinct row of its own.
		if(std::isnan(x) || std::isnan(y)) {
			num_nans++;
			continue;
		}
		// emplace() keeps an existing entry, so it->second is the number given to the first equal
		// row and later repeats are held against it.
		auto it = numbers.emplace(std::make_pair(x, y), optimizer[i]).first;
		EXPECT_EQ(it->second, optimizer[i]) << "row " << i;
	}
	// One distinct row per different number pair plus one per NaN row. A NaN row merged with
	// anything would make the size too small.
	EXPECT_EQ(optimizer.getSize(), numbers.size() + num_nans);
	// Bytes can be compared despite the float format because these rows contain no -0 and all NaN
	// lanes are copies of one value.
	expect_mapped(optimizer, rows.data(), size, 8);
}

// Rows of three floats from a small set of lane values (both zeros, both
// infinities, NaN): below and above the size where the sort changes method,
// the distinct rows come out ascending lane by lane (-0 as +0, NaN last) and
// every row maps to a distinct row equal to it.
TEST(MeshOptimizerTest, FloatRowsAscendAtEverySize) {
	const float32_t nan = std::numeric_limits<float32_t>::quiet_NaN();
	const float32_t inf = std::numeric_limits<float32_t>::infinity();
	// The values are listed in the expected sort order, with -0 and +0 tied. The cases below pick
	// a contiguous window of this table.
	const float32_t lanes[] = { -inf, -2.5f, -1.0f, -0.0f, 0.0f, 1e-30f, 1.0f, 3.0f, inf, nan };
	// Mirrors the expected lane order: negative, zero or positive for a before, tied with or after
	// b. A NaN against infinity gives 1 - 0 = 1, so NaN goes last; two NaN lanes give 0, and so do
	// -0 and +0.
	auto order = [](float32_t a, float32_t b) -> int32_t {
		if(std::isnan(a) || std::isnan(b)) return (int32_t)std::isnan(a) - (int32_t)std::isnan(b);
		return (int32_t)(a > b) - (int32_t)(a < b);
	};
	// small sets sort the distinct rows in place, larger ones by digits, the
	// largest every row; the last few distinct rows beside two equal NaN rows
	struct Case {
		// Chosen so that the different sort methods of the optimizer each get a run.
		uint32_t size;
		// Start and length of the window in lanes[]: 0 and 10 take the whole table, 5 and 2 take
		// only 1e-30 and 1.
		uint32_t first_lane;
		uint32_t num_lanes;
	};
	for(const Case &c : { Case { 60, 0, 10 }, Case { 4000, 0, 10 }, Case { 20000, 0, 10 }, Case { 6000, 5, 2 } }) {
		const uint32_t size = c.size;
		std::mt19937 random(size);
		std::vector<float32_t> rows(size * 3);
		for(float32_t &v : rows) v = lanes[c.first_lane + random() % c.num_lanes];
		// Only the last case uses a window of two. It can produce at most 2 * 2 * 2 = 8 different
		// number rows, so the sort deals with very few distinct rows among 6000.
		if(c.num_lanes == 2) {
			// Floats 30 to 32 are row 10 and floats 3000 to 3002 are row 1000. Both become NaN, 1,
			// 1 with the same bits and must still count as two distinct rows.
			rows[30] = rows[3000] = nan;
			rows[31] = rows[3001] = rows[32] = rows[3002] = 1.0f;
		}
		MeshOptimizer optimizer;
		optimizer.create(rows.data(), size, 12, FormatRGBf32);
		ASSERT_EQ(optimizer.getNumIndices(), size);
		const float32_t *data = (const float32_t*)optimizer.getData();
		for(uint32_t i = 0; i < size; i++) {
			ASSERT_LT(optimizer[i], optimizer.getSize());
			const float32_t *row = rows.data() + i * 3, *distinct = data + optimizer[i] * 3;
			// Equality here is by value: == accepts -0 for +0, and a NaN lane is accepted only
			// against another NaN lane. A byte comparison would reject rows whose zeros were
			// merged.
			for(uint32_t k = 0; k < 3; k++) EXPECT_TRUE(row[k] == distinct[k] || (std::isnan(row[k]) && std::isnan(distinct[k]))) << size << " row " << i;
		}
		std::set<std::vector<float32_t>> numbers;
		uint32_t num_nans = 0;
		for(uint32_t i = 0; i < size; i++) {
			const float32_t *row = rows.data() + i * 3;
			// NaN rows stay out of the set, whose ordering they would break, and are counted one
			// by one. For the others, adding 0.0f turns -0 into +0, so the set holds one form of
			// each row.
			if(std::isnan(row[0]) || std::isnan(row[1]) || std::isnan(row[2])) num_nans++;
			else numbers.insert({ row[0] + 0.0f, row[1] + 0.0f, row[2] + 0.0f });
		}
		EXPECT_EQ(optimizer.getSize(), numbers.size() + num_nans) << size;
		for(uint32_t i = 1; i < optimizer.getSize(); i++) {
			int32_t ret = 0;
			// Index i * 3 - 3 is the previous distinct row. The loop stops at the first lane that
			// differs, so ret holds the sign of the whole row comparison.
			for(uint32_t k = 0; k < 3 && ret == 0; k++) ret = order(data[i * 3 - 3 + k], data[i * 3 + k]);
			// only rows with NaN lanes tie in the order and stay apart
			if(ret == 0) EXPECT_TRUE(std::isnan(data[i * 3]) || std::isnan(data[i * 3 + 1]) || std::isnan(data[i * 3 + 2])) << size << " distinct row " << i;
			else EXPECT_LT(ret, 0) << size << " distinct row " << i;
		}
	}
}

// Zero elements are valid input, even with a null pointer, and give an empty result without a log
// line. A stride outside the accepted range is refused with one.
TEST(MeshOptimizerTest, EmptyAndUnsupportedInput) {
	MeshOptimizer optimizer;
	optimizer.create(nullptr, 0, 12, FormatRGBf32);
	EXPECT_EQ(optimizer.getSize(), 0u);
	EXPECT_EQ(optimizer.getNumIndices(), 0u);

	// Room for two rows of the largest stride tried, all bytes equal, so any accepted stride must
	// merge them into one row.
	std::vector<uint8_t> big(1028 * 2, 0);
	LogLines log;
	optimizer.create(big.data(), 2, 1028, FormatUnknown);
	optimizer.create(big.data(), 2, 0, FormatUnknown);
	// The whole list is compared, so each refused call must log exactly one line and nothing else
	// may be logged.
	EXPECT_EQ(log.lines, (std::vector<std::string>{ "MeshOptimizer::create(): unsupported stride 1028\n", "MeshOptimizer::create(): unsupported stride 0\n" }));
	// After a refusal the optimizer is empty and reports no map entries for the two rows passed
	// in.
	EXPECT_EQ(optimizer.getNumIndices(), 0u);

	// the longest row the sort takes
	optimizer.create(big.data(), 2, 1024, FormatUnknown);
	// Stride 1024 is accepted where 1028, one 32-bit word more, is not. The two identical rows
	// merge into one.
	EXPECT_EQ(optimizer.getSize(), 1u);
}

#if NORVANE_TEST_MESHOPTIMIZER

// The peer's remap names the same groups of equal vertices on random soups
// (few values, many repeats) and on the triangle soups of grids.
TEST(MeshOptimizerTest, SamePartitionAsPeerRemap) {
	// One generator feeds all the soups in turn, so changing the pool sizes or their order changes
	// the rows of every later soup.
	std::mt19937 random(11);
	// Positions must be complete triples without -0 or NaN. The peer compares bytes while the
	// optimizer compares floats, and the two would rightly disagree on such values.
	auto check = [](const std::vector<float32_t> &positions, const char *name) {
		uint32_t size = (uint32_t)positions.size() / 3;
		MeshOptimizer optimizer;
		optimizer.create(positions.data(), size, 12, FormatRGBf32);
		std::vector<uint32_t> remap(size);
		// The null index pointer tells the peer the vertices are unindexed, so the index count
		// equals the vertex count. It fills remap and returns the number of unique vertices.
		size_t unique = meshopt_generateVertexRemap(remap.data(), nullptr, size, positions.data(), size, 12);
		EXPECT_EQ(optimizer.getSize(), unique) << name;
		// the same partition: a one-to-one correspondence of group numbers
		std::map<uint32_t, uint32_t> ours_to_peer, peer_to_ours;
		// The group numbers themselves may differ, since the optimizer numbers by sorted order.
		// Only the pairing is checked, and both directions are needed: ours 0, 1 against peer 0, 0
		// passes the first map and fails the second at vertex 1.
		for(uint32_t i = 0; i < size; i++) {
			auto a = ours_to_peer.emplace(optimizer[i], remap[i]).first;
			auto b = peer_to_ours.emplace(remap[i], optimizer[i]).first;
			ASSERT_EQ(a->second, remap[i]) << name << " vertex " << i;
			ASSERT_EQ(b->second, optimizer[i]) << name << " vertex " << i;
		}
	};
	// From one repeated vertex to 1000 candidates for 6000 rows, so groups range from a single
	// huge one to many small ones.
	for(uint32_t pool : { 1u, 10u, 1000u }) {
		std::vector<float32_t> values(pool * 3);
		for(float32_t &v : values) v = std::uniform_real_distribution<float32_t>(-10.0f, 10.0f)(random);
		std::vector<float32_t> positions;
		for(uint32_t i = 0; i < 6000; i++) {
			uint32_t k = random() % pool;
			// Copies one whole triple from the pool, so repeated picks have identical bits. The
			// end is formed by pointer arithmetic because values[k * 3 + 3] would be out of range
			// for the last triple.
			positions.insert(positions.end(), &values[k * 3], &values[k * 3] + 3);
		}
		check(positions, "soup");
	}
	// A grid of n by n cells has 6 * n * n corners but only (n + 1) * (n + 1) different vertices:
	// 4 of 6 for n = 1, and 1681 of 9600 for n = 40.
	for(uint32_t n : { 1u, 7u, 40u }) {
		std::vector<float32_t> positions;
		auto corner = [&](uint32_t x, uint32_t y) {
			// Position depends only on x and y, so neighbouring cells produce bit-identical shared
			// corners. At y = 6 the second coordinate is 3 - 3 = +0, which keeps the input free of
			// -0.
			positions.insert(positions.end(), { (float32_t)x * 0.25f + 1.0f, (float32_t)y * 0.5f - 3.0f, (float32_t)(x ^ y) });
		};
		for(uint32_t y = 0; y < n; y++) {
			for(uint32_t x = 0; x < n; x++) {
				// Two triangles per cell. The corners on the cell's diagonal appear in both, so
				// even a single cell has repeats.
				corner(x, y); corner(x + 1, y); corner(x + 1, y + 1);
				corner(x + 1, y + 1); corner(x, y + 1); corner(x, y);
			}
		}
		check(positions, "grid");
	}
}

#endif

/*****************************************************************************\
 *
 * MeshAttribute::optimizeAttribute
 *
\*****************************************************************************/

TEST(MeshOptimizerTest, OptimizeAttribute) {
	// Elements 0 and 2 are identical, and 1 and 3 differ only in the sign of zero. Five elements
	// therefore reduce to three: (0.5, 0), (1, 2) and (3, 3).
	const float32_t values[][2] = { { 1.0f, 2.0f }, { 0.5f, 0.0f }, { 1.0f, 2.0f }, { 0.5f, -0.0f }, { 3.0f, 3.0f } };
	MeshAttribute attribute(MeshAttribute::TypeTexCoord, FormatRGf32, 5, "uv", 1);
	attribute.setData(values, 5, 8);
	MeshIndices map;
	// Returns a new attribute and fills the map with one entry per source element. The result
	// belongs to no geometry, so the test has to delete it.
	MeshAttribute *result = attribute.optimizeAttribute(&map);
	ASSERT_NE(result, nullptr);
	EXPECT_EQ(result->getSize(), 3u);
	EXPECT_EQ(result->getType(), MeshAttribute::TypeTexCoord);
	// Type, index and name are carried over, so the result can stand in for the source attribute.
	EXPECT_EQ(result->getIndex(), 1u);
	EXPECT_EQ(result->getName(), "uv");
	EXPECT_EQ(result->getGeometry(), nullptr);
	EXPECT_EQ(map.getType(), MeshIndices::TypePoint);
	EXPECT_EQ(map.getFormat(), FormatRu32);
	ASSERT_EQ(map.getSize(), 5u);
	for(uint32_t i = 0; i < 5; i++) {
		// Following the map from a source element must lead back to its value. The comparison is
		// by value, so element 3 with its -0 may land on a row that stores +0.
		const Vector2f &v = result->get<Vector2f>(map.get(i));
		EXPECT_EQ(v.x, values[i][0]) << i;
		EXPECT_EQ(v.y, values[i][1]) << i;
	}
	// ascending distinct values; the source is unchanged
	EXPECT_EQ(result->get<Vector2f>(0).x, 0.5f);
	EXPECT_EQ(result->get<Vector2f>(2).x, 3.0f);
	// The source keeps its five elements, because the reduction is made in the returned attribute.
	EXPECT_EQ(attribute.getSize(), 5u);
	EXPECT_EQ(attribute.get<Vector2f>(3).y, -0.0f);
	delete result;
}

// Half floats are no 32-bit lanes: a 6-byte element is compared bit by bit,
// so equal elements merge and infinities are plain values.
TEST(MeshOptimizerTest, OptimizeHalfFloatAttribute) {
	// Rows 2 and 3 repeat rows 0 and 1. The first lanes 0x3c00 and 0x4000 already decide the
	// order, so the rows get numbers 0 and 1 and the map reads 0, 1, 0, 1.
	const uint16_t values[][3] = { { 0x3c00, 0x7c00, 0x0001 }, { 0x4000, 0, 0 }, { 0x3c00, 0x7c00, 0x0001 }, { 0x4000, 0, 0 } };
	MeshAttribute attribute(MeshAttribute::TypeNormal, FormatRGBf16, 4);
	attribute.setData(values, 4, 6);
	MeshIndices map;
	MeshAttribute *result = attribute.optimizeAttribute(&map);
	ASSERT_NE(result, nullptr);
	EXPECT_EQ(result->getSize(), 2u);
	EXPECT_EQ(entries_of(&map), (std::vector<uint32_t>{ 0, 1, 0, 1 }));
	// Byte equality shows that the half floats are stored exactly as given, with no conversion on
	// the way.
	EXPECT_EQ(memcmp(result->getPtr(0), values[0], 6), 0);
	EXPECT_EQ(memcmp(result->getPtr(1), values[1], 6), 0);
	delete result;
}

/*****************************************************************************\
 *
 * MeshGeometry::optimizeAttributes
 *
\*****************************************************************************/

namespace {

	// A unit square of two triangles with separate position and texture
	// coordinate buffers (the texture coordinates split at one corner), a
	// direct colour per corner, a material per triangle and a crease.
	struct Square {
		// Corners 0 and 5 share position 0 but use texture coordinates 0 and 4. Corners 2 and 3
		// agree in position and texture coordinates, and only their colours 1 and 2 differ. A weld
		// must keep both pairs apart.
		Square() {
			positions = make_indices(geometry, MeshIndices::TypeTriangle, { 0, 1, 2, 2, 3, 0 });
			texcoords = make_indices(geometry, MeshIndices::TypeTriangle, { 0, 1, 2, 2, 3, 4 });
			make_attribute<Vector3f>(geometry, MeshAttribute::TypePosition, FormatRGBf32,
				{ Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f) }, positions);
			make_attribute<Vector2f>(geometry, MeshAttribute::TypeTexCoord, FormatRGf32,
				{ Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), Vector2f(1.0f, 1.0f), Vector2f(0.0f, 1.0f), Vector2f(0.0f, 2.0f) }, texcoords);
			// Each uint32_t supplies the four bytes of one colour. Null indices make the attribute
			// direct, so its six elements match the six corners: colour 1 for the first triangle,
			// 2 for the second.
			make_attribute<uint32_t>(geometry, MeshAttribute::TypeColor, FormatRGBAu8n, { 1, 1, 1, 2, 2, 2 }, nullptr);
			// One entry per triangle, not per corner: the first triangle uses material 0, the
			// second material 1.
			materials = make_indices(geometry, MeshIndices::TypeMaterial, { 0, 1 });
			// The material attaches itself to the geometry passed in, so the pointer need not be
			// kept. Creation order gives red index 0 and blue index 1.
			new MeshMaterial(&geometry, "red");
			MeshMaterial *blue = new MeshMaterial(&geometry, "blue");
			// Gives a material a reference to the index buffer, so the tests can see whether it is
			// kept or cleared along with the buffer.
			blue->setIndices(materials);
			// One edge between vertices 0 and 2 with one crease value. Its buffer is neither a
			// triangle nor a material buffer, so it takes no part in the weld and is dropped.
			MeshIndices *edges = make_indices(geometry, MeshIndices::TypeEdge, { 0, 2 });
			make_attribute<float32_t>(geometry, MeshAttribute::TypeCrease, FormatRf32, { 1.0f }, edges);
			joint = new MeshJoint(&geometry, "joint");
			// The joint points at the position buffer, which a weld replaces. This sets up the
			// check that no reference to a deleted buffer remains.
			joint->setIndices(positions);
		}
		MeshGeometry geometry;
		// Borrowed pointers into the geometry. After a successful weld positions and texcoords
		// must not be dereferenced, and materials stays valid only if the weld covered all
		// materials.
		MeshIndices *positions;
		MeshIndices *texcoords;
		MeshIndices *materials;
		MeshJoint *joint;
	};

} // namespace

TEST(MeshOptimizerTest, WeldSeparateBuffersIntoOne) {
	Square square;
	MeshGeometry &geometry = square.geometry;
	// Values must be recorded before the weld, which replaces the buffers and renumbers the
	// elements.
	auto positions = corners_of(geometry, MeshAttribute::TypePosition, 6);
	auto texcoords = corners_of(geometry, MeshAttribute::TypeTexCoord, 6);
	auto colors = corners_of(geometry, MeshAttribute::TypeColor, 6);
	ASSERT_TRUE(geometry.optimizeAttributes(Maxu32));

	// the material buffer stays, the other buffers and the crease are gone
	ASSERT_EQ(geometry.getNumIndices(), 2u);
	// The surviving buffer moves up to index 0 and the new shared buffer is added behind it.
	// Comparing the pointer proves that it is the same object, not a copy.
	EXPECT_EQ(geometry.getIndices(0u), square.materials);
	const MeshIndices *shared = geometry.getIndices(1u);
	EXPECT_EQ(shared->getType(), MeshIndices::TypeTriangle);
	EXPECT_EQ(shared->getFormat(), FormatRu16);
	// corner 0 and 5 differ in texture coordinates, 2 and 3 in colour: 6 vertices in first-use order
	EXPECT_EQ(entries_of(shared), (std::vector<uint32_t>{ 0, 1, 2, 3, 4, 5 }));
	// Position, texture coordinate and colour remain; the crease has gone together with its edge
	// buffer.
	ASSERT_EQ(geometry.getNumAttributes(), 3u);
	EXPECT_EQ(geometry.getNumAttributes(MeshAttribute::TypeCrease), 0u);
	EXPECT_TRUE(geometry.isOptimized());
	for(const MeshAttribute *attribute : geometry.getAttributes()) {
		// This includes the colour, which was direct before: after the weld every attribute is
		// read through the one shared buffer.
		EXPECT_EQ(attribute->getIndices(), shared);
		EXPECT_EQ(attribute->getSize(), 6u);
	}
	// every corner reaches the values it reached before
	EXPECT_EQ(corners_of(geometry, MeshAttribute::TypePosition, 6), positions);
	EXPECT_EQ(corners_of(geometry, MeshAttribute::TypeTexCoord, 6), texcoords);
	EXPECT_EQ(corners_of(geometry, MeshAttribute::TypeColor, 6), colors);
	// Blue's reference survives because the material buffer itself did, unlike the reference of
	// the joint below.
	EXPECT_EQ(geometry.getMaterial(1)->getIndices(), square.materials);
	// the joint's buffer was deleted: its reference is cleared
	EXPECT_EQ(square.joint->getIndices(), nullptr);
	// Only the buffer reference is cleared; the joint still belongs to the geometry.
	EXPECT_EQ(square.joint->getGeometry(), &geometry);
}

TEST(MeshOptimizerTest, WeldSharedCorners) {
	// the same vertex reached through two buffers welds into one
	MeshGeometry geometry;
	// As pairs of position and weight the corners are (0, 7), (1, 8), (2, 9), (0, 9), (2, 9), (1,
	// 8). Corner 3 repeats a position but with another weight, so it becomes vertex 3, while the
	// last two corners reuse vertices 2 and 1.
	MeshIndices *i0 = make_indices(geometry, MeshIndices::TypeTriangle, { 0, 1, 2, 0, 2, 1 });
	MeshIndices *i1 = make_indices(geometry, MeshIndices::TypeTriangle, { 3, 4, 5, 0, 5, 4 });
	make_attribute<Vector3f>(geometry, MeshAttribute::TypePosition, FormatRGBf32, { Vector3f(0.0f), Vector3f(1.0f), Vector3f(2.0f) }, i0);
	make_attribute<float32_t>(geometry, MeshAttribute::TypeWeights, FormatRf32, { 9.0f, 0, 0, 7.0f, 8.0f, 9.0f }, i1);
	ASSERT_TRUE(geometry.optimizeAttributes());
	ASSERT_EQ(geometry.getNumIndices(), 1u);
	EXPECT_EQ(entries_of(geometry.getIndices(0u)), (std::vector<uint32_t>{ 0, 1, 2, 3, 2, 1 }));
	EXPECT_EQ(geometry.getAttribute(0)->getSize(), 4u);
	// Vertex 3 comes from corner 3, which reaches weight element 0 with the value 9.
	EXPECT_EQ(geometry.getAttribute(1)->get<float32_t>(3), 9.0f);
}

// Against one row per corner welded by its bytes in first-use order: buffers
// shared by two attributes, separate buffers whose different elements hold
// equal values, a direct attribute, 8-bit and 16-bit buffers, one material,
// and rows no longer than their elements' numbers.
TEST(MeshOptimizerTest, WeldMatchesOneRowPerCorner) {
	// Each case chooses how the attributes share buffers; the expected result is always rebuilt
	// from the raw corners, so a new case needs only a new table row.
	struct Case {
		const char *name;
		bool shared_normals;
		bool direct_colors;
		// Storage format of the triangle buffers; the entries are generated as 32-bit values
		// either way.
		Format format;
		// Material to weld, or Maxu32 to take every corner regardless of material.
		uint32_t material;
		// Replaces positions, normals and texture coordinates with two attributes of one float
		// each. A row is then 8 bytes, no longer than two 32-bit element numbers.
		bool narrow;
	};
	const Case cases[] = {
		{ "separate buffers", false, false, FormatRu32, Maxu32, false },
		{ "normals share the positions' buffer", true, false, FormatRu16, Maxu32, false },
		{ "direct colours", false, true, FormatRu8, Maxu32, false },
		{ "one material of two", true, true, FormatRu32, 1, false },
		{ "two single floats", false, false, FormatRu32, Maxu32, true },
		{ "two single floats of one material", false, true, FormatRu16, 0, true },
	};
	constexpr uint32_t num_triangles = 600;
	constexpr uint32_t num_corners = num_triangles * 3;
	for(const Case &c : cases) {
		// Every case starts from the same seed, so cases do not depend on their place in the
		// table.
		std::mt19937 random(7);
		// few distinct values under many elements, so equal rows come from different elements
		auto draw = [&random](uint32_t n) { return (uint32_t)(random() % n); };
		// 200 position elements share at most 4 * 3 = 12 values, and 150 normals share 3. With the
		// 2 texture coordinates there are at most 72 different rows for 1800 corners, so welding
		// by element number instead of by value would leave too many vertices.
		std::vector<Vector3f> positions(200), normals(150);
		for(Vector3f &p : positions) p = Vector3f((float32_t)draw(4), (float32_t)draw(3), 0.0f);
		for(Vector3f &n : normals) n = Vector3f(0.0f, 0.0f, (float32_t)draw(3));
		std::vector<Vector2f> texcoords(100);
		for(Vector2f &t : texcoords) t = Vector2f((float32_t)draw(2), 0.5f);
		std::vector<uint32_t> colors(num_corners);
		for(uint32_t &color : colors) color = draw(2);
		// Entries must stay below the 150 normals and 200 positions, and the 8-bit buffers need
		// values that fit a byte.
		const uint32_t limit = (c.format == FormatRu8) ? 100 : 150;
		std::vector<uint32_t> position_entries(num_corners), normal_entries(num_corners), texcoord_entries(num_corners), material_entries(num_triangles);
		for(uint32_t i = 0; i < num_corners; i++) {
			position_entries[i] = draw(limit);
			normal_entries[i] = draw(limit);
			texcoord_entries[i] = draw(100);
		}
		for(uint32_t &m : material_entries) m = draw(2);

		MeshGeometry geometry;
		// The buffer is created in the format under test but filled from 32-bit entries, so
		// setData() is told the source format separately.
		auto make = [&](const std::vector<uint32_t> &entries) {
			MeshIndices *indices = new MeshIndices(MeshIndices::TypeTriangle, c.format, num_corners);
			indices->setData(entries.data(), FormatRu32, num_corners, 1);
			geometry.addIndices(indices);
			return indices;
		};
		MeshIndices *position_indices = make(position_entries);
		// Position is created first in both branches, so attribute 0 is an indexed one that can
		// lead the weld and later supply the shared buffer.
		if(c.narrow) {
			std::vector<float32_t> xs, us;
			for(const Vector3f &p : positions) xs.push_back(p.x);
			for(const Vector2f &t : texcoords) us.push_back(t.x);
			make_attribute<float32_t>(geometry, MeshAttribute::TypePosition, FormatRf32, xs, position_indices);
			make_attribute<float32_t>(geometry, MeshAttribute::TypeWeights, FormatRf32, us, make(texcoord_entries));
		} else {
			make_attribute<Vector3f>(geometry, MeshAttribute::TypePosition, FormatRGBf32, positions, position_indices);
			// When the normals share the positions' buffer they follow position_entries, and
			// normal_entries goes unused.
			make_attribute<Vector3f>(geometry, MeshAttribute::TypeNormal, FormatRGBf32, normals, (c.shared_normals) ? position_indices : make(normal_entries));
			make_attribute<Vector2f>(geometry, MeshAttribute::TypeTexCoord, FormatRGf32, texcoords, make(texcoord_entries));
		}
		if(c.direct_colors) make_attribute<uint32_t>(geometry, MeshAttribute::TypeColor, FormatRGBAu8n, colors, nullptr);
		// Added in every case, so a weld of all materials also runs with a material buffer
		// present.
		make_indices(geometry, MeshIndices::TypeMaterial, material_entries);

		// the expected buffer and vertices
		std::vector<uint32_t> corners;
		// Corner i belongs to triangle i / 3, whose material entry decides whether the corner is
		// kept. The kept corners stay in their original order.
		for(uint32_t i = 0; i < num_corners; i++) {
			if(c.material == Maxu32 || material_entries[i / 3] == c.material) corners.push_back(i);
		}
		std::vector<std::vector<uint8_t>> rows;
		for(uint32_t corner : corners) {
			std::vector<uint8_t> row;
			// The row joins the bytes of all attributes in attribute order. It must be built
			// before the weld, while the original buffers still exist.
			for(const MeshAttribute *attribute : geometry.getAttributes()) {
				uint32_t element = (attribute->getIndices()) ? attribute->getIndices()->get(corner) : corner;
				const uint8_t *ptr = (const uint8_t*)attribute->getPtr(element);
				row.insert(row.end(), ptr, ptr + attribute->getStride());
			}
			rows.push_back(row);
		}
		std::map<std::vector<uint8_t>, uint32_t> numbers;
		std::vector<uint32_t> expected;
		std::vector<std::vector<uint8_t>> vertices;
		for(const std::vector<uint8_t> &row : rows) {
			// The map size is read before insertion, so a new row gets the next free number and a
			// known row keeps its own. Rows A, B, A are numbered 0, 1, 0.
			auto it = numbers.emplace(row, (uint32_t)numbers.size()).first;
			// The number equals the count of collected vertices only when the row has just been
			// added, so each distinct row is stored once, at the place of its number.
			if(it->second == vertices.size()) vertices.push_back(row);
			expected.push_back(it->second);
		}

		ASSERT_TRUE(geometry.optimizeAttributes(c.material)) << c.name;
		const MeshIndices *shared = geometry.getAttribute(0)->getIndices();
		ASSERT_NE(shared, nullptr) << c.name;
		EXPECT_EQ(entries_of(shared), expected) << c.name;
		for(uint32_t v = 0; v < vertices.size(); v++) {
			std::vector<uint8_t> row;
			for(const MeshAttribute *attribute : geometry.getAttributes()) {
				// Checked before getPtr(v), so a short attribute ends the test instead of being
				// read past its end.
				ASSERT_EQ(attribute->getSize(), vertices.size()) << c.name;
				const uint8_t *ptr = (const uint8_t*)attribute->getPtr(v);
				row.insert(row.end(), ptr, ptr + attribute->getStride());
			}
			// The vertices are rebuilt with the same attribute order as the rows above, so the
			// bytes line up only if each attribute was gathered at the right vertex.
			EXPECT_EQ(row, vertices[v]) << c.name << " vertex " << v;
		}
	}
}

// Selecting one material filters corners by triangle and discards the material buffer, because
// every remaining triangle has the same material.
TEST(MeshOptimizerTest, WeldOneMaterial) {
	Square square;
	MeshGeometry &geometry = square.geometry;
	auto positions = corners_of(geometry, MeshAttribute::TypePosition, 6);
	ASSERT_TRUE(geometry.optimizeAttributes(1));
	// only the second triangle, and no material buffer
	ASSERT_EQ(geometry.getNumIndices(), 1u);
	const MeshIndices *shared = geometry.getIndices(0u);
	EXPECT_EQ(shared->getSize(), 3u);
	// Corners 3, 4 and 5 use positions 2, 3 and 0, which are all different, so three vertices
	// remain.
	EXPECT_EQ(geometry.getAttribute(MeshAttribute::TypePosition, 0)->getSize(), 3u);
	auto kept = corners_of(geometry, MeshAttribute::TypePosition, 3);
	// The second triangle starts at corner 3, so the tail of the recorded list is what the three
	// new corners must reach.
	EXPECT_EQ(kept, (std::vector<std::vector<uint8_t>>(positions.begin() + 3, positions.end())));
	// The material buffer was removed, so blue's reference to it must be null. The materials
	// themselves both stay, as the next line checks.
	EXPECT_EQ(geometry.getMaterial(1)->getIndices(), nullptr);
	EXPECT_EQ(geometry.getNumMaterials(), 2u);
}

TEST(MeshOptimizerTest, WeldAllCornersOfOneMaterial) {
	Square square;
	// Puts every triangle into material 1, so the selection drops no corner. The material buffer
	// must disappear all the same, and all six corners remain.
	square.materials->setData(1u);
	ASSERT_TRUE(square.geometry.optimizeAttributes(1));
	ASSERT_EQ(square.geometry.getNumIndices(), 1u);
	EXPECT_EQ(square.geometry.getIndices(0u)->getSize(), 6u);
}

TEST(MeshOptimizerTest, WeldRefusals) {
	struct Case {
		const char *name;
		// A plain function pointer is enough because the builders capture nothing; each one fills
		// a fresh geometry.
		void (*build)(MeshGeometry &geometry);
		uint32_t material;
		const char *line;
	};
	const Case cases[] = {
		{ "other index type", [](MeshGeometry &g) {
			// The position's triangle buffer sets the expected type and the normal's line buffer
			// breaks it. The message names the offending type first.
			make_attribute<float32_t>(g, MeshAttribute::TypePosition, FormatRf32, { 0, 1, 2 }, make_indices(g, MeshIndices::TypeTriangle, { 0, 1, 2 }));
			make_attribute<float32_t>(g, MeshAttribute::TypeNormal, FormatRf32, { 0, 1, 2 }, make_indices(g, MeshIndices::TypeLine, { 0, 1, 2 }));
		}, Maxu32, "MeshGeometry::optimizeAttributes(): invalid indices type Line and Triangle\n" },
		{ "direct first", [](MeshGeometry &g) {
			// The first vertex attribute has to supply the index buffer. Here it is the direct
			// colour, and the indexed position behind it does not make up for that.
			make_attribute<float32_t>(g, MeshAttribute::TypeColor, FormatRf32, { 0, 1, 2 }, nullptr);
			make_attribute<float32_t>(g, MeshAttribute::TypePosition, FormatRf32, { 0, 1, 2 }, make_indices(g, MeshIndices::TypeTriangle, { 0, 1, 2 }));
		}, Maxu32, "MeshGeometry::optimizeAttributes(): can't find indices\n" },
		{ "corner count", [](MeshGeometry &g) {
			// A direct attribute needs one element per corner, but there are 3 colours for 6
			// corners.
			make_attribute<float32_t>(g, MeshAttribute::TypePosition, FormatRf32, { 0, 1, 2 }, make_indices(g, MeshIndices::TypeTriangle, { 0, 1, 2, 2, 1, 0 }));
			make_attribute<float32_t>(g, MeshAttribute::TypeColor, FormatRf32, { 0, 1, 2 }, nullptr);
		}, Maxu32, "MeshGeometry::optimizeAttributes(): invalid indices size 3 and 6\n" },
		{ "no vertex attribute", [](MeshGeometry &g) {
			// The attribute has a valid triangle buffer, yet TypeIndex does not count as a vertex
			// attribute, so nothing is left to weld.
			make_attribute<float32_t>(g, MeshAttribute::TypeIndex, FormatRf32, { 0 }, make_indices(g, MeshIndices::TypeTriangle, { 0, 0, 0 }));
		}, Maxu32, "MeshGeometry::optimizeAttributes(): can't find indices\n" },
		{ "unknown material", [](MeshGeometry &g) {
			// The only triangle uses material 0, so a request for material 4 is refused instead of
			// producing an empty mesh.
			make_attribute<float32_t>(g, MeshAttribute::TypePosition, FormatRf32, { 0, 1, 2 }, make_indices(g, MeshIndices::TypeTriangle, { 0, 1, 2 }));
			make_indices(g, MeshIndices::TypeMaterial, { 0 });
		}, 4, "MeshGeometry::optimizeAttributes(): invalid material index 4\n" },
		// primitives without a size can't be selected: the corner walk would never advance
		{ "material of untyped corners", [](MeshGeometry &g) {
			make_attribute<float32_t>(g, MeshAttribute::TypePosition, FormatRf32, { 0, 1, 2 }, make_indices(g, MeshIndices::TypeUnknown, { 0, 1, 2 }));
			make_indices(g, MeshIndices::TypeMaterial, { 0 });
		}, 0, "MeshGeometry::optimizeAttributes(): can't select Unknown primitives\n" },
		{ "index past the elements", [](MeshGeometry &g) {
			// Three elements allow the entries 0 to 2, so 3 is the first invalid value. It has to
			// be caught before any element is fetched through it.
			make_attribute<float32_t>(g, MeshAttribute::TypePosition, FormatRf32, { 0, 1, 2 }, make_indices(g, MeshIndices::TypeTriangle, { 0, 1, 3 }));
		}, Maxu32, "MeshGeometry::optimizeAttributes(): invalid Triangle indices value 3 for 3 elements\n" },
	};
	for(const Case &c : cases) {
		MeshGeometry geometry;
		c.build(geometry);
		// Snapshot of the geometry for the checks after the refused call.
		uint32_t num_indices = geometry.getNumIndices();
		uint32_t num_attributes = geometry.getNumAttributes();
		const MeshAttribute *first = geometry.getAttribute(0);
		LogLines log;
		EXPECT_FALSE(geometry.optimizeAttributes(c.material)) << c.name;
		// Exactly one line per refusal, so a weld that went on to report a second problem would
		// fail here.
		EXPECT_EQ(log.lines, std::vector<std::string>{ c.line }) << c.name;
		// refused before anything was deleted
		EXPECT_EQ(geometry.getNumIndices(), num_indices) << c.name;
		EXPECT_EQ(geometry.getNumAttributes(), num_attributes) << c.name;
		// Comparing the pointer also catches an attribute that was replaced by another while the
		// counts stayed the same.
		EXPECT_EQ(geometry.getAttribute(0), first) << c.name;
	}
}

// The shared buffer is 16-bit below 65535 distinct vertices.
TEST(MeshOptimizerTest, WeldIndexFormatLimit) {
	// The two sizes lie on either side of the limit: 65534 vertices still get 16-bit entries, and
	// 65535 get 32-bit ones.
	for(uint32_t size : { 65534u, 65535u }) {
		MeshGeometry geometry;
		std::vector<uint32_t> entries(size);
		std::vector<float32_t> values(size);
		for(uint32_t i = 0; i < size; i++) {
			// The entries run backwards, so corner 0 uses the last element. Numbering by first use
			// turns this into 0, 1, 2 and so on, which a weld that kept the element order would
			// not.
			entries[i] = size - 1 - i;
			// Every value is different and exactly representable as a float, so no two elements
			// merge and the vertex count equals size.
			values[i] = (float32_t)i;
		}
		make_attribute<float32_t>(geometry, MeshAttribute::TypePosition, FormatRf32, values, make_indices(geometry, MeshIndices::TypePoint, entries));
		ASSERT_TRUE(geometry.optimizeAttributes());
		const MeshIndices *shared = geometry.getIndices(0u);
		EXPECT_EQ(shared->getFormat(), (size < 65535) ? FormatRu16 : FormatRu32) << size;
		// first-use order: the vertices follow the corners
		EXPECT_TRUE(shared->isDirect()) << size;
		// Vertex 0 carries the value corner 0 had, which is 65533 for the smaller size.
		EXPECT_EQ(geometry.getAttribute(0)->get<float32_t>(0), (float32_t)(size - 1));
	}
}

// Buffers without entries are valid input: the weld succeeds and still builds a shared buffer and
// attributes of size 0, keeping their formats.
TEST(MeshOptimizerTest, WeldEmptyBuffers) {
	MeshGeometry geometry;
	MeshIndices *indices = make_indices(geometry, MeshIndices::TypeTriangle, {});
	make_attribute<Vector3f>(geometry, MeshAttribute::TypePosition, FormatRGBf32, {}, indices);
	make_attribute<Vector2f>(geometry, MeshAttribute::TypeTexCoord, FormatRGf32, {}, indices);
	ASSERT_TRUE(geometry.optimizeAttributes());
	ASSERT_EQ(geometry.getNumIndices(), 1u);
	EXPECT_EQ(geometry.getIndices(0u)->getSize(), 0u);
	ASSERT_EQ(geometry.getNumAttributes(), 2u);
	EXPECT_EQ(geometry.getAttribute(1)->getSize(), 0u);
	EXPECT_EQ(geometry.getAttribute(1)->getFormat(), FormatRGf32);

	MeshIndices map;
	// A null return would mean failure, so an empty attribute has to give a new empty one, which
	// the caller deletes as usual.
	MeshAttribute *empty = geometry.getAttribute(0)->optimizeAttribute(&map);
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(empty->getSize(), 0u);
	EXPECT_EQ(map.getSize(), 0u);
	delete empty;
}

/*****************************************************************************\
 *
 * MeshGeometry::optimizeMaterials
 *
\*****************************************************************************/

TEST(MeshOptimizerTest, MergeEqualMaterials) {
	// Materials are merged by their parameters: A and A' have different names but the same diffuse
	// colour, so they become one. B differs in colour and stays.
	MeshGeometry geometry;
	MeshMaterial *a = new MeshMaterial(&geometry, "A");
	MeshMaterial *b = new MeshMaterial(&geometry, "B");
	MeshMaterial *a2 = new MeshMaterial(&geometry, "A'");
	a->addParameter(MeshMaterial::TypeDiffuse, Color(1.0f, 0.0f, 0.0f, 1.0f));
	b->addParameter(MeshMaterial::TypeDiffuse, Color(0.0f, 0.0f, 1.0f, 1.0f));
	a2->addParameter(MeshMaterial::TypeDiffuse, Color(1.0f, 0.0f, 0.0f, 1.0f));
	// entries past the materials (the readers' "none") stay
	MeshIndices *indices = make_indices(geometry, MeshIndices::TypeMaterial, { 0, 1, 2, 2, 7 });
	geometry.optimizeMaterials();

	// The survivors must be numbered without gaps, and the stored index has to agree with the
	// position in the geometry.
	ASSERT_EQ(geometry.getNumMaterials(), 2u);
	for(uint32_t i = 0; i < 2; i++) {
		EXPECT_EQ(geometry.getMaterial(i)->getIndex(), i);
		EXPECT_EQ(geometry.findMaterial(geometry.getMaterial(i)), i);
	}
	std::vector<uint32_t> entries = entries_of(indices);
	// The lookup goes through the remapped entries, because the test does not fix which of the two
	// red materials survives or at which index.
	const MeshMaterial *red = geometry.getMaterial(entries[0]);
	EXPECT_EQ(red->getParameterColor(MeshMaterial::TypeDiffuse).r, 1.0f);
	EXPECT_EQ(entries[2], entries[0]);
	EXPECT_EQ(entries[3], entries[0]);
	EXPECT_NE(entries[1], entries[0]);
	EXPECT_EQ(geometry.getMaterial(entries[1])->getName(), "B");
	// There is no material 7, so the entry has nothing to be remapped to and must come through
	// unchanged.
	EXPECT_EQ(entries[4], 7u);

	// nothing to merge: a second pass keeps both
	geometry.optimizeMaterials();
	// The two left differ in colour, so the pass must neither remove one nor confuse their order
	// with a match.
	EXPECT_EQ(geometry.getNumMaterials(), 2u);
	MeshGeometry empty;
	// A geometry without materials must pass through without effect.
	empty.optimizeMaterials();
	EXPECT_EQ(empty.getNumMaterials(), 0u);
}

namespace {

	using namespace MeshOptimizerKeys;

	/// Keys of size rows drawn from pool, numbered in input order, sorted by
	/// 8-bit and by 11-bit digits: the same numbers in the same order.
	template <uint32_t Lanes> void expect_same_key_order(const char *name, const std::vector<uint32_t> &pool, uint32_t size, RowDigits digits, uint32_t seed) {
		using Key = RowKey<Lanes>;
		std::mt19937 random(seed);
		std::vector<Key> keys(size);
		for(uint32_t i = 0; i < size; i++) {
			uint32_t row[Lanes];
			// Drawing words from a small pool makes ties frequent, and ties are what reveal a sort
			// that does not keep input order.
			for(uint32_t &word : row) word = pool[random() % pool.size()];
			make_key(keys[i], (const uint8_t*)row, digits);
			// The id records the input position and travels with the key, so comparing ids
			// compares the whole permutation, even among keys with equal lanes.
			keys[i].id = i;
		}
		// Each sort gets its own copy of the keys and its own scratch buffer of the same size,
		// since a sort moves keys between the two.
		std::vector<Key> bytes = keys, bytes_temp(size), radix = keys, radix_temp(size), chosen = keys, chosen_temp(size);
		// The sorted keys may end up in either buffer, so only the returned pointer may be read,
		// and both vectors must stay alive until the checks are done.
		const Key *by_bytes = sort_keys_bytes<Lanes>(bytes.data(), bytes_temp.data(), size);
		const Key *by_radix = sort_keys_radix<Lanes>(radix.data(), radix_temp.data(), size);
		const Key *by_sort = sort_keys<Lanes>(chosen.data(), chosen_temp.data(), size);
		for(uint32_t i = 0; i < size; i++) {
			ASSERT_EQ(by_bytes[i].id, by_radix[i].id) << name << ", " << size << " rows, position " << i;
			// sort_keys() picks a method by size; whichever it picks has to agree with the 11-bit
			// one.
			ASSERT_EQ(by_sort[i].id, by_radix[i].id) << name << ", " << size << " rows, position " << i;
			ASSERT_EQ(memcmp(by_bytes[i].lanes, by_radix[i].lanes, sizeof(by_radix[i].lanes)), 0) << name << ", " << size << " rows, position " << i;
		}
	}

	// Copies the bits instead of converting the value, so +0 and -0 stay distinguishable as 0 and
	// 0x80000000. memcpy avoids reading a float through a pointer of another type.
	uint32_t bits_of(float32_t value) {
		uint32_t ret;
		memcpy(&ret, &value, 4);
		return ret;
	}

} // namespace

// The few-key sort against the many-key one, around the size where the weld
// switches: ties keep input order (-0 beside +0, NaN of any payload, repeated
// rows, all rows equal), skipped passes (digits equal in all rows but one
// byte) and signed lanes order alike.
TEST(MeshOptimizerTest, ByteDigitsSortAsElevenBitDigits) {
	// NaN inputs are kept as integers, so the exact payload and sign bits reach the key unchanged.
	const uint32_t nan_bits = bits_of(std::numeric_limits<float32_t>::quiet_NaN());
	const std::vector<uint32_t> floats = { bits_of(-0.0f), bits_of(0.0f), bits_of(1.0f), bits_of(-1.0f), bits_of(1e-30f), bits_of(-3.5f), nan_bits, nan_bits | 1u, 0xff800001u, bits_of(std::numeric_limits<float32_t>::infinity()) };
	const std::vector<uint32_t> zeros = { bits_of(-0.0f), bits_of(0.0f) };
	const std::vector<uint32_t> equal = { bits_of(2.0f) };
	// These words differ only in bits 16 to 23, so the other three bytes are the same in all rows
	// and a pass over them has nothing to reorder.
	const std::vector<uint32_t> one_byte = { 0x3f800000u, 0x3f810000u, 0x3f820000u, 0x3f8f0000u };
	// Includes the largest and smallest signed values and -1, plus words whose only set bit lies
	// in the third or fourth byte, so an error in one high digit shows up.
	const std::vector<uint32_t> integers = { 0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu, 0x00010000u, 0x01000000u };
	std::vector<uint32_t> spread;
	std::mt19937 random(3);
	// Random words vary in all digits. Read as float lanes they can also be NaN patterns or very
	// small numbers.
	for(uint32_t i = 0; i < 5000; i++) spread.push_back(random());

	struct Case {
		const char *name;
		// Held by reference, so the pools must outlive the table; they are locals declared above
		// it.
		const std::vector<uint32_t> &pool;
		RowDigits digits;
	};
	const Case cases[] = {
		{ "float lanes", floats, DigitsFloat },
		{ "signed zeros", zeros, DigitsFloat },
		{ "all equal", equal, DigitsFloat },
		{ "one byte differs", one_byte, DigitsFloat },
		{ "spread floats", spread, DigitsFloat },
		{ "32-bit integers", integers, DigitsInt32 },
		{ "64-bit integers", integers, DigitsInt64 },
		{ "spread integers", spread, DigitsInt64 },
	};
	for(const Case &c : cases) {
		// Covers tiny inputs, counts around the 256 values of a byte digit, and the sizes just
		// below, at and above MaxByteKeys.
		for(uint32_t size : { 1u, 2u, 255u, 256u, 700u, MaxByteKeys - 1, MaxByteKeys, MaxByteKeys + 1 }) {
			// A 64-bit lane takes two of the 32-bit words, so those keys need an even lane count:
			// 2 and 4. The 32-bit and float digits use 1 and 3.
			if(c.digits == DigitsInt64) {
				expect_same_key_order<2>(c.name, c.pool, size, c.digits, size);
				// The seed is one higher than for the narrower key, so the two calls draw
				// different rows.
				expect_same_key_order<4>(c.name, c.pool, size, c.digits, size + 1);
			} else {
				expect_same_key_order<1>(c.name, c.pool, size, c.digits, size);
				expect_same_key_order<3>(c.name, c.pool, size, c.digits, size + 1);
			}
		}
	}
}
