// Colour notations and conversions; the HSV references come from Python's
// colorsys (fixtures/make_fixtures.py).
#include <cmath>

#include <NorvaneTest.h>

#include <math/NorvaneColor.h>
#include <math/PelkColor.h>

#include "fixtures/MathFixtures.inc"

using Pelk::Color;

// Each pair of hex digits is a byte over 255. The short form doubles its digits, so the 8 in #f80
// becomes 0x88, which is 136, and not 128. Alpha is 1 unless the text gives it.
TEST(Color, HtmlNotation) {
	const struct {
		const char *text;
		float r, g, b, a;
	} cases[] = {
		{ "#ff8000", 1.0f, 128.0f / 255.0f, 0.0f, 1.0f },
		{ "#FF8000", 1.0f, 128.0f / 255.0f, 0.0f, 1.0f },
		{ "#f80", 1.0f, 136.0f / 255.0f, 0.0f, 1.0f },
		{ "#ff800080", 1.0f, 128.0f / 255.0f, 0.0f, 128.0f / 255.0f },
		{ "#102030", 16.0f / 255.0f, 32.0f / 255.0f, 48.0f / 255.0f, 1.0f },
		// text after the digits does not change the form
		{ "#f80;", 1.0f, 136.0f / 255.0f, 0.0f, 1.0f },
		{ "#ff8000 solid", 1.0f, 128.0f / 255.0f, 0.0f, 1.0f },
		{ "#ff80008012", 1.0f, 128.0f / 255.0f, 0.0f, 128.0f / 255.0f },
	};
	for(const auto &c : cases) {
		// Starting from grey 0.5 exposes a channel that setHTML leaves unwritten, alpha included.
		Color color(0.5f);
		EXPECT_TRUE(color.setHTML(c.text)) << c.text;
		EXPECT_FLOAT_EQ(color.r, c.r) << c.text;
		EXPECT_FLOAT_EQ(color.g, c.g) << c.text;
		EXPECT_FLOAT_EQ(color.b, c.b) << c.text;
		EXPECT_FLOAT_EQ(color.a, c.a) << c.text;
		// the public colour reads the same
		Norvane::Color p(c.text);
		EXPECT_EQ(p.getRGBAu8(), color.getRGBAu8()) << c.text;
	}
	// Text without a leading # and a null pointer are refused, and the colour keeps its earlier
	// value.
	for(const char *text : { "ff8000", "", "red", static_cast<const char*>(nullptr) }) {
		Color color(0.25f, 0.5f, 0.75f, 1.0f);
		EXPECT_FALSE(color.setHTML(text));
		EXPECT_EQ(color.getRGBAu8(), Color(0.25f, 0.5f, 0.75f, 1.0f).getRGBAu8());
	}
	// Red sits in the lowest byte and alpha in the highest, so opaque green reads 0xff00ff00.
	EXPECT_EQ(Color::html("#00ff00").getRGBAu8(), 0xff00ff00u);
}

TEST(Color, HsvAgainstColorsys) {
	for(const HsvCase &c : hsv_to_rgb_cases) {
		Color color;
		EXPECT_TRUE(color.setHSV(c.h, c.s, c.v)) << c.h;
		EXPECT_NEAR(color.r, c.r, 1e-6f) << c.h;
		EXPECT_NEAR(color.g, c.g, 1e-6f) << c.h;
		EXPECT_NEAR(color.b, c.b, 1e-6f) << c.h;
		EXPECT_EQ(color.a, 1.0f);
		Norvane::Color p = Norvane::Color::hsv(c.h, c.s, c.v);
		EXPECT_EQ(p.r, color.r);
	}
	for(const HsvCase &c : rgb_to_hsv_cases) {
		float h, s, v;
		EXPECT_TRUE(Color(c.r, c.g, c.b).getHSV(h, s, v)) << c.r << " " << c.g << " " << c.b;
		// Hue is in degrees and reaches into the hundreds, where a float is coarser, hence the
		// wider tolerance than for s and v.
		EXPECT_NEAR(h, c.h, 1e-4f);
		EXPECT_NEAR(s, c.s, 1e-6f);
		EXPECT_NEAR(v, c.v, 1e-6f);
		float ph, ps, pv;
		EXPECT_TRUE(Norvane::Color(c.r, c.g, c.b).getHSV(ph, ps, pv));
		EXPECT_EQ(ph, h);
	}
}

TEST(Color, HsvEdges) {
	Color color;
	// Without saturation the hue has no effect, so setHSV returns false, but it still writes the
	// grey.
	EXPECT_FALSE(color.setHSV(200.0f, 0.0f, 0.4f));
	EXPECT_EQ(color.getRGBAu8(), Color(0.4f, 0.4f, 0.4f, 1.0f).getRGBAu8());
	// The outputs start at 1 so that the zeros expected for black prove they were written despite
	// the false return.
	float h = 1.0f, s = 1.0f, v = 1.0f;
	EXPECT_FALSE(Color::black.getHSV(h, s, v));
	EXPECT_EQ(h, 0.0f);
	EXPECT_EQ(s, 0.0f);
	EXPECT_FALSE(Color(0.3f, 0.3f, 0.3f).getHSV(h, s, v));
	EXPECT_EQ(v, 0.3f);
	// 360 degrees and negative angles wrap to the sectors of 0 and 300
	Color c0, c360, cm60, c300;
	c0.setHSV(0.0f, 1.0f, 1.0f);
	c360.setHSV(360.0f, 1.0f, 1.0f);
	// -60 + 360 = 300, so both colours must pack to the same word.
	cm60.setHSV(-60.0f, 0.5f, 1.0f);
	c300.setHSV(300.0f, 0.5f, 1.0f);
	EXPECT_EQ(c360.getRGBAu8(), c0.getRGBAu8());
	EXPECT_EQ(cm60.getRGBAu8(), c300.getRGBAu8());
}

TEST(Color, ByteConversions) {
	// Conversion clamps first and then truncates: 1.2 gives 255, -0.5 gives 0, and 0.5 * 255 =
	// 127.5 gives 127. The names of the packed forms list channels from the lowest byte up.
	Color c(1.2f, -0.5f, 0.5f, 1.0f);
	EXPECT_EQ(c.getRu8(), 255u);
	EXPECT_EQ(c.getGu8(), 0u);
	EXPECT_EQ(c.getBu8(), 127u);
	EXPECT_EQ(c.getAu8(), 255u);
	EXPECT_EQ(c.getRGBAu8(), 0xff7f00ffu);
	EXPECT_EQ(c.getBGRAu8(), 0xffff007fu);
	EXPECT_EQ(c.getABGRu8(), 0xff007fffu);
	// every byte reads back as itself, in every order
	for(uint32_t i = 0; i < 256; i++) {
		// The factors 7 and 13 are odd, so each of the four bytes runs through all 256 values
		// while the channels stay different. For i = 1 the word is 0x0d07fe01.
		uint32_t word = i | ((255 - i) << 8) | (((i * 7) & 0xff) << 16) | (((i * 13) & 0xff) << 24);
		Color rgba, bgra, abgr;
		rgba.setRGBAu8(word);
		bgra.setBGRAu8(word);
		abgr.setABGRu8(word);
		EXPECT_EQ(rgba.getRGBAu8(), word);
		EXPECT_EQ(bgra.getBGRAu8(), word);
		EXPECT_EQ(abgr.getABGRu8(), word);
		EXPECT_EQ(Color((uint8_t)i, 0, 0, 255).getRu8(), i);
	}
	Color b;
	// Read as BGRA the word holds blue 0x33, green 0x22, red 0x11 and alpha 0x80; packing it as
	// RGBA swaps the red and blue bytes.
	b.setBGRAu8(0x80112233u);
	EXPECT_EQ(b.getRGBAu8(), 0x80332211u);
	Norvane::Color p(0x80112233u);
	EXPECT_EQ(p.getABGRu8(), Color(0x80112233u).getABGRu8());
}

TEST(Color, TransferFunctions) {
	// sRGB both ways, against the IEC 61966-2-1 definition in double
	for(uint32_t i = 0; i <= 1000; i++) {
		float x = (float)i / 1000.0f;
		// Below the threshold the curve is a straight line, so 0.003 maps to 0.03876; above it the
		// power law applies.
		double srgb = (x < 0.0031308) ? x * 12.92 : 1.055 * std::pow((double)x, 1.0 / 2.4) - 0.055;
		Color c(x, x, x, 0.25f);
		c.linearToSRGB();
		EXPECT_NEAR(c.r, srgb, 2e-6) << x;
		EXPECT_EQ(c.a, 0.25f);
		// The way back starts from the converted value, so this tolerance covers the error of both
		// directions. Alpha takes no part in either.
		c.sRGBtoLinear();
		EXPECT_NEAR(c.g, x, 2e-6) << x;
	}
	EXPECT_NEAR(Pelk::linearToSRGB(Color(0.5f)).r, 0.7353569f, 1e-6f);
	EXPECT_NEAR(Pelk::sRGBtoLinear(Color(0.5f)).b, 0.2140411f, 1e-6f);
	Color g(0.5f, 0.25f, 1.0f, 0.5f);
	// The gamma pair is a plain power of 2.2 without the linear segment of sRGB, and it leaves
	// alpha alone.
	g.gammaToLinear();
	EXPECT_NEAR(g.r, std::pow(0.5f, 2.2f), 1e-7f);
	EXPECT_EQ(g.a, 0.5f);
	g.linearToGamma();
	EXPECT_NEAR(g.g, 0.25f, 1e-6f);
	Color colors[2] = { Color(0.5f), Color(1.0f) };
	Color::linearToSRGB(colors, 2);
	EXPECT_NEAR(colors[0].r, 0.7353569f, 1e-6f);
	Norvane::Color p(0.5f);
	p.linearToSRGB();
	EXPECT_EQ(p.r, colors[0].r);
}

TEST(Color, Temperature) {
	Color warm = Color::temperature(2500.0f), white = Color::temperature(6600.0f), cold = Color::temperature(15000.0f);
	EXPECT_EQ(warm.r, 1.0f);
	// Green and blue are compared with the fitted curve written out for 2500, so a changed
	// coefficient in the implementation must be changed here as well.
	EXPECT_NEAR(warm.g, -0.60534483f - 1.7489e-5f * 2500.0f + 0.4097732f * std::log(23.0f), 1e-6f);
	EXPECT_NEAR(warm.b, -1.0315425f + 3.2447e-5f * 2500.0f + 0.4536468f * std::log(15.0f), 1e-6f);
	EXPECT_EQ(Color::temperature(1500.0f).b, 0.0f);
	EXPECT_EQ(white.r, 1.0f);
	EXPECT_GT(white.g, 0.9f);
	EXPECT_EQ(white.b, 1.0f);
	EXPECT_LT(cold.r, cold.b);
	// The sweep crosses the whole fit, including temperatures where the raw curve would leave the
	// range, as blue does at 1500.
	for(float t = 500.0f; t < 40000.0f; t += 500.0f) {
		Color c = Color::temperature(t);
		for(uint32_t i = 0; i < 3; i++) {
			EXPECT_GE(c[i], 0.0f) << t;
			EXPECT_LE(c[i], 1.0f) << t;
		}
		EXPECT_EQ(c.a, 1.0f);
	}
	EXPECT_EQ(Norvane::Color::temperature(3000.0f).g, Color::temperature(3000.0f).g);
}

TEST(Color, Predicates) {
	EXPECT_FALSE(Color::zero.isValid());
	EXPECT_TRUE(Color::black.isValid());
	EXPECT_TRUE(Color::black.isBlack());
	EXPECT_TRUE(Color::white.isWhite());
	EXPECT_TRUE(Color(1.0f, 0.0f).isTransparent());
	EXPECT_TRUE(Color::red.isOpaque());
	EXPECT_FALSE(Color(Color::red, 0.5f).isOpaque());
	Color c(0.5f, 0.25f, 1.0f, 1.0f);
	// Blue goes from 1 to 2 and then to 1.5, which packs like 1 because packing clamps; green ends
	// at exactly 0.
	c *= 2.0f;
	c -= Color(0.5f);
	EXPECT_EQ(c.getRGBAu8(), Color(0.5f, 0.0f, 1.0f, 1.0f).getRGBAu8());
}
