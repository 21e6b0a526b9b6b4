// OpenGL samplers: one sampler object built from the generic parameters.
#pragma once

#include <foundation/PelkSampler.h>
#include <platform/opengl/PelkGL.h>

namespace Pelk {

	class GLSampler : public Sampler {
	public:

		/// Copies the parameters of sampler when it is not null; nothing is created.
		explicit GLSampler(const Sampler *sampler = nullptr);
		virtual ~GLSampler();

		virtual Platform getPlatform() const { return PlatformGL; }

		/// Deletes the sampler object; the parameters stay.
		virtual void clear();
		virtual bool isCreated() const { return (sampler_id != 0); }
		/// A new object from the current parameters; GL errors surface through GL::check.
		virtual bool create();

		GLuint getSamplerID() const { return sampler_id; }

		// the parameter maps
		static GLenum getMinFilter(Filter filter);
		static GLenum getMagFilter(Filter filter);
		static GLenum getWrapMode(WrapMode mode);
		static GLenum getCompareMode(CompareFunc func);
		static GLenum getCompareFunc(CompareFunc func);
		static GLenum getReductionMode(ReductionMode mode);

	private:

		GLuint sampler_id = 0;
	};

} // namespace Pelk
