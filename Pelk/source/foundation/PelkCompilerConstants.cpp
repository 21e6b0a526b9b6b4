// Compile-time constants: conversions, the folds of SPIR-V and GLSL.std.450
// operations on them, identity tests, and their registration as SPIR-V
// constants deduplicated by type and value.
#include <cmath>
#include <bit>

#include <spirv/unified1/spirv.h>
#include <spirv/unified1/GLSL.std.450.h>

#include <format/PelkParser.h>
#include <math/PelkFloat.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerConstants {

		// double to integer, rounding toward zero and saturating; NaN gives 0
		uint64_t to_u64(double value) {
			// Written as a negated test so that NaN, for which each comparison is false, leaves
			// here with the zeros and negatives. -3.5 gives 0 and 3.9 goes on to the cast and
			// gives 3.
			if(!(value > 0.0)) return 0;
			// The bound is 2^64, which a double holds exactly; UINT64_MAX itself would round up to
			// it. Casting a double outside the integer's range is undefined, so the bound has to
			// be tested before the cast.
			if(value >= 18446744073709551616.0) return UINT64_MAX;
			return (uint64_t)value;
		}
		int64_t to_i64(double value) {
			if(value != value) return 0;
			// 2^63 is the first value above the range, while -2^63 is still inside it. The test
			// below may therefore include its bound: the cast would give INT64_MIN there too.
			if(value >= 9223372036854775808.0) return INT64_MAX;
			if(value <= -9223372036854775808.0) return INT64_MIN;
			return (int64_t)value;
		}

		// wrapping arithmetic in 64 bits
		int64_t wrap_add(int64_t a, int64_t b) { return (int64_t)((uint64_t)a + (uint64_t)b); }
		// Unsigned subtraction wraps modulo 2^64, where overflow of the signed type would be
		// undefined. INT64_MIN minus 1 gives INT64_MAX.
		int64_t wrap_sub(int64_t a, int64_t b) { return (int64_t)((uint64_t)a - (uint64_t)b); }
		int64_t wrap_mul(int64_t a, int64_t b) { return (int64_t)((uint64_t)a * (uint64_t)b); }

		// the bits of a value within the width of the flags, zero- or sign-extended
		uint64_t width_value(uint64_t value, uint64_t flags) {
			// A value without the 16- or 32-bit flag is taken as 64 bits wide and passes through
			// unchanged. At 16 bits 0x1ffff gives 0xffff.
			if(flags & Compiler::Flag16Bit) return value & 0xffffull;
			if(flags & Compiler::Flag32Bit) return value & 0xffffffffull;
			return value;
		}
		// The cast to the narrow signed type drops the high bits, and the return to 64 bits copies
		// the sign down from the top. 0xffff at 16 bits gives -1, where width_value() gives 65535.
		int64_t signed_value(uint64_t value, uint64_t flags) {
			if(flags & Compiler::Flag16Bit) return (int16_t)(uint16_t)value;
			if(flags & Compiler::Flag32Bit) return (int32_t)(uint32_t)value;
			return (int64_t)value;
		}

		// A NaN operand yields the other one, so the result is NaN only when both are. On a tie
		// the first operand is returned, which decides between 0.0 and -0.0.
		double min_value(double a, double b) {
			if(a != a) return b;
			if(b != b) return a;
			return (b < a) ? b : a;
		}
		double max_value(double a, double b) {
			if(a != a) return b;
			if(b != b) return a;
			return (a < b) ? b : a;
		}

		// the literal of a narrowed scalar as the module holds it: the 64 bits, a float's
		// or a half's bits, or an integer in the low 32 bits
		uint64_t get_literal(uint64_t flags, const Compiler::Constant &value) {
			uint64_t raw = value.values[0].u64;
			if(flags & Compiler::Flag64Bit) return raw;
			// Floats of each width are held as doubles, so the value has to become a float before
			// its bits are taken. 1.0 gives 0x3f800000, not half of a double's bits.
			if((flags & Compiler::FlagFloat) && (flags & Compiler::Flag32Bit)) return std::bit_cast<uint32_t>((float)value.values[0].f64);
			if(flags & Compiler::FlagFloat) return (uint16_t)float16_t((float)value.values[0].f64);
			// A negative 16-bit integer was sign-extended by narrow(), so its low word carries the
			// sign as SPIR-V wants it for narrow signed literals: -1 gives 0xffffffff.
			return (uint32_t)raw;
		}

	} // namespace CompilerConstants

	/*****************************************************************************\
	 *
	 * Values
	 *
	\*****************************************************************************/

	Compiler::Constant &Compiler::Constant::operator=(const Constant &c) {
		// Copying from itself would hand values its own buffer as the source.
		if(&c == this) return *this;
		flags = c.flags;
		values.copy(c.values.get(), c.values.size());
		return *this;
	}

	// A constant of one value answers each index with it, which is how scalars combine with
	// vectors in binary(). With several values, or none, an index past the end reads as zero:
	// index 3 of three values gives zero_value().
	Compiler::Constant::Value Compiler::Constant::get_value(uint32_t index) const {
		if(values.size() == 1) return values[0];
		if(index >= values.size()) return zero_value();
		return values[index];
	}

	// The format flags tell which member of the value is meaningful, so they must match what was
	// stored. Flags without a format give 0.0.
	double Compiler::Constant::getf64(uint32_t index) const {
		Value v = get_value(index);
		if(flags & FlagFloat) return v.f64;
		if(flags & FlagUInt) return (double)v.u64;
		if(flags & FlagSInt) return (double)v.i64;
		if(flags & FlagBool) return (v.b32) ? 1.0 : 0.0;
		return 0.0;
	}

	// Floats are converted and saturated, so -2.0 gives 0. Integers are reread as the same 64
	// bits, so a signed -1 gives UINT64_MAX.
	uint64_t Compiler::Constant::getu64(uint32_t index) const {
		Value v = get_value(index);
		if(flags & FlagFloat) return CompilerConstants::to_u64(v.f64);
		if(flags & FlagFormat) return v.u64;
		return 0;
	}

	// An unsigned value above INT64_MAX comes back negative, because its bits are reread rather
	// than clamped. Only floats saturate.
	int64_t Compiler::Constant::geti64(uint32_t index) const {
		Value v = get_value(index);
		if(flags & FlagFloat) return CompilerConstants::to_i64(v.f64);
		if(flags & FlagFormat) return v.i64;
		return 0;
	}

	// A float is compared as a number, so -0.0 is false although its bits are not zero, and NaN is
	// true.
	bool Compiler::Constant::getb32(uint32_t index) const {
		Value v = get_value(index);
		if(flags & FlagFloat) return v.f64 != 0.0;
		if(flags & FlagFormat) return v.u64 != 0;
		return false;
	}

	// Values are converted to the format of this constant as they are added: 2.7 appended to a
	// signed integer constant is stored as 2. The range is checked in 64 bits, where index + size
	// can't wrap.
	void Compiler::Constant::append(const Constant &c, uint32_t index, uint32_t size) {
		PELK_ASSERT((uint64_t)index + size <= c.size(), "Compiler::Constant::append(): invalid range");
		// A constant without flags takes those of the first one appended. Later ones are converted
		// to that format.
		if(flags == 0) flags = c.flags;
		// A size of 0 means everything from index to the end, not an empty range.
		uint32_t end = (size == 0) ? c.size() : index + size;
		for(uint32_t i = index; i < end; i++) {
			Value v;
			if(flags & FlagFloat) v.f64 = c.getf64(i);
			else if(flags & FlagUInt) v.u64 = c.getu64(i);
			else if(flags & FlagSInt) v.i64 = c.geti64(i);
			else if(flags & FlagBits) v.b32 = (c.getb32(i)) ? 1 : 0;
			else v = c.values[i];
			values.append(v);
		}
	}

	// Only the first value is repeated and any others are dropped, so this suits constants of one
	// value. The flags are kept as they are, even where they describe another number of
	// components.
	Compiler::Constant Compiler::Constant::expand(uint32_t size) const {
		PELK_ASSERT(values.size() > 0, "Compiler::Constant::expand(): empty constant");
		Constant ret(flags, size);
		for(uint32_t i = 0; i < size; i++) ret.values[i] = values[0];
		return ret;
	}

	// Picks values in the order of the indices, repeats included: indices 2, 0 of (5, 6, 7) give
	// (7, 5). Each index must lie below the number of values, since this does not go through
	// get_value() and its spreading of a single value.
	Compiler::Constant Compiler::Constant::extract(const Array<uint32_t> &indices) const {
		Constant ret(flags, indices.size());
		for(uint32_t i = 0; i < indices.size(); i++) ret.values[i] = values[indices[i]];
		return ret;
	}

	// Booleans and constants without a number format have no negative and give an empty constant,
	// the same answer the folds give for what they can't do.
	Compiler::Constant Compiler::Constant::negate() const {
		Constant ret(*this);
		if(flags & FlagFloat) {
			// Flipping the sign bit of the double turns 0.0 into -0.0, which a subtraction from
			// zero would not.
			for(Value &v : ret.values) v.u64 ^= 0x8000000000000000ull;
		} else if(flags & FlagInteger) {
			// Two's complement in the full 64 bits. For a 32-bit unsigned 1 this leaves the high
			// word set until narrow() cuts it off.
			for(Value &v : ret.values) v.u64 = 0 - v.u64;
		} else {
			return Constant();
		}
		return ret;
	}

	// Brings values computed in 64 bits back to the width in the flags, so that a fold ends with
	// what the device type can hold. The folds don't do this themselves; convert_constant(),
	// add_constant() and add_spec_constant() do.
	Compiler::Constant Compiler::Constant::narrow() const {
		Constant ret(*this);
		if(flags & FlagFloat) {
			if(flags & Flag64Bit) return ret;
			for(Value &v : ret.values) {
				// The trip through float rounds the value but leaves it stored as a double, so 0.1
				// becomes about 0.1000000015.
				if(flags & Flag32Bit) v.f64 = (double)(float)v.f64;
				else if(flags & Flag16Bit) v.f64 = (double)float16_t((float)v.f64).get();
			}
		} else if(flags & FlagInteger) {
			uint32_t bits = 64;
			if(flags & Flag64Bit) bits = 64;
			else if(flags & Flag32Bit) bits = 32;
			else if(flags & Flag16Bit) bits = 16;
			// Leaving here for 64 bits also keeps the shift below under 64, as a shift by the full
			// width is undefined.
			if(bits == 64) return ret;
			bool sign = (flags & FlagUInt) == 0;
			for(Value &v : ret.values) {
				// With 16 bits the mask is 0xffff: 70000 becomes 4464. A signed 40000 is 0x9c40
				// with its top bit set, so the high bits are filled and it becomes -25536.
				uint64_t mask = (1ull << bits) - 1;
				uint64_t value = v.u64 & mask;
				if(sign && (value >> (bits - 1))) value |= ~mask;
				v.u64 = value;
			}
		} else if(flags & FlagBool) {
			// Each true value becomes 1, so that equal booleans also have equal bits in the keys
			// of add_constant().
			for(Value &v : ret.values) v.b32 = (v.b32 != 0) ? 1 : 0;
		}
		return ret;
	}

	// Changes format, component count and width in that order. The array flag is left off while
	// the values are converted and put back with the full flags. An integer 3 converted to a
	// three-component float vector becomes (3.0, 3.0, 3.0).
	Compiler::Constant Compiler::convert_constant(const Constant &value, uint64_t flags) {
		Constant ret(flags & ~(uint64_t)FlagArray, 0);
		ret.append(value, 0, 0);
		uint32_t n = get_type_components(flags);
		// Only a single value is spread. Any other count is kept as it is, even if it differs from
		// the components of the type.
		if(n > 1 && ret.size() == 1) ret = ret.expand(n);
		ret.flags = flags;
		return ret.narrow();
	}

	// Compares bits, not numbers: 0.0 and -0.0 differ, while two NaNs of the same bits are equal.
	// An empty constant and one of a single value are uniform.
	bool Compiler::Constant::is_uniform() const {
		for(uint32_t i = 1; i < values.size(); i++) {
			if(values[i].u64 != values[0].u64) return false;
		}
		return true;
	}

	/*****************************************************************************\
	 *
	 * Folding
	 *
	\*****************************************************************************/

	Compiler::Constant Compiler::Constant::unary(uint32_t opcode, uint32_t index) const {
		// The result starts with the flags and size of the operand. An opcode or instruction not
		// listed gives an empty constant, which tells the caller that nothing was folded.
		Constant ret(flags, size());
		uint32_t n = size();
		if(opcode == SpvOpExtInst) {
			// Normalizing needs the length of the whole vector, so it can't go through the table
			// of per-component functions below.
			if(index == GLSLstd450Normalize) {
				double sum = 0.0;
				for(uint32_t i = 0; i < n; i++) sum = std::fma(getf64(i), getf64(i), sum);
				// A zero vector gets the factor 0 and stays zero instead of turning into NaN. For
				// (3, 4) the sum is 25 and the factor 0.2, which gives (0.6, 0.8).
				double factor = (sum > 0.0) ? 1.0 / std::sqrt(sum) : 0.0;
				for(uint32_t i = 0; i < n; i++) ret.setf64(i, getf64(i) * factor);
				if(n == 0) ret.flags |= FlagFloat;
				return ret;
			}
			if(index == GLSLstd450SAbs) {
				for(uint32_t i = 0; i < n; i++) {
					int64_t v = geti64(i);
					// Negating through unsigned avoids signed overflow: INT64_MIN comes back as
					// itself.
					ret.seti64(i, (v < 0) ? (int64_t)(0 - (uint64_t)v) : v);
				}
				return ret;
			}
			// Lambdas without captures convert to plain function pointers, and they settle which
			// overload of the overloaded math functions is meant.
			double (*function)(double) = nullptr;
			switch(index) {
				case GLSLstd450FAbs: function = [](double v) { return std::fabs(v); }; break;
				case GLSLstd450Floor: function = [](double v) { return std::floor(v); }; break;
				case GLSLstd450Ceil: function = [](double v) { return std::ceil(v); }; break;
				case GLSLstd450Radians: function = [](double v) { return v * 0.01745329238474369; }; break;
				case GLSLstd450Degrees: function = [](double v) { return v * 57.295780181884766; }; break;
				case GLSLstd450Sin: function = [](double v) { return std::sin(v); }; break;
				case GLSLstd450Cos: function = [](double v) { return std::cos(v); }; break;
				case GLSLstd450Tan: function = [](double v) { return std::tan(v); }; break;
				case GLSLstd450Asin: function = [](double v) { return std::asin(v); }; break;
				case GLSLstd450Acos: function = [](double v) { return std::acos(v); }; break;
				case GLSLstd450Atan: function = [](double v) { return std::atan(v); }; break;
				case GLSLstd450Sinh: function = [](double v) { return std::sinh(v); }; break;
				case GLSLstd450Cosh: function = [](double v) { return std::cosh(v); }; break;
				case GLSLstd450Tanh: function = [](double v) { return std::tanh(v); }; break;
				case GLSLstd450Asinh: function = [](double v) { return std::asinh(v); }; break;
				case GLSLstd450Acosh: function = [](double v) { return std::acosh(v); }; break;
				case GLSLstd450Atanh: function = [](double v) { return std::atanh(v); }; break;
				case GLSLstd450Exp: function = [](double v) { return std::exp(v); }; break;
				case GLSLstd450Log: function = [](double v) { return std::log(v); }; break;
				case GLSLstd450Exp2: function = [](double v) { return std::exp2(v); }; break;
				case GLSLstd450Log2: function = [](double v) { return std::log2(v); }; break;
				case GLSLstd450Sqrt: function = [](double v) { return std::sqrt(v); }; break;
				case GLSLstd450InverseSqrt: function = [](double v) { return 1.0 / std::sqrt(v); }; break;
				default: return Constant();
			}
			// Evaluated in double whatever the width of the constant; rounding to that width is
			// left to narrow().
			for(uint32_t i = 0; i < n; i++) ret.setf64(i, function(getf64(i)));
			return ret;
		}
		for(uint32_t i = 0; i < n; i++) {
			Value v = get_value(i);
			switch(opcode) {
				case SpvOpConvertFToU: ret.setu64(i, CompilerConstants::to_u64(getf64(i))); break;
				case SpvOpConvertFToS: ret.seti64(i, CompilerConstants::to_i64(getf64(i))); break;
				case SpvOpConvertSToF: ret.setf64(i, (double)geti64(i)); break;
				case SpvOpConvertUToF: ret.setf64(i, (double)getu64(i)); break;
				// Copied without a change of width, because the flags of the result are still
				// those of the operand here.
				case SpvOpUConvert: case SpvOpSConvert: case SpvOpFConvert: case SpvOpBitcast: ret.values[i] = v; break;
				case SpvOpSNegate: ret.seti64(i, (int64_t)(0 - (uint64_t)geti64(i))); break;
				case SpvOpFNegate: ret.setf64(i, -getf64(i)); break;
				case SpvOpLogicalNot: ret.values[i].u64 = (v.u64 == 0) ? 1 : 0; break;
				// All 64 bits are flipped, beyond the width of the type. narrow() turns the result
				// for a 32-bit 0 into 0xffffffff if unsigned, or -1 if signed.
				case SpvOpNot: ret.values[i].u64 = ~v.u64; break;
				default: return Constant();
			}
		}
		return ret;
	}

	Compiler::Constant Compiler::Constant::binary(uint32_t opcode, const Constant &c, uint32_t index) const {
		using namespace CompilerConstants;
		// The longer operand sets the size. A shorter one of a single value is repeated by
		// get_value(), so a vector of three plus a scalar gives three sums.
		uint32_t n = (size() > c.size()) ? size() : c.size();
		Constant ret(flags | c.flags, n);
		for(uint32_t i = 0; i < n; i++) {
			switch(opcode) {
				case SpvOpIAdd: ret.seti64(i, wrap_add(geti64(i), c.geti64(i))); break;
				case SpvOpISub: ret.seti64(i, wrap_sub(geti64(i), c.geti64(i))); break;
				case SpvOpIMul: ret.seti64(i, wrap_mul(geti64(i), c.geti64(i))); break;
				case SpvOpFAdd: ret.setf64(i, getf64(i) + c.getf64(i)); break;
				case SpvOpFSub: ret.setf64(i, getf64(i) - c.getf64(i)); break;
				case SpvOpFMul: ret.setf64(i, getf64(i) * c.getf64(i)); break;
				case SpvOpFDiv: ret.setf64(i, getf64(i) / c.getf64(i)); break;
				case SpvOpUDiv: {
					uint64_t b = c.getu64(i);
					// Dividing by zero would trap in the compiler itself, so the fold answers 0.
					// SPIR-V leaves that result undefined.
					ret.setu64(i, (b == 0) ? 0 : getu64(i) / b);
					break;
				}
				case SpvOpSDiv: {
					int64_t a = geti64(i), b = c.geti64(i);
					// INT64_MIN / -1 overflows and can trap, so division by -1 is done as a
					// wrapping negation. Other quotients are cut toward zero: -7 / 2 gives -3.
					ret.seti64(i, (b == 0) ? 0 : (b == -1) ? (int64_t)(0 - (uint64_t)a) : a / b);
					break;
				}
				case SpvOpUMod: {
					uint64_t a = getu64(i), b = c.getu64(i);
					// The remainder by zero is the dividend, again to keep the host from trapping.
					ret.setu64(i, (b == 0) ? a : a % b);
					break;
				}
				case SpvOpSMod: {
					int64_t a = geti64(i), b = c.geti64(i);
					ret.seti64(i, (b == 0) ? a : (b == -1) ? 0 : a % b);
					break;
				}
				case SpvOpFMod: ret.setf64(i, std::fmod(getf64(i), c.getf64(i))); break;
				// The scalar is read at index 0 for each component, so only the left operand is
				// walked.
				case SpvOpVectorTimesScalar: case SpvOpMatrixTimesScalar: ret.setf64(i, getf64(i) * c.getf64(0)); break;
				case SpvOpLogicalOr: ret.seti64(i, (geti64(i) != 0) ? 1 : (c.geti64(i) != 0) ? 1 : 0); break;
				case SpvOpLogicalAnd: ret.seti64(i, (geti64(i) == 0) ? 0 : (c.geti64(i) != 0) ? 1 : 0); break;
				// A negative 32-bit value is sign-extended in its slot, and without the mask its
				// high ones would shift down into the result. -8 >> 1 becomes 0xfffffff8 >> 1 =
				// 0x7ffffffc. The count is cut to 0..63 because larger shifts are undefined.
				case SpvOpShiftRightLogical: ret.seti64(i, (int64_t)(CompilerConstants::width_value(getu64(i), flags) >> (c.geti64(i) & 63))); break;
				// The sign is taken from the top bit of the type's width, even if the value was
				// stored zero-extended: 0xfffffff8 at 32 bits is -8, and shifted by 1 gives -4.
				case SpvOpShiftRightArithmetic: ret.seti64(i, CompilerConstants::signed_value(getu64(i), flags) >> (c.geti64(i) & 63)); break;
				// Shifting as unsigned keeps negative operands defined. Bits pushed past the width
				// remain until narrow() removes them.
				case SpvOpShiftLeftLogical: ret.seti64(i, (int64_t)((uint64_t)geti64(i) << (c.geti64(i) & 63))); break;
				case SpvOpBitwiseOr: ret.seti64(i, geti64(i) | c.geti64(i)); break;
				case SpvOpBitwiseXor: ret.seti64(i, geti64(i) ^ c.geti64(i)); break;
				case SpvOpBitwiseAnd: ret.seti64(i, geti64(i) & c.geti64(i)); break;
				case SpvOpExtInst:
					if(index == GLSLstd450Atan2) ret.setf64(i, std::atan2(getf64(i), c.getf64(i)));
					else if(index == GLSLstd450Pow) ret.setf64(i, std::pow(getf64(i), c.getf64(i)));
					else if(index == GLSLstd450FMin) ret.setf64(i, min_value(getf64(i), c.getf64(i)));
					else if(index == GLSLstd450FMax) ret.setf64(i, max_value(getf64(i), c.getf64(i)));
					else return Constant();
					break;
				default: return Constant();
			}
		}
		return ret;
	}

	/*****************************************************************************\
	 *
	 * Identities
	 *
	\*****************************************************************************/

	uint32_t Compiler::Constant::get_redundant_value(uint32_t opcode) const {
		// Tells whether this operand alone decides the result, as 0 does for a product, and
		// returns that result, or Maxu32 if it doesn't. Only the first value is examined, so for
		// several values the answer holds only if is_uniform() does.
		PELK_ASSERT(values.size() > 0, "Compiler::Constant::get_redundant_value(): empty constant");
		uint64_t raw = values[0].u64;
		switch(opcode) {
			case SpvOpIMul: case SpvOpBitwiseAnd: case SpvOpLogicalAnd: return (raw == 0) ? 0 : Maxu32;
			case SpvOpFMul: return (getf64(0) == 0.0) ? 0 : Maxu32;
			case SpvOpLogicalOr: return (raw != 0) ? 1 : Maxu32;
			default: return Maxu32;
		}
	}

	// True if the operation with this constant on the left returns its right operand unchanged.
	// Subtraction, division and shifts are absent because 0 - x and 1 / x are not x. As above,
	// only the first value is tested.
	bool Compiler::Constant::is_left_redundant(uint32_t opcode) const {
		PELK_ASSERT(values.size() > 0, "Compiler::Constant::is_left_redundant(): empty constant");
		uint64_t raw = values[0].u64;
		switch(opcode) {
			case SpvOpIAdd: case SpvOpLogicalOr: case SpvOpBitwiseOr: return raw == 0;
			case SpvOpFAdd: return getf64(0) == 0.0;
			case SpvOpIMul: return raw == 1;
			case SpvOpFMul: return getf64(0) == 1.0;
			case SpvOpLogicalAnd: return raw != 0;
			default: return false;
		}
	}

	// The counterpart for a constant on the right, where x - 0, x / 1 and shifts by 0 leave x as
	// well.
	bool Compiler::Constant::is_right_redundant(uint32_t opcode) const {
		PELK_ASSERT(values.size() > 0, "Compiler::Constant::is_right_redundant(): empty constant");
		uint64_t raw = values[0].u64;
		switch(opcode) {
			case SpvOpIAdd: case SpvOpISub: case SpvOpLogicalOr: case SpvOpShiftRightLogical: case SpvOpShiftRightArithmetic: case SpvOpShiftLeftLogical: case SpvOpBitwiseOr: return raw == 0;
			case SpvOpFAdd: case SpvOpFSub: return getf64(0) == 0.0;
			case SpvOpIMul: case SpvOpUDiv: case SpvOpSDiv: return raw == 1;
			case SpvOpFMul: case SpvOpFDiv: return getf64(0) == 1.0;
			case SpvOpLogicalAnd: return raw != 0;
			default: return false;
		}
	}

	/*****************************************************************************\
	 *
	 * Registration
	 *
	\*****************************************************************************/

	uint32_t Compiler::add_constant(const char *type, uint64_t value) {
		return add_constant(String(type), value);
	}

	// The number goes into the slot as raw bits. For a float type it must therefore be the bits of
	// a double: a plain 1 would be read as a tiny denormal and round to 0 in a 32-bit float.
	uint32_t Compiler::add_constant(const String &type, uint64_t value) {
		Constant constant(1);
		constant.values[0].u64 = value;
		return add_constant(type, constant);
	}

	uint32_t Compiler::add_constant(const String &type, const Constant &value) {
		uint32_t type_id = add_type(type, Maxu32, nullptr);
		uint64_t flags = get_target_flags(type_id);
		uint32_t n = get_type_components(flags);
		// values are stored as the module holds them: rounded and wrapped to the width
		Constant stored(value);
		// The type's flags replace those of the value without converting it, so the caller must
		// already hold the values in the type's format, for instance through convert_constant().
		stored.flags = flags;
		stored = stored.narrow();

		// The key is the type name and the bits of each narrowed value, so values that round to
		// the same float share one id, while 0.0 and -0.0 get two.
		String key = type + "_const";
		for(uint32_t i = 0; i < stored.size(); i++) {
			key.append('_');
			String::fromu64(key, stored.values[i].u64);
		}
		auto found = type_targets.find(key);
		if(found) return found->data;

		Array<uint32_t> constituents;
		uint32_t count = value.size();
		if(flags & FlagTensor) {
			if(count != 1) Parser::error("can't add %sx%u constant\n", type.get(), count);
			uint32_t id = add_constant(String(get_type_name(flags & ~(uint64_t)FlagTensor)), value);
			constituents.append(id);
			stored = stored.expand(n);
		} else if(flags & FlagMatrix) {
			uint64_t column_flags = flags & ~(uint64_t)(FlagMatrix | FlagArray);
			uint32_t c = get_type_components(column_flags);
			String column = String(get_type_name(column_flags));
			if(count == 1) {
				// One value fills the whole matrix, not just its diagonal. A matrix of 16
				// components with columns of 4 names the same column id four times.
				uint32_t id = add_constant(column, value);
				for(uint32_t k = 0; k < n / c; k++) constituents.append(id);
				stored = stored.expand(n);
			} else if(count == n) {
				// Values are read column by column: with columns of 4, k = 2 takes values 8 to 11.
				for(uint32_t k = 0; k < n / c; k++) constituents.append(add_constant(column, Constant(value, k * c, c)));
			} else {
				Parser::error((count > n) ? "too many arguments for %s\n" : "not enough arguments for %s\n", type.get());
			}
		} else if(flags & FlagVector) {
			String scalar = String(get_type_name(flags & ~(uint64_t)(FlagVector | FlagArray | FlagComposite)));
			if(count == 1 && !(flags & FlagArray)) {
				uint32_t id = add_constant(scalar, value);
				for(uint32_t i = 0; i < n; i++) constituents.append(id);
				stored = stored.expand(n);
			} else if(count == n && !(flags & FlagArray)) {
				for(uint32_t i = 0; i < n; i++) constituents.append(add_constant(scalar, Constant(value, i)));
			} else if((flags & FlagArray) && count > n && count % n == 0) {
				String element = String(get_type_name(flags & ~(uint64_t)FlagArray));
				// An array of vectors is cut into runs of n values: six values for three-component
				// vectors make two elements, from 0 and from 3.
				for(uint32_t k = 0; k < count / n; k++) constituents.append(add_constant(element, Constant(value, k * n, n)));
			} else {
				Parser::error((count > n) ? "too many arguments for %s\n" : "not enough arguments for %s\n", type.get());
			}
		} else {
			if(!(flags & FlagScalar)) Parser::error("can't add %sx%u constant\n", type.get(), count);
			if(count != 1) {
				if(!(flags & FlagArray) || count == 0) Parser::error("can't add %sx%u constant\n", type.get(), count);
				String element = String(get_type_name(flags & ~(uint64_t)FlagArray));
				for(uint32_t i = 0; i < count; i++) constituents.append(add_constant(element, Constant(value, i)));
			}
		}

		// The id is taken only after the parts were registered by the recursive calls. Their
		// opcodes thus stand before the composite that names them, as SPIR-V requires.
		uint32_t id = num_targets++;
		if(constituents) {
			add_opcode(SpvOpConstantComposite, { type_id, id }, constituents);
		} else if(flags & FlagBool) {
			// SPIR-V has no literal for booleans; true and false are opcodes of their own.
			add_opcode((stored.values[0].u64) ? SpvOpConstantTrue : SpvOpConstantFalse, { type_id, id });
		} else {
			uint64_t literal = CompilerConstants::get_literal(flags, stored);
			// A 64-bit literal takes two words, the low one first.
			if(flags & Flag64Bit) add_opcode(SpvOpConstant, { type_id, id, (uint32_t)literal, (uint32_t)(literal >> 32) });
			else add_opcode(SpvOpConstant, { type_id, id, (uint32_t)literal });
		}
		stored.flags = flags;
		// Kept with the single value already spread, so a lookup by id finds a value for each
		// component of a vector or matrix.
		constants.append(id, stored);
		type_targets.append(key, id);
		add_target(id, type_id, flags, Maxu32);
		return id;
	}

	// The id comes from the caller, since the variable declared with constant_id is itself the
	// constant. Only a scalar with one value is accepted; booleans have opcodes of their own here
	// too.
	void Compiler::add_spec_constant(uint32_t id, uint32_t type, const Constant &value) {
		uint64_t flags = get_target_flags(type);
		if(!(flags & FlagScalar) || !(flags & FlagFormat) || (flags & (FlagArray | FlagVector | FlagMatrix)) || value.size() != 1) {
			Parser::error("can't add %sx%u specialization constant\n", get_type_name(flags).get(), value.size());
		}
		Constant stored(value);
		stored.flags = flags;
		stored = stored.narrow();
		// not registered as a constant: its value is the device's, so nothing folds it
		if(flags & FlagBool) {
			add_opcode((stored.values[0].u64) ? SpvOpSpecConstantTrue : SpvOpSpecConstantFalse, { type, id });
		} else {
			uint64_t literal = CompilerConstants::get_literal(flags, stored);
			if(flags & Flag64Bit) add_opcode(SpvOpSpecConstant, { type, id, (uint32_t)literal, (uint32_t)(literal >> 32) });
			else add_opcode(SpvOpSpecConstant, { type, id, (uint32_t)literal });
		}
		add_target(id, type, flags, Maxu32);
	}

} // namespace Pelk
