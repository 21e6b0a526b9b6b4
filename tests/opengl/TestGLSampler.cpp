// OpenGL samplers on the shared off-screen context, read back with
// glGetSamplerParameter*.
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include <foundation/opengl/PelkGLSampler.h>

#include "GLTestContext.h"

using namespace Pelk;

namespace {

	// Starts from -1, which none of the expected values equals, so a query that GL rejects,
	// leaving the result unwritten, shows up as a mismatch.
	GLint parameteri(GLuint id, GLenum name) {
		GLint ret = -1;
		glGetSamplerParameteriv(id, name, &ret);
		return ret;
	}

	GLfloat parameterf(GLuint id, GLenum name) {
		GLfloat ret = -1.0f;
		glGetSamplerParameterfv(id, name, &ret);
		return ret;
	}

} // namespace

TEST(GLSampler, Parameters) {
	NORVANE_GL_CONTEXT();
	struct Case {
		const char *name;
		Sampler::Filter filter;
		uint32_t anisotropy;
		Sampler::WrapMode wrap[3];
		Sampler::CompareFunc compare;
		Sampler::ReductionMode reduction;
		GLenum min_filter, mag_filter;
		float anisotropy_value;
		GLenum wrap_values[3];
		GLenum compare_mode, compare_func, reduction_value;
	};
	using S = Sampler;
	// Each row pairs the setter inputs with the values read back. Anisotropy depends on the
	// filter: 8 with trilinear reads 8.0 and 2 with linear reads 2.0, but 16 with bipoint and 4
	// with point both read 1.0. The three middle rows give each axis its own wrap mode, so
	// mixed-up S, T and R would be caught. CompareFuncNone expects GL_NEVER, not GL's default
	// GL_LEQUAL, so the function has to be sent even while comparison is off.
	const Case cases[] = {
		{ "bipoint 16: no anisotropy", S::FilterBipoint, 16, { S::WrapModeRepeat, S::WrapModeRepeat, S::WrapModeRepeat }, S::CompareFuncNone, S::ReductionModeAverage,
			GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 1.0f, { GL_REPEAT, GL_REPEAT, GL_REPEAT }, GL_NONE, GL_NEVER, GL_WEIGHTED_AVERAGE_ARB },
		{ "bilinear 1: no anisotropy", S::FilterBilinear, 1, { S::WrapModeClamp, S::WrapModeMirror, S::WrapModeBorder }, S::CompareFuncLessEqual, S::ReductionModeMin,
			GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, 1.0f, { GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT, GL_CLAMP_TO_BORDER }, GL_COMPARE_REF_TO_TEXTURE, GL_LEQUAL, GL_MIN },
		{ "trilinear 8", S::FilterTrilinear, 8, { S::WrapModeBorder, S::WrapModeClamp, S::WrapModeMirror }, S::CompareFuncGreater, S::ReductionModeMax,
			GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 8.0f, { GL_CLAMP_TO_BORDER, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT }, GL_COMPARE_REF_TO_TEXTURE, GL_GREATER, GL_MAX },
		{ "point", S::FilterPoint, 4, { S::WrapModeMirror, S::WrapModeBorder, S::WrapModeClamp }, S::CompareFuncNotEqual, S::ReductionModeAverage,
			GL_NEAREST, GL_NEAREST, 1.0f, { GL_MIRRORED_REPEAT, GL_CLAMP_TO_BORDER, GL_CLAMP_TO_EDGE }, GL_COMPARE_REF_TO_TEXTURE, GL_NOTEQUAL, GL_WEIGHTED_AVERAGE_ARB },
		{ "linear 2", S::FilterLinear, 2, { S::WrapModeRepeat, S::WrapModeRepeat, S::WrapModeRepeat }, S::CompareFuncGreaterEqual, S::ReductionModeMin,
			GL_LINEAR, GL_LINEAR, 2.0f, { GL_REPEAT, GL_REPEAT, GL_REPEAT }, GL_COMPARE_REF_TO_TEXTURE, GL_GEQUAL, GL_MIN },
	};
	// the release stage's variant hides the extension
	const char *override = getenv("MESA_EXTENSION_OVERRIDE");
	// getenv returns null for an unset variable, so the pointer is tested before strstr reads it.
	// The leading minus is Mesa's syntax for removing an extension; without it in the environment
	// nothing is expected of the driver here.
	if(override && strstr(override, "-GL_ARB_texture_filter_minmax")) {
		EXPECT_FALSE(GL::hasTextureFilterMinMaxARB());
	}
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// A new object for each row, so a value left by an earlier row can't satisfy a later one.
		GLSampler sampler;
		sampler.setFilter(c.filter);
		sampler.setAnisotropy(c.anisotropy);
		sampler.setWrapMode(c.wrap[0], c.wrap[1], c.wrap[2]);
		sampler.setCompareFunc(c.compare);
		sampler.setReductionMode(c.reduction);
		// These values are exact in binary floating point, so the readback can be compared with
		// EXPECT_EQ. They also differ from GL's defaults of -1000, 1000 and 0, which a dropped
		// setter would leave behind.
		sampler.setLod(-2.0f, 7.5f, 0.25f);
		sampler.setBorderColor(0.25f, 0.5f, 0.75f, 1.0f);
		ASSERT_TRUE(sampler.create());
		GLuint id = sampler.getSamplerID();
		// 0 names no sampler object, so the queries below would only raise GL errors; the test
		// stops here instead.
		ASSERT_NE(id, 0u);
		EXPECT_EQ(parameteri(id, GL_TEXTURE_MIN_FILTER), (GLint)c.min_filter);
		EXPECT_EQ(parameteri(id, GL_TEXTURE_MAG_FILTER), (GLint)c.mag_filter);
		EXPECT_EQ(parameterf(id, GL_TEXTURE_MAX_ANISOTROPY), c.anisotropy_value);
		EXPECT_EQ(parameteri(id, GL_TEXTURE_WRAP_S), (GLint)c.wrap_values[0]);
		EXPECT_EQ(parameteri(id, GL_TEXTURE_WRAP_T), (GLint)c.wrap_values[1]);
		EXPECT_EQ(parameteri(id, GL_TEXTURE_WRAP_R), (GLint)c.wrap_values[2]);
		EXPECT_EQ(parameteri(id, GL_TEXTURE_COMPARE_MODE), (GLint)c.compare_mode);
		EXPECT_EQ(parameteri(id, GL_TEXTURE_COMPARE_FUNC), (GLint)c.compare_func);
		EXPECT_EQ(parameterf(id, GL_TEXTURE_MIN_LOD), -2.0f);
		EXPECT_EQ(parameterf(id, GL_TEXTURE_MAX_LOD), 7.5f);
		EXPECT_EQ(parameterf(id, GL_TEXTURE_LOD_BIAS), 0.25f);
		GLfloat color[4] = {};
		glGetSamplerParameterfv(id, GL_TEXTURE_BORDER_COLOR, color);
		EXPECT_EQ(color[0], 0.25f);
		EXPECT_EQ(color[1], 0.5f);
		EXPECT_EQ(color[2], 0.75f);
		EXPECT_EQ(color[3], 1.0f);
		// without the extension the mode is not sent (the enumerator would be an error)
		if(GL::hasTextureFilterMinMaxARB()) {
			EXPECT_EQ(parameteri(id, GL_TEXTURE_REDUCTION_MODE_ARB), (GLint)c.reduction_value);
		}
		EXPECT_TRUE(GL::check());
	}
}

// clear keeps the parameters: create again gives a new object with the same values
TEST(GLSampler, Recreate) {
	NORVANE_GL_CONTEXT();
	// Never created itself: it only carries the parameters that the next sampler takes over
	// through its constructor.
	GLSampler source;
	source.setFilter(Sampler::FilterTrilinear);
	source.setAnisotropy(4);
	// The one-argument form has to reach all three axes; the check on WRAP_R below covers the last
	// of them.
	source.setWrapMode(Sampler::WrapModeBorder);
	source.setCompareFunc(Sampler::CompareFuncLess);
	GLSampler sampler(&source);
	EXPECT_FALSE(sampler.isCreated());
	ASSERT_TRUE(sampler.create());
	GLuint first = sampler.getSamplerID();
	// holds the name, so the next object can't reuse it
	GLSampler other;
	ASSERT_TRUE(other.create());
	sampler.clear();
	EXPECT_FALSE(sampler.isCreated());
	// Asks the driver and not the wrapper, so it shows that clear deleted the GL object as well as
	// resetting the stored state.
	EXPECT_FALSE(glIsSampler(first));
	ASSERT_TRUE(sampler.create());
	GLuint second = sampler.getSamplerID();
	EXPECT_NE(second, first);
	// No setter runs on this sampler, before or after clear, so these values prove both the copy
	// from the source and that clear kept it.
	EXPECT_EQ(parameteri(second, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
	EXPECT_EQ(parameterf(second, GL_TEXTURE_MAX_ANISOTROPY), 4.0f);
	EXPECT_EQ(parameteri(second, GL_TEXTURE_WRAP_R), GL_CLAMP_TO_BORDER);
	EXPECT_EQ(parameteri(second, GL_TEXTURE_COMPARE_FUNC), GL_LESS);
	EXPECT_TRUE(GL::check());
}
