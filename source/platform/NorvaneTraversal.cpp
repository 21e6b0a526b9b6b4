// Public Traversal: forwarding to the implementation object.
#include "NorvaneTraversalPelk.h"

#include <core/NorvaneStreamPelk.h>

namespace Norvane {

	NORVANE_HANDLE_DEFINE_OPERATIONS(Traversal)

	namespace {

		String copy_string(const Pelk::String &s) { return String(s.get(), s.size()); }

	} // namespace

	Platform Traversal::getPlatform() const { return (Platform)TraversalImpl::ref(*this).getPlatform(); }
	const char *Traversal::getPlatformName() const { return TraversalImpl::ref(*this).getPlatformName(); }
	uint32_t Traversal::getIndex() const { return TraversalImpl::ref(*this).getIndex(); }

	void Traversal::clear() { TraversalImpl::ref(*this).clear(); }
	bool Traversal::isCreated() const { return TraversalImpl::ref(*this).isCreated(); }
	void Traversal::setName(const char *name) { TraversalImpl::ref(*this).setName(name); }
	String Traversal::getName() const { return copy_string(TraversalImpl::ref(*this).getName()); }
	bool Traversal::create() { return TraversalImpl::ref(*this).create(); }
	void Traversal::setParameters(const Traversal &traversal) { TraversalImpl::ref(*this).setParameters(TraversalImpl::get(traversal)); }
	bool Traversal::saveState(Stream &stream) const { return TraversalImpl::ref(*this).saveState(StreamImpl::ref(stream)); }
	Traversal &Traversal::setRecursionDepth(uint32_t depth) { TraversalImpl::ref(*this).setRecursionDepth(depth); return *this; }
	uint32_t Traversal::getRecursionDepth() const { return TraversalImpl::ref(*this).getRecursionDepth(); }

	Traversal &Traversal::setSamplerOffset(uint32_t offset) { TraversalImpl::ref(*this).setSamplerOffset(offset); return *this; }
	Traversal &Traversal::setTextureOffset(uint32_t offset) { TraversalImpl::ref(*this).setTextureOffset(offset); return *this; }
	Traversal &Traversal::setSurfaceOffset(uint32_t offset) { TraversalImpl::ref(*this).setSurfaceOffset(offset); return *this; }
	Traversal &Traversal::setUniformOffset(uint32_t offset) { TraversalImpl::ref(*this).setUniformOffset(offset); return *this; }
	Traversal &Traversal::setStorageOffset(uint32_t offset) { TraversalImpl::ref(*this).setStorageOffset(offset); return *this; }
	Traversal &Traversal::setTracingOffset(uint32_t offset) { TraversalImpl::ref(*this).setTracingOffset(offset); return *this; }
	Traversal &Traversal::setTexelOffset(uint32_t offset) { TraversalImpl::ref(*this).setTexelOffset(offset); return *this; }
	Traversal &Traversal::setTableOffset(uint32_t offset) { TraversalImpl::ref(*this).setTableOffset(offset); return *this; }
	uint32_t Traversal::getSamplerOffset() const { return TraversalImpl::ref(*this).getSamplerOffset(); }
	uint32_t Traversal::getTextureOffset() const { return TraversalImpl::ref(*this).getTextureOffset(); }
	uint32_t Traversal::getSurfaceOffset() const { return TraversalImpl::ref(*this).getSurfaceOffset(); }
	uint32_t Traversal::getUniformOffset() const { return TraversalImpl::ref(*this).getUniformOffset(); }
	uint32_t Traversal::getStorageOffset() const { return TraversalImpl::ref(*this).getStorageOffset(); }
	uint32_t Traversal::getTracingOffset() const { return TraversalImpl::ref(*this).getTracingOffset(); }
	uint32_t Traversal::getTexelOffset() const { return TraversalImpl::ref(*this).getTexelOffset(); }
	uint32_t Traversal::getTableOffset() const { return TraversalImpl::ref(*this).getTableOffset(); }
	uint32_t Traversal::getNumSamplers() const { return TraversalImpl::ref(*this).getNumSamplers(); }
	uint32_t Traversal::getNumTextures() const { return TraversalImpl::ref(*this).getNumTextures(); }
	uint32_t Traversal::getNumSurfaces() const { return TraversalImpl::ref(*this).getNumSurfaces(); }
	uint32_t Traversal::getNumUniforms() const { return TraversalImpl::ref(*this).getNumUniforms(); }
	uint32_t Traversal::getNumStorages() const { return TraversalImpl::ref(*this).getNumStorages(); }
	uint32_t Traversal::getNumTracings() const { return TraversalImpl::ref(*this).getNumTracings(); }
	uint32_t Traversal::getNumTexels() const { return TraversalImpl::ref(*this).getNumTexels(); }
	uint32_t Traversal::getNumTables() const { return TraversalImpl::ref(*this).getNumTables(); }
	Traversal &Traversal::setSamplerArray(uint32_t index, uint32_t num, bool array) { TraversalImpl::ref(*this).setSamplerArray(index, num, array); return *this; }
	Traversal &Traversal::setTextureArray(uint32_t index, uint32_t num, bool array) { TraversalImpl::ref(*this).setTextureArray(index, num, array); return *this; }
	Traversal &Traversal::setSurfaceArray(uint32_t index, uint32_t num, bool array) { TraversalImpl::ref(*this).setSurfaceArray(index, num, array); return *this; }
	uint32_t Traversal::getSamplerArray(uint32_t index) const { return TraversalImpl::ref(*this).getSamplerArray(index); }
	uint32_t Traversal::getTextureArray(uint32_t index) const { return TraversalImpl::ref(*this).getTextureArray(index); }
	uint32_t Traversal::getSurfaceArray(uint32_t index) const { return TraversalImpl::ref(*this).getSurfaceArray(index); }
	Traversal &Traversal::setUniformFlags(uint32_t index, BindFlags flags) { TraversalImpl::ref(*this).setUniformFlags(index, (Pelk::BindFlags)flags); return *this; }
	Traversal &Traversal::setStorageFlags(uint32_t index, BindFlags flags) { TraversalImpl::ref(*this).setStorageFlags(index, (Pelk::BindFlags)flags); return *this; }
	BindFlags Traversal::getUniformFlags(uint32_t index) const { return (BindFlags)TraversalImpl::ref(*this).getUniformFlags(index); }
	BindFlags Traversal::getStorageFlags(uint32_t index) const { return (BindFlags)TraversalImpl::ref(*this).getStorageFlags(index); }
	Traversal &Traversal::setTableFlags(uint32_t index, BindFlags flags) { TraversalImpl::ref(*this).setTableFlags(index, (Pelk::BindFlags)flags); return *this; }
	TableType Traversal::getTableType(uint32_t index) const { return (TableType)TraversalImpl::ref(*this).getTableType(index); }
	uint32_t Traversal::getTableSize(uint32_t index) const { return TraversalImpl::ref(*this).getTableSize(index); }
	BindFlags Traversal::getTableFlags(uint32_t index) const { return (BindFlags)TraversalImpl::ref(*this).getTableFlags(index); }

} // namespace Norvane
