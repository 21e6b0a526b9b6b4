// The Vulkan device.
#include <cstddef>
#include <cstring>

#include <core/PelkLog.h>
#include <platform/PelkWindow.h>
#include <platform/vulkan/PelkVKOffscreen.h>
#include <platform/vulkan/PelkVKSurface.h>

#include "PelkVKBuffer.h"
#include "PelkVKCommand.h"
#include "PelkVKCompute.h"
#include "PelkVKDevice.h"
#include "PelkVKFence.h"
#include "PelkVKKernel.h"
#include "PelkVKPipeline.h"
#include "PelkVKQuery.h"
#include "PelkVKSampler.h"
#include "PelkVKShader.h"
#include "PelkVKTarget.h"
#include "PelkVKTexture.h"
#include "PelkVKTracing.h"
#include "PelkVKTraversal.h"

namespace Pelk {

	// One record, lock and key per adapter index, shared by all devices on that adapter.
	// getFeatures() fills a record on first use and is the only code here that writes it.
	Device::Features VKDevice::adapter_features[VK::NumAdapters];
	SpinLock VKDevice::adapter_locks[VK::NumAdapters];
	VKDevice::FeatureKey VKDevice::adapter_keys[VK::NumAdapters];

	/*
	 */
	namespace {

		// a cooperative-matrix entry of M 16 and these sizes and types (the
		// headers name the component types by their first extension)
		bool has_matrix(const VKAdapter *adapter, uint32_t n, uint32_t k, VkComponentTypeKHR c_type) {
			const Array<VkCooperativeMatrixPropertiesKHR> &entries = adapter->getCooperativeMatrixProperties();
			for(uint32_t i = 0; i < entries.size(); i++) {
				const VkCooperativeMatrixPropertiesKHR &e = entries[i];
				// All three sizes must match exactly. A larger supported matrix does not stand in
				// for a smaller one, since a shader is built for fixed dimensions.
				if(e.MSize != 16 || e.NSize != n || e.KSize != k) continue;
				// Both inputs are 16-bit floats; only the result type varies, which separates the
				// f16 rows of the table from the f16f32 ones.
				if(e.AType != VK_COMPONENT_TYPE_FLOAT16_NV || e.BType != VK_COMPONENT_TYPE_FLOAT16_NV || e.CType != c_type) continue;
				return true;
			}
			return false;
		}

		bool has_subgroup(const VKAdapter *adapter, VkSubgroupFeatureFlagBits bit) {
			return ((adapter->getSubgroupProperties().supportedOperations & bit) != 0);
		}

// Builds one table row: the field's name, its byte offset and size in Device::Features, and a
// captureless lambda that reads the value from an adapter. Values are widened to 64 bits so that
// flags, counts and sizes share one function type. The (void)a silences the unused warning in rows
// with a constant value.
#define PELK_VK_ROW(FIELD, EXPR) { #FIELD, (uint32_t)offsetof(Device::Features, FIELD), (uint32_t)sizeof(Device::Features::FIELD), [](const VKAdapter *a) -> uint64_t { (void)a; return (uint64_t)(EXPR); } }

		// Rows are written by offset, so their order does not matter to getFeatures(). A new field
		// must be 1, 4 or 8 bytes wide, because the fill loop knows no other sizes, and a field
		// without a row keeps its initial value. Some rows join two facts: drawIndirectCount also
		// needs a limit above 1, and maxClipCullCount is the smaller of the clip and cull limits.
		const VKDevice::FeatureRow feature_rows[] = {
			PELK_VK_ROW(threadAccess, true),
			PELK_VK_ROW(sparseBuffer, a->getFeatures().sparseBinding && a->getFeatures().sparseResidencyBuffer),
			PELK_VK_ROW(bufferTable, a->getDescriptorIndexingFeatures().descriptorBindingPartiallyBound && a->getDescriptorIndexingFeatures().runtimeDescriptorArray),
			PELK_VK_ROW(sparseTexture, a->getFeatures().sparseBinding && a->getFeatures().sparseResidencyImage2D),
			PELK_VK_ROW(sparseArrayTexture, a->getFeatures().sparseBinding && a->getFeatures().sparseResidencyImage2D),
			PELK_VK_ROW(cubeArrayTexture, a->getFeatures().imageCubeArray),
			PELK_VK_ROW(textureTable, a->getDescriptorIndexingFeatures().descriptorBindingPartiallyBound && a->getDescriptorIndexingFeatures().runtimeDescriptorArray),
			PELK_VK_ROW(baseInstanceIndex, true),
			PELK_VK_ROW(drawIndirectIndex, a->hasShaderDrawParameters()),
			PELK_VK_ROW(drawIndirectCount, a->hasDrawIndirectCount() && a->getLimits().maxDrawIndirectCount > 1),
			PELK_VK_ROW(taskIndirectCount, a->hasMeshShaderEXT()),
			PELK_VK_ROW(vertexStorage, true),
			PELK_VK_ROW(vertexIndexLayer, a->hasShaderViewportIndexLayerEXT() || a->hasViewportArray2NV()),
			PELK_VK_ROW(geometryPassthrough, a->hasGeometryShaderPassthroughNV()),
			PELK_VK_ROW(fragmentBarycentric, a->hasFragmentShaderBarycentricNV()),
			PELK_VK_ROW(fragmentStencilExport, a->hasShaderStencilExportEXT()),
			PELK_VK_ROW(dualSourceBlending, a->getFeatures().dualSrcBlend),
			PELK_VK_ROW(depthRangeOneToOne, false),
			PELK_VK_ROW(conservativeRaster, a->hasConservativeRasterEXT()),
			PELK_VK_ROW(conditionalRendering, a->hasConditionalRenderingEXT()),
			PELK_VK_ROW(rayTracing, a->getRayTracingPipelineFeatures().rayTracingPipeline),
			PELK_VK_ROW(computeTracing, a->getRayQueryFeatures().rayQuery),
			PELK_VK_ROW(fragmentTracing, a->getRayQueryFeatures().rayQuery),
			PELK_VK_ROW(indirectTracing, a->getAccelerationStructureFeatures().accelerationStructureIndirectBuild),
			PELK_VK_ROW(recursionDepth, a->getRayTracingPipelineProperties().maxRayRecursionDepth),
			PELK_VK_ROW(subgroupVote, has_subgroup(a, VK_SUBGROUP_FEATURE_VOTE_BIT)),
			PELK_VK_ROW(subgroupMath, has_subgroup(a, VK_SUBGROUP_FEATURE_ARITHMETIC_BIT)),
			PELK_VK_ROW(subgroupShuffle, has_subgroup(a, VK_SUBGROUP_FEATURE_SHUFFLE_BIT)),
			PELK_VK_ROW(subgroupSize, a->getSubgroupProperties().subgroupSize),
			PELK_VK_ROW(minSubgroupSize, a->getSubgroupSizeControlPropertiesEXT().minSubgroupSize),
			PELK_VK_ROW(maxSubgroupSize, a->getSubgroupSizeControlPropertiesEXT().maxSubgroupSize),
			PELK_VK_ROW(shaderu8, a->getShaderFloat16Int8Features().shaderInt8),
			PELK_VK_ROW(shaderf16, a->getShaderFloat16Int8Features().shaderFloat16),
			PELK_VK_ROW(shaderu16, a->getFeatures().shaderInt16),
			PELK_VK_ROW(shaderf64, a->getFeatures().shaderFloat64),
			PELK_VK_ROW(shaderu64, a->getFeatures().shaderInt64),
			PELK_VK_ROW(atomicGroupf32, a->getShaderAtomicFloatFeaturesEXT().shaderSharedFloat32Atomics),
			PELK_VK_ROW(atomicGroupu64, a->getShaderAtomicInt64Features().shaderSharedInt64Atomics),
			PELK_VK_ROW(atomicBufferf32, a->getShaderAtomicFloatFeaturesEXT().shaderBufferFloat32Atomics),
			PELK_VK_ROW(atomicBufferu64, a->getShaderAtomicInt64Features().shaderBufferInt64Atomics),
			PELK_VK_ROW(atomicTexturef32, a->getShaderAtomicFloatFeaturesEXT().shaderImageFloat32Atomics),
			PELK_VK_ROW(atomicTextureu32, true),
			PELK_VK_ROW(atomicTextureu64, a->getShaderImageAtomicInt64FeaturesEXT().shaderImageInt64Atomics),
			PELK_VK_ROW(matrix16f16, has_matrix(a, 16, 16, VK_COMPONENT_TYPE_FLOAT16_NV)),
			PELK_VK_ROW(matrix16x8x8f16, has_matrix(a, 8, 8, VK_COMPONENT_TYPE_FLOAT16_NV)),
			PELK_VK_ROW(matrix16x8x16f16, has_matrix(a, 8, 16, VK_COMPONENT_TYPE_FLOAT16_NV)),
			PELK_VK_ROW(matrix16f16f32, has_matrix(a, 16, 16, VK_COMPONENT_TYPE_FLOAT32_NV)),
			PELK_VK_ROW(matrix16x8x8f16f32, has_matrix(a, 8, 8, VK_COMPONENT_TYPE_FLOAT32_NV)),
			PELK_VK_ROW(matrix16x8x16f16f32, has_matrix(a, 8, 16, VK_COMPONENT_TYPE_FLOAT32_NV)),
			PELK_VK_ROW(uniformAlignment, (uint32_t)a->getLimits().minUniformBufferOffsetAlignment),
			PELK_VK_ROW(storageAlignment, (uint32_t)a->getLimits().minStorageBufferOffsetAlignment),
			PELK_VK_ROW(maxTextureSamples, a->getMaxTextureSamples()),
			PELK_VK_ROW(maxTexture2DSize, a->getLimits().maxImageDimension2D),
			PELK_VK_ROW(maxTexture3DSize, a->getLimits().maxImageDimension3D),
			PELK_VK_ROW(maxTextureLayers, a->getLimits().maxImageArrayLayers),
			PELK_VK_ROW(maxGroupSizeX, a->getLimits().maxComputeWorkGroupSize[0]),
			PELK_VK_ROW(maxGroupSizeY, a->getLimits().maxComputeWorkGroupSize[1]),
			PELK_VK_ROW(maxGroupSizeZ, a->getLimits().maxComputeWorkGroupSize[2]),
			PELK_VK_ROW(maxGroupCountX, a->getLimits().maxComputeWorkGroupCount[0]),
			PELK_VK_ROW(maxGroupCountY, a->getLimits().maxComputeWorkGroupCount[1]),
			PELK_VK_ROW(maxGroupCountZ, a->getLimits().maxComputeWorkGroupCount[2]),
			PELK_VK_ROW(maxTaskCount, a->getMeshShaderPropertiesEXT().maxTaskWorkGroupTotalCount),
			PELK_VK_ROW(maxTaskMemory, a->getMeshShaderPropertiesEXT().maxTaskPayloadAndSharedMemorySize),
			PELK_VK_ROW(maxTaskMeshes, a->getMeshShaderPropertiesEXT().maxMeshWorkGroupTotalCount),
			PELK_VK_ROW(maxMeshMemory, a->getMeshShaderPropertiesEXT().maxMeshPayloadAndOutputMemorySize),
			PELK_VK_ROW(maxMeshVertices, a->getMeshShaderPropertiesEXT().maxMeshOutputVertices),
			PELK_VK_ROW(maxMeshPrimitives, a->getMeshShaderPropertiesEXT().maxMeshOutputPrimitives),
			PELK_VK_ROW(maxViewportCount, a->getLimits().maxViewports),
			PELK_VK_ROW(maxClipCullCount, std::min(a->getLimits().maxClipDistances, a->getLimits().maxCullDistances)),
			PELK_VK_ROW(maxUniformSize, (uint64_t)a->getLimits().maxUniformBufferRange),
			PELK_VK_ROW(maxStorageSize, (uint64_t)a->getLimits().maxStorageBufferRange),
			PELK_VK_ROW(groupMemory, a->getLimits().maxComputeSharedMemorySize),
			PELK_VK_ROW(videoMemory, a->getVideoMemory()),
			PELK_VK_ROW(vendorID, a->getProperties().vendorID),
			PELK_VK_ROW(deviceID, a->getProperties().deviceID),
			PELK_VK_ROW(pciBusID, a->getPCIBusPropertiesEXT().pciBus),
			PELK_VK_ROW(pciDomainID, a->getPCIBusPropertiesEXT().pciDomain),
			PELK_VK_ROW(pciDeviceID, a->getPCIBusPropertiesEXT().pciDevice),
		};

#undef PELK_VK_ROW

		// a null stand-in for devices without a context
		const Device::Features empty_features = {};

	} // namespace

	/*
	 */
	VKDevice::VKDevice(VKContext *c, bool owner) : Device(Maxu32) {
		PELK_ASSERT(c != nullptr, "VKDevice::VKDevice(): context is null");
		// With owner set, the destructor drops the caller's reference to the context; otherwise
		// the release record takes one of its own.
		set_context(c, owner);
	}

	VKDevice::VKDevice(Surface *surface, VKContext *c) : Device(Maxu32) {
		PELK_ASSERT(surface != nullptr, "VKDevice::VKDevice(): surface is null");
		if(c == nullptr) {
			// An explicit context wins over the surface's. Either way the context is borrowed,
			// hence the false passed on below.
			c = cast<VKSurface*>(surface)->getContext();
			PELK_ASSERT(c != nullptr, "VKDevice::VKDevice(): context is null");
		}
		if(c) set_context(c, false);
	}

	VKDevice::VKDevice(Window *window, VKContext *c) : Device(Maxu32) {
		PELK_ASSERT(window != nullptr, "VKDevice::VKDevice(): window is null");
		PELK_ASSERT(window->getPlatform() == getPlatform(), "Platform::cast(): invalid platform");
		if(c == nullptr) {
			// The window is asked for its surface only when no context was given, so a caller with
			// a context needs no surface yet.
			Surface *surface = window->getSurface();
			PELK_ASSERT(surface != nullptr, "VKDevice::VKDevice(): surface is null");
			if(surface) c = cast<VKSurface*>(surface)->getContext();
			PELK_ASSERT(c != nullptr, "VKDevice::VKDevice(): context is null");
		}
		if(c) set_context(c, false);
	}

	VKDevice::VKDevice(uint32_t index, uint32_t frames) : Device(Maxu32) {
		VKAdapter *adapter = VK::getAdapter(index);
		// A constructor can't return a failure, so an unknown adapter or a failed context leaves
		// the device without one. createDevice() tests getContext() for this; other callers must
		// do the same before using the device.
		if(adapter == nullptr) return;
		VKContext *c = new VKContext(adapter, adapter->getGraphicsFamily(), adapter->getGraphicsIndex());
		if(!c->create(VK_COMMAND_BUFFER_LEVEL_PRIMARY, frames)) {
			delete c;
			return;
		}
		// Made here and known to nobody else, so the device owns the context.
		set_context(c, true);
	}

	// Counts a hold on the Vulkan loader for as long as the record lives, and a reference to the
	// context only if it is borrowed. An owned context is released by the device itself.
	VKDeviceRelease::VKDeviceRelease(VKContext *c, bool b) : context(c), borrowed(b), loader(VK::hold()) {
		if(borrowed) context->retain();
	}

	VKDeviceRelease::~VKDeviceRelease() {
		// The context goes first, since destroying it may still call into the loader. VK::close()
		// then runs only when VK::release() reports that the hold given up was the last one to
		// matter.
		if(borrowed) context->unref();
		if(loader && VK::release()) VK::close();
	}

	VKDevice::~VKDevice() {
		// objects of an owned context destroy at once from now on (the context
		// finishes its frames when deleted); the release record keeps a
		// borrowed context and the loader
		if(release) release->close();
		// Only an owned context is dropped here; a borrowed one is dropped by the release record's
		// destructor. The record's own reference goes last because its end may close the loader,
		// which the context's teardown needs. Both release tests cover a device that never got a
		// context.
		if(context_owner) context->unref();
		if(release) release->unref();
	}

	void VKDevice::set_context(VKContext *c, bool owner) {
		context = c;
		context_owner = owner;
		// The flag is inverted: the record needs to know whether the context is borrowed, not
		// whether it is owned.
		release = new VKDeviceRelease(c, !owner);
		// The base class starts with Maxu32 as its index; from here on it is the adapter's, which
		// the has and create methods pass to the objects they make or test.
		setIndex(c->getAdapter()->getIndex());
	}

	/*
	 */
	Device *VKDevice::construct(Offscreen *offscreen) {
		if(offscreen) PELK_ASSERT(offscreen->getPlatform() == PlatformVK, "Platform::cast(): invalid platform");
		// The platform is tested again apart from the assertion, because the static_cast below is
		// valid only for a Vulkan object. A null or foreign offscreen ends as a null context and
		// one error line.
		bool vulkan = (offscreen && offscreen->getPlatform() == PlatformVK);
		VKContext *c = (vulkan) ? static_cast<VKOffscreen*>(offscreen)->getContext() : nullptr;
		if(c == nullptr) {
			Log::print(Log::Error, "VKDevice::construct(): context is not created\n");
			return nullptr;
		}
		// The offscreen keeps its context, so the device only borrows it.
		return new VKDevice(c, false);
	}

	Device *VKDevice::construct(Surface *surface) {
		if(surface) PELK_ASSERT(surface->getPlatform() == PlatformVK, "Platform::cast(): invalid platform");
		bool vulkan = (surface && surface->getPlatform() == PlatformVK);
		VKContext *c = (vulkan) ? static_cast<VKSurface*>(surface)->getContext() : nullptr;
		if(c == nullptr) {
			Log::print(Log::Error, "VKDevice::construct(): surface has no context\n");
			return nullptr;
		}
		// Passing the context found here spares the constructor its own lookup and makes sure it
		// never meets a null one.
		return new VKDevice(surface, c);
	}

	Device *VKDevice::construct(Window *window) {
		if(window) PELK_ASSERT(window->getPlatform() == PlatformVK, "Platform::cast(): invalid platform");
		Surface *surface = (window) ? window->getSurface() : nullptr;
		// Window and surface are checked step by step: a window whose surface is missing or
		// belongs to another platform gives a null context, reported in the same way as a surface
		// without one.
		VKContext *c = (surface && surface->getPlatform() == PlatformVK) ? static_cast<VKSurface*>(surface)->getContext() : nullptr;
		if(c == nullptr) {
			Log::print(Log::Error, "VKDevice::construct(): window has no context\n");
			return nullptr;
		}
		return new VKDevice(window, c);
	}

	/*
	 */
	const VKDevice::FeatureRow *VKDevice::getFeatureRows(uint32_t &num_rows) {
		// The count is taken from the array itself, so it follows the table when rows are added or
		// removed.
		num_rows = (uint32_t)(sizeof(feature_rows) / sizeof(feature_rows[0]));
		return feature_rows;
	}

	String VKDevice::getVersion(uint32_t version) {
		// Splits the number as Vulkan packs its API versions: 3 bits of variant, 7 of major, 10 of
		// minor and 12 of patch. For example 4202496 is (1 << 22) + (2 << 12), which prints as
		// 1.2.0.
		uint32_t variant = version >> 29;
		uint32_t major = (version >> 22) & 0x7fu;
		uint32_t minor = (version >> 12) & 0x3ffu;
		uint32_t patch = version & 0xfffu;
		// Leading zero parts are dropped but later ones are kept: major 0, minor 5, patch 3 gives
		// 5.3, while major 1 alone gives 1.0.0. A version of 0 gives an empty string.
		if(variant) return String::format("%u.%u.%u.%u", variant, major, minor, patch);
		if(major) return String::format("%u.%u.%u", major, minor, patch);
		if(minor) return String::format("%u.%u", minor, patch);
		if(patch) return String::format("%u", patch);
		return String();
	}

	String VKDevice::getName() const {
		VKAdapter *adapter = getAdapter();
		return (adapter) ? String(adapter->getProperties().deviceName) : String();
	}

	String VKDevice::getVendor() const {
		VKAdapter *adapter = getAdapter();
		if(adapter == nullptr) return String();
		const char *name = adapter->getVendor();
		// A vendor without a known name is shown by its ID, padded to four hex digits: 0xab
		// becomes 0x00ab.
		if(name && *name) return String(name);
		return String::format("0x%04x", adapter->getVendorID());
	}

	String VKDevice::getVersion() const {
		VKAdapter *adapter = getAdapter();
		return (adapter) ? getVersion(adapter->getProperties().driverVersion) : String();
	}

	const Device::Features &VKDevice::getFeatures() const {
		VKAdapter *adapter = getAdapter();
		uint32_t index = getIndex();
		// A device without an adapter, or with an index past the static arrays, gets the shared
		// zeroed record, so callers always receive a valid reference.
		if(adapter == nullptr || index >= VK::NumAdapters) return empty_features;
		// The reference points into static storage and outlives the device, but its contents are
		// refilled if another adapter later takes the same index.
		Features &features = adapter_features[index];
		FeatureKey &key = adapter_keys[index];
		// the key tells a record of an adapter of the same index before the loader was reopened
		auto same = [&]() { return (key.adapter == adapter && memcmp(&key.properties, &adapter->getProperties(), sizeof(key.properties)) == 0); };
		// Fast path without the lock. The acquire load pairs with the release store at the end of
		// the fill, so a thread that sees the flag set also sees the fields and key written before
		// it.
		if(__atomic_load_n(&features.initialized, __ATOMIC_ACQUIRE) && same()) return features;
		AtomicLock lock(adapter_locks[index]);
		// Asked again under the lock: another thread may have filled the record while this one
		// waited. A plain read is enough here because writers hold the same lock.
		if(features.initialized && same()) return features;
		__atomic_store_n(&features.initialized, false, __ATOMIC_RELAXED);
		uint32_t num_rows = 0;
		const FeatureRow *rows = getFeatureRows(num_rows);
		uint8_t *data = reinterpret_cast<uint8_t*>(&features);
		for(uint32_t i = 0; i < num_rows; i++) {
			uint64_t value = rows[i].value(adapter);
			// One-byte fields are flags, and comparing with 0 keeps a value such as 256 true where
			// plain narrowing would give 0.
			if(rows[i].size == 1) data[rows[i].offset] = (value != 0);
			else if(rows[i].size == 4) { uint32_t v = (uint32_t)value; memcpy(data + rows[i].offset, &v, 4); }
			else memcpy(data + rows[i].offset, &value, 8);
		}
		// The key is stored with the record it describes. The flag is set last, since it is what
		// allows other threads to read both.
		key.adapter = adapter;
		key.properties = adapter->getProperties();
		__atomic_store_n(&features.initialized, true, __ATOMIC_RELEASE);
		return features;
	}

	/*
	 */
	bool VKDevice::hasQuery(QueryType::Type type) const {
		return VKQuery::check(getIndex(), (Query::Type)type);
	}

	bool VKDevice::hasShader(ShaderType::Type type) const {
		return VKShader::check(getIndex(), (Shader::Type)type);
	}

	bool VKDevice::hasTarget(Format format) const {
		// Block-compressed formats can't be rendered to, so they are refused without asking the
		// adapter.
		if(isBlockFormat(format)) return false;
		// Colour and depth formats must support use as a target; a format of neither kind is only
		// checked for plain support.
		if(isColorFormat(format) || isDepthFormat(format)) return VKTexture::check(getIndex(), format, Texture::FlagTarget);
		return VKTexture::check(getIndex(), format, Texture::FlagNone);
	}

	bool VKDevice::hasTexture(Format format) const {
		VKAdapter *adapter = getAdapter();
		if(adapter == nullptr) return false;
		// Vulkan reports compressed formats by family through one feature bit each, so a single
		// flag answers for the whole family. The remaining formats are looked up one by one.
		if(isETC2Format(format)) return adapter->getFeatures().textureCompressionETC2;
		if(isASTCFormat(format)) return adapter->getFeatures().textureCompressionASTC_LDR;
		if(isBC15Format(format) || isBC67Format(format)) return adapter->getFeatures().textureCompressionBC;
		return VKTexture::check(getIndex(), format, Texture::FlagNone);
	}

	bool VKDevice::hasSurface(Format format) const {
		return VKTexture::check(getIndex(), format, Texture::FlagSurface);
	}

	/*
	 */
	VKDevice *VKDevice::create_device(uint32_t family, uint32_t index, VkCommandBufferLevel level, uint32_t frames) const {
		// Makes a sibling device on the same adapter with a context of its own, which the new
		// device owns. The null returned on failure comes without a log line; a caller that wants
		// one prints it itself.
		VKContext *c = new VKContext(getAdapter(), family, index);
		if(!c->create(level, frames)) {
			delete c;
			return nullptr;
		}
		return new VKDevice(c, true);
	}

	Device *VKDevice::createDevice(uint32_t index, uint32_t frames) {
		VKDevice *device = new VKDevice(index, frames);
		// The constructor signals failure only by a missing context, so it is turned into a null
		// result here. The adapter is chosen by index and need not be this device's.
		if(device->getContext() == nullptr) {
			Log::printf(Log::Error, "VKDevice::createDevice(): can't create %u device\n", index);
			delete device;
			return nullptr;
		}
		return device;
	}

	Device *VKDevice::createCommandDevice(uint32_t frames) {
		VKAdapter *adapter = getAdapter();
		// Secondary command buffers can't be submitted to a queue on their own. What this device
		// records runs once another device takes it in through execute().
		return create_device(adapter->getGraphicsFamily(), adapter->getGraphicsIndex(), VK_COMMAND_BUFFER_LEVEL_SECONDARY, frames);
	}

	Device *VKDevice::createComputeDevice(uint32_t frames) {
		VKAdapter *adapter = getAdapter();
		// Maxu32 marks a queue the adapter does not offer. That is an ordinary answer and not an
		// error, so it returns null without a log line, and callers must be ready for it.
		if(adapter->getComputeFamily() == Maxu32 || adapter->getComputeIndex() == Maxu32) return nullptr;
		return create_device(adapter->getComputeFamily(), adapter->getComputeIndex(), VK_COMMAND_BUFFER_LEVEL_PRIMARY, frames);
	}

	Device *VKDevice::createCopyDevice(uint32_t frames) {
		VKAdapter *adapter = getAdapter();
		// The same quiet null as for compute when there is no copy queue; only a context that
		// fails to be created is logged.
		if(adapter->getCopyFamily() == Maxu32 || adapter->getCopyIndex() == Maxu32) return nullptr;
		VKDevice *device = create_device(adapter->getCopyFamily(), adapter->getCopyIndex(), VK_COMMAND_BUFFER_LEVEL_PRIMARY, frames);
		if(device == nullptr) Log::print(Log::Error, "VKDevice::createCopyDevice(): can't create device\n");
		return device;
	}

	/*
	 */
	Query *VKDevice::createQuery() {
		return new VKQuery(getIndex(), VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
	}

	Fence *VKDevice::createFence() {
		return link(new VKFence(getIndex()));
	}

	Fence *VKDevice::createFence(Fence *shared) {
		// The object is linked before create() is tried, so the failure path deletes it like any
		// linked object. The other creators that can fail follow the same pattern: the caller gets
		// either a finished object or null.
		VKFence *fence = link(new VKFence(getIndex()));
		if(!fence->create(shared)) {
			delete fence;
			return nullptr;
		}
		return fence;
	}

	Buffer *VKDevice::createBuffer() {
		return link(new VKBuffer(getIndex()));
	}

	Buffer *VKDevice::createBuffer(Buffer *shared) {
		VKBuffer *buffer = link(new VKBuffer(getIndex()));
		if(!buffer->create(shared)) {
			delete buffer;
			return nullptr;
		}
		return buffer;
	}

	Buffer *VKDevice::createBuffer(BufferType::Flags flags, const void *src, size_t size, Format format) {
		VKBuffer *buffer = link(new VKBuffer(getIndex()));
		// Unlike the forms above, this one passes the context, through which the initial data can
		// reach the buffer.
		if(!buffer->create(context, (Buffer::Flags)flags, src, size, format)) {
			delete buffer;
			return nullptr;
		}
		return buffer;
	}

	Sampler *VKDevice::createSampler(const Sampler *sampler) {
		return link(new VKSampler(getIndex(), sampler));
	}

	Texture *VKDevice::createTexture() {
		return link(new VKTexture(getIndex()));
	}

	Texture *VKDevice::createTexture(Texture *shared) {
		VKTexture *texture = link(new VKTexture(getIndex()));
		if(!texture->create(shared)) {
			delete texture;
			return nullptr;
		}
		return texture;
	}

	Texture *VKDevice::createTexture(const Image &image, TextureType::Flags flags, Async *async) {
		VKTexture *texture = link(new VKTexture(getIndex()));
		// The image goes in through this device's context; with a failed create() the texture is
		// deleted and null is returned.
		if(!texture->create(context, image, (Texture::Flags)flags, async)) {
			delete texture;
			return nullptr;
		}
		return texture;
	}

	Tracing *VKDevice::createTracing(const Tracing *tracing) {
		return link(new VKTracing(getIndex(), tracing));
	}

	BufferTable *VKDevice::createBufferTable() {
		return link(new VKBufferTable(getIndex()));
	}

	TextureTable *VKDevice::createTextureTable() {
		return link(new VKTextureTable(getIndex()));
	}

	Shader *VKDevice::createShader() {
		return new VKShader(getIndex());
	}

	Kernel *VKDevice::createKernel(const Kernel *kernel) {
		return link(new VKKernel(getIndex(), kernel));
	}

	void VKDevice::releaseKernel(Kernel *kernel) {
		if(kernel == nullptr) return;
		VKKernel *k = cast<VKKernel*>(kernel);
		// clear() gets the context of the device that releases the kernel, and delete follows only
		// after it. The other release methods keep this order, and null is accepted by all of them
		// as nothing to do.
		k->clear(context);
		delete k;
	}

	Pipeline *VKDevice::createPipeline(const Pipeline *pipeline) {
		return link(new VKPipeline(getIndex(), pipeline));
	}

	void VKDevice::releasePipeline(Pipeline *pipeline) {
		if(pipeline == nullptr) return;
		VKPipeline *p = cast<VKPipeline*>(pipeline);
		p->clear(context);
		delete p;
	}

	Traversal *VKDevice::createTraversal(const Traversal *traversal) {
		return link(new VKTraversal(getIndex(), traversal));
	}

	void VKDevice::releaseTraversal(Traversal *traversal) {
		if(traversal == nullptr) return;
		VKTraversal *t = cast<VKTraversal*>(traversal);
		t->clear(context);
		delete t;
	}

	Target *VKDevice::createTarget() {
		// Uses this device's context, while the surface form below passes null and leaves the
		// choice of context to the target.
		return new VKTarget(context);
	}

	Target *VKDevice::createTarget(Surface *surface) {
		return new VKTarget(surface, nullptr);
	}

	Compute *VKDevice::createCompute() {
		return new VKCompute(context);
	}

	Command *VKDevice::createCommand() {
		return new VKCommand(context);
	}

	Command *VKDevice::createCommand(Target *target) {
		// The device's own context is passed along, so the command records there even if the
		// target was made with a different one. The target's context is the fallback only when
		// this one is null.
		return new VKCommand(cast<VKTarget*>(target), context);
	}

	/*
	 */
	bool VKDevice::setBuffer(Buffer *buffer, size_t offset, const void *src, size_t size) {
		return cast<VKBuffer*>(buffer)->set(context, offset, src, size);
	}

	bool VKDevice::getBuffer(Buffer *buffer, size_t offset, void *dest, size_t size) {
		return cast<VKBuffer*>(buffer)->get(context, offset, dest, size);
	}

	void *VKDevice::mapBuffer(Buffer *buffer, size_t offset, size_t size) {
		return cast<VKBuffer*>(buffer)->map(context, offset, size);
	}

	bool VKDevice::unmapBuffer(Buffer *buffer) {
		// unmap() gives no result to pass on, so the call reports success.
		cast<VKBuffer*>(buffer)->unmap(context);
		return true;
	}

	bool VKDevice::copyBuffer(Buffer *buffer, size_t dest_offset, Buffer *src, size_t src_offset, size_t size) {
		return cast<VKBuffer*>(buffer)->copy(context, dest_offset, cast<VKBuffer*>(src), src_offset, size);
	}

	bool VKDevice::clearBuffer(Buffer *buffer, Format format, size_t offset, const void *src, size_t size) {
		return cast<VKBuffer*>(buffer)->clear(context, format, offset, src, size);
	}

	bool VKDevice::bindBuffer(Buffer *buffer, const size_t *offsets, const size_t *sizes, uint32_t num_ranges, bool commit, Fence *fence) {
		VKFence *f = cast<VKFence*>(fence);
		// The fence is optional: a null one turns into VK_NULL_HANDLE, and the bind then has no
		// fence attached.
		return cast<VKBuffer*>(buffer)->bind(context, offsets, sizes, num_ranges, commit, (f) ? f->getFence() : VK_NULL_HANDLE);
	}

	bool VKDevice::flushBuffer(Buffer *buffer, BufferType::Flags flags) {
		VKBuffer *b = cast<VKBuffer*>(buffer);
		VkAccessFlags access = b->getBufferAccessFlags((Buffer::Flags)flags);
		// An access mask of 0 means that these flags call for no barrier. That is not a failure,
		// so the result is still true.
		if(access) b->setBufferAccess(context, access, false);
		return true;
	}

	bool VKDevice::flushBuffers(Buffer **buffers, uint32_t num_buffers, BufferType::Flags flags) {
		ArrayStack<VkBufferMemoryBarrier, 1024> barriers;
		// the stages of the union of the access masks are the union of their stages
		VkAccessFlags src_access = 0, dest_access = 0;
		// without flags each buffer's own flags give its access, else the flags do
		VkAccessFlags access = 0;
		bool own = (flags == BufferType::FlagNone);
		for(uint32_t i = 0; i < num_buffers; i++) {
			VKBuffer *b = cast<VKBuffer*>(buffers[i]);
			// With explicit flags the mask is worked out once, on the first buffer, and reused for
			// the rest. With FlagNone it has to be asked of each buffer, as each may have been
			// created for a different use.
			if(own || i == 0) access = b->getBufferAccessFlags((Buffer::Flags)flags);
			if(access == 0) continue;
			VkBufferMemoryBarrier &barrier = barriers.append();
			// The entry is appended first and filled in place. A false result means that the
			// buffer needs no barrier, so the unused entry is taken off again and its masks are
			// not added to the unions.
			if(!b->setBufferAccess(barrier, access, false)) {
				barriers.removeBack();
				continue;
			}
			src_access |= barrier.srcAccessMask;
			dest_access |= barrier.dstAccessMask;
		}
		// All barriers go into one call, which costs the driver less than one call per buffer.
		// With an empty list nothing is recorded, since there would be no access masks to derive
		// the stages from.
		if(barriers.size()) context->getAdapter()->vkCmdPipelineBarrier(context->getCommand(), VK::getPipelineStageMask(src_access), VK::getPipelineStageMask(dest_access), 0, 0, nullptr, barriers.size(), barriers.get(), 0, nullptr);
		return true;
	}

	void VKDevice::releaseBuffer(Buffer *buffer) {
		if(buffer == nullptr) return;
		VKBuffer *b = cast<VKBuffer*>(buffer);
		b->clear(context);
		delete b;
	}

	void VKDevice::releaseSampler(Sampler *sampler) {
		if(sampler == nullptr) return;
		VKSampler *s = cast<VKSampler*>(sampler);
		s->clear(context);
		delete s;
	}

	/*
	 */
	bool VKDevice::setTexture(Texture *texture, const Origin &dest_origin, const Slice &dest_slice, const Image &image, const Slice &src_slice) {
		return cast<VKTexture*>(texture)->set(context, dest_origin, dest_slice, image, src_slice);
	}

	bool VKDevice::getTexture(Texture *texture, const Slice &src_slice, Image &image, const Slice &dest_slice) {
		return cast<VKTexture*>(texture)->get(context, src_slice, image, dest_slice);
	}

	bool VKDevice::copyTexture(Texture *texture, const Origin &dest_origin, const Slice &dest_slice, Texture *src, const Region &src_region, const Slice &src_slice) {
		return cast<VKTexture*>(texture)->copy(context, dest_origin, dest_slice, cast<VKTexture*>(src), src_region, src_slice);
	}

	bool VKDevice::clearTexture(Texture *texture, const Region &region, const Slice &slice, const void *src) {
		return cast<VKTexture*>(texture)->clear(context, region, slice, src);
	}

	bool VKDevice::bindTexture(Texture *texture, const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices, bool commit, Fence *fence) {
		VKFence *f = cast<VKFence*>(fence);
		return cast<VKTexture*>(texture)->bind(context, regions, num_regions, slices, num_slices, commit, (f) ? f->getFence() : VK_NULL_HANDLE);
	}

	bool VKDevice::createMipmaps(Texture *texture, const Slice &slice) {
		return cast<VKTexture*>(texture)->createMipmaps(context, slice);
	}

	bool VKDevice::flushTexture(Texture *texture, const Slice &slice, TextureType::Flags flags) {
		VKTexture *t = cast<VKTexture*>(texture);
		VkImageLayout layout = t->getTextureLayoutFlags((Texture::Flags)flags);
		// UNDEFINED stands for flags that ask for no layout. It must be skipped, because Vulkan
		// does not allow a transition into that layout.
		if(layout != VK_IMAGE_LAYOUT_UNDEFINED) t->setTextureLayout(context, layout, slice, false);
		return true;
	}

	bool VKDevice::flushTextures(Texture **textures, uint32_t num_textures, TextureType::Flags flags) {
		ArrayStack<VkImageMemoryBarrier, 1024> barriers;
		VkAccessFlags src_access = 0, dest_access = 0;
		for(uint32_t i = 0; i < num_textures; i++) {
			VKTexture *t = cast<VKTexture*>(textures[i]);
			// Asked of every texture, unlike the mask in flushBuffers(), because the layout for
			// the same flags can differ from one texture to the next.
			VkImageLayout layout = t->getTextureLayoutFlags((Texture::Flags)flags);
			if(layout == VK_IMAGE_LAYOUT_UNDEFINED) continue;
			VkImageMemoryBarrier &barrier = barriers.append();
			// Covers the texture's full slice, while flushTexture() lets the caller choose one. As
			// with buffers, an entry that needs no transition is taken off again.
			if(!t->setTextureLayout(barrier, layout, t->getSlice(), false)) {
				barriers.removeBack();
				continue;
			}
			src_access |= barrier.srcAccessMask;
			dest_access |= barrier.dstAccessMask;
		}
		// The stage masks come from the collected access bits of the barriers kept, so one call
		// serves textures that come from different uses.
		if(barriers.size()) context->getAdapter()->vkCmdPipelineBarrier(context->getCommand(), VK::getPipelineStageMask(src_access), VK::getPipelineStageMask(dest_access), 0, 0, nullptr, 0, nullptr, barriers.size(), barriers.get());
		return true;
	}

	void VKDevice::releaseTexture(Texture *texture) {
		if(texture == nullptr) return;
		VKTexture *t = cast<VKTexture*>(texture);
		t->clear(context);
		delete t;
	}

	/*
	 */
	bool VKDevice::setTracing(Tracing *tracing, const TracingType::Instance *instances, uint32_t num_instances) {
		return cast<VKTracing*>(tracing)->set(context, (const Tracing::Instance*)instances, num_instances);
	}

	bool VKDevice::buildTracing(Tracing *tracing, Buffer *buffer, size_t offset, TracingType::Flags flags) {
		return cast<VKTracing*>(tracing)->build(context, cast<VKBuffer*>(buffer), offset, (Tracing::Flags)flags);
	}

	bool VKDevice::buildTracings(Tracing **tracings, uint32_t num_tracings, Buffer *buffer, size_t offset, TracingType::Flags flags) {
		VKBuffer *scratch = cast<VKBuffer*>(buffer);
		// Every build in the batch works in this scratch buffer, so nothing is started without it.
		if(scratch == nullptr || !scratch->isCreated()) {
			Log::print(Log::Error, "VKDevice::buildTracings(): can't build tracing\n");
			return false;
		}
		ArrayStack<VkAccelerationStructureBuildGeometryInfoKHR, 1024> infos;
		ArrayStack<const VkAccelerationStructureBuildRangeInfoKHR*, 1024> ranges;
		VkCommandBuffer command = VK_NULL_HANDLE;
		// records the gathered builds and empties the lists
		auto record = [&]() {
			// An empty list records nothing, which lets the exits below call this without a test.
			// The command buffer is fetched at each call, since finish() between two batches may
			// have changed the current one.
			if(infos.size() == 0) return;
			command = context->getCommand();
			vkCmdBuildAccelerationStructuresKHR(command, infos.size(), infos.get(), ranges.get());
			infos.clear();
			ranges.clear();
		};
		uint64_t alignment = getAdapter()->getAccelerationStructureProperties().minAccelerationStructureScratchOffsetAlignment;
		for(uint32_t i = 0; i < num_tracings; i++) {
			VKTracing *tracing = cast<VKTracing*>(tracings[i]);
			// Rounding each size up keeps every following offset aligned, provided the offset
			// passed in is aligned too. With an alignment of 256, a build size of 300 takes 512
			// bytes.
			size_t size = (size_t)VKContext::Buffer::align(tracing->getBuildSize(), alignment);
			// Builds in one batch may run at the same time, so each needs its own part of the
			// scratch buffer. With 1000 bytes and two builds of 512, the first takes 0 to 512. The
			// second would end at 1024, so the batch is closed and the second build starts again
			// at 0.
			if(offset + size > scratch->getSize()) {
				// Can only be true for the first tracing, as each pass that reaches the end of the
				// loop adds an entry.
				if(infos.size() == 0) {
					// nothing gathered to free the scratch space with
					Log::print(Log::Error, "VKDevice::buildTracings(): can't build tracing\n");
					return false;
				}
				// The gathered builds must be recorded and finished before their scratch space is
				// handed out again from the start.
				record();
				finish();
				offset = 0;
				// Even an empty scratch buffer is too small for this one. The builds recorded
				// before it stay recorded although the result is false.
				if(size > scratch->getSize()) {
					Log::print(Log::Error, "VKDevice::buildTracings(): can't build tracing\n");
					return false;
				}
			}
			// an indirect instance build has no place in a batch
			if(tracing->isInstanceType() && tracing->getIndirectBuffer() != nullptr) {
				// Tracings gathered so far are still built; this one and those after it are not.
				// The caller has to build an indirect one on its own through buildTracing().
				record();
				return false;
			}
			// Read before build() is called, since the decision below needs the state from before
			// this pass.
			bool built = tracing->isBuilt();
			// This build() takes no context: it prepares the geometry info and ranges that are
			// read below, and the recording is left to record().
			if(!tracing->build(scratch, offset, (Tracing::Flags)flags)) {
				Log::print(Log::Error, "VKDevice::buildTracings(): can't build tracing\n");
				record();
				return false;
			}
			VkAccelerationStructureBuildGeometryInfoKHR info = tracing->getBuildGeometryInfo();
			// An update needs all three: the caller asks for it, an earlier build exists to start
			// from, and the structure was created to allow updates. Otherwise the mode already in
			// the info stands.
			if((flags & Tracing::FlagUpdate) && built && tracing->hasFlag(Tracing::FlagUpdate)) {
				info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_UPDATE_KHR;
				// The structure is its own source, so the update happens in place.
				info.srcAccelerationStructure = tracing->getAccelerationStructure();
			}
			infos.append(info);
			// The two lists run in parallel: entry i of one describes entry i of the other. Only a
			// pointer is kept here, so the tracing's ranges must stay unchanged until record() has
			// run.
			ranges.append(tracing->getBuildRangesInfo().get());
			offset += size;
		}
		// Records what the last batch holds. With no tracings at all this does nothing and the
		// call succeeds.
		record();
		return true;
	}

	bool VKDevice::copyTracing(Tracing *tracing, Buffer *buffer, size_t offset) {
		VKTracing *t = cast<VKTracing*>(tracing);
		VKBuffer *b = cast<VKBuffer*>(buffer);
		PELK_ASSERT(t->isCreated(), "VKDevice::copyTracing(): tracing is not created");
		PELK_ASSERT(b->isCreated(), "VKDevice::copyTracing(): buffer is not created");
		// The copy writes into the buffer as a transfer, so earlier uses of the buffer must be
		// ordered before it.
		b->setBufferAccess(context, VK_ACCESS_TRANSFER_WRITE_BIT, false);
		return t->copy(context, b, offset);
	}

	bool VKDevice::copyTracings(Tracing **tracings, uint32_t num_tracings, Buffer *buffer, size_t offset, size_t stride) {
		VKBuffer *b = cast<VKBuffer*>(buffer);
		PELK_ASSERT(b->isCreated(), "VKDevice::copyTracings(): buffer is not created");
		// One barrier ahead of the loop serves all the copies, as they write to separate places in
		// the buffer.
		b->setBufferAccess(context, VK_ACCESS_TRANSFER_WRITE_BIT, false);
		for(uint32_t i = 0; i < num_tracings; i++) {
			VKTracing *t = cast<VKTracing*>(tracings[i]);
			PELK_ASSERT(t->isCreated(), "VKDevice::copyTracings(): tracing is not created");
			if(!t->copy(context, b, offset)) return false;
			// A stride of 0 packs the results 8 bytes apart, so the third lands at offset + 16;
			// with a stride of 32 it lands at offset + 64. The first failed copy ends the loop,
			// and those before it stay recorded.
			offset += (stride) ? stride : 8;
		}
		return true;
	}

	bool VKDevice::flushTracing(Tracing *tracing) {
		(void)tracing;
		// Reads and writes on both sides: later builds and traces wait for earlier builds, whether
		// they read the structures or write them again.
		const VkAccessFlags access = VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
		context->barrier(access, access);
		return true;
	}

	bool VKDevice::flushTracings(Tracing **tracings, uint32_t num_tracings) {
		(void)tracings;
		(void)num_tracings;
		// The barrier names no single structure, so one call covers the whole list and the
		// arguments are not looked at.
		return flushTracing(nullptr);
	}

	void VKDevice::releaseTracing(Tracing *tracing) {
		if(tracing == nullptr) return;
		VKTracing *t = cast<VKTracing*>(tracing);
		t->clear(context);
		delete t;
	}

	/*
	 */
	bool VKDevice::setBufferTable(BufferTable *table, uint32_t index, Buffer *buffer, bool owner) {
		VKBufferTable *t = cast<VKBufferTable*>(table);
		PELK_ASSERT(t->isCreated(), "VKDevice::setBufferTable(): table is not created");
		// Passes the owner flag through untouched; the table decides what it means for the buffer.
		// The texture tables below work the same way.
		return t->set(context, index, buffer, owner);
	}

	bool VKDevice::setBufferTable(BufferTable *table, uint32_t index, Buffer **buffers, uint32_t num_buffers, bool owner) {
		VKBufferTable *t = cast<VKBufferTable*>(table);
		PELK_ASSERT(t->isCreated(), "VKDevice::setBufferTable(): table is not created");
		return t->set(context, index, buffers, num_buffers, owner);
	}

	void VKDevice::releaseBufferTable(BufferTable *table) {
		if(table == nullptr) return;
		VKBufferTable *t = cast<VKBufferTable*>(table);
		t->clear(context);
		delete t;
	}

	bool VKDevice::setTextureTable(TextureTable *table, uint32_t index, Texture *texture, bool owner) {
		VKTextureTable *t = cast<VKTextureTable*>(table);
		PELK_ASSERT(t->isCreated(), "VKDevice::setTextureTable(): table is not created");
		return t->set(context, index, texture, owner);
	}

	bool VKDevice::setTextureTable(TextureTable *table, uint32_t index, Texture **textures, uint32_t num_textures, bool owner) {
		VKTextureTable *t = cast<VKTextureTable*>(table);
		PELK_ASSERT(t->isCreated(), "VKDevice::setTextureTable(): table is not created");
		return t->set(context, index, textures, num_textures, owner);
	}

	void VKDevice::releaseTextureTable(TextureTable *table) {
		if(table == nullptr) return;
		VKTextureTable *t = cast<VKTextureTable*>(table);
		t->clear(context);
		delete t;
	}

	/*
	 */
	bool VKDevice::beginQuery(Query *query) {
		VKQuery *q = cast<VKQuery*>(query);
		PELK_ASSERT(q->isCreated(), "VKDevice::beginQuery(): query is not created");
		// The last argument is false here and true in VKCompute, and begin and end must agree on
		// it. A query started on the device should therefore also be ended on the device.
		return q->begin(context, false);
	}

	void VKDevice::endQuery(Query *query) {
		VKQuery *q = cast<VKQuery*>(query);
		PELK_ASSERT(q->isCreated(), "VKDevice::endQuery(): query is not created");
		q->end(context, false);
	}

	bool VKDevice::copyQuery(Query *query, Buffer *buffer, size_t offset) {
		VKQuery *q = cast<VKQuery*>(query);
		VKBuffer *b = cast<VKBuffer*>(buffer);
		PELK_ASSERT(q->isCreated(), "VKDevice::copyQuery(): query is not created");
		PELK_ASSERT(b->isCreated(), "VKDevice::copyQuery(): buffer is not created");
		// Same order as for tracings: the buffer is made ready for transfer writes before the
		// query's result is copied into it.
		b->setBufferAccess(context, VK_ACCESS_TRANSFER_WRITE_BIT, false);
		return q->copy(context, b, b->getBuffer(), offset);
	}

	bool VKDevice::copyQueries(Query **queries, uint32_t num_queries, Buffer *buffer, size_t offset, size_t stride) {
		VKBuffer *b = cast<VKBuffer*>(buffer);
		PELK_ASSERT(b->isCreated(), "VKDevice::copyQueries(): buffer is not created");
		b->setBufferAccess(context, VK_ACCESS_TRANSFER_WRITE_BIT, false);
		for(uint32_t i = 0; i < num_queries; i++) {
			VKQuery *q = cast<VKQuery*>(queries[i]);
			PELK_ASSERT(q->isCreated(), "VKDevice::copyQueries(): query is not created");
			if(!q->copy(context, b, b->getBuffer(), offset)) return false;
			// Without a stride each result takes the size of its own query type, so queries of
			// different types pack without gaps: sizes of 8 and 16 put the third result at offset
			// + 24. A reader of the buffer has to add up the same sizes.
			offset += (stride) ? stride : q->getTypeSize();
		}
		return true;
	}

	/*
	 */
	bool VKDevice::waitFence(Fence *fence) {
		return cast<VKFence*>(fence)->wait(context);
	}

	bool VKDevice::signalFence(Fence *fence) {
		return cast<VKFence*>(fence)->signal(context);
	}

	bool VKDevice::execute(Device *device) {
		VKDevice *other = cast<VKDevice*>(device);
		// Runs what the other device has recorded within this device's context, which is how the
		// work of a createCommandDevice() device gets to a queue.
		return context->execute(other->getContext());
	}

	bool VKDevice::flip(Fence *fence) {
		// The signal is requested before the flip so that it belongs to the frame being ended and
		// not to the next one. A null fence is allowed and skips this step.
		if(fence) cast<VKFence*>(fence)->signal(context);
		return context->flip(true, false);
	}

	bool VKDevice::flush() {
		// Submits without a fence handle, so the caller has nothing here to wait on; signalFence()
		// and finish() serve that purpose.
		return context->flush(true, VK_NULL_HANDLE);
	}

	bool VKDevice::finish() {
		return context->finish(true, false);
	}

	bool VKDevice::check() {
		// Reports success without testing anything, so the result says nothing about the state of
		// the device.
		return true;
	}

} // namespace Pelk
