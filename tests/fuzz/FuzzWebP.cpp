// WebP bytes of any kind through meshtool's "webp" stream: info, then load,
// which must give the layout info gave. Images over 4 MiB are skipped (their
// decoding time is not the stream's), small ones are saved and loaded again.
#include <core/NorvaneBlob.h>

#include "Plugins.h"
#include "FuzzLog.h"

using namespace Norvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	Blob blob(data, size);
	Image info;
	if(!MeshTool::plugin_webp.info(blob, info, Image::FlagNone, 0, nullptr)) return 0;
	if(info.isAllocated() || info.getDataSize() > ((size_t)4 << 20)) return 0;
	blob.seek(0);
	Image image;
	if(!MeshTool::plugin_webp.load(blob, image, Image::FlagNone, 0, nullptr)) return 0;
	if(!image.isAllocated() || image.getFormat() != info.getFormat() || image.getWidth() != info.getWidth() || image.getHeight() != info.getHeight()) __builtin_trap();
	if(image.getWidth() * image.getHeight() <= 1024) {
		Blob saved;
		if(!MeshTool::plugin_webp.save(saved, image, Image::FlagNone, 50)) __builtin_trap();
		saved.seek(0);
		Image again;
		if(!MeshTool::plugin_webp.load(saved, again, Image::FlagNone, 0, nullptr) || again.getWidth() != image.getWidth()) __builtin_trap();
	}
	return 0;
}
