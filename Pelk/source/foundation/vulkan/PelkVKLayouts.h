// The descriptor layouts of kernels, pipelines and traversals: the set
// layouts of one binding declaration (samplers; textures and surfaces;
// uniforms and storages; tracings; texels; one per table), the pipeline
// layout over them and their cache keys. The layouts come from per-adapter
// caches, one pair per kind of owner, that its last object empties.
#pragma once

#include <foundation/PelkBinding.h>
#include <foundation/PelkCapacities.h>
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

		/// In this order: the second kinds of the shared sets (surfaces,
		/// storages) placed after the first, the ranges checked, then the
		/// missing layouts made; nothing is made for overlapping ranges.
		/// declaration is the one given at construction, name the owner's
		/// class; false after the Error line "name::create(): ...".
		bool create(KernelDeclaration &declaration, const char *name, uint32_t key_lead = 0);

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
		VKBindings::Layouts layouts;
	};

} // namespace Pelk
