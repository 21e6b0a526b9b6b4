// The generic off-screen context answers false to everything.
#include "PelkOffscreen.h"

namespace Pelk {

	Offscreen::~Offscreen() {}

	PlatformBase::Platform Offscreen::getPlatform() const { return PlatformUnknown; }

	bool Offscreen::isCreated() const { return false; }
	bool Offscreen::create() { return false; }
	bool Offscreen::flush() { return false; }
	bool Offscreen::finish() { return false; }

} // namespace Pelk
