// The plug-in objects, in registration order. The library's registries are
// constant-initialised, so registering from here needs no start-up order.
#include "Plugins.h"

namespace MeshTool {

	// ---- gml: the CityGML stream object goes here, before the others ----

#if MESHTOOL_DRACO
	MeshStreamDRC plugin_drc;
#endif
	MeshStreamGMSH plugin_msh;
#if MESHTOOL_WEBP
	ImageStreamWEBP plugin_webp;
#endif

} // namespace MeshTool
