// Fence: synchronises GPU work with the CPU, or with other GPU work as a
// semaphore. Made by a Device.
#pragma once

#include <core/NorvaneHandle.h>
#include <core/NorvaneString.h>

#include "NorvanePlatform.h"

namespace Norvane {

	class NORVANE_API Fence {
		NORVANE_HANDLE_VIRTUAL(Fence)

		enum Flags : uint32_t {
			FlagNone = 0,
			FlagSemaphore = 1 << 0,		// GPU work waits for GPU work, not the CPU
			FlagSignaled = 1 << 1,		// created in the signalled state
			FlagShared = 1 << 2,		// another fence may share its native object
			FlagExtern = 1 << 3,		// wraps a native object made elsewhere
			DefaultFlags = FlagNone,
			NumFlags = 4,
		};

		Platform getPlatform() const;
		const char *getPlatformName() const;
		uint32_t getIndex() const;

		void clear();
		bool isCreated() const;
		bool create(Flags flags = DefaultFlags);

		Flags getFlags() const;
		bool hasFlag(Flags flag) const;
		bool hasFlags(Flags flags) const;
		String getFlagsName() const;
		String getDescription() const;
	};

} // namespace Norvane
