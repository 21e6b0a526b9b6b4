// Vulkan queries.
#include <cstddef>
#include <cstring>

#include <core/PelkLog.h>
#include <foundation/PelkBuffer.h>
#include <platform/vulkan/PelkVKAdapter.h>

#include "PelkVKQuery.h"

namespace Pelk {

	namespace VKQueryTables {

		// One row of the type table: the Vulkan pool a query type draws its slots from, and how
		// many neighbouring slots one query of that type takes.
		struct QueryType {
			VkQueryType pool;
			uint32_t slots;
		};

		// Indexed by the Type value, so the rows must stay in the order of that enum. The first
		// row is a filler: getPoolType() and getNumSlots() assert against TypeUnknown before they
		// index.
		constexpr QueryType types[Query::NumTypes] = {
			{ VK_QUERY_TYPE_MAX_ENUM, 0 },						// TypeUnknown
			{ VK_QUERY_TYPE_TIMESTAMP, 2 },						// TypeTime
			{ VK_QUERY_TYPE_TIMESTAMP, 1 },						// TypeClock
			{ VK_QUERY_TYPE_OCCLUSION, 1 },						// TypeSamples
			{ VK_QUERY_TYPE_OCCLUSION, 1 },						// TypeSamples1
			{ VK_QUERY_TYPE_PIPELINE_STATISTICS, 1 },			// TypeStatistics
		};

		// the field of Statistics that each of Vulkan's counters fills, in its bit order
		constexpr uint32_t statistics[VKQuery::NumStatistics] = {
			offsetof(Query::Statistics, num_vertices),			// input-assembly vertices
			offsetof(Query::Statistics, num_primitives),		// input-assembly primitives
			offsetof(Query::Statistics, vertex_invocations),	// vertex shader invocations
			offsetof(Query::Statistics, geometry_invocations),	// geometry shader invocations
			offsetof(Query::Statistics, geometry_primitives),	// geometry shader primitives
			offsetof(Query::Statistics, clipping_invocations),	// clipping invocations
			offsetof(Query::Statistics, clipping_primitives),	// clipping primitives
			offsetof(Query::Statistics, fragment_invocations),	// fragment shader invocations
			offsetof(Query::Statistics, control_invocations),	// tessellation control patches
			offsetof(Query::Statistics, evaluate_invocations),	// tessellation evaluation invocations
			offsetof(Query::Statistics, compute_invocations),	// compute shader invocations
		};

	} // namespace VKQueryTables

	/*
	 */
	VKQuery::VKQuery(uint32_t index, VkPipelineStageFlagBits stage) : Query(index), query_stage(stage) {

	}

	// Nothing to destroy here: query_ptr names slots in a pool that the context hands out, and the
	// query does not own that pool.
	VKQuery::~VKQuery() {

	}

	// Forgets the slots without giving them back or touching the device. A query needs a new
	// create() before isCreated() is true again.
	void VKQuery::clear() {
		is_created = false;
		query_ptr = VK::QueryPtr();
		Query::clear();
	}

	VkQueryType VKQuery::getPoolType(Type type) {
		PELK_ASSERT(type > TypeUnknown && type < NumTypes, "VKQuery::getPoolType(): invalid query type");
		return VKQueryTables::types[type].pool;
	}

	uint32_t VKQuery::getNumSlots(Type type) {
		PELK_ASSERT(type > TypeUnknown && type < NumTypes, "VKQuery::getNumSlots(): invalid query type");
		return VKQueryTables::types[type].slots;
	}

	// Scatters the counters by byte offset. values[7], for example, is Vulkan's fragment shader
	// counter and lands in fragment_invocations. Each copy writes eight bytes, so a field named in
	// the table has to be 64 bits wide; fields not named there stay zero.
	Query::Statistics VKQuery::reorderStatistics(const uint64_t (&values)[NumStatistics]) {
		Statistics ret = {};
		uint8_t *fields = reinterpret_cast<uint8_t*>(&ret);
		for(uint32_t i = 0; i < NumStatistics; i++) {
			memcpy(fields + VKQueryTables::statistics[i], &values[i], sizeof(uint64_t));
		}
		return ret;
	}

	/*
	 */
	bool VKQuery::check(uint32_t index, Type type) {
		VKAdapter *adapter = VK::getAdapter(index);
		if(adapter == nullptr) return false;
		// Both timestamp types depend on one device limit. TypeSamples needs exact counts and so
		// the precise occlusion feature, while TypeSamples1 begins without the precise flag and
		// needs no feature at all.
		switch(type) {
			case TypeTime:
			case TypeClock: return (adapter->getLimits().timestampComputeAndGraphics != VK_FALSE);
			case TypeSamples: return (adapter->getFeatures().occlusionQueryPrecise != VK_FALSE);
			case TypeSamples1: return true;
			case TypeStatistics: return (adapter->getFeatures().pipelineStatisticsQuery != VK_FALSE);
			default: return false;
		}
	}

	// Makes no Vulkan object: it checks support and marks the query created. Slots are taken
	// later, in begin() or, for a clock, in end().
	bool VKQuery::create(Type type) {
		PELK_ASSERT(type != TypeUnknown, "VKQuery::create(): invalid query type");
		clear();
		// Set before the check so that the error message can name the type that was refused.
		query_type = type;
		if(!check(getIndex(), type)) {
			Log::printf(Log::Error, "VKQuery::create(): unsupported %s query type\n", getTypeName());
			clear();
			return false;
		}
		is_created = true;
		return true;
	}

	/*
	 */
	bool VKQuery::begin(VKContext *context, bool reset) {
		if(!check_begin()) {
			Log::print(Log::Error, "VKQuery::begin(): can't begin query\n");
			return false;
		}
		VkQueryType pool_type = getPoolType(query_type);
		// New slots are taken at each begin, so the result of an earlier run can no longer be
		// reached through this object.
		query_ptr = context->getQuery(pool_type, getNumSlots(query_type), false);
		if(query_ptr.pool == VK_NULL_HANDLE) {
			Log::printf(Log::Error, "VKQuery::begin(): can't create %s query\n", getTypeName());
			return false;
		}
		VKAdapter *adapter = context->getAdapter();
		VkCommandBuffer command = context->getCommand();
		if(!query_ptr.reset) {
			// fresh slots may not be reset here: the query yields nothing
			if(!reset) {
				// Reporting success keeps begin and end paired for the caller. query_ptr.reset
				// stays false, and that makes end() record no command and get() return false.
				query_began = true;
				return true;
			}
			// Vulkan requires a slot to be reset before it is written again. The size covers both
			// slots of a time query, so the end timestamp is reset here too.
			adapter->vkCmdResetQueryPool(command, query_ptr.pool, query_ptr.index, query_ptr.size);
			query_ptr.reset = true;
			query_ended = false;
		}
		// A time query is two separate timestamps, not a begin/end pair: the start goes into the
		// first slot and end() writes the second. Occlusion and statistics queries use Vulkan's
		// scoped begin instead.
		if(isTime()) {
			adapter->vkCmdWriteTimestamp(command, query_stage, query_ptr.pool, query_ptr.index);
		} else {
			// The precise flag is legal only with the occlusionQueryPrecise feature, which check()
			// demanded for TypeSamples. The other types pass no flags.
			VkQueryControlFlags flags = (isSamples()) ? VK_QUERY_CONTROL_PRECISE_BIT : 0;
			adapter->vkCmdBeginQuery(command, query_ptr.pool, query_ptr.index, flags);
		}
		query_began = true;
		return true;
	}

	bool VKQuery::end(VKContext *context, bool reset) {
		if(!check_end()) {
			Log::print(Log::Error, "VKQuery::end(): can't end query\n");
			return false;
		}
		// A clock is a single moment, so its one slot is taken here and replaces whatever
		// query_ptr held.
		if(isClock()) {
			query_ptr = context->getQuery(VK_QUERY_TYPE_TIMESTAMP, 1, reset);
			if(query_ptr.pool == VK_NULL_HANDLE) {
				Log::printf(Log::Error, "VKQuery::end(): can't create %s query\n", getTypeName());
				return false;
			}
		}
		// Slots that were not reset must not be written, so the commands are skipped. The state
		// below still moves to ended, which lets the query begin again.
		if(query_ptr.reset) {
			VKAdapter *adapter = context->getAdapter();
			VkCommandBuffer command = context->getCommand();
			if(isClock()) adapter->vkCmdWriteTimestamp(command, query_stage, query_ptr.pool, query_ptr.index);
			else if(isTime()) adapter->vkCmdWriteTimestamp(command, query_stage, query_ptr.pool, query_ptr.index + 1);
			else adapter->vkCmdEndQuery(command, query_ptr.pool, query_ptr.index);
		}
		query_ended = true;
		query_began = false;
		return true;
	}

	/*
	 */
	bool VKQuery::isAvailable() const {
		PELK_ASSERT(isCreated(), "VKQuery::isAvailable(): query is not created");
		// Slots that were never reset were never written either, so asking the device about them
		// would be meaningless.
		if(!query_ended || !query_ptr.reset || query_ptr.pool == VK_NULL_HANDLE) return false;
		VkDevice device = VK::getDevice(getIndex());
		const VkQueryResultFlags flags = VK_QUERY_RESULT_WITH_AVAILABILITY_BIT;
		VkResult result = VK_NOT_READY;
		if(isTimeType()) {
			// a time query is there when its end is: each slot's value with its availability
			uint64_t values[4] = {};
			// The stride of 16 bytes is a 64-bit value followed by its 64-bit availability. A time
			// query fills values[0] to values[3], with the flags at 1 and 3; a clock has one slot
			// and fills just the first two, hence the test on size.
			result = vkGetQueryPoolResults(device, query_ptr.pool, query_ptr.index, query_ptr.size, sizeof(values), values, 16, flags | VK_QUERY_RESULT_64_BIT);
			return (result == VK_SUCCESS && values[1] != 0 && (query_ptr.size == 1 || values[3] != 0));
		}
		if(isSamplesType()) {
			// Without the 64-bit flag both numbers are 32 bits wide: the sample count, then its
			// availability.
			uint32_t values[2] = {};
			result = vkGetQueryPoolResults(device, query_ptr.pool, query_ptr.index, 1, sizeof(values), values, sizeof(values), flags);
			return (result == VK_SUCCESS && values[1] != 0);
		}
		if(isStatistics()) {
			// Vulkan puts the availability after the last counter, so the eleven counters fill 0
			// to 10 and the flag is element 11.
			uint64_t values[NumStatistics + 1] = {};
			result = vkGetQueryPoolResults(device, query_ptr.pool, query_ptr.index, 1, sizeof(values), values, sizeof(values), flags | VK_QUERY_RESULT_64_BIT);
			return (result == VK_SUCCESS && values[NumStatistics] != 0);
		}
		Log::printf(Log::Error, "VKQuery::isAvailable(): can't get %s query\n", getTypeName());
		return false;
	}

	bool VKQuery::get(void *dest, size_t size, bool wait) {
		if(!check_get(size)) {
			Log::print(Log::Error, "VKQuery::get(): can't get query\n");
			return false;
		}
		if(query_ptr.pool == VK_NULL_HANDLE) {
			Log::print(Log::Error, "VKQuery::get(): query is null\n");
			return false;
		}
		if(!query_ptr.reset) return false;
		VkDevice device = VK::getDevice(getIndex());
		// With wait the calls below block until the result is there. Without it an unfinished
		// query gives VK_NOT_READY, which counts as failure here, and dest is left untouched.
		VkQueryResultFlags flags = (wait) ? VK_QUERY_RESULT_WAIT_BIT : 0;
		// A clock returns the raw device ticks, not scaled to a time unit as the time query below
		// is.
		if(isClock()) {
			uint64_t value = 0;
			if(vkGetQueryPoolResults(device, query_ptr.pool, query_ptr.index, 1, sizeof(value), &value, sizeof(value), flags | VK_QUERY_RESULT_64_BIT) != VK_SUCCESS) return false;
			memcpy(dest, &value, sizeof(value));
			return true;
		}
		if(isTime()) {
			uint64_t values[2] = {};
			// Without availability the two timestamps lie next to each other, so the stride is
			// eight bytes rather than the 16 of isAvailable().
			if(vkGetQueryPoolResults(device, query_ptr.pool, query_ptr.index, 2, sizeof(values), values, sizeof(uint64_t), flags | VK_QUERY_RESULT_64_BIT) != VK_SUCCESS) return false;
			float32_t period = VK::getAdapter(getIndex())->getLimits().timestampPeriod;
			// microseconds, in single precision
			uint64_t ticks = (values[1] > values[0]) ? values[1] - values[0] : 0;
			// timestampPeriod is in nanoseconds per tick and the factor turns that into
			// microseconds. The fraction is cut off: 1500 ticks at a period of 1 give 1.5 and are
			// stored as 1. An end that is not later than the start gives 0.
			uint64_t value = (uint64_t)((float32_t)ticks * period * 0.001f);
			memcpy(dest, &value, sizeof(value));
			return true;
		}
		if(isSamplesType()) {
			uint32_t value = 0;
			if(vkGetQueryPoolResults(device, query_ptr.pool, query_ptr.index, 1, sizeof(value), &value, sizeof(value), flags) != VK_SUCCESS) return false;
			memcpy(dest, &value, sizeof(value));
			return true;
		}
		if(isStatistics()) {
			uint64_t values[NumStatistics] = {};
			if(vkGetQueryPoolResults(device, query_ptr.pool, query_ptr.index, 1, sizeof(values), values, sizeof(values), flags | VK_QUERY_RESULT_64_BIT) != VK_SUCCESS) return false;
			// The counters arrive in Vulkan's order, so they are moved into the caller's structure
			// layout before the copy.
			Statistics statistics = reorderStatistics(values);
			memcpy(dest, &statistics, sizeof(statistics));
			return true;
		}
		Log::printf(Log::Error, "VKQuery::get(): can't get %s query\n", getTypeName());
		return false;
	}

	// Only records a command: the buffer holds the result once the command buffer has run on the
	// device. Vulkan does not allow this copy inside a render pass.
	bool VKQuery::copy(VKContext *context, const Buffer *buffer, VkBuffer native, size_t offset) {
		if(!check_copy(buffer, offset)) {
			Log::print(Log::Error, "VKQuery::copy(): can't copy query\n");
			return false;
		}
		if(query_ptr.pool == VK_NULL_HANDLE) {
			Log::print(Log::Error, "VKQuery::copy(): query is null\n");
			return false;
		}
		if(!query_ptr.reset) return false;
		// These two need work on the CPU that a plain copy cannot do: get() subtracts and scales
		// the timestamps and reorders the statistics.
		if(isTime() || isStatistics()) {
			Log::printf(Log::Error, "VKQuery::copy(): can't copy %s query\n", getTypeName());
			return false;
		}
		PELK_ASSERT(native != VK_NULL_HANDLE, "VKQuery::copy(): buffer is null");
		// the device waits for the result: without the wait an unfinished one is never written
		VkQueryResultFlags flags = VK_QUERY_RESULT_WAIT_BIT;
		// The stride follows the result width: 4 bytes for a 32-bit sample count, 8 for a 64-bit
		// clock. Vulkan also wants the offset to be a multiple of that width.
		VkDeviceSize stride = 4;
		if(isClock()) {
			flags |= VK_QUERY_RESULT_64_BIT;
			stride = 8;
		}
		context->getAdapter()->vkCmdCopyQueryPoolResults(context->getCommand(), query_ptr.pool, query_ptr.index, query_ptr.size, native, offset, stride, flags);
		return true;
	}

} // namespace Pelk
