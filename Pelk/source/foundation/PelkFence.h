// Fences of the device model: their flags and names, and the checks of
// creation; the back ends hold the native objects.
#pragma once

#include <core/PelkString.h>
#include <platform/PelkPlatform.h>

#include "PelkTypes.h"

namespace Pelk {

	enum FenceType::Flags : uint32_t {
		FlagNone = 0,
		FlagSemaphore = 1 << 0,		// GPU work waits for GPU work, not the CPU
		FlagSignaled = 1 << 1,		// created in the signalled state
		FlagShared = 1 << 2,		// another fence may share its native object
		FlagExtern = 1 << 3,		// wraps a native object made elsewhere
		DefaultFlags = FlagNone,
		NumFlags = 4,
	};

	class Fence : public PlatformBase, public FenceType {
	public:

		explicit Fence(uint32_t index);
		virtual ~Fence();

		/// Back ends free the native object first.
		virtual void clear();
		virtual bool isCreated() const = 0;

		virtual String getFlagsName() const;
		virtual String getDescription() const;

		virtual bool create(Flags flags = DefaultFlags) = 0;
		virtual bool create(Fence *shared) = 0;

		Flags getFlags() const { return fence_flags; }
		bool hasFlag(Flags flag) const { return ((fence_flags & flag) != 0); }
		bool hasFlags(Flags flags) const { return ((fence_flags & flags) == flags); }

		// creation checks of the back ends; a refusal clears the fence
		bool init(Flags flags);
		bool init(const Fence *shared);

	protected:

		Flags fence_flags = FlagNone;
	};

} // namespace Pelk
