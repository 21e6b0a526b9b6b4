// Element conversions between component widths and transfer curves, used by
// Image::toFormat for pixel formats of one component count.
#pragma once

#include "PelkImage.h"

namespace Pelk {

	/// Element type of a format whose pixels are components of one plain
	/// width: 1, 2 or 4 bytes unsigned, 2 or 4 bytes float; false otherwise.
	enum class ImageElement : uint32_t { u8, u16, u32, f16, f32 };
	bool getImageElement(Format format, ImageElement &element);

	/// Fills dest, which has src's layout and component count in another
	/// format, from src; false when the element pair has no conversion.
	bool convertImageElements(const Image &src, Image &dest, Image::Flags flags);

	/// IEEE half float bits, rounded to nearest even (NaN stays NaN).
	uint16_t toHalfRounded(float32_t f);
	/// The exact float of a half float.
	float32_t fromHalf(uint16_t h);

	/// The same over count values, four at a time unless vector is false; the
	/// bits do not depend on the path.
	void toHalfRounded(const float32_t *src, uint16_t *dest, size_t count, bool vector = true);
	void fromHalf(const uint16_t *src, float32_t *dest, size_t count, bool vector = true);

} // namespace Pelk
