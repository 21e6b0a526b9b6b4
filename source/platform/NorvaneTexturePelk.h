// Records of the public Texture and TextureTable: objects made by a device,
// never built by the handle.
#pragma once

#include <foundation/PelkTexture.h>
#include <platform/NorvaneTexture.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct Texture::TextureImpl : HandleImpl<Texture, Pelk::Texture> { };
	struct TextureImpl : HandleWrapper<Texture> { };

	struct TextureTable::TextureTableImpl : HandleImpl<TextureTable, Pelk::TextureTable> { };
	struct TextureTableImpl : HandleWrapper<TextureTable> { };

} // namespace Norvane
