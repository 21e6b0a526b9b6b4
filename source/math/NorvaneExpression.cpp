// Public expression getters: the implementation getters without scopes; a
// raised message comes back as a public String.
#include <math/NorvaneExpression.h>

#include <format/NorvaneParserPelk.h>
#include <math/NorvaneMathPelk.h>
#include <utils/PelkExpression.h>

namespace Norvane {

	namespace Expression {

		using ParserPelk::forward;
		namespace Impl = Pelk::Expression;

		// The call is wrapped in a lambda so that it runs inside forward(), which can then turn a
		// raised message into a public String; called directly, it would raise before forward()
		// was entered. The nullptr stands for the scopes.
		int64_t getScalari64(const char *src) { return forward([&] { return Impl::getScalari64(src, nullptr); }); }
		uint64_t getScalaru64(const char *src) { return forward([&] { return Impl::getScalaru64(src, nullptr); }); }
		float32_t getScalarf32(const char *src) { return forward([&] { return Impl::getScalarf32(src, nullptr); }); }
		float64_t getScalarf64(const char *src) { return forward([&] { return Impl::getScalarf64(src, nullptr); }); }

		// NR() converts the implementation's vector to the public one inside the lambda, so
		// forward() already returns the public type. The scalars above need no such step.
		Vector2f getVector2f(const char *src, const char *type) { return forward([&] { return NR(Impl::getVector2f(src, type, nullptr, nullptr)); }); }
		Vector3f getVector3f(const char *src, const char *type) { return forward([&] { return NR(Impl::getVector3f(src, type, nullptr, nullptr)); }); }
		Vector4f getVector4f(const char *src, const char *type) { return forward([&] { return NR(Impl::getVector4f(src, type, nullptr, nullptr)); }); }

		// Matrices are converted like the vectors but take no type argument.
		Matrix3x2f getMatrix3x2f(const char *src) { return forward([&] { return NR(Impl::getMatrix3x2f(src, nullptr, nullptr)); }); }
		Matrix4x4f getMatrix4x4f(const char *src) { return forward([&] { return NR(Impl::getMatrix4x4f(src, nullptr, nullptr)); }); }

	} // namespace Expression

} // namespace Norvane
