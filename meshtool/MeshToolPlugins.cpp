// The format plug-ins of meshtool: one global object each, in this order; each
// base class registers its object for the life of the process.
#include "MeshStreamGML.h"

namespace MeshTool {

	MeshStreamGML mesh_stream_gml("gml");

} // namespace MeshTool
