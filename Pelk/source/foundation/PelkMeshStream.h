// Base of the mesh file formats and their registry. A format is one global
// object of a derived class: its base constructor registers it under its file
// extensions and magic numbers, and its destructor removes it again. Formats
// without instance() share the registered object between concurrent loads
// and keep no state in it.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkLog.h>

#include "PelkMesh.h"

namespace Pelk {

	class Async;
	class Stream;

	class MeshStream {

		public:

			enum Flags : uint32_t {
				FlagNone = 0,
				FlagLoad = 1 << 0,
				FlagSave = 1 << 1,
				FlagLoadSave = FlagLoad | FlagSave,
			};

			/// The built-in formats, in registration order.
			enum Format : uint32_t {
				Format3DS = 0,
				FormatDAE,
				FormatFBX7,
				FormatFLT,
				FormatGLTF,
				FormatLWO,
				FormatMESH,
				FormatOBJ,
				FormatPLY,
				FormatSTL,
				FormatUSD,
				NumFormats,
			};

			/// What a built-in format registers and declares.
			struct FormatInfo {
				const char *class_name;
				const char *names[4];
				uint32_t magics[2];
				Flags flags;
				Mesh::Basis basis;
				/// instance() returns a new object per call
				bool instance;
			};

			/// Registers nothing, FlagNone: the form of per-call instances.
			MeshStream();
			/// Registers name (none when null) and magic (none when 0).
			MeshStream(Flags flags, const char *name, uint32_t magic = 0);
			MeshStream(Flags flags, const InitializerList<const char*> &names, uint32_t magic = 0);
			MeshStream(Flags flags, const InitializerList<const char*> &names, const InitializerList<uint32_t> &magics);
			/// Registers the names and magics of a built-in format.
			explicit MeshStream(Format format);
			virtual ~MeshStream();

			MeshStream(const MeshStream&) = delete;
			MeshStream &operator=(const MeshStream&) = delete;

			/// An object for one call (deleted by the caller), or null to use the registered object.
			virtual MeshStream *instance() const;
			/// The basis the format writes; BasisUnknown saves the mesh as it is.
			virtual Mesh::Basis getBasis() const;

			virtual bool info(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async);
			virtual bool load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async);
			virtual bool save(Stream &stream, const Mesh &mesh, Mesh::Flags flags);

			Flags getFlags() const { return flags; }

			static const FormatInfo &getFormatInfo(Format format);

			/// The format for a file name (by its lower-cased extension, or the
			/// whole name without one) or else a little-endian magic.
			static MeshStream *get(const String &name, uint32_t magic);
			/// Whether a format that loads is registered for the name or, for an empty name, the magic.
			static bool check(const String &name, uint32_t magic);

			/// Registered extensions, each behind a dot, in ascending order.
			static String getLoadFormats();
			static String getSaveFormats();

			// files named inside models (textures, buffers, material libraries)

			enum FileStatus : uint32_t {
				/// path is the file to read
				FileFound = 0,
				/// outside the model's directory: path is the decoded name, to be kept, never read
				FileOutside,
				/// refused or missing: path is the decoded name
				FileRefused,
			};

			/// Decodes the len bytes of name (the "%XY" escapes) and resolves them
			/// against the directory of the model file. Names whose ".." steps
			/// leave that directory, and files whose real path (links resolved)
			/// is not below its real path, are outside (one Warning line); names with NUL
			/// bytes or a URI scheme and files that are no regular file or archive
			/// entry are refused (one line at level, Error unless said otherwise:
			/// a missing texture is only a Warning).
			static FileStatus findFile(const String &model, const char *name, size_t len, String &path, Log::Level level = Log::Error);
			static FileStatus findFile(const String &model, const String &name, String &path, Log::Level level = Log::Error) { return findFile(model, name.get(), name.size(), path, level); }
			/// Whether the ".." steps of a relative name ever climb above its start.
			static bool isOutside(const String &name);
			/// Whether the real path of a file (links resolved) lies below the real
			/// path of the directory (empty: the working directory), so that a
			/// link inside it leads nowhere outside. True for a name without a
			/// real path: only a source callback knows it, by its text.
			static bool isBelow(const String &directory, const String &file);
			/// The whole content of a found file, never more than its size.
			static bool readFile(const String &model, const String &name, Array<uint8_t> &data, String &path, Log::Level level = Log::Error);

		private:

			void register_name(const char *name);
			void register_magic(uint32_t magic);

			Flags flags = FlagNone;
	};

} // namespace Pelk
