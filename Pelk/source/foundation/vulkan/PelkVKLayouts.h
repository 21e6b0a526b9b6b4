// The descriptor layouts of kernels, pipelines and traversals: the set
// layouts of one binding declaration (samplers; textures and surfaces;
// uniforms and storages; tracings; texels; one per table), the pipeline
// layout over them and their cache keys. The layouts come from per-adapter
// caches, one pair per kind of owner, that its last object empties.
#pragma once

#include <foundation/PelkBinding.h>
#include <foundation/PelkCapacities.h>
#include <foundation/PelkShaderInterface.h>
#include <platform/vulkan/PelkVK.h>

#include "PelkVKBindings.h"

namespace Pelk {

	class VKLayoutSet {
	public:
		/// The stages the masks of a declaration name; each owner kind has caches of its own.
		enum Stages : uint32_t {
			StagesCompute = 0,	// a kernel: one compute stage, no masks
			StagesGraphics,		// a pipeline's graphics, task and mesh stages
			StagesRayTracing,	// a traversal's ray-tracing stages
			NumStages,
		};

		enum {
			SetKeyBase = 131,
			PairKeyBase = 100103,
			MaxSetLayouts = 5 + NumTables,
		};

		/// A kernel's layouts; the declaration outlives the set. An adopted
		/// pipeline layout is never destroyed, and create builds no other.
		VKLayoutSet(uint32_t index, const KernelDeclaration &declaration, VkPipelineLayout adopted = VK_NULL_HANDLE);
		/// The layouts of a mask-style declaration.
		VKLayoutSet(uint32_t index, Stages stages, const MaskDeclaration &declaration, VkPipelineLayout adopted = VK_NULL_HANDLE);
		~VKLayoutSet();

		/// Leaves the caches: the adapter's last owner of this kind destroys
		/// them. The owner calls it before it gives up its own handles.
		void release();

		/// A shader of the owner: its stage and the bindings its code uses.
		struct StageInterface {
			ShaderType::Type type;
			const ShaderInterface *interface;
		};

		/// In this order: the second kinds of the shared sets (surfaces,
		/// storages) placed after the first, the ranges checked, the shaders'
		/// interfaces checked against the scheme's bindings (not for an
		/// adopted layout), then the missing layouts made; nothing is made
		/// after a failed check. declaration is the one given at
		/// construction, name the owner's class; false after the Error line
		/// "name::create(): ...".
		bool create(KernelDeclaration &declaration, const char *name, uint32_t key_lead = 0, const StageInterface *shaders = nullptr, uint32_t num_shaders = 0);

		/// The bindings of the declaration's sets in the scheme's set order, as
		/// a shader's interface is checked against them; their number.
		uint32_t getInterface(ShaderInterface::Binding *bindings) const;
		static constexpr uint32_t MaxInterfaceBindings = (uint32_t)NumSamplers + (uint32_t)NumTextures + (uint32_t)NumSurfaces + (uint32_t)NumUniforms + (uint32_t)NumStorages + (uint32_t)NumTracings + (uint32_t)NumTexels + (uint32_t)NumTables;

		VkDescriptorSetLayout getSamplerLayout() const { return layouts.sampler_layout; }
		VkDescriptorSetLayout getImageLayout() const { return layouts.image_layout; }
		VkDescriptorSetLayout getBufferLayout() const { return layouts.buffer_layout; }
		VkDescriptorSetLayout getTracingLayout() const { return layouts.tracing_layout; }
		VkDescriptorSetLayout getTexelLayout() const { return layouts.texel_layout; }
		VkPipelineLayout getPipelineLayout() const { return layouts.pipeline_layout; }
		/// What the recorders bind with.
		const VKBindings::Layouts &getLayouts() const { return layouts; }

		/// The cache keys: sampler, image, buffer, tracing, texel and table
		/// sets (32 bits), the pipeline layout (64 bits), led by key_lead.
		uint32_t getSamplerKey() const;
		uint32_t getImageKey() const;
		uint32_t getBufferKey() const;
		uint32_t getTracingKey() const;
		uint32_t getTexelKey() const;
		uint32_t getTableKey(uint32_t index) const;
		uint64_t getPipelineKey(uint32_t key_lead = 0) const;

		/// Set and pipeline layouts cached for an owner kind on an adapter.
		static uint32_t getNumSetLayouts(Stages stages, uint32_t index);
		static uint32_t getNumPipelineLayouts(Stages stages, uint32_t index);

	private:
		VKLayoutSet(uint32_t index, Stages stages, const KernelDeclaration *declaration, const MaskDeclaration *masks, VkPipelineLayout adopted);
		VKLayoutSet(const VKLayoutSet&) = delete;
		VKLayoutSet &operator=(const VKLayoutSet&) = delete;

		VkShaderStageFlags get_stage_flags(uint32_t mask) const;
		VkShaderStageFlags get_table_stage_flags(uint32_t index) const;
		/// The bindings of set kind 0 to 4 (sampler ... texel); their number.
		uint32_t get_bindings(uint32_t kind, VkDescriptorSetLayoutBinding *bindings) const;
		uint32_t get_set_key(uint32_t kind) const;
		VkDescriptorSetLayout get_set_layout(uint32_t key, const VkDescriptorSetLayoutBinding *bindings, uint32_t num, bool table, const char *name, const char *kind) const;
		VkPipelineLayout get_pipeline_layout(const char *name, uint32_t key_lead) const;

		uint32_t index;
		Stages stages;
		const KernelDeclaration *declaration;
		// the stage masks of a mask-style declaration, else null
		const MaskDeclaration *masks;
		bool retained;
		// the pipeline layout came from the caller: the declaration does not describe it
		bool adopted;
		VKBindings::Layouts layouts;
	};

} // namespace Pelk
