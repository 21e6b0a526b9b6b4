// Off-screen context: a windowless connection to the back end of one
// platform on one adapter, built when the handle is made and opened by create.
#pragma once

#include <core/NorvaneHandle.h>

#include "NorvanePlatform.h"

namespace Norvane {

	class NORVANE_API Context {
		NORVANE_HANDLE_VIRTUAL_WORDS(Context, 4)

		/// Builds the platform's context for the adapter index (PlatformAny: Vulkan).
		Context(Platform platform, uint32_t index);

		Platform getPlatform() const;
		const char *getPlatformName() const;
		uint32_t getIndex() const;

		bool isCreated() const;
		/// Opens the interface; a device needs a created context.
		bool create();
		bool flush();
		bool finish();
	};

} // namespace Norvane
