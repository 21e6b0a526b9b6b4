// Record and converters of the public Source.
#pragma once

#include <core/NorvaneSource.h>
#include <core/PelkSource.h>

#include "NorvaneStreamPelk.h"

namespace Norvane {

	// clonePtr and NR(const Pelk::Source&) build the new source with
	// Pelk::Source's copy constructor, which takes the content over
	struct Source::SourceImpl : HandleImpl<Source, Pelk::Source, Stream> {
		static constexpr bool Copyable = true;
		static constexpr bool Allocate = true;
	};
	struct SourceImpl : HandleWrapper<Source> { };

} // namespace Norvane
