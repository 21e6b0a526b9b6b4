// Public Mesh and MeshStream: the stream adapter registers in the
// library's mesh format registry and forwards to the public object.
#include <base/NorvaneEnumPelk.h>
#include <core/NorvaneAsyncPelk.h>
#include <core/NorvaneStreamPelk.h>
#include <core/NorvaneStringPelk.h>
#include <core/PelkLog.h>
#include <base/NorvaneUtilsPelk.h>
#include <math/NorvaneMathPelk.h>

#include "NorvaneMeshPelk.h"

namespace Norvane {

	// Forwards calls on public mesh handles to the implementation mesh, and carries calls from the
	// library's format registry back to public stream objects. On the way in, a handle is resolved
	// with self(), enumerations are cast by number, and strings, streams and child handles are
	// unwrapped; on the way out, results are wrapped or copied into public types. Children being
	// added pass through a MeshTaken guard, and removed ones through meshGiveBack. In the other
	// direction, MeshStream keeps an adapter inside its own storage, and that adapter wraps the
	// registry's arguments and calls the method of the same name on the public object.
	NORVANE_HANDLE_DEFINE_OPERATIONS(Mesh)

	using Impl = Pelk::Mesh;

	namespace {

		// Passes the length along with the pointer, so the copy does not depend on finding a
		// terminator. The result is a separate public string, which matters where the source is a
		// local, as in findFile().
		String copy_string(const Pelk::String &s) { return String(s.get(), s.size()); }

		// The two overloads keep constness across the layers: a const Mesh reaches only a const
		// Impl, so a public const method cannot call a modifying one by accident.
		Impl &self(Mesh &h) { return Norvane::MeshImpl::ref(h); }
		const Impl &self(const Mesh &h) { return Norvane::MeshImpl::ref(h); }

		// Checking the last named value together with the count catches an entry inserted or
		// dropped on one side only. Without a match, the plain casts in setBasis() and
		// getFrontAxis() would silently select another axis.
		static_assert((uint32_t)Mesh::NumAxes == (uint32_t)Impl::NumAxes && (uint32_t)Mesh::AxisNZ == (uint32_t)Impl::AxisNZ);
		static_assert((uint32_t)Mesh::NumBases == (uint32_t)Impl::NumBases && (uint32_t)Mesh::BasisZUpMaya == (uint32_t)Impl::BasisZUpMaya);
		// The extra test on NumFlags stops the build when the implementation gains a third flag, a
		// reminder that the public enumeration and the list below need it too. Flags are cast as a
		// whole, so a combination survives only while the single bits agree.
		static_assert((uint32_t)Mesh::FlagEmbed == (uint32_t)Impl::FlagEmbed && (uint32_t)Mesh::Flag32Bit == (uint32_t)Impl::Flag32Bit && Impl::NumFlags == 2);
		// FlagLoadSave is compared as well as FlagLoad because the constructors below cast the
		// public flags straight into the adapter's flags.
		static_assert((uint32_t)MeshStream::FlagLoadSave == (uint32_t)Pelk::MeshStream::FlagLoadSave && (uint32_t)MeshStream::FlagLoad == (uint32_t)Pelk::MeshStream::FlagLoad);
		// the enumerations cast between the layers, value by value
		NORVANE_SAME_ENUM(Mesh::Axis, Pelk::Mesh::Axis, AxisUnknown, AxisPX, AxisPY, AxisPZ, AxisNX, AxisNY, AxisNZ, NumAxes);
		// A new basis has to be added to both enumerations and to this list. getBasis() casts in
		// the opposite direction from setBasis(), so the values must agree both ways.
		NORVANE_SAME_ENUM(Mesh::Basis, Pelk::Mesh::Basis, BasisUnknown, BasisXUpRight, BasisYUpRight, BasisZUpRight, BasisXUpLeft, BasisYUpLeft, BasisZUpLeft, BasisZUpMaya, NumBases);
		NORVANE_SAME_ENUM(Mesh::Flags, Pelk::Mesh::Flags, FlagNone, FlagEmbed, Flag32Bit);
		NORVANE_SAME_ENUM(MeshStream::Flags, Pelk::MeshStream::Flags, FlagNone, FlagLoad, FlagSave, FlagLoadSave);

	} // namespace

	/*
	 */
	void Mesh::clear() { self(*this).clear(); }
	bool Mesh::isLoaded() const { return self(*this).isLoaded(); }

	// The three sources differ only in how the first argument is unwrapped: a C string goes
	// through as it is, a String gives its character pointer, and a Stream is resolved to the
	// implementation stream. The async argument is optional and is translated by meshAsync().
	bool Mesh::info(const char *name, Flags flags, Async *async) { return self(*this).info(name, (Impl::Flags)flags, meshAsync(async)); }
	bool Mesh::info(const String &name, Flags flags, Async *async) { return self(*this).info(name.get(), (Impl::Flags)flags, meshAsync(async)); }
	bool Mesh::info(Stream &stream, Flags flags, Async *async) { return self(*this).info(StreamImpl::ref(stream), (Impl::Flags)flags, meshAsync(async)); }
	// The forms without flags call the public overload with FlagNone instead of the
	// implementation, so flag casting and unwrapping stay in one place per source type.
	bool Mesh::info(const char *name, Async *async) { return info(name, FlagNone, async); }
	bool Mesh::info(const String &name, Async *async) { return info(name, FlagNone, async); }
	bool Mesh::info(Stream &stream, Async *async) { return info(stream, FlagNone, async); }
	bool Mesh::load(const char *name, Flags flags, Async *async) { return self(*this).load(name, (Impl::Flags)flags, meshAsync(async)); }
	bool Mesh::load(const String &name, Flags flags, Async *async) { return self(*this).load(name.get(), (Impl::Flags)flags, meshAsync(async)); }
	bool Mesh::load(Stream &stream, Flags flags, Async *async) { return self(*this).load(StreamImpl::ref(stream), (Impl::Flags)flags, meshAsync(async)); }
	bool Mesh::load(const char *name, Async *async) { return load(name, FlagNone, async); }
	bool Mesh::load(const String &name, Async *async) { return load(name, FlagNone, async); }
	bool Mesh::load(Stream &stream, Async *async) { return load(stream, FlagNone, async); }
	// Saving is const and takes no async argument, unlike info() and load(), so it offers no
	// handle through which progress could be reported.
	bool Mesh::save(const char *name, Flags flags) const { return self(*this).save(name, (Impl::Flags)flags); }
	bool Mesh::save(const String &name, Flags flags) const { return self(*this).save(name.get(), (Impl::Flags)flags); }
	bool Mesh::save(Stream &stream, Flags flags) const { return self(*this).save(StreamImpl::ref(stream), (Impl::Flags)flags); }

	void Mesh::setName(const char *name) { self(*this).setName(name); }
	String Mesh::getName() const { return StringImpl::NR(self(*this).getName()); }

	// The three axes are passed in the order front, right, up. The bool result comes from the
	// implementation and tells whether the combination was accepted, so callers should test it
	// before relying on getBasis().
	bool Mesh::setBasis(Axis front, Axis right, Axis up) { return self(*this).setBasis((Impl::Axis)front, (Impl::Axis)right, (Impl::Axis)up); }
	bool Mesh::setBasis(Basis basis) { return self(*this).setBasis((Impl::Basis)basis); }
	Mesh::Basis Mesh::getBasis() const { return (Basis)self(*this).getBasis(); }
	Mesh::Axis Mesh::getFrontAxis() const { return (Axis)self(*this).getFrontAxis(); }
	Mesh::Axis Mesh::getRightAxis() const { return (Axis)self(*this).getRightAxis(); }
	Mesh::Axis Mesh::getUpAxis() const { return (Axis)self(*this).getUpAxis(); }
	// The axis names are returned as the implementation's own pointers, with no copy made here, so
	// the caller must not free them. getBasisName() differs: it returns a String of its own.
	const char *Mesh::getFrontAxisName() const { return self(*this).getFrontAxisName(); }
	const char *Mesh::getRightAxisName() const { return self(*this).getRightAxisName(); }
	const char *Mesh::getUpAxisName() const { return self(*this).getUpAxisName(); }
	String Mesh::getBasisName() const { return copy_string(self(*this).getBasisName()); }

	/*
	 */
	void Mesh::clearNodes() { self(*this).clearNodes(); }
	void Mesh::reserveNodes(uint32_t num_nodes) { self(*this).reserveNodes(num_nodes); }
	// The guard is a named local so that it outlives the call: the return value is computed first,
	// and only then is the guard destroyed. Writing it as a temporary in a statement of its own
	// would end it before addNode() runs.
	uint32_t Mesh::addNode(MeshNode &node, bool check) {
		MeshTaken<MeshNode> taken(node);
		return self(*this).addNode(taken.object, check);
	}
	// The removal runs while the arguments are evaluated, so meshGiveBack() already has its
	// outcome along with the handle. Its return value is what the caller sees.
	bool Mesh::removeNode(MeshNode &node) { return meshGiveBack(node, self(*this).removeNode(meshPL(node))); }
	uint32_t Mesh::findNode(const MeshNode &node) const { return self(*this).findNode(meshPL(node)); }
	uint32_t Mesh::findNode(const char *name) const { return self(*this).findNode(name); }
	uint32_t Mesh::getNumNodes() const { return self(*this).getNumNodes(); }
	// The const form uses copyConstArray() and returns a const array, while the one below uses
	// copyArray(), so a const mesh hands out its nodes under a const type.
	const Array<MeshNode> Mesh::getNodes() const { return copyConstArray<MeshNode>(self(*this).getNodes()); }
	Array<MeshNode> Mesh::getNodes() { return copyArray<MeshNode>(self(*this).getNodes()); }
	// The cast fixes the argument as a pointer to const, so the choice of NR overload does not
	// depend on whether the implementation's getter returns a const pointer. The geometry and
	// animation getters follow the same pattern.
	const MeshNode Mesh::getNode(uint32_t index) const { return Norvane::MeshNodeImpl::NR(static_cast<const Pelk::MeshNode*>(self(*this).getNode(index))); }
	MeshNode Mesh::getNode(uint32_t index) { return Norvane::MeshNodeImpl::NR(self(*this).getNode(index)); }

	void Mesh::createLocalTransforms(const Matrix4x3d &itransform) { self(*this).createLocalTransforms(PL(itransform)); }
	void Mesh::createGlobalTransforms(const Matrix4x3d &transform) { self(*this).createGlobalTransforms(PL(transform)); }

	/*
	 */
	void Mesh::clearGeometries() { self(*this).clearGeometries(); }
	void Mesh::reserveGeometries(uint32_t num_geometries) { self(*this).reserveGeometries(num_geometries); }
	// The null pointer fills the node parameter: this form adds a geometry without naming a node,
	// and the next overload supplies one.
	uint32_t Mesh::addGeometry(MeshGeometry &geometry, bool check) {
		MeshTaken<MeshGeometry> taken(geometry);
		return self(*this).addGeometry(taken.object, nullptr, check);
	}
	uint32_t Mesh::addGeometry(MeshGeometry &geometry, MeshNode &node, bool check) {
		// The mesh is resolved before either guard is built, so taking the children cannot affect
		// that step. The guards end in reverse order after the call returns, the geometry first
		// and the node second.
		Impl &mesh = self(*this);
		MeshTaken<MeshNode> taken_node(node);
		MeshTaken<MeshGeometry> taken(geometry);
		return mesh.addGeometry(taken.object, taken_node.object, check);
	}
	bool Mesh::removeGeometry(MeshGeometry &geometry) { return meshGiveBack(geometry, self(*this).removeGeometry(meshPL(geometry))); }
	bool Mesh::replaceGeometry(MeshGeometry &old_geometry, MeshGeometry &geometry) {
		Impl &mesh = self(*this);
		// The old pointer is read before the new geometry is taken. If both arguments are the same
		// handle, this order still reads the pointer as it was before the guard touched the
		// handle.
		Pelk::MeshGeometry *old = meshPL(old_geometry);
		MeshTaken<MeshGeometry> taken(geometry);
		// Three steps happen in a fixed order: the mesh swaps the geometries, meshGiveBack()
		// treats the old handle according to the result, and the guard of the new geometry ends
		// last. replaceAnimation() relies on the same order.
		return meshGiveBack(old_geometry, mesh.replaceGeometry(old, taken.object));
	}
	uint32_t Mesh::findGeometry(const MeshGeometry &geometry) const { return self(*this).findGeometry(meshPL(geometry)); }
	uint32_t Mesh::findGeometry(const char *name) const { return self(*this).findGeometry(name); }
	uint32_t Mesh::getNumGeometries() const { return self(*this).getNumGeometries(); }
	const Array<MeshGeometry> Mesh::getGeometries() const { return copyConstArray<MeshGeometry>(self(*this).getGeometries()); }
	Array<MeshGeometry> Mesh::getGeometries() { return copyArray<MeshGeometry>(self(*this).getGeometries()); }
	const MeshGeometry Mesh::getGeometry(uint32_t index) const { return Norvane::MeshGeometryImpl::NR(static_cast<const Pelk::MeshGeometry*>(self(*this).getGeometry(index))); }
	MeshGeometry Mesh::getGeometry(uint32_t index) { return Norvane::MeshGeometryImpl::NR(self(*this).getGeometry(index)); }

	// The type crosses the layers by its number, so the public and implementation enumerations of
	// index types must keep equal values. The attribute query below has the same requirement.
	bool Mesh::hasGeometryIndices(MeshIndices::Type type) const { return self(*this).hasGeometryIndices((Pelk::MeshIndices::Type)type); }
	bool Mesh::hasGeometryAttribute(MeshAttribute::Type type) const { return self(*this).hasGeometryAttribute((Pelk::MeshAttribute::Type)type); }
	size_t Mesh::getNumGeometryPositions() const { return self(*this).getNumGeometryPositions(); }
	size_t Mesh::getNumGeometryPrimitives() const { return self(*this).getNumGeometryPrimitives(); }

	/*
	 */
	void Mesh::clearAnimations() { self(*this).clearAnimations(); }
	void Mesh::reserveAnimations(uint32_t num_animations) { self(*this).reserveAnimations(num_animations); }
	uint32_t Mesh::addAnimation(MeshAnimation &animation, bool check) {
		MeshTaken<MeshAnimation> taken(animation);
		return self(*this).addAnimation(taken.object, check);
	}
	bool Mesh::removeAnimation(MeshAnimation &animation) { return meshGiveBack(animation, self(*this).removeAnimation(meshPL(animation))); }
	bool Mesh::replaceAnimation(MeshAnimation &old_animation, MeshAnimation &animation) {
		Impl &mesh = self(*this);
		// As in replaceGeometry(), the outgoing object is resolved first, since the guard on the
		// next line may work on the very same handle.
		Pelk::MeshAnimation *old = meshPL(old_animation);
		MeshTaken<MeshAnimation> taken(animation);
		return meshGiveBack(old_animation, mesh.replaceAnimation(old, taken.object));
	}
	uint32_t Mesh::findAnimation(const MeshAnimation &animation) const { return self(*this).findAnimation(meshPL(animation)); }
	uint32_t Mesh::findAnimation(const char *name) const { return self(*this).findAnimation(name); }
	uint32_t Mesh::getNumAnimations() const { return self(*this).getNumAnimations(); }
	const Array<MeshAnimation> Mesh::getAnimations() const { return copyConstArray<MeshAnimation>(self(*this).getAnimations()); }
	Array<MeshAnimation> Mesh::getAnimations() { return copyArray<MeshAnimation>(self(*this).getAnimations()); }
	const MeshAnimation Mesh::getAnimation(uint32_t index) const { return Norvane::MeshAnimationImpl::NR(static_cast<const Pelk::MeshAnimation*>(self(*this).getAnimation(index))); }
	MeshAnimation Mesh::getAnimation(uint32_t index) { return Norvane::MeshAnimationImpl::NR(self(*this).getAnimation(index)); }

	// Bounds are returned by value after conversion, so a box the caller keeps does not follow
	// later changes to the mesh. The overloads narrow the query to one node or one geometry.
	BoundBoxd Mesh::getBoundBox() const { return meshValue<BoundBoxd>(self(*this).getBoundBox()); }
	BoundBoxd Mesh::getBoundBox(const MeshNode &node) const { return meshValue<BoundBoxd>(self(*this).getBoundBox(meshPL(node))); }
	BoundBoxd Mesh::getBoundBox(const MeshGeometry &geometry) const { return meshValue<BoundBoxd>(self(*this).getBoundBox(meshPL(geometry))); }

	/*
	 */
	bool Mesh::createBounds(bool force, Async *async) { return self(*this).createBounds(force, meshAsync(async)); }
	// A separate overload is needed because a pointer converts implicitly to bool: without it,
	// createBounds(async) would bind the pointer to force and lose the async object.
	bool Mesh::createBounds(Async *async) { return self(*this).createBounds(false, meshAsync(async)); }
	// When the caller gives no angle, -1.0f is passed in its place. The four createBasis() forms
	// and the four createNormals() forms use this same value, so a change to it must be made in
	// all of them.
	bool Mesh::createBasis(bool force, Async *async) { return self(*this).createBasis(-1.0f, force, meshAsync(async)); }
	bool Mesh::createBasis(float32_t angle, bool force, Async *async) { return self(*this).createBasis(angle, force, meshAsync(async)); }
	bool Mesh::createBasis(Async *async) { return self(*this).createBasis(-1.0f, false, meshAsync(async)); }
	bool Mesh::createBasis(float32_t angle, Async *async) { return self(*this).createBasis(angle, false, meshAsync(async)); }
	bool Mesh::createNormals(bool force, Async *async) { return self(*this).createNormals(-1.0f, force, meshAsync(async)); }
	bool Mesh::createNormals(float32_t angle, bool force, Async *async) { return self(*this).createNormals(angle, force, meshAsync(async)); }
	bool Mesh::createNormals(Async *async) { return self(*this).createNormals(-1.0f, false, meshAsync(async)); }
	bool Mesh::createNormals(float32_t angle, Async *async) { return self(*this).createNormals(angle, false, meshAsync(async)); }
	bool Mesh::createTangents(bool force, Async *async) { return self(*this).createTangents(force, meshAsync(async)); }
	bool Mesh::createTangents(Async *async) { return self(*this).createTangents(false, meshAsync(async)); }
	// The limits go through unchanged and are not tested here. The shorter form below differs only
	// in passing false for force.
	bool Mesh::createIslands(uint32_t max_attributes, uint32_t max_primitives, bool force, Async *async) { return self(*this).createIslands(max_attributes, max_primitives, force, meshAsync(async)); }
	bool Mesh::createIslands(uint32_t max_attributes, uint32_t max_primitives, Async *async) { return self(*this).createIslands(max_attributes, max_primitives, false, meshAsync(async)); }
	bool Mesh::optimizeIndices(uint32_t cache, bool transparent, Async *async) { return self(*this).optimizeIndices(cache, transparent, meshAsync(async)); }
	bool Mesh::optimizeIndices(uint32_t cache, Async *async) { return self(*this).optimizeIndices(cache, false, meshAsync(async)); }
	// With neither a cache size nor a transparency choice, the call goes to the implementation's
	// own short overload, which settles both. The form above, in contrast, keeps the caller's
	// cache and passes false for transparent.
	bool Mesh::optimizeIndices(Async *async) { return self(*this).optimizeIndices(meshAsync(async)); }
	bool Mesh::optimizeAttributes(Async *async) { return self(*this).optimizeAttributes(meshAsync(async)); }
	void Mesh::optimizeMaterials() { self(*this).optimizeMaterials(); }
	void Mesh::optimizeAnimations(float32_t threshold) { self(*this).optimizeAnimations(threshold); }
	bool Mesh::optimizeWinding(bool counterwise) { return self(*this).optimizeWinding(counterwise); }
	void Mesh::optimizeGeometries(float32_t threshold, uint32_t depth) { self(*this).optimizeGeometries(threshold, depth); }
	bool Mesh::optimizeOrder() { return self(*this).optimizeOrder(); }
	void Mesh::mergeGeometries() { self(*this).mergeGeometries(); }
	bool Mesh::packAttributes(bool remove) { return self(*this).packAttributes(remove); }
	bool Mesh::unpackAttributes(bool remove) { return self(*this).unpackAttributes(remove); }

	bool Mesh::setTransform(const Vector3d &scale) { return self(*this).setTransform(PL(scale)); }
	size_t Mesh::getMemory() const { return self(*this).getMemory(); }

	/*
	 */
	using StreamAdapter = MeshStream::MeshStreamImpl;
	// The adapter is built in place inside the stream object, so it must fit: three pointers are
	// 24 bytes on a 64-bit platform. A new adapter field that exceeds this stops the build here
	// instead of overwriting whatever follows the reserved words.
	static_assert(sizeof(StreamAdapter) <= 3 * sizeof(void*) && alignof(StreamAdapter) <= alignof(void*), "MeshStreamImpl: the adapter fits the reserved words");

	// The adapter receives this while the base part is still under construction, so the part of a
	// derived class does not exist yet. Adapter constructors may store the pointer but must not
	// expect overrides to answer through it.
	MeshStream::MeshStream(Flags flags, const char *name, uint32_t magic) {
		new(reserved) StreamAdapter(this, (Pelk::MeshStream::Flags)flags, name, magic);
	}
	MeshStream::MeshStream(Flags flags, const std::initializer_list<const char*> &names, uint32_t magic) {
		new(reserved) StreamAdapter(this, (Pelk::MeshStream::Flags)flags, names, magic);
	}
	// Takes several names and several magic numbers for one stream; the two forms above tie a
	// single magic to one name or to a list of names.
	MeshStream::MeshStream(Flags flags, const std::initializer_list<const char*> &names, const std::initializer_list<uint32_t> &magics) {
		new(reserved) StreamAdapter(this, (Pelk::MeshStream::Flags)flags, names, magics);
	}
	// An object made with placement new is not destroyed automatically, hence the explicit call.
	// By this point the derived part of the stream is already gone, so the adapter's destructor
	// must not call back into it.
	MeshStream::~MeshStream() { StreamAdapter::get(*this).~StreamAdapter(); }

	const char *MeshStream::getClassName() const { return "MeshStream"; }
	const char *MeshStream::getClassNamePtr() { return "MeshStream"; }
	// A stream that does not supply its own answer reports an unknown basis, and the adapter
	// passes that on to the library.
	Mesh::Basis MeshStream::getBasis() const { return Mesh::BasisUnknown; }

	// Default body for a stream without its own info(): it touches neither the stream nor the
	// mesh, logs an error and returns false, so the caller sees a failed operation. load() and
	// save() behave alike.
	bool MeshStream::info(Stream &, Mesh &, Mesh::Flags, Async *) {
		Pelk::Log::printf(Pelk::Log::Error, "MeshStream::info(): is called\n");
		return false;
	}
	bool MeshStream::load(Stream &, Mesh &, Mesh::Flags, Async *) {
		Pelk::Log::printf(Pelk::Log::Error, "MeshStream::load(): is called\n");
		return false;
	}
	bool MeshStream::save(Stream &, const Mesh &, Mesh::Flags) {
		Pelk::Log::printf(Pelk::Log::Error, "MeshStream::save(): is called\n");
		return false;
	}

	bool MeshStream::check(const String &name, uint32_t magic) { return Pelk::MeshStream::check(StringImpl::PL(name), magic); }
	bool MeshStream::findFile(const String &model, const String &name, String &path, Log::Level level) {
		Pelk::String found;
		// Only FileFound counts as success; every other result becomes false. The search writes to
		// a local string, so path may be the same object as model or name without disturbing the
		// search.
		bool ret = (Pelk::MeshStream::findFile(StringImpl::PL(model), StringImpl::PL(name), found, (Pelk::Log::Level)level) == Pelk::MeshStream::FileFound);
		// On failure path is replaced by an empty string, so a value left over from an earlier
		// call cannot be mistaken for a match.
		path = (ret) ? copy_string(found) : String();
		return ret;
	}
	String MeshStream::getLoadFormats() { return copy_string(Pelk::MeshStream::getLoadFormats()); }
	String MeshStream::getSaveFormats() { return copy_string(Pelk::MeshStream::getSaveFormats()); }

	// handles over the registry's arguments, released on return
	Pelk::Mesh::Basis StreamAdapter::getBasis() const { return (Pelk::Mesh::Basis)mesh_stream->getBasis(); }
	// The handles wrap the addresses of the arguments, so whatever the public method reads or sets
	// through them concerns the caller's own stream and mesh. Flags are cast back to the public
	// type by value.
	bool StreamAdapter::info(Pelk::Stream &stream, Pelk::Mesh &mesh, Pelk::Mesh::Flags flags, Pelk::Async *async) {
		Stream s = StreamImpl::NR(&stream);
		Mesh m = Norvane::MeshImpl::NR(&mesh);
		Async a = AsyncImpl::NR(async);
		// The local Async exists even when none was given, so its address alone would never be
		// null. Testing the original pointer keeps "no async" visible to the public method as
		// nullptr.
		return mesh_stream->info(s, m, (Mesh::Flags)flags, (async) ? &a : nullptr);
	}
	bool StreamAdapter::load(Pelk::Stream &stream, Pelk::Mesh &mesh, Pelk::Mesh::Flags flags, Pelk::Async *async) {
		Stream s = StreamImpl::NR(&stream);
		Mesh m = Norvane::MeshImpl::NR(&mesh);
		Async a = AsyncImpl::NR(async);
		return mesh_stream->load(s, m, (Mesh::Flags)flags, (async) ? &a : nullptr);
	}
	bool StreamAdapter::save(Pelk::Stream &stream, const Pelk::Mesh &mesh, Pelk::Mesh::Flags flags) {
		Stream s = StreamImpl::NR(&stream);
		// The handle is const like the mesh it wraps, which makes the public save() work through
		// the const interface only.
		const Mesh m = Norvane::MeshImpl::NR(&mesh);
		return mesh_stream->save(s, m, (Mesh::Flags)flags);
	}

} // namespace Norvane
