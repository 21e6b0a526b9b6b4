// Mesh documents of the public interface: the Mesh handle, and the
// MeshStream base through which an application adds a mesh file format of
// its own.
#pragma once

#include <initializer_list>

#include <core/NorvaneAsync.h>
#include <core/NorvaneHandle.h>
#include <core/NorvaneStream.h>
#include <core/NorvaneString.h>

namespace Norvane {

	/// Mesh document: scene nodes, geometries and animations.
	class NORVANE_API Mesh {
		NORVANE_HANDLE(Mesh)
	public:

		enum Axis : uint32_t {
			AxisUnknown = 0,
			AxisPX,
			AxisPY,
			AxisPZ,
			AxisNX,
			AxisNY,
			AxisNZ,
			NumAxes,
		};

		/// front, right and up axes
		enum Basis : uint32_t {
			BasisUnknown = 0,
			BasisXUpRight,
			BasisYUpRight,
			BasisZUpRight,
			BasisXUpLeft,
			BasisYUpLeft,
			BasisZUpLeft,
			BasisZUpMaya,
			NumBases,
		};

		/// loading and saving options, interpreted by each format
		enum Flags : uint32_t {
			FlagNone = 0,
			FlagEmbed = 1 << 0,
			Flag32Bit = 1 << 1,
			NumFlags = 2,
		};
	};

	/// Base of mesh file formats added by the application. The constructor
	/// registers the object in the library's format registry under its file
	/// extensions and its little-endian 32-bit magics, and its destructor
	/// removes it. The registered object serves every call: a format keeps
	/// no state of its own across calls. It overrides the operations it supports.
	class NORVANE_API MeshStream {
	public:
		enum Flags : uint32_t {
			FlagNone = 0,
			FlagLoad = 1 << 0,
			FlagSave = 1 << 1,
			FlagLoadSave = FlagLoad | FlagSave,
		};

		MeshStream(Flags flags, const char *name, uint32_t magic = 0);
		MeshStream(Flags flags, const std::initializer_list<const char*> &names, uint32_t magic = 0);
		MeshStream(Flags flags, const std::initializer_list<const char*> &names, const std::initializer_list<uint32_t> &magics);
		virtual ~MeshStream();

		MeshStream(const MeshStream&) = delete;
		MeshStream &operator=(const MeshStream&) = delete;

		virtual const char *getClassName() const;
		/// The basis the format writes; saves convert a copy of the mesh to it.
		virtual Mesh::Basis getBasis() const;

		/// The base forms log "MeshStream::info(): is called" and the like and fail.
		virtual bool info(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async);
		virtual bool load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async);
		virtual bool save(Stream &stream, const Mesh &mesh, Mesh::Flags flags);

		/// Whether a format that loads is registered for the name or, for an empty name, the magic.
		static bool check(const String &name, uint32_t magic = 0);
		/// Registered extensions, each behind a dot, in ascending order.
		static String getLoadFormats();
		static String getSaveFormats();
		static const char *getClassNamePtr();

		/// library side of the reserved words
		struct MeshStreamImpl;

	private:
		friend struct MeshStreamImpl;
		alignas(void*) unsigned char reserved[3 * sizeof(void*)];
	};

} // namespace Norvane
