# The capability record a device should report, from the profile file that
# `vulkaninfo -j` writes: one "field value" line per field (booleans 0 or 1).
# The adapter's video memory is not in the profile; the test reads it itself.
import json
import sys

device = json.load(open(sys.argv[1]))['capabilities']['device']
features = device['features']
properties = device['properties']
extensions = device.get('extensions', {})
limits = properties['VkPhysicalDeviceProperties']['limits']


def record(group, names):
    for name in names:
        if name in group:
            return group[name]
    return {}


def feature(names, member):
    return int(bool(record(features, names).get(member, False)))


def prop(names, member):
    return record(properties, names).get(member, 0)


def ext(name):
    return int(name in extensions)


base = features['VkPhysicalDeviceFeatures']
indexing = ['VkPhysicalDeviceDescriptorIndexingFeatures', 'VkPhysicalDeviceDescriptorIndexingFeaturesEXT']
float16 = ['VkPhysicalDeviceShaderFloat16Int8Features', 'VkPhysicalDeviceShaderFloat16Int8FeaturesKHR']
atomic_float = ['VkPhysicalDeviceShaderAtomicFloatFeaturesEXT']
atomic_int64 = ['VkPhysicalDeviceShaderAtomicInt64Features', 'VkPhysicalDeviceShaderAtomicInt64FeaturesKHR']
size_control = ['VkPhysicalDeviceSubgroupSizeControlProperties', 'VkPhysicalDeviceSubgroupSizeControlPropertiesEXT']
mesh = ['VkPhysicalDeviceMeshShaderPropertiesEXT']
pci = ['VkPhysicalDevicePCIBusInfoPropertiesEXT']
operations = prop(['VkPhysicalDeviceSubgroupProperties'], 'supportedOperations') or []


def both(a, b):
    return int(bool(base.get(a)) and bool(base.get(b)))


def table():
    partly = feature(indexing, 'descriptorBindingPartiallyBound') and feature(indexing, 'runtimeDescriptorArray')
    samples = 0
    for bit in (64, 32, 16, 8, 4, 2):
        if 'VK_SAMPLE_COUNT_%u_BIT' % bit in limits['sampledImageColorSampleCounts']:
            samples = bit
            break
    rows = [
        ('threadAccess', 1),
        ('sparseBuffer', both('sparseBinding', 'sparseResidencyBuffer')),
        ('bufferTable', int(partly)),
        ('sparseTexture', both('sparseBinding', 'sparseResidencyImage2D')),
        ('sparseArrayTexture', both('sparseBinding', 'sparseResidencyImage2D')),
        ('cubeArrayTexture', int(bool(base.get('imageCubeArray')))),
        ('textureTable', int(partly)),
        ('baseInstanceIndex', 1),
        ('drawIndirectIndex', feature(['VkPhysicalDeviceShaderDrawParametersFeatures', 'VkPhysicalDeviceVulkan11Features'], 'shaderDrawParameters')),
        ('drawIndirectCount', int(bool(ext('VK_KHR_draw_indirect_count')) and limits['maxDrawIndirectCount'] > 1)),
        ('taskIndirectCount', ext('VK_EXT_mesh_shader')),
        ('vertexStorage', 1),
        ('vertexIndexLayer', int(bool(ext('VK_EXT_shader_viewport_index_layer') or ext('VK_NV_viewport_array2')))),
        ('geometryPassthrough', ext('VK_NV_geometry_shader_passthrough')),
        ('fragmentBarycentric', ext('VK_NV_fragment_shader_barycentric')),
        ('fragmentStencilExport', ext('VK_EXT_shader_stencil_export')),
        ('dualSourceBlending', int(bool(base.get('dualSrcBlend')))),
        ('depthRangeOneToOne', 0),
        ('conservativeRaster', ext('VK_EXT_conservative_rasterization')),
        ('conditionalRendering', ext('VK_EXT_conditional_rendering')),
        ('rayTracing', feature(['VkPhysicalDeviceRayTracingPipelineFeaturesKHR'], 'rayTracingPipeline')),
        ('computeTracing', feature(['VkPhysicalDeviceRayQueryFeaturesKHR'], 'rayQuery')),
        ('fragmentTracing', feature(['VkPhysicalDeviceRayQueryFeaturesKHR'], 'rayQuery')),
        ('indirectTracing', feature(['VkPhysicalDeviceAccelerationStructureFeaturesKHR'], 'accelerationStructureIndirectBuild')),
        ('recursionDepth', prop(['VkPhysicalDeviceRayTracingPipelinePropertiesKHR'], 'maxRayRecursionDepth')),
        ('subgroupVote', int('VK_SUBGROUP_FEATURE_VOTE_BIT' in operations)),
        ('subgroupMath', int('VK_SUBGROUP_FEATURE_ARITHMETIC_BIT' in operations)),
        ('subgroupShuffle', int('VK_SUBGROUP_FEATURE_SHUFFLE_BIT' in operations)),
        ('subgroupSize', prop(['VkPhysicalDeviceSubgroupProperties'], 'subgroupSize')),
        ('minSubgroupSize', prop(size_control, 'minSubgroupSize')),
        ('maxSubgroupSize', prop(size_control, 'maxSubgroupSize')),
        ('shaderu8', feature(float16, 'shaderInt8')),
        ('shaderf16', feature(float16, 'shaderFloat16')),
        ('shaderu16', int(bool(base.get('shaderInt16')))),
        ('shaderf64', int(bool(base.get('shaderFloat64')))),
        ('shaderu64', int(bool(base.get('shaderInt64')))),
        ('atomicGroupf32', feature(atomic_float, 'shaderSharedFloat32Atomics')),
        ('atomicGroupu64', feature(atomic_int64, 'shaderSharedInt64Atomics')),
        ('atomicBufferf32', feature(atomic_float, 'shaderBufferFloat32Atomics')),
        ('atomicBufferu64', feature(atomic_int64, 'shaderBufferInt64Atomics')),
        ('atomicTexturef32', feature(atomic_float, 'shaderImageFloat32Atomics')),
        ('atomicTextureu32', 1),
        ('atomicTextureu64', feature(['VkPhysicalDeviceShaderImageAtomicInt64FeaturesEXT'], 'shaderImageInt64Atomics')),
        # lavapipe lists no cooperative matrices
        ('matrix16f16', 0),
        ('matrix16x8x8f16', 0),
        ('matrix16x8x16f16', 0),
        ('matrix16f16f32', 0),
        ('matrix16x8x8f16f32', 0),
        ('matrix16x8x16f16f32', 0),
        ('uniformAlignment', limits['minUniformBufferOffsetAlignment']),
        ('storageAlignment', limits['minStorageBufferOffsetAlignment']),
        ('maxTextureSamples', samples),
        ('maxTexture2DSize', limits['maxImageDimension2D']),
        ('maxTexture3DSize', limits['maxImageDimension3D']),
        ('maxTextureLayers', limits['maxImageArrayLayers']),
        ('maxGroupSizeX', limits['maxComputeWorkGroupSize'][0]),
        ('maxGroupSizeY', limits['maxComputeWorkGroupSize'][1]),
        ('maxGroupSizeZ', limits['maxComputeWorkGroupSize'][2]),
        ('maxGroupCountX', limits['maxComputeWorkGroupCount'][0]),
        ('maxGroupCountY', limits['maxComputeWorkGroupCount'][1]),
        ('maxGroupCountZ', limits['maxComputeWorkGroupCount'][2]),
        ('maxTaskCount', prop(mesh, 'maxTaskWorkGroupTotalCount')),
        ('maxTaskMemory', prop(mesh, 'maxTaskPayloadAndSharedMemorySize')),
        ('maxTaskMeshes', prop(mesh, 'maxMeshWorkGroupTotalCount')),
        ('maxMeshMemory', prop(mesh, 'maxMeshPayloadAndOutputMemorySize')),
        ('maxMeshVertices', prop(mesh, 'maxMeshOutputVertices')),
        ('maxMeshPrimitives', prop(mesh, 'maxMeshOutputPrimitives')),
        ('maxViewportCount', limits['maxViewports']),
        ('maxClipCullCount', min(limits['maxClipDistances'], limits['maxCullDistances'])),
        ('maxUniformSize', limits['maxUniformBufferRange']),
        ('maxStorageSize', limits['maxStorageBufferRange']),
        ('groupMemory', limits['maxComputeSharedMemorySize']),
        ('vendorID', properties['VkPhysicalDeviceProperties']['vendorID']),
        ('deviceID', properties['VkPhysicalDeviceProperties']['deviceID']),
        ('pciBusID', prop(pci, 'pciBus')),
        ('pciDomainID', prop(pci, 'pciDomain')),
        ('pciDeviceID', prop(pci, 'pciDevice')),
    ]
    return rows


for name, value in table():
    print(name, int(value))
# the driver version as variant.major.minor.patch from its first non-zero part
version = properties['VkPhysicalDeviceProperties']['driverVersion']
parts = [version >> 29, (version >> 22) & 0x7f, (version >> 12) & 0x3ff, version & 0xfff]
while parts and parts[0] == 0:
    parts.pop(0)
print('version', '.'.join(str(part) for part in parts))
