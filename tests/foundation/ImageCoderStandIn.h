// Every block format has a built-in coder, so tests that need a format with
// another coder, or with none, take over ASTC formats; this guard gives them
// back to a fresh coder of the built-in class when it goes out of scope.
#pragma once

#include <optional>

#include <format/coder/PelkImageASTC.h>

namespace ImageCoderStandIn {

	struct BuiltinASTC {
		~BuiltinASTC() {
			static std::optional<Pelk::ImageCoderASTC> coder;
			coder.reset();
			coder.emplace();
		}
	};

	/// Leaves the format without a coder until the guard's end.
	inline void drop(Pelk::Format format) {
		Pelk::ImageCoder dropped(Pelk::ImageCoder::FlagDecodeEncode, format);
	}

} // namespace ImageCoderStandIn
