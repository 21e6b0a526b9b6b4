// meshtool's plug-in streams: global objects that register themselves in the
// library's format registries for the life of the process (created in the
// order below, destroyed in reverse at exit). The Draco and WebP streams
// exist only in builds that found their libraries.
#pragma once

#include "MeshStreamGML.h"
#include "MeshStreamGMSH.h"
#if MESHTOOL_DRACO
	#include "MeshStreamDRC.h"
#endif
#if MESHTOOL_WEBP
	#include "ImageStreamWEBP.h"
#endif

namespace MeshTool {

	extern MeshStreamGML plugin_gml;

#if MESHTOOL_DRACO
	extern MeshStreamDRC plugin_drc;
#endif
	extern MeshStreamGMSH plugin_msh;
#if MESHTOOL_WEBP
	extern ImageStreamWEBP plugin_webp;
#endif

} // namespace MeshTool
