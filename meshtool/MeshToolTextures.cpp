// The texture commands: -optimize textures packs the texture files of the
// materials into square atlas pages written beside the output file, -embed
// stores every texture re-encoded in the materials under its content's SHA-1.
// Texture files are found as the readers find the files a model names:
// beside the model, never above its directory.
#include <core/NorvaneBlob.h>
#include <core/NorvaneMap.h>
#include <core/NorvaneSet.h>
#include <core/NorvaneSource.h>
#include <format/NorvaneImage.h>
#include <math/NorvaneAtlas.h>

#include "MeshToolRun.h"

namespace MeshTool {

	namespace {

		using TextureAtlas = Atlas<BoundRect<float, Vector2<float>>>;

		/// The pages of one mesh, one per parameter type, and where they go.
		struct Pages {
			Pages(const Run &run, const String &stem) : run(run), stem(stem) {}

			const Run &run;
			String stem;
			String extension;
			uint32_t number = 0;
			Map<String, Image> images;

			String getName(const String &type) const {
				return String::format("%s_%s_%03u.%s", stem.get(), type.get(), number, extension.get());
			}
			/// the name the output file refers to the page by: it is beside it
			String getReference(const String &type) const {
				return getName(type).basename();
			}

			bool save() const {
				for(auto it = images.begin(); it; ++it) {
					String name = getName(it->key);
					Log::printf(Log::Verbose, "save %s image\n", name.get());
					if(!it->data.save(name.get(), Image::FlagNone, 95)) {
						Log::printf(Log::Error, "%s: can't save \"%s\" file\n", run.program, name.get());
						return false;
					}
				}
				return true;
			}
		};

		bool same_size(const Size &a, const Size &b) {
			return (a.width == b.width && a.height == b.height && a.depth == b.depth);
		}

		// the texture file a model names; a missing one is a Warning line, and
		// a name no image format takes (a technique's) is no texture file
		bool find_texture(const String &model, const String &name, String &path) {
			if(!ImageStream::check(name)) return false;
			return MeshStream::findFile(model, name, path, Log::Warning);
		}

		// a texture file the atlas takes: one plain 2D level no larger than half the page
		bool load_texture(Image &image, const String &model, const String &name, uint32_t size, Async *async) {
			String path;
			if(!find_texture(model, name, path)) return false;
			if(!image.load(path, async)) return false;
			if(!image.is2DType() || !image.isPlainFormat() || image.getLayers() > 1 || image.getMipmaps() > 1) return false;
			uint32_t side = (image.getWidth() > image.getHeight()) ? image.getWidth() : image.getHeight();
			return ((uint64_t)side * 2 <= size);
		}

		bool pack_textures(const Run &run, Mesh &mesh, const String &name, const String &output, uint32_t size) {
			const float S = (float)size;
			TextureAtlas atlas { Vector2<float>(S) };
			Pages pages(run, output.extension(nullptr));
			for(MeshGeometry &geometry : mesh.getGeometries()) {
				Matrix4x3f transform = Matrix4x3f::identity;
				bool placed = false;
				for(MeshMaterial &material : geometry.getMaterials()) {
					TextureAtlas::Node *placement = nullptr;
					Format format = FormatUnknown;
					Size texture_size(0, 0, 1);
					for(uint32_t i = 0; i < material.getNumParameters(); i++) {
						if(!material.hasParameterFlag(i, MeshMaterial::FlagName)) continue;
						String type = material.getParameterType(i);
						// the type names a page file beside the output: never a directory part
						if(type.contains("/")) {
							Log::printf(Log::Warning, "%s: skipping \"%s\" texture type\n", run.program, type.get());
							continue;
						}
						Image image;
						if(!load_texture(image, name, material.getParameterName(i), size, run.async)) continue;
						if(placement) {
							// the material's later textures take the size and format of its first
							if(!same_size(image.getSize(), texture_size)) {
								Image resized = image.getResized(texture_size, Image::FilterSinc, Image::FilterCubic, Image::FlagNone, run.async);
								if(!resized) {
									Log::printf(Log::Error, "%s: can't resize %s image\n", run.program, image.getDescription().get());
									return false;
								}
								image = resized;
							}
							if(image.getFormat() != format) {
								Image converted = image.toFormat(format, run.async);
								if(!converted) {
									Log::printf(Log::Error, "%s: can't convert %s image\n", run.program, image.getDescription().get());
									return false;
								}
								image = converted;
							}
						} else {
							if(pages.extension.empty()) pages.extension = material.getParameterName(i).extension();
							texture_size = image.getSize();
							format = image.getFormat();
							Vector2<float> extent((float)image.getWidth(), (float)image.getHeight());
							placement = atlas.insert(atlas.getRoot(), extent, 1.1f);
							if(placement == nullptr) {
								// a full atlas: its pages go out and a fresh one starts
								atlas.set(Vector2<float>(S));
								if(!pages.save()) return false;
								pages.images.clear();
								pages.number++;
								placement = atlas.insert(atlas.getRoot(), extent, 1.1f);
							}
							if(placement == nullptr) {
								Log::printf(Log::Error, "%s: can't insert %ux%u node\n", run.program, image.getWidth(), image.getHeight());
								return false;
							}
							const BoundRect<float, Vector2<float>> &r = placement->rect;
							transform = Matrix4x3f::translate(Vector3f(r.min.x / S, 1.0f - r.max.y / S, 0.0f)) * Matrix4x3f::scale(Vector3f(extent.x / S, extent.y / S, 1.0f));
							placed = true;
						}
						auto page = pages.images.find(type);
						if(!page) {
							Image image_page;
							if(!image_page.create2D(format, size)) {
								Log::printf(Log::Error, "%s: can't insert %ux%u node\n", run.program, image.getWidth(), image.getHeight());
								return false;
							}
							page = pages.images.append(type, image_page);
						}
						const BoundRect<float, Vector2<float>> &r = placement->rect;
						page->data.copy(image, Origin((uint32_t)r.min.x, (uint32_t)r.min.y, 0), image.getRegion());
						material.addParameter(type.get(), pages.getReference(type));
					}
				}
				if(!placed) continue;
				for(MeshAttribute &attribute : geometry.getAttributes()) {
					if(attribute.getType() != MeshAttribute::TypeTexCoord) continue;
					if(!attribute.setTransform(transform)) {
						Log::printf(Log::Error, "%s: can't transform texture coordinates\n", run.program);
						return false;
					}
				}
			}
			return pages.save();
		}

		// the source of one texture parameter: its image, its blob, or its file
		Image get_texture(const String &model, MeshMaterial &material, uint32_t index, Async *async) {
			Image ret;
			if(material.hasParameterFlag(index, MeshMaterial::FlagImage)) {
				Image image = material.getParameterImage(index);
				if(image) return image;
			}
			if(material.hasParameterFlag(index, MeshMaterial::FlagBlob)) {
				Blob blob = material.getParameterBlob(index);
				blob.seek(0);
				if(ret.load(blob, async)) return ret;
			}
			if(material.hasParameterFlag(index, MeshMaterial::FlagName)) {
				String path;
				if(find_texture(model, material.getParameterName(index), path) && ret.load(path, async)) return ret;
			}
			return Image();
		}

		void embed_textures(const Run &run, Mesh &mesh, const String &model, const char *format, float scale) {
			Set<String> names;
			for(MeshGeometry &geometry : mesh.getGeometries()) {
				for(MeshMaterial &material : geometry.getMaterials()) {
					for(uint32_t i = 0; i < material.getNumParameters(); i++) {
						if(!material.hasParameterFlag(i, MeshMaterial::FlagTexture)) continue;
						Image image = get_texture(model, material, i, run.async);
						if(!image) continue;
						if(scale != 1.0f) {
							auto scaled = [scale](uint32_t side) -> uint32_t {
								float value = scale * (float)side;
								return (value < 1.0f) ? 1u : (value < 4294967040.0f) ? (uint32_t)value : 0xffffff00u;
							};
							Size size(scaled(image.getWidth()), scaled(image.getHeight()), scaled(image.getDepth()));
							image = image.getResized(size, Image::FilterSinc, Image::FilterCubic, Image::FlagNone, run.async);
							if(!image) continue;
						}
						Blob blob(format);
						if(!image.save(blob, Image::FlagNone, 95)) continue;
						blob.seek(0);
						String name = blob.getSHA1() + "." + format;
						String type = material.getParameterType(i);
						MeshMaterial::Flags flags = material.getParameterFlags(i);
						material.addParameter(type.get(), name);
						if(flags & MeshMaterial::FlagImage) material.addParameter(type.get(), Image());
						if(flags & MeshMaterial::FlagBlob) material.addParameter(type.get(), Blob());
						// identical pictures of one mesh carry their bytes once
						if(names.find(name)) continue;
						blob.seek(0);
						material.addParameter(type.get(), blob);
						names.append(name);
					}
				}
			}
		}

	} // namespace

	void embed_files(Mesh &mesh, const String &model) {
		for(MeshGeometry &geometry : mesh.getGeometries()) {
			for(MeshMaterial &material : geometry.getMaterials()) {
				for(uint32_t i = 0; i < material.getNumParameters(); i++) {
					if(!material.hasParameterFlag(i, MeshMaterial::FlagName) || material.hasParameterFlag(i, MeshMaterial::FlagImage)) continue;
					if(material.hasParameterFlag(i, MeshMaterial::FlagBlob) && material.getParameterBlob(i).getSize()) continue;
					String path;
					if(!find_texture(model, material.getParameterName(i), path)) continue;
					Source source;
					if(!source.open(path)) continue;
					Blob blob;
					bool status = true;
					size_t size = source.getSize();
					if(blob.writeStream(source, size, &status) != size || !status) continue;
					blob.seek(0);
					material.addParameter(material.getParameterType(i).get(), blob);
				}
			}
		}
	}

	bool optimize_textures(Run &run, const Call &call, uint32_t size) {
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			uint64_t begin = Time::current();
			// the pages go beside the file the mesh is saved to
			String output = find_output(run, call.end, i);
			if(output.empty()) {
				Log::printf(Log::Warning, "%s: no output file follows for the texture pages of \"%s\" mesh\n", run.program, run.names[i].get());
				continue;
			}
			if(!pack_textures(run, run.meshes[i], run.names[i], output, size)) return false;
			print_verbose(run.names[i], "optimize textures", begin);
		}
		return true;
	}

	bool command_embed(Run &run, const Call &call) {
		const char *format = run.argv[call.first];
		float scale = 1.0f;
		if(call.first + 1 < call.end) {
			if(!read_f32(run, call, call.first + 1, scale)) return false;
			// the scaled sizes are unsigned
			if(!(scale > 0.0f)) {
				Log::printf(Log::Error, "%s: invalid \"%s\" argument for \"%s\" command\n", run.program, run.argv[call.first + 1], call.word);
				return false;
			}
		}
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			uint64_t begin = Time::current();
			embed_textures(run, run.meshes[i], run.names[i], format, scale);
			print_verbose(run.names[i], "embed textures", begin);
		}
		return true;
	}

} // namespace MeshTool
