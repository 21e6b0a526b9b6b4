// OpenGL samplers: the generic parameters mapped onto one sampler object.
#include "PelkGLSampler.h"

namespace Pelk {

	namespace GLSamplerTables {

		// indexed by Sampler::Filter
		constexpr GLenum min_filters[] = { GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR };
		// Magnification has no mipmaps, so each entry keeps the in-level part of its minification
		// filter: index 3 pairs GL_LINEAR_MIPMAP_NEAREST with GL_LINEAR.
		constexpr GLenum mag_filters[] = { GL_NEAREST, GL_LINEAR, GL_NEAREST, GL_LINEAR, GL_LINEAR };
		// One filter value indexes both tables, so they must grow together.
		static_assert(sizeof(min_filters) / sizeof(min_filters[0]) == Sampler::NumFilters && sizeof(mag_filters) / sizeof(mag_filters[0]) == Sampler::NumFilters, "one entry per filter");

		// indexed by Sampler::WrapMode
		constexpr GLenum wrap_modes[] = { GL_CLAMP_TO_EDGE, GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_BORDER };
		// The last entry, GL_CLAMP_TO_BORDER, is the one that makes the border colour set in
		// create() matter.
		static_assert(sizeof(wrap_modes) / sizeof(wrap_modes[0]) == Sampler::NumWrapModes, "one entry per wrap mode");

		// indexed by Sampler::CompareFunc
		constexpr GLenum compare_funcs[] = { GL_NEVER, GL_EQUAL, GL_LESS, GL_GREATER, GL_NOTEQUAL, GL_LEQUAL, GL_GEQUAL };
		static_assert(sizeof(compare_funcs) / sizeof(compare_funcs[0]) == Sampler::NumCompareFunctions, "one entry per compare function");

		// indexed by Sampler::ReductionMode
		constexpr GLenum reduction_modes[] = { GL_WEIGHTED_AVERAGE_ARB, GL_MIN, GL_MAX };
		static_assert(sizeof(reduction_modes) / sizeof(reduction_modes[0]) == Sampler::NumReductionModes, "one entry per reduction mode");

	} // namespace GLSamplerTables

	/*
	 */
	GLSampler::GLSampler(const Sampler *sampler) : Sampler(Maxu32) {
		// Copies parameters only; there is no GL object until create(). A null sampler leaves the
		// defaults in place.
		if(sampler) setParameters(sampler);
	}

	GLSampler::~GLSampler() {
		clear();
	}

	/*
	 */
	void GLSampler::clear() {
		// Only the GL object goes: the parameters stay, so create() can build it again from them.
		if(sampler_id) glDeleteSamplers(1, &sampler_id);
		sampler_id = 0;
	}

	/*
	 */
	GLenum GLSampler::getMinFilter(Filter filter) {
		// These lookups have no fallback value; the assertion is the only guard of the index, so a
		// new enumerator needs its table entry first.
		PELK_ASSERT(filter < NumFilters, "GLSampler::getMinFilter(): invalid filter");
		return GLSamplerTables::min_filters[filter];
	}

	GLenum GLSampler::getMagFilter(Filter filter) {
		PELK_ASSERT(filter < NumFilters, "GLSampler::getMagFilter(): invalid filter");
		return GLSamplerTables::mag_filters[filter];
	}

	GLenum GLSampler::getWrapMode(WrapMode mode) {
		PELK_ASSERT(mode < NumWrapModes, "GLSampler::getWrapMode(): invalid wrap mode");
		return GLSamplerTables::wrap_modes[mode];
	}

	GLenum GLSampler::getCompareMode(CompareFunc func) {
		// GL_COMPARE_REF_TO_TEXTURE makes a lookup return the result of the depth comparison
		// instead of the stored value.
		return (func == CompareFuncNone) ? GL_NONE : GL_COMPARE_REF_TO_TEXTURE;
	}

	GLenum GLSampler::getCompareFunc(CompareFunc func) {
		PELK_ASSERT(func < NumCompareFunctions, "GLSampler::getCompareFunc(): invalid compare function");
		return GLSamplerTables::compare_funcs[func];
	}

	GLenum GLSampler::getReductionMode(ReductionMode mode) {
		PELK_ASSERT(mode < NumReductionModes, "GLSampler::getReductionMode(): invalid reduction mode");
		return GLSamplerTables::reduction_modes[mode];
	}

	/*
	 */
	bool GLSampler::create() {
		// Deletes the sampler of an earlier call, so repeating create() after a parameter change
		// leaks nothing but gives a new sampler_id; copies of the old id become invalid.
		clear();
		glCreateSamplers(1, &sampler_id);
		glSamplerParameteri(sampler_id, GL_TEXTURE_MIN_FILTER, (GLint)getMinFilter(filter));
		glSamplerParameteri(sampler_id, GL_TEXTURE_MAG_FILTER, (GLint)getMagFilter(filter));
		// When skipped, the new object keeps GL's default of 1, which means no anisotropic
		// filtering.
		if(hasAnisotropy()) glSamplerParameterf(sampler_id, GL_TEXTURE_MAX_ANISOTROPY, (float32_t)anisotropy);
		glSamplerParameteri(sampler_id, GL_TEXTURE_WRAP_S, (GLint)getWrapMode(wrap_mode_s));
		glSamplerParameteri(sampler_id, GL_TEXTURE_WRAP_T, (GLint)getWrapMode(wrap_mode_t));
		glSamplerParameteri(sampler_id, GL_TEXTURE_WRAP_R, (GLint)getWrapMode(wrap_mode_r));
		// GL reads four consecutive floats in red, green, blue, alpha order, so the array fixes
		// the order whatever the layout of border_color.
		const float32_t color[4] = { border_color.r, border_color.g, border_color.b, border_color.a };
		glSamplerParameterfv(sampler_id, GL_TEXTURE_BORDER_COLOR, color);
		glSamplerParameterf(sampler_id, GL_TEXTURE_MIN_LOD, lod_min);
		glSamplerParameterf(sampler_id, GL_TEXTURE_MAX_LOD, lod_max);
		// The bias is added before the clamp to the two limits: a computed level of 1.5 with a
		// bias of 0.5 and lod_max 1 samples level 1.
		glSamplerParameterf(sampler_id, GL_TEXTURE_LOD_BIAS, lod_bias);
		glSamplerParameteri(sampler_id, GL_TEXTURE_COMPARE_MODE, (GLint)getCompareMode(compare_func));
		// Set even for CompareFuncNone, where it has no effect because the mode above is GL_NONE.
		glSamplerParameteri(sampler_id, GL_TEXTURE_COMPARE_FUNC, (GLint)getCompareFunc(compare_func));
		// without the extension the reduction mode is ignored
		if(GL::hasTextureFilterMinMaxARB()) glSamplerParameteri(sampler_id, GL_TEXTURE_REDUCTION_MODE_ARB, (GLint)getReductionMode(reduction_mode));
		return true;
	}

} // namespace Pelk
