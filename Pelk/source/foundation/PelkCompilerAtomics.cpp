// The barrier and atomic built-in functions: execution and memory barriers
// by stage with their scope and semantics constants, atomics on image texels
// through a texel pointer, and atomics on memory at Device scope with relaxed
// semantics.
#include <spirv/unified1/spirv.h>

#include <format/PelkParser.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerAtomics {

		// A name equal to the prefix matches too, leaving an empty rest.
		bool starts_with(const char *name, const char *prefix) {
			return strncmp(name, prefix, strlen(prefix)) == 0;
		}

		// the semantics: AcquireRelease with the memory classes
		constexpr uint32_t all_memory = SpvMemorySemanticsAcquireReleaseMask | SpvMemorySemanticsUniformMemoryMask |
			SpvMemorySemanticsWorkgroupMemoryMask | SpvMemorySemanticsImageMemoryMask;
		// Orders workgroup memory alone; barrier() in a compute stage uses it too.
		constexpr uint32_t shared_memory = SpvMemorySemanticsAcquireReleaseMask | SpvMemorySemanticsWorkgroupMemoryMask;
		constexpr uint32_t buffer_memory = SpvMemorySemanticsAcquireReleaseMask | SpvMemorySemanticsUniformMemoryMask;
		constexpr uint32_t image_memory = SpvMemorySemanticsAcquireReleaseMask | SpvMemorySemanticsImageMemoryMask;

		// memory barriers by the name after their prefix
		struct MemoryBarrier {
			// Compared as a whole, so a longer or misspelt ending finds no entry.
			const char *suffix;
			uint32_t semantics;
		};
		const MemoryBarrier memory_barriers[] = {
			{ "", all_memory }, { "Shared", shared_memory }, { "Buffer", buffer_memory }, { "Image", image_memory },
		};

		// the operations by the name after "atomic" or "imageAtomic"
		struct Atomic {
			const char *operation;
			uint32_t arguments;			// beside the pointer or the image and its coordinate
			// Differs from unsigned_opcode for Min and Max only, where the sign changes the
			// comparison.
			uint32_t signed_opcode;
			uint32_t unsigned_opcode;
		};
		const Atomic atomics[] = {
			{ "Load", 0, SpvOpAtomicLoad, SpvOpAtomicLoad },
			{ "Store", 1, SpvOpAtomicStore, SpvOpAtomicStore },
			{ "Exchange", 1, SpvOpAtomicExchange, SpvOpAtomicExchange },
			{ "CompSwap", 2, SpvOpAtomicCompareExchange, SpvOpAtomicCompareExchange },
			{ "Increment", 0, SpvOpAtomicIIncrement, SpvOpAtomicIIncrement },
			{ "Decrement", 0, SpvOpAtomicIDecrement, SpvOpAtomicIDecrement },
			{ "Add", 1, SpvOpAtomicIAdd, SpvOpAtomicIAdd },
			{ "Sub", 1, SpvOpAtomicISub, SpvOpAtomicISub },
			{ "Min", 1, SpvOpAtomicSMin, SpvOpAtomicUMin },
			{ "Max", 1, SpvOpAtomicSMax, SpvOpAtomicUMax },
			{ "And", 1, SpvOpAtomicAnd, SpvOpAtomicAnd },
			{ "Or", 1, SpvOpAtomicOr, SpvOpAtomicOr },
			{ "Xor", 1, SpvOpAtomicXor, SpvOpAtomicXor },
		};

		// Name and argument count must both fit: "Add" with one argument is found, "Increment"
		// with one gives null.
		const Atomic *find(const char *operation, uint32_t arguments) {
			for(const Atomic &atomic : atomics) {
				if(atomic.arguments == arguments && strcmp(atomic.operation, operation) == 0) return &atomic;
			}
			return nullptr;
		}

	} // namespace CompilerAtomics

	// Returns the result's target, Maxu32 for a function without a result, or NotInternal when no
	// branch here takes the name and argument count. The image and memory branches check
	// everything first and then cast their data arguments.
	uint32_t Compiler::parse_atomic_function(InternalCall &call, Function &function) {
		using namespace CompilerAtomics;
		const char *name = call.name.get();
		uint32_t n = call.size();
		// A reference, so the casts below replace the arguments in the call itself.
		Array<uint32_t> &A = call.arguments;
		auto unknown = [&]() { Parser::error("unknown internal function %s with %u arguments\n", name, n); };
		// SPIR-V takes scopes and semantics as ids of constants and not as literal numbers, so
		// each one passes through here.
		auto constant = [&](uint32_t value) { return add_constant("u32", (uint64_t)value); };
		bool compute = is_compute();

		// execution barriers
		if(n == 0 && (call.name == "barrier" || call.name == "subgroupBarrier")) {
			// These defaults serve barrier() in a compute stage; the branches below replace them
			// for subgroups and tessellation control.
			uint32_t execution = SpvScopeWorkgroup, memory = SpvScopeWorkgroup, semantics = shared_memory;
			if(call.name == "subgroupBarrier") {
				execution = memory = SpvScopeSubgroup;
				semantics = all_memory;
				capabilities.append(SpvCapabilityGroupNonUniform);
			} else if(execution_model == SpvExecutionModelTessellationControl) {
				// With no semantics the barrier orders execution alone and no memory.
				memory = SpvScopeInvocation;
				semantics = 0;
			} else if(!compute) {
				// Reached by barrier() only, as subgroupBarrier() has taken the first branch and
				// isn't tied to a stage here.
				Parser::error("unknown internal function %s()\n", name);
			}
			add_opcode(function, SpvOpControlBarrier, { constant(execution), constant(memory), constant(semantics) });
			return Maxu32;
		}

		// memory barriers
		bool subgroup = starts_with(name, "subgroupMemoryBarrier");
		if(n == 0 && (starts_with(name, "memoryBarrier") || subgroup || call.name == "groupMemoryBarrier")) {
			uint32_t scope = SpvScopeDevice;
			// Right for names that begin with "memoryBarrier", as in "memoryBarrierImage" with the
			// rest "Image". The two other forms replace it before it is read.
			const char *suffix = name + strlen("memoryBarrier");
			if(subgroup) {
				scope = SpvScopeSubgroup;
				suffix = name + strlen("subgroupMemoryBarrier");
				capabilities.append(SpvCapabilityGroupNonUniform);
			} else if(call.name == "groupMemoryBarrier") {
				if(!compute) Parser::error("unknown internal function %s()\n", name);
				scope = SpvScopeWorkgroup;
				// The empty suffix picks the entry with all memory classes, so only the scope
				// differs from memoryBarrier().
				suffix = "";
			}
			// Maxu32 stands for no match, which turns an unknown ending into an error instead of a
			// barrier.
			uint32_t semantics = Maxu32;
			for(const MemoryBarrier &barrier : memory_barriers) {
				if(strcmp(barrier.suffix, suffix) == 0) semantics = barrier.semantics;
			}
			if(semantics == Maxu32) Parser::error("unknown internal function %s()\n", name);
			add_opcode(function, SpvOpMemoryBarrier, { constant(scope), constant(semantics) });
			return Maxu32;
		}

		// atomics on image texels
		if(starts_with(name, "imageAtomic") && n >= 2) {
			uint64_t flags = call.flags;
			// Sampled images, textures and arrays of images are refused, which leaves a single
			// storage image or image buffer.
			bool storage = (flags & (FlagImage | FlagImageBuffer)) && !(flags & (FlagImageTexture | FlagSampledImage | FlagArray));
			if(!storage || !(flags & FlagInteger)) unknown();
			// the formats of atomic texels
			uint32_t format = get_image_format(call.type);
			// Single channel integer texels of 32 or 64 bits are accepted, since an atomic works
			// on one scalar.
			if(format != SpvImageFormatR32i && format != SpvImageFormatR32ui && format != SpvImageFormatR64i && format != SpvImageFormatR64ui) unknown();
			if(flags & Flag64Bit) capabilities.append(SpvCapabilityInt64Atomics);
			bool multisample = (flags & FlagImageMultisample) != 0;
			// Must come before the subtraction below, which is unsigned: with 2 arguments and a
			// sample to take off, rest would wrap around.
			if(multisample && n < 3) unknown();
			// The data arguments left after image, coordinate and sample. A multisample
			// imageAtomicAdd has 4 arguments and a rest of 1.
			uint32_t rest = n - 2 - (multisample ? 1 : 0);
			const Atomic *atomic = find(name + strlen("imageAtomic"), rest);
			// The table is shared with the memory atomics, so the plain load and store have to be
			// excluded for images.
			if(atomic == nullptr || atomic->signed_opcode == SpvOpAtomicLoad || atomic->signed_opcode == SpvOpAtomicStore) unknown();

			uint32_t coordinate = A[1];
			uint64_t f = get_target_flags(coordinate);
			// A buffer takes 1 coordinate, a 2D image 2, and 3D and cube images 3. An array layer
			// adds one, except for a cube array, whose third coordinate already holds layer and
			// face together.
			uint32_t dimension = (flags & FlagImageBuffer) ? 1 : (flags & FlagImage2D) ? 2 : 3;
			if((flags & FlagImageArray) && !(flags & FlagImageCube)) dimension++;
			if(!(f & FlagInteger) || (f & (FlagArray | FlagStructure | FlagMatrix | Flag64Bit)) || get_target_components(coordinate) != dimension) unknown();
			// The texel pointer always needs a sample operand, and SPIR-V requires a constant zero
			// for an image that isn't multisampled.
			uint32_t sample = constant(0);
			if(multisample) {
				sample = A[2];
				uint64_t s = get_target_flags(sample);
				if(!(s & FlagInteger) || get_target_components(sample) != 1 || (s & (FlagArray | FlagStructure))) unknown();
			}
			// Keeps format and width only, which gives the scalar type of one texel without the
			// image flags.
			uint32_t texel = add_type(flags & (FlagFormat | FlagBits), Maxu32);
			uint32_t pointer_type = add_pointer(texel, Maxu32, SpvStorageClassImage);
			uint32_t pointer = num_targets++;
			// This instruction takes a pointer to the image and not a loaded image, so A[0] has to
			// arrive as a pointer.
			add_opcode(function, SpvOpImageTexelPointer, { pointer_type, pointer, A[0], coordinate, sample });
			add_target(pointer, texel, Maxu32);
			// The data arguments are the last ones. For a compare and swap with 4 arguments and a
			// rest of 2 these are A[2] and A[3].
			for(uint32_t i = n - rest; i < n; i++) {
				uint64_t v = get_target_flags(A[i]);
				if(!(v & (FlagInteger | FlagFloat)) || get_target_components(A[i]) != 1 || (v & (FlagArray | FlagStructure))) unknown();
				if(get_target_type(A[i]) != texel) A[i] = add_cast_opcodes(function, get_target_flags(texel), A[i]);
			}
			uint32_t opcode = (flags & FlagUInt) ? atomic->unsigned_opcode : atomic->signed_opcode;
			// Pointer, scope and semantics lead the operands of every atomic instruction; an
			// increment or decrement needs no more.
			Array<uint32_t> operands = { pointer, constant(SpvScopeDevice), constant(0) };
			if(rest == 1) {
				operands.append(A[n - 1]);
			} else if(rest == 2) {
				// imageAtomicCompSwap(image, P, compare, data): the value before the comparator
				operands.append(constant(0));
				// The zero before is the second semantics, for an unequal comparison. With compare
				// 5 and data 7 the operands then end in 7, 5.
				operands.append(A[n - 1]);
				operands.append(A[n - 2]);
			}
			return add_result_opcode(function, opcode, texel, operands);
		}

		// atomics on memory
		if(starts_with(name, "atomic") && n >= 1) {
			uint64_t flags = call.flags;
			// A[0] is the memory itself and doesn't count as an argument in the table.
			const Atomic *atomic = find(name + strlen("atomic"), n - 1);
			if(atomic == nullptr || call.pointer != 0) unknown();
			bool scalar = !(flags & (FlagVector | FlagMatrix | FlagArray | FlagStructure | FlagTensor | FlagImage | FlagImageBuffer | FlagSampler | FlagSampledImage));
			// Narrower integers are refused as well, as the width must be 32 or 64 bits.
			if(!(flags & FlagInteger) || !scalar || !(flags & (Flag32Bit | Flag64Bit))) unknown();
			// atomics address buffers and shared memory
			auto variable = target_indices.find(A[0]);
			// The comparison of the target confirms that the index found really belongs to this
			// variable before its storage class is read.
			if(variable && variable->data < variables.size() && variables[variable->data].target == A[0]) {
				uint32_t storage = variables[variable->data].storage;
				if(storage != SpvStorageClassWorkgroup && storage != SpvStorageClassStorageBuffer && storage != SpvStorageClassUniform) unknown();
			}
			if(flags & Flag64Bit) capabilities.append(SpvCapabilityInt64Atomics);
			for(uint32_t i = 1; i < n; i++) {
				uint64_t v = get_target_flags(A[i]);
				if(!(v & (FlagInteger | FlagFloat | FlagBool)) || get_target_components(A[i]) != 1 || (v & (FlagArray | FlagStructure))) unknown();
				// Data is cast to the type of the memory, as the atomic instructions need both to
				// be the same.
				if(get_target_type(A[i]) != call.type) A[i] = add_cast_opcodes(function, get_target_flags(call.type), A[i]);
			}
			uint32_t opcode = (flags & FlagUInt) ? atomic->unsigned_opcode : atomic->signed_opcode;
			Array<uint32_t> operands = { A[0], constant(SpvScopeDevice), constant(0) };
			// A store yields no result, so it has to leave before add_result_opcode and hand back
			// Maxu32.
			if(opcode == SpvOpAtomicStore) {
				add_opcode(function, opcode, { A[0], constant(SpvScopeDevice), constant(0), A[1] });
				return Maxu32;
			}
			if(n == 2) {
				operands.append(A[1]);
			} else if(n == 3) {
				// atomicCompSwap(mem, compare, data): the value before the comparator
				operands.append(constant(0));
				// The arguments change places: atomicCompSwap(mem, 3, 9) appends 9 and then 3.
				operands.append(A[2]);
				operands.append(A[1]);
			}
			return add_result_opcode(function, opcode, call.type, operands);
		}
		// Also reached by a barrier name given arguments, or an atomic name given too few to enter
		// its branch.
		return NotInternal;
	}

} // namespace Pelk
