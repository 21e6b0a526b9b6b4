// Shader: a handle to a shader object made by a Device, which compiles its
// stage from shader text (with the library's preprocessor), from GLSL through
// the library's compiler, or from SPIR-V. The static operations reach the
// process-wide macros, include texts, shader cache and preprocessor.
//
// ShaderCompiler: a shader object of no platform. It keeps the SPIR-V of its
// last compile and writes it out for a platform, as SPIR-V or as source text,
// without a device:
//
//     Norvane::ShaderCompiler compiler;
//     if(compiler.createGLSL(Shader::TypeCompute, source)) String cuda = compiler.getSource(PlatformCU);
#pragma once

#include <core/NorvaneArray.h>
#include <core/NorvaneHandle.h>
#include <core/NorvaneStream.h>
#include <core/NorvaneString.h>

#include "NorvanePlatform.h"

namespace Norvane {

	class NORVANE_API Shader {
		NORVANE_HANDLE_VIRTUAL(Shader)

		enum Type : uint32_t {
			TypeUnknown = 0,
			TypeVertex,
			TypeControl,
			TypeEvaluate,
			TypeGeometry,
			TypeFragment,
			TypeCompute,
			TypeTask,
			TypeMesh,
			TypeRayGen,
			TypeRayMiss,
			TypeClosest,
			TypeFirstHit,
			TypeIntersection,
			TypeCallable,
			NumTypes,
		};

		enum Mask : uint32_t {
			MaskNone = 0,
			MaskVertex = 1u << TypeVertex,
			MaskControl = 1u << TypeControl,
			MaskEvaluate = 1u << TypeEvaluate,
			MaskGeometry = 1u << TypeGeometry,
			MaskFragment = 1u << TypeFragment,
			MaskCompute = 1u << TypeCompute,
			MaskTask = 1u << TypeTask,
			MaskMesh = 1u << TypeMesh,
			MaskRayGen = 1u << TypeRayGen,
			MaskRayMiss = 1u << TypeRayMiss,
			MaskClosest = 1u << TypeClosest,
			MaskFirstHit = 1u << TypeFirstHit,
			MaskIntersection = 1u << TypeIntersection,
			MaskCallable = 1u << TypeCallable,
			MaskVertexFragment = MaskVertex | MaskFragment,
			MaskGraphics = MaskVertex | MaskControl | MaskEvaluate | MaskGeometry | MaskFragment,
			MaskTracing = MaskRayGen | MaskRayMiss | MaskClosest | MaskFirstHit | MaskIntersection | MaskCallable,
			MaskAll = ((1u << NumTypes) - 1) & ~1u,
		};

		Platform getPlatform() const;
		const char *getPlatformName() const;
		uint32_t getIndex() const;

		void clear();
		bool isCreated() const;
		bool saveState(Stream &stream) const;

		// stage and names of the last compile

		Type getType() const;
		const char *getTypeName() const;
		static const char *getTypeName(Type type);

		bool isVertex() const { return (getType() == TypeVertex); }
		bool isControl() const { return (getType() == TypeControl); }
		bool isEvaluate() const { return (getType() == TypeEvaluate); }
		bool isGeometry() const { return (getType() == TypeGeometry); }
		bool isFragment() const { return (getType() == TypeFragment); }
		bool isCompute() const { return (getType() == TypeCompute); }
		bool isTask() const { return (getType() == TypeTask); }
		bool isMesh() const { return (getType() == TypeMesh); }
		bool isRayGen() const { return (getType() == TypeRayGen); }
		bool isRayMiss() const { return (getType() == TypeRayMiss); }
		bool isClosest() const { return (getType() == TypeClosest); }
		bool isFirstHit() const { return (getType() == TypeFirstHit); }
		bool isIntersection() const { return (getType() == TypeIntersection); }
		bool isCallable() const { return (getType() == TypeCallable); }
		/// Stages of MaskGraphics.
		bool isGraphicsType() const { return ((MaskGraphics >> getType()) & 1u); }
		/// The two tessellation stages.
		bool isTessellationType() const { return (getType() == TypeControl || getType() == TypeEvaluate); }
		/// Stages of MaskTracing.
		bool isTracingType() const { return ((MaskTracing >> getType()) & 1u); }
		/// The task and mesh stages.
		bool isMeshType() const { return (getType() == TypeTask || getType() == TypeMesh); }

		String getName() const;
		String getMacros() const;

		// binding offsets added by the back end, and stage sizes

		void setSamplerOffset(int32_t offset);
		void setTextureOffset(int32_t offset);
		void setSurfaceOffset(int32_t offset);
		void setUniformOffset(int32_t offset);
		void setStorageOffset(int32_t offset);
		void setTracingOffset(int32_t offset);
		void setTexelOffset(int32_t offset);
		void setTableOffset(int32_t offset);
		int32_t getSamplerOffset() const;
		int32_t getTextureOffset() const;
		int32_t getSurfaceOffset() const;
		int32_t getUniformOffset() const;
		int32_t getStorageOffset() const;
		int32_t getTracingOffset() const;
		int32_t getTexelOffset() const;
		int32_t getTableOffset() const;

		void setPatchSize(uint32_t size);
		void setInputSize(uint32_t size);
		void setOutputSize(uint32_t size);
		uint32_t getPatchSize() const;
		uint32_t getInputSize() const;
		uint32_t getOutputSize() const;

		// compiling: a file or a text, with a macro list ("A=1;B") and include
		// name and text pairs; the variadic forms format the macro list

		bool load(Type type, const char *name, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		bool create(Type type, const char *src, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		bool loadGLSL(Type type, const char *name, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		bool createGLSL(Type type, const char *src, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		bool load(Type type, const char *name, const char *format = nullptr, ...) __attribute__((format(printf, 4, 5)));
		bool create(Type type, const char *src, const char *format = nullptr, ...) __attribute__((format(printf, 4, 5)));
		bool loadGLSL(Type type, const char *name, const char *format = nullptr, ...) __attribute__((format(printf, 4, 5)));
		bool createGLSL(Type type, const char *src, const char *format = nullptr, ...) __attribute__((format(printf, 4, 5)));

		bool loadSPIRV(Type type, const char *name);
		bool createSPIRV(Type type, const Array<uint32_t> &words);

		// the cache of the back ends' compiled shaders

		static bool hasCache();
		static bool setCache(const char *name);
		static bool loadCache(const String &key, Stream &stream);
		static bool saveCache(const String &key, Stream &stream);
		static void clearCache();

		// global macros (set them before shaders compile)

		static bool isMacro(const char *name);
		static bool setMacro(const char *name, int32_t value);
		/// Decimal with a "u" suffix.
		static bool setMacro(const char *name, uint32_t value);
		static bool setMacro(const char *name, const char *value = "");
		static bool setMacros(const char *text);
		static bool removeMacro(const char *name);
		static void clearMacros();

		// process-wide include texts

		static bool isInclude(const char *name);
		static bool setInclude(const char *name, const String &text);
		static bool removeInclude(const char *name);
		static void clearIncludes();

		// text preprocessing without a shader: "" on failure

		static String preprocessor(const char *src, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		static String preprocessor(const char *src, const char *format = nullptr, ...) __attribute__((format(printf, 2, 3)));
	};

	class NORVANE_API ShaderCompiler : public Shader {
		NORVANE_HANDLE_DERIVED(ShaderCompiler, 3)

		enum Flags : uint32_t {
			FlagNone = 0,
			FlagMSLIndirect = 1 << 0,
		};

		/// A Shader handle is never a compiler: a valid one logs an Error line;
		/// a constructed handle stays empty, an assigned one keeps its object.
		explicit ShaderCompiler(const Shader &shader);
		explicit ShaderCompiler(Shader &shader);
		explicit ShaderCompiler(Shader &&shader);
		ShaderCompiler &operator=(const Shader &shader);
		ShaderCompiler &operator=(Shader &shader);
		ShaderCompiler &operator=(Shader &&shader);

		bool operator==(const Shader &shader) const;
		bool operator!=(const Shader &shader) const;
		bool operator<(const Shader &shader) const;
		bool operator>(const Shader &shader) const;
		bool operator<=(const Shader &shader) const;
		bool operator>=(const Shader &shader) const;

		/// A Shader handle sharing this object.
		Shader getShader();
		const Shader getShader() const;

		void setFlags(Flags flags);
		Flags getFlags() const;

		/// SPIR-V for the platform: the words as compiled, or for PlatformGL
		/// those of OpenGL's SPIR-V path.
		bool getBinary(Stream &stream, Platform platform) const;
		/// Source text for the platform: GLSL for PlatformGL and PlatformGLES,
		/// CUDA for PlatformCU, the plain text for PlatformVK; "" with an Error
		/// line for a platform without a writer.
		String getSource(Platform platform) const;
	};

} // namespace Norvane
