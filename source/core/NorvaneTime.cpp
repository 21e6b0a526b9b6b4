/*
 * Forwards the public clock and sleep calls to Pelk::Time.
 */
#include <core/NorvaneTime.h>
#include <core/PelkTime.h>

namespace Norvane {

	namespace Time {

		// Times pass through unconverted, so both layers must count in equal units.
		static_assert((uint64_t)Seconds == (uint64_t)Pelk::Time::Seconds && (uint64_t)MSeconds == (uint64_t)Pelk::Time::MSeconds);

		uint64_t current() {
			return Pelk::Time::current();
		}
		double seconds() {
			return Pelk::Time::seconds();
		}
		void sleep(uint32_t usec) {
			Pelk::Time::sleep(usec);
		}

	} // namespace Time

} // namespace Norvane
