// Expression text of any bytes for one scalar getter (chosen at build time by
// NORVANE_FUZZ_TYPE), without and with a scope of one variable and one
// function. Refused text raises a String; nothing else may escape.
#include <cstdint>
#include <string>
#include <type_traits>

#include <utils/PelkExpression.h>

#include "FuzzLog.h"

namespace {

	using Type = NORVANE_FUZZ_TYPE;

	// integers wrap instead of overflowing, as the getters' own operators do
	template <class T> T add(T a, T b) {
		if constexpr(std::is_integral_v<T>) return (T)((std::make_unsigned_t<T>)a + (std::make_unsigned_t<T>)b);
		else return a + b;
	}

	class Names : public Pelk::Expression::Scope<Type> {
	public:
		bool hasVariable(const Pelk::String &name) override { return (name == "x"); }
		Type getVariable(const Pelk::String &) override { return Type(3); }
		bool hasFunction(const Pelk::String &name) override { return (name == "sum"); }
		Type getFunction(const Pelk::String &, Pelk::Array<Type> &arguments) override {
			Type ret = Type(0);
			for(const Type &argument : arguments) ret = add(ret, argument);
			return ret;
		}
	};

	using Pelk::Expression::Scope;
	[[maybe_unused]] int64_t evaluate(const char *text, Scope<int64_t> *scope) { return Pelk::Expression::getScalari64(text, scope); }
	[[maybe_unused]] uint64_t evaluate(const char *text, Scope<uint64_t> *scope) { return Pelk::Expression::getScalaru64(text, scope); }
	[[maybe_unused]] float evaluate(const char *text, Scope<float> *scope) { return Pelk::Expression::getScalarf32(text, scope); }
	[[maybe_unused]] double evaluate(const char *text, Scope<double> *scope) { return Pelk::Expression::getScalarf64(text, scope); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	std::string text((const char*)data, size);
	Names names;
	for(Names *s : { (Names*)nullptr, &names }) {
		try {
			volatile Type value = evaluate(text.c_str(), s);
			(void)value;
		} catch(const Pelk::String &) {
		}
	}
	return 0;
}
