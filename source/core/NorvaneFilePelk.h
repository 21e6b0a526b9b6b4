// Record and converters of the public File.
#pragma once

#include <core/NorvaneFile.h>
#include <core/PelkFile.h>

#include "NorvaneStreamPelk.h"

namespace Norvane {

	// clonePtr and NR(const Pelk::File&) build the new file with Pelk::File's
	// copy constructor, which takes the open file over
	struct File::FileImpl : HandleImpl<File, Pelk::File, Stream> {
		static constexpr bool Copyable = true;
		static constexpr bool Allocate = true;
	};
	struct FileImpl : HandleWrapper<File> { };

} // namespace Norvane
