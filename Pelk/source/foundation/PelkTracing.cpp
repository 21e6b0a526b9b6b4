// Ray-tracing structures: geometry descriptions, creation checks and the
// checks of builds and copies.
#include <core/PelkLog.h>

#include "PelkBinding.h"
#include "PelkBuffer.h"
#include "PelkResource.h"
#include "PelkTracing.h"

namespace Pelk {

	namespace TracingNames {

		// Keeps the list of geometry descriptions for a ray-tracing structure and checks that list
		// when the structure is created and built. Callers fill descriptions with the add and set
		// methods, then init accepts or refuses the whole list by type and counts. The buffers
		// themselves are asked for later, by check_build, so they may be set after creation.
		// Setters find their description by type and index through get_geometry and, once the
		// tracing is created, also hand the change to a virtual hook of the back end. Buffers are
		// held as plain pointers.
		constexpr const char *types[Tracing::NumTypes] = { "Unknown", "Instance", "Triangle", "Bound" };
		// FlagInfo has no word
		constexpr const char *flags[Tracing::NumFlags] = { nullptr, "Update", "Compact", "Transparent", "FastBuild", "FastTrace" };

		/// The buffer a geometry may read: created, with the flags; the texts
		/// name the operation ("setVertexBuffer(): buffer is null").
		bool check_buffer(const Buffer *buffer, Buffer::Flags flags, const char *null, const char *created, const char *invalid) {
			// The order matters, since the two later tests read the buffer. On false a caller
			// returns before it touches the stored buffer and offset.
			if(buffer == nullptr) return declaration_failed("Tracing", null);
			if(!buffer->isCreated()) return declaration_failed("Tracing", created);
			if(!buffer->hasFlags(flags)) return declaration_failed("Tracing", invalid);
			return true;
		}

	} // namespace TracingNames

	Tracing::Tracing(uint32_t index) : PlatformBase(index) {

	}

	// Deletes no buffer: the descriptions only point to buffers, which belong to whoever made
	// them.
	Tracing::~Tracing() {

	}

	// The descriptions are left alone, so after init has refused a list the caller can correct it
	// and create again.
	void Tracing::clear() {
		tracing_name.clear();
		tracing_type = TypeUnknown;
		tracing_flags = FlagNone;
		tracing_is_built = false;
	}

	void Tracing::setName(const char *name) {
		tracing_name = name;
	}

	const char *Tracing::getTypeName(Type type) {
		// The table is indexed by the enumerator's value and must keep the order of Type. A value
		// out of range still yields a word, "Unknown".
		PELK_ASSERT(type < NumTypes, "Tracing::getTypeName(): invalid type");
		return (type < NumTypes) ? TracingNames::types[type] : TracingNames::types[TypeUnknown];
	}

	String Tracing::getFlagsName() const {
		StringStack<64> ret;
		// Bit i picks entry i of the table: FlagUpdate | FlagFastTrace is 2 + 32 = 34, so entries
		// 1 and 5 give "Update FastTrace". FlagInfo alone meets a null entry and ends as "None",
		// like no flags.
		for(uint32_t i = 0; i < NumFlags; i++) {
			if((tracing_flags & (1u << i)) == 0 || TracingNames::flags[i] == nullptr) continue;
			if(ret.size()) ret += ' ';
			ret += TracingNames::flags[i];
		}
		if(ret.size() == 0) return String("None");
		return String(ret);
	}

	String Tracing::getDescription() const {
		String ret;
		if(tracing_name.size()) ret = tracing_name + " ";
		if(isBoundType()) {
			// The number of descriptions comes first, then the figures of each: a bound tracing
			// named "car" with one description of 12 bounds, stride 24 and no flags reads "car
			// Bound 1 12 24".
			ret += String::format("%s %u", "Bound", tracing_geometries.size());
			for(const Geometry &geometry : tracing_geometries) ret += String::format(" %u %u", geometry.num_bounds, geometry.bound_stride);
		} else if(isTriangleType()) {
			ret += String::format("%s %u", "Triangle", tracing_geometries.size());
			for(const Geometry &geometry : tracing_geometries) {
				ret += String::format(" %u %u %s", geometry.num_vertices, geometry.vertex_stride, getFormatName(geometry.vertex_format));
				ret += String::format(" %u %s", geometry.num_indices, getFormatName(geometry.index_format));
			}
		} else {
			PELK_ASSERT(isInstanceType(), "Tracing::getDescription(): unknown tracing type");
			// Instances sit in a single description, so the figure here is its instance count and
			// not the number of descriptions.
			ret += String::format("%s %u", "Instance", (tracing_geometries.size()) ? tracing_geometries[0].num_instances : 0);
		}
		if(tracing_flags != FlagNone) ret += " " + getFlagsName();
		return ret;
	}

	// The buffer pointers are copied too, so both tracings then refer to the same buffers. Type,
	// flags and name are not taken over, and no back-end hook is called.
	void Tracing::setParameters(const Tracing *tracing) {
		if(&tracing->tracing_geometries == &tracing_geometries) return;
		tracing_geometries.resize(tracing->tracing_geometries.size());
		for(uint32_t i = 0; i < tracing_geometries.size(); i++) tracing_geometries[i] = tracing->tracing_geometries[i];
	}

	/*
	 */
	uint32_t Tracing::add_geometry(Type type) {
		// The counts start at zero, which last_geometry reads as a part still to be added and init
		// as a missing one.
		Geometry geometry = {};
		geometry.type = type;
		tracing_geometries.append(geometry);
		return tracing_geometries.size() - 1;
	}

	Tracing::Geometry &Tracing::get_geometry(Type type, uint32_t index) {
		// The lookup is written once, in the const overload. Casting const away is allowed because
		// neither this object nor the blank description is const.
		return const_cast<Geometry&>(static_cast<const Tracing*>(this)->get_geometry(type, index));
	}

	const Tracing::Geometry &Tracing::get_geometry(Type type, uint32_t index) const {
		const char *failed = nullptr;
		// The type is read only after the index is known to be in range.
		if(tracing_geometries.size() == 0) failed = "get_geometry(): geometry is not defined";
		else if(index >= tracing_geometries.size()) failed = "get_geometry(): invalid index";
		else if(tracing_geometries[index].type != type) failed = "get_geometry(): invalid type";
		if(failed == nullptr) return tracing_geometries[index];
		// builds without the checks read and write a blank description instead
		declaration_failed("Tracing", failed);
		// One blank per thread, so threads do not write into each other's. It is reset on each
		// failed lookup, which also changes what an earlier reference to it shows.
		static thread_local Geometry none;
		none = Geometry {};
		none.type = type;
		return none;
	}

	Tracing::Geometry &Tracing::instance_geometry() {
		// Only an empty list gets a description. If description 0 is of another type, get_geometry
		// reports it and returns the blank, and the list stays as it was.
		if(tracing_geometries.size() == 0) add_geometry(TypeInstance);
		return get_geometry(TypeInstance, 0);
	}

	/*
	 */
	void Tracing::setInstanceBuffer(uint32_t num_instances, Buffer *buffer, size_t offset) {
		// The count goes in before the buffer so that the hook, called by the other overload, sees
		// both. With a null buffer the former buffer and offset stay, and the offset argument is
		// ignored.
		instance_geometry().num_instances = num_instances;
		if(buffer) setInstanceBuffer(buffer, offset);
		else if(isCreated()) set_instance_buffer(tracing_geometries[0]);
	}

	void Tracing::setInstanceBuffer(Buffer *buffer, size_t offset) {
		if(!TracingNames::check_buffer(buffer, (Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagTracing), "setInstanceBuffer(): buffer is null", "setInstanceBuffer(): buffer is not created", "setInstanceBuffer(): invalid buffer")) return;
		// Unlike setNumInstances this adds no description, so one must exist already or the lookup
		// fails.
		Geometry &geometry = get_geometry(TypeInstance, 0);
		geometry.instance_buffer = buffer;
		geometry.instance_offset = offset;
		if(isCreated()) set_instance_buffer(geometry);
	}

	void Tracing::setNumInstances(uint32_t num_instances) {
		Geometry &geometry = instance_geometry();
		geometry.num_instances = num_instances;
		if(isCreated()) set_instance_buffer(geometry);
	}

	void Tracing::setIndirectBuffer(Buffer *buffer, size_t offset) {
		Geometry &geometry = instance_geometry();
		// Null is a meaningful value here, so the pointer is stored without check_buffer.
		geometry.indirect_buffer = buffer;
		geometry.indirect_offset = offset;
		if(isCreated()) set_indirect_buffer(geometry);
	}

	/*
	 */
	uint32_t Tracing::last_geometry(Type type, uint32_t Geometry::*count) {
		// the last description is reused while it has the type and lacks this part
		if(tracing_geometries.size() && tracing_geometries.back().type == type && tracing_geometries.back().*count == 0) return tracing_geometries.size() - 1;
		// Adding vertices, indices and vertices again to an empty list gives 0, 0 and 1: the
		// second call finds num_indices still 0 in description 0, the third finds num_vertices
		// already set. Descriptions of mixed types are accepted here and refused by init.
		return add_geometry(type);
	}

	uint32_t Tracing::addVertexBuffer(uint32_t num_vertices, Format format, size_t stride, Buffer *buffer, size_t offset) {
		PELK_ASSERT(!isCreated(), "Tracing::addVertexBuffer(): is already created");
		uint32_t index = last_geometry(TypeTriangle, &Geometry::num_vertices);
		Geometry &geometry = tracing_geometries[index];
		// A count of 0 leaves the part looking absent, so the next vertex call would fill this
		// same description again.
		geometry.num_vertices = num_vertices;
		geometry.vertex_format = format;
		// Strides are kept in 32 bits, so the argument has to be below 2^32.
		geometry.vertex_stride = (uint32_t)stride;
		if(buffer) setVertexBuffer(index, buffer, offset);
		return index;
	}

	// The hook runs in the other overload when a buffer is given, and here when only the count
	// changes.
	void Tracing::setVertexBuffer(uint32_t index, uint32_t num_vertices, Buffer *buffer, size_t offset) {
		Geometry &geometry = get_geometry(TypeTriangle, index);
		geometry.num_vertices = num_vertices;
		if(buffer) setVertexBuffer(index, buffer, offset);
		else if(isCreated()) set_vertex_buffer(index, geometry);
	}

	void Tracing::setVertexBuffer(uint32_t index, Buffer *buffer, size_t offset) {
		if(!TracingNames::check_buffer(buffer, (Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagTracing), "setVertexBuffer(): buffer is null", "setVertexBuffer(): buffer is not created", "setVertexBuffer(): invalid buffer")) return;
		Geometry &geometry = get_geometry(TypeTriangle, index);
		// Format and stride are not arguments, so the data in the new buffer must keep those given
		// to addVertexBuffer.
		geometry.vertex_buffer = buffer;
		geometry.vertex_offset = offset;
		if(isCreated()) set_vertex_buffer(index, geometry);
	}

	void Tracing::setNumVertices(uint32_t index, uint32_t num_vertices) {
		Geometry &geometry = get_geometry(TypeTriangle, index);
		geometry.num_vertices = num_vertices;
		if(isCreated()) set_vertex_buffer(index, geometry);
	}

	uint32_t Tracing::addIndexBuffer(uint32_t num_indices, Format format, Buffer *buffer, size_t offset) {
		PELK_ASSERT(!isCreated(), "Tracing::addIndexBuffer(): is already created");
		// The index part may come before or after its vertex part; whichever comes second
		// completes the description and returns the same index.
		uint32_t index = last_geometry(TypeTriangle, &Geometry::num_indices);
		Geometry &geometry = tracing_geometries[index];
		geometry.num_indices = num_indices;
		geometry.index_format = format;
		if(buffer) setIndexBuffer(index, buffer, offset);
		return index;
	}

	void Tracing::setIndexBuffer(uint32_t index, uint32_t num_indices, Buffer *buffer, size_t offset) {
		Geometry &geometry = get_geometry(TypeTriangle, index);
		geometry.num_indices = num_indices;
		if(buffer) setIndexBuffer(index, buffer, offset);
		else if(isCreated()) set_index_buffer(index, geometry);
	}

	void Tracing::setIndexBuffer(uint32_t index, Buffer *buffer, size_t offset) {
		if(!TracingNames::check_buffer(buffer, (Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagTracing), "setIndexBuffer(): buffer is null", "setIndexBuffer(): buffer is not created", "setIndexBuffer(): invalid buffer")) return;
		Geometry &geometry = get_geometry(TypeTriangle, index);
		// The index format stays as it was added, so the new buffer must hold indices of that
		// format.
		geometry.index_buffer = buffer;
		geometry.index_offset = offset;
		if(isCreated()) set_index_buffer(index, geometry);
	}

	void Tracing::setNumIndices(uint32_t index, uint32_t num_indices) {
		Geometry &geometry = get_geometry(TypeTriangle, index);
		geometry.num_indices = num_indices;
		if(isCreated()) set_index_buffer(index, geometry);
	}

	/*
	 */
	uint32_t Tracing::addBoundBuffer(uint32_t num_bounds, size_t stride, Buffer *buffer, size_t offset) {
		PELK_ASSERT(!isCreated(), "Tracing::addBoundBuffer(): is already created");
		// A bound description has a single part, so a nonzero count closes it: adding 10 and then
		// 20 bounds to an empty list returns 0 and 1.
		uint32_t index = last_geometry(TypeBound, &Geometry::num_bounds);
		Geometry &geometry = tracing_geometries[index];
		geometry.num_bounds = num_bounds;
		geometry.bound_stride = (uint32_t)stride;
		if(buffer) setBoundBuffer(index, buffer, offset);
		return index;
	}

	void Tracing::setBoundBuffer(uint32_t index, uint32_t num_bounds, Buffer *buffer, size_t offset) {
		Geometry &geometry = get_geometry(TypeBound, index);
		geometry.num_bounds = num_bounds;
		if(buffer) setBoundBuffer(index, buffer, offset);
		else if(isCreated()) set_bound_buffer(index, geometry);
	}

	void Tracing::setBoundBuffer(uint32_t index, Buffer *buffer, size_t offset) {
		// bounds need no storage flag
		if(!TracingNames::check_buffer(buffer, Buffer::FlagTracing, "setBoundBuffer(): buffer is null", "setBoundBuffer(): buffer is not created", "setBoundBuffer(): invalid buffer")) return;
		Geometry &geometry = get_geometry(TypeBound, index);
		// The stride given to addBoundBuffer still applies to the new buffer.
		geometry.bound_buffer = buffer;
		geometry.bound_offset = offset;
		if(isCreated()) set_bound_buffer(index, geometry);
	}

	void Tracing::setNumBounds(uint32_t index, uint32_t num_bounds) {
		Geometry &geometry = get_geometry(TypeBound, index);
		geometry.num_bounds = num_bounds;
		if(isCreated()) set_bound_buffer(index, geometry);
	}

	/*
	 */
	bool Tracing::init(Type type, Flags flags) {
		// Stored first because isInstanceType and hasFlag below read the members, not the
		// arguments.
		tracing_type = type;
		tracing_flags = flags;
		StringStack<64> refused;
		// The first reason found is the one reported; once there is one, the loop below does not
		// run.
		if(isInstanceType() && hasFlag(FlagTransparent)) refused = "Tracing::create(): can't create transparent instance tracing\n";
		else if(tracing_geometries.size() == 0) refused = "Tracing::create(): geometries are not defined\n";
		else if(isInstanceType() && tracing_geometries.size() > 1) refused = "Tracing::create(): invalid number of instance geometries\n";
		for(uint32_t i = 0; i < tracing_geometries.size() && refused.size() == 0; i++) {
			const Geometry &geometry = tracing_geometries[i];
			// The type is compared before the counts because the three kinds share storage in a
			// union, and a count of another kind would be read from the same bytes.
			if(geometry.type != type) refused = String::format("Tracing::create(): invalid geometry type %s for %s tracing\n", getTypeName(geometry.type), getTypeName(type));
			else if(type == TypeInstance && geometry.num_instances == 0) refused = "Tracing::create(): invalid number of instances\n";
			else if(type == TypeTriangle && geometry.num_vertices == 0) refused = "Tracing::create(): invalid number of vertices\n";
			else if(type == TypeTriangle && geometry.num_indices == 0) refused = "Tracing::create(): invalid number of indices\n";
			else if(type == TypeBound && geometry.num_bounds == 0) refused = "Tracing::create(): invalid number of bounds\n";
		}
		if(refused.size()) {
			Log::print(Log::Error, refused.get());
			// Takes back the type and flags stored above. The call is virtual, so a back end's own
			// clear runs as well.
			clear();
			return false;
		}
		return true;
	}

	bool Tracing::check_build(const Buffer *buffer, size_t offset, Flags flags) const {
		(void)flags;
		PELK_ASSERT(isCreated(), "Tracing::build(): tracing is not created");
		PELK_ASSERT(buffer->isCreated(), "Tracing::build(): buffer is not created");
		PELK_ASSERT(buffer->hasFlags((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagScratch)), "Tracing::build(): invalid buffer");
		// an update build needs the build size too; compared without wrapping
		size_t size = getBuildSize();
		// With a build size of 1024 and an offset of 256, the buffer needs at least 1280 bytes.
		if(!isInsideRange(offset, size, buffer->getSize())) {
			Log::printf(Log::Error, "Tracing::build(): invalid build buffer size %s %s\n", String::fromBytes(buffer->getSize(), 2).get(), String::fromBytes(size, 2).get());
			return false;
		}
		const char *missing = nullptr;
		// Every description needs its buffers, and the search ends at the first one that is
		// missing. An indirect buffer is optional and not asked for.
		for(uint32_t i = 0; i < tracing_geometries.size() && missing == nullptr; i++) {
			const Geometry &geometry = tracing_geometries[i];
			if(isInstanceType() && geometry.instance_buffer == nullptr) missing = "Tracing::build(): instance buffer is not defined\n";
			else if(isTriangleType() && geometry.vertex_buffer == nullptr) missing = "Tracing::build(): vertex buffer is not defined\n";
			else if(isTriangleType() && geometry.index_buffer == nullptr) missing = "Tracing::build(): index buffer is not defined\n";
			else if(isBoundType() && geometry.bound_buffer == nullptr) missing = "Tracing::build(): bound buffer is not defined\n";
		}
		if(missing) {
			Log::print(Log::Error, missing);
			return false;
		}
		return true;
	}

	// In a buffer of 64 bytes, 56 is the last offset that leaves room for the 8 bytes.
	bool Tracing::check_copy(const Buffer *buffer, size_t offset) const {
		PELK_ASSERT(isCreated(), "Tracing::copy(): tracing is not created");
		PELK_ASSERT(buffer->isCreated(), "Tracing::copy(): buffer is not created");
		// 8 bytes of build information at offset, compared without wrapping
		if(!isInsideRange(offset, 8, buffer->getSize())) {
			// The offset is cut to 32 bits for the message only; the comparison used the full
			// value.
			Log::printf(Log::Error, "Tracing::copy(): invalid offset %u for %s buffer\n", (uint32_t)offset, buffer->getDescription().get());
			return false;
		}
		return true;
	}

} // namespace Pelk
