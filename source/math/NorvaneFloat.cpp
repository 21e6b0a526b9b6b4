// Public packed-float conversions, forwarded to the implementation types.
#include <math/NorvaneFloat.h>
#include <math/PelkFloat.h>

namespace Norvane {

	// Converts between float32_t and packed bits by way of a temporary Pelk value: set() keeps the
	// temporary's bits, and get() builds a temporary from the stored ones.
	template <class Storage, uint32_t E, uint32_t M> void PackedFloat<Storage, E, M>::set(float32_t f) {
		Pelk::PackedFloat<Storage, E, M> value;
		value.set(f);
		bits = value.bits;
	}

	template <class Storage, uint32_t E, uint32_t M> float32_t PackedFloat<Storage, E, M>::get() const {
		return Pelk::PackedFloat<Storage, E, M>(bits).get();
	}

	// The member bodies are in this file, so another layout needs its own line here.
	template struct PackedFloat<uint16_t, 5, 10>;
	template struct PackedFloat<uint32_t, 6, 14>;
	template struct PackedFloat<uint32_t, 6, 17>;

	static_assert(sizeof(float16_t) == sizeof(Pelk::float16_t) && sizeof(float24_t) == sizeof(Pelk::float24_t));

} // namespace Norvane
