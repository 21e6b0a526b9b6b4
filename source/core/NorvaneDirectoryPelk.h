// Record and converters of the public Directory.
#pragma once

#include <core/NorvaneDirectory.h>
#include <system/PelkDirectory.h>

#include "NorvaneHandlePelk.h"

namespace Norvane {

	struct Directory::DirectoryImpl : HandleImpl<Directory, Pelk::Directory> { };
	struct DirectoryImpl : HandleWrapper<Directory> { };

} // namespace Norvane
