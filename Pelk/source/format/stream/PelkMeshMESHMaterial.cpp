// Native mesh file: materials with their typed parameters and embedded
// textures (each distinct texture's bytes stored once, then referred to by
// id), the key-framed transforms of the animations and the node attachments.
#include <core/PelkLog.h>
#include <core/PelkSource.h>
#include <foundation/PelkImageStream.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshMESHSections.h"

namespace Pelk {

	namespace {

		// Stored as one byte after a texture's name and layout, these markers tell the reader what
		// follows: nothing, an id with a size and the bytes, or only the id of bytes that came
		// earlier. The values are part of the file format, so renumbering them makes existing
		// files unreadable. The write and read methods below are paired in the same way: a field
		// added, dropped or moved in one has to change in the other. Material, transform and
		// attachment records end with an index that the reader compares, which catches a mismatch
		// at the record where it happens.
		enum : uint8_t {
			BlobNone = 0,
			BlobNew,
			BlobRepeat,
		};

	} // namespace

	/*****************************************************************************\
	 *
	 * Materials
	 *
	\*****************************************************************************/

	bool MeshStreamMESH::write_texture(Writer &writer, const MeshMaterial *material, uint32_t index) {
		// Picks the bytes to store in order: the parameter's own blob, an encoded copy of its
		// image, or the contents of the named file. It then writes name, layout and marker, with
		// the bytes only at the first use of a name. A texture for which no bytes are found is not
		// an error; its name is still written, followed by BlobNone.
		Stream &stream = writer.stream;
		String name = material->getParameterName(index, String::null);
		const Blob *bytes = &material->getParameterBlob(index);
		// Has to live as long as the method, because bytes may point to it until the final write.
		Blob local;

		// an image travels as an image file
		const Image &image = material->getParameterImage(index);
		if(name.empty() && material->hasParameterFlag(index, MeshMaterial::FlagImage) && image.isAllocated()) {
			static const char *extensions[] = { "png", "exr", "image", "dds", "ktx", "tif" };
			// Order is preference: the first extension that passes the check and also saves wins.
			// If none does, bytes still points to the parameter's own blob.
			for(const char *extension : extensions) {
				String file_name = String("image.") + extension;
				if(!ImageStream::check(file_name, 0)) continue;
				local.clear();
				local.setName(file_name);
				if(image.save(local, Image::FlagNone, 95)) {
					local.seek(0);
					bytes = &local;
					break;
				}
			}
		}
		// Unnamed bytes are named by their hash, so two parameters with identical contents get the
		// same name and the second becomes a BlobRepeat. After this line an empty name means there
		// are no bytes either.
		if(name.empty() && bytes->getSize()) name = Blob::getSHA1(bytes->getData(), bytes->getSize());

		// a named file is copied in only when it passes the model file check
		if(name.size() && (writer.flags & Mesh::FlagEmbed) && bytes->getSize() == 0) {
			String path;
			Source source;
			if(MeshStream::findFile(stream.getName(), name, path, Log::Warning) == MeshStream::FileFound && source.open(path.get(), true, false)) {
				bool status = true;
				local.clear();
				local.writeStream(source, 0, &status);
				// The size comparison catches a copy that came up short, so a partial file is not
				// embedded.
				if(status && local.getSize() == source.getSize()) {
					local.seek(0);
					bytes = &local;
				} else {
					// bytes was not redirected, so it still points to the parameter's empty blob
					// and the texture is written as BlobNone.
					local.clear();
				}
			}
		}

		bool ret = stream.writeString(name) && stream.writeString(material->getParameterLayout(index, String::null));
		if(!ret) return false;
		if(name.empty() || bytes->getSize() == 0) return stream.writeu8(BlobNone);
		// The name alone decides whether this is a repeat; the bytes are not compared with those
		// stored earlier.
		auto it = writer.names.find(name);
		if(it) return (stream.writeu8(BlobRepeat) && stream.writeu32e(it->data));
		// Ids count up from 0 in order of first use, so the size has to be taken before the
		// append. Textures a, b, a are written as new 0, new 1, repeat 0.
		uint32_t id = writer.names.size();
		writer.names.append(name, id);
		size_t size = bytes->getSize();
		// The file keeps the size in 32 bits; larger data fails the save instead of being
		// truncated by the cast below.
		if(size > Maxu32) return false;
		return (stream.writeu8(BlobNew) && stream.writeu32e(id) && stream.writeu32e((uint32_t)size) && stream.write(bytes->getData(), size) == size);
	}

	// Layout: name, data, position of the indices in the geometry, parameter count, the
	// parameters, then the material's own index as an end check. The first failed write clears
	// ret, which stops the loop and skips the remaining writes.
	bool MeshStreamMESH::write_material(Writer &writer, const MeshGeometry *geometry, const MeshMaterial *material) {
		Stream &stream = writer.stream;
		const MeshIndices *indices = material->getIndices();
		// Indices are stored by position, with Maxu32 standing for a material that has none.
		uint32_t indices_position = (indices) ? geometry->findIndices(indices) : Maxu32;
		uint32_t num_parameters = material->getNumParameters();
		bool ret = stream.writeString(material->getName()) && stream.writeString(material->getData());
		ret = ret && stream.writeu32e(indices_position) && stream.writeu32e(num_parameters);
		for(uint32_t i = 0; i < num_parameters && ret; i++) {
			uint32_t flags = material->getParameterFlags(i);
			ret = stream.writeu32e(flags) && stream.writeString(material->getParameterType(i));
			// The flags are tested independently, so one parameter can carry several values. They
			// follow each other in the order of these tests, which read_parameter repeats, with
			// the texture last.
			if(flags & MeshMaterial::FlagBool) ret = ret && stream.writeu8(material->getParameterBool(i) ? 1 : 0);
			if(flags & MeshMaterial::FlagScalarf32) ret = ret && stream.writef32(material->getParameterScalarf32(i));
			if(flags & MeshMaterial::FlagVector4f) ret = ret && write_vector4f(stream, material->getParameterVector4f(i));
			if(flags & MeshMaterial::FlagMatrix3x2f) ret = ret && write_matrix3x2f(stream, material->getParameterMatrix3x2f(i));
			if(flags & MeshMaterial::FlagColor) ret = ret && write_color(stream, material->getParameterColor(i));
			if(flags & MeshMaterial::FlagTexture) ret = ret && write_texture(writer, material, i);
		}
		ret = ret && stream.writeu32e(material->getIndex());
		if(!ret) {
			Log::printef(Log::Error, "MeshStreamMESH::save(): can't write %u material\n", material->getIndex());
			return false;
		}
		return true;
	}

	// Reads one parameter as laid out by write_material and write_texture. The flags come first
	// because they alone tell which values follow. Values are added before status is tested, so
	// after a false return the material may hold an incomplete parameter and the load has to be
	// given up.
	bool MeshStreamMESH::read_parameter(Reader &reader, MeshMaterial *material) {
		Stream &stream = reader.stream;
		bool status = true;
		uint32_t flags = stream.readu32e(&status);
		String type = stream.readString(&status);
		if(!status) return false;
		const char *t = type.get();
		if(flags & MeshMaterial::FlagBool) {
			bool value = (stream.readu8(&status) != 0);
			material->addParameter(t, value);
		}
		if(flags & MeshMaterial::FlagScalarf32) {
			float32_t value = stream.readf32(&status);
			material->addParameter(t, value);
		}
		if(flags & MeshMaterial::FlagVector4f) material->addParameter(t, read_vector4f(stream, status));
		if(flags & MeshMaterial::FlagMatrix3x2f) material->addParameter(t, read_matrix3x2f(stream, status));
		if(flags & MeshMaterial::FlagColor) material->addParameter(t, read_color(stream, status));
		if(!status) return false;
		if((flags & MeshMaterial::FlagTexture) == 0) return true;

		String name = stream.readString(&status);
		String layout;
		// Files before Version_04 have no layout string; reading one there would consume the
		// marker and the bytes after it.
		if(reader.header.version >= Version_04) layout = stream.readString(&status);
		if(!status) return false;
		// Added before the marker is looked at, so a texture stored without bytes still keeps its
		// name and layout.
		material->addParameter(t, name, (layout.empty()) ? nullptr : layout.get());
		uint8_t marker = stream.readu8(&status);
		if(!status) return false;
		if(marker == BlobNone) return true;
		uint32_t id = stream.readu32e(&status);
		if(!status) return false;
		// One lookup serves both cases: a repeat needs the id to be known already, new bytes need
		// it to be unknown.
		auto it = reader.blobs.find(id);
		if(marker == BlobRepeat && it) {
			material->addParameter(t, Blob(*it->data, false), (layout.empty()) ? nullptr : layout.get());
			return true;
		}
		// an id repeated before its bytes came, a second set of bytes for one id, an unknown marker
		if(marker != BlobNew || it) return false;
		uint32_t size = stream.readu32e(&status);
		// Checked before setSize, so a damaged size cannot ask for more memory than the stream has
		// bytes left.
		if(!status || size > stream.getLeft()) return false;
		Blob *blob = new Blob(name.get());
		// Registered before the bytes are read, so the returns below do not lose the pointer.
		reader.blobs.append(id, blob);
		blob->setSize(size);
		if(blob->getSize() != size || (size && stream.read(blob->getData(), size) != size)) return false;
		// Rewinds the blob so that reading it starts at the first byte.
		blob->seek(0);
		material->addParameter(t, Blob(*blob, false), (layout.empty()) ? nullptr : layout.get());
		return true;
	}

	// Fills a material that already exists in the geometry. The geometry's indices must be loaded
	// before this runs, because the stored position is checked against them and resolved here.
	bool MeshStreamMESH::read_material(Reader &reader, MeshGeometry *geometry, uint32_t position) {
		Stream &stream = reader.stream;
		bool status = true;
		MeshMaterial *material = geometry->getMaterial(position);
		material->setName(stream.readString(&status));
		material->setData(stream.readString(&status));
		uint32_t indices = stream.readu32e(&status);
		uint32_t num_parameters = stream.readu32e(&status);
		// Bounds the count by what the rest of the stream can hold, so a damaged value does not
		// start a huge loop. Dividing the remaining size avoids the overflow that multiplying the
		// count could cause.
		if(!status || num_parameters > stream.getLeft() / MeshMESHSize::Parameter) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): can't read %u material\n", position);
			return false;
		}
		if(indices != Maxu32 && indices >= geometry->getNumIndices()) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): invalid material indices %u\n", indices);
			return false;
		}
		material->setIndices((indices != Maxu32) ? geometry->getIndices(indices) : nullptr);
		for(uint32_t i = 0; i < num_parameters; i++) {
			if(!read_parameter(reader, material)) {
				status = false;
				break;
			}
		}
		// The closing index is read only if the parameters were, and a different value means the
		// reader lost its place in the record.
		uint32_t echo = (status) ? stream.readu32e(&status) : 0;
		if(!status || echo != material->getIndex()) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): can't read %u material\n", position);
			return false;
		}
		return true;
	}

	/*****************************************************************************\
	 *
	 * Animation keys
	 *
	\*****************************************************************************/

	bool MeshStreamMESH::write_transform(Writer &writer, const MeshTransform &transform, uint32_t position) {
		// Writes the four key counts together at the front, so the reader can check the size of
		// the whole record before it reads a key. Key times are 64-bit in all four lists;
		// Flag32Bit narrows only the translation values.
		Stream &stream = writer.stream;
		bool single = ((writer.flags & Mesh::Flag32Bit) != 0);
		const MeshTransform::TranslateKeys &translate = transform.getTranslateKeys();
		const MeshTransform::RotateKeys &rotate = transform.getRotateKeys();
		const MeshTransform::ScaleKeys &scale = transform.getScaleKeys();
		const MeshTransform::MorphKeys &morph = transform.getMorphKeys();
		bool ret = stream.writeu32e(translate.size()) && stream.writeu32e(rotate.size()) && stream.writeu32e(scale.size()) && stream.writeu32e(morph.size());
		for(auto it = translate.begin(); it && ret; ++it) {
			ret = stream.writef64(it->key);
			// Narrowing loses precision for large coordinates: 16777217.0 is stored as 16777216.0.
			if(single) ret = ret && write_vector3f(stream, Vector3f((float32_t)it->data.x, (float32_t)it->data.y, (float32_t)it->data.z));
			else ret = ret && write_vector3d(stream, it->data);
		}
		for(auto it = rotate.begin(); it && ret; ++it) ret = stream.writef64(it->key) && write_quaternionf(stream, it->data);
		for(auto it = scale.begin(); it && ret; ++it) ret = stream.writef64(it->key) && write_vector3f(stream, it->data);
		for(auto it = morph.begin(); it && ret; ++it) ret = stream.writef64(it->key) && write_vector4f(stream, it->data);
		ret = ret && stream.writeu32e(position);
		if(!ret) {
			Log::printef(Log::Error, "MeshStreamMESH::save(): can't write %u transform\n", position);
			return false;
		}
		return true;
	}

	// Appends the keys to the lists of the given transform without clearing them first. On failure
	// the keys read so far stay in it.
	bool MeshStreamMESH::read_transform(Reader &reader, MeshTransform &transform, uint32_t position) {
		Stream &stream = reader.stream;
		bool status = true;
		uint32_t num_translate = stream.readu32e(&status);
		uint32_t num_rotate = stream.readu32e(&status);
		uint32_t num_scale = stream.readu32e(&status);
		uint32_t num_morph = stream.readu32e(&status);
		// The key width comes from the file header, so the header has to say Format32Bit exactly
		// when write_transform ran with Flag32Bit.
		bool single = (reader.header.format == Format32Bit);
		// the smallest keys: time and values, a rotation code alone
		uint64_t bytes = (uint64_t)num_translate * ((single) ? 20 : 32) + (uint64_t)num_rotate * 9 + (uint64_t)num_scale * 20 + (uint64_t)num_morph * 24;
		// A translate key takes at least 8 + 12 = 20 bytes in the 32-bit format and 8 + 24 = 32
		// otherwise. Ten 32-bit translate keys and ten rotate keys thus need at least 200 + 90 =
		// 290 bytes. The sum is 64-bit, so even the largest counts do not wrap around.
		if(!status || bytes > stream.getLeft()) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): can't read %u animation\n", position);
			return false;
		}
		for(uint32_t i = 0; i < num_translate && status; i++) {
			float64_t time = stream.readf64(&status);
			Vector3d value;
			if(single) {
				Vector3f v = read_vector3f(stream, status);
				value = Vector3d(v.x, v.y, v.z);
			} else {
				value = read_vector3d(stream, status);
			}
			transform.getTranslateKeys().append(time, value);
		}
		for(uint32_t i = 0; i < num_rotate && status; i++) {
			// The time is read in its own statement because C++ does not fix the order in which
			// arguments are evaluated; two reads inside one append call could swap time and value.
			float64_t time = stream.readf64(&status);
			transform.getRotateKeys().append(time, read_quaternionf(stream, status));
		}
		for(uint32_t i = 0; i < num_scale && status; i++) {
			float64_t time = stream.readf64(&status);
			transform.getScaleKeys().append(time, read_vector3f(stream, status));
		}
		for(uint32_t i = 0; i < num_morph && status; i++) {
			float64_t time = stream.readf64(&status);
			transform.getMorphKeys().append(time, read_vector4f(stream, status));
		}
		uint32_t echo = stream.readu32e(&status);
		if(!status || echo != position) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): can't read %u animation\n", position);
			return false;
		}
		return true;
	}

	/*****************************************************************************\
	 *
	 * Attachments
	 *
	\*****************************************************************************/

	bool MeshStreamMESH::write_attachment(Writer &writer, const MeshAttachment *attachment, uint32_t position) {
		// Stores the type both as a number and as its name, so read_attachment can still find it
		// by name after the numbering has changed. The parameters follow the same flag scheme as
		// those of materials, and the transform and position close the record.
		Stream &stream = writer.stream;
		MeshAttachment::Type type = attachment->getType();
		uint32_t num_parameters = attachment->getNumParameters();
		bool ret = stream.writeu8((uint8_t)type) && stream.writeString(MeshAttachment::getTypeName(type));
		ret = ret && stream.writeString(attachment->getName()) && stream.writeString(attachment->getData()) && stream.writeu32e(num_parameters);
		for(uint32_t i = 0; i < num_parameters && ret; i++) {
			uint32_t flags = attachment->getParameterFlags(i);
			ret = stream.writeu32e(flags) && stream.writeString(attachment->getParameterType(i));
			if(flags & MeshAttachment::FlagBool) ret = ret && stream.writeu8(attachment->getParameterBool(i) ? 1 : 0);
			if(flags & MeshAttachment::FlagScalarf32) ret = ret && stream.writef32(attachment->getParameterScalarf32(i));
			if(flags & MeshAttachment::FlagVector4f) ret = ret && write_vector4f(stream, attachment->getParameterVector4f(i, Vector4f::zero));
			if(flags & MeshAttachment::FlagColor) ret = ret && write_color(stream, attachment->getParameterColor(i, Color::white));
			if(flags & MeshAttachment::FlagName) ret = ret && stream.writeString(attachment->getParameterName(i, String::null));
		}
		ret = ret && write_matrix4x3f(stream, attachment->getTransform()) && stream.writeu32e(position);
		if(!ret) {
			Log::printef(Log::Error, "MeshStreamMESH::save(): can't write %u attachment\n", position);
			return false;
		}
		return true;
	}

	// Restores one attachment in the order used by write_attachment. An unrecognised type is not
	// an error: the record is still read to its end, so the stream stays in step for whatever
	// follows. Only failed reads, an impossible count or a wrong closing position return false.
	bool MeshStreamMESH::read_attachment(Reader &reader, MeshAttachment *attachment, uint32_t position) {
		Stream &stream = reader.stream;
		bool status = true;
		uint32_t type = stream.readu8(&status);
		String type_name = stream.readString(&status);
		attachment->setName(stream.readString(&status).get());
		attachment->setData(stream.readString(&status));
		uint32_t num_parameters = stream.readu32e(&status);
		if(!status || num_parameters > stream.getLeft() / MeshMESHSize::Parameter) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): can't read %u attachment\n", position);
			return false;
		}
		// The number is trusted only if it is in range and its name matches the stored one. The
		// range tests come first, so getTypeName is not called here with a number outside the
		// enumeration.
		if(type < 1 || type >= MeshAttachment::NumTypes || type_name != MeshAttachment::getTypeName((MeshAttachment::Type)type)) {
			uint32_t found = Maxu32;
			for(uint32_t i = 0; i < MeshAttachment::NumTypes && found == Maxu32; i++) {
				// On a mismatch the name wins: if the file says 5 with the name that now belongs
				// to 3, the attachment gets type 3.
				if(type_name == MeshAttachment::getTypeName((MeshAttachment::Type)i)) found = i;
			}
			if(found != Maxu32) Log::printf(Log::Warning, "MeshStreamMESH::load(): restore %s attachment type\n", type_name.get());
			// Type 0 is treated like a name that was not found, in line with the lower limit of 1
			// in the test above.
			if(found == Maxu32 || found == 0) {
				Log::printf(Log::Warning, "MeshStreamMESH::load(): unknown type %u %s\n", type, type_name.get());
				found = MeshAttachment::TypeUnknown;
			}
			type = found;
		}
		attachment->setType((MeshAttachment::Type)type);
		for(uint32_t i = 0; i < num_parameters && status; i++) {
			uint32_t flags = stream.readu32e(&status);
			String parameter = stream.readString(&status);
			const char *t = parameter.get();
			// Leaves before a parameter is added with flags or a name that could not be read.
			if(!status) break;
			if(flags & MeshAttachment::FlagBool) {
				bool value = (stream.readu8(&status) != 0);
				attachment->addParameter(t, value);
			}
			if(flags & MeshAttachment::FlagScalarf32) {
				float32_t value = stream.readf32(&status);
				attachment->addParameter(t, value);
			}
			if(flags & MeshAttachment::FlagVector4f) attachment->addParameter(t, read_vector4f(stream, status));
			if(flags & MeshAttachment::FlagColor) attachment->addParameter(t, read_color(stream, status));
			if(flags & MeshAttachment::FlagName) attachment->addParameter(t, stream.readString(&status));
		}
		attachment->setTransform(read_matrix4x3f(stream, status));
		uint32_t echo = stream.readu32e(&status);
		// The position passed in must be the one given to write_attachment, so attachments have to
		// be loaded with the same numbering as they were saved.
		if(!status || echo != position) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): can't read %u attachment\n", position);
			return false;
		}
		return true;
	}

} // namespace Pelk
