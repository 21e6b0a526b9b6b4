// Built-in variables declared on their first use, per stage.
#include <spirv/unified1/spirv.h>

#include "CompilerTest.h"

namespace {

	using namespace CompilerTest;

} // namespace
