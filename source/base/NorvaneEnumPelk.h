// The check that a public enumeration and its twin in the implementation give
// every enumerator the same value, so that a cast between the layers keeps
// its meaning: a table of enumerator names, compared value by value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Norvane {

	namespace EnumPelk {

		template <class... Type> constexpr std::array<uint64_t, sizeof...(Type)> values(Type... value) { return { (uint64_t)value... }; }

		/// Index of the first enumerator whose values differ; -1 when none does.
		template <size_t Size> constexpr int32_t first_difference(const std::array<uint64_t, Size> &a, const std::array<uint64_t, Size> &b) {
			for(size_t i = 0; i < Size; i++) {
				if(a[i] != b[i]) return (int32_t)i;
			}
			return -1;
		}

		/// Carries the index into the compiler's message ("FirstDifference<2>::none").
		template <int32_t Index> struct FirstDifference {
			static constexpr bool none = (Index < 0);
		};

	} // namespace EnumPelk

} // namespace Norvane

/// Every listed enumerator has the same value in PUBLIC and IMPL, and both
/// enumerations the same size; the failed assertion names the index in the
/// list of the first enumerator that differs. A name missing from one layer
/// fails too.
#define NORVANE_SAME_ENUM(PUBLIC, IMPL, ...) \
	static_assert(sizeof(PUBLIC) == sizeof(IMPL), #PUBLIC ": the layers' types differ in size"); \
	static_assert(::Norvane::EnumPelk::FirstDifference<::Norvane::EnumPelk::first_difference( \
		[] { using enum PUBLIC; return ::Norvane::EnumPelk::values(__VA_ARGS__); }(), \
		[] { using enum IMPL; return ::Norvane::EnumPelk::values(__VA_ARGS__); }())>::none, #PUBLIC ": a value differs between the layers")
