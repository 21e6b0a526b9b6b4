// Installation and look-up of the back ends' factories.
#include "PelkBackend.h"

namespace Pelk {

	BackendEntry::BackendEntry(PlatformBase::Platform platform, const Backend &backend) : platform(platform) {
		PELK_ASSERT(platform < PlatformBase::NumPlatforms, "BackendEntry::BackendEntry(): invalid platform");
		Registry<Table>::Holder table(backends);
		previous = table->entries[platform];
		table->entries[platform] = backend;
	}

	BackendEntry::~BackendEntry() {
		Registry<Table>::Holder table(backends);
		table->entries[platform] = previous;
	}

	Backend BackendEntry::get(PlatformBase::Platform platform) {
		if(platform >= PlatformBase::NumPlatforms) return Backend();
		Registry<Table>::Holder table(backends);
		return table->entries[platform];
	}

} // namespace Pelk
