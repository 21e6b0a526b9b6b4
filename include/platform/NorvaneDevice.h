// Device: the GPU interface of one back end, made for a created off-screen
// context, a surface or a window.
#pragma once

#include <core/NorvaneHandle.h>
#include <core/NorvaneString.h>

#include "NorvanePlatform.h"

// The fields of Device::Features in their order, as FIELD(type, name): the
// record is the implementation's own, handed out as it is.
#define NORVANE_DEVICE_FEATURES(FIELD) \
	FIELD(bool, threadAccess) \
	FIELD(bool, sparseBuffer) \
	FIELD(bool, bufferTable) \
	FIELD(bool, sparseTexture) \
	FIELD(bool, sparseArrayTexture) \
	FIELD(bool, cubeArrayTexture) \
	FIELD(bool, textureTable) \
	FIELD(bool, baseInstanceIndex) \
	FIELD(bool, drawIndirectIndex) \
	FIELD(bool, drawIndirectCount) \
	FIELD(bool, taskIndirectCount) \
	FIELD(bool, vertexStorage) \
	FIELD(bool, vertexIndexLayer) \
	FIELD(bool, geometryPassthrough) \
	FIELD(bool, fragmentBarycentric) \
	FIELD(bool, fragmentStencilExport) \
	FIELD(bool, dualSourceBlending) \
	FIELD(bool, depthRangeOneToOne) \
	FIELD(bool, conservativeRaster) \
	FIELD(bool, conditionalRendering) \
	FIELD(bool, rayTracing) \
	FIELD(bool, computeTracing) \
	FIELD(bool, fragmentTracing) \
	FIELD(bool, indirectTracing) \
	FIELD(uint32_t, recursionDepth) \
	FIELD(bool, subgroupVote) \
	FIELD(bool, subgroupMath) \
	FIELD(bool, subgroupShuffle) \
	FIELD(uint32_t, subgroupSize) \
	FIELD(uint32_t, minSubgroupSize) \
	FIELD(uint32_t, maxSubgroupSize) \
	FIELD(bool, shaderu8) \
	FIELD(bool, shaderf16) \
	FIELD(bool, shaderu16) \
	FIELD(bool, shaderf64) \
	FIELD(bool, shaderu64) \
	FIELD(bool, atomicGroupf32) \
	FIELD(bool, atomicGroupu64) \
	FIELD(bool, atomicBufferf32) \
	FIELD(bool, atomicBufferu64) \
	FIELD(bool, atomicTexturef32) \
	FIELD(bool, atomicTextureu32) \
	FIELD(bool, atomicTextureu64) \
	FIELD(bool, matrix16f16) \
	FIELD(bool, matrix16x8x8f16) \
	FIELD(bool, matrix16x8x16f16) \
	FIELD(bool, matrix16f16f32) \
	FIELD(bool, matrix16x8x8f16f32) \
	FIELD(bool, matrix16x8x16f16f32) \
	FIELD(uint32_t, uniformAlignment) \
	FIELD(uint32_t, storageAlignment) \
	FIELD(uint32_t, maxTextureSamples) \
	FIELD(uint32_t, maxTexture2DSize) \
	FIELD(uint32_t, maxTexture3DSize) \
	FIELD(uint32_t, maxTextureLayers) \
	FIELD(uint32_t, maxGroupSizeX) \
	FIELD(uint32_t, maxGroupSizeY) \
	FIELD(uint32_t, maxGroupSizeZ) \
	FIELD(uint32_t, maxGroupCountX) \
	FIELD(uint32_t, maxGroupCountY) \
	FIELD(uint32_t, maxGroupCountZ) \
	FIELD(uint32_t, maxTaskCount) \
	FIELD(uint32_t, maxTaskMemory) \
	FIELD(uint32_t, maxTaskMeshes) \
	FIELD(uint32_t, maxMeshMemory) \
	FIELD(uint32_t, maxMeshVertices) \
	FIELD(uint32_t, maxMeshPrimitives) \
	FIELD(uint32_t, maxViewportCount) \
	FIELD(uint32_t, maxClipCullCount) \
	FIELD(uint64_t, maxUniformSize) \
	FIELD(uint64_t, maxStorageSize) \
	FIELD(uint32_t, groupMemory) \
	FIELD(uint64_t, videoMemory) \
	FIELD(uint32_t, vendorID) \
	FIELD(uint32_t, deviceID) \
	FIELD(uint32_t, pciBusID) \
	FIELD(uint32_t, pciDomainID) \
	FIELD(uint32_t, pciDeviceID) \
	FIELD(bool, initialized) \

namespace Norvane {

	class Context;
	class Surface;

	class NORVANE_API Device {
		NORVANE_HANDLE_VIRTUAL_WORDS(Device, 6)

		/// What the back end offers; a field it does not set is zero.
		struct Features {
			#define NORVANE_DEVICE_FEATURE(TYPE, NAME) TYPE NAME;
			NORVANE_DEVICE_FEATURES(NORVANE_DEVICE_FEATURE)
			#undef NORVANE_DEVICE_FEATURE
		};

		/// A device of the platform of a created context, or of a surface.
		explicit Device(Context &context);
		explicit Device(Surface &surface);

		Platform getPlatform() const;
		const char *getPlatformName() const;
		uint32_t getIndex() const;

		String getName() const;
		String getVendor() const;
		String getVersion() const;
		/// The same record on every call.
		const Features &getFeatures() const;
	};

} // namespace Norvane
