// Vulkan queries: slots from the context's per-frame query pools, taken at
// begin (a clock: at end), read after the frame's work has run.
#pragma once

#include <foundation/PelkQuery.h>
#include <platform/vulkan/PelkVKContext.h>

namespace Pelk {

	class VKQuery : public Query {
	public:
		enum {
			NumStatistics = 11,
		};

		VKQuery(uint32_t index, VkPipelineStageFlagBits stage = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
		~VKQuery() override;

		Platform getPlatform() const override { return PlatformVK; }

		void clear() override;
		bool isCreated() const override { return is_created; }
		bool isAvailable() const override;

		/// The adapter can run queries of the type.
		static bool check(uint32_t index, Type type);

		bool create(Type type) override;
		/// With reset, fresh slots are reset in the current command buffer (not inside a render pass).
		bool begin(VKContext *context, bool reset);
		bool end(VKContext *context, bool reset);
		bool get(void *dest, size_t size, bool wait) override;
		/// Copies a clock or samples result into the native buffer of a created buffer at the offset.
		bool copy(VKContext *context, const Buffer *buffer, VkBuffer native, size_t offset);

		const VK::QueryPtr &getQueryPtr() const { return query_ptr; }
		VkPipelineStageFlagBits getQueryStage() const { return query_stage; }

		// the tables of the query types
		static VkQueryType getPoolType(Type type);
		/// Slots of one query: two for a time query.
		static uint32_t getNumSlots(Type type);
		/// The statistics in Vulkan's bit order into the fields of Statistics.
		static Statistics reorderStatistics(const uint64_t (&values)[NumStatistics]);

	private:
		bool is_created = false;
		VK::QueryPtr query_ptr;
		VkPipelineStageFlagBits query_stage;
	};

} // namespace Pelk
