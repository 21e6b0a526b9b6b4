// Library side of the public tokenizer: a message raised in the
// implementation layer reaches the application as a public string.
#pragma once

#include <core/NorvaneString.h>
#include <core/PelkString.h>

namespace Norvane {

	namespace ParserPelk {

		/// Runs one implementation call and raises its message again as a public String.
		template <class Function> auto forward(Function &&function) -> decltype(function()) {
			try {
				return function();
			} catch(const Pelk::String &message) {
				throw String(message.get(), message.size());
			}
		}

	} // namespace ParserPelk

} // namespace Norvane
