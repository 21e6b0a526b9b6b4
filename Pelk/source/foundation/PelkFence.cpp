// Flags and creation checks of fences.
#include <core/PelkLog.h>

#include "PelkFence.h"
#include "PelkResource.h"

namespace Pelk {

	namespace FenceNames {

		// The position is the bit number, so Shared, 1 << 2, is entry 2. A new flag needs its name
		// at the same place and a larger NumFlags.
		constexpr const char *flags[Fence::NumFlags] = { "Semaphore", "Signaled", "Shared", "Extern" };

	} // namespace FenceNames

	/*
	 */
	Fence::Fence(uint32_t index) : PlatformBase(index) {

	}

	Fence::~Fence() {

	}

	void Fence::clear() {
		fence_flags = FlagNone;
	}

	String Fence::getFlagsName() const {
		return getFlagNames(fence_flags, FenceNames::flags);
	}

	String Fence::getDescription() const {
		return getFlagsName();
	}

	bool Fence::init(Flags flags) {
		fence_flags = flags;
		return true;
	}

	bool Fence::init(const Fence *shared) {
		const char *refused = nullptr;
		if(shared == nullptr || !shared->isCreated()) refused = "Fence::create(): fence is not created\n";
		else if(!shared->hasFlag(FlagShared)) refused = "Fence::create(): fence has no Shared flag\n";
		if(refused) {
			Log::print(Log::Error, refused);
			// Virtual, so a back end's override runs as well.
			clear();
			return false;
		}
		// The new fence drops FlagShared and can't be a source in its turn: Semaphore with Shared,
		// 5, becomes Semaphore, 1.
		fence_flags = (Flags)(shared->fence_flags & ~FlagShared);
		return true;
	}

} // namespace Pelk
