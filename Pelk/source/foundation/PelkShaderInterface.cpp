// The resource interface of a SPIR-V module and its check against a layout.
#include <core/PelkLog.h>
#include <format/shader/PelkSpirv.h>

#include "PelkShaderInterface.h"

namespace Pelk {

	namespace ShaderInterfaceRead {

		enum : uint8_t {
			FlagBlock = 1 << 0,
			FlagBufferBlock = 1 << 1,
			FlagUsed = 1 << 2,
		};

		// lower-case stage names, as the other create() messages write them
		const char *get_stage_name(ShaderType::Type type) {
			constexpr const char *names[ShaderType::NumTypes] = {
				"unknown", "vertex", "control", "evaluate", "geometry", "fragment", "compute", "task",
				"mesh", "raygen", "raymiss", "closest", "firsthit", "intersection", "callable",
			};
			return (type < ShaderType::NumTypes) ? names[type] : names[ShaderType::TypeUnknown];
		}

	} // namespace ShaderInterfaceRead

	using namespace ShaderInterfaceRead;

	/*
	 */
	const char *ShaderInterface::getKindName(Kind kind) {
		constexpr const char *names[NumKinds] = { "sampler", "texture", "surface", "uniform", "storage", "tracing", "texel", "combined sampler", "surface texel", "input attachment" };
		return (kind < NumKinds) ? names[kind] : "unknown";
	}

	// Called at the start of load() too, so one object can read several modules in turn.
	void ShaderInterface::clear() {
		resources.clear();
		push_constants = false;
	}

	// One walk over the instructions records definitions, decorations, uses and candidate
	// variables; the variables are resolved only afterwards, when every type and flag is known. A
	// malformed module gives false and leaves no resources, while a module without resources still
	// gives true.
	bool ShaderInterface::load(const Array<uint32_t> &words) {
		clear();
		uint32_t size = words.size();
		// The size test must come first, as it makes the header words readable. Word 3 is the id
		// bound, and its limit caps the per-id arrays allocated below.
		if(size < Spirv::HeaderSize || words[0] != Spirv::Magic || words[3] > Spirv::MaxBound) return false;
		uint32_t bound = words[3];

		// per id: its defining instruction, descriptor set, binding and flags
		Array<uint32_t> definitions, sets, bindings;
		Array<uint8_t> flags;
		// Maxu32 marks an id without a definition or binding, so an undecorated variable is not
		// mistaken for binding 0; a missing set decoration means set 0.
		definitions.resize(bound, Maxu32);
		sets.resize(bound, 0u);
		bindings.resize(bound, Maxu32);
		flags.resize(bound, (uint8_t)0);
		Array<uint32_t> variables;
		// SPIR-V puts all declarations before the first function, so from the first OpFunction on
		// the walk only looks for uses.
		bool functions = false;
		for(uint32_t i = Spirv::HeaderSize; i < size;) {
			// The low half is the opcode and the high half the length in words: 0x0004003b is
			// opcode 59 with 4 words. A length of 0 would never advance the loop, and one past the
			// end would read outside the array.
			uint32_t opcode = words[i] & 0xffffu, count = words[i] >> 16;
			if(count == 0 || count > size - i) {
				clear();
				return false;
			}
			const uint32_t *w = words.get() + i;
			if(opcode == Spirv::OpFunction) functions = true;
			if(functions) {
				// any operand naming a variable counts as a use; a literal of the same value only makes the check stricter
				for(uint32_t k = 1; k < count; k++) {
					if(w[k] < bound) flags[w[k]] |= FlagUsed;
				}
			} else if(opcode == Spirv::OpDecorate && count >= 3 && w[1] < bound) {
				uint32_t decoration = w[2];
				if(decoration == Spirv::DecorationBlock) flags[w[1]] |= FlagBlock;
				else if(decoration == Spirv::DecorationBufferBlock) flags[w[1]] |= FlagBufferBlock;
				else if(decoration == Spirv::DecorationDescriptorSet && count >= 4) sets[w[1]] = w[3];
				else if(decoration == Spirv::DecorationBinding && count >= 4) bindings[w[1]] = w[3];
			} else if(count >= 2) {
				// types define word 1, constants and variables word 2
				uint32_t id = (opcode == Spirv::OpConstant || opcode == Spirv::OpVariable) ? ((count >= 3) ? w[2] : Maxu32) : w[1];
				// Instructions of other kinds are recorded under their word 1 as well, whatever it
				// holds, and a later one replaces an earlier one. That is why get() compares the
				// opcode before a caller reads the words.
				if(id < bound) definitions[id] = i;
				if(opcode == Spirv::OpVariable && count >= 4 && id < bound) {
					uint32_t storage = w[3];
					// Other storage classes, such as stage inputs and outputs, take no descriptor
					// binding and are left out.
					if(storage == Spirv::StorageUniformConstant || storage == Spirv::StorageUniform || storage == Spirv::StorageStorageBuffer || storage == Spirv::StoragePushConstant) variables.append(id);
				}
			}
			i += count;
		}

		// the instruction defining an id, null without one
		auto get = [&](uint32_t id, uint32_t opcode, uint32_t min_count) -> const uint32_t* {
			// min_count is the caller's guarantee: with 4, the words 0 to 3 can be read.
			if(id >= bound || definitions[id] == Maxu32) return nullptr;
			const uint32_t *w = words.get() + definitions[id];
			return ((w[0] & 0xffffu) == opcode && (w[0] >> 16) >= min_count) ? w : nullptr;
		};
		for(uint32_t variable : variables) {
			// A variable that no function names is skipped, so the layout need not declare it. The
			// entry point's interface list comes before the functions and does not count as a use.
			if(!(flags[variable] & FlagUsed)) continue;
			const uint32_t *w = words.get() + definitions[variable];
			uint32_t storage = w[3];
			if(storage == Spirv::StoragePushConstant) {
				push_constants = true;
				continue;
			}
			const uint32_t *pointer = get(w[1], Spirv::OpTypePointer, 4);
			if(pointer == nullptr) continue;
			// arrays of the resource multiply the count; an unsized one gives 0
			uint32_t type = pointer[3], elements = 1;
			// Each turn strips one array level: 4 arrays of 3 give 12 elements. The fixed number
			// of turns also ends a chain of types that leads back to itself.
			for(uint32_t depth = 0; depth < 8; depth++) {
				if(const uint32_t *array = get(type, Spirv::OpTypeArray, 4)) {
					const uint32_t *length = get(array[3], Spirv::OpConstant, 4);
					// saturated: a wrapped product could pass for a small array
					uint64_t product = (uint64_t)elements * ((length) ? length[3] : 1u);
					// In 32 bits, 65536 * 65536 would be 0, the mark of an unsized array. Once the
					// count is 0, further levels keep it 0.
					elements = (product > Maxu32) ? Maxu32 : (uint32_t)product;
					type = array[2];
				} else if(const uint32_t *runtime = get(type, Spirv::OpTypeRuntimeArray, 3)) {
					elements = 0;
					type = runtime[2];
				} else {
					break;
				}
			}
			Resource resource;
			resource.set = sets[variable];
			resource.binding = bindings[variable];
			resource.count = elements;
			bool known = true;
			if(storage == Spirv::StorageUniformConstant) {
				const uint32_t *image = get(type, Spirv::OpTypeImage, 9);
				const uint32_t *sampled = get(type, Spirv::OpTypeSampledImage, 3);
				// A combined sampler wraps an image type; unwrapping it lets the dimension tests
				// below serve both forms.
				if(sampled) image = get(sampled[2], Spirv::OpTypeImage, 9);
				if(get(type, Spirv::OpTypeSampler, 2)) resource.kind = KindSampler;
				else if(get(type, Spirv::OpTypeAccelerationStructureKHR, 2)) resource.kind = KindTracing;
				else if(image && image[3] == Spirv::DimBuffer) resource.kind = (image[7] == 2 && !sampled) ? KindSurfaceTexel : KindTexel;
				else if(image && image[3] == Spirv::DimSubpassData) resource.kind = KindAttachment;
				else if(sampled) resource.kind = KindCombined;
				else if(image) resource.kind = (image[7] == 1) ? KindTexture : KindSurface;
				else known = false;
			} else {
				// The decorations sit on the struct, so they are looked up by the type left after
				// the arrays were stripped. A Uniform variable with BufferBlock is the older form
				// of a storage buffer.
				uint32_t block = (type < bound) ? flags[type] : 0;
				if(storage == Spirv::StorageStorageBuffer || (block & FlagBufferBlock)) resource.kind = KindStorage;
				else if(block & FlagBlock) resource.kind = KindUniform;
				else known = false;
			}
			if(!known) continue;
			// by set, then binding
			uint32_t position = resources.size();
			resources.append(resource);
			// Insertion sort: larger entries move up one place until the new one fits. With (0,1)
			// and (1,0) present, (0,2) ends up between them; equal pairs keep the module's order.
			while(position > 0) {
				const Resource &previous = resources[position - 1];
				if(previous.set < resource.set || (previous.set == resource.set && previous.binding <= resource.binding)) break;
				resources[position] = previous;
				position--;
			}
			resources[position] = resource;
		}
		return true;
	}

	/*
	 */
	bool ShaderInterface::check(ShaderType::Type stage, const Binding *declared, uint32_t num, bool push_ranges, const char *name) const {
		// The first mismatch is logged and ends the check. Declared bindings the shader does not
		// use are accepted, and declared is not read when num is 0.
		const char *stage_name = get_stage_name(stage);
		if(push_constants && !push_ranges) {
			Log::printf(Log::Error, "%s::create(): %s shader: push constants are not declared\n", name, stage_name);
			return false;
		}
		// The range test keeps the shift valid; a stage out of range gets an empty mask, so its
		// first resource fails the stage test at the latest.
		uint32_t mask = (stage < ShaderType::NumTypes) ? (1u << stage) : 0u;
		for(const Resource &resource : resources) {
			const char *kind = getKindName(resource.kind);
			const Binding *binding = nullptr;
			// If a set and binding pair is declared twice, the first entry decides.
			for(uint32_t i = 0; i < num && binding == nullptr; i++) {
				if(declared[i].set == resource.set && declared[i].binding == resource.binding) binding = &declared[i];
			}
			if(binding == nullptr) {
				Log::printf(Log::Error, "%s::create(): %s shader: %s binding %u of set %u is not declared\n", name, stage_name, kind, resource.binding, resource.set);
				return false;
			}
			if(binding->kind != resource.kind) {
				Log::printf(Log::Error, "%s::create(): %s shader: %s binding %u of set %u is declared as %s\n", name, stage_name, kind, resource.binding, resource.set, getKindName(binding->kind));
				return false;
			}
			if(!(binding->mask & mask)) {
				Log::printf(Log::Error, "%s::create(): %s shader: %s binding %u of set %u is declared for other stages\n", name, stage_name, kind, resource.binding, resource.set);
				return false;
			}
			// An unsized array has count 0 and so fits any declared count.
			if(resource.count > binding->count) {
				Log::printf(Log::Error, "%s::create(): %s shader: %s binding %u of set %u has %u elements, declared %u\n", name, stage_name, kind, resource.binding, resource.set, resource.count, binding->count);
				return false;
			}
		}
		return true;
	}

} // namespace Pelk
