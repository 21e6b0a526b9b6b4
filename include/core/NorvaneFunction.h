// Callable with stored trailing arguments.
//
// One core, parameterised by its number of parameter positions, is the
// callable of both layers: the public Function has 8 positions, the
// implementation Function 12. The record is, in order: c (object pointer,
// stored and copied, never used by a call), func (function pointer, or the
// functor itself), lambda (an owned wrapper around any other callable, or
// null), then one stored-value slot per parameter position, a0 onwards;
// slots past the signature are one-byte TypeListEnd fillers.
//
// A call with k of the N arguments takes the other N - k from slots k to
// N - 1. Wrapping a Function that has more parameters therefore binds its
// trailing arguments: the wrapper passes its own arguments on and the
// wrapped Function appends its stored values:
//
//     Function<void(int, int)> f(makeFunction(g, 0, 0, value));  // f(3, 4) calls g(3, 4, value)
//
// Copies are deep: every copy owns a clone of the wrapper chain. Library code
// calls makeFunction qualified (Norvane:: or Pelk::): argument-dependent
// lookup would otherwise find the overloads of both layers.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "NorvaneType.h"

namespace Norvane {

	namespace FunctionDetail {

		template <class Call> struct CallOperator;
		template <class R, class C, class... P> struct CallOperator<R (C::*)(P...) const> {
			using Ret = R;
			using Params = TypeList<P...>;
		};
		template <class R, class C, class... P> struct CallOperator<R (C::*)(P...) const noexcept> : CallOperator<R (C::*)(P...) const> { };

	} // namespace FunctionDetail

	/// Return type, stored target and object type of a signature form: a
	/// functor class with one const call operator (stored by value), or a
	/// plain function type (stored as a pointer).
	template <class Form> struct FunctionType {
		using Ret = typename FunctionDetail::CallOperator<decltype(&Form::operator())>::Ret;
		using Type = Form;
		using Class = void;
		using Params = typename FunctionDetail::CallOperator<decltype(&Form::operator())>::Params;
		static constexpr bool IsPointer = false;
	};
	template <class R, class... P> struct FunctionType<R(P...)> {
		using Ret = R;
		using Type = R(*)(P...);
		using Class = void;
		using Params = TypeList<P...>;
		static constexpr bool IsPointer = true;
	};

	namespace FunctionDetail {

		/// TypeList of Count fillers.
		template <uint32_t Count, class... Types> struct Fillers : Fillers<Count - 1, TypeListEnd, Types...> { };
		template <class... Types> struct Fillers<0, Types...> {
			using Type = TypeList<Types...>;
		};

		/// Stored-value types of a parameter list.
		template <class Params> struct Slots;
		template <class... P> struct Slots<TypeList<P...>> {
			using Type = TypeList<std::remove_cvref_t<P>...>;
		};

		/// No more arguments than parameters, each convertible to the parameter at its position.
		template <class Params, class... Args> struct Accepts : std::false_type { };
		template <class... P> struct Accepts<TypeList<P...>> : std::true_type { };
		template <class P0, class... P, class X0, class... X> struct Accepts<TypeList<P0, P...>, X0, X...>
			: std::conjunction<std::is_convertible<X0, P0>, Accepts<TypeList<P...>, X...>> { };

		template <class G, class Ret, class Params> struct Invocable;
		template <class G, class Ret, class... P> struct Invocable<G, Ret, TypeList<P...>> : std::is_invocable_r<Ret, const G&, P...> { };

		/// A callable of either layer.
		template <class G> concept IsFunction = requires(const G &g) {
			typename G::LambdaBase;
			static_cast<bool>(g);
		};

		/// Polymorphic base of the wrappers. run takes the N parameters of the
		/// signature followed by fillers up to the number of positions.
		template <class Ret, class Params, class Fill> class LambdaBase;
		template <class Ret, class... P, class... F> class LambdaBase<Ret, TypeList<P...>, TypeList<F...>> {
		public:
			explicit LambdaBase(void *p) : ptr(p) { }
			virtual ~LambdaBase() { }

			virtual Ret run(P... p, F... f) const = 0;
			virtual LambdaBase *clone() const = 0;

			// where the wrapped functor was handed to the wrapping constructor;
			// an identity word, never dereferenced
			void *ptr;

		private:
			LambdaBase(const LambdaBase&) = delete;
			LambdaBase &operator=(const LambdaBase&) = delete;
		};

		/// Wrapper holding a copy of any functor G that accepts the N arguments.
		template <class G, class Ret, class Params, class Fill> class Lambda;
		template <class G, class Ret, class... P, class... F> class Lambda<G, Ret, TypeList<P...>, TypeList<F...>> final
			: public LambdaBase<Ret, TypeList<P...>, TypeList<F...>> {
			using Base = LambdaBase<Ret, TypeList<P...>, TypeList<F...>>;

		public:
			Lambda(const G &f, void *p) : Base(p), func(f) { }

			Ret run(P... p, F...) const override {
				return func(std::forward<P>(p)...);
			}
			Base *clone() const override {
				return new Lambda(func, this->ptr);
			}

			G func;
		};

		/// The record. All fields live in this one class, so that the record
		/// is standard-layout whenever the slot types are.
		template <class Func, class Base, class Types, uint32_t Positions> struct FunctionRecord;
		template <class Func, class Base, class Types> struct FunctionRecord<Func, Base, Types, 8> {
			template <uint32_t Num> using At = typename TypeListAt<Types, Num>::Type;
			FunctionRecord() : c(nullptr), func(), lambda(nullptr) { }
			FunctionRecord(void *object, const Func &target) : c(object), func(target), lambda(nullptr) { }

			void *c;
			Func func;
			Base *lambda;
			At<0> a0 {}; At<1> a1 {}; At<2> a2 {}; At<3> a3 {};
			At<4> a4 {}; At<5> a5 {}; At<6> a6 {}; At<7> a7 {};
		};
		template <class Func, class Base, class Types> struct FunctionRecord<Func, Base, Types, 12> {
			template <uint32_t Num> using At = typename TypeListAt<Types, Num>::Type;
			FunctionRecord() : c(nullptr), func(), lambda(nullptr) { }
			FunctionRecord(void *object, const Func &target) : c(object), func(target), lambda(nullptr) { }

			void *c;
			Func func;
			Base *lambda;
			At<0> a0 {}; At<1> a1 {}; At<2> a2 {}; At<3> a3 {};
			At<4> a4 {}; At<5> a5 {}; At<6> a6 {}; At<7> a7 {};
			At<8> a8 {}; At<9> a9 {}; At<10> aA {}; At<11> aB {};
		};

		template <class Form, uint32_t Positions> struct FunctionLayout {
			using Traits = FunctionType<Form>;
			using Params = typename Traits::Params;
			static constexpr uint32_t NumParams = Params::Size;
			static_assert(NumParams <= Positions, "Function: too many parameters");
			using Fill = typename Fillers<(NumParams <= Positions) ? Positions - NumParams : 0>::Type;
			using SlotTypes = typename Slots<Params>::Type;
			using Base = LambdaBase<typename Traits::Ret, Params, Fill>;
			using Record = FunctionRecord<typename Traits::Type, Base, SlotTypes, Positions>;
		};

		template <class Form, uint32_t Positions> class FunctionCore : public FunctionLayout<Form, Positions>::Record {
			using Layout = FunctionLayout<Form, Positions>;
			using Record = typename Layout::Record;
			using Params = typename Layout::Params;
			using Fill = typename Layout::Fill;
			using SlotTypes = typename Layout::SlotTypes;
			static constexpr bool IsPointer = Layout::Traits::IsPointer;

		public:
			using Ret = typename Layout::Traits::Ret;
			using Func = typename Layout::Traits::Type;
			using Class = typename Layout::Traits::Class;
			using LambdaBase = typename Layout::Base;
			template <class G> using Lambda = FunctionDetail::Lambda<G, Ret, Params, Fill>;
			static constexpr uint32_t NumParams = Layout::NumParams;

			/// Empty: no target, no wrapper.
			FunctionCore() { }
			/// Direct target, with values for the leading slots.
			FunctionCore(const Func &func) : Record(nullptr, func) { }
			template <class T0, class... T> requires (Accepts<SlotTypes, T0, T...>::value)
			FunctionCore(const Func &func, T0 &&v0, T &&...values) : Record(nullptr, func) {
				set_slots(std::index_sequence_for<T0, T...>(), std::forward<T0>(v0), std::forward<T>(values)...);
			}
			template <class... T> requires (Accepts<SlotTypes, T...>::value)
			FunctionCore(Class *c, const Func &func, T &&...values) : Record(c, func) {
				set_slots(std::index_sequence_for<T...>(), std::forward<T>(values)...);
			}
			/// Wraps a copy of any other callable that accepts the N arguments,
			/// also a Function of either layer. Wrapping an empty Function gives
			/// an empty one, so no wrapper ever calls an empty callable.
			template <class G> requires (!std::is_base_of_v<FunctionCore, G>) && (Invocable<G, Ret, Params>::value)
			FunctionCore(G functor) {
				if constexpr(IsFunction<G>) {
					if(!functor) return;
				}
				this->lambda = new Lambda<G>(functor, &functor);
			}

			FunctionCore(const FunctionCore &f) : Record(f) {
				// the record copy took the raw pointer; replace it before anything can release it
				this->lambda = (f.lambda) ? f.lambda->clone() : nullptr;
			}
			FunctionCore(FunctionCore &&f) : Record(std::move(f)) {
				f.lambda = nullptr;
			}
			~FunctionCore() {
				delete this->lambda;
			}

			FunctionCore &operator=(const FunctionCore &f) {
				if(this == &f) return *this;
				// everything is read from f before the old wrapper goes, which may hold f
				assign_slots(f, std::make_index_sequence<Positions>());
				LambdaBase *copy = (f.lambda) ? f.lambda->clone() : nullptr;
				this->c = f.c;
				this->func = f.func;
				replace_lambda(copy);
				return *this;
			}
			FunctionCore &operator=(FunctionCore &&f) {
				if(this == &f) return *this;
				move_slots(f, std::make_index_sequence<Positions>());
				LambdaBase *taken = f.lambda;
				f.lambda = nullptr;
				this->c = f.c;
				this->func = std::move(f.func);
				replace_lambda(taken);
				return *this;
			}
			/// Direct target; the slots keep their values.
			FunctionCore &operator=(const Func &func) {
				this->c = nullptr;
				this->func = func;
				replace_lambda(nullptr);
				return *this;
			}

			/// Drops the target and the wrapper; the slots keep their values.
			void clear() {
				this->c = nullptr;
				if constexpr(IsPointer) this->func = nullptr;
				replace_lambda(nullptr);
			}

			/// A functor target is always present.
			explicit operator bool() const {
				if constexpr(IsPointer) return (this->func != nullptr || this->lambda != nullptr);
				else return true;
			}
			bool empty() const { return !static_cast<bool>(*this); }

			/// Same object, same function pointer, and the same wrapped functor (by identity).
			bool operator==(const FunctionCore &f) const requires (IsPointer) {
				if(this->c != f.c || this->func != f.func) return false;
				if(!this->lambda || !f.lambda) return (this->lambda == f.lambda);
				return (this->lambda->ptr == f.lambda->ptr);
			}

			/// Calls with k of the N arguments; the rest come from slots k to N - 1.
			/// An empty Function must not be called.
			template <class... X> requires (Accepts<Params, X...>::value)
			Ret run(X &&...x) const {
				return call(std::make_index_sequence<NumParams - sizeof...(X)>(), std::forward<X>(x)...);
			}
			template <class... X> requires (Accepts<Params, X...>::value)
			Ret operator()(X &&...x) const {
				return call(std::make_index_sequence<NumParams - sizeof...(X)>(), std::forward<X>(x)...);
			}

		private:
			template <size_t... J, class... X> Ret call(std::index_sequence<J...>, X &&...x) const {
				if(this->lambda) {
					return run_lambda(std::make_index_sequence<Positions - NumParams>(), std::forward<X>(x)..., slot<sizeof...(X) + J>(*this)...);
				}
				return this->func(std::forward<X>(x)..., slot<sizeof...(X) + J>(*this)...);
			}
			template <size_t... F, class... Y> Ret run_lambda(std::index_sequence<F...>, Y &&...y) const {
				return this->lambda->run(std::forward<Y>(y)..., (static_cast<void>(F), TypeListEnd())...);
			}

			template <uint32_t Num, class Self> static auto &slot(Self &self) {
				if constexpr(Num == 0) return self.a0;
				else if constexpr(Num == 1) return self.a1;
				else if constexpr(Num == 2) return self.a2;
				else if constexpr(Num == 3) return self.a3;
				else if constexpr(Num == 4) return self.a4;
				else if constexpr(Num == 5) return self.a5;
				else if constexpr(Num == 6) return self.a6;
				else if constexpr(Num == 7) return self.a7;
				else if constexpr(Num == 8) return self.a8;
				else if constexpr(Num == 9) return self.a9;
				else if constexpr(Num == 10) return self.aA;
				else return self.aB;
			}
			template <size_t... I, class... T> void set_slots(std::index_sequence<I...>, T &&...values) {
				((slot<I>(*this) = std::forward<T>(values)), ...);
			}
			template <size_t... I> void assign_slots(const FunctionCore &f, std::index_sequence<I...>) {
				((slot<I>(*this) = slot<I>(f)), ...);
			}
			template <size_t... I> void move_slots(FunctionCore &f, std::index_sequence<I...>) {
				((slot<I>(*this) = std::move(slot<I>(f))), ...);
			}
			void replace_lambda(LambdaBase *l) {
				LambdaBase *old = this->lambda;
				this->lambda = l;
				delete old;
			}
		};

	} // namespace FunctionDetail

	/// Callable of the public layer: up to 8 parameters.
	template <class Form> class Function : public FunctionDetail::FunctionCore<Form, 8> {
		using Core = FunctionDetail::FunctionCore<Form, 8>;

	public:
		using Core::Core;
		Function &operator=(const typename Core::Func &func) {
			Core::operator=(func);
			return *this;
		}
	};

	/// Function over the target's form, with the values stored in its leading slots.
	template <class F, class... T> inline Function<F> makeFunction(const F &func, T &&...values) {
		return Function<F>(func, std::forward<T>(values)...);
	}

} // namespace Norvane
