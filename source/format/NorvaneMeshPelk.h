// Records and converters of the public mesh classes and MeshStream, and the
// ownership moves of the operations that hand objects to a container.
#pragma once

#include <format/NorvaneMesh.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>
#include <foundation/PelkMeshStream.h>
#include <foundation/PelkMeshTransform.h>

#include <bit>

#include <core/NorvaneAsyncPelk.h>
#include <core/NorvaneHandlePelk.h>
#include <core/NorvaneStringPelk.h>

namespace Norvane {

	// every handle creates its object of the default construction on first
	// use; clonePtr and NR(const Pelk::X&) make a copy through the copy
	// constructor (deep for the mesh; no geometry or node links for the
	// index buffers, attributes and joints)
	#define NORVANE_MESH_RECORD(CLASS) \
		struct CLASS::CLASS##Impl : HandleImpl<CLASS, Pelk::CLASS> { \
			static constexpr bool Copyable = true; \
		}; \
		struct CLASS##Impl : HandleWrapper<CLASS> { };

	NORVANE_MESH_RECORD(Mesh)
	NORVANE_MESH_RECORD(MeshNode)
	NORVANE_MESH_RECORD(MeshAttachment)
	NORVANE_MESH_RECORD(MeshAnimation)
	NORVANE_MESH_RECORD(MeshTransform)
	NORVANE_MESH_RECORD(MeshGeometry)
	NORVANE_MESH_RECORD(MeshIndices)
	NORVANE_MESH_RECORD(MeshAttribute)
	NORVANE_MESH_RECORD(MeshJoint)
	NORVANE_MESH_RECORD(MeshMaterial)

	#undef NORVANE_MESH_RECORD

	/// Whether a container holds the object, so that it is not the handle's to delete.
	inline bool meshContained(const Pelk::MeshNode &node) { return (node.getMesh() || node.getParent()); }
	inline bool meshContained(const Pelk::MeshGeometry &geometry) { return (geometry.getMesh() || geometry.getParent0() || geometry.getParent1()); }
	inline bool meshContained(const Pelk::MeshAnimation &animation) { return (animation.getMesh() != nullptr); }
	inline bool meshContained(const Pelk::MeshAttachment &attachment) { return (attachment.getNode() != nullptr); }
	inline bool meshContained(const Pelk::MeshIndices &indices) { return (indices.getGeometry() != nullptr); }
	inline bool meshContained(const Pelk::MeshAttribute &attribute) { return (attribute.getGeometry() != nullptr); }
	inline bool meshContained(const Pelk::MeshJoint &joint) { return (joint.getGeometry() != nullptr); }
	inline bool meshContained(const Pelk::MeshMaterial &material) { return (material.getGeometry() != nullptr); }

	/// An object that an operation hands to a container. Its handle's group
	/// stops owning it before the call; when the call leaves it in no
	/// container (a refused add), a group that owned it keeps it, so that
	/// the object is neither lost nor deleted twice.
	template <class Public> struct MeshTaken {
		using Type = typename HandleWrapper<Public>::Type;

		/// A handle argument, created when it is creatable; null for no object.
		explicit MeshTaken(Public &handle) : MeshTaken(handle, HandleWrapper<Public>::get(handle)) { }
		/// The operation's own object.
		MeshTaken(Public &handle, Type *object) : record(HandleWrapper<Public>::record(handle)), object(object) {
			owner = record.isOwner();
			record.setOwner(false);
		}
		~MeshTaken() {
			if(owner && object && record.ptr == object && !meshContained(*object)) record.setOwner(true);
		}

		MeshTaken(const MeshTaken&) = delete;
		MeshTaken &operator=(const MeshTaken&) = delete;

		typename HandleWrapper<Public>::Record &record;
		Type *object;
		bool owner;
	};

	/// Ownership after a removal (the argument's group owns its object again
	/// when done) or a replacement (the old object's group owns it again; the
	/// new one was taken). An object that another container still holds (a
	/// child node removed from its parent stays in its mesh) is not given
	/// back, so that it is not deleted twice.
	template <class Public> inline bool meshGiveBack(Public &handle, bool done) {
		auto &record = HandleWrapper<Public>::record(handle);
		if(done && record.ptr && !meshContained(*record.ptr)) record.setOwner(true);
		return done;
	}

	/// The implementation form of a handle argument passed by modifiable
	/// reference (created when creatable) or by constant reference.
	template <class Public> inline auto *meshPL(Public &handle) { return HandleWrapper<Public>::get(handle); }
	template <class Public> inline auto *meshPL(const Public &handle) { return HandleWrapper<Public>::get(handle); }

	/// The implementation form of a pool argument: null for no pool or a
	/// pool handle that is not valid (the work then runs on the calling thread).
	inline Pelk::Async *meshAsync(Async *async) { return AsyncImpl::PL(async); }

	/// Math values cross the layers by their bits: both layers share each layout.
	template <class To, class From> inline To meshValue(const From &value) {
		static_assert(sizeof(To) == sizeof(From) && alignof(To) == alignof(From), "meshValue(): layouts differ");
		return std::bit_cast<To>(value);
	}
	template <class To, class From> inline const To &meshRef(const From &value) {
		static_assert(sizeof(To) == sizeof(From) && alignof(To) == alignof(From), "meshRef(): layouts differ");
		return *reinterpret_cast<const To*>(&value);
	}

	/// The implementation format a public format registers: it calls the
	/// public object's operations with handles over the registry's arguments.
	struct MeshStream::MeshStreamImpl : public Pelk::MeshStream {
		template <class... Args> MeshStreamImpl(Norvane::MeshStream *mesh_stream, Args... args) : Pelk::MeshStream(args...), mesh_stream(mesh_stream) {}

		Pelk::Mesh::Basis getBasis() const override;
		bool info(Pelk::Stream &stream, Pelk::Mesh &mesh, Pelk::Mesh::Flags flags, Pelk::Async *async) override;
		bool load(Pelk::Stream &stream, Pelk::Mesh &mesh, Pelk::Mesh::Flags flags, Pelk::Async *async) override;
		bool save(Pelk::Stream &stream, const Pelk::Mesh &mesh, Pelk::Mesh::Flags flags) override;

		static MeshStreamImpl &get(Norvane::MeshStream &s) { return *std::launder(reinterpret_cast<MeshStreamImpl*>(s.reserved)); }

		Norvane::MeshStream *mesh_stream;
	};

} // namespace Norvane
