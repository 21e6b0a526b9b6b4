// Acceleration structures, ray-tracing traversals and kernel creation on
// lavapipe against their peers: a bottom-level build over a 1M-triangle
// height field against Embree's rtcCommitScene, 512 x 512 primary rays
// through a traversal against rtcIntersect1 on as many threads as lavapipe
// runs (LP_NUM_THREADS, 2 when unset), and kernel creation against a plain
// vkCreateComputePipelines of the same module. The structures and rays need
// the backported lavapipe: NORVANE_BENCH_VULKAN_DRIVER names its driver file
// (LD_LIBRARY_PATH its libraries). Kernel creation is cold with
// MESA_SHADER_CACHE_DISABLE=true in the environment and a new module each
// time (argument 1), warm without it over one module (argument 0).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <foundation/vulkan/PelkVKBuffer.h>
#include <foundation/vulkan/PelkVKKernel.h>
#include <foundation/vulkan/PelkVKShader.h>
#include <foundation/vulkan/PelkVKTracing.h>
#include <foundation/vulkan/PelkVKTraversal.h>
#include <platform/vulkan/PelkVKOffscreen.h>

#if NORVANE_BENCH_EMBREE
	#include <embree3/rtcore.h>
#endif

#include "BenchRatio.h"

#include "BenchVKOffscreen.h"

namespace {

	using namespace Pelk;

	// the driver's threads, and the peer's
	uint32_t get_threads() {
		// The final 0 keeps a value the user has set, so getenv below finds a string either way.
		// Zero, a negative number or text that is no number ends up as one thread.
		setenv("LP_NUM_THREADS", "2", 0);
		int threads = atoi(getenv("LP_NUM_THREADS"));
		return (threads > 0) ? (uint32_t)threads : 1;
	}

	// One device shared by all the Vulkan benchmarks here, created on the first call. As null is
	// not remembered, a failed creation is tried again by the next benchmark.
	VKOffscreen *get_ray_offscreen() {
		static VKOffscreen *offscreen = nullptr;
		if(offscreen == nullptr) offscreen = BenchVK::createOffscreen(false);
		return offscreen;
	}

	// Asks for both the extension and its feature, since a driver reports the two separately. The
	// pointer is used unchecked, so callers test it for null first.
	bool has_structures(VKOffscreen *offscreen) {
		VKAdapter *adapter = offscreen->getAdapter();
		return (adapter->hasAccelerationStructure() && adapter->getAccelerationStructureFeatures().accelerationStructure);
	}

	// a height field of size x size quads, two triangles each, over [0, 1]^2
	struct HeightField {
		// Writes (size + 1)^2 vertices row by row, then six indices per quad. A size of 2 gives 9
		// vertices, 4 quads and 8 triangles.
		explicit HeightField(uint32_t size) {
			for(uint32_t y = 0; y <= size; y++) {
				for(uint32_t x = 0; x <= size; x++) {
					float u = (float)x / size, v = (float)y / size;
					positions.push_back(u);
					positions.push_back(v);
					// The height stays within 0.1 of zero, well below the rays' origin at z = 1.
					positions.push_back(0.1f * std::sin(u * 37.0f) * std::cos(v * 23.0f));
				}
			}
			for(uint32_t y = 0; y < size; y++) {
				for(uint32_t x = 0; x < size; x++) {
					uint32_t i = y * (size + 1) + x;
					// Two triangles that share a diagonal and wind the same way. For size 2 the
					// first quad is 0, 1, 3 and 1, 4, 3, as the next row starts size + 1 vertices
					// later.
					const uint32_t quad[6] = { i, i + 1, i + size + 1, i + 1, i + size + 2, i + size + 1 };
					indices.insert(indices.end(), quad, quad + 6);
				}
			}
		}
		uint32_t getNumVertices() const { return (uint32_t)positions.size() / 3; }
		/// The positions and 16 bytes after them, which Embree may read past the last vertex.
		std::vector<float> padded() const {
			// Works on a copy, so getNumVertices() still counts the real vertices only.
			std::vector<float> ret = positions;
			ret.resize(ret.size() + 4, 0.0f);
			return ret;
		}
		uint32_t getNumTriangles() const { return (uint32_t)indices.size() / 3; }
		std::vector<float> positions;
		std::vector<uint32_t> indices;
	};

	// 708 x 708 quads: 1,002,528 triangles
	const HeightField &get_field() {
		// Static because Embree reads the indices in place for as long as a scene uses them. It
		// holds 709 * 709 = 502,681 vertices.
		static HeightField field(708);
		return field;
	}

	constexpr Buffer::Flags InputFlags = (Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagTracing);

	// the field's bottom level, built once
	struct Scene {
		// Uploads the field, describes it to the structure and makes the scratch buffer, but does
		// not build. Any failure returns early with created still false, so callers must test that
		// before calling build().
		Scene(VKContext *context, Tracing::Flags flags) {
			const HeightField &field = get_field();
			if(!vertices.create(context, InputFlags, field.positions.data(), field.positions.size() * sizeof(float))) return;
			if(!indices.create(context, InputFlags, field.indices.data(), field.indices.size() * sizeof(uint32_t))) return;
			// 12 is the stride in bytes of three packed floats. The call below takes the number of
			// indices, not of triangles.
			bottom.addVertexBuffer(field.getNumVertices(), FormatRGBf32, 12, &vertices, 0);
			bottom.addIndexBuffer((uint32_t)field.indices.size(), FormatRu32, &indices, 0);
			if(!bottom.create(Tracing::TypeTriangle, flags)) return;
			// The build size is asked for after create(), with 64 KiB added on top. The ray
			// benchmark builds its top level in this same scratch buffer.
			size_t size = bottom.getBuildSize() + 0x10000;
			if(!scratch.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagScratch), size)) return;
			// Completes the uploads here, so that they do not fall into the first timed build.
			created = context->finish(true, false);
		}
		// Records the build, submits it and waits. It can be called repeatedly on the same
		// structure, and the wait keeps two builds from using the scratch buffer at once.
		bool build(VKContext *context) {
			return (bottom.build(context, &scratch, 0, Tracing::FlagNone) && context->finish(true, false));
		}
		// Drops the structure before the vertex, index and scratch buffers it was set up with.
		~Scene() {
			bottom.clear();
			vertices.clear();
			indices.clear();
			scratch.clear();
		}
		VKBuffer vertices { 0 }, indices { 0 }, scratch { 0 };
		VKTracing bottom { 0 };
		bool created = false;
	};

	// Only Scene::build() is timed; the structure, its inputs and the scratch buffer are made once
	// and used again by every iteration.
	void BM_VKTracingBuild(benchmark::State &state) {
		VKOffscreen *offscreen = get_ray_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		if(!has_structures(offscreen)) return state.SkipWithError("no acceleration structures (NORVANE_BENCH_VULKAN_DRIVER)");
		VKContext *context = offscreen->getContext();
		// the default build on both sides
		Scene scene(context, Tracing::FlagNone);
		if(!scene.created) return state.SkipWithError("can't create the structure");
		for(auto _ : state) {
			if(!scene.build(context)) return state.SkipWithError("build failed");
		}
		state.SetItemsProcessed(state.iterations() * get_field().getNumTriangles());
	}
	// Wall-clock time is needed because the driver does the work on its own threads, which the CPU
	// time of the benchmark's thread would miss.
	BENCHMARK(BM_VKTracingBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

#if NORVANE_BENCH_EMBREE

	// One Embree device for the whole process, held to the thread count that get_threads() gives.
	// It is created on the first call, and null means it could not be made.
	RTCDevice get_embree() {
		static RTCDevice device = nullptr;
		if(device == nullptr) {
			char config[64];
			snprintf(config, sizeof(config), "threads=%u", get_threads());
			device = rtcNewDevice(config);
		}
		return device;
	}

	// Returns a scene that is attached but not committed, so that each caller decides whether the
	// commit is timed and with what build quality. The caller releases the scene.
	RTCScene new_embree_scene(RTCDevice device) {
		const HeightField &field = get_field();
		RTCScene scene = rtcNewScene(device);
		RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
		// Shared buffers are not copied by Embree, so the padded positions have to outlive every
		// scene made here; hence the static.
		static const std::vector<float> positions = field.padded();
		rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, positions.data(), 0, 12, field.getNumVertices());
		rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, field.indices.data(), 0, 12, field.getNumTriangles());
		rtcCommitGeometry(geometry);
		rtcAttachGeometry(scene, geometry);
		// The scene holds its own reference after the attach, so releasing this one leaves the
		// geometry alive until the scene goes.
		rtcReleaseGeometry(geometry);
		return scene;
	}

	// Takes a new scene every time, since committing an unchanged scene again would have nothing
	// to build. Creating and releasing it are kept out of the time.
	void BM_EmbreeCommitScene(benchmark::State &state) {
		RTCDevice device = get_embree();
		if(device == nullptr) return state.SkipWithError("no Embree device");
		for(auto _ : state) {
			state.PauseTiming();
			RTCScene scene = new_embree_scene(device);
			state.ResumeTiming();
			rtcCommitScene(scene);
			state.PauseTiming();
			rtcReleaseScene(scene);
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations() * get_field().getNumTriangles());
	}
	BENCHMARK(BM_EmbreeCommitScene)->Unit(benchmark::kMillisecond)->UseRealTime();
	NORVANE_BENCH_RATIO("BM_VKTracingBuild", "BM_EmbreeCommitScene");

#endif

	// Width and height of the ray grid, 262,144 rays in all. The Embree side divides by it where
	// the shader uses gl_LaunchSizeEXT.
	constexpr uint32_t RaySize = 512;

	// primary rays of a camera above the field looking down at it: the same
	// directions on both sides, t of the nearest hit or -1
	const char *raygen_src =
		"#extension GL_EXT_ray_tracing : require\n"
		"layout(location = 0) rayPayloadEXT float payload;\n"
		"layout(std430, set = 0, binding = 0) buffer Hits { float hits[]; };\n"
		"layout(set = 1, binding = 0) uniform accelerationStructureEXT scene;\n"
		"void main() {\n"
		"	vec2 p = (vec2(gl_LaunchIDEXT.xy) + 0.5) / vec2(gl_LaunchSizeEXT.xy);\n"
		"	vec3 direction = normalize(vec3(p * 1.2 - 0.6, -1.0));\n"
		"	payload = -1.0;\n"
		"	traceRayEXT(scene, gl_RayFlagsOpaqueEXT, 0xff, 0, 1, 0, vec3(0.5, 0.5, 1.0), 0.0, direction, 100.0, 0);\n"
		"	hits[gl_LaunchIDEXT.y * gl_LaunchSizeEXT.x + gl_LaunchIDEXT.x] = payload;\n"
		"}\n";
	const char *miss_src = "#extension GL_EXT_ray_tracing : require\nlayout(location = 0) rayPayloadInEXT float payload;\nvoid main() { payload = -1.0; }\n";
	// The distance is in units of the ray direction, which is normalized, so it can be set against
	// Embree's tfar.
	const char *closest_src = "#extension GL_EXT_ray_tracing : require\nlayout(location = 0) rayPayloadInEXT float payload;\nvoid main() { payload = gl_HitTEXT; }\n";

	// The same formula as in the ray generation text; change them together or the two sides trace
	// different rays. px runs from 0.5 / 512 * 1.2 - 0.6 = -0.5988 at x = 0 to 0.5988 at x = 511.
	void direction(uint32_t x, uint32_t y, float dir[3]) {
		float px = ((float)x + 0.5f) / RaySize * 1.2f - 0.6f, py = ((float)y + 0.5f) / RaySize * 1.2f - 0.6f;
		float length = std::sqrt(px * px + py * py + 1.0f);
		dir[0] = px / length;
		dir[1] = py / length;
		dir[2] = -1.0f / length;
	}

	// Builds the bottom level, a top level with one instance of it, the pipeline and its shader
	// table, then times only the recording, submission and completion of the trace.
	void BM_VKTraversalRays(benchmark::State &state) {
		VKOffscreen *offscreen = get_ray_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		VKAdapter *adapter = offscreen->getAdapter();
		if(!has_structures(offscreen) || !adapter->hasRayTracingPipeline() || !adapter->getRayTracingPipelineFeatures().rayTracingPipeline) return state.SkipWithError("no ray-tracing pipelines (NORVANE_BENCH_VULKAN_DRIVER)");
		VKContext *context = offscreen->getContext();
		VkDevice device = adapter->getDevice();
		// built for fast tracing on both sides
		Scene scene(context, Tracing::FlagFastTrace);
		// The bottom level has to be built before the top level, whose instance refers to it.
		if(!scene.created || !scene.build(context)) return state.SkipWithError("can't build the structure");
		VKTracing top(0);
		VKBuffer instances(0), hits(0), table(0);
		Tracing::Instance instance = {};
		// The rest of the transform is zero, so ones at 0, 5 and 10 give the identity in rows of
		// four: the field stays where its vertices put it.
		instance.transform[0] = instance.transform[5] = instance.transform[10] = 1.0f;
		// A ray tests an instance only if the two masks share a bit; the shader traces with 0xff
		// as well.
		instance.mask = 0xff;
		instance.tracing = &scene.bottom;
		// 64 bytes is the size of one Vulkan instance record.
		if(!instances.create((Buffer::Flags)(InputFlags | Buffer::FlagSource), 64)) return state.SkipWithError("can't create instances");
		top.setInstanceBuffer(1, &instances, 0);
		// The instance record is written and finished before the build on the next line reads it.
		if(!top.create(Tracing::TypeInstance) || !top.set(context, &instance, 1) || !context->finish(true, false)) return state.SkipWithError("can't create the top level");
		if(!top.build(context, &scene.scratch, 0, Tracing::FlagNone) || !context->finish(true, false)) return state.SkipWithError("can't build the top level");

		VKTraversal traversal(0);
		// The ray generation text expects the buffer in set 0 and the structure in set 1, the
		// order in which the layouts are listed for allocation below.
		traversal.addStorage(Shader::MaskRayGen, BindFlagFixed);
		traversal.addTracing(Shader::MaskRayGen);
		// The order of the stages matters: the table regions below take ray generation as group 0,
		// miss as group 1 and closest hit as group 2.
		if(!traversal.createShaderGLSL(Shader::TypeRayGen, raygen_src) || !traversal.createShaderGLSL(Shader::TypeRayMiss, miss_src) || !traversal.createShaderGLSL(Shader::TypeClosest, closest_src) || !traversal.create()) {
			return state.SkipWithError("can't create the traversal");
		}
		const Array<uint8_t> &handles = traversal.getShaderGroupHandles();
		if(!hits.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), RaySize * RaySize * 4)) return state.SkipWithError("can't create hits");
		if(!table.create(context, (Buffer::Flags)(Buffer::FlagBinding | Buffer::FlagAddress), handles.get(), handles.size())) return state.SkipWithError("can't create the table");

		VkDescriptorPoolSize sizes[2] = { { VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1 }, { VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1 } };
		VkDescriptorPoolCreateInfo pool_info = {};
		pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
		pool_info.maxSets = 2;
		pool_info.poolSizeCount = 2;
		pool_info.pPoolSizes = sizes;
		VkDescriptorPool pool = VK_NULL_HANDLE;
		if(vkCreateDescriptorPool(device, &pool_info, nullptr, &pool) != VK_SUCCESS) return state.SkipWithError("can't create the pool");
		// The position in this array becomes the set number when both sets are bound from 0, so
		// swapping the two would break the shader's bindings.
		VkDescriptorSetLayout layouts[2] = { traversal.getLayoutSet().getBufferLayout(), traversal.getLayoutSet().getTracingLayout() };
		VkDescriptorSetAllocateInfo allocate_info = {};
		allocate_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
		allocate_info.descriptorPool = pool;
		allocate_info.descriptorSetCount = 2;
		allocate_info.pSetLayouts = layouts;
		VkDescriptorSet sets[2] = {};
		vkAllocateDescriptorSets(device, &allocate_info, sets);
		VkAccelerationStructureKHR structure = top.getAccelerationStructure();
		// An acceleration structure is not passed through the write's buffer or image pointers but
		// through this structure, chained to pNext. It must stay alive until
		// vkUpdateDescriptorSets returns.
		VkWriteDescriptorSetAccelerationStructureKHR structure_info = {};
		structure_info.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR;
		structure_info.accelerationStructureCount = 1;
		structure_info.pAccelerationStructures = &structure;
		VkDescriptorBufferInfo buffer_info = { hits.getBuffer(), 0, VK_WHOLE_SIZE };
		VkWriteDescriptorSet writes[2] = {};
		writes[0].sType = writes[1].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
		writes[0].dstSet = sets[0];
		writes[0].descriptorCount = 1;
		writes[0].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
		writes[0].pBufferInfo = &buffer_info;
		writes[1].dstSet = sets[1];
		writes[1].descriptorCount = 1;
		writes[1].descriptorType = VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
		writes[1].pNext = &structure_info;
		vkUpdateDescriptorSets(device, 2, writes, 0, nullptr);
		VkDeviceSize stride = traversal.getShaderGroupStride();
		VkDeviceAddress address = table.getBufferAddress();
		// One record per region, so size equals stride, which Vulkan demands for ray generation.
		// With a stride of 64, miss starts at 64 and hit at 128. No shader makes callable calls,
		// so that region stays empty.
		VkStridedDeviceAddressRegionKHR raygen = { address, stride, stride }, miss = { address + stride, stride, stride }, hit = { address + 2 * stride, stride, stride }, callable = {};
		// Gets the pending table upload done before the clock starts.
		context->finish(true, false);
		for(auto _ : state) {
			VkCommandBuffer command = context->getCommand();
			adapter->vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, traversal.getPipelineState());
			adapter->vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, traversal.getLayoutSet().getPipelineLayout(), 0, 2, sets, 0, nullptr);
			vkCmdTraceRaysKHR(command, &raygen, &miss, &hit, &callable, RaySize, RaySize, 1);
			// Waits in every iteration, so the time covers the tracing itself and not just its
			// recording.
			if(!context->finish(true, false)) return state.SkipWithError("submit failed");
		}
		state.SetItemsProcessed(state.iterations() * RaySize * RaySize);
		// a look at the result: most rays see the field
		std::vector<float> result(RaySize * RaySize);
		hits.get(context, 0, result.data(), result.size() * 4);
		context->finish(true, false);
		uint32_t seen = 0;
		for(float t : result) seen += (t > 0.0f);
		// Missed rays hold -1, so a positive t counts as a hit. At z = 0 the rays spread over 1.2
		// units while the field covers 1, so about (1 / 1.2)^2 = 0.69 is expected, here and from
		// Embree.
		state.counters["hit"] = (double)seen / result.size();
		// The GPU has finished by now, so everything can go. The bottom level follows last, when
		// the scene is destroyed on return.
		vkDestroyDescriptorPool(device, pool, nullptr);
		traversal.clear(context);
		top.clear(context);
		table.clear(context);
		hits.clear(context);
		instances.clear(context);
		context->finish(true, false);
	}
	BENCHMARK(BM_VKTraversalRays)->Unit(benchmark::kMillisecond)->UseRealTime();

#if NORVANE_BENCH_EMBREE

	// Traces the same rays on plain threads, one rtcIntersect1 call per ray. The scene is
	// committed once, before the loop, so building it does not count.
	void BM_EmbreeIntersect1(benchmark::State &state) {
		RTCDevice device = get_embree();
		if(device == nullptr) return state.SkipWithError("no Embree device");
		RTCScene scene = new_embree_scene(device);
		// Set before the commit, which is when the quality takes effect; it answers the fast-trace
		// flag on the Vulkan side.
		rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
		rtcCommitScene(scene);
		std::vector<float> result(RaySize * RaySize);
		uint32_t threads = get_threads();
		// Traces the rows from begin up to but not including end. Each worker writes only its own
		// rows of result, so no lock is needed.
		auto rows = [&](uint32_t begin, uint32_t end) {
			RTCIntersectContext context;
			rtcInitIntersectContext(&context);
			for(uint32_t y = begin; y < end; y++) {
				for(uint32_t x = 0; x < RaySize; x++) {
					// Zeroing also sets tnear to 0, the minimum distance the shader passes.
					RTCRayHit rayhit = {};
					float dir[3];
					direction(x, y, dir);
					rayhit.ray.org_x = 0.5f;
					rayhit.ray.org_y = 0.5f;
					rayhit.ray.org_z = 1.0f;
					rayhit.ray.dir_x = dir[0];
					rayhit.ray.dir_y = dir[1];
					rayhit.ray.dir_z = dir[2];
					rayhit.ray.tfar = 100.0f;
					rayhit.ray.mask = ~0u;
					// Embree leaves this field alone on a miss, so it must start out invalid for
					// the test after the call to work. On a hit, tfar holds the distance.
					rayhit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
					rtcIntersect1(scene, &context, &rayhit);
					result[y * RaySize + x] = (rayhit.hit.geomID == RTC_INVALID_GEOMETRY_ID) ? -1.0f : rayhit.ray.tfar;
				}
			}
		};
		for(auto _ : state) {
			std::vector<std::thread> workers;
			// Each range ends where the next begins, so no row is lost or traced twice: three
			// threads get 0 to 170, 170 to 341 and 341 to 512. Starting and joining the threads is
			// part of the time.
			for(uint32_t i = 0; i < threads; i++) workers.emplace_back(rows, RaySize * i / threads, RaySize * (i + 1) / threads);
			for(std::thread &worker : workers) worker.join();
		}
		state.SetItemsProcessed(state.iterations() * RaySize * RaySize);
		uint32_t seen = 0;
		for(float t : result) seen += (t > 0.0f);
		state.counters["hit"] = (double)seen / result.size();
		rtcReleaseScene(scene);
	}
	BENCHMARK(BM_EmbreeIntersect1)->Unit(benchmark::kMillisecond)->UseRealTime();
	NORVANE_BENCH_RATIO("BM_VKTraversalRays", "BM_EmbreeIntersect1");

#endif

	// a small kernel; the argument 1 makes a new module before each creation
	// (its constant changes), so no driver cache in memory or on disk has it
	std::string kernel_src(uint32_t variant) {
		// snprintf cuts off what does not fit, so the array has to grow with the text, which is
		// now under 400 characters. Variant 7 adds 7.0 in each round of the loop.
		char src[512];
		snprintf(src, sizeof(src),
			"layout(local_size_x = 64) in;\n"
			"layout(std430, set = 0, binding = 0) readonly buffer In { float values[]; };\n"
			"layout(std430, set = 0, binding = 1) buffer Out { float results[]; };\n"
			"void main() {\n"
			"	uint i = gl_GlobalInvocationID.x;\n"
			"	float v = values[i];\n"
			"	for(uint k = 0u; k < 8u; k++) v = v * 1.0001 + sin(v) + %u.0;\n"
			"	results[i] = v;\n"
			"}\n", variant);
		return src;
	}

	// Counted up by both kernel benchmarks, so neither compiles a text the other has already used.
	// It starts at 1 because 0 is the text for the warm runs.
	uint32_t kernel_variant = 1;

	// Times create() alone. With argument 0 it runs again and again over one module; with argument
	// 1 a newly compiled module is put in first, with the clock stopped.
	void BM_VKKernelCreate(benchmark::State &state) {
		VKOffscreen *offscreen = get_ray_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		bool fresh = (state.range(0) != 0);
		VKKernel kernel(0);
		kernel.setStorages(2, BindFlagFixed);
		// This first create() is not timed, so a warm run starts with the pipeline already made
		// once.
		if(!kernel.createShaderGLSL(kernel_src(0).c_str()) || !kernel.create()) return state.SkipWithError("can't create the kernel");
		for(auto _ : state) {
			if(fresh) {
				state.PauseTiming();
				bool compiled = kernel.createShaderGLSL(kernel_src(kernel_variant++).c_str());
				state.ResumeTiming();
				if(!compiled) return state.SkipWithError("can't compile the kernel");
			}
			if(!kernel.create()) return state.SkipWithError("can't create the kernel");
		}
		kernel.clear();
	}
	BENCHMARK(BM_VKKernelCreate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

	// The peer of BM_VKKernelCreate: a kernel object serves only to compile the text, and the
	// timed part calls Vulkan directly with a layout made once before the loop.
	void BM_RawComputePipeline(benchmark::State &state) {
		VKOffscreen *offscreen = get_ray_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		VkDevice device = offscreen->getAdapter()->getDevice();
		bool fresh = (state.range(0) != 0);
		// the same modules (compiled by a kernel object) and a layout of the same two storage buffers
		VKKernel kernel(0);
		kernel.setStorages(2, BindFlagFixed);
		if(!kernel.createShaderGLSL(kernel_src(0).c_str())) return state.SkipWithError("can't compile the kernel");
		// Bindings 0 and 1 are the In and Out buffers of the kernel text and have to follow it if
		// it changes.
		VkDescriptorSetLayoutBinding bindings[2] = {
			{ 0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr },
			{ 1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr },
		};
		VkDescriptorSetLayoutCreateInfo set_info = {};
		set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
		set_info.bindingCount = 2;
		set_info.pBindings = bindings;
		VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
		vkCreateDescriptorSetLayout(device, &set_info, nullptr, &set_layout);
		VkPipelineLayoutCreateInfo layout_info = {};
		layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
		layout_info.setLayoutCount = 1;
		layout_info.pSetLayouts = &set_layout;
		VkPipelineLayout layout = VK_NULL_HANDLE;
		vkCreatePipelineLayout(device, &layout_info, nullptr, &layout);
		VkComputePipelineCreateInfo pipeline_info = {};
		pipeline_info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
		pipeline_info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
		pipeline_info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
		pipeline_info.stage.pName = "main";
		pipeline_info.layout = layout;
		// Means no base pipeline; Vulkan looks at it only when the derivative flag is set.
		pipeline_info.basePipelineIndex = -1;
		for(auto _ : state) {
			if(fresh) {
				state.PauseTiming();
				bool compiled = kernel.createShaderGLSL(kernel_src(kernel_variant++).c_str());
				state.ResumeTiming();
				if(!compiled) return state.SkipWithError("can't compile the kernel");
			}
			// Fetched inside the loop because a cold run replaces the shader before each creation,
			// and an earlier handle would name the old module.
			pipeline_info.stage.module = static_cast<VKShader*>(kernel.getComputeShader())->getModule();
			VkPipeline pipeline = VK_NULL_HANDLE;
			// No pipeline cache is passed, so only the driver's own caching can make a warm run
			// faster. The pipeline is destroyed within the timed loop as well.
			if(vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pipeline) != VK_SUCCESS) return state.SkipWithError("can't create the pipeline");
			vkDestroyPipeline(device, pipeline, nullptr);
		}
		vkDestroyPipelineLayout(device, layout, nullptr);
		vkDestroyDescriptorSetLayout(device, set_layout, nullptr);
	}
	BENCHMARK(BM_RawComputePipeline)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
	NORVANE_BENCH_RATIO("BM_VKKernelCreate", "BM_RawComputePipeline");

} // namespace
