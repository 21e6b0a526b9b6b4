// In-place iterative quicksort with an explicit stack of index ranges.
//
// The pivot is a copy of the middle element; both scans stop at elements equal
// to it, so runs of equal elements split evenly. The shorter part of every
// split is sorted first and the longer one waits on the stack, which bounds
// the stack to one pair per halving (at most 64 entries for 32-bit sizes).
// Comparators are called as compare(pivot, element) and only their sign
// counts. Not stable. Nothing is allocated.
//
// The middle pivot is quadratic on some inputs (organ pipes: 1, 2, .., n/2,
// .., 2, 1). Every range counts the partition passes that led to it, and a
// range that took more than 3 (floor(log2 n) + 1) of them is finished by a
// heap sort over the same elements. Random input stays well below that limit
// (about 2.5 log2 n levels at most), so ordinary inputs see exactly the
// exchanges of the partition; the heap sort calls the comparator with a copy
// first as well.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace Norvane {

	/// Comparator for values with the ordering operators.
	template <class Type> struct QuickCompare {
		int32_t operator()(const Type &t0, const Type &t1) const {
			if(t0 < t1) return -1;
			if(t1 < t0) return 1;
			return 0;
		}
	};

	namespace SortDetail {

		// A type's own swap (String) where it has one, else through a copy.
		template <class Type> inline void exchange(Type &a, Type &b) {
			if constexpr(requires { a.swap(b); }) {
				a.swap(b);
			} else {
				Type temp(a);
				a = b;
				b = temp;
			}
		}

		/// Splits the top range of the stack after a partition into left..r and
		/// l..right; both parts are one pass deeper than the range was.
		template <class Index, uint32_t StackSize> inline void split(Index *stack, uint8_t *levels, int32_t &depth, Index left, Index right, Index l, Index r) {
			bool sort_left = (r > left);
			bool sort_right = (right > l);
			uint8_t level = (uint8_t)(levels[depth >> 1] + 1);
			if(sort_left && sort_right) {
				assert((depth + 4 < (int32_t)StackSize) && "quickSort(): stack overflow");
				// the longer part waits below, the shorter one is sorted next
				if(r - left > right - l) {
					stack[depth + 0] = left;
					stack[depth + 1] = r;
					stack[depth + 2] = l;
					stack[depth + 3] = right;
				} else {
					stack[depth + 0] = l;
					stack[depth + 1] = right;
					stack[depth + 2] = left;
					stack[depth + 3] = r;
				}
				levels[depth >> 1] = level;
				levels[(depth >> 1) + 1] = level;
				depth += 2;
			} else if(sort_left) {
				stack[depth + 1] = r;
				levels[depth >> 1] = level;
			} else if(sort_right) {
				stack[depth + 0] = l;
				levels[depth >> 1] = level;
			} else {
				depth -= 2;
			}
		}

		/// Partition passes a range may take before it is heap sorted: 3 (floor(log2 size) + 1).
		inline uint32_t level_limit(uint32_t size) {
			uint32_t bits = 1;
			while(((uint64_t)size >> bits) != 0) bits++;
			return bits * 3;
		}

		/// Heap sort of the positions 0..size-1 of a range. before(i, j) tells
		/// whether element i orders before element j (through a copy of i),
		/// exchange(i, j) swaps two elements with everything that goes with them.
		template <class Index, class Before, class Exchange> void heap_sort(Index size, Before before, Exchange exchange) {
			auto sift = [&](Index root, Index end) {
				// root < end / 2 keeps 2 root + 2 within the range of Index
				while(root < end / 2) {
					Index child = root * 2 + 1;
					if(child + 1 < end && before(child, child + 1)) child++;
					if(!before(root, child)) break;
					exchange(root, child);
					root = child;
				}
			};
			for(Index i = size / 2; i > 0; i--) sift(i - 1, size);
			for(Index end = size - 1; end > 0; end--) {
				exchange(0, end);
				sift(0, end);
			}
		}

		/// The sort shared by every form. with_pivot(mid, partition) copies
		/// element mid as the pivot and calls partition(order), where order(i)
		/// compares the pivot with element i; before(i, j) orders element i
		/// (through a copy) before element j; exchange(i, j) swaps two elements
		/// with everything that goes with them.
		template <class Index, uint32_t StackSize, class WithPivot, class Before, class Exchange>
		void quick_sort(uint32_t size, WithPivot with_pivot, Before before, Exchange exchange) {
			if(size < 2) return;
			Index stack[StackSize];
			uint8_t levels[StackSize / 2];
			const uint32_t limit = level_limit(size);
			int32_t depth = 0;
			stack[0] = 0;
			stack[1] = (Index)size - 1;
			levels[0] = 0;
			while(depth >= 0) {
				Index left = stack[depth + 0];
				Index right = stack[depth + 1];
				if(levels[depth >> 1] > limit) {
					heap_sort(right - left + 1, [&](Index i, Index j) {
						return before(left + i, left + j);
					}, [&](Index i, Index j) {
						exchange(left + i, left + j);
					});
					depth -= 2;
					continue;
				}
				Index l = left;
				Index r = right;
				with_pivot((left + right) >> 1, [&](auto order) {
					while(true) {
						while(r > left && order(r) < 0) r--;
						while(l < right && order(l) > 0) l++;
						if(l < r) {
							exchange(l, r);
							l++;
							r--;
							if(l <= r) continue;
						} else if(l == r) {
							l++;
							r--;
						}
						break;
					}
				});
				split<Index, StackSize>(stack, levels, depth, left, right, l, r);
			}
		}

	} // namespace SortDetail

	/// Sorts size values ascending by compare.
	template <class Type, class Compare, class Index = int, uint32_t StackSize = 512>
	void quickSort(Type *data, uint32_t size, Compare compare) {
		SortDetail::quick_sort<Index, StackSize>(size, [&](Index mid, auto partition) {
			Type value(data[mid]);
			partition([&](Index i) { return compare(value, data[i]); });
		}, [&](Index i, Index j) {
			Type value(data[i]);
			return (compare(value, data[j]) < 0);
		}, [&](Index i, Index j) {
			SortDetail::exchange(data[i], data[j]);
		});
	}

	/// Sorts size keys ascending by compare and moves parameters[i] along with data[i].
	template <class Type, class Parameter, class Compare, class Index = int, uint32_t StackSize = 512>
	void quickSort(Type *data, Parameter *parameters, uint32_t size, Compare compare) {
		SortDetail::quick_sort<Index, StackSize>(size, [&](Index mid, auto partition) {
			Type value(data[mid]);
			partition([&](Index i) { return compare(value, data[i]); });
		}, [&](Index i, Index j) {
			Type value(data[i]);
			return (compare(value, data[j]) < 0);
		}, [&](Index i, Index j) {
			SortDetail::exchange(data[i], data[j]);
			SortDetail::exchange(parameters[i], parameters[j]);
		});
	}

	/// Sorts size records of stride bytes, each a row of Type values, with a
	/// parallel parameter array. compare takes pointers to the first values of
	/// the pivot record and of a record.
	template <class Type, class Parameter, class Compare, class Index = long, uint32_t Stride = 1024, uint32_t StackSize = 512>
	void quickSort(void *data, Parameter *parameters, uint32_t size, uint32_t stride, Compare compare) {
		assert((stride <= Stride) && "quickSort::unsupported stride");
		assert(((stride & (sizeof(Type) - 1)) == 0) && "quickSort(): unsupported stride");
		uint8_t *records = (uint8_t*)data;
		const uint32_t count = stride / (uint32_t)sizeof(Type);
		auto record = [records, stride](Index index) -> Type* {
			return (Type*)(records + (size_t)index * stride);
		};
		// the copy of the pivot, and of the first record of each heap-sort comparison
		Type value[Stride / sizeof(Type)];
		auto copy = [&](Index index) {
			const Type *src = record(index);
			for(uint32_t k = 0; k < count; k++) value[k] = src[k];
		};
		SortDetail::quick_sort<Index, StackSize>(size, [&](Index mid, auto partition) {
			copy(mid);
			partition([&](Index i) { return compare((const Type*)value, (const Type*)record(i)); });
		}, [&](Index i, Index j) {
			copy(i);
			return (compare((const Type*)value, (const Type*)record(j)) < 0);
		}, [&](Index i, Index j) {
			Type *a = record(i);
			Type *b = record(j);
			for(uint32_t k = 0; k < count; k++) SortDetail::exchange(a[k], b[k]);
			SortDetail::exchange(parameters[i], parameters[j]);
		});
	}

} // namespace Norvane
