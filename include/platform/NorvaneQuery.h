// Query: measures GPU work between a begin and an end (elapsed time, a clock
// value, passed samples, pipeline statistics); its result is read here or
// copied into a buffer. Made by a Device.
#pragma once

#include <core/NorvaneHandle.h>

#include "NorvanePlatform.h"

namespace Norvane {

	class NORVANE_API Query {
		NORVANE_HANDLE_VIRTUAL(Query)

		enum Type : uint32_t {
			TypeUnknown = 0,
			TypeTime,			// uint64 time between begin and end
			TypeClock,			// uint64 clock value written at end, no begin
			TypeSamples,		// uint32 samples that passed the depth and stencil tests
			TypeSamples1,		// uint32, non-zero when any sample passed
			TypeStatistics,		// Statistics
			NumTypes,
		};

		/// The result of a Statistics query.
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

		Platform getPlatform() const;
		const char *getPlatformName() const;
		uint32_t getIndex() const;

		void clear();
		bool isCreated() const;
		/// The result can be read without waiting.
		bool isAvailable() const;
		bool isBegan() const;
		bool isEnded() const;

		bool create(Type type);

		Type getType() const;
		static const char *getTypeName(Type type);
		const char *getTypeName() const;
		/// Bytes of the result of the query's type.
		uint32_t getTypeSize() const;

		bool isTime() const;
		bool isClock() const;
		bool isSamples() const;
		bool isSamples1() const;
		bool isStatistics() const;
		bool isTimeType() const;
		bool isSamplesType() const;

		/// Writes the result; without wait false when it is not there yet.
		bool get(void *dest, size_t size, bool wait = true);
		// the result, or all ones (zeros for statistics) when none was written
		uint64_t getTime(bool wait = true, bool *status = nullptr);
		uint32_t getSamples(bool wait = true, bool *status = nullptr);
		Statistics getStatistics(bool wait = true, bool *status = nullptr);
	};

} // namespace Norvane
