// The descriptor layouts of kernels, pipelines and traversals.
#include <cstring>

#include <core/PelkLog.h>
#include <foundation/PelkKeyedCache.h>

#include "PelkVKLayouts.h"
#include "PelkVKPipeline.h"
#include "PelkVKTraversal.h"

namespace Pelk {

	namespace VKLayouts {

		// Turns a binding declaration into Vulkan descriptor set layouts and a pipeline layout,
		// sharing equal ones among the owners of one stage group on one adapter.
		// VKLayoutSet::create settles the offsets, checks the shaders against the resulting
		// bindings, makes one set layout for each kind in use and then the pipeline layout over
		// them. Lookups go through layout_caches with a polynomial key and a probe that holds the
		// full description. Each VKLayoutSet retains the caches when constructed and releases them
		// once. The key, the bindings and the reported interface are derived from the same
		// declaration, so a change to one has to be carried to the others.
		enum : uint32_t {
			KindSampler = 0,
			KindImage,
			KindBuffer,
			KindTracing,
			KindTexel,
			NumKinds,
		};

		// the largest set: the image set's
		constexpr uint32_t MaxBindings = (uint32_t)NumTextures + (uint32_t)NumSurfaces;
		// The binding arrays on the stack have MaxBindings entries and get_bindings doesn't test
		// for their end, so each kind's largest set has to fit.
		static_assert((uint32_t)NumSamplers <= MaxBindings && (uint32_t)NumUniforms + (uint32_t)NumStorages <= MaxBindings && (uint32_t)NumTracings <= MaxBindings && (uint32_t)NumTexels <= MaxBindings);

		// Indexed by kind, so the order has to follow the enum above.
		constexpr const char *kind_names[NumKinds] = { "sampler", "image", "buffer", "tracing", "texel" };

		// a set layout is made from its bindings and whether it is a table's
		struct SetProbe {
			// Points at the caller's array and is meant for the lookup alone; SetDescription makes
			// its own copy for keeping.
			const VkDescriptorSetLayoutBinding *bindings;
			uint32_t num;
			bool table;
		};
		struct SetDescription {
			SetDescription() = default;
			explicit SetDescription(const SetProbe &probe) : table(probe.table) { bindings.append(probe.bindings, probe.num); }

			// Compares the contents field by field, not the key, so two different sets whose
			// 32-bit keys coincide are still told apart. The fields are the ones make_binding
			// fills in; a new one there has to be compared here too.
			bool operator==(const SetProbe &probe) const {
				if(table != probe.table || bindings.size() != probe.num) return false;
				for(uint32_t i = 0; i < probe.num; i++) {
					const VkDescriptorSetLayoutBinding &a = bindings[i], &b = probe.bindings[i];
					if(a.binding != b.binding || a.descriptorType != b.descriptorType || a.descriptorCount != b.descriptorCount || a.stageFlags != b.stageFlags) return false;
				}
				return true;
			}

			Array<VkDescriptorSetLayoutBinding> bindings;
			bool table = false;
		};

		// a pipeline layout is made from its sets
		struct PipelineProbe {
			const VkDescriptorSetLayout *sets;
			uint32_t num;
		};
		struct PipelineDescription {
			PipelineDescription() = default;
			explicit PipelineDescription(const PipelineProbe &probe) { sets.append(probe.sets, probe.num); }

			bool operator==(const PipelineProbe &probe) const {
				// Set layouts are compared by handle and in order, since the position in the array
				// is the set number. The test for 0 keeps memcmp away from a pointer that may be
				// null.
				return (sets.size() == probe.num && (probe.num == 0 || memcmp(sets.get(), probe.sets, sizeof(VkDescriptorSetLayout) * probe.num) == 0));
			}

			Array<VkDescriptorSetLayout> sets;
		};

		/// One owner kind's caches on one adapter; both count the owners.
		struct LayoutCaches {
			// Set keys have 32 bits and pipeline keys 64, as returned by get_set_key and
			// getPipelineKey.
			KeyedCache<uint32_t, SetDescription, VkDescriptorSetLayout> sets;
			KeyedCache<uint64_t, PipelineDescription, VkPipelineLayout> pipelines;
		};

		// Kernels, pipelines and traversals have separate caches, so a layout is not shared
		// between them even when the bindings are equal.
		LayoutCaches layout_caches[VKLayoutSet::NumStages][VK::NumAdapters];

		// an index past the caches has none: its layouts fail as a failed creation does
		LayoutCaches *get_caches(VKLayoutSet::Stages stages, uint32_t index) {
			return (stages < VKLayoutSet::NumStages && index < VK::NumAdapters) ? &layout_caches[stages][index] : nullptr;
		}

		// One step of a polynomial hash: with base B, folding 2 and then 3 into 1 gives B*B + 2*B
		// + 3. The order of the values matters, and overflow simply wraps to 32 bits.
		inline uint32_t poly(uint32_t key, uint32_t value) { return key * VKLayoutSet::SetKeyBase + value; }

		// the keys of both declaration styles: without masks (a kernel's) they drop out
		// samplers, textures and surfaces: mask + (array byte << 24) per slot, or the array byte
		uint32_t arrays_key(uint32_t num, uint32_t offset, const ShaderType::Mask *masks, const uint8_t *arrays) {
			// The count and the offset lead, so equal slots at another offset give another key.
			// With masks, an array byte of 4 adds 0x04000000 to the slot's mask.
			uint32_t key = poly(num, offset);
			for(uint32_t i = 0; i < num; i++) key = poly(key, (masks) ? (uint32_t)masks[i] + ((uint32_t)arrays[i] << 24) : (uint32_t)arrays[i]);
			return key;
		}
		// uniforms and storages: the mask, then the flags
		uint32_t flags_key(uint32_t num, uint32_t offset, const ShaderType::Mask *masks, const BindFlags *flags) {
			uint32_t key = poly(num, offset);
			for(uint32_t i = 0; i < num; i++) {
				// The mask takes a step of its own here instead of being packed with the flags
				// into one value.
				if(masks) key = poly(key, (uint32_t)masks[i]);
				key = poly(key, (uint32_t)flags[i]);
			}
			return key;
		}
		uint32_t masks_key(uint32_t num, uint32_t offset, const ShaderType::Mask *masks) {
			uint32_t key = poly(num, offset);
			// Without masks the key is made of the count and the offset alone, since these kinds
			// have no other property for each slot.
			if(masks) {
				for(uint32_t i = 0; i < num; i++) key = poly(key, (uint32_t)masks[i]);
			}
			return key;
		}
		uint32_t table_key(uint32_t key, const KernelDeclaration &d, const MaskDeclaration *masks, uint32_t index) {
			// Continues a running key, which lets getPipelineKey chain the tables; getTableKey
			// folds the same four values for one table by itself.
			key = poly(poly(key, (uint32_t)d.table_types[index]), d.table_sizes[index]);
			if(masks) key = poly(key, (uint32_t)masks->table_masks[index]);
			return poly(key, (uint32_t)d.table_flags[index]);
		}

		// the descriptor types of the scheme in a shader's terms
		ShaderInterface::Kind get_kind(VkDescriptorType type) {
			switch(type) {
				case VK_DESCRIPTOR_TYPE_SAMPLER: return ShaderInterface::KindSampler;
				case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE: return ShaderInterface::KindTexture;
				case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE: return ShaderInterface::KindSurface;
				case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
				// Dynamic and fixed buffers give the same kind, because a shader's interface
				// doesn't tell them apart.
				case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC: return ShaderInterface::KindUniform;
				case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
				case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC: return ShaderInterface::KindStorage;
				case VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR: return ShaderInterface::KindTracing;
				default: return ShaderInterface::KindTexel;
			}
		}
		ShaderType::Mask get_mask(VkShaderStageFlags flags) {
			struct Stage {
				VkShaderStageFlags flag;
				ShaderType::Mask mask;
			};
			constexpr Stage stages[] = {
				{ VK_SHADER_STAGE_VERTEX_BIT, ShaderType::MaskVertex },
				{ VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, ShaderType::MaskControl },
				{ VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT, ShaderType::MaskEvaluate },
				{ VK_SHADER_STAGE_GEOMETRY_BIT, ShaderType::MaskGeometry },
				{ VK_SHADER_STAGE_FRAGMENT_BIT, ShaderType::MaskFragment },
				{ VK_SHADER_STAGE_COMPUTE_BIT, ShaderType::MaskCompute },
				{ VK_SHADER_STAGE_TASK_BIT_EXT, ShaderType::MaskTask },
				{ VK_SHADER_STAGE_MESH_BIT_EXT, ShaderType::MaskMesh },
				{ VK_SHADER_STAGE_RAYGEN_BIT_KHR, ShaderType::MaskRayGen },
				{ VK_SHADER_STAGE_MISS_BIT_KHR, ShaderType::MaskRayMiss },
				{ VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR, ShaderType::MaskClosest },
				{ VK_SHADER_STAGE_ANY_HIT_BIT_KHR, ShaderType::MaskFirstHit },
				{ VK_SHADER_STAGE_INTERSECTION_BIT_KHR, ShaderType::MaskIntersection },
				{ VK_SHADER_STAGE_CALLABLE_BIT_KHR, ShaderType::MaskCallable },
			};
			// Collects each stage whose bit is set, so VK_SHADER_STAGE_ALL gives the union of the
			// masks in the table.
			uint32_t ret = ShaderType::MaskNone;
			for(const Stage &stage : stages) {
				if(flags & stage.flag) ret |= stage.mask;
			}
			return (ShaderType::Mask)ret;
		}

		VkDescriptorSetLayoutBinding make_binding(uint32_t binding, VkDescriptorType type, uint32_t count, VkShaderStageFlags stages) {
			// Zeroed first, which leaves pImmutableSamplers null.
			VkDescriptorSetLayoutBinding ret = {};
			ret.binding = binding;
			ret.descriptorType = type;
			ret.descriptorCount = count;
			ret.stageFlags = stages;
			return ret;
		}

	} // namespace VKLayouts

	using namespace VKLayouts;

	/*
	 */
	VKLayoutSet::VKLayoutSet(uint32_t index, const KernelDeclaration &declaration, VkPipelineLayout adopted) : VKLayoutSet(index, StagesCompute, &declaration, nullptr, adopted) {
	}

	// The declaration is passed twice, once for the bindings and once for the masks. A kernel
	// passes null masks instead, which the rest of the class tests to choose between the two
	// styles.
	VKLayoutSet::VKLayoutSet(uint32_t index, Stages stages, const MaskDeclaration &declaration, VkPipelineLayout adopted) : VKLayoutSet(index, stages, &declaration, &declaration, adopted) {
		PELK_ASSERT(stages != StagesCompute, "VKLayoutSet::VKLayoutSet(): invalid stages");
	}

	VKLayoutSet::VKLayoutSet(uint32_t index, Stages stages, const KernelDeclaration *declaration, const MaskDeclaration *masks, VkPipelineLayout adopted) : index(index), stages(stages), declaration(declaration), masks(masks), retained(false), adopted(adopted != VK_NULL_HANDLE) {
		// An adopted pipeline layout goes straight into its slot. create then finds the slot
		// filled and builds none, and as the handle is not in the cache, release doesn't destroy
		// it.
		layouts.pipeline_layout = adopted;
		LayoutCaches *caches = get_caches(stages, index);
		// Without caches nothing is retained, so release has nothing to undo and the lookups below
		// fail with a message.
		if(caches == nullptr) return;
		caches->sets.retain();
		caches->pipelines.retain();
		retained = true;
	}

	VKLayoutSet::~VKLayoutSet() {
		release();
	}

	void VKLayoutSet::release() {
		// Guards the owner count: an owner may call this early, as VKKernel does, and the
		// destructor calls it again.
		if(!retained) return;
		retained = false;
		LayoutCaches &caches = layout_caches[stages][index];
		// the sets first, then the pipeline layouts made of them
		caches.sets.release([&](VkDescriptorSetLayout layout) { vkDestroyDescriptorSetLayout(VK::getDevice(index), layout, VK::getAllocator()); });
		// Vulkan lets set layouts be destroyed while a pipeline layout made from them still
		// exists, so this order is valid.
		caches.pipelines.release([&](VkPipelineLayout layout) { vkDestroyPipelineLayout(VK::getDevice(index), layout, VK::getAllocator()); });
	}

	uint32_t VKLayoutSet::getNumSetLayouts(Stages stages, uint32_t index) {
		LayoutCaches *caches = get_caches(stages, index);
		return (caches) ? caches->sets.getNumEntries() : 0;
	}

	uint32_t VKLayoutSet::getNumPipelineLayouts(Stages stages, uint32_t index) {
		LayoutCaches *caches = get_caches(stages, index);
		return (caches) ? caches->pipelines.getNumEntries() : 0;
	}

	/*
	 */
	uint32_t VKLayoutSet::getSamplerKey() const {
		const KernelDeclaration &d = *declaration;
		return arrays_key(d.num_samplers, d.sampler_offset, (masks) ? masks->sampler_masks : nullptr, d.sampler_arrays);
	}

	uint32_t VKLayoutSet::getImageKey() const {
		const KernelDeclaration &d = *declaration;
		uint32_t t = arrays_key(d.num_textures, d.texture_offset, (masks) ? masks->texture_masks : nullptr, d.texture_arrays);
		uint32_t u = arrays_key(d.num_surfaces, d.surface_offset, (masks) ? masks->surface_masks : nullptr, d.surface_arrays);
		// Textures and surfaces share one set, so their two keys are joined into one. Multiplying
		// the first keeps a swap of the two from giving the same sum.
		return t * PairKeyBase + u;
	}

	uint32_t VKLayoutSet::getBufferKey() const {
		const KernelDeclaration &d = *declaration;
		uint32_t f = flags_key(d.num_uniforms, d.uniform_offset, (masks) ? masks->uniform_masks : nullptr, d.uniform_flags);
		uint32_t g = flags_key(d.num_storages, d.storage_offset, (masks) ? masks->storage_masks : nullptr, d.storage_flags);
		// Uniforms and storages share the buffer set and are joined in the same way as the image
		// set's keys.
		return f * PairKeyBase + g;
	}

	uint32_t VKLayoutSet::getTracingKey() const {
		const KernelDeclaration &d = *declaration;
		return masks_key(d.num_tracings, d.tracing_offset, (masks) ? masks->tracing_masks : nullptr);
	}

	uint32_t VKLayoutSet::getTexelKey() const {
		const KernelDeclaration &d = *declaration;
		return masks_key(d.num_texels, d.texel_offset, (masks) ? masks->texel_masks : nullptr);
	}

	uint32_t VKLayoutSet::getTableKey(uint32_t index) const {
		PELK_ASSERT(index < NumTables, "VKLayoutSet::getTableKey(): invalid table index");
		// Repeats the assertion's test so that a build without assertions doesn't read past the
		// table arrays.
		if(index >= NumTables) return 0;
		const KernelDeclaration &d = *declaration;
		uint32_t key = (uint32_t)d.table_types[index] * SetKeyBase + d.table_sizes[index];
		if(masks) key = poly(key, (uint32_t)masks->table_masks[index]);
		return poly(key, (uint32_t)d.table_flags[index]);
	}

	uint64_t VKLayoutSet::getPipelineKey(uint32_t key_lead) const {
		const KernelDeclaration &d = *declaration;
		// Stays 0 without tables; otherwise the table count leads, followed by the properties of
		// each table in order.
		uint32_t b = 0;
		if(d.num_tables) {
			b = d.num_tables;
			for(uint32_t i = 0; i < d.num_tables; i++) b = table_key(b, d, masks, i);
		}
		uint32_t f = flags_key(d.num_uniforms, d.uniform_offset, (masks) ? masks->uniform_masks : nullptr, d.uniform_flags);
		uint32_t g = flags_key(d.num_storages, d.storage_offset, (masks) ? masks->storage_masks : nullptr, d.storage_flags);
		const uint32_t values[] = {
			key_lead,
			getSamplerKey(),
			arrays_key(d.num_textures, d.texture_offset, (masks) ? masks->texture_masks : nullptr, d.texture_arrays),
			arrays_key(d.num_surfaces, d.surface_offset, (masks) ? masks->surface_masks : nullptr, d.surface_arrays),
			f,
			g,
			getTracingKey(),
			getTexelKey(),
			b,
		};
		// Nine 32-bit parts are folded into 64 bits, wrapping on overflow. The lead goes first, so
		// 0, the value VKKernel passes, adds nothing. Textures, surfaces, uniforms and storages go
		// in separately here and not through the joined set keys.
		uint64_t key = 0;
		for(uint32_t value : values) key = key * PairKeyBase + value;
		return key;
	}

	uint32_t VKLayoutSet::get_set_key(uint32_t kind) const {
		// The cases have to match those of get_bindings, so that a key describes the set that is
		// built with it.
		switch(kind) {
			case KindSampler: return getSamplerKey();
			case KindImage: return getImageKey();
			case KindBuffer: return getBufferKey();
			case KindTracing: return getTracingKey();
			default: return getTexelKey();
		}
	}

	/*
	 */
	VkShaderStageFlags VKLayoutSet::get_stage_flags(uint32_t mask) const {
		if(stages == StagesGraphics) return VKPipeline::get_stage_flags(mask);
		if(stages == StagesRayTracing) return VKTraversal::get_stage_flags(mask);
		// A kernel has no masks and its callers pass 0 here, so the mask is ignored.
		return VK_SHADER_STAGE_COMPUTE_BIT;
	}

	VkShaderStageFlags VKLayoutSet::get_table_stage_flags(uint32_t index) const {
		// a table is seen by every stage, but a pipeline's by the stages of its mask
		return (stages == StagesGraphics) ? get_stage_flags(masks->table_masks[index]) : (VkShaderStageFlags)VK_SHADER_STAGE_ALL;
	}

	uint32_t VKLayoutSet::get_bindings(uint32_t kind, VkDescriptorSetLayoutBinding *bindings) const {
		// Writes the bindings of one kind to the caller's array, which needs MaxBindings entries,
		// and returns how many were written. Binding numbers are the declaration's offset plus the
		// slot.
		const KernelDeclaration &d = *declaration;
		uint32_t num = 0;
		// an array binding swallows the slots it covers, never past the count, and sees the stages of all of them
		auto walk_arrays = [&](uint32_t count, uint32_t offset, const uint8_t *arrays, const ShaderType::Mask *slot_masks, VkDescriptorType type) {
			for(uint32_t p = 0; p < count;) {
				// For four slots at offset 0 with array bytes 2, 0, 3, 0: the first binding is 0
				// with two descriptors and slot 1 is skipped. Slot 2 asks for three but just two
				// slots remain, so binding 2 gets two and the walk ends. An array byte of 0 means
				// a single descriptor.
				uint32_t n = (arrays[p]) ? arrays[p] : 1;
				if(n > count - p) n = count - p;
				uint32_t mask = 0;
				if(slot_masks) {
					for(uint32_t i = 0; i < n; i++) mask |= slot_masks[p + i];
				}
				bindings[num++] = make_binding(offset + p, type, n, get_stage_flags(mask));
				p += n;
			}
		};
		auto walk_singles = [&](uint32_t count, uint32_t offset, const ShaderType::Mask *slot_masks, const BindFlags *flags, VkDescriptorType fixed, VkDescriptorType type) {
			for(uint32_t i = 0; i < count; i++) {
				// Buffers are dynamic unless BindFlagFixed is set for their slot. Tracings and
				// texels pass no flags and the same type twice, so the choice has no effect on
				// them.
				VkDescriptorType descriptor = (flags && (flags[i] & BindFlagFixed)) ? fixed : type;
				bindings[num++] = make_binding(offset + i, descriptor, 1, get_stage_flags((slot_masks) ? (uint32_t)slot_masks[i] : 0u));
			}
		};
		switch(kind) {
			case KindSampler:
				walk_arrays(d.num_samplers, d.sampler_offset, d.sampler_arrays, (masks) ? masks->sampler_masks : nullptr, VK_DESCRIPTOR_TYPE_SAMPLER);
				break;
			case KindImage:
				walk_arrays(d.num_textures, d.texture_offset, d.texture_arrays, (masks) ? masks->texture_masks : nullptr, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
				// Appended after the textures in the same array, since num is shared by both
				// walks. The two are kept apart by their offsets, not by their place in the array.
				walk_arrays(d.num_surfaces, d.surface_offset, d.surface_arrays, (masks) ? masks->surface_masks : nullptr, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
				break;
			case KindBuffer:
				walk_singles(d.num_uniforms, d.uniform_offset, (masks) ? masks->uniform_masks : nullptr, d.uniform_flags, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC);
				walk_singles(d.num_storages, d.storage_offset, (masks) ? masks->storage_masks : nullptr, d.storage_flags, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC);
				break;
			case KindTracing:
				walk_singles(d.num_tracings, d.tracing_offset, (masks) ? masks->tracing_masks : nullptr, nullptr, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR);
				break;
			default:
				walk_singles(d.num_texels, d.texel_offset, (masks) ? masks->texel_masks : nullptr, nullptr, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER);
				break;
		}
		return num;
	}

	VkDescriptorSetLayout VKLayoutSet::get_set_layout(uint32_t key, const VkDescriptorSetLayoutBinding *bindings, uint32_t num, bool table, const char *name, const char *kind) const {
		// Passed to the cache as the way to create a missing layout; a null result stands for
		// failure.
		auto make = [&]() -> VkDescriptorSetLayout {
			VkDescriptorSetLayoutCreateInfo layout_info = {};
			layout_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
			layout_info.bindingCount = num;
			layout_info.pBindings = bindings;
			// Lets a table be updated after it is bound, be partly empty and be allocated with
			// fewer descriptors than its declared size.
			VkDescriptorBindingFlags binding_flags = VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT | VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT | VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;
			VkDescriptorSetLayoutBindingFlagsCreateInfo flags_info = {};
			if(table) {
				flags_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO;
				// A table has exactly one binding, so a single flags entry is enough; Vulkan wants
				// this count to equal bindingCount.
				flags_info.bindingCount = 1;
				flags_info.pBindingFlags = &binding_flags;
				layout_info.pNext = &flags_info;
				// Required by Vulkan once a binding has the update-after-bind flag; the descriptor
				// pool has to be created with its matching flag.
				layout_info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
			}
			VkDescriptorSetLayout layout = VK_NULL_HANDLE;
			if(VK::error(vkCreateDescriptorSetLayout(VK::getDevice(index), &layout_info, VK::getAllocator(), &layout))) layout = VK_NULL_HANDLE;
			return layout;
		};
		LayoutCaches *caches = get_caches(stages, index);
		// The probe points at the caller's bindings, which have to stay valid until this call
		// returns.
		VkDescriptorSetLayout ret = (caches) ? caches->sets.get(key, SetProbe { bindings, num, table }, make) : VK_NULL_HANDLE;
		if(ret == VK_NULL_HANDLE) Log::printf(Log::Error, "%s::get_%s_layout(): can't create %s layout\n", name, kind, kind);
		return ret;
	}

	VkPipelineLayout VKLayoutSet::get_pipeline_layout(const char *name, uint32_t key_lead) const {
		const KernelDeclaration &d = *declaration;
		VkDescriptorSetLayout sets[MaxSetLayouts];
		uint32_t num = 0;
		// The order of these lines gives the set numbers, and a kind that isn't used takes none.
		// With storages, samplers and one table, the buffers are set 0, the samplers set 1 and the
		// table set 2. getInterface has to follow the same order.
		if(d.num_uniforms || d.num_storages) sets[num++] = layouts.buffer_layout;
		if(d.num_textures || d.num_surfaces) sets[num++] = layouts.image_layout;
		if(d.num_samplers) sets[num++] = layouts.sampler_layout;
		if(d.num_tracings) sets[num++] = layouts.tracing_layout;
		if(d.num_texels) sets[num++] = layouts.texel_layout;
		for(uint32_t i = 0; i < d.num_tables; i++) {
			TableType type = d.table_types[i];
			PELK_ASSERT(type == TableTypeTexture || type == TableTypeStorage, "VKLayoutSet::get_table_layout(): unknown table type");
			VkDescriptorType descriptor = (type == TableTypeTexture) ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
			// Each table gets a set of its own with the whole table at binding 0, and its size is
			// the declared upper bound.
			VkDescriptorSetLayoutBinding binding = make_binding(0, descriptor, d.table_sizes[i], get_table_stage_flags(i));
			sets[num] = get_set_layout(getTableKey(i), &binding, 1, true, name, "table");
			// The failure has already been logged by get_set_layout, so this just stops before a
			// null handle gets into the pipeline layout.
			if(sets[num++] == VK_NULL_HANDLE) return VK_NULL_HANDLE;
		}
		auto make = [&]() -> VkPipelineLayout {
			VkPipelineLayoutCreateInfo layout_info = {};
			layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
			layout_info.setLayoutCount = num;
			layout_info.pSetLayouts = sets;
			VkPipelineLayout layout = VK_NULL_HANDLE;
			if(VK::error(vkCreatePipelineLayout(VK::getDevice(index), &layout_info, VK::getAllocator(), &layout))) layout = VK_NULL_HANDLE;
			return layout;
		};
		LayoutCaches *caches = get_caches(stages, index);
		// Needs the set layouts to be made first, because their handles are part of the probe.
		VkPipelineLayout ret = (caches) ? caches->pipelines.get(getPipelineKey(key_lead), PipelineProbe { sets, num }, make) : VK_NULL_HANDLE;
		if(ret == VK_NULL_HANDLE) Log::printf(Log::Error, "%s::get_pipeline_layout(): can't create pipeline layout\n", name);
		return ret;
	}

	// Describes the layouts in a shader's terms without creating anything. The caller's array has
	// to hold the bindings of all kinds in use plus one for each table.
	uint32_t VKLayoutSet::getInterface(ShaderInterface::Binding *ret) const {
		const KernelDeclaration &d = *declaration;
		uint32_t num = 0, set = 0;
		// the set order of get_pipeline_layout
		const uint32_t kinds[NumKinds] = { KindBuffer, KindImage, KindSampler, KindTracing, KindTexel };
		// Ordered like kinds above, buffers first, and not like the enum.
		const bool used[NumKinds] = { (d.num_uniforms || d.num_storages), (d.num_textures || d.num_surfaces), d.num_samplers != 0, d.num_tracings != 0, d.num_texels != 0 };
		for(uint32_t i = 0; i < NumKinds; i++) {
			if(!used[i]) continue;
			VkDescriptorSetLayoutBinding bindings[MaxBindings];
			uint32_t size = get_bindings(kinds[i], bindings);
			for(uint32_t j = 0; j < size; j++) ret[num++] = { set, bindings[j].binding, get_kind(bindings[j].descriptorType), bindings[j].descriptorCount, get_mask(bindings[j].stageFlags) };
			// Advances just for kinds in use, so the numbers stay dense, as they are in the
			// pipeline layout.
			set++;
		}
		for(uint32_t i = 0; i < d.num_tables; i++) {
			ShaderInterface::Kind kind = (d.table_types[i] == TableTypeTexture) ? ShaderInterface::KindTexture : ShaderInterface::KindStorage;
			ret[num++] = { set++, 0, kind, d.table_sizes[i], get_mask(get_table_stage_flags(i)) };
		}
		return num;
	}

	/*
	 */
	bool VKLayoutSet::create(KernelDeclaration &d, const char *name, uint32_t key_lead, const StageInterface *shaders, uint32_t num_shaders) {
		// The offsets are changed through d but read back through declaration in the other
		// methods, so both have to be the same object.
		PELK_ASSERT(&d == declaration, "VKLayoutSet::create(): invalid declaration");

		// the second kind of a shared set follows the first, then the ranges:
		// no layout is made of overlapping bindings
		if(d.num_surfaces && layouts.image_layout == VK_NULL_HANDLE) d.surface_offset = d.num_textures;
		if(d.num_storages && layouts.buffer_layout == VK_NULL_HANDLE) d.storage_offset = d.num_uniforms;
		if(!check_declaration_ranges(d, name)) return false;

		// every binding a shader uses is one of the scheme's, with no push constants
		if(!adopted && num_shaders) {
			ShaderInterface::Binding bindings[MaxInterfaceBindings];
			uint32_t num = getInterface(bindings);
			for(uint32_t i = 0; i < num_shaders; i++) {
				// A stage without an interface is passed over; the first mismatch ends the
				// creation.
				if(shaders[i].interface && !shaders[i].interface->check(shaders[i].type, bindings, num, false, name)) return false;
			}
		}

		// the set layouts, then the pipeline layout over them
		VkDescriptorSetLayout *targets[NumKinds] = { &layouts.sampler_layout, &layouts.image_layout, &layouts.buffer_layout, &layouts.tracing_layout, &layouts.texel_layout };
		const bool used[NumKinds] = { d.num_samplers != 0, (d.num_textures || d.num_surfaces), (d.num_uniforms || d.num_storages), d.num_tracings != 0, d.num_texels != 0 };
		for(uint32_t kind = 0; kind < NumKinds; kind++) {
			// A layout that is already there is kept, so a repeated create makes just what is
			// missing, also after an earlier failure. It doesn't pick up later changes to the
			// declaration.
			if(!used[kind] || *targets[kind] != VK_NULL_HANDLE) continue;
			VkDescriptorSetLayoutBinding bindings[MaxBindings];
			uint32_t num = get_bindings(kind, bindings);
			*targets[kind] = get_set_layout(get_set_key(kind), bindings, num, false, name, kind_names[kind]);
			if(*targets[kind] == VK_NULL_HANDLE) {
				Log::printf(Log::Error, "%s::create(): %s layout is null\n", name, kind_names[kind]);
				return false;
			}
		}
		// Already filled when the layout was adopted or an earlier create succeeded.
		if(layouts.pipeline_layout == VK_NULL_HANDLE) {
			layouts.pipeline_layout = get_pipeline_layout(name, key_lead);
			if(layouts.pipeline_layout == VK_NULL_HANDLE) {
				Log::printf(Log::Error, "%s::create(): pipeline layout is null\n", name);
				return false;
			}
		}
		return true;
	}

} // namespace Pelk
