// The resource interface of a SPIR-V module: the descriptor bindings its
// functions use (set, binding, kind, array size) and whether they use push
// constants; and the check of that interface against the bindings a layout
// declares, shared by the back ends that bind by set and binding.
#pragma once

#include <core/PelkArray.h>

#include "PelkShaderType.h"

namespace Pelk {

	class ShaderInterface {
	public:
		enum Kind : uint32_t {
			KindSampler = 0,
			KindTexture,	// a sampled image
			KindSurface,	// a storage image
			KindUniform,
			KindStorage,
			KindTracing,
			KindTexel,		// a uniform texel buffer
			// kinds no declaration gives
			KindCombined,	// an image and a sampler in one binding
			KindSurfaceTexel,
			KindAttachment,
			NumKinds,
		};

		/// A binding one of the module's functions uses; count 0 for an unsized array.
		struct Resource {
			uint32_t set = 0;
			uint32_t binding = 0;
			Kind kind = KindSampler;
			uint32_t count = 1;
		};

		/// A binding a layout declares, with the stages that see it.
		struct Binding {
			uint32_t set = 0;
			uint32_t binding = 0;
			Kind kind = KindSampler;
			uint32_t count = 1;
			ShaderType::Mask mask = ShaderType::MaskNone;
		};

		static const char *getKindName(Kind kind);

		void clear();
		/// Reads the module's interface; false for words that are no whole module.
		bool load(const Array<uint32_t> &words);

		/// Used bindings ordered by set, then binding.
		const Array<Resource> &getResources() const { return resources; }
		bool hasPushConstants() const { return push_constants; }

		/// Every used binding is declared, of its kind, for the stage and with
		/// room for its array, and push constants only where the layout has
		/// them; otherwise false after one Error line naming the first
		/// mismatch: "name::create(): <stage> shader: ...".
		bool check(ShaderType::Type stage, const Binding *bindings, uint32_t num, bool push_ranges, const char *name) const;

	private:
		Array<Resource> resources;
		bool push_constants = false;
	};

} // namespace Pelk
