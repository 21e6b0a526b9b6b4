// Draco reader on the Draco decoder library.
#include <cstring>
#include <new>
#include <stdexcept>

#include <draco/compression/decode.h>

#include <core/NorvaneBlob.h>
#include <core/NorvaneLog.h>

#include "MeshStreamDRC.h"

namespace MeshTool {

	using namespace Norvane;

	MeshStreamDRC::MeshStreamDRC() : MeshStream(FlagLoad, "drc", 0x43415244u) {}

	/*
	 */
	static MeshAttribute::Type get_type(draco::GeometryAttribute::Type type) {
		switch(type) {
			case draco::GeometryAttribute::POSITION: return MeshAttribute::TypePosition;
			case draco::GeometryAttribute::NORMAL: return MeshAttribute::TypeNormal;
			case draco::GeometryAttribute::COLOR: return MeshAttribute::TypeColor;
			case draco::GeometryAttribute::TEX_COORD: return MeshAttribute::TypeTexCoord;
			default: return MeshAttribute::TypeUnknown;
		}
	}

	static Format get_format(draco::DataType type) {
		switch(type) {
			case draco::DT_INT8: return FormatRi8;
			case draco::DT_UINT8: return FormatRu8;
			case draco::DT_INT16: return FormatRi16;
			case draco::DT_UINT16: return FormatRu16;
			case draco::DT_INT32: return FormatRi32;
			case draco::DT_UINT32: return FormatRu32;
			case draco::DT_FLOAT32: return FormatRf32;
			default: return FormatUnknown;
		}
	}

	bool MeshStreamDRC::create_attributes(MeshGeometry &geometry, const draco::PointCloud *cloud) {
		uint32_t num_points = cloud->num_points();
		for(int32_t i = 0; i < cloud->num_attributes(); i++) {
			const draco::PointAttribute *source = cloud->attribute(i);
			MeshAttribute::Type type = get_type(source->attribute_type());
			if(type == MeshAttribute::TypeUnknown) {
				Log::printf(Log::Error, "MeshStreamDRC::create_attributes(): unknown attribute type %u\n", (uint32_t)source->attribute_type());
				continue;
			}
			Format format = get_format(source->data_type());
			if(format == FormatUnknown) {
				Log::printf(Log::Error, "MeshStreamDRC::create_attributes(): unknown attribute format %u\n", (uint32_t)source->data_type());
				continue;
			}
			uint32_t components = (uint32_t)source->num_components();
			if(components < 1 || components > 4) {
				Log::printf(Log::Error, "MeshStreamDRC::create_attributes(): unknown attribute format %u %u\n", (uint32_t)source->data_type(), components);
				continue;
			}
			format = toFormatComponents(format, components);
			MeshAttribute attribute(type, format, num_points, String::fromu32(source->unique_id(), 10).get());
			// every element read lies inside the decoded buffer
			const draco::DataBuffer *buffer = source->buffer();
			uint64_t stride = (uint64_t)attribute.getStride();
			uint64_t byte_stride = (uint64_t)source->byte_stride();
			uint64_t byte_offset = (uint64_t)source->byte_offset();
			uint64_t data_size = (buffer) ? (uint64_t)buffer->data_size() : 0;
			uint8_t *dest = (uint8_t*)attribute.getData();
			bool valid = (buffer != nullptr && (dest != nullptr || num_points == 0));
			for(uint32_t p = 0; p < num_points && valid; p++) {
				uint64_t value = (source->is_mapping_identity()) ? p : source->mapped_index(draco::PointIndex(p)).value();
				uint64_t offset = byte_offset + value * byte_stride;
				if(value >= 0xffffffffu || offset + stride > data_size) {
					valid = false;
					break;
				}
				memcpy(dest + stride * p, buffer->data() + offset, (size_t)stride);
			}
			if(!valid) {
				Log::printf(Log::Error, "MeshStreamDRC::create_attributes(): invalid attribute data %u\n", source->unique_id());
				continue;
			}
			geometry.addAttribute(attribute);
		}
		return true;
	}

	// The decoder sizes a point cloud by the count in its header before it
	// reads the points: a count no input of this size can hold is refused
	// (the densest coding spends far more than a bit per point).
	static constexpr uint64_t MaxPointsPerByte = 1024;

	// the point count of a point cloud header without metadata, 0 when unknown
	static uint64_t get_cloud_points(const Blob &blob) {
		const uint8_t *data = blob.getData();
		size_t size = blob.getSize();
		if(size < 15 || memcmp(data, "DRACO", 5) != 0 || data[7] != 0) return 0;
		uint16_t flags = (uint16_t)(data[9] | (data[10] << 8));
		if(flags & 0x8000) return 0;
		int32_t points = (int32_t)((uint32_t)data[11] | ((uint32_t)data[12] << 8) | ((uint32_t)data[13] << 16) | ((uint32_t)data[14] << 24));
		return (points > 0) ? (uint64_t)points : 0;
	}

	// The counts of a version 2.2 mesh header without metadata, read as the
	// decoder will read them before it sizes its tables by them: faces and
	// points (sequential), or vertices, faces, symbols and split symbols
	// (edgebreaker). False when the header is not of that kind.
	namespace {

		struct DracoHeader {
			const uint8_t *data;
			size_t size;
			size_t offset = 0;

			bool readu8(uint64_t &value) {
				if(offset >= size) return false;
				value = data[offset++];
				return true;
			}
			// LEB128 of at most five bytes, as the 32-bit counts are written
			bool readVarint(uint64_t &value) {
				value = 0;
				for(uint32_t shift = 0; shift < 35; shift += 7) {
					uint64_t byte = 0;
					if(!readu8(byte)) return false;
					value |= (byte & 0x7f) << shift;
					if((byte & 0x80) == 0) return true;
				}
				return false;
			}
		};

	} // namespace

	static bool get_draco_mesh_counts(const Blob &blob, Array<uint64_t> &counts) {
		DracoHeader header = { blob.getData(), blob.getSize() };
		if(header.size < 11 || memcmp(header.data, "DRACO", 5) != 0) return false;
		// version 2.2, a triangular mesh, no metadata
		if(header.data[5] != 2 || header.data[6] != 2 || header.data[7] != 1 || (header.data[10] & 0x80)) return false;
		uint8_t method = header.data[8];
		header.offset = 11;
		uint64_t value = 0;
		uint32_t num = 0;
		if(method == 0) {
			num = 2;
		} else if(method == 1) {
			// the traversal type comes first, the attribute data count after the faces
			if(!header.readu8(value)) return false;
			num = 5;
		} else {
			return false;
		}
		for(uint32_t i = 0; i < num; i++) {
			bool ret = (method == 1 && i == 2) ? header.readu8(value) : header.readVarint(value);
			if(!ret) return false;
			if(method == 0 || i != 2) counts.append(value);
		}
		return true;
	}

	// whether no count the header declares is more than the stream can hold
	static bool check_draco_counts(const Blob &blob) {
		Array<uint64_t> counts;
		if(get_draco_mesh_counts(blob, counts)) {
			for(uint64_t count : counts) {
				if(count > (uint64_t)blob.getSize() * MaxPointsPerByte) return false;
			}
		}
		return (get_cloud_points(blob) <= (uint64_t)blob.getSize() * MaxPointsPerByte);
	}

	/*
	 */
	bool MeshStreamDRC::load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) {
		// the library sizes vectors by declared counts: a count it can't have
		// is the stream's failure, not the program's end
		try {
			return decode(stream, mesh, flags, async);
		} catch(const std::bad_alloc&) {
		} catch(const std::length_error&) {
		}
		Log::printf(Log::Error, "MeshStreamDRC::load(): out of memory\n");
		return false;
	}

	bool MeshStreamDRC::decode(Stream &stream, Mesh &mesh, Mesh::Flags, Async*) {
		Blob blob;
		if(stream.readStream(blob) == 0) {
			Log::printf(Log::Error, "MeshStreamDRC::load(): can't read stream\n");
			return false;
		}
		draco::DecoderBuffer buffer;
		buffer.Init((const char*)blob.getData(), blob.getSize());
		auto type = draco::Decoder::GetEncodedGeometryType(&buffer);
		if(!type.ok()) {
			Log::printf(Log::Error, "MeshStreamDRC::load(): can't get geometry type\n");
			return false;
		}
		if(!check_draco_counts(blob)) {
			Log::printf(Log::Error, "MeshStreamDRC::load(): invalid counts\n");
			return false;
		}
		draco::Decoder decoder;
		MeshGeometry geometry("");
		if(type.value() == draco::TRIANGULAR_MESH) {
			auto result = decoder.DecodeMeshFromBuffer(&buffer);
			if(!result.ok() || result.value() == nullptr) {
				Log::printf(Log::Error, "MeshStreamDRC::load(): can't decode mesh\n");
				return false;
			}
			const draco::Mesh *source = result.value().get();
			uint32_t num_points = source->num_points();
			uint64_t num_indices = (uint64_t)source->num_faces() * 3;
			if(num_indices > 0xffffffffu) {
				Log::printf(Log::Error, "MeshStreamDRC::load(): can't decode mesh\n");
				return false;
			}
			create_attributes(geometry, source);
			// 65535 points already take 32 bits
			MeshIndices indices(MeshIndices::TypeTriangle, (num_points < 0xffffu) ? FormatRu16 : FormatRu32, (uint32_t)num_indices);
			for(draco::FaceIndex f(0); f < source->num_faces(); ++f) {
				const draco::Mesh::Face &face = source->face(f);
				uint32_t i0 = face[0].value(), i1 = face[1].value(), i2 = face[2].value();
				if(i0 >= num_points || i1 >= num_points || i2 >= num_points) {
					Log::printf(Log::Error, "MeshStreamDRC::load(): invalid face %u\n", f.value());
					return false;
				}
				indices.set(f.value() * 3, i0, i1, i2);
			}
			geometry.addIndices(indices);
			for(uint32_t i = 0; i < geometry.getNumAttributes(); i++) {
				MeshAttribute attribute = geometry.getAttribute(i);
				attribute.setIndices(indices);
			}
		} else if(type.value() == draco::POINT_CLOUD) {
			auto result = decoder.DecodePointCloudFromBuffer(&buffer);
			if(!result.ok() || result.value() == nullptr) {
				Log::printf(Log::Error, "MeshStreamDRC::load(): can't decode point cloud\n");
				return false;
			}
			create_attributes(geometry, result.value().get());
			// no index buffer to validate against: the positions make the cloud
			if(!geometry.hasAttribute(MeshAttribute::TypePosition)) {
				Log::printf(Log::Error, "MeshStreamDRC::load(): can't validate geometry\n");
				return false;
			}
			mesh.addGeometry(geometry);
			return true;
		} else {
			Log::printf(Log::Error, "MeshStreamDRC::load(): unknown geometry type %u\n", (uint32_t)type.value());
			return false;
		}
		if(!geometry.validate()) {
			Log::printf(Log::Error, "MeshStreamDRC::load(): can't validate geometry\n");
			return false;
		}
		mesh.addGeometry(geometry);
		return true;
	}

} // namespace MeshTool
