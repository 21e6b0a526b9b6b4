// CUDA writer: images. Sampled images and texel buffers are texture objects,
// storage images surface objects, each a file-scope variable of the image's
// name; the back end writes the objects by the names of the texture, texel
// and surface pragma lines. Storage texels go through the CUDA type of their
// format: reads widen it to four components, writes narrow to the texel.
#include <core/PelkLog.h>

#include "PelkShaderSpirvCU.h"
#include "PelkSpirv.h"

namespace Pelk {

	namespace SpirvCUImages {

		// Numbers of the SPIR-V and GLSL.std.450 specifications. The Ext values go into extrinsics
		// unchanged as keys: a helper without a component count has zero in the upper bits, so
		// get_extrinsics() finds it under the plain instruction number.
		enum : uint32_t {
			OpImageSampleImplicitLod = 87,
			OpImageSampleExplicitLod = 88,
			OpImageRead = 98,
			OpImageWrite = 99,
			Dim1D = 0,
			Dim2D = 1,
			Dim3D = 2,
			DimCube = 3,
			ImageOperandsBias = 0x1,
			ImageOperandsSample = 0x40,
			ExtPackHalf2x16 = 58,
			ExtPackUnorm4x8 = 55,
			ExtUnpackHalf2x16 = 62,
			ExtUnpackUnorm4x8 = 64,
		};

		// storage image texels by format: the CUDA type read and written, the
		// byte factor of x, the widening of a read value (%r) and the narrowing
		// of a written one (%v, its components %x to %w), and the GLSL.std.450
		// functions they use
		struct Surface {
			uint32_t format;
			const char *type;
			const char *factor;
			const char *read;
			const char *write;
			// Helper that the read text calls, and below it the one for the write text; 0 means
			// none has to be emitted.
			uint32_t reads;
			uint32_t writes;
		};
		// The byte factor must equal the size of the type: a float2 texel takes 8 bytes, so x = 3
		// addresses byte 24. A read text that begins with "widen" also needs a row for its format
		// in the widenings table of the support code, because get_image_value() records the format
		// by that prefix.
		constexpr Surface surfaces[] = {
			{ 1, "float4", " * 16", "%r", "%v", 0, 0 },
			{ 2, "uint2", " * 8", "widenRgba16f(%r)", "make_uint2(packHalf2x16(make_float2(%x, %y)), packHalf2x16(make_float2(%z, %w)))", ExtUnpackHalf2x16, ExtPackHalf2x16 },
			{ 3, "float", " * 4", "make_float4(%r, 0.0f, 0.0f, 1.0f)", "%x", 0, 0 },
			{ 4, "unsigned int", " * 4", "unpackUnorm4x8(%r)", "packUnorm4x8(%v)", ExtUnpackUnorm4x8, ExtPackUnorm4x8 },
			{ 6, "float2", " * 8", "widenRg32f(%r)", "make_float2(%x, %y)", 0, 0 },
			{ 7, "unsigned int", " * 4", "widenRg16f(%r)", "packHalf2x16(make_float2(%x, %y))", ExtUnpackHalf2x16, ExtPackHalf2x16 },
			{ 21, "int4", " * 16", "%r", "%v", 0, 0 },
			{ 24, "int", " * 4", "make_int4(%r, 0, 0, 1)", "%x", 0, 0 },
			{ 30, "uint4", " * 16", "%r", "%v", 0, 0 },
			{ 33, "unsigned int", " * 4", "make_uint4(%r, 0u, 0u, 1u)", "%x", 0, 0 },
		};

		// Returns a pointer into the constant table, so the caller owns nothing. A format without
		// a row gives null, which get_image_value() logs and turns into an empty text.
		const Surface *find_surface(uint32_t format) {
			for(const Surface &surface : surfaces) {
				if(surface.format == format) return &surface;
			}
			return nullptr;
		}

		// Middle part of a built-in's name: "tex", "2D", "Layered" and "Lod" join to
		// tex2DLayeredLod. The joined name must match the spelling in cu_hip_textures, since the
		// HIP wrappers are looked up by it.
		const char *get_infix(uint32_t dim) {
			switch(dim) {
				case Dim1D: return "1D";
				case Dim2D: return "2D";
				case Dim3D: return "3D";
				case DimCube: return "Cubemap";
				default: return "";
			}
		}

	} // namespace SpirvCUImages

	ShaderSpirv::Text ShaderSpirvCU::get_coordinates(const Iterator &image, uint32_t coordinate, const char *factor, bool sampling) const {
		// x (scaled to bytes for surfaces), y, then the layer, depth or face
		uint32_t dim = get_word(image, 3);
		bool arrayed = (get_word(image, 5) == 1);
		uint32_t count = get_target_components(coordinate);
		// When sampling, the image type decides how many components are passed, not the
		// coordinate, which may be wider. An arrayed 2D image takes 2 + 1 = 3, the third being the
		// layer. Surfaces keep the coordinate's own count.
		if(sampling) {
			count = (dim == SpirvCUImages::Dim1D) ? 1 : (dim == SpirvCUImages::Dim2D) ? 2 : 3;
			if(arrayed) count++;
		}
		Text ret;
		// A scalar coordinate has no .x to select, so its whole value is written. The factor is
		// appended as text and has to multiply that whole value, not just its last term.
		if(count <= 1 || get_target_components(coordinate) <= 1) {
			ret = get_value(coordinate, true);
			ret += factor;
			return ret;
		}
		const char *const components[] = { "x", "y", "z", "w" };
		for(uint32_t i = 0; i < count && i < 4; i++) {
			if(i) ret += ", ";
			ret += get_swizzle(coordinate, components[i]);
			// CUDA surface calls address x in bytes but y and the layer in whole units, so the
			// factor goes on the first component alone: " * 8" gives x * 8, y.
			if(i == 0) ret += factor;
		}
		return ret;
	}

	ShaderSpirv::Text ShaderSpirvCU::get_image_value(const Iterator &it, bool parentheses) const {
		uint32_t opcode = get_opcode(it), size = get_size(it);
		if(opcode == Spirv::OpSampledImage && size >= 5) {
			// the image variable paired with a sampler: its texture object by name
			Iterator image = get_target_variable(get_word(it, 3));
			Iterator sampler = get_target_variable(get_word(it, 4));
			uint32_t image_binding = 0, sampler_binding = 0;
			if(image && sampler && has_decoration(get_word(image, 2), nullptr, Spirv::DecorationBinding, &image_binding) && has_decoration(get_word(sampler, 2), nullptr, Spirv::DecorationBinding, &sampler_binding)) {
				add_pragma(String::format("#pragma texture(%s, %u, %u)\n", attributes[get_word(image, 2)].name.get(), image_binding, sampler_binding));
			}
			// A texture object already includes its sampler state, so the sampler does not appear
			// in the expression.
			return get_operand(it, 3, false);
		}
		if((opcode == SpirvCUImages::OpImageSampleImplicitLod || opcode == SpirvCUImages::OpImageSampleExplicitLod) && size >= 5) {
			Iterator sampled = find_earlier(it, 3);
			// The sampled operand must come straight from an OpSampledImage, the case above that
			// yields the texture object's name; other sources are logged and give an empty text.
			if(get_opcode(sampled) != Spirv::OpSampledImage) {
				Log::printf(Log::Error, "ShaderSpirvCU::get_image_value(): unknown sampler for \"%s\"\n", get_type(get_word(it, 3), nullptr).get());
				return Text();
			}
			Iterator type = get_target_type(get_word(it, 3));
			Iterator image = (get_opcode(type) == Spirv::OpTypeSampledImage) ? find_earlier(type, 2) : Iterator();
			Text name("tex");
			name += SpirvCUImages::get_infix(get_word(image, 3));
			if(get_word(image, 5) == 1) name += "Layered";
			uint32_t operands = (size > 5) ? get_word(it, 5) : 0;
			if(operands & Spirv::ImageOperandsLod) name += "Lod";
			if(operands & Spirv::ImageOperandsGrad) name += "Grad";
			// CUDA picks the result type by a template argument. HIP gets a plain name instead,
			// recorded so that get_intrinsics() emits the wrapper that returns float4.
			if(compiler == CompilerHIP) textures.append(String(name));
			else if(compiler == CompilerCU) name += "<" + get_type(get_word(it, 1), nullptr) + ">";
			Text ret(name);
			ret += "(";
			ret += get_operand(it, 3, false);
			ret += ", ";
			if(!find_earlier(it, 4)) return Text();
			ret += get_coordinates(image, get_word(it, 4), "", true);
			// the operands follow the mask in the order of its bits
			uint32_t k = 6;
			if(operands & SpirvCUImages::ImageOperandsBias) k++;
			// Lod takes one word and Grad two, dx and dy. With Lod as the sole bit the level is
			// word 6; with Grad alone the derivatives are words 6 and 7.
			if(operands & Spirv::ImageOperandsLod) {
				ret += ", ";
				ret += get_operand(it, k++, false);
			}
			if(operands & Spirv::ImageOperandsGrad) {
				ret += ", ";
				ret += get_operand(it, k, false);
				ret += ", ";
				ret += get_operand(it, k + 1, false);
			}
			ret += ")";
			return ret;
		}
		if(opcode == Spirv::OpImageFetch && size >= 5) {
			uint32_t coordinate = get_word(it, 4);
			if(!find_earlier(it, 4) || !find_earlier(it, 3)) return Text();
			uint32_t count = get_target_components(coordinate);
			Text type = (compiler == CompilerCU) ? Text("<" + get_type(get_word(it, 1), nullptr) + ">") : Text();
			// A single coordinate is a fetch from a texel buffer, which is bound as a linear
			// texture and read by integer index.
			if(count == 1) {
				Text ret("tex1Dfetch");
				ret += type;
				ret += "(";
				ret += get_operand(it, 3, false);
				ret += ", ";
				ret += get_value(coordinate, false);
				ret += ")";
				return ret;
			}
			if(count == 2) {
				if(compiler == CompilerHIP) textures.append(String("tex2DLod"));
				Text ret("tex2DLod");
				ret += type;
				ret += "(";
				ret += get_operand(it, 3, false);
				ret += ", ";
				ret += get_swizzle(coordinate, "x");
				ret += ", ";
				ret += get_swizzle(coordinate, "y");
				uint32_t operands = (size > 5) ? get_word(it, 5) : 0;
				// The last argument is the Lod value or the sample index, taken from word 6, the
				// first word after the mask.
				if(operands & ((uint32_t)Spirv::ImageOperandsLod | SpirvCUImages::ImageOperandsSample)) {
					ret += ", ";
					ret += get_operand(it, 6, false);
				}
				ret += ")";
				return ret;
			}
			Log::printf(Log::Error, "ShaderSpirvCU::get_image_value(): unknown fetch coordinate size %u\n", count);
			return Text();
		}
		if((opcode == SpirvCUImages::OpImageRead && size >= 5) || (opcode == SpirvCUImages::OpImageWrite && size >= 4)) {
			bool read = (opcode == SpirvCUImages::OpImageRead);
			// A read has result type and result id ahead of its operands, a write has neither.
			// Image and coordinate are therefore words 3 and 4 of a read but 1 and 2 of a write,
			// whose texel is word 3.
			uint32_t k_image = (read) ? 3 : 1, k_coordinate = (read) ? 4 : 2;
			if(!find_earlier(it, k_image) || !find_earlier(it, k_coordinate)) return Text();
			Iterator image = get_target_type(get_word(it, k_image));
			uint32_t format = get_word(image, 8);
			const SpirvCUImages::Surface *surface = SpirvCUImages::find_surface(format);
			if(!surface) {
				Log::printf(Log::Error, "ShaderSpirvCU::get_image_value(): unknown image format %u\n", format);
				return Text();
			}
			Text name("surf");
			name += SpirvCUImages::get_infix(get_word(image, 3));
			if(get_word(image, 5) == 1) name += "Layered";
			name += (read) ? "read" : "write";
			Text coordinates = get_coordinates(image, get_word(it, k_coordinate), surface->factor, false);
			Text object = get_operand(it, k_image, false);
			if(read) {
				if(surface->reads) extrinsics.append(surface->reads);
				// The widening functions are not GLSL.std.450 functions, so they are requested by
				// format in a set of their own.
				if(String(surface->read).begins("widen")) this->surfaces.append(format);
				Text call(name);
				call += "<";
				call += surface->type;
				call += ">(";
				call += object;
				call += ", ";
				call += coordinates;
				call += ")";
				// For format 3 on a 2D image the call surf2Dread<float>(object, x * 4, y) ends up
				// inside make_float4(call, 0.0f, 0.0f, 1.0f).
				return Text(String(surface->read).replace("%r", call.get()));
			}
			if(!find_earlier(it, 3)) return Text();
			if(surface->writes) extrinsics.append(surface->writes);
			String value(surface->write);
			const char *const components[] = { "x", "y", "z", "w" };
			for(uint32_t i = 0; i < 4; i++) {
				char placeholder[3] = { '%', components[i][0], '\0' };
				// Only components named in the text are replaced: make_float2(%x, %y) of format 6
				// uses x and y and drops z and w. find() gives Maxu32 for a placeholder that is
				// absent.
				if(value.find(placeholder) != Maxu32) value = value.replace(placeholder, get_swizzle(get_word(it, 3), components[i]).get());
			}
			if(value.find("%v") != Maxu32) value = value.replace("%v", get_value(get_word(it, 3), false).get());
			// Surface writes take the value first and then the object, whereas the reads above
			// begin with the object.
			Text ret(name);
			ret += "(";
			ret += value;
			ret += ", ";
			ret += object;
			ret += ", ";
			ret += coordinates;
			ret += ")";
			return ret;
		}
		// Instructions not handled here are left to the base class.
		return ShaderSpirv::get_image_value(it, parentheses);
	}

} // namespace Pelk
