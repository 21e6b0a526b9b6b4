// Queries of the device model: elapsed time, clock values, passed samples and
// pipeline statistics between a begin and an end, with their result sizes
// and checks; the back ends hold the native objects and read the results.
#pragma once

#include <platform/PelkPlatform.h>

#include "PelkTypes.h"

namespace Pelk {

	class Buffer;

	enum QueryType::Type : uint32_t {
		TypeUnknown = 0,
		TypeTime,			// uint64 time between begin and end
		TypeClock,			// uint64 clock value written at end, no begin
		TypeSamples,		// uint32 samples that passed the depth and stencil tests
		TypeSamples1,		// uint32, non-zero when any sample passed
		TypeStatistics,		// Statistics
		NumTypes,
	};

	class Query : public PlatformBase, public QueryType {
	public:

		/// The result of a Statistics query, the same in both layers.
		struct Statistics {
			uint64_t num_vertices;
			uint64_t num_primitives;
			uint64_t vertex_invocations;
			uint64_t control_invocations;
			uint64_t evaluate_invocations;
			uint64_t geometry_invocations;
			uint64_t geometry_primitives;
			uint64_t fragment_invocations;
			uint64_t compute_invocations;
			uint64_t clipping_invocations;
			uint64_t clipping_primitives;
		};
		static_assert(sizeof(Statistics) == 88, "Query::Statistics: eleven counters");

		explicit Query(uint32_t index);
		virtual ~Query();

		/// Uncreated, neither begun nor ended.
		virtual void clear();
		virtual bool isCreated() const = 0;
		/// The result can be read without waiting.
		virtual bool isAvailable() const = 0;

		virtual bool create(Type type) = 0;
		/// Writes the result; without wait false when it is not there yet.
		virtual bool get(void *dest, size_t size, bool wait) = 0;

		bool isBegan() const { return query_began; }
		bool isEnded() const { return query_ended; }

		Type getType() const { return query_type; }
		static const char *getTypeName(Type type);
		const char *getTypeName() const { return getTypeName(query_type); }
		/// Bytes of the result of a type.
		static uint32_t getTypeSize(Type type);
		uint32_t getTypeSize() const { return getTypeSize(query_type); }

		bool isTime() const { return (query_type == TypeTime); }
		bool isClock() const { return (query_type == TypeClock); }
		bool isSamples() const { return (query_type == TypeSamples); }
		bool isSamples1() const { return (query_type == TypeSamples1); }
		bool isStatistics() const { return (query_type == TypeStatistics); }
		bool isTimeType() const { return (isTime() || isClock()); }
		bool isSamplesType() const { return (isSamples() || isSamples1()); }

		// the result, or the initial value (all ones, zeros for statistics) when none was written
		uint64_t getTime(bool wait = true, bool *status = nullptr);
		uint32_t getSamples(bool wait = true, bool *status = nullptr);
		Statistics getStatistics(bool wait = true, bool *status = nullptr);

		// checks of the back ends, called first
		bool check_begin() const;
		bool check_end() const;
		bool check_copy(const Buffer *buffer, size_t offset) const;
		bool check_get(size_t size) const;

	protected:

		Type query_type = TypeUnknown;
		bool query_began = false;		// set by the back end's begin, cleared by its end
		bool query_ended = false;		// set by the back end's end
	};

} // namespace Pelk
