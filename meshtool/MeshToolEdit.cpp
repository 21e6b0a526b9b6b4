// -basis, -create, -convert, -pack, -unpack and the primitive commands: they
// change the attributes and index types of every loaded mesh in place.
#include <algorithm>
#include <cstring>

#include <format/NorvaneImage.h>
#include <math/NorvaneColor.h>

#include "MeshToolRun.h"

namespace MeshTool {

	/*
	 */
	bool command_basis(Run &run, const Call &call) {
		static const struct {
			const char *word;
			Mesh::Basis basis;
		} bases[] = {
			{ "xr", Mesh::BasisXUpRight }, { "yr", Mesh::BasisYUpRight }, { "zr", Mesh::BasisZUpRight },
			{ "xl", Mesh::BasisXUpLeft }, { "yl", Mesh::BasisYUpLeft }, { "zl", Mesh::BasisZUpLeft },
			{ "zm", Mesh::BasisZUpMaya }, { "unknown", Mesh::BasisUnknown },
		};
		const char *word = run.argv[call.first];
		for(const auto &row : bases) {
			if(strcmp(row.word, word) != 0) continue;
			for(uint32_t i = 0; i < run.meshes.size(); i++) {
				uint64_t begin = Time::current();
				run.meshes[i].setBasis(row.basis);
				print_verbose(run.names[i], "set basis", begin);
			}
			return true;
		}
		Log::printf(Log::Error, "%s: invalid basis \"%s\"\n", run.program, word);
		return false;
	}

	/*
	 */
	// vertex colours of every geometry sampled from the material parameter type
	static void create_color(const Run &run, Mesh &mesh, const char *type) {
		for(MeshGeometry geometry : mesh.getGeometries()) {
			MeshAttribute position = geometry.getAttribute(MeshAttribute::TypePosition, 0);
			MeshAttribute texcoord = geometry.getAttribute(MeshAttribute::TypeTexCoord, 0);
			MeshIndices texcoord_indices = texcoord.getIndices();
			if(texcoord && texcoord.getFormat() != FormatRGf32) texcoord = texcoord.toFormat(FormatRGf32);
			if(!position || !texcoord || geometry.getNumMaterials() == 0) {
				Log::printf(Log::Error, "%s: can't create color\n", run.program);
				continue;
			}
			MeshIndices position_indices = position.getIndices();
			MeshMaterial material = geometry.getMaterial(0);
			uint32_t parameter = material.findParameter(type);
			if(!position_indices || !texcoord_indices || parameter == Maxu32) {
				Log::printf(Log::Error, "%s: can't create %s color\n", run.program, type);
				continue;
			}

			// the parameter's image, else its blob, else its file
			Image image;
			uint32_t flags = material.getParameterFlags(parameter);
			if(flags & MeshMaterial::FlagImage) image = material.getParameterImage(parameter);
			if(!image.isLoaded() && (flags & MeshMaterial::FlagBlob)) {
				Blob blob = material.getParameterBlob(parameter);
				blob.seek(0);
				if(!image.load(blob)) image.clear();
			}
			if(!image.isLoaded() && (flags & MeshMaterial::FlagName)) {
				if(!image.load(material.getParameterName(parameter))) image.clear();
			}
			if(!image.isLoaded()) continue;

			ImageSampler sampler(image, Slice());
			if(!sampler.isCreated()) continue;
			MeshIndices merge_indices;
			MeshAttribute merged = position.optimizeAttribute(merge_indices);
			if(!merged || !merge_indices) continue;
			MeshAttribute color(MeshAttribute::TypeColor, FormatRGBAu8n, texcoord.getSize(), type, texcoord.getIndex());
			Array<uint32_t> cache(merged.getSize(), 0u);
			uint32_t components = getFormatComponents(image.getFormat());
			double width = sampler.getWidth(), height = sampler.getHeight();
			uint32_t size = std::min(texcoord_indices.getSize(), position_indices.getSize());
			for(uint32_t i = 0; i < size; i++) {
				uint32_t p = position_indices.get(i), t = texcoord_indices.get(i);
				if(p >= merge_indices.getSize() || t >= texcoord.getSize()) continue;
				uint32_t m = merge_indices.get(p);
				if(m >= cache.size()) continue;
				if(cache[m] == 0) {
					float uv[2] = {};
					texcoord.getValue(t, uv, sizeof(uv));
					ImageColor sample = sampler.get2D(uv[0] * width - 0.5, (1.0 - uv[1]) * height - 0.5, false, Image::FilterLinear);
					float value[4] = {};
					getPixelFormatValue(image.getFormat(), value, &sample, 4);
					if(components == 1) value[1] = value[2] = value[0];
					cache[m] = Color(value[0], value[1], value[2], value[3]).getRGBAu8();
				}
				color.setValue(t, &cache[m], sizeof(uint32_t));
			}
			color.setIndices(texcoord_indices);
			geometry.addAttribute(color, true);
		}
	}

	// the create word at index on every mesh; the index moves past its arguments
	static bool create(Run &run, const Call &call, uint32_t &index) {
		const char *word = run.argv[index++];
		bool angled = false;
		float angle = 0.0f;
		if((word_is(WordBasis, word) || word_is(WordNormal, word)) && index < call.end && is_number(run.argv[index])) {
			if(!read_f32(run, call, index++, angle)) return false;
			angled = true;
		}
		const char *type = "diffuse";
		if(word_is(WordColor, word)) {
			for(; index < call.end; index++) {
				const char *color = run.argv[index];
				if(word_is(WordNormalColor, color)) type = "normal";
				else if(word_is(WordDiffuse, color)) type = "diffuse";
				else if(word_is(WordMetallic, color)) type = "metallic";
				else break;
			}
		}
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			Mesh &mesh = run.meshes[i];
			uint64_t begin = Time::current();
			String message;
			if(word_is(WordBasis, word)) {
				if(angled) mesh.createBasis(angle, false, run.async);
				else mesh.createBasis(false, run.async);
				message = (angled) ? String::format("create basis %.1f", angle) : String("create basis");
			} else if(word_is(WordNormal, word)) {
				if(angled) mesh.createNormals(angle, false, run.async);
				else mesh.createNormals(false, run.async);
				message = (angled) ? String::format("create normal %.1f", angle) : String("create normal");
			} else if(word_is(WordTangent, word)) {
				mesh.createTangents(false, run.async);
				message = "create tangent";
			} else if(word_is(WordColor, word)) {
				create_color(run, mesh, type);
				message = String::format("create %s color", type);
			} else if(word_is(WordBound, word)) {
				if(mesh.getNumNodes() == 0) mesh.createBounds(true);
				message = "create bound";
			} else {
				if(mesh.getNumNodes() == 0) {
					MeshNode root(mesh);
					for(MeshGeometry geometry : mesh.getGeometries()) root.addGeometry(geometry, true);
				}
				message = "create root";
			}
			print_verbose(run.names[i], message.get(), begin);
		}
		return true;
	}

	bool command_create(Run &run, const Call &call) {
		uint32_t index = call.first;
		while(index < call.end) {
			if(!create(run, call, index)) return false;
		}
		return true;
	}

	/*
	 */
	enum Convert : uint32_t {
		ConvertFloat32 = 0,
		ConvertFloat21,
		ConvertFloat16,
		ConvertUInt16,
		ConvertUInt8,
		NumConverts,
	};

	static const struct {
		const char *words[2];
		const char *message;
	} convert_words[NumConverts] = {
		{ { "float32", "f32" }, "float32 attribute" },
		{ { "float21", "f21" }, "float21 attribute" },
		{ { "float16", "f16" }, "float16 attribute" },
		{ { "uint16", "u16" }, "uint16 attribute" },
		{ { "uint8", "u8" }, "uint8 attribute" },
	};

	static Format get_convert_format(uint32_t convert, const MeshAttribute &attribute) {
		Format format = attribute.getFormat();
		switch(convert) {
			case ConvertFloat32:
				if(format == FormatRGf16) return FormatRGf32;
				if(format == FormatRGBf21) return FormatRGBf32;
				if(format == FormatRGBAf16) return (attribute.isPosition() || attribute.isNormal() || attribute.isBinormal()) ? FormatRGBf32 : FormatRGBAf32;
				break;
			case ConvertFloat21:
				if(format == FormatRGBf32) return FormatRGBf21;
				break;
			case ConvertFloat16:
				if(format == FormatRGBAf32 || format == FormatRGBf32) return FormatRGBAf16;
				if(format == FormatRGf32) return FormatRGf16;
				break;
			case ConvertUInt16:
				if(format == FormatRGBAu32) return FormatRGBAu16;
				break;
			case ConvertUInt8:
				if(format == FormatRGBAu16 || format == FormatRGBAu32) return FormatRGBAu8;
				break;
		}
		return format;
	}

	bool command_convert(Run &run, const Call &call) {
		static const struct {
			Word word;
			MeshAttribute::Type type;
		} attributes[] = {
			{ WordPosition, MeshAttribute::TypePosition }, { WordNormal, MeshAttribute::TypeNormal },
			{ WordTangent, MeshAttribute::TypeTangent }, { WordBinormal, MeshAttribute::TypeBinormal },
			{ WordTexCoord, MeshAttribute::TypeTexCoord }, { WordWeight, MeshAttribute::TypeWeights },
			{ WordJoint, MeshAttribute::TypeJoints },
		};
		// every argument but the last is an attribute word
		uint32_t mask = 0;
		for(uint32_t index = call.first; index + 1 < call.end; index++) {
			for(const auto &row : attributes) {
				if(word_is(row.word, run.argv[index])) mask |= 1u << row.type;
			}
		}
		const char *format_word = run.argv[call.end - 1];
		uint32_t convert = NumConverts;
		for(uint32_t i = 0; i < NumConverts && convert == NumConverts; i++) {
			if(strcmp(format_word, convert_words[i].words[0]) == 0 || strcmp(format_word, convert_words[i].words[1]) == 0) convert = i;
		}
		if(mask == 0 || convert == NumConverts) {
			Log::printf(Log::Error, "%s: invalid option for convert \"%s\"\n", run.program, run.argv[(mask == 0) ? call.first : call.end - 1]);
			return false;
		}
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			uint64_t begin = Time::current();
			for(MeshGeometry geometry : run.meshes[i].getGeometries()) {
				for(uint32_t j = 0; j < geometry.getNumAttributes(); j++) {
					MeshAttribute attribute = geometry.getAttribute(j);
					if(attribute.getType() >= 32 || (mask & (1u << attribute.getType())) == 0) continue;
					Format format = get_convert_format(convert, attribute);
					if(format == attribute.getFormat()) continue;
					MeshAttribute converted = attribute.toFormat(format);
					if(!converted) continue;
					MeshIndices indices = attribute.getIndices();
					if(indices) converted.setIndices(indices);
					geometry.replaceAttribute(attribute, converted);
				}
			}
			print_verbose(run.names[i], convert_words[convert].message, begin);
		}
		return true;
	}

	/*
	 */
	bool command_pack(Run &run, const Call&) {
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			uint64_t begin = Time::current();
			run.meshes[i].packAttributes(true);
			print_verbose(run.names[i], "pack attributes", begin);
		}
		return true;
	}

	bool command_unpack(Run &run, const Call&) {
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			uint64_t begin = Time::current();
			run.meshes[i].unpackAttributes(true);
			print_verbose(run.names[i], "unpack attributes", begin);
		}
		return true;
	}

	/*
	 */
	static bool convert_indices(Run &run, const Call &call, MeshIndices::Type type) {
		String message = String::format("%s indices", call.word);
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			uint64_t begin = Time::current();
			for(MeshGeometry geometry : run.meshes[i].getGeometries()) {
				MeshAttribute position = (geometry.isOptimized()) ? geometry.getAttribute(MeshAttribute::TypePosition, 0) : MeshAttribute();
				for(uint32_t j = geometry.getNumIndices(); j > 0; j--) {
					MeshIndices indices = geometry.getIndices(j - 1);
					if(indices.getType() == type) continue;
					MeshIndices converted = indices.toType(type, position);
					if(converted) geometry.replaceIndices(indices, converted);
				}
			}
			print_verbose(run.names[i], message.get(), begin);
		}
		return true;
	}

	bool command_point(Run &run, const Call &call) {
		return convert_indices(run, call, MeshIndices::TypePoint);
	}
	bool command_line(Run &run, const Call &call) {
		return convert_indices(run, call, MeshIndices::TypeLine);
	}
	bool command_triangle(Run &run, const Call &call) {
		return convert_indices(run, call, MeshIndices::TypeTriangle);
	}
	bool command_quadrilateral(Run &run, const Call &call) {
		return convert_indices(run, call, MeshIndices::TypeQuadrilateral);
	}

} // namespace MeshTool
