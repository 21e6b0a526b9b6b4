// Type-list helpers of the callables of both layers.
#pragma once

#include "NorvaneBase.h"

namespace Norvane {

	/// Filler of a parameter position past the end of a signature; carries no data.
	struct TypeListEnd { };

	/// A list of types.
	template <class... Types> struct TypeList {
		static constexpr uint32_t Size = sizeof...(Types);
	};

	/// The type at index Num of a list, or TypeListEnd past its end.
	template <class List, uint32_t Num> struct TypeListAt {
		using Type = TypeListEnd;
	};
	template <class Head, class... Tail> struct TypeListAt<TypeList<Head, Tail...>, 0> {
		using Type = Head;
	};
	template <class Head, class... Tail, uint32_t Num> struct TypeListAt<TypeList<Head, Tail...>, Num> {
		using Type = typename TypeListAt<TypeList<Tail...>, Num - 1>::Type;
	};

} // namespace Norvane
