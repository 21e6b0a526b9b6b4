// Ray-tracing pipelines of the device model: one ray-generation shader, the
// miss shaders, the hit groups, the mask-style binding declaration and the
// recursion depth. The groups follow from the order shaders are added.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkString.h>
#include <platform/PelkPlatform.h>

#include "PelkBinding.h"
#include "PelkStageShaders.h"

namespace Pelk {

	class Traversal : public PlatformBase, public MaskBindings<Traversal>, public StageShaders<Traversal> {
	public:
		static constexpr const char *ClassName = "Traversal";

		struct RayMissGroup {
			Shader *raymiss_shader = nullptr;
			bool shader_owner = false;
		};
		/// One hit group; shader_owners has bit 1 << type of each owned shader.
		struct TraversalGroup {
			Shader *closest_shader = nullptr;
			Shader *firsthit_shader = nullptr;
			Shader *intersection_shader = nullptr;
			uint32_t shader_owners = 0;
		};

		explicit Traversal(uint32_t index);
		virtual ~Traversal();

		Platform getPlatform() const override { return PlatformUnknown; }

		/// Back ends release the native pipeline first; empties the name.
		virtual void clear();
		virtual bool isCreated() const { return false; }
		virtual void setName(const char *name);
		virtual bool create() { return false; }

		const String &getName() const { return traversal_name; }

		/// Adds the other traversal's shaders, shared, to this one's groups, then
		/// copies its declaration and recursion depth.
		void setParameters(const Traversal *traversal);

		/// A ray-generation shader replaces the current one; a miss shader opens a
		/// group; a hit shader joins the last hit group unless that one already
		/// has one of its kind.
		void addShader(Shader *shader, bool owner);
		/// Appends ray generation, misses, then per hit group closest, first-hit, intersection.
		void getShaders(Array<Shader*> &shaders) const;
		Shader *getRayGenShader() const { return raygen_shader; }
		uint32_t getNumRayMissShaders() const { return raymiss_shaders.size(); }
		uint32_t getNumTraversalShaders() const { return traversal_shaders.size(); }
		const RayMissGroup &getRayMissGroup(uint32_t index) const { return raymiss_shaders[index]; }
		const TraversalGroup &getTraversalGroup(uint32_t index) const { return traversal_shaders[index]; }

		/// Kept in 16 bits.
		Traversal &setRecursionDepth(uint32_t depth) { recursion_depth = (uint16_t)depth; return *this; }
		uint32_t getRecursionDepth() const { return recursion_depth; }

		/// The 914-byte record of the pipeline-cache key: the binding section, then the recursion depth.
		bool saveState(Stream &stream) const;

		static constexpr size_t StateSize = BindingsSize + 2;

	protected:
		/// A new empty shader of the back end for traversal and stage, owned by the caller.
		virtual Shader *create_shader(Traversal *traversal, Shader::Type type) { (void)traversal; (void)type; return nullptr; }

		String traversal_name;
		Shader *raygen_shader = nullptr;
		Array<RayMissGroup> raymiss_shaders;
		Array<TraversalGroup> traversal_shaders;
		bool shader_owner = false;
		uint16_t recursion_depth = 1;

	private:
		friend class StageShaders<Traversal>;
		Shader *create_stage_shader(Shader::Type type) { return create_shader(this, type); }
		// false when the traversal refused it (the shader is then the caller's)
		bool add_stage_shader(Shader *shader) {
			addShader(shader, true);
			if(raygen_shader == shader) return true;
			if(raymiss_shaders.size() && raymiss_shaders.back().raymiss_shader == shader) return true;
			if(traversal_shaders.size() == 0) return false;
			const TraversalGroup &group = traversal_shaders.back();
			return (group.closest_shader == shader || group.firsthit_shader == shader || group.intersection_shader == shader);
		}

		Traversal(const Traversal&) = delete;
		Traversal &operator=(const Traversal&) = delete;
	};

} // namespace Pelk
