/*
 * Exercises quickSort on plain values, strings and fixed-stride records, with and without a
 * parallel parameter array. Inputs come from make_input or small local loops, and the generators
 * have fixed seeds, so a failure can be repeated. Results are compared with std::sort, checked for
 * order, or matched against reference_sort. Where parameters are sorted along, they start out
 * encoding each element's original position, so afterwards they reveal whether keys and parameters
 * travelled together. The comparators return a negative, zero or positive number rather than a
 * bool.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <NorvaneTest.h>

#include <core/PelkSort.h>
#include <core/PelkString.h>

using namespace Pelk;

namespace {

	enum Kind { Random, Sorted, Reversed, Equal, OrganPipe, FewValues };
	// Indexed by Kind when a failure is reported, so the order must match the enumerators.
	const char *kind_names[] = { "random", "sorted", "reversed", "equal", "organ pipe", "few values" };

	// The generator is taken by reference, so successive calls continue one sequence. Only Random
	// and FewValues draw from it; adding or reordering those cases changes the data of later ones.
	std::vector<int32_t> make_input(Kind kind, uint32_t size, std::mt19937 &random) {
		std::vector<int32_t> data(size);
		for(uint32_t i = 0; i < size; i++) {
			switch(kind) {
				case Random: data[i] = (int32_t)random(); break;
				case Sorted: data[i] = (int32_t)i; break;
				case Reversed: data[i] = (int32_t)(size - i); break;
				case Equal: data[i] = 7; break;
				// Size 6 gives 0, 1, 2, 3, 2, 1: the peak sits at index size / 2, and the other
				// nonzero values occur twice.
				case OrganPipe: data[i] = (int32_t)((i < size / 2) ? i : size - i); break;
				case FewValues: data[i] = (int32_t)(random() % 4); break;
			}
		}
		return data;
	}

	struct Descending {
		// Compares instead of subtracting, because the difference of two arbitrary 32-bit values
		// can overflow, as with 2000000000 and -2000000000.
		int32_t operator()(int32_t a, int32_t b) const { return (a > b) ? -1 : (a < b) ? 1 : 0; }
	};

	// The first argument must be the pivot copy, never an element of the array.
	struct PivotFirst {
		const int32_t *begin;
		const int32_t *end;
		// A pointer, so that the const call operator, and any copy of the comparator, reports to
		// the test's own flag.
		bool *ok;
		int32_t operator()(const int32_t &pivot, const int32_t &element) const {
			// Looks at addresses, not values: the references must show where each argument lives,
			// so taking them by value would defeat the check.
			if(&pivot >= begin && &pivot < end) *ok = false;
			if(&element < begin || &element >= end) *ok = false;
			return QuickCompare<int32_t>()(pivot, element);
		}
	};

	// Records of three 32-bit values ordered by the first two.
	struct RowCompare {
		// The third value is left out of the order, so rows that differ only there tie and may end
		// up in either order.
		int32_t operator()(const uint32_t *a, const uint32_t *b) const {
			if(a[0] != b[0]) return (a[0] < b[0]) ? -1 : 1;
			if(a[1] != b[1]) return (a[1] < b[1]) ? -1 : 1;
			return 0;
		}
	};

} // namespace

TEST(Sort, InputShapesAndSizes) {
#ifdef NORVANE_SANITIZER
	const uint32_t large = 100000;
#else
	// the emulator takes the paths of the million in a tenth of it
	const uint32_t large = (getenv("NORVANE_TEST_EMULATED")) ? 100000 : 1000000;
#endif
	// the middle element of an organ pipe is its peak, which makes every split
	// lopsided: the deep ranges are finished by the heap sort
	std::mt19937 random(3);
	for(uint32_t size : { 0u, 1u, 2u, 3u, 5u, 16u, 17u, 100u, 1000u, 4097u, 10000u, large }) {
		for(Kind kind : { Random, Sorted, Reversed, Equal, OrganPipe, FewValues }) {
			std::vector<int32_t> data = make_input(kind, size, random);
			std::vector<int32_t> expected = data;
			std::sort(expected.begin(), expected.end());
			quickSort(data.data(), size, QuickCompare<int32_t>());
			// Comparing whole arrays also catches a lost or duplicated value, which a check for
			// order alone would miss.
			ASSERT_TRUE(data == expected) << kind_names[kind] << " " << size;
		}
	}
}

TEST(Sort, ComparatorSeesThePivotCopyFirst) {
	std::mt19937 random(11);
	for(Kind kind : { Random, Sorted, Equal, OrganPipe }) {
		std::vector<int32_t> data = make_input(kind, 3000, random);
		bool ok = true;
		quickSort(data.data(), (uint32_t)data.size(), PivotFirst { data.data(), data.data() + data.size(), &ok });
		EXPECT_TRUE(ok) << kind_names[kind];
		EXPECT_TRUE(std::is_sorted(data.begin(), data.end()));
	}
}

TEST(Sort, DescendingComparator) {
	std::mt19937 random(5);
	std::vector<int32_t> data = make_input(Random, 5000, random);
	quickSort(data.data(), (uint32_t)data.size(), Descending());
	// Walking backwards must give ascending values, which means the array itself descends.
	EXPECT_TRUE(std::is_sorted(data.rbegin(), data.rend()));
}

TEST(Sort, FloatsAndStrings) {
	std::mt19937 random(9);
	std::vector<float> floats(10000);
	// Scales the integers to roughly -215 to 215. No NaN can arise, so the floats have a
	// consistent order.
	for(float &f : floats) f = (float)(int32_t)random() * 1e-7f;
	quickSort(floats.data(), (uint32_t)floats.size(), QuickCompare<float>());
	EXPECT_TRUE(std::is_sorted(floats.begin(), floats.end()));

	std::vector<std::string> strings(3000);
	// 3000 strings share at most 1000 texts, so duplicates are certain. The order is by character,
	// not number: "key10" comes before "key9".
	for(std::string &s : strings) s = "key" + std::to_string(random() % 1000);
	std::vector<std::string> expected = strings;
	std::sort(expected.begin(), expected.end());
	quickSort(strings.data(), (uint32_t)strings.size(), QuickCompare<std::string>());
	EXPECT_TRUE(strings == expected);
}

// Strings exchange their records: every text buffer stays where it was.
TEST(Sort, StringsExchangeWithoutCopies) {
	std::mt19937 random(13);
	std::vector<String> strings;
	std::vector<std::string> expected;
	for(uint32_t i = 0; i < 2000; i++) {
		std::string text = "string" + std::to_string(random() % 500) + std::string(80, 'x');
		strings.emplace_back(text.c_str());
		expected.push_back(text);
	}
	// Collected only after the last emplace_back, since growth of the vector relocates the String
	// objects.
	std::vector<const char*> buffers;
	for(const String &s : strings) buffers.push_back(s.get());
	std::sort(expected.begin(), expected.end());
	std::vector<uint32_t> indices(strings.size());
	for(uint32_t i = 0; i < indices.size(); i++) indices[i] = i;
	quickSort(strings.data(), indices.data(), (uint32_t)strings.size(), QuickCompare<String>());
	for(uint32_t i = 0; i < strings.size(); i++) {
		ASSERT_EQ(std::string(strings[i].get()), expected[i]);
		// indices[i] is the original position of the record now at i, so its text must still be at
		// the address noted for that position.
		ASSERT_EQ(strings[i].get(), buffers[indices[i]]);
	}
}

TEST(Sort, ParametersFollowTheirKeys) {
	int32_t keys[] = { 3, 1, 2 };
	char names[] = { 'A', 'B', 'C' };
	quickSort(keys, names, 3, QuickCompare<int32_t>());
	EXPECT_EQ(std::vector<int32_t>(keys, keys + 3), std::vector<int32_t>({ 1, 2, 3 }));
	EXPECT_EQ(std::string(names, 3), "BCA");
	// size 0 and 1 leave both arrays untouched
	quickSort(keys + 1, names, 0, Descending());
	// One element is passed, keys[2] with names[0], so the values left by the first sort must
	// survive: 3 and 'B'.
	quickSort(keys + 2, names, 1, Descending());
	EXPECT_EQ(keys[2], 3);
	EXPECT_EQ(names[0], 'B');

	std::mt19937 random(21);
	for(Kind kind : { Random, Reversed, Equal, FewValues }) {
		std::vector<int32_t> data = make_input(kind, 20000, random);
		std::vector<int32_t> original = data;
		std::vector<uint32_t> indices(data.size());
		for(uint32_t i = 0; i < indices.size(); i++) indices[i] = i;
		quickSort(data.data(), indices.data(), (uint32_t)data.size(), QuickCompare<int32_t>());
		EXPECT_TRUE(std::is_sorted(data.begin(), data.end())) << kind_names[kind];
		// Matching keys alone would not prove a permutation: with Equal, one index repeated
		// everywhere would pass. Marking each index as seen rules that out.
		std::vector<bool> seen(data.size());
		for(uint32_t i = 0; i < data.size(); i++) {
			ASSERT_EQ(data[i], original[indices[i]]);
			ASSERT_FALSE(seen[indices[i]]);
			seen[indices[i]] = true;
		}
	}
}

TEST(Sort, StridedRecordsMoveAsWholes) {
	std::mt19937 random(8);
	const uint32_t size = 5000;
	std::vector<uint32_t> rows(size * 3);
	std::vector<uint32_t> indices(size);
	for(uint32_t i = 0; i < size; i++) {
		// 50 * 50 gives 2500 possible key pairs for 5000 rows, so ties are certain.
		rows[i * 3 + 0] = random() % 50;
		rows[i * 3 + 1] = random() % 50;
		rows[i * 3 + 2] = i;
		// A multiple of the position, so the parameter differs from the row number stored in the
		// record, except for row 0.
		indices[i] = i * 7;
	}
	// The stride is in bytes: three values of four bytes make 12.
	quickSort<uint32_t>(rows.data(), indices.data(), size, 12, RowCompare());
	for(uint32_t i = 0; i < size; i++) {
		const uint32_t *row = &rows[i * 3];
		// the third value is the record's original position
		ASSERT_EQ(indices[i], row[2] * 7);
		if(i > 0) {
			ASSERT_LE(RowCompare()(row - 3, row), 0);
		}
	}
	// one-byte values take any stride
	uint8_t bytes[] = { 3, 30, 1, 10, 2, 20 };
	int32_t tags[] = { 3, 1, 2 };
	// Subtraction is fine here, since the difference of two bytes always fits in int32_t.
	quickSort<uint8_t>(bytes, tags, 3, 2, [](const uint8_t *a, const uint8_t *b) { return (int32_t)a[0] - (int32_t)b[0]; });
	EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), std::vector<uint8_t>({ 1, 10, 2, 20, 3, 30 }));
	EXPECT_EQ(std::vector<int32_t>(tags, tags + 3), std::vector<int32_t>({ 1, 2, 3 }));
}

// The partition without the depth guard, as a reference for the exchanges.
template <class Compare> static void reference_sort(int32_t *data, uint32_t *parameters, uint32_t size, Compare compare) {
	if(size < 2) return;
	// Holds pairs of inclusive bounds, left then right, with depth at the left bound of the top
	// pair. Ranges are worked off from the top until depth turns negative.
	int stack[512];
	int32_t depth = 0;
	stack[0] = 0;
	stack[1] = (int)size - 1;
	while(depth >= 0) {
		int left = stack[depth], right = stack[depth + 1];
		int l = left, r = right;
		// A copy, because the exchanges below may move the middle element. The scans stop at
		// values equal to it, so equal keys are exchanged too, and that fixes the order the
		// parameters end up in. Keys 3, 1, 2 with A, B, C: pivot 1 exchanges the first two, giving
		// 1, 3, 2 with B, A, C; the range left over then exchanges 3 and 2, giving B, C, A.
		int32_t value = data[(left + right) >> 1];
		while(true) {
			while(r > left && compare(value, data[r]) < 0) r--;
			while(l < right && compare(value, data[l]) > 0) l++;
			if(l < r) {
				std::swap(data[l], data[r]);
				std::swap(parameters[l], parameters[r]);
				l++;
				r--;
				if(l <= r) continue;
			} else if(l == r) {
				// Both scans met on an element equal to the pivot. It is already in place, so
				// stepping past it keeps it out of both remaining ranges.
				l++;
				r--;
			}
			break;
		}
		if(r > left && right > l) {
			// The larger part keeps the current slot and the smaller goes on top, to be split
			// first. Each pending level is then at most about half the one below, so the stack
			// grows with the logarithm of the size, far below 512 entries.
			if(r - left > right - l) {
				stack[depth + 2] = l;
				stack[depth + 3] = right;
				stack[depth + 1] = r;
			} else {
				stack[depth + 2] = left;
				stack[depth + 3] = r;
				stack[depth + 0] = l;
			}
			depth += 2;
		} else if(r > left) {
			// Only one part still needs sorting, so the current slot is narrowed and nothing is
			// pushed.
			stack[depth + 1] = r;
		} else if(right > l) {
			stack[depth + 0] = l;
		} else {
			depth -= 2;
		}
	}
}

// Ordinary inputs never reach the heap sort: equal keys end up in the same
// order as with the plain partition, which the parameters show.
TEST(Sort, OrdinaryInputsKeepThePartition) {
	std::mt19937 random(29);
	for(uint32_t size : { 17u, 1000u, 100000u }) {
		// OrganPipe is left out: its lopsided splits lead to the heap sort, which need not leave
		// equal keys in the same order.
		for(Kind kind : { Random, Sorted, Reversed, Equal, FewValues }) {
			for(uint32_t round = 0; round < ((size < 1000) ? 200u : 3u); round++) {
				std::vector<int32_t> data = make_input(kind, size, random);
				// Narrows the values to -999 to 999, so the larger sizes contain many equal keys
				// whose order can be compared.
				if(kind == Random) for(int32_t &d : data) d %= 1000;
				std::vector<uint32_t> indices(size);
				for(uint32_t i = 0; i < size; i++) indices[i] = i;
				std::vector<int32_t> expected = data;
				std::vector<uint32_t> expected_indices = indices;
				reference_sort(expected.data(), expected_indices.data(), size, QuickCompare<int32_t>());
				quickSort(data.data(), indices.data(), size, QuickCompare<int32_t>());
				ASSERT_TRUE(data == expected) << kind_names[kind] << " " << size;
				// Stricter than checking for a permutation: equal keys must have been exchanged in
				// exactly the same way as in reference_sort.
				ASSERT_TRUE(indices == expected_indices) << kind_names[kind] << " " << size;
			}
		}
	}
}

// The heap sort that finishes deep ranges moves parameters, records and
// string records along with their keys.
TEST(Sort, DeepRangesCarryTheirParameters) {
#ifdef NORVANE_SANITIZER
	const uint32_t size = 100000;
#else
	const uint32_t size = 1000000;
#endif
	std::mt19937 random(31);
	std::vector<int32_t> data = make_input(OrganPipe, size, random);
	std::vector<int32_t> original = data;
	std::vector<uint32_t> indices(size);
	for(uint32_t i = 0; i < size; i++) indices[i] = i;
	quickSort(data.data(), indices.data(), size, QuickCompare<int32_t>());
	ASSERT_TRUE(std::is_sorted(data.begin(), data.end()));
	std::vector<bool> seen(size);
	for(uint32_t i = 0; i < size; i++) {
		ASSERT_EQ(data[i], original[indices[i]]);
		ASSERT_FALSE(seen[indices[i]]);
		seen[indices[i]] = true;
	}

	// organ-pipe records of three values ordered by the first two
	const uint32_t rows = size / 10;
	std::vector<uint32_t> records(rows * 3);
	std::vector<uint32_t> tags(rows);
	for(uint32_t i = 0; i < rows; i++) {
		records[i * 3 + 0] = (i < rows / 2) ? i : rows - i;
		// The row count is even, so rows i and rows - i have the same parity and tie on both keys.
		// The third value is what tells them apart.
		records[i * 3 + 1] = i % 2;
		records[i * 3 + 2] = i;
		tags[i] = i * 3;
	}
	quickSort<uint32_t>(records.data(), tags.data(), rows, 12, RowCompare());
	for(uint32_t i = 0; i < rows; i++) {
		const uint32_t *row = &records[i * 3];
		ASSERT_EQ(tags[i], row[2] * 3);
		if(i > 0) {
			ASSERT_LE(RowCompare()(row - 3, row), 0);
		}
	}

	// strings exchange their records in the heap sort as well
	std::vector<String> strings;
	for(uint32_t i = 0; i < 3000; i++) {
		char text[32];
		// Zero padding makes character order agree with numeric order: "key00002" precedes
		// "key00010", so the strings form an organ pipe too.
		snprintf(text, sizeof(text), "key%05u", (i < 1500) ? i : 3000 - i);
		strings.emplace_back(text);
	}
	std::vector<const char*> buffers;
	for(const String &s : strings) buffers.push_back(s.get());
	std::vector<uint32_t> order(strings.size());
	for(uint32_t i = 0; i < order.size(); i++) order[i] = i;
	quickSort(strings.data(), order.data(), (uint32_t)strings.size(), QuickCompare<String>());
	for(uint32_t i = 0; i < strings.size(); i++) {
		ASSERT_EQ(strings[i].get(), buffers[order[i]]);
		if(i > 0) {
			// Neighbours may be equal, since most keys occur twice, so the test is only that none
			// is less than the one before.
			ASSERT_FALSE(strings[i] < strings[i - 1]);
		}
	}
}

TEST(SortDeathTest, Checks) {
	[[maybe_unused]] uint32_t rows[4] = {};
	[[maybe_unused]] uint32_t indices[2] = {};
	EXPECT_CHECK_DEATH(quickSort<uint32_t>(rows, indices, 2, 1028, RowCompare()), "quickSort::unsupported stride");
	// Six bytes is not a whole number of four-byte values. The parentheses are escaped because the
	// expected text is a regular expression.
	EXPECT_CHECK_DEATH(quickSort<uint32_t>(rows, indices, 2, 6, RowCompare()), "quickSort\\(\\): unsupported stride");
	// a stack too small for one split
	std::vector<int32_t> data(64);
	// 37 is odd, so multiplying modulo 64 yields each value from 0 to 63 once, in scattered order:
	// 0, 37, 10, 47.
	for(uint32_t i = 0; i < data.size(); i++) data[i] = (int32_t)(i * 37 % 64);
	// The last template argument sets the stack size. The extra parentheses keep the commas of the
	// template arguments from splitting the macro's arguments.
	EXPECT_CHECK_DEATH((quickSort<int32_t, QuickCompare<int32_t>, int, 4>(data.data(), 64, QuickCompare<int32_t>())), "quickSort\\(\\): stack overflow");
}
