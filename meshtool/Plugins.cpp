// The plug-in objects, in registration order. The library's registries are
// constant-initialised, so registering from here needs no start-up order.
#include "Plugins.h"

namespace MeshTool {

	MeshStreamGML plugin_gml("gml");

#if MESHTOOL_DRACO
	MeshStreamDRC plugin_drc;
#endif
	MeshStreamGMSH plugin_msh;
#if MESHTOOL_WEBP
	ImageStreamWEBP plugin_webp;
#endif

} // namespace MeshTool
