// Callable of the implementation layer: the public callable core with 12
// parameter positions (see core/NorvaneFunction.h for the record and the
// call rules).
#pragma once

#include <core/NorvaneFunction.h>

#include "PelkBase.h"

namespace Pelk {

	using Norvane::TypeListEnd;
	using Norvane::TypeList;
	using Norvane::TypeListAt;
	using Norvane::FunctionType;

	/// Callable of the implementation layer: up to 12 parameters.
	template <class Form> class Function : public Norvane::FunctionDetail::FunctionCore<Form, 12> {
		using Core = Norvane::FunctionDetail::FunctionCore<Form, 12>;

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

} // namespace Pelk
