// Draco reader on the Draco decoder library.
#include <cstring>
#include <new>
#include <stdexcept>

#include <draco/compression/config/compression_shared.h>
#include <draco/compression/decode.h>
#include <draco/compression/point_cloud/point_cloud_decoder.h>
#include <draco/core/varint_decoding.h>
#include <draco/metadata/metadata_decoder.h>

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

	// The decoder sizes its tables by the counts a stream declares before it
	// reads what they count: a count the bytes after it can't hold is refused
	// (the densest coding spends far more than a bit per point).
	static constexpr uint64_t MaxPointsPerByte = 1024;

	// Reads the counts ahead of the data with the decoder's own header,
	// metadata and integer readers, as the decoder of that version reads
	// them: the points of a point cloud; the faces and points of a sequential
	// mesh; the new vertices (before 2.2), vertices, faces, symbols and split
	// symbols of an edgebreaker mesh. A header of a kind or version the
	// decoder doesn't know, or counts that can't be read, fail too.
	static bool check_draco_counts(const Blob &blob) {
		draco::DecoderBuffer buffer;
		buffer.Init((const char*)blob.getData(), blob.getSize());
		draco::DracoHeader header;
		if(!draco::PointCloudDecoder::DecodeHeader(&buffer, &header).ok()) return false;
		bool is_mesh = (header.encoder_type == draco::TRIANGULAR_MESH);
		if(!is_mesh && header.encoder_type != draco::POINT_CLOUD) return false;
		if(header.encoder_method > 1) return false;
		uint16_t version = DRACO_BITSTREAM_VERSION(header.version_major, header.version_minor);
		if(version > ((is_mesh) ? draco::kDracoMeshBitstreamVersion : draco::kDracoPointCloudBitstreamVersion)) return false;
		buffer.set_bitstream_version(version);
		if(version >= DRACO_BITSTREAM_VERSION(1, 3) && (header.flags & METADATA_FLAG_MASK)) {
			draco::GeometryMetadata metadata;
			draco::MetadataDecoder decoder;
			if(!decoder.DecodeGeometryMetadata(&buffer, &metadata)) return false;
		}
		// 32-bit counts, fixed-size up to the given version, varints from it on
		auto read = [&buffer, version](uint16_t varints, uint32_t &value) {
			return (version < varints) ? buffer.Decode(&value) : draco::DecodeVarint(&value, &buffer);
		};
		const uint16_t version_2_0 = DRACO_BITSTREAM_VERSION(2, 0);
		const uint16_t version_2_2 = DRACO_BITSTREAM_VERSION(2, 2);
		uint32_t counts[5] = {};
		uint32_t num_counts = 0;
		if(!is_mesh) {
			int32_t points = 0;
			if(!buffer.Decode(&points) || points < 0) return false;
			counts[num_counts++] = (uint32_t)points;
		} else if(header.encoder_method == draco::MESH_SEQUENTIAL_ENCODING) {
			for(; num_counts < 2; num_counts++) {
				if(!read(version_2_2, counts[num_counts])) return false;
			}
		} else {
			uint8_t traversal = 0, attribute_data = 0;
			if(!buffer.Decode(&traversal)) return false;
			if(version < version_2_2 && !read(version_2_0, counts[num_counts++])) return false;
			// vertices and faces, the attribute data byte, symbols and split symbols
			for(uint32_t i = 0; i < 4; i++) {
				if(i == 2 && !buffer.Decode(&attribute_data)) return false;
				if(!read(version_2_0, counts[num_counts++])) return false;
			}
		}
		uint64_t limit = (uint64_t)buffer.remaining_size() * MaxPointsPerByte;
		for(uint32_t i = 0; i < num_counts; i++) {
			if(counts[i] > limit) return false;
		}
		return true;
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
