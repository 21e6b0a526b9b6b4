// Look-up of a platform by its display name.
#include <core/PelkString.h>

#include "PelkPlatform.h"

namespace Pelk {

	namespace PlatformNames {
		// the text lower-cased in place, inline up to 64 characters
		static StringStack<64> lowered(const char *text) {
			StringStack<64> ret(text);
			for(uint32_t i = 0; i < ret.size(); i++) {
				char c = ret[i];
				if(c >= 'A' && c <= 'Z') ret[i] = (char)(c - 'A' + 'a');
			}
			return ret;
		}
	}

	PlatformBase::Platform PlatformBase::findPlatformName(const char *name) {
		StringStack<64> key = PlatformNames::lowered(name);
		for(uint32_t i = 0; i < NumPlatforms; i++) {
			if(PlatformNames::lowered(platform_names[i]) == key) return (Platform)i;
		}
		return PlatformUnknown;
	}

} // namespace Pelk
