// Infix expression evaluator: 'Pi05 * 2 - min(1, 2, 3)' and the like, one
// getter per result type, with the built-in names and functions only.
//
// The text is zero-terminated. Integers: the operators of C on 64 bits,
// wrapping, a division by zero gives 0 and a remainder by zero the dividend;
// true and false; abs, sign, min, max, clamp, select, and for the unsigned
// getter npot, log2, sqrt, bitcount, pow, align, udiv. Floats: + - * / and
// the usual functions; a division by zero gives an infinity or NaN. Vectors:
// the float operators per component and the constructor named by type, as in
// "float3(1, 2, 3)". Matrices: products of builders such as translate,
// scale, rotate, perspective and frustum (angles in degrees), inverse and
// transpose.
//
// Every failure throws a String with the message, for example
// "unknown function \"name\"\n" or "invalid expression\n<text>\n".
#pragma once

#include <core/NorvaneString.h>
#include <math/NorvaneMatrix.h>

namespace Norvane {

	namespace Expression {

		NORVANE_API int64_t getScalari64(const char *src);
		NORVANE_API uint64_t getScalaru64(const char *src);
		NORVANE_API float32_t getScalarf32(const char *src);
		NORVANE_API float64_t getScalarf64(const char *src);

		/// type names the vector constructor; null: none.
		NORVANE_API Vector2f getVector2f(const char *src, const char *type);
		NORVANE_API Vector3f getVector3f(const char *src, const char *type);
		NORVANE_API Vector4f getVector4f(const char *src, const char *type);

		NORVANE_API Matrix3x2f getMatrix3x2f(const char *src);
		NORVANE_API Matrix4x4f getMatrix4x4f(const char *src);

	} // namespace Expression

} // namespace Norvane
