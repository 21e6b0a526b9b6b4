// The texture and image built-in functions: size queries, sampling by one
// table of names and argument counts (image operands in the order of their
// mask bits, depth references of shadow samplers), the sparse forms with
// their residency code, texel fetches, storage image loads and stores, and
// the sampler constructors.
#include <spirv/unified1/spirv.h>

#include <format/PelkParser.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerTextures {

		using F = Compiler::Flags;

		// Only as many characters as the prefix has are compared, so the rest of the name is free,
		// and a name shorter than the prefix differs at its terminator.
		bool starts_with(const char *name, const char *prefix) {
			return strncmp(name, prefix, strlen(prefix)) == 0;
		}

		// The values are row indices into the instructions table below, so the two must keep the
		// same order. parse_texture_function also rewrites a base from implicit to explicit before
		// it indexes that table.
		enum Base : uint8_t {
			BaseImplicit = 0,
			BaseExplicit,
			BaseProjImplicit,
			BaseProjExplicit,
			BaseGather,
		};

		// one sampling form: the argument positions of its operands (0: none)
		struct Sampling {
			const char *name;
			// The count includes the sampler at position 0, which is why 0 can mean "none" in the
			// position fields. For a sparse form it is matched after the texel argument has been
			// taken out.
			uint8_t arguments;
			Base base;
			uint32_t mask;				// Bias, Lod or Grad
			// With the Grad mask the second gradient is read from the next position, value + 1.
			uint8_t value;				// the bias, the level or the first gradient
			uint8_t offset;
			bool offsets;				// an array of four offsets
			uint8_t component;			// of a gather (0: the constant 0)
		};

		// A name may appear twice, and the argument count then decides whether an optional bias or
		// gather component was given. The positions follow GLSL's argument order: the bias of
		// textureOffset comes after the offset (3 and 2), while the level of textureLodOffset
		// comes before it (2 and 3).
		const Sampling samplings[] = {
			{ "texture", 2, BaseImplicit, 0, 0, 0, false, 0 },
			{ "texture", 3, BaseImplicit, SpvImageOperandsBiasMask, 2, 0, false, 0 },
			{ "textureLod", 3, BaseExplicit, SpvImageOperandsLodMask, 2, 0, false, 0 },
			{ "textureGrad", 4, BaseExplicit, SpvImageOperandsGradMask, 2, 0, false, 0 },
			{ "textureProj", 2, BaseProjImplicit, 0, 0, 0, false, 0 },
			{ "textureProj", 3, BaseProjImplicit, SpvImageOperandsBiasMask, 2, 0, false, 0 },
			{ "textureProjLod", 3, BaseProjExplicit, SpvImageOperandsLodMask, 2, 0, false, 0 },
			{ "textureProjGrad", 4, BaseProjExplicit, SpvImageOperandsGradMask, 2, 0, false, 0 },
			{ "textureOffset", 3, BaseImplicit, 0, 0, 2, false, 0 },
			{ "textureOffset", 4, BaseImplicit, SpvImageOperandsBiasMask, 3, 2, false, 0 },
			{ "textureLodOffset", 4, BaseExplicit, SpvImageOperandsLodMask, 2, 3, false, 0 },
			{ "textureGradOffset", 5, BaseExplicit, SpvImageOperandsGradMask, 2, 4, false, 0 },
			{ "textureProjOffset", 3, BaseProjImplicit, 0, 0, 2, false, 0 },
			{ "textureProjOffset", 4, BaseProjImplicit, SpvImageOperandsBiasMask, 3, 2, false, 0 },
			{ "textureProjLodOffset", 4, BaseProjExplicit, SpvImageOperandsLodMask, 2, 3, false, 0 },
			{ "textureProjGradOffset", 5, BaseProjExplicit, SpvImageOperandsGradMask, 2, 4, false, 0 },
			{ "textureGather", 2, BaseGather, 0, 0, 0, false, 0 },
			{ "textureGather", 3, BaseGather, 0, 0, 0, false, 2 },
			{ "textureGatherOffset", 3, BaseGather, 0, 0, 2, false, 0 },
			{ "textureGatherOffset", 4, BaseGather, 0, 0, 2, false, 3 },
			{ "textureGatherOffsets", 3, BaseGather, 0, 0, 2, true, 0 },
			{ "textureGatherOffsets", 4, BaseGather, 0, 0, 2, true, 3 },
		};

		// the instructions of a base: plain, depth comparison, sparse, sparse depth comparison
		const uint32_t instructions[][4] = {
			{ SpvOpImageSampleImplicitLod, SpvOpImageSampleDrefImplicitLod, SpvOpImageSparseSampleImplicitLod, SpvOpImageSparseSampleDrefImplicitLod },
			{ SpvOpImageSampleExplicitLod, SpvOpImageSampleDrefExplicitLod, SpvOpImageSparseSampleExplicitLod, SpvOpImageSparseSampleDrefExplicitLod },
			{ SpvOpImageSampleProjImplicitLod, SpvOpImageSampleDrefImplicitLod, SpvOpImageSparseSampleProjImplicitLod, SpvOpImageSparseSampleDrefImplicitLod },
			{ SpvOpImageSampleProjExplicitLod, SpvOpImageSampleDrefExplicitLod, SpvOpImageSparseSampleProjExplicitLod, SpvOpImageSparseSampleDrefExplicitLod },
			{ SpvOpImageGather, SpvOpImageDrefGather, SpvOpImageSparseGather, SpvOpImageSparseDrefGather },
		};

		// Both the name and the count must match exactly. Null means that no such form exists, and
		// the caller turns that into an error.
		const Sampling *find(const char *name, uint32_t arguments) {
			for(const Sampling &sampling : samplings) {
				if(sampling.arguments == arguments && strcmp(sampling.name, name) == 0) return &sampling;
			}
			return nullptr;
		}

		// the coordinate components of the image's dimension, without layers
		uint32_t get_dimension(uint64_t flags) {
			if(flags & F::FlagImageBuffer) return 1;
			// Cube images fall into the 3, since they are addressed by a direction vector. Layers
			// are left out so that gradients and offsets, which have no layer component, can use
			// this count too.
			return (flags & F::FlagImage2D) ? 2 : 3;
		}

		bool is_scalar(uint64_t flags) {
			return (flags & F::FlagFormat) && !(flags & (F::FlagVector | F::FlagMatrix | F::FlagArray | F::FlagStructure | F::FlagTensor | F::FlagImage | F::FlagImageBuffer));
		}

		// Separate textures and sampled images carry the image flags as well, so they have to be
		// excluded explicitly. Arrays and pointers are excluded because the read and write
		// instructions take a single image value.
		bool is_storage_image(uint64_t flags) {
			return (flags & (F::FlagImage | F::FlagImageBuffer)) && !(flags & (F::FlagImageTexture | F::FlagSampledImage | F::FlagArray | F::FlagPointer));
		}

	} // namespace CompilerTextures

	// Tries the families one after another: size queries, sampling, fetches, storage images,
	// sampler constructors. It returns the id of the result, Maxu32 for imageStore, which has no
	// value, and NotInternal when no family takes the name and argument count. The checks rely on
	// Parser::error not returning, as the code after them uses what they have just tested.
	uint32_t Compiler::parse_texture_function(InternalCall &call, Function &function) {
		using namespace CompilerTextures;
		const char *name = call.name.get();
		// A copy of the argument count that take_texel lowers together with A, so that later
		// positions and counts are those of the plain form.
		uint32_t n = call.size();
		Array<uint32_t> &A = call.arguments;
		uint64_t flags = call.flags;
		auto refuse = [&]() { Parser::error("unknown arguments for %s\n", name); };
		auto unknown = [&](uint32_t count) { Parser::error("unknown internal function %s with %u arguments\n", name, count); };
		bool image = (flags & (FlagImage | FlagImageBuffer)) && !(flags & (FlagArray | FlagStructure));

		// the image of a sampled image
		auto split = [&]() -> uint32_t {
			// Size queries and fetches work on the bare image, while sampling uses A[0] as it is.
			// The record of a sampler type holds its image type, so looking up call.type gives the
			// type OpImage must return. The new value drops FlagSampledImage but keeps the other
			// image flags.
			if(!(flags & FlagSampledImage)) return A[0];
			uint32_t image_type = get_target_type(call.type);
			uint32_t id = num_targets++;
			add_opcode(function, SpvOpImage, { image_type, id, A[0] });
			add_target(id, image_type, flags & ~(uint64_t)FlagSampledImage, Maxu32);
			return id;
		};
		// an argument as a scalar or vector of the kind with count components (0: any count)
		auto require = [&](uint32_t &argument, uint64_t kind, uint32_t count) {
			uint64_t f = get_target_flags(argument);
			if(!(f & FlagFormat) || (f & (FlagBool | FlagMatrix | FlagArray | FlagStructure | FlagTensor)) || (f & Flag64Bit) || (f & Flag16Bit)) refuse();
			if(count && get_target_components(argument) != count) refuse();
			// The argument is taken by reference, so the id of the cast replaces the caller's
			// variable. The component kind and width are cleared and set to 32-bit float while the
			// vector bits stay: an i32v2 coordinate becomes f32v2. Integers get no such
			// conversion, and a float given for one is refused.
			if(kind == FlagFloat && !(f & FlagFloat)) argument = add_cast_opcodes(function, FlagFloat | Flag32Bit | (f & ~(uint64_t)(FlagFormat | FlagBits)), argument);
			if(kind == FlagInteger && !(f & FlagInteger)) refuse();
		};
		auto add_operand_mask = [&](uint32_t offset, bool many, bool gather, uint32_t &mask) {
			// An id found among the constants selects the Const form of the operand. The caller
			// has to append the offset itself to its operand list, after the values of the lower
			// mask bits.
			bool constant = (bool)constants.find(offset);
			// offsets of other instructions than gathers are constants
			if(!constant && !gather) refuse();
			if(many) {
				mask |= (constant) ? SpvImageOperandsConstOffsetsMask : SpvImageOperandsOffsetsMask;
				capabilities.append(SpvCapabilityImageGatherExtended);
			} else {
				mask |= (constant) ? SpvImageOperandsConstOffsetMask : SpvImageOperandsOffsetMask;
				if(!constant) capabilities.append(SpvCapabilityImageGatherExtended);
			}
		};
		// Texels have four components of the image's own kind, 64 bits wide for 64-bit images and
		// 32 bits otherwise, so an unsigned image gives u32v4.
		auto texel_type = [&]() { return add_type(get_vector_flags((flags & FlagFormat) | ((flags & Flag64Bit) ? Flag64Bit : Flag32Bit), 4), Maxu32); };
		// The layer is one more coordinate component: 2 + 1 = 3 for a 2D array and 3 + 1 = 4 for a
		// cube array.
		auto layered = [&](uint64_t f) { return get_dimension(f) + ((f & FlagImageArray) ? 1 : 0); };
		// the sparse forms: the residency code returned, the texel stored through the pointer
		auto sparse_result = [&](Function &body, uint32_t opcode, uint32_t texel, uint32_t pointer, const Array<uint32_t> &operands) -> uint32_t {
			// A pointer's record holds the type it points to, so comparing type ids makes sure
			// that the store below writes exactly the texel type.
			if(get_target_type(pointer) != texel || (get_target_flags(pointer) & FlagArray)) refuse();
			uint32_t i32 = add_type("i32", Maxu32, nullptr);
			// SPIR-V wants the result of a sparse instruction to be a structure of the residency
			// code and then the texel. Structure types may be declared more than once, so a new
			// one is made for each call without looking for an earlier one.
			uint32_t structure = num_targets++;
			add_opcode(SpvOpTypeStruct, { structure, i32, texel });
			add_target(structure, structure, FlagComposite | FlagStructure, Maxu32);
			uint32_t result = add_result_opcode(body, opcode, structure, operands);
			uint32_t code = add_extract_opcode(body, i32, result, { 0 });
			uint32_t value = add_extract_opcode(body, texel, result, { 1 });
			check_writable(pointer);
			add_opcode(body, SpvOpStore, { pointer, value });
			capabilities.append(SpvCapabilitySparseResidency);
			return code;
		};

		// the texel out-argument of a sparse form, out of the arguments (a gather's may be missing)
		auto take_texel = [&]() -> uint32_t {
			// Removing the texel shifts the later arguments down to their plain positions. In
			// sparseTextureGather(s, P, texel, comp) the texel is at 2, and after its removal comp
			// is at 2, where the table expects it.
			if(call.pointer >= n) refuse();
			uint32_t ret = A[call.pointer];
			A.remove(call.pointer);
			n--;
			return ret;
		};

		// size queries
		if(((call.name == "textureSize" || call.name == "imageSize") && n >= 1) || (call.name == "textureSamples" && n == 1)) {
			if(!image) refuse();
			bool texture = (flags & (FlagImageTexture | FlagSampledImage)) != 0;
			// imageSize must be given a storage image, and the other two queries a texture or a
			// sampled image. One comparison covers both refusals.
			if((call.name == "imageSize") == texture) refuse();
			uint32_t type;
			if(call.name == "textureSamples") {
				if(!(flags & FlagImageMultisample)) Parser::error("is not a multisample texture\n");
				type = add_type("i32", Maxu32, nullptr);
			} else if(flags & (FlagImage3D | FlagImageArray)) {
				// Arrays are tested before the plain 2D and cube case because the layer count is a
				// third component: a cube array yields width, height and layers.
				type = add_type("i32v3", Maxu32, nullptr);
			} else if(flags & (FlagImage2D | FlagImageCube)) {
				type = add_type("i32v2", Maxu32, nullptr);
			} else {
				Parser::error("unknown image type %s\n", get_type_name(flags).get());
			}
			capabilities.append(SpvCapabilityImageQuery);
			uint32_t target = split();
			if(call.name == "textureSamples") return add_result_opcode(function, SpvOpImageQuerySamples, type, { target });
			// a level exists only on sampled images that are not multisample
			bool levels = texture && !(flags & FlagImageMultisample);
			// Images without levels take the short form, and those with levels must name one:
			// textureSize(s) on an ordinary 2D sampler reaches refuse() below.
			if(n == 1 && !levels) return add_result_opcode(function, SpvOpImageQuerySize, type, { target });
			if(n == 2 && levels) {
				require(A[1], FlagInteger, 1);
				return add_result_opcode(function, SpvOpImageQuerySizeLod, type, { target, A[1] });
			}
			refuse();
		}

		// sampling and its sparse forms
		bool sparse = starts_with(name, "sparseTexture") && n >= 3;
		if((starts_with(name, "texture") && n >= 2) || sparse) {
			uint32_t pointer = Maxu32;
			// Kept from before the texel is removed, so that an error message names the count the
			// shader really passed.
			uint32_t written = n;		// the arguments of the call, a sparse form's texel included
			StringStack<64> plain(name);
			if(sparse) {
				// the plain form's name and arguments
				pointer = take_texel();
				// Skipping seven characters drops "sparseT", and the lower-case t is put back:
				// "sparseTextureLod" becomes "textureLod".
				plain = String::format("t%s", name + 7);
			}
			const Sampling *sampling = find(plain.get(), n);
			// Multisample and buffer images have no filtered sampling and are read through the
			// fetch branch. A separate texture is refused too, as it first has to be combined with
			// a sampler.
			if(sampling == nullptr || !image || !(flags & FlagSampledImage) || (flags & (FlagImageMultisample | FlagImageBuffer))) refuse();
			bool shadow = (flags & FlagImageShadow) != 0;
			bool gather = (sampling->base == BaseGather);
			bool projective = (sampling->base == BaseProjImplicit || sampling->base == BaseProjExplicit);
			bool implicit = (sampling->base == BaseImplicit || sampling->base == BaseProjImplicit);
			bool cube_array = (flags & FlagImageCube) && (flags & FlagImageArray);
			// implicit levels come from the derivatives of a fragment quad: the other
			// stages sample level 0, and have no bias forms
			bool level_zero = implicit && execution_model != SpvExecutionModelFragment;
			// GLSL's projective shadow forms are those of 2D samplers
			if(projective && shadow && (!(flags & FlagImage2D) || (flags & FlagImageArray))) unknown(call.size());
			if(gather && (flags & FlagImage3D)) refuse();

			// Copies of the table entry, because the shadow cases below move or clear some of
			// them.
			uint32_t mask = sampling->mask;
			uint32_t value = sampling->value, offset = sampling->offset, component = sampling->component;
			uint32_t reference = Maxu32;
			uint32_t coordinate = A[1];
			uint32_t count = layered(flags);
			if(shadow && gather) {
				// the reference takes the component's place, an offset follows it
				if(component == 0) refuse();
				// In textureGatherOffset(s, P, compare, offset) the matching row has offset 2 and
				// component 3. The reference is taken from 2, the offset moves to 3, and Maxu32
				// marks that there is no component operand at all.
				reference = A[2];
				if(offset) offset = 3;
				component = Maxu32;
			} else if(shadow && cube_array) {
				// the reference is an argument of its own; the only form is texture(s, P, compare)
				if(call.name != "texture" && plain != "texture") refuse();
				if(n != 3) refuse();
				reference = A[2];
				// The three-argument row of "texture" describes a bias at position 2. Here that
				// argument is the reference, so mask and value are cleared, which also keeps the
				// bias check for other stages below from refusing the call.
				mask = 0;
				value = 0;
			}
			if(level_zero && (mask & SpvImageOperandsBiasMask)) unknown(written);
			require(coordinate, FlagFloat, 0);
			uint32_t components = get_target_components(coordinate);
			// Layered coordinates, one more for the projective divisor and one more for a
			// reference carried in the coordinate. A 2D array shadow sampler needs 3 + 0 + 1 = 4,
			// and a projective 2D shadow form 2 + 1 + 1 = 4.
			uint32_t needed = count + ((projective) ? 1 : 0) + ((shadow && reference == Maxu32) ? 1 : 0);
			if(projective && !shadow && components == 4 && needed == 3) {
				// q is the last component: P.xy / P.w
				uint32_t vec3 = add_type("f32v3", Maxu32, nullptr);
				uint32_t id = num_targets++;
				// Both shuffle inputs are the same vector, so the indices 0, 1 and 3 pick x, y and
				// w. The unused z is dropped because the projective instruction takes the
				// component right after the used ones as its divisor.
				add_opcode(function, SpvOpVectorShuffle, { vec3, id, coordinate, coordinate, 0, 1, 3 });
				add_target(id, vec3, Maxu32);
				coordinate = id;
				components = 3;
			}
			if(components != needed) refuse();
			uint32_t f32 = add_type("f32", Maxu32, nullptr);
			uint32_t base = sampling->base;
			if(projective && shadow) {
				// the coordinate divided by w, the reference then its third component
				uint32_t w = add_extract_opcode(function, f32, coordinate, { 3 });
				// The division is done here by multiplying with 1 / w. For P = (2, 4, 1, 2), q is
				// 0.5 and the coordinate becomes (1, 2, 0.5), so the extraction below finds the
				// divided reference 0.5 at index 2. The base then turns into its non-projective
				// counterpart.
				uint32_t q = add_binary_opcode(function, SpvOpFDiv, f32, add_text_constant("f32", "1.0", nullptr), w);
				uint32_t vec3 = add_type("f32v3", Maxu32, nullptr);
				uint32_t xyz = num_targets++;
				add_opcode(function, SpvOpVectorShuffle, { vec3, xyz, coordinate, coordinate, 0, 1, 2 });
				add_target(xyz, vec3, Maxu32);
				coordinate = add_result_opcode(function, SpvOpVectorTimesScalar, vec3, { xyz, q });
				base = (base == BaseProjImplicit) ? BaseImplicit : BaseExplicit;
			}
			// This comes after the projective shadow rewrite, so that a base which has just become
			// BaseImplicit is converted as well.
			if(level_zero && base == BaseImplicit) base = BaseExplicit;
			else if(level_zero && base == BaseProjImplicit) base = BaseProjExplicit;
			// The reference follows the used components: index 2 after x and y, index 3 after
			// three components of a cube or a 2D array. It may stay in the coordinate, since
			// SPIR-V allows surplus components after those it needs.
			if(shadow && reference == Maxu32) reference = add_extract_opcode(function, f32, coordinate, { (flags & (FlagImageCube | FlagImageArray)) ? 3u : 2u });
			if(reference != Maxu32) require(reference, FlagFloat, 1);

			// the operands in the order of the mask bits
			Array<uint32_t> operands = { A[0], coordinate };
			if(gather) {
				uint32_t selected = (component == 0) ? add_constant("i32", (uint64_t)0) : (component == Maxu32) ? Maxu32 : A[component];
				if(selected != Maxu32) {
					// SPIR-V requires the component of a gather to be a constant, so a value
					// computed at run time is refused here.
					if(!constants.find(selected) || !is_scalar(get_target_flags(selected)) || !(get_target_flags(selected) & FlagInteger)) refuse();
					operands.append(selected);
				}
			}
			if(reference != Maxu32) operands.append(reference);
			Array<uint32_t> rest;
			if(value) {
				// Gradients have no layer component: a 2D array sampler takes two-component
				// gradients although its coordinate has three. A bias or a level is a single
				// float.
				if(mask == SpvImageOperandsGradMask) {
					uint32_t gradients = get_dimension(flags);
					require(A[value], FlagFloat, gradients);
					require(A[value + 1], FlagFloat, gradients);
					rest.append(A[value]);
					rest.append(A[value + 1]);
				} else {
					require(A[value], FlagFloat, 1);
					rest.append(A[value]);
				}
			}
			if(level_zero) {
				// The mask is still empty at this point, because forms with a bias were refused
				// for these stages. The Lod bit is lower than the offset bits, so the zero has to
				// be appended before the offset.
				mask |= SpvImageOperandsLodMask;
				rest.append(add_constant("f32", (uint64_t)0));
			}
			if(offset) {
				if(flags & FlagImageCube) refuse();
				uint32_t target = A[offset];
				uint64_t f = get_target_flags(target);
				uint32_t dimension = get_dimension(flags);
				if(sampling->offsets) {
					// get_type_components ignores the array bit, so the comparison is with the
					// components of one offset and not with the number of offsets.
					if(!(f & FlagArray) || !(f & FlagInteger) || (f & Flag64Bit) || get_type_components(f) != dimension) refuse();
				} else {
					require(target, FlagInteger, dimension);
				}
				add_operand_mask(target, sampling->offsets, gather, mask);
				rest.append(target);
			}
			// Without any image operand the mask word itself is left out, too.
			if(mask) {
				operands.append(mask);
				operands.append(rest);
			}
			uint32_t type;
			if(shadow && !gather) type = f32;
			else if(shadow) type = add_type("f32v4", Maxu32, nullptr);
			else type = texel_type();
			// The column is 1 for a depth comparison plus 2 for a sparse form, so a sparse shadow
			// textureLod takes row 1, column 3. The base used is the local one, after its changes
			// above, and not that of the table entry.
			uint32_t opcode = instructions[base][(shadow ? 1 : 0) + (sparse ? 2 : 0)];
			if(sparse) return sparse_result(function, opcode, type, pointer, operands);
			return add_result_opcode(function, opcode, type, operands);
		}

		// texel fetches
		bool sparse_fetch = starts_with(name, "sparseTexelFetch") && n >= 3;
		if((starts_with(name, "texelFetch") && n >= 2) || sparse_fetch) {
			uint32_t pointer = Maxu32;
			bool with_offset = (call.name == "texelFetchOffset" || call.name == "sparseTexelFetchOffset");
			if(sparse_fetch) pointer = take_texel();
			// Both a separate texture and a sampled image are accepted, and split() below unwraps
			// the latter. Cube images cannot be fetched from.
			if(!image || !(flags & (FlagImageTexture | FlagSampledImage)) || (flags & FlagImageCube)) refuse();
			bool buffer = (flags & FlagImageBuffer) != 0;
			uint32_t coordinate = A[1];
			require(coordinate, FlagInteger, layered(flags));
			uint32_t mask = 0;
			Array<uint32_t> rest;
			if(flags & FlagImageMultisample) {
				if(n != 3 || with_offset) refuse();
				require(A[2], FlagInteger, 1);
				mask = SpvImageOperandsSampleMask;
				rest.append(A[2]);
			} else if(!with_offset) {
				// a level but for buffers
				if(n != (buffer ? 2u : 3u)) refuse();
				if(n == 3) {
					require(A[2], FlagInteger, 1);
					mask = SpvImageOperandsLodMask;
					rest.append(A[2]);
				}
			} else {
				if(buffer || (n != 3 && n != 4)) refuse();
				// The offset is the last argument whether or not a level comes before it. The
				// level is appended first, because the Lod bit is lower than the offset bits.
				uint32_t target = A[n - 1];
				if(n == 4) {
					require(A[2], FlagInteger, 1);
					mask = SpvImageOperandsLodMask;
					rest.append(A[2]);
				}
				require(target, FlagInteger, get_dimension(flags));
				// Passing false for gather means that the offset of a fetch has to be a constant.
				add_operand_mask(target, false, false, mask);
				rest.append(target);
			}
			uint32_t type = texel_type();
			Array<uint32_t> operands = { split(), coordinate };
			if(mask) {
				operands.append(mask);
				operands.append(rest);
			}
			if(sparse_fetch) return sparse_result(function, SpvOpImageSparseFetch, type, pointer, operands);
			return add_result_opcode(function, SpvOpImageFetch, type, operands);
		}

		// storage images
		if((call.name == "imageLoad" && n >= 2) || (call.name == "imageStore" && n >= 3)) {
			if(!image || !is_storage_image(flags)) refuse();
			bool store = (call.name == "imageStore");
			bool multisample = (flags & FlagImageMultisample) != 0;
			uint32_t coordinate = A[1];
			// Cubes and cube arrays both take three components here, as GLSL addresses a storage
			// cube by x, y and a combined layer and face index.
			require(coordinate, FlagInteger, (flags & FlagImageCube) ? 3 : layered(flags));
			// a sample on multisample images; levels of storage images need another extension
			if(n != (store ? 3u : 2u) + (multisample ? 1u : 0u)) refuse();
			if(multisample) {
				require(A[2], FlagInteger, 1);
				capabilities.append(SpvCapabilityStorageImageMultisample);
			}
			if(!(flags & FlagImageFormat)) capabilities.append((store) ? SpvCapabilityStorageImageWriteWithoutFormat : SpvCapabilityStorageImageReadWithoutFormat);
			uint32_t type = texel_type();
			if(store) {
				// The data is the last argument, with a sample index before it at position 2. Data
				// of another component kind or width is converted to the texel type, so i32v4
				// written to a float image is first cast to f32v4.
				uint32_t data = A[n - 1];
				uint64_t f = get_target_flags(data);
				if(!(f & FlagFormat) || (f & (FlagBool | FlagMatrix | FlagArray | FlagStructure)) || get_target_components(data) != 4) refuse();
				if(get_target_type(data) != type) data = add_cast_opcodes(function, get_target_flags(type), data);
				if(multisample) add_opcode(function, SpvOpImageWrite, { A[0], coordinate, data, SpvImageOperandsSampleMask, A[2] });
				else add_opcode(function, SpvOpImageWrite, { A[0], coordinate, data });
				return Maxu32;
			}
			if(multisample) return add_result_opcode(function, SpvOpImageRead, type, { A[0], coordinate, SpvImageOperandsSampleMask, A[2] });
			return add_result_opcode(function, SpvOpImageRead, type, { A[0], coordinate });
		}

		// sampler constructors: a texture and a sampler
		if(starts_with(name, "sampler") && n == 2) {
			uint32_t result = add_type(call.name, Maxu32, nullptr);
			uint64_t result_flags = get_target_flags(result);
			uint32_t texture = (get_target_components(A[1]) > get_target_components(A[0])) ? 1 : 0;
			uint64_t f = get_target_flags(A[texture]);
			const uint64_t kind = FlagImage2D | FlagImage3D | FlagImageCube | FlagImageArray;
			// The shape bits must agree exactly, so a 2D texture is refused for a cube sampler,
			// and a layered texture for a sampler without layers.
			if((f & kind) != (result_flags & kind)) Parser::error("invalid %s for %s\n", name, get_type_name(f).get());
			uint32_t sampler = A[1 - texture];
			if(!(get_target_flags(sampler) & FlagSampler) || (get_target_flags(sampler) & FlagArray) || !(f & FlagImageTexture) || (f & (FlagArray | FlagSampledImage))) {
				Parser::error("invalid %s for %s\n", name, get_type_name(f).get());
			}
			uint32_t image_type = get_target_type(A[texture]);
			// OpSampledImage needs a result type built on the very image type of its operand.
			// sampler2DShadow is built on texture2DShadow, whose type differs from that of a plain
			// texture2D, hence the separate path.
			if(get_target_type(result) != image_type) {
				// a depth comparison of a texture: the sampled image of the texture's own type
				uint64_t difference = (get_target_flags(get_target_type(result)) ^ f) & ~(uint64_t)FlagImageTexture;
				// Nothing but the shadow bit may differ. An integer texture for a float sampler,
				// or a difference in multisampling, leaves other bits set and is refused.
				if(difference != FlagImageShadow || !(result_flags & FlagImageShadow)) Parser::error("invalid %s for %s\n", name, get_type_name(f).get());
				// the sampler type of the texture, the value marked as a depth comparison
				const char *shape = (f & FlagImage2D) ? "2D" : (f & FlagImage3D) ? "3D" : "Cube";
				const char *rest = (f & FlagImageMultisample) ? ((f & FlagImageArray) ? "MSArray" : "MS") : (f & FlagImageArray) ? "Array" : "";
				uint32_t type = add_type(String::format("sampler%s%s", shape, rest), Maxu32, nullptr);
				if(get_target_type(type) != image_type) Parser::error("invalid %s for %s\n", name, get_type_name(f).get());
				uint32_t id = num_targets++;
				add_opcode(function, SpvOpSampledImage, { type, id, A[texture], sampler });
				// The type is that of the plain sampler, but the value carries FlagImageShadow,
				// which is what makes the sampling branch choose the depth comparison
				// instructions.
				add_target(id, type, get_target_flags(type) | FlagImageShadow, Maxu32);
				return id;
			}
			return add_result_opcode(function, SpvOpSampledImage, result, { A[texture], sampler });
		}
		return NotInternal;
	}

} // namespace Pelk
