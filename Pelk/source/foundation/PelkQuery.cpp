// Types, result sizes and checks of queries.
#include <core/PelkLog.h>

#include "PelkBuffer.h"
#include "PelkQuery.h"
#include "PelkResource.h"

namespace Pelk {

	namespace QueryNames {

		// Both tables are indexed by the numeric value of Query::Type, so their entries must keep
		// the order of the enum. A type added there needs a row in each: an entry left out still
		// compiles, as a null name or a size of 0.
		constexpr const char *types[Query::NumTypes] = { "Unknown", "Time", "Clock", "Samples", "Samples1", "Statistics" };
		// These sizes must match what the typed getters read: 8 bytes for getTime(), 4 for
		// getSamples() and 88 for Statistics.
		constexpr uint32_t sizes[Query::NumTypes] = { 0, 8, 8, 4, 4, sizeof(Query::Statistics) };

	} // namespace QueryNames

	/*
	 */
	Query::Query(uint32_t index) : PlatformBase(index) {

	}

	Query::~Query() {

	}

	void Query::clear() {
		query_type = TypeUnknown;
		query_began = false;
		query_ended = false;
	}

	const char *Query::getTypeName(Type type) {
		// A value at or beyond NumTypes is answered as "Unknown" instead of reading past the
		// table; getTypeSize() gives 0 for it.
		return (type < NumTypes) ? QueryNames::types[type] : QueryNames::types[TypeUnknown];
	}

	uint32_t Query::getTypeSize(Type type) {
		return (type < NumTypes) ? QueryNames::sizes[type] : 0;
	}

	/*
	 */
	uint64_t Query::getTime(bool wait, bool *status) {
		PELK_ASSERT(isCreated(), "Query::getTime(): query is not created");
		PELK_ASSERT(isTimeType(), "Query::getTime(): invalid query type");
		// Stays in place when get() writes nothing, so only status tells a missing result from a
		// real one.
		uint64_t ret = ~(uint64_t)0;
		bool got = get(&ret, sizeof(ret), wait);
		if(status) *status = got;
		return ret;
	}

	uint32_t Query::getSamples(bool wait, bool *status) {
		PELK_ASSERT(isCreated(), "Query::getSamples(): query is not created");
		PELK_ASSERT(isSamplesType(), "Query::getSamples(): invalid query type");
		uint32_t ret = Maxu32;
		// Both samples types have 4-byte results, which is the least size check_get() accepts for
		// them.
		bool got = get(&ret, sizeof(ret), wait);
		if(status) *status = got;
		return ret;
	}

	Query::Statistics Query::getStatistics(bool wait, bool *status) {
		PELK_ASSERT(isCreated(), "Query::getStatistics(): query is not created");
		PELK_ASSERT(isStatistics(), "Query::getStatistics(): invalid query type");
		Statistics ret = {};
		bool got = get(&ret, sizeof(ret), wait);
		if(status) *status = got;
		return ret;
	}

	/*
	 */
	bool Query::check_begin() const {
		PELK_ASSERT(isCreated(), "Query::begin(): query is not created");
		PELK_ASSERT(!isBegan(), "Query::begin(): query is not ended");
		// A clock query has no begin, hence the matching exception in check_end().
		if(isClock()) {
			Log::printf(Log::Error, "Query::begin(): can't begin %s query\n", getTypeName());
			return false;
		}
		return true;
	}

	bool Query::check_end() const {
		PELK_ASSERT(isCreated(), "Query::end(): query is not created");
		PELK_ASSERT(isBegan() || isClock(), "Query::end(): query is not began");
		return true;
	}

	bool Query::check_copy(const Buffer *buffer, size_t offset) const {
		PELK_ASSERT(isCreated(), "Query::copy(): query is not created");
		PELK_ASSERT(buffer && buffer->isCreated(), "Query::copy(): buffer is not created");
		size_t size = getTypeSize();
		// With a 64 byte buffer and an 8 byte time result, offset 56 passes, while 60 fails
		// because only 4 bytes remain.
		if(!isInsideRange(offset, size, buffer->getSize())) {
			Log::printf(Log::Error, "Query::copy(): invalid range %u-%u for %s buffer\n", (uint32_t)offset, (uint32_t)(offset + size), buffer->getDescription().get());
			return false;
		}
		return true;
	}

	bool Query::check_get(size_t size) const {
		PELK_ASSERT(isCreated(), "Query::get(): query is not created");
		// A larger destination is accepted, a smaller one would be overrun by the result.
		PELK_ASSERT(size >= getTypeSize(), "Query::get(): invalid data size");
		(void)size;
		return true;
	}

} // namespace Pelk
