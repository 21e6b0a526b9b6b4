// Callables across the layer boundary.
//
// Direct conversions need nothing here: where both layers pass the same
// values, the wrapping constructor of either Function takes the other
// layer's Function as it is (an empty one gives an empty one).
//
// Bridged conversions, for callbacks whose arguments are objects
// (implementation pointers on one side, public handles on the other): a
// class declares one PL and one NR overload per callback type and forwards
// them to FunctionBridge, which binds a copy of the source callable as the
// last argument of a bridge function that converts the arguments:
//
//     Pelk::Function<void(Pelk::ControlRect*)> PL(const Function<void(ControlRect)> &func) {
//         return FunctionBridge<void(Pelk::ControlRect*), void(ControlRect)>::PL(func);
//     }
//
// Arguments and results convert through BridgeValue: a handle from an
// implementation pointer with NR (not owning, constant for a constant
// pointer), an implementation pointer from a handle with get (which may
// create the object), anything else by implicit conversion. A type with a
// conversion of its own (the strings) specialises BridgeValue.
//
// Progress callbacks of long operations pass a pointer instead of a copy:
// ProgressBridge.
#pragma once

#include <core/NorvaneFunction.h>
#include <core/PelkFunction.h>

#include "NorvaneHandlePelk.h"

namespace Norvane {

	/// Conversion of one bridged argument or result from From to To.
	template <class To, class From> struct BridgeValue {
		template <class Value> static To convert(Value &&value) { return std::forward<Value>(value); }
	};
	/// Public handle that refers to an existing implementation object.
	template <class Public, class Type> requires HandleClass<Public>
	struct BridgeValue<Public, Type*> {
		static Public convert(Type *ptr) {
			using Target = typename HandleWrapper<Public>::Type;
			if constexpr(std::is_const_v<Type>) return HandleWrapper<Public>::NR(static_cast<const Target*>(ptr));
			else return HandleWrapper<Public>::NR(static_cast<Target*>(ptr));
		}
	};
	/// Implementation object of a public handle.
	template <class Type, class Public> requires HandleClass<Public>
	struct BridgeValue<Type*, Public> {
		static Type *convert(Public &handle) {
			if constexpr(std::is_const_v<Type>) return HandleWrapper<Public>::get(static_cast<const Public&>(handle));
			else return HandleWrapper<Public>::get(handle);
		}
	};

	/// Bridge between an implementation callable of PelkForm and a public
	/// callable of PublicForm with the same number of parameters.
	template <class PelkForm, class PublicForm> struct FunctionBridge;
	template <class R, class... P, class RQ, class... Q> struct FunctionBridge<R(P...), RQ(Q...)> {
		static_assert(sizeof...(P) == sizeof...(Q), "FunctionBridge: parameter counts differ");

		using PelkFunction = Pelk::Function<R(P...)>;
		using PublicFunction = Function<RQ(Q...)>;

		/// Implementation callable that calls a copy of func.
		static PelkFunction PL(const PublicFunction &func) {
			if(!func) return PelkFunction();
			return PelkFunction(Pelk::makeFunction(pl, placeholder<P>()..., func));
		}
		/// Public callable that calls a copy of func.
		static PublicFunction NR(const PelkFunction &func) {
			if(!func) return PublicFunction();
			return PublicFunction(Norvane::makeFunction(nr, placeholder<Q>()..., func));
		}

		/// Called with implementation arguments: converts them and calls the public callable.
		static R pl(P... p, PublicFunction func) {
			if(!func) return empty<R>();
			if constexpr(std::is_void_v<R>) func(BridgeValue<Q, P>::convert(p)...);
			else return BridgeValue<R, RQ>::convert(func(BridgeValue<Q, P>::convert(p)...));
		}
		/// Called with public arguments: converts them and calls the implementation callable.
		static RQ nr(Q... q, PelkFunction func) {
			if(!func) return empty<RQ>();
			if constexpr(std::is_void_v<RQ>) func(BridgeValue<P, Q>::convert(q)...);
			else return BridgeValue<RQ, R>::convert(func(BridgeValue<P, Q>::convert(q)...));
		}

	private:
		/// Value of a bound slot that every call overrides.
		template <class T> static std::remove_cvref_t<T> placeholder() {
			if constexpr(HandleClass<std::remove_cvref_t<T>>) return std::remove_cvref_t<T>::null;
			else return std::remove_cvref_t<T>();
		}
		/// Result of a bridge whose bound callable is empty: nothing, false, an empty value.
		template <class T> static T empty() {
			if constexpr(std::is_void_v<T>) return;
			else return T();
		}
	};

	/// Progress callback for the duration of one public call: a null pointer or
	/// an empty callable gives none (get() is null); otherwise the callable is
	/// called through the pointer with each whole percentage and its false
	/// result cancels the operation. The public callable is not copied.
	class ProgressBridge {
	public:
		using PublicFunction = Function<bool(uint32_t)>;
		using PelkFunction = Pelk::Function<bool(uint32_t)>;

		explicit ProgressBridge(const PublicFunction *func) {
			if(func && *func) callback = PelkFunction(Pelk::makeFunction(progress_callback, 0, func));
		}

		/// The callback to pass to the implementation operation, or null.
		const PelkFunction *get() const { return (callback) ? &callback : nullptr; }

	private:
		ProgressBridge(const ProgressBridge&) = delete;
		ProgressBridge &operator=(const ProgressBridge&) = delete;

		static bool progress_callback(uint32_t progress, const PublicFunction *func) {
			return func->run(progress);
		}

		PelkFunction callback;
	};

} // namespace Norvane
