// Public colour conversions, forwarded to the implementation colour.
#include <bit>

#include <math/NorvaneColor.h>
#include <math/PelkColor.h>

namespace Norvane {

	// Compares size, alignment and the place of alpha; the order of r, g and b has to be kept
	// equal by hand.
	static_assert(sizeof(Color) == sizeof(Pelk::Color) && alignof(Color) == alignof(Pelk::Color) && offsetof(Color, a) == offsetof(Pelk::Color, a));

	bool Color::setHTML(const char *src) {
		Pelk::Color color = std::bit_cast<Pelk::Color>(*this);
		// The result is held back so that the colour can be written to this object first, which
		// happens on false as well.
		bool ret = color.setHTML(src);
		*this = std::bit_cast<Color>(color);
		return ret;
	}

	bool Color::setHSV(float32_t h, float32_t s, float32_t v) {
		Pelk::Color color = std::bit_cast<Pelk::Color>(*this);
		bool ret = color.setHSV(h, s, v);
		*this = std::bit_cast<Color>(color);
		return ret;
	}

	bool Color::getHSV(float32_t &h, float32_t &s, float32_t &v) const {
		return std::bit_cast<Pelk::Color>(*this).getHSV(h, s, v);
	}

	void Color::setTemperature(float32_t t) {
		// Starts from a fresh colour, so the old components, alpha included, don't survive.
		Pelk::Color color;
		color.setTemperature(t);
		*this = std::bit_cast<Color>(color);
	}

} // namespace Norvane
