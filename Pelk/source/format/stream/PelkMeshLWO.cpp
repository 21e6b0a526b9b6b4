// LightWave object stream.
#include <cmath>

#include <core/PelkBlob.h>
#include <core/PelkLog.h>
#include <core/PelkStream.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>
#include <geometry/PelkPolygon.h>

#include "PelkMeshLWO.h"

namespace Pelk {

	namespace {

		// moves the stream by size bytes
		bool skip(Stream &stream, size_t size) {
			// A zero skip returns before any seek, so sub-chunks that were read to their end leave
			// the stream untouched.
			if(size == 0) return true;
			return stream.seek(stream.tell() + size);
		}

		// Removes up to size bytes from the budget and returns how many it removed, so the count
		// cannot wrap below zero. With left at 5, asking for 8 returns 5 and leaves 0. It lets a
		// last pad byte be absent.
		inline size_t take(size_t &left, size_t size) {
			size_t ret = (size < left) ? size : left;
			left -= ret;
			return ret;
		}

	} // namespace

	/*
	 */
	MeshStreamLWO::MeshStreamLWO() : MeshStream(FormatLWO) {

	}

	MeshStreamLWO::~MeshStreamLWO() {

	}

	/*
	 */
	String MeshStreamLWO::get_tag_name(uint32_t tag) {
		// The first character comes from the highest byte, so 0x53555246 prints as SURF.
		return String::format("%c%c%c%c", (char)(tag >> 24), (char)(tag >> 16), (char)(tag >> 8), (char)tag);
	}

	/*
	 */
	uint8_t MeshStreamLWO::readu8(Stream &stream, size_t &left, bool &status) {
		// The read helpers share a budget and a sticky status. The budget is checked before the
		// stream is touched, and once status is false each later call returns 0 without reading.
		// Callers can therefore make several reads in a row and test status once at the end.
		if(!status || left < 1) { status = false; return 0; }
		left -= 1;
		return stream.readu8(&status);
	}

	uint16_t MeshStreamLWO::readu16(Stream &stream, size_t &left, bool &status) {
		if(!status || left < 2) { status = false; return 0; }
		left -= 2;
		return stream.readu16b(&status);
	}

	uint32_t MeshStreamLWO::readu32(Stream &stream, size_t &left, bool &status) {
		if(!status || left < 4) { status = false; return 0; }
		left -= 4;
		return stream.readu32b(&status);
	}

	float32_t MeshStreamLWO::readf32(Stream &stream, size_t &left, bool &status) {
		if(!status || left < 4) { status = false; return 0.0f; }
		left -= 4;
		return stream.readf32b(&status);
	}

	// Reads an index of two or four bytes. A first word below 0xff00 is the index itself;
	// otherwise its low byte becomes bits 16 to 23 and a second word gives the rest. The words
	// 0xff01 and 0x0002 give 0x10002, which is 65538.
	uint32_t MeshStreamLWO::readux(Stream &stream, size_t &left, bool &status) {
		uint32_t ret = readu16(stream, left, status);
		if(ret < 0xff00u) return ret;
		return ((ret & 0xffu) << 16) | readu16(stream, left, status);
	}

	// Reads up to the NUL and keeps the budget even: "ab" uses four bytes with NUL and pad, "abc"
	// uses four with the NUL alone, and an empty string uses two. Running out of budget before the
	// NUL or the pad clears status, and the text read so far is returned.
	String MeshStreamLWO::read_string(Stream &stream, size_t &left, bool &status) {
		String ret;
		while(status) {
			uint8_t c = readu8(stream, left, status);
			if(!status || c == 0) break;
			ret += (char)c;
		}
		// text and NUL of odd length take one zero pad byte
		if(status && (ret.size() & 1) == 0) readu8(stream, left, status);
		return ret;
	}

	/*
	 */
	bool MeshStreamLWO::read_clip(Stream &stream, Object &object, size_t size, bool &status) {
		// A false result has two meanings for read_chunk(). With status still true the error has
		// been logged here; with status false the caller logs it under the name of the chunk.
		// read_surface() follows the same convention.
		size_t left = size;
		uint32_t index = readu32(stream, left, status);
		if(!status) return false;
		while(left > 0) {
			uint32_t id = readu32(stream, left, status);
			size_t sub_size = readu16(stream, left, status);
			if(!status) {
				// Status is set back because the message is printed here; left false, read_chunk()
				// would log the same failure again.
				status = true;
				Log::print(Log::Error, "MeshStreamLWO::load(): can't read clip sub-chunk\n");
				return false;
			}
			if(sub_size > left) {
				Log::printf(Log::Error, "MeshStreamLWO::load(): invalid clip %s sub-chunk size %u\n", get_tag_name(id).get(), (uint32_t)sub_size);
				return false;
			}
			// The sub-chunk gets its own budget, so a string in it cannot run into the next
			// sub-chunk. Whatever remains of this budget is skipped below.
			size_t sub_left = sub_size;
			if(id == SubSTIL) {
				String name = read_string(stream, sub_left, status);
				if(!status) return false;
				// When a clip index occurs again, the later name replaces the earlier one.
				auto it = object.clip_texture_names.find(index);
				if(it) it->data = name;
				else object.clip_texture_names.append(index, name);
			}
			// The declared size fits in left, so take() returns all of it and the lowest bit tells
			// whether a pad byte follows. A size of 5 with 6 bytes left skips one pad byte; with
			// only 5 left the second take() returns 0 and no pad is skipped.
			size_t pad = take(left, sub_size) & 1;
			if(!skip(stream, sub_left + take(left, pad))) {
				Log::printf(Log::Error, "MeshStreamLWO::load(): can't skip clip %s sub-chunk\n", get_tag_name(id).get());
				return false;
			}
		}
		return true;
	}

	/*
	 */
	bool MeshStreamLWO::read_surface(Stream &stream, Object &object, size_t size, bool &status) {
		size_t left = size;
		bool lwo2 = (object.format == FormatLWO2);
		AutoPtr<Surface> surface = new Surface();
		surface->name = read_string(stream, left, status);
		// The second string is present in LWO2 surfaces only. Reading it in the other formats
		// would consume the start of the first sub-chunk.
		if(lwo2) surface->source = read_string(stream, left, status);
		if(!status) return false;
		// Holds the value of the last CHAN read, or 0 before there is one. An IMAG is assigned by
		// this value, so it depends on a CHAN that comes earlier in the surface.
		uint32_t channel = 0;
		// the contents of blocks and of their headers are read as further
		// sub-chunks of the surface, so nesting needs no recursion
		while(left > 0) {
			uint32_t id = readu32(stream, left, status);
			size_t sub_size = readu16(stream, left, status);
			if(!status) {
				status = true;
				Log::print(Log::Error, "MeshStreamLWO::load(): can't read surface sub-chunk\n");
				return false;
			}
			if(sub_size > left) {
				Log::printf(Log::Error, "MeshStreamLWO::load(): invalid surface %s sub-chunk size %u\n", get_tag_name(id).get(), (uint32_t)sub_size);
				return false;
			}
			// Only the six header bytes have been taken from left here. The block size is
			// deliberately not taken, because the next passes of the loop consume the contents and
			// count them themselves.
			if(lwo2 && id == SubBLOK) continue;
			if(lwo2 && (id == SubIMAP || id == SubPROC)) {
				// These headers start with a string that is not a sub-chunk. It has to be read
				// past so that the next pass starts on a sub-chunk id.
				read_string(stream, left, status);
				if(!status) return false;
				continue;
			}
			size_t sub_left = sub_size;
			Surface &s = *surface.get();
			if(lwo2) {
				switch(id) {
					case SubCHAN:
						channel = readu32(stream, sub_left, status);
						break;
					case SubVMAP:
						s.mappings.append(read_string(stream, sub_left, status));
						break;
					case SubIMAG: {
						// The clip number stays unresolved until create_geometry() looks up its
						// name, so a CLIP chunk may come before or after the surfaces that use it.
						uint32_t clip = readux(stream, sub_left, status);
						s.textures.append(clip);
						// the colour channel carries the diffuse image
						if(channel == SubSPEC) {
							// A later image for the same slot replaces the earlier one, and an
							// image for some other channel changes neither slot.
							s.specular_clip = clip;
							s.flags |= HasSpecularClip;
						} else if(channel == 0 || channel == SubDIFF || channel == SubCOLR) {
							s.diffuse_clip = clip;
							s.flags |= HasDiffuseClip;
						}
						break;
					}
					case SubCOLR:
						// Three floats are used; further bytes of the sub-chunk stay in sub_left
						// and are skipped after the switch. The same holds for the other values
						// here.
						s.base_color.r = readf32(stream, sub_left, status);
						s.base_color.g = readf32(stream, sub_left, status);
						s.base_color.b = readf32(stream, sub_left, status);
						s.flags |= HasBaseColor;
						break;
					case SubDIFF:
						s.diffuse_intensity = readf32(stream, sub_left, status);
						s.flags |= HasDiffuseIndensity;
						break;
					case SubSPEC:
						s.specular_intensity = readf32(stream, sub_left, status);
						s.flags |= HasSpecularIndensity;
						break;
					case SubTRAN:
						s.transparency = readf32(stream, sub_left, status);
						s.flags |= HasTransparency;
						break;
					case SubGLOS:
						// Turns the stored fraction into an exponent on a power-of-two scale: 0
						// gives 4, 0.5 gives 128 and 1 gives 4096.
						s.glossiness = std::exp2(10.0f * readf32(stream, sub_left, status) + 2.0f);
						s.flags |= HasGlossiness;
						break;
					case SubSMAN:
						s.smoothing = readf32(stream, sub_left, status);
						s.flags |= HasSmoothing;
						break;
					case SubSIDE:
						s.sidedness = readu16(stream, sub_left, status);
						s.flags |= HasSidedness;
						break;
					default:
						break;
				}
			} else {
				// Colour bytes are scaled by 1/255, so 255 becomes 1. The 16-bit levels are scaled
				// by 1/256, so 256 becomes 1 and 128 becomes 0.5.
				constexpr float32_t byte = 0.003921569f;
				constexpr float32_t fixed = 0.00390625f;
				switch(id) {
					case SubDTEX:
						// In LWLO files this break leaves the switch with sub_left untouched, so
						// the whole sub-chunk is skipped.
						if(object.format != FormatLWOB) break;
						s.diffuse_texture = read_string(stream, sub_left, status);
						s.flags |= HasDiffuseTexture;
						break;
					case SubSTEX:
						if(object.format != FormatLWOB) break;
						s.specular_texture = read_string(stream, sub_left, status);
						s.flags |= HasSpecularTexture;
						break;
					case SubCOLR:
						s.base_color.r = readu8(stream, sub_left, status) * byte;
						s.base_color.g = readu8(stream, sub_left, status) * byte;
						s.base_color.b = readu8(stream, sub_left, status) * byte;
						s.flags |= HasBaseColor;
						break;
					case SubDIFF:
						s.diffuse_intensity = readu16(stream, sub_left, status) * fixed;
						s.flags |= HasDiffuseIndensity;
						break;
					case SubSPEC:
						s.specular_intensity = readu16(stream, sub_left, status) * fixed;
						s.flags |= HasSpecularIndensity;
						break;
					case SubTRAN:
						s.transparency = readu16(stream, sub_left, status) * fixed;
						s.flags |= HasTransparency;
						break;
					case SubGLOS:
						// Stored as it is read, whereas the LWO2 branch converts a fraction to
						// this kind of exponent first.
						s.glossiness = readu16(stream, sub_left, status);
						s.flags |= HasGlossiness;
						break;
					case SubSMAN:
						s.smoothing = readf32(stream, sub_left, status);
						s.flags |= HasSmoothing;
						break;
					default:
						break;
				}
			}
			// A value that does not fit its sub-chunk ends the surface with status false, and
			// read_chunk() reports it.
			if(!status) return false;
			size_t pad = take(left, sub_size) & 1;
			if(!skip(stream, sub_left + take(left, pad))) {
				Log::printf(Log::Error, "MeshStreamLWO::load(): can't skip surface %s sub-chunk\n", get_tag_name(id).get());
				return false;
			}
		}
		// Added only once all of it has been read, so a failed surface never enters the list. Its
		// position in the list is also its material index in create_geometry(), so the file order
		// must be kept.
		object.surfaces.append(surface);
		return true;
	}

	/*
	 */
	bool MeshStreamLWO::read_chunk(Stream &stream, Object &object, uint32_t id, size_t size) {
		size_t left = size;
		bool status = true;
		bool lwo2 = (object.format == FormatLWO2);
		// Geometry chunks belong to the layer read last. The array must not be empty here, which
		// load() ensures by adding the implicit layer before any chunk is read.
		Layer *layer = object.layers[object.layers.size() - 1].get();

		switch(id) {
			case ChunkLAYR: {
				// The new layer becomes the target of the chunks after this one, since each call
				// picks the last layer again.
				AutoPtr<Layer> l = new Layer();
				l->number = readu16(stream, left, status);
				l->flags = readu16(stream, left, status);
				if(lwo2) {
					l->pivot.x = readf32(stream, left, status);
					l->pivot.y = readf32(stream, left, status);
					l->pivot.z = readf32(stream, left, status);
				}
				l->name = read_string(stream, left, status);
				// The parent is optional, hence the test for two remaining bytes. Read as signed,
				// 0xffff becomes -1, which load_chunks() treats as having no parent.
				if(lwo2 && left >= 2) l->parent = (int16_t)readu16(stream, left, status);
				object.layers.append(l);
				break;
			}
			case ChunkPNTS: {
				// A point takes three floats of four bytes. A size of 30 gives 2 points, and
				// load_chunks() seeks past the 6 bytes left over. Another PNTS chunk in the same
				// layer overwrites the earlier points.
				uint32_t num = (uint32_t)(size / 12);
				layer->positions.resize(num);
				for(uint32_t i = 0; i < num && status; i++) {
					Vector3f &p = layer->positions[i];
					p.x = readf32(stream, left, status);
					p.y = readf32(stream, left, status);
					p.z = readf32(stream, left, status);
				}
				break;
			}
			case ChunkPOLS: {
				if(lwo2) {
					uint32_t type = readu32(stream, left, status);
					if(!status) break;
					if(type != TypeFACE && type != TypePTCH) {
						// Status stays true, so the polygons of this chunk are passed over without
						// making the read fail.
						Log::printf(Log::Error, "MeshStreamLWO::load(): unsupported polygon type %s\n", get_tag_name(type).get());
						break;
					}
					while(left > 0 && status) {
						// The high bits of the count word carry flags and are masked off, which
						// relies on PolygonSize being a power of two. The mask also keeps each
						// LWO2 count below PolygonSize, the limit for triangulation in
						// create_geometry().
						uint32_t num = readu16(stream, left, status) & (PolygonSize - 1);
						layer->vcount.append((uint16_t)num);
						for(uint32_t i = 0; i < num && status; i++) layer->indices.append(readux(stream, left, status));
					}
					break;
				}
				// In these formats the surface number is stored with the polygon. Collecting the
				// numbers in a tag mapping gives the same form as a PTAG chunk, so
				// create_geometry() handles both alike.
				AutoPtr<PolygonTagMapping> mapping = new PolygonTagMapping();
				mapping->type = TypeSURF;
				// a polygon with its surface number, the count of detail polygons
				// that follow it when negative
				auto polygon = [&]() -> int32_t {
					uint32_t num = readu16(stream, left, status);
					for(uint32_t i = 0; i < num && status; i++) layer->indices.append(readu16(stream, left, status));
					// Surface numbers start at 1 and the sign only marks detail polygons, so 2
					// gives tag 1 and -3 gives tag 2. A number of 0 wraps to tag 65535.
					int32_t surface = (int16_t)readu16(stream, left, status);
					// The current size of vcount is the index of this polygon, so it must be taken
					// before the count is appended below.
					mapping->polygons.append(layer->vcount.size());
					mapping->tags.append((uint16_t)(((surface < 0) ? -surface : surface) - 1));
					layer->vcount.append((uint16_t)((num < 0xffffu) ? num : 0xffffu));
					return surface;
				};
				while(left > 0 && status) {
					if(polygon() >= 0) continue;
					// Detail polygons become ordinary polygons of the layer. The sign of their own
					// surface numbers is ignored, so they do not introduce a further level.
					uint32_t num = readu16(stream, left, status);
					for(uint32_t i = 0; i < num && status; i++) polygon();
				}
				layer->polygon_tag_mappings.append(mapping);
				break;
			}
			// Both chunks fill one list in file order, and surface tags index it from 0. Surface
			// number 1 in an LWOB polygon therefore means the first SRFS string.
			case ChunkTAGS:
			case ChunkSRFS:
				while(left > 0 && status) object.tag_strings.append(read_string(stream, left, status));
				break;
			case ChunkPTAG: {
				if(!lwo2) break;
				AutoPtr<PolygonTagMapping> mapping = new PolygonTagMapping();
				mapping->type = readu32(stream, left, status);
				while(left > 0 && status) {
					mapping->polygons.append(readux(stream, left, status));
					mapping->tags.append(readu16(stream, left, status));
				}
				layer->polygon_tag_mappings.append(mapping);
				break;
			}
			case ChunkVMAP: {
				if(!lwo2) break;
				AutoPtr<VertexMapping> mapping = new VertexMapping();
				mapping->type = readu32(stream, left, status);
				mapping->dimension = readu16(stream, left, status);
				mapping->name = read_string(stream, left, status);
				// Values are stored flat, with dimension floats for each index, so entry i starts
				// at i * dimension. Each pass takes at least the two bytes of an index, so the
				// loop ends even when dimension is 0.
				while(left > 0 && status) {
					mapping->indices.append(readux(stream, left, status));
					for(uint32_t i = 0; i < mapping->dimension && status; i++) mapping->values.append(readf32(stream, left, status));
				}
				layer->vertex_mappings.append(mapping);
				break;
			}
			case ChunkVMAD: {
				if(!lwo2) break;
				AutoPtr<PolygonMapping> mapping = new PolygonMapping();
				mapping->type = readu32(stream, left, status);
				mapping->dimension = readu16(stream, left, status);
				mapping->name = read_string(stream, left, status);
				while(left > 0 && status) {
					mapping->indices.append(readux(stream, left, status));
					mapping->polygons.append(readux(stream, left, status));
					for(uint32_t i = 0; i < mapping->dimension && status; i++) mapping->values.append(readf32(stream, left, status));
				}
				layer->polygon_mappings.append(mapping);
				break;
			}
			case ChunkCLIP:
				// false with status kept: the failure is logged
				if(lwo2 && !read_clip(stream, object, size, status) && status) return false;
				break;
			case ChunkSURF:
				if(!read_surface(stream, object, size, status) && status) return false;
				break;
			default:
				break;
		}
		// Common exit for all short reads. The cases above only stop reading and leave the message
		// and the failure to this test.
		if(!status) {
			Log::printf(Log::Error, "MeshStreamLWO::load(): can't read %s chunk\n", get_tag_name(id).get());
			return false;
		}
		return true;
	}

	/*
	 */
	bool MeshStreamLWO::check_layer(const Layer *layer) {
		// create_geometry() uses these indices on positions, map values and polygon ranges without
		// testing them again, so this check has to pass first. It needs the complete layer,
		// because the points may come after the chunks that refer to them. With 8 points, index 8
		// is rejected.
		uint32_t num_positions = layer->positions.size();
		for(uint32_t index : layer->indices) {
			if(index >= num_positions) {
				Log::printf(Log::Error, "MeshStreamLWO::load(): invalid vertex index %u in layer %u\n", index, layer->number);
				return false;
			}
		}
		for(const AutoPtr<VertexMapping> &mapping : layer->vertex_mappings) {
			for(uint32_t index : mapping->indices) {
				if(index >= num_positions) {
					Log::printf(Log::Error, "MeshStreamLWO::load(): invalid %s map vertex index %u in layer %u\n", get_tag_name(mapping->type).get(), index, layer->number);
					return false;
				}
			}
		}
		uint32_t num_polygons = layer->vcount.size();
		for(const AutoPtr<PolygonTagMapping> &mapping : layer->polygon_tag_mappings) {
			for(uint32_t polygon : mapping->polygons) {
				if(polygon >= num_polygons) {
					Log::printf(Log::Error, "MeshStreamLWO::load(): invalid %s tag polygon %u in layer %u\n", get_tag_name(mapping->type).get(), polygon, layer->number);
					return false;
				}
			}
		}
		return true;
	}

	/*
	 */
	MeshGeometry *MeshStreamLWO::create_geometry(const Object &object, const Layer *layer) {
		uint32_t num_positions = layer->positions.size();
		uint32_t num_polygons = layer->vcount.size();
		// An empty layer is no error. This is the usual case for the implicit layer of a file
		// whose LAYR comes before its points, and load_chunks() still creates a node for it.
		if(num_positions == 0 || num_polygons == 0) return nullptr;

		// primitive kind
		uint32_t min_count = Maxu32, max_count = 0;
		for(uint16_t count : layer->vcount) {
			min_count = (count < min_count) ? count : min_count;
			max_count = (count > max_count) ? count : max_count;
		}
		// Polygons that all have 3 or all have 4 corners are kept as they are; other combinations
		// are triangulated. Counts of 3 and 4 together are mixed, and so are 5 and 2, while a
		// layer with nothing above 2 corners is rejected.
		MeshIndices::Type type = MeshIndices::TypeTriangle;
		bool mixed = false;
		if(min_count == 4 && max_count == 4) {
			type = MeshIndices::TypeQuadrilateral;
		} else if(min_count != 3 || max_count != 3) {
			if(max_count < 3) {
				Log::printf(Log::Error, "MeshStreamLWO::create_geometry(): invalid polygon counts %u/%u\n", min_count, max_count);
				return nullptr;
			}
			mixed = true;
		}

		// position indices, and the first primitive of every polygon
		Array<uint32_t> indices;
		// Polygon i owns the primitives from first[i] up to, but not including, first[i + 1], so
		// one extra entry closes the last range. Counts of 4, 3, 2 and 5, fully triangulated, give
		// 0, 2, 3, 3 and 6; the polygon with two corners has an empty range.
		Array<uint32_t> first(num_polygons + 1);
		uint32_t primitive_size = (type == MeshIndices::TypeQuadrilateral) ? 4 : 3;
		if(mixed) {
			size_t total = 0;
			// A polygon with n corners needs at most n - 2 triangles, so this is an upper bound:
			// counts of 4, 3, 2 and 5 reserve 6 + 3 + 0 + 9 = 18 indices.
			for(uint16_t count : layer->vcount) total += (count >= 3) ? 3 * (count - 2) : 0;
			indices.resize((uint32_t)total);
			uint32_t offset = 0, written = 0;
			for(uint32_t i = 0; i < num_polygons; i++) {
				uint32_t count = layer->vcount[i];
				first[i] = written / 3;
				const uint32_t *corners = layer->indices.get() + offset;
				if(count == 3) {
					for(uint32_t j = 0; j < 3; j++) indices[written + j] = corners[j];
					written += 3;
				} else if(count > 3 && count < PolygonSize) {
					// The result is the number of indices written, which may be less than the
					// space reserved. Both first and the final size are therefore derived from
					// written.
					written += Polygon1024::triangulate(layer->positions.get(), corners, count, indices.get() + written);
				}
				// The offset advances for polygons without triangles too; otherwise all later
				// polygons would start at the wrong corner.
				offset += count;
			}
			first[num_polygons] = written / 3;
			indices.resize(written);
		} else {
			indices.copy(layer->indices.get(), layer->indices.size());
			// Without triangulation each polygon is exactly one primitive, so the ranges have
			// length one.
			for(uint32_t i = 0; i <= num_polygons; i++) first[i] = i;
		}
		uint32_t num_primitives = indices.size() / primitive_size;

		MeshGeometry *geometry = new MeshGeometry();
		geometry->setName(layer->name);
		MeshIndices *position_indices = new MeshIndices(type, (num_positions < 65535) ? FormatRu16 : FormatRu32);
		position_indices->setData(indices.get(), FormatRu32, indices.size());
		MeshAttribute *position_attribute = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, num_positions);
		position_attribute->setData(layer->positions.get(), num_positions, sizeof(Vector3f));
		geometry->addIndices(position_indices);
		geometry->addAttribute(position_attribute, position_indices);

		// vertex maps
		MeshAttribute *color_attribute = nullptr;
		// each texcoord map takes the next set, so that every one can be found
		uint32_t num_texcoords = 0;
		for(const AutoPtr<VertexMapping> &mapping : layer->vertex_mappings) {
			const VertexMapping &m = *mapping.get();
			if(m.type == TypeRGB || m.type == TypeRGBA) {
				if(m.dimension != 3 && m.dimension != 4) {
					Log::printf(Log::Error, "MeshStreamLWO::create_geometry(): invalid color dimension %u\n", m.dimension);
					continue;
				}
				// All colour maps of a layer share one attribute, named after the first. Later
				// maps write over the vertices they list, and vertices that no map lists stay
				// white.
				if(color_attribute == nullptr) {
					color_attribute = new MeshAttribute(MeshAttribute::TypeColor, FormatRGBAf32, num_positions, m.name.get());
					Array<Vector4f> white(num_positions, Vector4f(1.0f));
					color_attribute->setData(white.get(), num_positions, sizeof(Vector4f));
					geometry->addAttribute(color_attribute, position_indices);
				}
				for(uint32_t i = 0; i < m.indices.size(); i++) {
					// Entry 5 of a map with 3 components starts at value 15. The cast keeps the
					// product from wrapping at 32 bits.
					const float32_t *v = m.values.get() + (size_t)i * m.dimension;
					Vector4f value(v[0], v[1], v[2], (m.dimension == 4) ? v[3] : 1.0f);
					color_attribute->setValue(m.indices[i], &value, sizeof(value));
				}
			} else if(m.type == TypeTXUV) {
				if(m.dimension != 2) {
					Log::printf(Log::Error, "MeshStreamLWO::create_geometry(): invalid texcoord dimension %u\n", m.dimension);
					continue;
				}
				// Vertices that the map does not list keep the coordinate 0, 0.
				Array<Vector2f> texcoords(num_positions, Vector2f(0.0f));
				for(uint32_t i = 0; i < m.indices.size(); i++) texcoords[m.indices[i]] = Vector2f(m.values[2 * i], m.values[2 * i + 1]);
				MeshAttribute *texcoord_attribute = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, num_positions, m.name.get(), num_texcoords++);
				texcoord_attribute->setData(texcoords.get(), num_positions, sizeof(Vector2f));
				geometry->addAttribute(texcoord_attribute, position_indices);
			}
		}

		// materials of all surfaces of the file
		float32_t smoothing = 0.0f;
		uint32_t num_smoothing = 0;
		// Each geometry receives all surfaces, used or not, in list order. The material indices
		// below rely on a material having the same position as its surface, so none may be left
		// out.
		for(const AutoPtr<Surface> &surface : object.surfaces) {
			const Surface &s = *surface.get();
			MeshMaterial *material = new MeshMaterial(s.name.get());
			if(s.flags & HasDiffuseClip) {
				auto it = object.clip_texture_names.find(s.diffuse_clip);
				// A clip without a stored name adds no texture and is not an error.
				if(it) material->addParameter(MeshMaterial::TypeDiffuse, it->data);
			}
			if(s.flags & HasSpecularClip) {
				auto it = object.clip_texture_names.find(s.specular_clip);
				if(it) material->addParameter(MeshMaterial::TypeSpecular, it->data);
			}
			if(s.flags & HasDiffuseTexture) material->addParameter(MeshMaterial::TypeDiffuse, s.diffuse_texture);
			if(s.flags & HasSpecularTexture) material->addParameter(MeshMaterial::TypeSpecular, s.specular_texture);
			const Color &c = s.base_color;
			// The intensity scales the base colour, so a red of 0.8 with intensity 0.5 gives 0.4.
			// Without an intensity the colour is used unscaled.
			if(s.flags & HasDiffuseIndensity) material->addParameter(MeshMaterial::TypeDiffuse, Color(c.r * s.diffuse_intensity, c.g * s.diffuse_intensity, c.b * s.diffuse_intensity, c.a));
			else if(s.flags & HasBaseColor) material->addParameter(MeshMaterial::TypeDiffuse, c);
			if(s.flags & HasSpecularIndensity) material->addParameter(MeshMaterial::TypeSpecular, Color(c.r * s.specular_intensity, c.g * s.specular_intensity, c.b * s.specular_intensity, c.a));
			else if(s.flags & HasBaseColor) material->addParameter(MeshMaterial::TypeSpecular, c);
			if(s.flags & HasTransparency) material->addParameter(MeshMaterial::TypeTransparency, s.transparency);
			if(s.flags & HasGlossiness) material->addParameter(MeshMaterial::TypeShininess, s.glossiness);
			if(s.flags & HasSidedness) material->addParameter(MeshMaterial::TypeDoubleSided, (s.sidedness == 3));
			if(s.flags & HasSmoothing) {
				smoothing += s.smoothing;
				num_smoothing++;
			}
			geometry->addMaterial(material, nullptr, true);
		}

		// one material entry per primitive: a tag names its surface through the
		// tag strings, and is the surface position when no surface has that name
		uint32_t num_materials = geometry->getNumMaterials();
		MeshIndices *material_indices = nullptr;
		Array<uint32_t> entries;
		for(const AutoPtr<PolygonTagMapping> &mapping : layer->polygon_tag_mappings) {
			// With a single material there is nothing to select, so no material indices are built.
			// Tags of other types do not affect materials.
			if(mapping->type != TypeSURF || num_materials <= 1) continue;
			if(material_indices == nullptr) {
				material_indices = new MeshIndices(MeshIndices::TypeMaterial, (num_primitives < 65535) ? FormatRu16 : FormatRu32);
				// The filler marks primitives that no tag reaches. It is the largest value of the
				// chosen index width, so it fits the 16-bit format as well.
				entries.resize(num_primitives, (num_primitives < 65535) ? 0xffffu : Maxu32);
			}
			for(uint32_t i = 0; i < mapping->polygons.size(); i++) {
				// With tag strings a, b, c and surfaces stored as c, a, tag 2 names c and selects
				// material 0. If several surfaces share a name, the first is used.
				uint32_t tag = mapping->tags[i];
				uint32_t material = tag;
				if(tag < object.tag_strings.size()) {
					const String &name = object.tag_strings[tag];
					for(uint32_t j = 0; j < object.surfaces.size(); j++) {
						if(object.surfaces[j]->name == name) {
							material = j;
							break;
						}
					}
				}
				// Catches tags with neither a matching name nor a usable position, such as the
				// 65535 made from surface number 0.
				if(material >= num_materials) material = 0;
				uint32_t polygon = mapping->polygons[i];
				// A triangulated polygon covers several primitives, and all of them get its
				// material. If a polygon is tagged more than once, the last tag stands.
				for(uint32_t j = first[polygon]; j < first[polygon + 1]; j++) entries[j] = material;
			}
		}
		if(material_indices) {
			material_indices->setData(entries.get(), FormatRu32, entries.size());
			geometry->addIndices(material_indices, true);
			for(uint32_t i = 0; i < num_materials; i++) geometry->getMaterial(i)->setIndices(material_indices);
		}

		// Surfaces store the angle in radians and the factor converts it to degrees. One angle
		// serves the whole geometry, the mean over the surfaces that have one: 0.5 and 1.0 give
		// 0.75, about 43 degrees. The test also prevents a division by zero.
		if(num_smoothing) geometry->createNormals(smoothing / num_smoothing * 57.29578f, false, Maxu32, false);

		return geometry;
	}

	/*
	 */
	bool MeshStreamLWO::load(Stream &stream, Mesh &mesh, Mesh::Flags, Async*) {
		// header
		bool status = true;
		// The object may start at any position in the stream, so the size check below is relative
		// to this one.
		size_t start = stream.tell();
		uint32_t magic = stream.readu32b(&status);
		if(!status) {
			Log::printe(Log::Error, "MeshStreamLWO::load(): can't read magic\n");
			return false;
		}
		if(magic != FormatFORM) {
			Log::printf(Log::Error, "MeshStreamLWO::load(): invalid magic 0x%08x\n", magic);
			return false;
		}
		uint32_t size = stream.readu32b(&status);
		size_t stream_size = stream.getSize();
		// The stored size counts what follows the first 8 bytes and must match exactly: a stream
		// of 108 bytes read from 0 needs a size of 100. The middle test comes first so that the
		// subtraction cannot wrap.
		if(!status || stream_size < start + 8 || size != stream_size - start - 8) {
			Log::print(Log::Error, "MeshStreamLWO::load(): can't read file size\n");
			return false;
		}
		Object object;
		object.format = stream.readu32b(&status);
		if(!status) {
			Log::print(Log::Error, "MeshStreamLWO::load(): can't read file format\n");
			return false;
		}
		if(object.format != FormatLWO2 && object.format != FormatLWOB && object.format != FormatLWLO) {
			Log::printf(Log::Error, "MeshStreamLWO::load(): invalid format %s\n", get_tag_name(object.format).get());
			return false;
		}

		// the implicit first layer
		AutoPtr<Layer> implicit = new Layer();
		// LWOB geometry without a LAYR chunk is collected here, and read_chunk() depends on there
		// being at least one layer.
		object.layers.append(implicit);

		// the chunks are read from memory: the form size matches the file
		size_t left = size - 4;
		Blob body;
		body.setSize(left);
		if(stream.read(body.getData(), left) != left) {
			Log::printe(Log::Error, "MeshStreamLWO::load(): can't read chunk\n");
			return false;
		}
		body.seek(0);
		return load_chunks(body, mesh, object, left);
	}

	// Works in two phases: all chunks are gathered in object, and only then are nodes built.
	// Polygons refer to surfaces, clips and tag strings that may come later in the file, so
	// geometry cannot be created while chunks are being read.
	bool MeshStreamLWO::load_chunks(Stream &stream, Mesh &mesh, Object &object, size_t left) {
		bool status = true;

		// chunks, each left at its declared end
		while(left > 8) {
			uint32_t id = stream.readu32b(&status);
			uint32_t chunk_size = stream.readu32b(&status);
			if(!status) {
				Log::print(Log::Error, "MeshStreamLWO::load(): can't read chunk\n");
				return false;
			}
			// The loop condition keeps left above 8, so the subtraction cannot wrap. The
			// comparison also bounds the arrays that read_chunk() sizes from the chunk size.
			if(chunk_size > left - 8) {
				Log::printf(Log::Error, "MeshStreamLWO::load(): invalid %s chunk size %u\n", get_tag_name(id).get(), chunk_size);
				return false;
			}
			size_t data = stream.tell();
			if(!read_chunk(stream, object, id, chunk_size)) return false;
			// Counts the declared size, not what read_chunk() consumed, so chunks that are unknown
			// or partly read keep the count right.
			left -= 8 + (size_t)chunk_size;
			take(left, chunk_size & 1);
			// The target is computed from the start of the data: a chunk of 5 bytes at 20 leads to
			// 26 with its pad. After the last chunk no seek is made, since its pad byte may not
			// exist.
			if(left > 8 && !stream.seek(data + chunk_size + (chunk_size & 1))) {
				Log::printf(Log::Error, "MeshStreamLWO::load(): can't skip %s chunk\n", get_tag_name(id).get());
				return false;
			}
		}

		// indices beyond their arrays
		for(const AutoPtr<Layer> &layer : object.layers) {
			if(!check_layer(layer.get())) return false;
		}

		// one node per layer
		mesh.setBasis(Mesh::AxisPZ, Mesh::AxisNX, Mesh::AxisPY);
		uint32_t num_layers = object.layers.size();
		Array<MeshNode*> nodes(num_layers);
		for(uint32_t i = 0; i < num_layers; i++) {
			const Layer *layer = object.layers[i].get();
			MeshGeometry *geometry = create_geometry(object, layer);
			// Geometry that fails validation is dropped, but its node is still created. Entry i of
			// nodes must always belong to layer i for the parent search below.
			if(geometry && !geometry->validate()) {
				Log::print(Log::Error, "MeshStreamLWO::load(): can't validate geometry\n");
				delete geometry;
				geometry = nullptr;
			}
			MeshNode *node = new MeshNode(layer->name.get());
			if(geometry) node->addGeometry(geometry, true);
			mesh.addNode(node, true);
			nodes[i] = node;
		}

		// parents name layer numbers; the implicit layer has none
		for(uint32_t i = 1; i < num_layers; i++) {
			int32_t parent = object.layers[i]->parent;
			if(parent < 0) continue;
			for(uint32_t j = 1; j < num_layers; j++) {
				// The first other layer with the wanted number is taken, and the search ends there
				// even if it is refused. A number that no layer has leaves the node where it is.
				// If layers 1 and 2 name each other, 1 is placed under 2 first; for 2 the walk up
				// from 1 then meets 2 itself, so 2 gets no parent.
				if(j == i || object.layers[j]->number != (uint32_t)parent) continue;
				// a parent below the layer itself would close a cycle
				bool cycle = false;
				for(const MeshNode *n = nodes[j]; n && !cycle; n = n->getParent()) cycle = (n == nodes[i]);
				if(!cycle) nodes[i]->setParent(nodes[j], false);
				break;
			}
		}

		return true;
	}

} // namespace Pelk
