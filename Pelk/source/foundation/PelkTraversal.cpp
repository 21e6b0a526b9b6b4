// Ray-tracing pipelines: shader grouping, ownership and the saved record.
#include "PelkTraversal.h"

namespace Pelk {

	// Collects the shaders of a ray-tracing pipeline and sorts them by type into one
	// ray-generation slot, a list of miss groups and a list of hit groups. addShader does the
	// sorting and notes for each shader whether the traversal owns it; the destructor deletes the
	// owned ones by those notes. setParameters goes through addShader as well, and saveState
	// writes the bindings and the recursion depth.
	Traversal::Traversal(uint32_t index) : PlatformBase(index) {

	}

	Traversal::~Traversal() {
		if(shader_owner) delete raygen_shader;
		for(const RayMissGroup &group : raymiss_shaders) {
			if(group.shader_owner) delete group.raymiss_shader;
		}
		for(const TraversalGroup &group : traversal_shaders) {
			if(group.shader_owners & (1u << Shader::TypeClosest)) delete group.closest_shader;
			if(group.shader_owners & (1u << Shader::TypeFirstHit)) delete group.firsthit_shader;
			if(group.shader_owners & (1u << Shader::TypeIntersection)) delete group.intersection_shader;
		}
	}

	// Shaders, groups and recursion depth stay; owned shaders are held until the destructor.
	void Traversal::clear() {
		traversal_name.clear();
	}

	void Traversal::setName(const char *name) {
		traversal_name = name;
	}

	void Traversal::setParameters(const Traversal *traversal) {
		// Passed as not owned, so these shaders must be kept alive elsewhere while this traversal
		// uses them.
		if(traversal->raygen_shader) addShader(traversal->raygen_shader, false);
		for(const RayMissGroup &group : traversal->raymiss_shaders) addShader(group.raymiss_shader, false);
		for(const TraversalGroup &group : traversal->traversal_shaders) {
			if(group.closest_shader) addShader(group.closest_shader, false);
			if(group.firsthit_shader) addShader(group.firsthit_shader, false);
			if(group.intersection_shader) addShader(group.intersection_shader, false);
		}
		setBindings(traversal->getDeclaration());
		recursion_depth = traversal->recursion_depth;
	}

	void Traversal::addShader(Shader *shader, bool owner) {
		if(!check(shader != nullptr, "addShader(): shader is null")) return;
		Shader::Type type = shader->getType();
		if(type == Shader::TypeRayGen) {
			// Adding the current shader again must not delete it; the call then only changes who
			// owns it.
			if(shader_owner && raygen_shader != shader) delete raygen_shader;
			raygen_shader = shader;
			shader_owner = owner;
			return;
		}
		if(type == Shader::TypeRayMiss) {
			raymiss_shaders.append(RayMissGroup { shader, owner });
			return;
		}
		if(!check(type == Shader::TypeClosest || type == Shader::TypeFirstHit || type == Shader::TypeIntersection, "addShader(): unknown shader type")) return;
		auto slot = [type](TraversalGroup &group) -> Shader*& {
			if(type == Shader::TypeClosest) return group.closest_shader;
			if(type == Shader::TypeFirstHit) return group.firsthit_shader;
			return group.intersection_shader;
		};
		// Closest, first-hit, closest gives two hit groups: the first-hit shader joins the first,
		// and the second closest finds its slot taken and opens another.
		if(traversal_shaders.size() == 0 || slot(traversal_shaders.back()) != nullptr) traversal_shaders.append(TraversalGroup());
		TraversalGroup &group = traversal_shaders.back();
		slot(group) = shader;
		// The slot was empty until now, so its bit is still clear and a shared shader needs no
		// reset.
		if(owner) group.shader_owners |= (1u << type);
	}

	void Traversal::getShaders(Array<Shader*> &shaders) const {
		if(raygen_shader) shaders.append(raygen_shader);
		// No null test is needed here, since addShader refuses null before it makes a miss group.
		for(const RayMissGroup &group : raymiss_shaders) shaders.append(group.raymiss_shader);
		for(const TraversalGroup &group : traversal_shaders) {
			if(group.closest_shader) shaders.append(group.closest_shader);
			if(group.firsthit_shader) shaders.append(group.firsthit_shader);
			if(group.intersection_shader) shaders.append(group.intersection_shader);
		}
	}

	bool Traversal::saveState(Stream &stream) const {
		StateWriter writer(stream);
		saveBindings(writer);
		// These are the 2 bytes that StateSize adds to BindingsSize, so the width and the order
		// must match it.
		writer.u16(recursion_depth);
		return writer.getStatus();
	}

} // namespace Pelk
