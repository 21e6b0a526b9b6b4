// Public MeshIndices and MeshAttribute.
#include <base/NorvaneEnumPelk.h>
#include <core/NorvaneStringPelk.h>
#include <core/PelkArray.h>
#include <math/NorvaneMathPelk.h>
#include <PelkBase.h>

#include "NorvaneMeshPelk.h"

namespace Norvane {

	// Public handles for index and attribute data, whose methods forward to Pelk::MeshIndices and
	// Pelk::MeshAttribute. As in the geometry class, self() resolves the handle, enums are cast by
	// number and results are wrapped again, so the data stays in the implementation objects. The
	// compile-time checks near the top are what make the type casts valid. Conversions such as
	// toFormat() and toType() leave the source const and return another handle, whereas methods
	// such as addIndices() and morphAttribute() change the object they are called on. Attaching
	// either kind to a geometry goes through a MeshTaken guard.
	NORVANE_HANDLE_DEFINE_OPERATIONS(MeshIndices)
	NORVANE_HANDLE_DEFINE_OPERATIONS(MeshAttribute)

	namespace {

		using Indices = Pelk::MeshIndices;
		using Attribute = Pelk::MeshAttribute;

		// Four overloads share one name, so the handle's type and constness select the
		// implementation class. A forwarding method can thus be written the same way for indices
		// and attributes.
		Indices &self(MeshIndices &h) { return Norvane::MeshIndicesImpl::ref(h); }
		const Indices &self(const MeshIndices &h) { return Norvane::MeshIndicesImpl::ref(h); }
		Attribute &self(MeshAttribute &h) { return Norvane::MeshAttributeImpl::ref(h); }
		const Attribute &self(const MeshAttribute &h) { return Norvane::MeshAttributeImpl::ref(h); }

		/// A public index array as an implementation one, on the stack up to 1024 entries.
		struct IndexArray : Pelk::ArrayStack<uint32_t, 1024> {
			// The source array supplies both its length and its pointer, in that order. At 1024
			// entries of 4 bytes the inline part takes 4096 bytes of stack, which is worth
			// remembering before raising the limit. The constructor is explicit so that the
			// conversion stays visible at the call.
			explicit IndexArray(const Norvane::Array<uint32_t> &indices) : Pelk::ArrayStack<uint32_t, 1024>(indices.size(), indices.get()) { }
		};

		// A quick check on the end of each enum. A type inserted before the last one in a single
		// layer shifts the last value and the count there, and the build stops. Two swapped middle
		// entries would leave both ends equal, which is why the lists below also name the values
		// in between.
		static_assert((uint32_t)MeshIndices::NumTypes == (uint32_t)Indices::NumTypes && (uint32_t)MeshIndices::TypeEdge == (uint32_t)Indices::TypeEdge);
		static_assert((uint32_t)MeshAttribute::NumTypes == (uint32_t)Attribute::NumTypes && (uint32_t)MeshAttribute::TypeIndex == (uint32_t)Attribute::TypeIndex);
		// the enumerations cast between the layers, value by value
		NORVANE_SAME_ENUM(MeshIndices::Type, Pelk::MeshIndices::Type, TypeUnknown, TypePoint, TypeLine, TypeTriangle, TypeQuadrilateral, TypeTetrahedron, TypeMaterial, TypeIsland, TypeGroup, TypeJoint,
			TypeEdge, NumTypes);
		// A new attribute type has to be added to both enums at the same place and also to this
		// list, because the casts in create(), getType() and toType() convert nothing but the
		// number.
		NORVANE_SAME_ENUM(MeshAttribute::Type, Pelk::MeshAttribute::Type, TypeUnknown, TypePosition, TypeBasis, TypeNormal, TypeTangent, TypeBinormal, TypeTexCoord, TypeWeights, TypeJoints, TypeColor,
			TypeCrease, TypeIndex, NumTypes);

	} // namespace

	/*
	 */
	MeshIndices::MeshIndices(const char *name) : MeshIndices() {
		// A null name leaves the name from the default constructor untouched; setName() is not
		// called with null from here.
		if(name) self(*this).setName(name);
	}
	// The size is fixed to 0u, so this form sets type and format, and the entries can be sized
	// later with setSize().
	MeshIndices::MeshIndices(Type type, Format format, const char *name) : MeshIndices(type, format, 0u, name) {
	}
	MeshIndices::MeshIndices(Type type, Format format, uint32_t size, const char *name) : MeshIndices(name) {
		// The name is set before create() runs, because the delegated constructor finishes first.
		// A named construction therefore relies on create() leaving the name alone.
		create(type, format, size);
	}

	void MeshIndices::create(Type type, Format format, uint32_t size) { self(*this).create((Indices::Type)type, (Pelk::Format)format, size); }
	void MeshIndices::clear() { self(*this).clear(); }
	void MeshIndices::setName(const char *name) { self(*this).setName(name); }
	String MeshIndices::getName() const { return StringImpl::NR(self(*this).getName()); }

	MeshIndices::Type MeshIndices::getType() const { return (Type)self(*this).getType(); }
	const char *MeshIndices::getTypeName() const { return self(*this).getTypeName(); }
	// Static, so it needs no handle and can name a type before any object of it exists. The member
	// form above asks the object for its own type instead.
	const char *MeshIndices::getTypeName(Type type) { return Indices::getTypeName((Indices::Type)type); }
	uint32_t MeshIndices::getPrimitiveSize() const { return self(*this).getPrimitiveSize(); }
	Format MeshIndices::getFormat() const { return (Format)self(*this).getFormat(); }
	const char *MeshIndices::getFormatName() const { return self(*this).getFormatName(); }

	bool MeshIndices::isUnknown() const { return self(*this).isUnknown(); }
	bool MeshIndices::isPoint() const { return self(*this).isPoint(); }
	bool MeshIndices::isLine() const { return self(*this).isLine(); }
	bool MeshIndices::isTriangle() const { return self(*this).isTriangle(); }
	bool MeshIndices::isQuadrilateral() const { return self(*this).isQuadrilateral(); }
	bool MeshIndices::isTetrahedron() const { return self(*this).isTetrahedron(); }
	bool MeshIndices::isPrimitive() const { return self(*this).isPrimitive(); }
	bool MeshIndices::isSolid() const { return self(*this).isSolid(); }
	bool MeshIndices::isVolume() const { return self(*this).isVolume(); }
	bool MeshIndices::isMaterial() const { return self(*this).isMaterial(); }
	bool MeshIndices::isIsland() const { return self(*this).isIsland(); }
	bool MeshIndices::isGroup() const { return self(*this).isGroup(); }
	bool MeshIndices::isJoint() const { return self(*this).isJoint(); }
	bool MeshIndices::isEdge() const { return self(*this).isEdge(); }

	void MeshIndices::setGeometry(MeshGeometry &geometry, bool check) {
		// These indices are the object being attached, so the guard is built on *this and the
		// geometry is passed as a plain pointer. The guard lasts until setGeometry() has returned.
		// addIndices() on the geometry starts from the other side and guards its argument.
		MeshTaken<MeshIndices> taken(*this, &self(*this));
		taken.object->setGeometry(meshPL(geometry), check);
	}
	MeshGeometry MeshIndices::getGeometry() const { return Norvane::MeshGeometryImpl::NR(static_cast<const Pelk::MeshGeometry*>(self(*this).getGeometry())); }
	MeshGeometry MeshIndices::getGeometry() { return Norvane::MeshGeometryImpl::NR(self(*this).getGeometry()); }

	void MeshIndices::setSize(uint32_t size, bool discard, bool clear) { self(*this).setSize(size, discard, clear); }
	uint32_t MeshIndices::getSize() const { return self(*this).getSize(); }
	uint32_t MeshIndices::getStride() const { return self(*this).getStride(); }
	size_t MeshIndices::getBytes() const { return self(*this).getBytes(); }

	// The first argument selects the operation: an integer is a value to write, with a size and an
	// offset, while the overload below takes a pointer to source data together with its format.
	void MeshIndices::setData(uint32_t value, uint32_t size, uint32_t offset) { self(*this).setData(value, size, offset); }
	void MeshIndices::setData(const void *src, Format format, uint32_t size, uint32_t repeat) { self(*this).setData(src, (Pelk::Format)format, size, repeat); }
	void MeshIndices::getData(void *dest, Format format, uint32_t size, uint32_t repeat) const { self(*this).getData(dest, (Pelk::Format)format, size, repeat); }
	const void *MeshIndices::getData() const { return self(*this).getData(); }
	// This is a raw pointer, and nothing here keeps it valid over later calls. Fetch it again
	// after create(), clear() or setSize().
	void *MeshIndices::getData() { return self(*this).getData(); }
	const void *MeshIndices::getPtr(uint32_t index) const {
		const Indices &indices = self(*this);
		// Valid positions run from 0 to getSize() - 1: with a size of 12, index 11 passes and 12
		// does not. Empty indices accept no position at all, so this cannot be used to form an end
		// pointer. The reference is resolved once and serves both the check and the lookup.
		PELK_ASSERT(index < indices.getSize(), "MeshIndices::getPtr(): invalid index");
		return indices.getPtr(index);
	}
	void *MeshIndices::getPtr(uint32_t index) {
		Indices &indices = self(*this);
		PELK_ASSERT(index < indices.getSize(), "MeshIndices::getPtr(): invalid index");
		return indices.getPtr(index);
	}

	void MeshIndices::set(uint32_t index, uint32_t value_0) { self(*this).set(index, value_0); }
	void MeshIndices::set(uint32_t index, uint32_t value_0, uint32_t value_1) { self(*this).set(index, value_0, value_1); }
	void MeshIndices::set(uint32_t index, uint32_t value_0, uint32_t value_1, uint32_t value_2) { self(*this).set(index, value_0, value_1, value_2); }
	void MeshIndices::set(uint32_t index, uint32_t value_0, uint32_t value_1, uint32_t value_2, uint32_t value_3) { self(*this).set(index, value_0, value_1, value_2, value_3); }
	uint32_t MeshIndices::get(uint32_t index) const { return self(*this).get(index); }
	// The overloads with several values write into the caller's variables, and the number of
	// references passed selects the overload. Only the single-value form returns its result.
	void MeshIndices::get(uint32_t index, uint32_t &value_0, uint32_t &value_1) const { self(*this).get(index, value_0, value_1); }
	void MeshIndices::get(uint32_t index, uint32_t &value_0, uint32_t &value_1, uint32_t &value_2) const { self(*this).get(index, value_0, value_1, value_2); }
	void MeshIndices::get(uint32_t index, uint32_t &value_0, uint32_t &value_1, uint32_t &value_2, uint32_t &value_3) const { self(*this).get(index, value_0, value_1, value_2, value_3); }

	bool MeshIndices::isDirect() const { return self(*this).isDirect(); }
	bool MeshIndices::isUniform() const { return self(*this).isUniform(); }
	uint32_t MeshIndices::getMinIndex() const { return self(*this).getMinIndex(); }
	uint32_t MeshIndices::getMaxIndex() const { return self(*this).getMaxIndex(); }
	int32_t MeshIndices::compare(const MeshIndices &indices) const { return self(*this).compare(meshPL(indices)); }
	void MeshIndices::addIndices(const MeshIndices &indices, uint32_t offset, bool expand) {
		// This object is the one that grows; the argument is only read. offset and expand are
		// passed on unchanged.
		Indices &dest = self(*this);
		dest.addIndices(meshPL(indices), offset, expand);
	}

	// The second argument, true, goes with handles made from a conversion result; lookups such as
	// getGeometry() wrap their pointer without it. Keep that split when adding a method, since the
	// two kinds of result are wrapped differently.
	MeshIndices MeshIndices::toFormat(Format format) const { return Norvane::MeshIndicesImpl::NR(self(*this).toFormat((Pelk::Format)format), true); }
	// The null pointer means that no position attribute is given. The overload below calls the
	// same implementation function with one.
	MeshIndices MeshIndices::toType(Type type) const { return Norvane::MeshIndicesImpl::NR(self(*this).toType((Indices::Type)type, nullptr), true); }
	MeshIndices MeshIndices::toType(Type type, const MeshAttribute &position) const {
		const Indices &indices = self(*this);
		return Norvane::MeshIndicesImpl::NR(indices.toType((Indices::Type)type, meshPL(position)), true);
	}

	size_t MeshIndices::getMemory() const { return self(*this).getMemory(); }

	/*
	 */
	MeshAttribute::MeshAttribute(const char *name, uint32_t index) : MeshAttribute() {
		if(name) self(*this).setName(name);
		// Index 0 is treated like a missing name: the setter is skipped and the default
		// constructor's value stays. MeshAttribute("uv", 2) makes both calls, while
		// MeshAttribute(nullptr, 0) does the same as the default constructor.
		if(index) self(*this).setIndex(index);
	}
	// The type of the third argument tells the constructors apart: a string here is the name and
	// the size becomes 0u, whereas an integer in that place is the size.
	MeshAttribute::MeshAttribute(Type type, Format format, const char *name, uint32_t index) : MeshAttribute(type, format, 0u, name, index) {
	}
	MeshAttribute::MeshAttribute(Type type, Format format, uint32_t size, const char *name, uint32_t index) : MeshAttribute(name, index) {
		// As with indices, the name and index are already set when create() runs, so they survive
		// only as long as create() does not reset them.
		create(type, format, size);
	}
	// For callers that have a size and an index but no name. The nullptr makes the delegated
	// constructor skip setName().
	MeshAttribute::MeshAttribute(Type type, Format format, uint32_t size, uint32_t index) : MeshAttribute(nullptr, index) {
		create(type, format, size);
	}

	void MeshAttribute::create(Type type, Format format, uint32_t size) { self(*this).create((Attribute::Type)type, (Pelk::Format)format, size); }
	void MeshAttribute::clear() { self(*this).clear(); }
	void MeshAttribute::setName(const char *name) { self(*this).setName(name); }
	String MeshAttribute::getName() const { return StringImpl::NR(self(*this).getName()); }
	void MeshAttribute::setIndex(uint32_t index) { self(*this).setIndex(index); }
	uint32_t MeshAttribute::getIndex() const { return self(*this).getIndex(); }

	MeshAttribute::Type MeshAttribute::getType() const { return (Type)self(*this).getType(); }
	const char *MeshAttribute::getTypeName() const { return self(*this).getTypeName(); }
	const char *MeshAttribute::getTypeName(Type type) { return Attribute::getTypeName((Attribute::Type)type); }
	Format MeshAttribute::getFormat() const { return (Format)self(*this).getFormat(); }
	const char *MeshAttribute::getFormatName() const { return self(*this).getFormatName(); }
	uint32_t MeshAttribute::getComponents() const { return self(*this).getComponents(); }
	bool MeshAttribute::isPacked() const { return self(*this).isPacked(); }

	bool MeshAttribute::isUnknown() const { return self(*this).isUnknown(); }
	bool MeshAttribute::isPosition() const { return self(*this).isPosition(); }
	bool MeshAttribute::isBasis() const { return self(*this).isBasis(); }
	bool MeshAttribute::isNormal() const { return self(*this).isNormal(); }
	bool MeshAttribute::isTangent() const { return self(*this).isTangent(); }
	bool MeshAttribute::isBinormal() const { return self(*this).isBinormal(); }
	bool MeshAttribute::isSpatial() const { return self(*this).isSpatial(); }
	bool MeshAttribute::isNormalized() const { return self(*this).isNormalized(); }
	bool MeshAttribute::isTexCoord() const { return self(*this).isTexCoord(); }
	bool MeshAttribute::isWeights() const { return self(*this).isWeights(); }
	bool MeshAttribute::isJoints() const { return self(*this).isJoints(); }
	bool MeshAttribute::isColor() const { return self(*this).isColor(); }
	bool MeshAttribute::isVertex() const { return self(*this).isVertex(); }
	bool MeshAttribute::isCrease() const { return self(*this).isCrease(); }

	void MeshAttribute::setIndices(MeshIndices &indices) {
		Attribute &attribute = self(*this);
		attribute.setIndices(meshPL(indices));
	}
	MeshIndices MeshAttribute::getIndices() const { return Norvane::MeshIndicesImpl::NR(self(*this).getIndices()); }
	MeshIndices MeshAttribute::getIndices() { return Norvane::MeshIndicesImpl::NR(self(*this).getIndices()); }

	void MeshAttribute::setGeometry(MeshGeometry &geometry, bool check) {
		// The attribute itself is taken while the geometry is only pointed to, matching
		// MeshIndices::setGeometry(). The guard has to stay a named local: a temporary would be
		// gone before the next statement.
		MeshTaken<MeshAttribute> taken(*this, &self(*this));
		taken.object->setGeometry(meshPL(geometry), check);
	}
	MeshGeometry MeshAttribute::getGeometry() const { return Norvane::MeshGeometryImpl::NR(static_cast<const Pelk::MeshGeometry*>(self(*this).getGeometry())); }
	MeshGeometry MeshAttribute::getGeometry() { return Norvane::MeshGeometryImpl::NR(self(*this).getGeometry()); }

	void MeshAttribute::setSize(uint32_t size, bool discard, bool clear) { self(*this).setSize(size, discard, clear); }
	uint32_t MeshAttribute::getSize() const { return self(*this).getSize(); }
	uint32_t MeshAttribute::getStride() const { return self(*this).getStride(); }
	size_t MeshAttribute::getBytes() const { return self(*this).getBytes(); }

	void MeshAttribute::setData(const void *src, uint32_t size, uint32_t src_stride) { self(*this).setData(src, size, src_stride); }
	// The IndexArray is a temporary that lives until the end of this full expression, so it covers
	// the call but nothing after it. The implementation must not keep a pointer into it.
	void MeshAttribute::setData(const void *src, const Array<uint32_t> &indices, uint32_t src_stride) { self(*this).setData(src, IndexArray(indices), src_stride); }
	void MeshAttribute::getData(void *dest, uint32_t size, uint32_t dest_stride) const { self(*this).getData(dest, size, dest_stride); }
	// Index objects go straight through as a pointer, with no IndexArray in between; only the
	// overload for a plain array of numbers needs that adapter.
	void MeshAttribute::getData(void *dest, const MeshIndices &indices, uint32_t dest_stride) const { self(*this).getData(dest, meshPL(indices), dest_stride); }
	void MeshAttribute::getData(void *dest, const Array<uint32_t> &indices, uint32_t dest_stride) const { self(*this).getData(dest, IndexArray(indices), dest_stride); }
	const void *MeshAttribute::getData() const { return self(*this).getData(); }
	void *MeshAttribute::getData() { return self(*this).getData(); }
	const void *MeshAttribute::getPtr(uint32_t index) const {
		const Attribute &attribute = self(*this);
		// The same rule as for indices: the position must be below getSize(), so an empty
		// attribute has no valid position, and the last valid one is getSize() - 1.
		PELK_ASSERT(index < attribute.getSize(), "MeshAttribute::getPtr(): invalid index");
		return attribute.getPtr(index);
	}
	void *MeshAttribute::getPtr(uint32_t index) {
		Attribute &attribute = self(*this);
		PELK_ASSERT(index < attribute.getSize(), "MeshAttribute::getPtr(): invalid index");
		return attribute.getPtr(index);
	}

	void MeshAttribute::setValue(uint32_t index, const void *src, size_t size) { self(*this).setValue(index, src, size); }
	void MeshAttribute::getValue(uint32_t index, void *dest, size_t size) const { self(*this).getValue(index, dest, size); }

	// Argument order matches MeshGeometry::compare(), and the signed result is returned untouched,
	// so the two methods can be used alike.
	int32_t MeshAttribute::compare(const MeshAttribute &attribute, const Matrix4x3f &transform, float32_t threshold, bool spatial) const { return self(*this).compare(meshPL(attribute), PL(transform), threshold, spatial); }
	void MeshAttribute::addAttribute(const MeshAttribute &attribute) {
		Attribute &dest = self(*this);
		dest.addAttribute(meshPL(attribute));
	}
	bool MeshAttribute::setTransform(const Matrix4x3f &transform) { return self(*this).setTransform(PL(transform)); }
	bool MeshAttribute::setDirectionTransform(const Matrix4x3f &transform) { return self(*this).setDirectionTransform(PL(transform)); }
	bool MeshAttribute::morphAttribute(const MeshAttribute &attribute, float32_t k) {
		Attribute &dest = self(*this);
		// The result is written into this attribute and k is passed on as given; the other
		// attribute is only read. A caller that still needs the old values has to keep a copy.
		return dest.morphAttribute(meshPL(attribute), k);
	}
	// This object receives the packed result and both sources are const. unpackAttributes() runs
	// the other way: this object is const and the two arguments receive the output, so the order
	// of attribute_0 and attribute_1 has to agree between the two calls.
	bool MeshAttribute::packAttributes(const MeshAttribute &attribute_0, const MeshAttribute &attribute_1, Format format) {
		Attribute &dest = self(*this);
		return dest.packAttributes(meshPL(attribute_0), meshPL(attribute_1), (Pelk::Format)format);
	}
	bool MeshAttribute::unpackAttributes(MeshAttribute &attribute_0, MeshAttribute &attribute_1) const {
		const Attribute &src = self(*this);
		return src.unpackAttributes(meshPL(attribute_0), meshPL(attribute_1));
	}

	// The attribute is const but the indices are not, so the call may change the indices to suit
	// the returned attribute. Use the two together afterwards, and keep a copy of the indices if
	// the original attribute still needs them. toDirect() below takes its indices as const.
	MeshAttribute MeshAttribute::optimizeAttribute(MeshIndices &indices) const {
		const Attribute &attribute = self(*this);
		return Norvane::MeshAttributeImpl::NR(attribute.optimizeAttribute(meshPL(indices)), true);
	}
	MeshAttribute MeshAttribute::toDirect(const MeshIndices &indices) const {
		const Attribute &attribute = self(*this);
		return Norvane::MeshAttributeImpl::NR(attribute.toDirect(meshPL(indices)), true);
	}
	MeshAttribute MeshAttribute::toType(Type type) const { return Norvane::MeshAttributeImpl::NR(self(*this).toType((Attribute::Type)type), true); }
	MeshAttribute MeshAttribute::toFormat(Format format) const { return Norvane::MeshAttributeImpl::NR(self(*this).toFormat((Pelk::Format)format), true); }

	Matrix4x3f MeshAttribute::getCovarianceMatrix() const { return NR(self(*this).getCovarianceMatrix()); }
	Matrix4x3f MeshAttribute::getMinTransform() const { return NR(self(*this).getMinTransform()); }
	// The box and the sphere are returned by value here, so they stay usable after the attribute
	// changes, in contrast to the references returned by the geometry's getters of the same names.
	BoundBoxf MeshAttribute::getBoundBox() const { return meshValue<BoundBoxf>(self(*this).getBoundBox()); }
	BoundSpheref MeshAttribute::getBoundSphere() const { return meshValue<BoundSpheref>(self(*this).getBoundSphere()); }

	size_t MeshAttribute::getMemory() const { return self(*this).getMemory(); }

} // namespace Norvane
