// Conversions of the math values between the layers. Both layers share each
// type's layout, so a value converts by copying its bits.
#pragma once

#include <bit>

#include <math/NorvaneQuaternion.h>
#include <math/PelkQuaternion.h>

namespace Norvane {

	namespace MathPelk {

		// Moves math values between the public and the Pelk layer by bit copy. The Layer trait
		// maps a type of either layer to its twin, and PL() and NR() use it to choose the result
		// type of std::bit_cast. The macro asserts this layout check for a pair before it
		// registers the two mappings.
		template <class Public, class Pelk> constexpr bool same_layout() {
			return sizeof(Public) == sizeof(Pelk) && alignof(Public) == alignof(Pelk) && std::is_trivially_copyable_v<Public> && std::is_trivially_copyable_v<Pelk>;
		}
		#define NORVANE_SAME_LAYOUT(TYPE) \
			static_assert(same_layout<Norvane::TYPE, Pelk::TYPE>()); \
			template <> struct Layer<Norvane::TYPE> { using Type = Pelk::TYPE; }; \
			template <> struct Layer<Pelk::TYPE> { using Type = Norvane::TYPE; };

		// Left undefined for the general case, so a type without a registered pair fails to
		// compile in PL() and NR().
		template <class Type> struct Layer;
		NORVANE_SAME_LAYOUT(Vector2f) NORVANE_SAME_LAYOUT(Vector2d)
		NORVANE_SAME_LAYOUT(Vector3f) NORVANE_SAME_LAYOUT(Vector3d)
		NORVANE_SAME_LAYOUT(Vector4f) NORVANE_SAME_LAYOUT(Vector4d)
		NORVANE_SAME_LAYOUT(Matrix3x2f) NORVANE_SAME_LAYOUT(Matrix3x2d)
		NORVANE_SAME_LAYOUT(Matrix4x3f) NORVANE_SAME_LAYOUT(Matrix4x3d)
		NORVANE_SAME_LAYOUT(Matrix4x4f) NORVANE_SAME_LAYOUT(Matrix4x4d)
		NORVANE_SAME_LAYOUT(Quaternionf) NORVANE_SAME_LAYOUT(Quaterniond)
		#undef NORVANE_SAME_LAYOUT

		static_assert(offsetof(Norvane::Vector4f, w) == offsetof(Pelk::Vector4f, w));
		// Equal size doesn't prove equal member order, so the offsets of a few members are
		// compared as well.
		static_assert(offsetof(Norvane::Matrix3x2f, m12) == offsetof(Pelk::Matrix3x2f, m12));
		static_assert(offsetof(Norvane::Matrix4x3f, row_2) == offsetof(Pelk::Matrix4x3f, row_2));
		static_assert(offsetof(Norvane::Matrix4x4f, m32) == offsetof(Pelk::Matrix4x4f, m32));
		static_assert(offsetof(Norvane::Quaternionf, w) == offsetof(Pelk::Quaternionf, w));

	} // namespace MathPelk

	/// the value of the other layer
	template <class Type> inline typename MathPelk::Layer<Type>::Type PL(const Type &value) { return std::bit_cast<typename MathPelk::Layer<Type>::Type>(value); }
	// Same body as PL(): the argument's type picks the direction, so the name is a hint to the
	// reader.
	template <class Type> inline typename MathPelk::Layer<Type>::Type NR(const Type &value) { return std::bit_cast<typename MathPelk::Layer<Type>::Type>(value); }

} // namespace Norvane
