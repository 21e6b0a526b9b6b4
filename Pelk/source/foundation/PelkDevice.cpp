// Generic creating operations of the device interface: the back end makes an
// uncreated object, the object creates itself, and one it refuses is deleted.
#include <core/PelkLog.h>
#include <core/PelkStream.h>
#include <platform/PelkWindow.h>

#include "PelkBuffer.h"
#include "PelkDevice.h"
#include "PelkFence.h"
#include "PelkQuery.h"
#include "PelkSampler.h"
#include "PelkShader.h"
#include "PelkStageShaders.h"
#include "PelkTexture.h"
#include "PelkTracing.h"

namespace Pelk {

	namespace DeviceCreate {
		// the object when its create succeeded, else null after deleting it
		template <class Type, class Create> static Type *created(Type *object, Create &&create) {
			// A null from the back end passes straight through: create is not called, there is
			// nothing to delete, and this helper logs nothing about it.
			if(object == nullptr) return nullptr;
			// On true the ownership goes to the caller; no record of the object is kept here.
			if(create(object)) return object;
			// The object is of a back end's class but known here as Type, so Type needs a virtual
			// destructor, as Fence has, and its complete class: with a forward declaration alone,
			// delete could not reach the destructor.
			delete object;
			return nullptr;
		}

		// every face, layer and mipmap
		template <class Type> static Slice whole(const Type &object) {
			// Each pair is a start and a count, so nothing is left out: a cube texture with 6
			// faces, 1 layer and 9 mipmaps gives Slice(0, 6, 0, 1, 0, 9). Texture and Image both
			// fit, as just the three getters are used.
			return Slice(0, object.getFaces(), 0, object.getLayers(), 0, object.getMipmaps());
		}

		/// A new shader of the device that ran the operation, else null.
		template <class Operation> static Shader *shader(Device *device, Operation &&operation) {
			// createShader() without arguments is the back end's operation and gives an uncreated
			// shader; the overloads with a type and a text are callers of this helper.
			return created(device->createShader(), operation);
		}

	} // namespace DeviceCreate

	namespace DeviceList {

		/// The list in a fixed array of the device's list size.
		template <class Type> struct Copy {
			// One copyList() call fills objects and returns the count for size. Members are
			// initialised in the order of their declaration, not of this line, so objects has to
			// stay declared before size.
			explicit Copy(const InitializerList<Type*> &list) : size(copyList(objects, list)) {}
			// The array sits in the frame of the form that declares the copy: 1024 pointers, 8192
			// bytes when a pointer has 8. It is gone when that form returns, so the operation
			// called with it may read the list but must not keep its address.
			Type *objects[Device::MaxListSize];
			uint32_t size;
		};

	} // namespace DeviceList

	// Kept out of the header: on ABIs that place the virtual table with the first non-inline
	// virtual function, this definition puts it in one object file.
	Device::~Device() {}

	Query *Device::createQuery(QueryType::Type type) {
		// The lambda captures by reference, which holds because created() calls it before
		// returning and does not store it; the same goes for the lambdas of the other creating
		// forms.
		return DeviceCreate::created(createQuery(), [&](Query *query) { return query->create(type); });
	}

	Fence *Device::createFence(FenceType::Flags flags) {
		return DeviceCreate::created(createFence(), [&](Fence *fence) { return fence->create(flags); });
	}

	Buffer *Device::createBuffer(BufferType::Flags flags, size_t size, Format format) {
		// Nothing is checked here: whatever create() refuses reaches the caller as null.
		return DeviceCreate::created(createBuffer(), [&](Buffer *buffer) { return buffer->create(flags, size, format); });
	}

	Sampler *Device::createSampler(SamplerType::Filter filter, SamplerType::WrapMode mode, uint32_t anisotropy) {
		return DeviceCreate::created(createSampler(nullptr), [&](Sampler *sampler) {
			// The settings come before create(), which takes no arguments and can work only from
			// what the sampler already holds.
			sampler->setFilter(filter);
			// 0, the default, is no anisotropic filtering
			sampler->setAnisotropy((anisotropy == 0) ? Sampler::MinAnisotropy : anisotropy);
			sampler->setWrapMode(mode);
			return sampler->create();
		});
	}

	Texture *Device::createTexture(TextureType::Type type, Format format, const Size &size, uint32_t layers, TextureType::Flags flags) {
		return DeviceCreate::created(createTexture(), [&](Texture *texture) { return texture->create(type, format, size, layers, flags); });
	}
	Texture *Device::createTexture(TextureType::Type type, Format format, const Size &size, TextureType::Flags flags) {
		// One layer; the 2D, 3D and cube forms below that take no layer count come through here.
		return createTexture(type, format, size, 1, flags);
	}

	Tracing *Device::createTracing(uint32_t num_instances, Buffer *instance_buffer, size_t instance_offset, TracingType::Flags flags) {
		return DeviceCreate::created(createTracing(nullptr), [&](Tracing *tracing) {
			// The instances are recorded first, since create() is told just the kind and the
			// flags.
			tracing->setInstanceBuffer(num_instances, instance_buffer, instance_offset);
			return tracing->create(Tracing::TypeInstance, flags);
		});
	}
	Tracing *Device::createTracing(uint32_t num_vertices, Format vertex_format, size_t vertex_stride, uint32_t num_indices, Format index_format, TracingType::Flags flags) {
		return DeviceCreate::created(createTracing(nullptr), [&](Tracing *tracing) {
			// Only counts, formats and the stride are given: the vertex and index buffers are null
			// at offset 0, unlike the instance and bound forms, which pass on the caller's buffer.
			tracing->addVertexBuffer(num_vertices, vertex_format, vertex_stride, nullptr, 0);
			tracing->addIndexBuffer(num_indices, index_format, nullptr, 0);
			return tracing->create(Tracing::TypeTriangle, flags);
		});
	}
	Tracing *Device::createTracing(uint32_t num_bounds, size_t bound_stride, Buffer *bound_buffer, size_t bound_offset, TracingType::Flags flags) {
		return DeviceCreate::created(createTracing(nullptr), [&](Tracing *tracing) {
			tracing->addBoundBuffer(num_bounds, bound_stride, bound_buffer, bound_offset);
			return tracing->create(Tracing::TypeBound, flags);
		});
	}

	BufferTable *Device::createBufferTable(uint32_t size) {
		// Sized but not filled: the buffers come later through setBufferTable().
		return DeviceCreate::created(createBufferTable(), [&](BufferTable *table) { return table->create(size); });
	}
	BufferTable *Device::createBufferTable(Buffer **buffers, uint32_t num_buffers, bool owner) {
		// no buffers: the table stays uncreated
		if(num_buffers == 0) return createBufferTable();
		return DeviceCreate::created(createBufferTable(), [&](BufferTable *table) {
			// The && keeps the order: the table must have its slots before they are filled from
			// slot 0. When the filling fails after a good create, the result is still false and
			// created() deletes the table.
			return (table->create(num_buffers) && setBufferTable(table, 0, buffers, num_buffers, owner));
		});
	}

	TextureTable *Device::createTextureTable(TextureType::Type type, uint32_t size) {
		return DeviceCreate::created(createTextureTable(), [&](TextureTable *table) { return table->create(type, size); });
	}
	TextureTable *Device::createTextureTable(Texture **textures, uint32_t num_textures, bool owner) {
		// An empty list gives an uncreated table, not null. Without this case the search below
		// would find no texture and report an error.
		if(num_textures == 0) return createTextureTable();
		// the type of the first texture: a run may hold empty slots
		const Texture *first = nullptr;
		// Stops at the first slot that is not null: for a list of null, null and a texture it ends
		// with the entry at index 2.
		for(uint32_t i = 0; i < num_textures && first == nullptr; i++) first = textures[i];
		// With null in every slot there is no type to create the table with. The check comes
		// before the table is made, so there is nothing to delete.
		if(first == nullptr) {
			Log::print(Log::Error, "Device::createTextureTable(): no texture in the list\n");
			return nullptr;
		}
		return DeviceCreate::created(createTextureTable(), [&](TextureTable *table) {
			// The whole list is passed, null entries included, so the textures keep their
			// positions and num_textures is the size of the table, not the number of textures in
			// it.
			return (table->create(first->getType(), num_textures) && setTextureTable(table, 0, textures, num_textures, owner));
		});
	}

	/*
	 */
	Texture *Device::createTexture2D(Format format, uint32_t size, TextureType::Flags flags) { return createTexture(Texture::Type2D, format, Size(size, size, 1), flags); }
	// The edge is used for the depth too: size 64 gives 64x64x64, where the 2D and cube forms keep
	// a depth of 1.
	Texture *Device::createTexture3D(Format format, uint32_t size, TextureType::Flags flags) { return createTexture(Texture::Type3D, format, Size(size, size, size), flags); }
	// size is the edge of one face. The six faces come from TypeCube, not from the depth or the
	// layers.
	Texture *Device::createTextureCube(Format format, uint32_t size, TextureType::Flags flags) { return createTexture(Texture::TypeCube, format, Size(size, size, 1), flags); }
	Texture *Device::createTexture2D(Format format, uint32_t width, uint32_t height, TextureType::Flags flags) { return createTexture(Texture::Type2D, format, Size(width, height, 1), flags); }
	Texture *Device::createTexture3D(Format format, uint32_t width, uint32_t height, uint32_t depth, TextureType::Flags flags) { return createTexture(Texture::Type3D, format, Size(width, height, depth), flags); }
	// The last number is a layer count, not a depth as in createTexture3D(): 512, 256, 4 gives
	// four layers of 512x256, each with a depth of 1.
	Texture *Device::createTexture2D(Format format, uint32_t width, uint32_t height, uint32_t layers, TextureType::Flags flags) { return createTexture(Texture::Type2D, format, Size(width, height, 1), layers, flags); }
	// Layers are counted apart from faces, as in whole(), so the count is passed on without being
	// multiplied by 6.
	Texture *Device::createTextureCube(Format format, uint32_t size, uint32_t layers, TextureType::Flags flags) { return createTexture(Texture::TypeCube, format, Size(size, size, 1), layers, flags); }

	Texture *Device::loadTexture(const char *name, TextureType::Flags flags, Image::Flags image_flags, uint32_t offset, Async *async) {
		// The image lives until this function returns, so the createTexture() it is handed to must
		// be done with its pixels by then.
		Image image;
		if(!image.load(name, image_flags, offset, async)) {
			Log::printf(Log::Error, "Device::loadTexture(): can't load \"%s\" image\n", name);
			return nullptr;
		}
		// A failure from here on returns null without a line from this function; only the loading
		// of the image is reported above.
		return createTexture(image, flags, async);
	}
	Texture *Device::loadTexture(Stream &stream, TextureType::Flags flags, Image::Flags image_flags, uint32_t offset, Async *async) {
		Image image;
		if(!image.load(stream, image_flags, offset, async)) {
			// There is no file name here, so the message uses the name the stream gives itself.
			Log::printf(Log::Error, "Device::loadTexture(): can't load \"%s\" stream\n", stream.getName().get());
			return nullptr;
		}
		return createTexture(image, flags, async);
	}

	/*
	 */
	Shader *Device::loadShader(ShaderType::Type type, const char *name, const String &macros) {
		// The String forms do the work; the printf-style overloads below format their macros first
		// and then call these.
		return DeviceCreate::shader(this, [&](Shader *shader) { return shader->load(type, name, macros, nullptr, 0); });
	}
	Shader *Device::loadShaderGLSL(ShaderType::Type type, const char *name, const String &macros) {
		return DeviceCreate::shader(this, [&](Shader *shader) { return shader->loadGLSL(type, name, macros, nullptr, 0); });
	}
	Shader *Device::createShader(ShaderType::Type type, const char *src, const String &macros) {
		return DeviceCreate::shader(this, [&](Shader *shader) { return shader->create(type, src, macros, nullptr, 0); });
	}
	Shader *Device::createShaderGLSL(ShaderType::Type type, const char *src, const String &macros) {
		return DeviceCreate::shader(this, [&](Shader *shader) { return shader->createGLSL(type, src, macros, nullptr, 0); });
	}
	// A call with just a type and a name lands here, since the String form has no default for its
	// macros. format is then null and goes to format_stage_macros() as it is.
	Shader *Device::loadShader(ShaderType::Type type, const char *name, const char *format, ...) {
		va_list args;
		va_start(args, format);
		// The text is built into a String before va_end(), so nothing refers to args once they are
		// released.
		String macros = format_stage_macros(format, args);
		va_end(args);
		// macros is a String, so the overload above is chosen. A char pointer here would call this
		// same function again, with the finished text taken as a format.
		return loadShader(type, name, macros);
	}
	Shader *Device::loadShaderGLSL(ShaderType::Type type, const char *name, const char *format, ...) {
		va_list args;
		va_start(args, format);
		String macros = format_stage_macros(format, args);
		va_end(args);
		return loadShaderGLSL(type, name, macros);
	}
	// Only format and its arguments are expanded; src is passed on as it is, so a percent sign in
	// the shader text has no effect.
	Shader *Device::createShader(ShaderType::Type type, const char *src, const char *format, ...) {
		va_list args;
		va_start(args, format);
		String macros = format_stage_macros(format, args);
		va_end(args);
		return createShader(type, src, macros);
	}
	Shader *Device::createShaderGLSL(ShaderType::Type type, const char *src, const char *format, ...) {
		va_list args;
		va_start(args, format);
		String macros = format_stage_macros(format, args);
		va_end(args);
		// As in loadShader(), the String argument is what leads to the other overload and not back
		// into this one.
		return createShaderGLSL(type, src, macros);
	}
	Shader *Device::loadShaderSPIRV(ShaderType::Type type, const char *name) {
		// SPIR-V is already compiled, so there are no macros to take: preprocessing happened
		// before the binary was made.
		return DeviceCreate::shader(this, [&](Shader *shader) { return shader->loadSPIRV(type, name); });
	}
	Shader *Device::createShaderSPIRV(ShaderType::Type type, const Array<uint32_t> &data) {
		// SPIR-V is a stream of 32-bit words, so the array counts words, not bytes: a module of
		// 1024 bytes has 256 entries.
		return DeviceCreate::shader(this, [&](Shader *shader) { return shader->createSPIRV(type, data); });
	}

	Target *Device::createTarget(Window *window) {
		// The surface is asked for only once the window exists. The window itself must not be
		// null, as it is used at once.
		if(!window->isCreated()) {
			Log::print(Log::Error, "Device::createTarget(): window is not created\n");
			return nullptr;
		}
		return createTarget(window->getSurface());
	}

	Target *Device::createTarget(const InitializerList<Texture*> &textures, Target::Operation op) {
		// The copy turns the list into the pointer and count that the array form takes. That form
		// reads the entries one by one and does not keep the array, so the copy may end with this
		// call.
		DeviceList::Copy<Texture> list(textures);
		return createTarget(list.objects, list.size, op);
	}

	Target *Device::createTarget(Texture *const *textures, uint32_t num_textures, Target::Operation op) {
		// Unlike the other creating forms there is no create step here: the target is returned
		// with its textures attached, and the null check is the only way to fail.
		Target *target = createTarget();
		if(target == nullptr) return nullptr;
		// Counts colour textures alone, so their indices have no gaps: a list of colour, depth,
		// colour attaches the colours at 0 and 1, though the second one is entry 2 of the list.
		uint32_t index = 0;
		for(uint32_t i = 0; i < num_textures; i++) {
			// The format of each entry is read, so null entries are not allowed here, unlike in
			// the list of createTextureTable().
			Texture *texture = textures[i];
			if(isColorFormat(texture->getFormat())) target->setColorTexture(index++, texture, op, Slice());
			else if(isDepthFormat(texture->getFormat())) target->setDepthTexture(texture, op, Slice());
		}
		return target;
	}

	/*
	 */
	bool Device::setBuffer(Buffer *buffer, const void *src, size_t size) { return setBuffer(buffer, 0, src, size); }
	// The size is that of the whole buffer, so src must hold at least buffer->getSize() bytes.
	bool Device::setBuffer(Buffer *buffer, const void *src) { return setBuffer(buffer, 0, src, buffer->getSize()); }
	bool Device::getBuffer(Buffer *buffer, void *dest, size_t size) { return getBuffer(buffer, 0, dest, size); }
	// dest must have room for the whole buffer.
	bool Device::getBuffer(Buffer *buffer, void *dest) { return getBuffer(buffer, 0, dest, buffer->getSize()); }
	void *Device::mapBuffer(Buffer *buffer, size_t size) { return mapBuffer(buffer, 0, size); }
	void *Device::mapBuffer(Buffer *buffer) { return mapBuffer(buffer, 0, buffer->getSize()); }
	// The one offset is that of the destination; the source is read from its start.
	bool Device::copyBuffer(Buffer *buffer, size_t dest_offset, Buffer *src, size_t size) { return copyBuffer(buffer, dest_offset, src, 0, size); }
	bool Device::copyBuffer(Buffer *buffer, Buffer *src, size_t size) { return copyBuffer(buffer, 0, src, 0, size); }
	// The source decides the size: 256 bytes copied into a buffer of 1024 go to its first 256, and
	// a destination smaller than the source does not fit.
	bool Device::copyBuffer(Buffer *buffer, Buffer *src) { return copyBuffer(buffer, 0, src, 0, src->getSize()); }
	bool Device::clearBuffer(Buffer *buffer, Format format, const void *src, size_t size) { return clearBuffer(buffer, format, 0, src, size); }
	// The size is the range to clear, taken from the buffer; it says nothing about the length of
	// src.
	bool Device::clearBuffer(Buffer *buffer, Format format, const void *src) { return clearBuffer(buffer, format, 0, src, buffer->getSize()); }
	// No format and no source value are given, which leaves the choice of the clear value to the
	// operation.
	bool Device::clearBuffer(Buffer *buffer) { return clearBuffer(buffer, FormatUnknown, 0, nullptr, buffer->getSize()); }
	// The operation takes arrays of ranges. The addresses of the two parameters serve as arrays of
	// one entry, good only until the call returns.
	bool Device::bindBuffer(Buffer *buffer, size_t offset, size_t size, bool commit, Fence *fence) { return bindBuffer(buffer, &offset, &size, 1, commit, fence); }
	bool Device::flushBuffers(const InitializerList<Buffer*> &buffers, BufferType::Flags flags) {
		DeviceList::Copy<Buffer> list(buffers);
		return flushBuffers(list.objects, list.size, flags);
	}

	// The two slices are measured separately, one from the texture and one from the image, so
	// their face, layer and mipmap counts need not agree when they reach the operation.
	bool Device::setTexture(Texture *texture, const Origin &dest_origin, const Image &image) { return setTexture(texture, dest_origin, DeviceCreate::whole(*texture), image, DeviceCreate::whole(image)); }
	bool Device::setTexture(Texture *texture, const Slice &dest_slice, const Image &image) { return setTexture(texture, Origin(), dest_slice, image, DeviceCreate::whole(image)); }
	bool Device::setTexture(Texture *texture, const Image &image) { return setTexture(texture, Origin(), DeviceCreate::whole(*texture), image, DeviceCreate::whole(image)); }
	// dest_slice belongs to the image; on the texture's side everything is read.
	bool Device::getTexture(Texture *texture, Image &image, const Slice &dest_slice) { return getTexture(texture, DeviceCreate::whole(*texture), image, dest_slice); }
	bool Device::getTexture(Texture *texture, Image &image) { return getTexture(texture, DeviceCreate::whole(*texture), image, DeviceCreate::whole(image)); }
	bool Device::copyTexture(Texture *texture, const Origin &dest_origin, Texture *src, const Region &src_region) { return copyTexture(texture, dest_origin, DeviceCreate::whole(*texture), src, src_region, DeviceCreate::whole(*src)); }
	// The region is that of the source's chosen mipmap, since levels shrink: level 2 of a 256x256
	// texture is 64x64, and the region of level 0 would reach past it.
	bool Device::copyTexture(Texture *texture, const Slice &dest_slice, Texture *src, const Slice &src_slice) { return copyTexture(texture, Origin(), dest_slice, src, src->getRegion(src_slice.mipmap), src_slice); }
	bool Device::copyTexture(Texture *texture, Texture *src) { return copyTexture(texture, Origin(), DeviceCreate::whole(*texture), src, src->getRegion(), DeviceCreate::whole(*src)); }
	bool Device::clearTexture(Texture *texture, const Region &region, const void *src) { return clearTexture(texture, region, DeviceCreate::whole(*texture), src); }
	// The region follows the level of the slice, for the same reason as in copyTexture().
	bool Device::clearTexture(Texture *texture, const Slice &slice, const void *src) { return clearTexture(texture, texture->getRegion(slice.mipmap), slice, src); }
	bool Device::clearTexture(Texture *texture, const void *src) { return clearTexture(texture, texture->getRegion(), DeviceCreate::whole(*texture), src); }
	// Single entries passed as arrays of one; region and slice are references, so these are the
	// addresses of the caller's own objects.
	bool Device::bindTexture(Texture *texture, const Region &region, const Slice &slice, bool commit, Fence *fence) { return bindTexture(texture, &region, 1, &slice, 1, commit, fence); }
	bool Device::bindTexture(Texture *texture, const Region &region, bool commit, Fence *fence) {
		// Needs a name: the operation takes slices by address, and the result of whole() is a
		// temporary whose address can't be taken.
		Slice slice = DeviceCreate::whole(*texture);
		return bindTexture(texture, &region, 1, &slice, 1, commit, fence);
	}
	bool Device::bindTexture(Texture *texture, const Slice &slice, bool commit, Fence *fence) {
		// A named local for its address, and the size of the level that the slice starts at, not
		// of level 0.
		Region region = texture->getRegion(slice.mipmap);
		return bindTexture(texture, &region, 1, &slice, 1, commit, fence);
	}
	bool Device::createMipmaps(Texture *texture) { return createMipmaps(texture, DeviceCreate::whole(*texture)); }
	bool Device::flushTexture(Texture *texture, TextureType::Flags flags) { return flushTexture(texture, DeviceCreate::whole(*texture), flags); }
	bool Device::flushTextures(const InitializerList<Texture*> &textures, TextureType::Flags flags) {
		DeviceList::Copy<Texture> list(textures);
		return flushTextures(list.objects, list.size, flags);
	}

	bool Device::buildTracing(Tracing *tracing, Buffer *buffer, TracingType::Flags flags) { return buildTracing(tracing, buffer, 0, flags); }
	// All the tracings share the one buffer, used from offset 0.
	bool Device::buildTracings(Tracing **tracings, uint32_t num_tracings, Buffer *buffer, TracingType::Flags flags) { return buildTracings(tracings, num_tracings, buffer, 0, flags); }
	bool Device::buildTracings(const InitializerList<Tracing*> &tracings, Buffer *buffer, TracingType::Flags flags) {
		// Only the pointers are copied; the tracings stay the caller's.
		DeviceList::Copy<Tracing> list(tracings);
		return buildTracings(list.objects, list.size, buffer, 0, flags);
	}
	bool Device::copyTracings(const InitializerList<Tracing*> &tracings, Buffer *buffer, size_t offset, size_t stride) {
		DeviceList::Copy<Tracing> list(tracings);
		return copyTracings(list.objects, list.size, buffer, offset, stride);
	}
	bool Device::flushTracings(const InitializerList<Tracing*> &tracings) {
		DeviceList::Copy<Tracing> list(tracings);
		return flushTracings(list.objects, list.size);
	}
	bool Device::setBufferTable(BufferTable *table, uint32_t index, const InitializerList<Buffer*> &buffers, bool owner) {
		DeviceList::Copy<Buffer> list(buffers);
		// owner is passed on untouched: what it means for the buffers is settled by the array
		// form.
		return setBufferTable(table, index, list.objects, list.size, owner);
	}
	bool Device::setTextureTable(TextureTable *table, uint32_t index, const InitializerList<Texture*> &textures, bool owner) {
		DeviceList::Copy<Texture> list(textures);
		return setTextureTable(table, index, list.objects, list.size, owner);
	}
	bool Device::copyQueries(const InitializerList<Query*> &queries, Buffer *buffer, size_t offset, size_t stride) {
		DeviceList::Copy<Query> list(queries);
		return copyQueries(list.objects, list.size, buffer, offset, stride);
	}

} // namespace Pelk
