// Calls of the shader's own functions with overload matching and inlining,
// and the constructors of vectors, matrices and structures.
#include <spirv/unified1/spirv.h>

#include <format/PelkParser.h>

#include "PelkCompiler.h"

namespace Pelk {

} // namespace Pelk
