// Ray-tracing traversals on the backported lavapipe (the older one has no
// ray-tracing pipelines): rays traced through two miss groups and three hit
// groups (two of triangles, one procedural with an intersection shader)
// against the CPU ray/triangle and slab tests, random scenes against the CPU
// and against Embree when it is installed, each with the stages built by
// glslang and by our compiler, the recursion pragma, the stride of the shader
// binding table and the pipeline cache. The tests record vkCmdTraceRaysKHR
// themselves over the traversal's own layouts, and once through the compute
// recorder.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <core/PelkBlob.h>
#include <foundation/vulkan/PelkVKBuffer.h>
#include <foundation/vulkan/PelkVKCompute.h>
#include <foundation/vulkan/PelkVKKernel.h>
#include <foundation/vulkan/PelkVKShader.h>
#include <foundation/vulkan/PelkVKTracing.h>
#include <foundation/vulkan/PelkVKTraversal.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include "../../platform/vulkan/VKTestContext.h"
#if NORVANE_TEST_SPIRV_GLSLANG
	#include "../../spirv/SpirvGlslang.h"
#endif
#if NORVANE_TEST_EMBREE
	#include <embree3/rtcore.h>
#endif
#include "VKTestCompilers.h"
#include "VKTestRays.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;
	using NorvaneTestVK::StageCompiler;

	TEST(VKTraversalStride, HandleSizeRoundedToTheAlignment) {
		struct Case { uint32_t handle, alignment, stride; };
		// The alignment need not be a power of two, so the stride has to come from true multiples.
		// With handle 32 and alignment 48, masking off the low bits of 32 + 47 = 79 would give 64,
		// but the next multiple is 48. Handle 50 with 48 passes one multiple and takes the second,
		// 96; alignment 1 leaves the handle's size as it is.
		const Case cases[] = {
			{ 32, 32, 32 },
			{ 32, 64, 64 },
			{ 32, 48, 48 },
			{ 48, 48, 48 },
			{ 50, 48, 96 },
			{ 33, 32, 64 },
			{ 32, 1, 32 },
		};
		for(const Case &c : cases) {
			EXPECT_EQ(VKTraversal::get_stride(c.handle, c.alignment), c.stride) << c.handle << " " << c.alignment;
		}
	}

	std::string readShader(const char *file) {
		return NorvaneTest::readFileText(NorvaneTest::sourcePath((std::string("tests/foundation/vulkan/shaders/") + file).c_str()));
	}

	// shaders/traversal.rgen: rays[2 * i] = origin and miss index, rays[2 * i + 1] = direction and tmax;
	// hits[i] = (t, custom index, primitive, hit group + 1) or the miss group's (-1 or -2).
	// shaders/traversal.rint: the slab test of the primitive's box in object space
	// (no division by zero: Vulkan leaves it undefined)
	const char *miss_src = "#version 460\n#extension GL_EXT_ray_tracing : require\n"
		"layout(location = 0) rayPayloadInEXT vec4 payload;\n"
		"void main() { payload = vec4(%s); }\n";
	// The text put in for %s is the fourth component, the number by which the checks tell which
	// hit group ran. The two indices travel as floats, which hold integers exactly up to 2^24.
	const char *closest_src = "#version 460\n#extension GL_EXT_ray_tracing : require\n"
		"layout(location = 0) rayPayloadInEXT vec4 payload;\n"
		"hitAttributeEXT vec2 attributes;\n"
		"void main() { payload = vec4(gl_HitTEXT, float(gl_InstanceCustomIndexEXT), float(gl_PrimitiveID), %s); }\n";
	// the slab test of the primitive's box in object space (no division by zero: Vulkan leaves it undefined)

	std::string format(const char *src, const char *value) {
		// snprintf cuts the text at 1023 characters, so a source longer than that would reach the
		// compiler incomplete. The source is the format string itself: it may hold one %s and no
		// other percent sign.
		char text[1024];
		snprintf(text, sizeof(text), src, value);
		return text;
	}

	// ten vertices of a strip along x: three triangles
	std::vector<float> strip() {
		std::vector<float> ret;
		for(uint32_t i = 0; i < 9; i++) {
			// The integer division moves x on by one at every second vertex while y alternates:
			// (0, 0), (0, 1), (1, 0), (1, 1), (2, 0) and so on up to (4, 0). The vertices are
			// later taken three at a time without indices, so neighbouring triangles share none.
			ret.push_back((float)(i / 2));
			ret.push_back((float)(i % 2));
			ret.push_back(0.0f);
		}
		return ret;
	}

	struct Box {
		NorvaneTestRays::Vec3 lo, hi;
	};

	// the slab test in double precision: the entry distance within (tmin, tmax), else negative
	double slab(const NorvaneTestRays::Vec3 &origin, const NorvaneTestRays::Vec3 &direction, const Box &box, double tmin, double tmax) {
		const double o[3] = { origin.x, origin.y, origin.z }, d[3] = { direction.x, direction.y, direction.z };
		const double lo[3] = { box.lo.x, box.lo.y, box.lo.z }, hi[3] = { box.hi.x, box.hi.y, box.hi.z };
		double enter = -INFINITY, leave = INFINITY;
		// A zero component of the direction gives infinities. Between the two planes they are of
		// opposite sign and leave the interval as it was; outside them both have the same sign, so
		// enter ends above leave and the box is missed. For a ray along +z from z = 0, a box from
		// z = 1.0 to 1.5 gives enter = 1.0 and leave = 1.5.
		for(uint32_t k = 0; k < 3; k++) {
			double t0 = (lo[k] - o[k]) / d[k], t1 = (hi[k] - o[k]) / d[k];
			enter = std::fmax(enter, std::fmin(t0, t1));
			leave = std::fmin(leave, std::fmax(t0, t1));
		}
		// Only an entry counts: an origin inside the box has a negative enter, which fails against
		// tmin = 0 and returns -1 even though the ray leaves the box further on.
		return (enter <= leave && enter > tmin && enter < tmax) ? enter : -1.0;
	}

	// Uploaded as raw bytes and read by the shader as two vectors of four floats, so the order of
	// the fields is part of the interface: miss is the fourth component of the first vector, tmax
	// that of the second.
	struct Ray {
		float origin[3];
		float miss;
		float direction[3];
		float tmax;
	};

	// One vector of four floats as the shaders write it. Four floats leave no padding, which is
	// what lets whole arrays of hits be compared with memcmp.
	struct Hit {
		float t, custom, primitive, group;
	};

	// hits no shader writes: a buffer that starts with them never shows an earlier trace's
	std::vector<Hit> unwritten(size_t count) {
		// -3 is none of the values a trace can leave: the misses write -1 or -2 and a hit's
		// distance is not negative. A ray that was never launched therefore fails the comparison
		// with the CPU.
		return std::vector<Hit>(count, { -3.0f, -3.0f, -3.0f, -3.0f });
	}

	// equal to the bit, else the first ray that differs
	testing::AssertionResult sameHits(const std::vector<Hit> &got, const std::vector<Hit> &expected) {
		if(got.size() != expected.size()) return testing::AssertionFailure() << got.size() << " hits instead of " << expected.size();
		for(size_t i = 0; i < got.size(); i++) {
			// Comparing bytes is stricter than comparing floats: 0.0 and -0.0 differ here, while
			// two NaNs of the same bits are equal.
			if(memcmp(&got[i], &expected[i], sizeof(Hit)) == 0) continue;
			const Hit &a = got[i], &b = expected[i];
			return testing::AssertionFailure() << "ray " << i << ": (" << a.t << ", " << a.custom << ", " << a.primitive << ", " << a.group << ") instead of ("
				<< b.t << ", " << b.custom << ", " << b.primitive << ", " << b.group << ")";
		}
		return testing::AssertionSuccess();
	}

	// The tests declare the layouts and stages with makeTraversal, call create on the traversal
	// themselves, and then trace by hand through trace or by the recorder through record. The
	// helpers use ASSERT, which returns only from the helper, so a caller has to look at
	// HasFatalFailure before it goes on.
	class VKTraversalTest : public NorvaneTestVK::VKTest {
		protected:
			void SetUp() override {
				VKTest::SetUp();
				// A skip or a fatal failure in the base set-up only returns from that function, so
				// it has to be looked for here before the adapter is used.
				if(IsSkipped() || HasFatalFailure()) return;
				if(!adapter->hasRayTracingPipeline() || !adapter->getRayTracingPipelineFeatures().rayTracingPipeline) GTEST_SKIP() << "no ray-tracing pipelines";
#if !NORVANE_TEST_SPIRV_GLSLANG
				GTEST_SKIP() << "glslang is not in this build";
#endif
			}
			void TearDown() override {
				// The pool goes before the base class tears down, while the adapter can still give
				// its device. Destroying it also frees the sets of a trace that left early through
				// a failed ASSERT.
				if(pool) vkDestroyDescriptorPool(adapter->getDevice(), pool, nullptr);
				pool = VK_NULL_HANDLE;
				VKTest::TearDown();
			}

			// glslang's module of a ray stage, labelled SPIR-V 1.4 for the Vulkan 1.1 instance, or our compiler's
			bool addShader(VKTraversal &traversal, Shader::Type type, const std::string &src, StageCompiler compiler = StageCompiler::Glslang) {
				// On failure the messages captured during the build become the text of the test
				// failure; a successful build returns without showing them.
				if(compiler == StageCompiler::Ours) {
					LogLines log;
					if(traversal.createShaderGLSL(type, src.c_str())) return true;
					ADD_FAILURE() << log.text();
					return false;
				}
				std::string error;
#if NORVANE_TEST_SPIRV_GLSLANG
				std::vector<uint32_t> words = SpirvGlslang::compile(type, src, &error);
#else
				std::vector<uint32_t> words;
				(void)type;
				(void)src;
#endif
				// A SPIR-V header alone takes five words, so fewer mean that there is no module.
				// Without glslang the vector stays empty and ends here too.
				if(words.size() < 5) {
					ADD_FAILURE() << error;
					return false;
				}
				// The second word of the header is the version, major in bits 16 to 23 and minor
				// in bits 8 to 15, so 0x00010400 reads as 1.4. Only this label changes, the
				// instructions stay as glslang wrote them.
				words[1] = 0x00010400;
				Array<uint32_t> code;
				code.append(words.data(), (uint32_t)words.size());
				return traversal.createShaderSPIRV(type, code);
			}

			// ray generation, misses writing -1 and -2, hit groups writing 1 and 2 (triangles), 3 (boxes)
			void makeTraversal(VKTraversal &traversal, StageCompiler compiler = StageCompiler::Glslang) {
				// The order of the three calls gives the bindings: 0 for the rays, 1 for the hits,
				// 2 for the boxes. trace and record fill them by these numbers, so a storage added
				// in between would shift what they bind.
				traversal.addStorage(Shader::MaskRayGen, BindFlagFixed);
				traversal.addStorage(Shader::MaskRayGen, BindFlagFixed);
				traversal.addStorage(Shader::MaskIntersection, BindFlagFixed);
				traversal.addTracing(Shader::MaskRayGen);
				ASSERT_TRUE(addShader(traversal, Shader::TypeRayGen, readShader("traversal.rgen"), compiler));
				// The order of the misses is their index in the table: a ray with miss index 0
				// gets -1 in all four components, one with index 1 gets -2.
				ASSERT_TRUE(addShader(traversal, Shader::TypeRayMiss, format(miss_src, "-1.0"), compiler));
				ASSERT_TRUE(addShader(traversal, Shader::TypeRayMiss, format(miss_src, "-2.0"), compiler));
				// The first closest-hit shader opens group 0. The next two each find the last
				// group already holding a closest-hit shader and open groups 1 and 2, so the
				// number written is the group's index plus one.
				ASSERT_TRUE(addShader(traversal, Shader::TypeClosest, format(closest_src, "1.0"), compiler));
				ASSERT_TRUE(addShader(traversal, Shader::TypeClosest, format(closest_src, "2.0"), compiler));
				// a hit shader joins the last group unless it has one of its kind
				ASSERT_TRUE(addShader(traversal, Shader::TypeClosest, format(closest_src, "3.0"), compiler));
				// Group 2 has a closest-hit shader but no intersection shader yet, so this one
				// joins it and makes it the procedural group. Had it opened a group of its own,
				// the count below would be 4.
				ASSERT_TRUE(addShader(traversal, Shader::TypeIntersection, readShader("traversal.rint"), compiler));
				ASSERT_EQ(traversal.getNumTraversalShaders(), 3u);
			}

			// The elements are handed over as raw bytes, so Type must have in memory the layout
			// the shader or the build expects.
			template <class Type> bool createBuffer(VKBuffer &buffer, Buffer::Flags flags, const std::vector<Type> &data) {
				return buffer.create(context, flags, data.data(), data.size() * sizeof(Type));
			}

			// the rays through the traversal's layouts into hits
			void trace(VKTraversal &traversal, VKTracing &scene, VKBuffer &boxes, const std::vector<Ray> &rays, std::vector<Hit> &hits) {
				VkDevice device = adapter->getDevice();
				// These buffers live only as long as this call, so the context is finished before
				// the function returns; the commands recorded below refer to them until then.
				VKBuffer ray_buffer(0), hit_buffer(0), table(0);
				ASSERT_TRUE(createBuffer(ray_buffer, Buffer::FlagStorage, rays));
				ASSERT_TRUE(createBuffer(hit_buffer, (Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), unwritten(rays.size())));
				const Array<uint8_t> &handles = traversal.getShaderGroupHandles();
				// The handles already lie one stride apart in the order ray generation, misses,
				// hit groups, so they are uploaded unchanged. The address flag is needed because
				// the trace takes its regions as device addresses.
				ASSERT_TRUE(table.create(context, (Buffer::Flags)(Buffer::FlagBinding | Buffer::FlagAddress), handles.get(), handles.size()));
				if(pool == VK_NULL_HANDLE) {
					// Room for the sets of exactly one trace: three storage buffers and one
					// acceleration structure in two sets. Later calls reuse the pool, which works
					// because each trace frees its sets at the end.
					VkDescriptorPoolSize sizes[2] = { { VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 3 }, { VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1 } };
					VkDescriptorPoolCreateInfo pool_info = {};
					pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
					// vkFreeDescriptorSets is allowed only on a pool created with this flag.
					pool_info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
					pool_info.maxSets = 2;
					pool_info.poolSizeCount = 2;
					pool_info.pPoolSizes = sizes;
					ASSERT_EQ(vkCreateDescriptorPool(device, &pool_info, nullptr, &pool), VK_SUCCESS);
				}
				// The position in this array is the set number the shaders see: the buffers in set
				// 0, the acceleration structure in set 1. The same order runs through sets and the
				// bind call below.
				VkDescriptorSetLayout layouts[2] = { traversal.getLayoutSet().getBufferLayout(), traversal.getLayoutSet().getTracingLayout() };
				VkDescriptorSetAllocateInfo allocate_info = {};
				allocate_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
				allocate_info.descriptorPool = pool;
				allocate_info.descriptorSetCount = 2;
				allocate_info.pSetLayouts = layouts;
				VkDescriptorSet sets[2] = {};
				ASSERT_EQ(vkAllocateDescriptorSets(device, &allocate_info, sets), VK_SUCCESS);
				VkAccelerationStructureKHR structure = scene.getAccelerationStructure();
				// An acceleration structure has no pointer of its own in VkWriteDescriptorSet; it
				// is passed through this structure in the pNext chain of the write.
				VkWriteDescriptorSetAccelerationStructureKHR structure_info = {};
				structure_info.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR;
				structure_info.accelerationStructureCount = 1;
				structure_info.pAccelerationStructures = &structure;
				VkDescriptorBufferInfo buffer_infos[3] = { { ray_buffer.getBuffer(), 0, VK_WHOLE_SIZE }, { hit_buffer.getBuffer(), 0, VK_WHOLE_SIZE }, { boxes.getBuffer(), 0, VK_WHOLE_SIZE } };
				VkWriteDescriptorSet writes[4] = {};
				// Writes 0 to 2 are the buffers at the binding of the same number in set 0. Write
				// 3 goes to set 1 and keeps binding 0 from the zeroed array.
				for(uint32_t i = 0; i < 4; i++) {
					writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
					writes[i].descriptorCount = 1;
					if(i < 3) {
						writes[i].dstSet = sets[0];
						writes[i].dstBinding = i;
						writes[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
						writes[i].pBufferInfo = &buffer_infos[i];
					} else {
						writes[i].dstSet = sets[1];
						writes[i].descriptorType = VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
						writes[i].pNext = &structure_info;
					}
				}
				vkUpdateDescriptorSets(device, 4, writes, 0, nullptr);
				// The accesses are declared before the trace is recorded, so that it sees the
				// finished uploads. The table is among them because Vulkan reads a shader binding
				// table as a shader read.
				ray_buffer.setBufferAccess(context, VK_ACCESS_SHADER_READ_BIT, true);
				boxes.setBufferAccess(context, VK_ACCESS_SHADER_READ_BIT, true);
				hit_buffer.setBufferAccess(context, VK_ACCESS_SHADER_WRITE_BIT, true);
				table.setBufferAccess(context, VK_ACCESS_SHADER_READ_BIT, true);

				// regions: ray generation, then the misses, then the hit groups
				VkDeviceSize stride = traversal.getShaderGroupStride();
				VkDeviceAddress address = table.getBufferAddress();
				// Vulkan wants the size of the ray generation region to equal its stride, since it
				// holds a single record. With a stride of 32, two misses and three hit groups, the
				// regions start at 0, 32 and 96 and take 32, 64 and 96 bytes, 192 in all, which is
				// the size of the handles.
				VkStridedDeviceAddressRegionKHR raygen = { address, stride, stride };
				VkStridedDeviceAddressRegionKHR miss = { address + stride, stride, stride * traversal.getNumRayMissShaders() };
				VkStridedDeviceAddressRegionKHR hit = { address + stride * (1 + traversal.getNumRayMissShaders()), stride, stride * traversal.getNumTraversalShaders() };
				// No stage calls a callable shader, so an empty region is enough.
				VkStridedDeviceAddressRegionKHR callable = {};
				VkCommandBuffer command = context->getCommand();
				adapter->vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, traversal.getPipelineState());
				adapter->vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, traversal.getLayoutSet().getPipelineLayout(), 0, 2, sets, 0, nullptr);
				// The launch is 16 wide with as many rows as the rays fill; a remainder would be
				// lost in the division and never traced. 256 rays make 16 rows.
				ASSERT_EQ(rays.size() % 16, 0u);
				vkCmdTraceRaysKHR(command, &raygen, &miss, &hit, &callable, 16, (uint32_t)rays.size() / 16, 1);
				// The vector gets its size first because the readback writes straight into its
				// storage.
				hits.resize(rays.size());
				ASSERT_TRUE(hit_buffer.get(context, 0, hits.data(), hits.size() * sizeof(Hit)));
				ASSERT_TRUE(context->finish(true, false));
				// A set must not be freed while commands using it are pending, so this follows
				// finish. Without it the next trace would find the pool used up.
				EXPECT_EQ(vkFreeDescriptorSets(device, pool, 2, sets), VK_SUCCESS);
			}

			// the same through the compute recorder, which makes the traversal's table buffer
			void record(VKTraversal &traversal, VKTracing &scene, VKBuffer &boxes, const std::vector<Ray> &rays, std::vector<Hit> &hits) {
				VKBuffer ray_buffer(0), hit_buffer(0);
				ASSERT_TRUE(createBuffer(ray_buffer, Buffer::FlagStorage, rays));
				ASSERT_TRUE(createBuffer(hit_buffer, (Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), unwritten(rays.size())));
				{
					VKCompute compute(context);
					compute.setTraversal(&traversal);
					// The indices are those of the addStorage calls in makeTraversal, so each
					// buffer lands on the binding that trace writes by hand.
					compute.setStorageBuffer(0, &ray_buffer, 0, 0);
					compute.setStorageBuffer(1, &hit_buffer, 0, 0);
					compute.setStorageBuffer(2, &boxes, 0, 0);
					compute.setTracing(0, &scene);
					// With a traversal set, the three counts are the size of the launch, and they
					// match those trace passes to vkCmdTraceRaysKHR. Otherwise the two results
					// could not be compared ray by ray.
					compute.dispatch(16, (uint32_t)rays.size() / 16, 1);
				}
				hits.resize(rays.size());
				ASSERT_TRUE(hit_buffer.get(context, 0, hits.data(), hits.size() * sizeof(Hit)));
				ASSERT_TRUE(context->finish(true, false));
			}

			// The transform is three rows of four, with the shift in the last column of each.
			// offset chooses the hit group's record for this instance, custom is the number the
			// hit shaders report, and the full mask lets a ray of any nonzero cull mask see it.
			// The instance keeps only a pointer, so the bottom level has to outlive the top
			// level's set and build.
			Tracing::Instance instance(const double shift[3], uint32_t custom, uint32_t offset, Tracing *tracing) {
				Tracing::Instance ret = {};
				const float transform[12] = { 1, 0, 0, (float)shift[0], 0, 1, 0, (float)shift[1], 0, 0, 1, (float)shift[2] };
				memcpy(ret.transform, transform, sizeof(transform));
				ret.data = custom;
				ret.mask = 0xff;
				ret.offset = offset;
				ret.tracing = tracing;
				return ret;
			}

			// Made by the first trace of a test and kept for the following ones until TearDown.
			VkDescriptorPool pool = VK_NULL_HANDLE;
	};

	// For buffers that acceleration structure builds read: vertices, bounds and instances.
	constexpr Buffer::Flags InputFlags = (Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagTracing);

	// the hits of GroupsTraceWhatTheCpuHits against the CPU ray/triangle and slab tests over its scene
	void checkGroups(const std::vector<Ray> &rays, const std::vector<Hit> &hits, const std::vector<float> &box_bounds, const double shifts[3][3], const uint32_t custom[3]) {
		// Only the first two instances are strips; the third holds the boxes and is tested in the
		// loop over the rays. The shifts are applied here, so the CPU works in world space. For i
		// = 1, p = 1, k = 2 the vertex is number 5, (2, 1, 0), and it becomes (2.5, 1.25, 4).
		std::vector<NorvaneTestRays::Triangle> cpu_triangles;
		std::vector<float> v = strip();
		for(uint32_t i = 0; i < 2; i++) {
			for(uint32_t p = 0; p < 3; p++) {
				NorvaneTestRays::Triangle triangle = {};
				for(uint32_t k = 0; k < 3; k++) triangle.v[k] = { v[(p * 3 + k) * 3] + shifts[i][0], v[(p * 3 + k) * 3 + 1] + shifts[i][1], v[(p * 3 + k) * 3 + 2] + shifts[i][2] };
				// Holds the custom index and not the instance's position, so that it compares
				// directly with what the hit shaders write.
				triangle.instance = custom[i];
				triangle.primitive = p;
				cpu_triangles.push_back(triangle);
			}
		}
		// Counts of the expected results: 0 for a miss, 1 to 3 for the groups. They are checked at
		// the end, because a scene that never reached one group would otherwise pass without
		// testing it.
		uint32_t counts[4] = {};
		for(uint32_t r = 0; r < rays.size(); r++) {
			const Ray &ray = rays[r];
			// The direction and the range up to 100 are fixed here to those of the caller's rays,
			// so other rays would need this function changed too.
			NorvaneTestRays::Vec3 origin = { ray.origin[0], ray.origin[1], ray.origin[2] }, direction = { 0.0, 0.0, 1.0 };
			NorvaneTestRays::Hit hit = NorvaneTestRays::trace(origin, direction, cpu_triangles, 0.0, 100.0);
			double group = (hit.t < 0.0) ? 0.0 : (hit.instance == custom[0]) ? 1.0 : 2.0;
			for(uint32_t b = 0; b < 3; b++) {
				Box box = { { box_bounds[b * 6] + shifts[2][0], box_bounds[b * 6 + 1] + shifts[2][1], box_bounds[b * 6 + 2] + shifts[2][2] },
					{ box_bounds[b * 6 + 3] + shifts[2][0], box_bounds[b * 6 + 4] + shifts[2][1], box_bounds[b * 6 + 5] + shifts[2][2] } };
				double t = slab(origin, direction, box, 0.0, 100.0);
				// A box replaces the hit so far only when it is strictly nearer. The boxes' front
				// faces lie at z = 1.0, 0.75 and 0.625 and the strips at 2 and 4, so a ray that
				// enters box 0 at t = 1.0 ends in group 3 even with a strip behind it.
				if(t < 0.0 || (hit.t >= 0.0 && t >= hit.t)) continue;
				hit.t = t;
				hit.instance = custom[2];
				hit.primitive = b;
				group = 3.0;
			}
			counts[(uint32_t)group]++;
			if(hit.t < 0.0) {
				// On a miss the shader writes its number into all four components, and the
				// distance alone tells which miss group ran.
				EXPECT_EQ(hits[r].t, (ray.miss) ? -2.0f : -1.0f) << r;
				continue;
			}
			// planes across the z axis at depths floats hold: the distances are exact
			EXPECT_EQ(hits[r].group, (float)group) << r;
			EXPECT_EQ(hits[r].t, (float)hit.t) << r;
			EXPECT_EQ(hits[r].custom, (float)hit.instance) << r;
			EXPECT_EQ(hits[r].primitive, (float)hit.primitive) << r;
		}
		// every group is reached, and open sky between
		for(uint32_t count : counts) EXPECT_GT(count, 10u);
	}

	// One scene of two bottom levels and three instances is built once and traced with the stages
	// of each compiler. Every round checks the hand-recorded trace against the CPU, then the
	// recorder's trace against that one, and then the round against the first compiler's.
	TEST_F(VKTraversalTest, GroupsTraceWhatTheCpuHits) {
		// bottom levels: the strip's three triangles and three boxes
		std::vector<float> box_bounds = { 0.1f, 0.1f, 0.5f, 0.4f, 0.9f, 1.0f, 1.25f, 0.0f, 0.25f, 1.75f, 0.5f, 0.75f, 2.5f, 0.5f, 0.125f, 2.875f, 1.0f, 1.0f };
		// Six floats in a row for each box, lower corner then upper, which is the 24-byte stride
		// given to addBoundBuffer below.
		std::vector<float> box_records;
		for(size_t i = 0; i < box_bounds.size(); i += 6) {
			for(uint32_t k = 0; k < 6; k++) box_records.push_back(box_bounds[i + k]);
		}
		// The same corners for the intersection shader, each padded to four floats. Box 1 becomes
		// (1.25, 0, 0.25, 0) and (1.75, 0.5, 0.75, 0). Both copies come from box_bounds, so the
		// build and the shader agree on the boxes.
		std::vector<float> box_vectors;
		for(size_t i = 0; i < box_bounds.size(); i += 3) {
			for(uint32_t k = 0; k < 3; k++) box_vectors.push_back(box_bounds[i + k]);
			box_vectors.push_back(0.0f);
		}
		VKBuffer vertices(0), bounds(0), boxes(0), scratch(0), instance_buffer(0);
		ASSERT_TRUE(createBuffer(vertices, InputFlags, strip()));
		ASSERT_TRUE(createBuffer(bounds, InputFlags, box_records));
		ASSERT_TRUE(createBuffer(boxes, Buffer::FlagStorage, box_vectors));
		// The three builds share this buffer, each from offset 0, so the context is finished after
		// each build before the next one may use the same memory.
		ASSERT_TRUE(scratch.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagScratch), 0x100000));
		VKTracing triangles(0), cubes(0), top(0);
		triangles.addVertexBuffer(9, FormatRGBf32, 12, &vertices, 0);
		// FormatUnknown stands for no indices: the nine vertices are taken in order, three to a
		// triangle. checkGroups counts the primitives in the same way.
		triangles.addIndexBuffer(9, FormatUnknown, &vertices, 0);
		ASSERT_TRUE(triangles.create(Tracing::TypeTriangle));
		{
			LogLines log;
			ASSERT_TRUE(triangles.build(context, &scratch, 0, Tracing::FlagNone)) << log.text();
		}
		ASSERT_TRUE(context->finish(true, false));
		cubes.addBoundBuffer(3, 24, &bounds, 0);
		ASSERT_TRUE(cubes.create(Tracing::TypeBound));
		ASSERT_TRUE(cubes.build(context, &scratch, 0, Tracing::FlagNone));
		ASSERT_TRUE(context->finish(true, false));

		// two copies of the strip in hit groups 0 and 1, the boxes in group 2, in front
		const double shifts[3][3] = { { 0.0, 0.0, 2.0 }, { 0.5, 0.25, 4.0 }, { 0.25, -0.125, 0.5 } };
		// Neither equal to the instances' positions 0 to 2 nor in rising order, so a shader that
		// reported the position, or a mixed-up instance, would show.
		const uint32_t custom[3] = { 5, 9, 7 };
		std::vector<Tracing::Instance> instances = {
			instance(shifts[0], custom[0], 0, &triangles),
			instance(shifts[1], custom[1], 1, &triangles),
			instance(shifts[2], custom[2], 2, &cubes),
		};
		// An instance record of Vulkan takes 64 bytes.
		ASSERT_TRUE(instance_buffer.create((Buffer::Flags)(InputFlags | Buffer::FlagSource), 3 * 64));
		top.setInstanceBuffer(3, &instance_buffer, 0);
		ASSERT_TRUE(top.create(Tracing::TypeInstance));
		// The records refer to the bottom levels, so those are built first, and the upload is
		// finished before the build of the top level reads it.
		ASSERT_TRUE(top.set(context, instances.data(), 3));
		ASSERT_TRUE(context->finish(true, false));
		ASSERT_TRUE(top.build(context, &scratch, 0, Tracing::FlagNone));
		ASSERT_TRUE(context->finish(true, false));

		// 16 x 16 rays along +z over the scene and past its edges, odd ones to the second miss group
		std::vector<Ray> rays;
		// x runs from about -0.328 to 4.359 and y from about -0.273 to 1.602, while the strips
		// begin at x = 0 and y = 0, so the first columns and rows see open sky. The miss index
		// alternates like a chessboard: i = 1, j = 0 takes the second miss group.
		for(uint32_t j = 0; j < 16; j++) {
			for(uint32_t i = 0; i < 16; i++) {
				Ray ray = { { -0.37f + 0.3125f * (float)i + 0.0417f, -0.29f + 0.125f * (float)j + 0.0173f, 0.0f }, (float)((i + j) & 1), { 0.0f, 0.0f, 1.0f }, 100.0f };
				rays.push_back(ray);
			}
		}
		// the stages of each compiler trace the same hits
		std::vector<Hit> first;
		// The scene stays and only the traversal is new in each round, so a difference between
		// rounds comes from the shader stages.
		for(StageCompiler compiler : NorvaneTestVK::stage_compilers) {
			SCOPED_TRACE(NorvaneTestVK::getCompilerName(compiler));
			VKTraversal traversal(0);
			makeTraversal(traversal, compiler);
			if(HasFatalFailure()) return;
			LogLines log;
			ASSERT_TRUE(traversal.create());
			EXPECT_EQ(log.text(), "");
			// storages from 0 in set 0, the tracing in set 1
			EXPECT_EQ(traversal.getStorageOffset(), 0u);
			// One ray generation group, two misses and three hit groups.
			EXPECT_EQ(traversal.getNumShaderGroups(), 6u);
			uint32_t stride = traversal.getShaderGroupStride();
			const VkPhysicalDeviceRayTracingPipelinePropertiesKHR &properties = adapter->getRayTracingPipelineProperties();
			EXPECT_EQ(stride, VKTraversal::get_stride(properties.shaderGroupHandleSize, properties.shaderGroupBaseAlignment));
			// This pins the stride on the driver the tests run on. A base alignment of 64 would
			// give 64 and fail here while the check above still passed.
			EXPECT_EQ(stride, 32u);
			// Fatal, because trace computes its regions from the stride and the counts and would
			// point past the end of a shorter table.
			ASSERT_EQ(traversal.getShaderGroupHandles().size(), 6 * stride);
			std::vector<Hit> hits;
			trace(traversal, top, boxes, rays, hits);
			if(HasFatalFailure()) return;
			checkGroups(rays, hits, box_bounds, shifts, custom);

			// the recorder traces the same regions of the table it makes once
			std::vector<Hit> recorded;
			LogLines record_log;
			record(traversal, top, boxes, rays, recorded);
			if(HasFatalFailure()) return;
			EXPECT_EQ(record_log.text(), "");
			ASSERT_NE(traversal.getShaderGroupBuffer(), nullptr);
			// Fatal, because the memcmp below reads as many bytes from both vectors.
			ASSERT_EQ(recorded.size(), hits.size());
			EXPECT_EQ(memcmp(recorded.data(), hits.data(), hits.size() * sizeof(Hit)), 0);
			// The first round compares with itself and passes; the later rounds have to match it
			// to the bit.
			if(first.empty()) first = hits;
			EXPECT_TRUE(sameHits(hits, first));
		}
	}

	// random triangles in a slab of the scene, rays from below in random directions
	TEST_F(VKTraversalTest, RandomScenesAgreeWithTheOracles) {
		// Both traversals are created once and serve the three scenes: the pipeline does not
		// depend on the acceleration structure, which is bound anew for each trace.
		VKTraversal traversal(0), ours(0);
		makeTraversal(traversal);
		if(HasFatalFailure()) return;
		ASSERT_TRUE(traversal.create());
		makeTraversal(ours, StageCompiler::Ours);
		if(HasFatalFailure()) return;
		ASSERT_TRUE(ours.create());
		VKBuffer boxes(0), scratch(0), instance_buffer(0);
		// The scenes hold only triangles, so the intersection shader does not run, but trace
		// writes a descriptor for binding 2 and needs a buffer to put there.
		ASSERT_TRUE(createBuffer(boxes, Buffer::FlagStorage, std::vector<float>(8, 0.0f)));
		ASSERT_TRUE(scratch.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagScratch), 0x100000));
		ASSERT_TRUE(instance_buffer.create((Buffer::Flags)(InputFlags | Buffer::FlagSource), 64));
		// The seed is fixed and the generator runs on through the scenes, so one more draw
		// anywhere changes all the triangles and rays that follow it.
		std::mt19937 random(56);
		std::uniform_real_distribution<float> unit(0.0f, 1.0f);
		for(uint32_t scene = 0; scene < 3; scene++) {
			SCOPED_TRACE(scene);
			const uint32_t num_triangles = 200;
			std::vector<float> positions;
			for(uint32_t t = 0; t < num_triangles; t++) {
				// Centres lie in -2 to 2 across and 2 to 5 in depth, and each vertex strays up to
				// 0.5 from them. The triangles thus begin at z = 1.5, beyond the rays' origins,
				// which stay below z = 1.
				float cx = unit(random) * 4.0f - 2.0f, cy = unit(random) * 4.0f - 2.0f, cz = 2.0f + unit(random) * 3.0f;
				for(uint32_t k = 0; k < 3; k++) {
					positions.push_back(cx + unit(random) - 0.5f);
					positions.push_back(cy + unit(random) - 0.5f);
					positions.push_back(cz + unit(random) - 0.5f);
				}
			}
			VKBuffer vertices(0);
			ASSERT_TRUE(createBuffer(vertices, InputFlags, positions));
			VKTracing bottom(0), top(0);
			bottom.addVertexBuffer(num_triangles * 3, FormatRGBf32, 12, &vertices, 0);
			bottom.addIndexBuffer(num_triangles * 3, FormatUnknown, &vertices, 0);
			ASSERT_TRUE(bottom.create(Tracing::TypeTriangle));
			ASSERT_TRUE(bottom.build(context, &scratch, 0, Tracing::FlagNone));
			ASSERT_TRUE(context->finish(true, false));
			const double zero[3] = {};
			// Not shifted, so the positions are already in world space for the oracles. Offset 0
			// leads to hit group 0, which is why the hits below have to report group 1.
			Tracing::Instance record = instance(zero, 3, 0, &bottom);
			top.setInstanceBuffer(1, &instance_buffer, 0);
			ASSERT_TRUE(top.create(Tracing::TypeInstance));
			ASSERT_TRUE(top.set(context, &record, 1));
			ASSERT_TRUE(context->finish(true, false));
			ASSERT_TRUE(top.build(context, &scratch, 0, Tracing::FlagNone));
			ASSERT_TRUE(context->finish(true, false));

			std::vector<Ray> rays;
			for(uint32_t r = 0; r < 256; r++) {
				// Miss index 0 means that every miss has to return -1. A range of 50 cuts off
				// nothing: the triangles end at z = 5.5 and the direction's z is at least 1 /
				// sqrt(1.5), about 0.816, so no hit lies beyond about 6.7.
				Ray ray = { { unit(random) * 3.0f - 1.5f, unit(random) * 3.0f - 1.5f, unit(random) }, 0.0f, {}, 50.0f };
				float dx = unit(random) - 0.5f, dy = unit(random) - 0.5f, dz = 1.0f;
				// The directions are normalized, so t is a distance and one tolerance fits all the
				// rays.
				float length = std::sqrt(dx * dx + dy * dy + dz * dz);
				ray.direction[0] = dx / length;
				ray.direction[1] = dy / length;
				ray.direction[2] = dz / length;
				rays.push_back(ray);
			}
			std::vector<Hit> hits, our_hits;
			trace(traversal, top, boxes, rays, hits);
			if(HasFatalFailure()) return;
			// our compiler's stages trace what glslang's do, checked against the oracles below
			trace(ours, top, boxes, rays, our_hits);
			if(HasFatalFailure()) return;
			// Equality to the bit is asked between the compilers; the tolerance is only for the
			// oracles.
			EXPECT_TRUE(sameHits(our_hits, hits));

			std::vector<NorvaneTestRays::Triangle> cpu_triangles(num_triangles);
			for(uint32_t t = 0; t < num_triangles; t++) {
				for(uint32_t k = 0; k < 3; k++) cpu_triangles[t].v[k] = { positions[(t * 3 + k) * 3], positions[(t * 3 + k) * 3 + 1], positions[(t * 3 + k) * 3 + 2] };
				cpu_triangles[t].instance = 3;
				cpu_triangles[t].primitive = t;
			}
#if NORVANE_TEST_EMBREE
			RTCDevice device = rtcNewDevice("threads=1");
			ASSERT_NE(device, nullptr);
			RTCScene embree_scene = rtcNewScene(device);
			RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
			// The stride of 12 bytes is that of positions, so the 1800 floats can be copied in one
			// piece.
			float *embree_vertices = (float*)rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, num_triangles * 3);
			uint32_t *embree_indices = (uint32_t*)rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, num_triangles);
			memcpy(embree_vertices, positions.data(), positions.size() * sizeof(float));
			// Embree wants indices, and counting them up makes its primitive t the same three
			// vertices as the traversal's.
			for(uint32_t i = 0; i < num_triangles * 3; i++) embree_indices[i] = i;
			rtcCommitGeometry(geometry);
			rtcAttachGeometry(embree_scene, geometry);
			// The scene holds its own reference once the geometry is attached, so ours can go
			// before the scene is committed.
			rtcReleaseGeometry(geometry);
			rtcCommitScene(embree_scene);
#endif
			uint32_t hit_count = 0;
			for(uint32_t r = 0; r < rays.size(); r++) {
				const Ray &ray = rays[r];
				NorvaneTestRays::Vec3 origin = { ray.origin[0], ray.origin[1], ray.origin[2] }, direction = { ray.direction[0], ray.direction[1], ray.direction[2] };
				NorvaneTestRays::Hit hit = NorvaneTestRays::trace(origin, direction, cpu_triangles, 0.0, ray.tmax);
				if(hit.t < 0.0) {
					EXPECT_EQ(hits[r].t, -1.0f) << r;
				} else {
					hit_count++;
					EXPECT_EQ(hits[r].group, 1.0f) << r;
					// The CPU result is in double precision. Floats between 4 and 8 are about
					// 4.8e-7 apart, so the tolerance allows some twenty steps there. The primitive
					// gets no tolerance: choosing another triangle is an error even at almost the
					// same distance.
					EXPECT_NEAR(hits[r].t, hit.t, 1e-5) << r;
					EXPECT_EQ(hits[r].primitive, (float)hit.primitive) << r;
				}
#if NORVANE_TEST_EMBREE
				RTCIntersectContext embree_context;
				rtcInitIntersectContext(&embree_context);
				RTCRayHit rayhit = {};
				rayhit.ray.org_x = ray.origin[0];
				rayhit.ray.org_y = ray.origin[1];
				rayhit.ray.org_z = ray.origin[2];
				rayhit.ray.dir_x = ray.direction[0];
				rayhit.ray.dir_y = ray.direction[1];
				rayhit.ray.dir_z = ray.direction[2];
				rayhit.ray.tnear = 0.0f;
				rayhit.ray.tfar = ray.tmax;
				rayhit.ray.mask = ~0u;
				// Embree leaves this untouched on a miss, so it has to be invalid before the call
				// for the test below to tell a miss from a hit.
				rayhit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
				rtcIntersect1(embree_scene, &embree_context, &rayhit);
				if(rayhit.hit.geomID == RTC_INVALID_GEOMETRY_ID) {
					EXPECT_EQ(hits[r].t, -1.0f) << "embree " << r;
				} else {
					// On a hit Embree shortens tfar to the hit's distance.
					EXPECT_NEAR(hits[r].t, rayhit.ray.tfar, 1e-5) << "embree " << r;
					EXPECT_EQ(hits[r].primitive, (float)rayhit.hit.primID) << "embree " << r;
				}
#endif
			}
#if NORVANE_TEST_EMBREE
			// The checks in the loop over the rays are EXPECTs, which do not return, so both
			// releases are reached even when rays differ. Each scene makes a device of its own and
			// gives it back here.
			rtcReleaseScene(embree_scene);
			rtcReleaseDevice(device);
#endif
			// At least 31 of the 256 rays have to hit and at least 31 to miss, so a scene that is
			// nearly all sky or all triangles does not pass as a test of both.
			EXPECT_GT(hit_count, 30u);
			EXPECT_LT(hit_count, 226u);
		}
	}

	// a ray generation shader that traces nothing: recursion depth 0 is enough
	const char *quiet_src = "#version 460\n#extension GL_EXT_ray_tracing : require\n"
		"layout(set = 0, binding = 0, std430) buffer Hits { vec4 hits[]; };\n"
		"void main() { hits[gl_LaunchIDEXT.x] = vec4(1.0); }\n";

	TEST_F(VKTraversalTest, RayGenerationAlone) {
		VKTraversal traversal(0);
		traversal.addStorage(Shader::MaskRayGen, BindFlagFixed);
		ASSERT_TRUE(addShader(traversal, Shader::TypeRayGen, quiet_src));
		ASSERT_TRUE(traversal.create());
		// Without misses and hit groups the table is a single record, one stride long.
		EXPECT_EQ(traversal.getNumShaderGroups(), 1u);
		uint32_t stride = traversal.getShaderGroupStride();
		ASSERT_EQ(traversal.getShaderGroupHandles().size(), stride);
		// the handle, then zeros up to the stride
		uint32_t handle_size = adapter->getRayTracingPipelineProperties().shaderGroupHandleSize;
		// This points into the traversal's own array, so it is used for the upload below before
		// create and clear change the array.
		const uint8_t *record = traversal.getShaderGroupHandles().get();
		// When the handle fills the stride there is nothing to check and the loop does not run.
		for(uint32_t i = handle_size; i < stride; i++) EXPECT_EQ(record[i], 0u) << i;
		// a new creation drops the shader group buffer of the old pipeline
		VKBuffer *buffer = new VKBuffer(0);
		ASSERT_TRUE(buffer->create(context, (Buffer::Flags)(Buffer::FlagBinding | Buffer::FlagAddress), record, stride));
		// From here the traversal owns the buffer, so the test does not delete it.
		traversal.setShaderGroupBuffer(buffer);
		EXPECT_EQ(traversal.getShaderGroupBuffer(), buffer);
		// create releases the old buffer at once: its upload is done first
		ASSERT_TRUE(context->finish(true, false));
		ASSERT_TRUE(traversal.create());
		EXPECT_EQ(traversal.getShaderGroupBuffer(), nullptr);
		// Clearing drops the handles along with the pipeline, so a stale table cannot be made from
		// them.
		traversal.clear(context);
		EXPECT_FALSE(traversal.isCreated());
		EXPECT_EQ(traversal.getShaderGroupHandles().size(), 0u);
		ASSERT_TRUE(context->finish(true, false));
	}

	TEST_F(VKTraversalTest, RecursionPragma) {
		// The expected depths depend on the driver: the first case needs a limit of at least 3 to
		// pass without a message, and the one with 1000 needs a limit below 1000 to be clamped.
		uint32_t limit = adapter->getRayTracingPipelineProperties().maxRayRecursionDepth;
		struct Case { const char *pragmas; uint32_t depth; const char *log; };
		// Kept in a variable because the case below stores only a pointer to its text.
		const std::string clamped = "VKTraversal::create(): recursion depth 1000 is clamped to " + std::to_string(limit) + "\n";
		const Case cases[] = {
			// the last one-argument pragma wins; two arguments are ignored
			{ "#pragma recursion_depth(2)\n#pragma recursion_depth(3)\n#pragma recursion_depth(5, 1)\n", 3, "" },
			{ "#pragma recursion_depth(4, 4)\n", 1, "" },
			{ "#pragma recursion_depth(1000)\n", limit, clamped.c_str() },
			{ "#pragma recursion_depth(deep)\n", 1, "VKTraversal::create(): unsupported recursion depth \"deep\"\n" },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.pragmas);
			VKTraversal traversal(0);
			traversal.addStorage(Shader::MaskRayGen, BindFlagFixed);
			ASSERT_TRUE(traversal.createShaderGLSL(Shader::TypeRayGen, (std::string(c.pragmas) + quiet_src).c_str()));
			// The capture begins after the shader is built, so the text compared holds only
			// messages from create on.
			LogLines log(Log::Warning);
			ASSERT_TRUE(traversal.create());
			EXPECT_EQ(traversal.getRecursionDepth(), c.depth);
			EXPECT_EQ(log.text(), c.log);
		}
	}

	// Each block uses a fresh traversal and starts its capture only after the shaders are added.
	// The whole text is compared, so a second message or a changed word fails as well.
	TEST_F(VKTraversalTest, Failures) {
		{
			VKTraversal traversal(0);
			ASSERT_TRUE(addShader(traversal, Shader::TypeRayMiss, format(miss_src, "-1.0")));
			LogLines log;
			EXPECT_FALSE(traversal.create());
			EXPECT_EQ(log.text(), "VKTraversal::create(): raygen shader is null\n");
		}
		{
			// a miss group whose shader failed to build: Vulkan has no empty general group
			VKTraversal traversal(0);
			traversal.addStorage(Shader::MaskRayGen, BindFlagFixed);
			ASSERT_TRUE(addShader(traversal, Shader::TypeRayGen, quiet_src));
			ASSERT_TRUE(addShader(traversal, Shader::TypeRayMiss, format(miss_src, "-1.0")));
			// The group stays in the list with a shader that is no longer built, so the count of
			// misses is still one and create has to look at the shader itself. The getter returns
			// a const pointer, hence the cast.
			const_cast<Shader*>(traversal.getRayMissGroup(0).raymiss_shader)->clear();
			LogLines log;
			EXPECT_FALSE(traversal.create());
			EXPECT_EQ(log.text(), "VKTraversal::create(): raymiss shader 0 is null\n");
			EXPECT_FALSE(traversal.isCreated());
		}
		{
			// textures from 1 run into the surfaces after them: refused before any layout
			VKTraversal traversal(0);
			traversal.addTexture(Shader::MaskRayGen);
			traversal.addTexture(Shader::MaskRayGen);
			traversal.addSurface(Shader::MaskRayGen);
			// The two textures then take bindings 1 and 2, where they meet the surface that
			// follows them.
			traversal.setTextureOffset(1);
			ASSERT_TRUE(addShader(traversal, Shader::TypeRayGen, quiet_src));
			LogLines log;
			EXPECT_FALSE(traversal.create());
			EXPECT_EQ(log.text(), "VKTraversal::create(): texture and surface resources overlap\n");
			// A null layout shows that the refusal came before anything was made in Vulkan.
			EXPECT_EQ(traversal.getLayoutSet().getImageLayout(), (VkDescriptorSetLayout)VK_NULL_HANDLE);
		}
		// shaders using what the declaration does not give them: refused before any layout
		struct Case {
			const char *name;
			// The stages that storage binding 0 is declared for; with MaskNone no storage is
			// declared.
			Shader::Mask mask;
			Shader::Type type;
			const char *src;
			const char *error;
		};
		const Case cases[] = {
			{ "raygen storage undeclared", Shader::MaskNone, Shader::TypeRayGen, quiet_src, "VKTraversal::create(): raygen shader: storage binding 0 of set 0 is not declared\n" },
			{ "raygen storage for the miss stage", Shader::MaskRayMiss, Shader::TypeRayGen, quiet_src, "VKTraversal::create(): raygen shader: storage binding 0 of set 0 is declared for other stages\n" },
			{ "miss shader storage at binding 1", (Shader::Mask)(Shader::MaskRayGen | Shader::MaskRayMiss), Shader::TypeRayMiss,
				"#version 460\n#extension GL_EXT_ray_tracing : require\n"
				"layout(location = 0) rayPayloadInEXT vec4 payload;\n"
				"layout(set = 0, binding = 1, std430) buffer Misses { uint misses; };\n"
				"void main() { payload = vec4(-1.0); misses = 1u; }\n",
				"VKTraversal::create(): raymiss shader: storage binding 1 of set 0 is not declared\n" },
		};
		for(const Case &test : cases) {
			SCOPED_TRACE(test.name);
			VKTraversal traversal(0);
			if(test.mask != Shader::MaskNone) traversal.addStorage(test.mask, BindFlagFixed);
			// create refuses a traversal without ray generation before it looks at other stages,
			// so the case about the miss shader gets an empty one that uses no bindings and adds
			// no message of its own.
			ASSERT_TRUE(addShader(traversal, Shader::TypeRayGen, (test.type == Shader::TypeRayGen) ? test.src : "#version 460\n#extension GL_EXT_ray_tracing : require\nvoid main() {}\n"));
			if(test.type == Shader::TypeRayMiss) {
				ASSERT_TRUE(addShader(traversal, Shader::TypeRayMiss, test.src));
			}
			LogLines log;
			EXPECT_FALSE(traversal.create());
			EXPECT_EQ(log.text(), test.error);
			EXPECT_FALSE(traversal.isCreated());
			EXPECT_EQ(traversal.getLayoutSet().getPipelineLayout(), (VkPipelineLayout)VK_NULL_HANDLE);
		}
	}

	// A missing file gives -1, which fails the size checks below instead of passing as an empty
	// file.
	off_t fileSize(const std::string &name) {
		struct stat info = {};
		return (stat(name.c_str(), &info) == 0) ? info.st_size : -1;
	}

	TEST_F(VKTraversalTest, PipelineCache) {
		TempDirectory::Directory directory;
		std::string name = directory.path("shaders.cache");
		ASSERT_TRUE(Shader::setCache(name.c_str()));
		// Kept outside the blocks because the two later rounds compare with the size after the
		// first.
		off_t size = 0;
		{
			VKTraversal traversal(0);
			makeTraversal(traversal);
			if(HasFatalFailure()) return;
			LogLines log;
			ASSERT_TRUE(traversal.create());
			EXPECT_EQ(log.text(), "");
			// The size is taken only after clearCache, in this round and in the later ones, so the
			// file is measured in the same state each time.
			Shader::clearCache();
			size = fileSize(name);
			EXPECT_GT(size, 32);
		}
		// reopened: a second creation of the same traversal loads and writes nothing
		ASSERT_TRUE(Shader::setCache(name.c_str()));
		{
			VKTraversal traversal(0);
			makeTraversal(traversal);
			if(HasFatalFailure()) return;
			ASSERT_TRUE(traversal.create());
			EXPECT_EQ(traversal.getShaderGroupHandles().size(), 6 * traversal.getShaderGroupStride());
			Shader::clearCache();
			// An unchanged size stands for a cache hit: a missed lookup would have saved another
			// entry and made the file longer.
			EXPECT_EQ(fileSize(name), size);
		}
		// another recursion depth is another key: saved beside
		ASSERT_TRUE(Shader::setCache(name.c_str()));
		{
			VKTraversal traversal(0);
			makeTraversal(traversal);
			if(HasFatalFailure()) return;
			// Set before create, because the depth is built into the pipeline and so belongs to
			// its key.
			traversal.setRecursionDepth(2);
			ASSERT_TRUE(traversal.create());
			Shader::clearCache();
			EXPECT_GT(fileSize(name), size);
		}
	}

} // namespace
