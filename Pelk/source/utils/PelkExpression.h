// Infix expression evaluator over 64-bit integers, floats, float vectors and
// matrices.
//
// Each getter reads its text once from left to right into a postfix program
// of constants and operators (names and calls are resolved while reading, the
// arguments of a call by nested calls of the getter on their texts) and runs
// the program on a value stack. A scope, when given, supplies the names that
// are not built in. Failures raise the message as a String through
// Parser::error; nothing is logged and no program survives the call.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkString.h>
#include <math/PelkMatrix.h>

namespace Pelk {

	namespace Expression {

		enum Opcode : uint32_t {
			OpcodeUnknown = 0,
			OpcodeParentheses,
			OpcodeConstant,
			OpcodeNegate,
			OpcodeBitwiseNot,
			OpcodeMul,
			OpcodeDiv,
			OpcodeMod,
			OpcodeAdd,
			OpcodeSub,
			OpcodeShiftLeft,
			OpcodeShiftRight,
			OpcodeLessThan,
			OpcodeGreaterThan,
			OpcodeLessEqual,
			OpcodeGreaterEqual,
			OpcodeEqual,
			OpcodeNotEqual,
			OpcodeBitwiseAnd,
			OpcodeBitwiseXor,
			OpcodeBitwiseOr,
			OpcodeLogicalAnd,
			OpcodeLogicalOr,
			NumOpcodes,
		};

		/// Priority of each opcode; higher binds tighter.
		extern const uint8_t priorities[NumOpcodes];
		/// Name of each opcode in messages.
		extern const char *const names[NumOpcodes];

		/// One entry of the program or of the operator stack; value is read
		/// for OpcodeConstant only.
		template <class Type> struct Code {
			Code() = default;
			explicit Code(Opcode code) : code(code), value() {}
			Code(Opcode code, const Type &value) : code(code), value(value) {}

			Opcode code = OpcodeUnknown;
			Type value;
		};

		/// Names and functions the caller supplies. getVariable and getFunction
		/// are called only after hasVariable or hasFunction said yes for the name;
		/// the arguments are evaluated, in text order.
		template <class Type> class Scope {
		public:
			virtual ~Scope() {}
			virtual bool hasVariable(const String &name) = 0;
			virtual Type getVariable(const String &name) = 0;
			virtual bool hasFunction(const String &name) = 0;
			virtual Type getFunction(const String &name, Array<Type> &arguments) = 0;
		};

		/// Nested calls a text may hold: each costs one nested evaluation on the
		/// machine stack, and matrix evaluations have the largest frames.
		constexpr uint32_t MaxDepth = 256;
		constexpr uint32_t MaxMatrixDepth = 64;

		// src is zero-terminated; every scope may be null

		int64_t getScalari64(const char *src, Scope<int64_t> *scalar = nullptr);
		uint64_t getScalaru64(const char *src, Scope<uint64_t> *scalar = nullptr);
		float32_t getScalarf32(const char *src, Scope<float32_t> *scalar = nullptr);
		float64_t getScalarf64(const char *src, Scope<float64_t> *scalar = nullptr);

		/// type names the constructor, as in "float3(1, 2, 3)"; null: no constructor.
		Vector2f getVector2f(const char *src, const char *type, Scope<Vector2f> *vector = nullptr, Scope<float32_t> *scalar = nullptr);
		Vector3f getVector3f(const char *src, const char *type, Scope<Vector3f> *vector = nullptr, Scope<float32_t> *scalar = nullptr);
		Vector4f getVector4f(const char *src, const char *type, Scope<Vector4f> *vector = nullptr, Scope<float32_t> *scalar = nullptr);

		Matrix3x2f getMatrix3x2f(const char *src, Scope<Matrix3x2f> *matrix = nullptr, Scope<float32_t> *scalar = nullptr);
		Matrix4x4f getMatrix4x4f(const char *src, Scope<Matrix4x4f> *matrix = nullptr, Scope<float32_t> *scalar = nullptr);

	} // namespace Expression

} // namespace Pelk
