// Public Query: forwarding to the implementation object.
#include <bit>
#include <cstddef>

#include <base/NorvaneEnumPelk.h>

#include "NorvanePlatformHandle.h"
#include "NorvaneQueryPelk.h"

namespace Norvane {

	NORVANE_HANDLE_DEFINE_OPERATIONS(Query)

	namespace {

		using Impl = Pelk::Query;

		// The casts in create() and getType() go through Impl::Type, so the names are compared
		// here as Impl exposes them. A type inserted before TypeStatistics in one layer only would
		// shift its value and stop the build.
		static_assert((uint32_t)Query::TypeStatistics == (uint32_t)Impl::TypeStatistics && (uint32_t)Query::NumTypes == (uint32_t)Impl::NumTypes, "Query::Type: the layers differ");
		// the enumerations cast between the layers, value by value
		NORVANE_SAME_ENUM(Query::Type, Pelk::QueryType::Type, TypeUnknown, TypeTime, TypeClock, TypeSamples, TypeSamples1, TypeStatistics, NumTypes);
		// one record in both layers
		static_assert(sizeof(Query::Statistics) == 88 && sizeof(Query::Statistics) == sizeof(Impl::Statistics), "Query::Statistics: the layers differ");
		// Equal sizes alone would let two swapped fields of the same width through, and
		// getStatistics() copies raw bytes, so each counter would land under the wrong name.
		// Comparing offsets by name catches that.
		#define NORVANE_QUERY_STATISTICS_OFFSET(NAME) static_assert(offsetof(Query::Statistics, NAME) == offsetof(Impl::Statistics, NAME), "Query::Statistics: " #NAME " differs between the layers");
		// The macro carries its own semicolon, hence none after each use. A field that grows the
		// record breaks the check for 88 bytes above and needs an entry here too.
		NORVANE_QUERY_STATISTICS_OFFSET(num_vertices) NORVANE_QUERY_STATISTICS_OFFSET(num_primitives)
		NORVANE_QUERY_STATISTICS_OFFSET(vertex_invocations) NORVANE_QUERY_STATISTICS_OFFSET(control_invocations)
		NORVANE_QUERY_STATISTICS_OFFSET(evaluate_invocations) NORVANE_QUERY_STATISTICS_OFFSET(geometry_invocations)
		NORVANE_QUERY_STATISTICS_OFFSET(geometry_primitives) NORVANE_QUERY_STATISTICS_OFFSET(fragment_invocations)
		NORVANE_QUERY_STATISTICS_OFFSET(compute_invocations) NORVANE_QUERY_STATISTICS_OFFSET(clipping_invocations)
		NORVANE_QUERY_STATISTICS_OFFSET(clipping_primitives)
		#undef NORVANE_QUERY_STATISTICS_OFFSET

	} // namespace

	// The guard comes first so that ref() is reached only with an object present. Through __func__
	// an empty handle logs "Query::getPlatform(): handle is empty", and {} becomes the zero value
	// of Platform.
	Platform Query::getPlatform() const { NORVANE_HANDLE_REQUIRE({}); return (Platform)QueryImpl::ref(*this).getPlatform(); }
	const char *Query::getPlatformName() const { NORVANE_HANDLE_REQUIRE({}); return QueryImpl::ref(*this).getPlatformName(); }
	uint32_t Query::getIndex() const { NORVANE_HANDLE_REQUIRE({}); return QueryImpl::ref(*this).getIndex(); }

	// Empty macro arguments leave a bare return, as a void operation needs.
	void Query::clear() { NORVANE_HANDLE_REQUIRE(); QueryImpl::ref(*this).clear(); }
	// Asking an empty handle also logs an Error line, so this is no silent test for emptiness.
	bool Query::isCreated() const { NORVANE_HANDLE_REQUIRE({}); return QueryImpl::ref(*this).isCreated(); }
	bool Query::isAvailable() const { NORVANE_HANDLE_REQUIRE({}); return QueryImpl::ref(*this).isAvailable(); }
	bool Query::isBegan() const { NORVANE_HANDLE_REQUIRE({}); return QueryImpl::ref(*this).isBegan(); }
	bool Query::isEnded() const { NORVANE_HANDLE_REQUIRE({}); return QueryImpl::ref(*this).isEnded(); }

	// Does not fill an empty handle: the object must already exist, else the result is false.
	bool Query::create(Type type) { NORVANE_HANDLE_REQUIRE({}); return QueryImpl::ref(*this).create((Impl::Type)type); }

	Query::Type Query::getType() const { NORVANE_HANDLE_REQUIRE({}); return (Type)QueryImpl::ref(*this).getType(); }
	// No guard, because no object is involved: a type can be named before any query exists.
	const char *Query::getTypeName(Type type) { return Impl::getTypeName((Impl::Type)type); }
	const char *Query::getTypeName() const { NORVANE_HANDLE_REQUIRE({}); return QueryImpl::ref(*this).getTypeName(); }
	uint32_t Query::getTypeSize() const { NORVANE_HANDLE_REQUIRE({}); return QueryImpl::ref(*this).getTypeSize(); }

	bool Query::isTime() const { NORVANE_HANDLE_REQUIRE({}); return QueryImpl::ref(*this).isTime(); }
	bool Query::isClock() const { NORVANE_HANDLE_REQUIRE({}); return QueryImpl::ref(*this).isClock(); }
	bool Query::isSamples() const { NORVANE_HANDLE_REQUIRE({}); return QueryImpl::ref(*this).isSamples(); }
	bool Query::isSamples1() const { NORVANE_HANDLE_REQUIRE({}); return QueryImpl::ref(*this).isSamples1(); }
	bool Query::isStatistics() const { NORVANE_HANDLE_REQUIRE({}); return QueryImpl::ref(*this).isStatistics(); }
	bool Query::isTimeType() const { NORVANE_HANDLE_REQUIRE({}); return QueryImpl::ref(*this).isTimeType(); }
	bool Query::isSamplesType() const { NORVANE_HANDLE_REQUIRE({}); return QueryImpl::ref(*this).isSamplesType(); }

	bool Query::get(void *dest, size_t size, bool wait) { NORVANE_HANDLE_REQUIRE({}); return QueryImpl::ref(*this).get(dest, size, wait); }
	// With an empty handle the return happens before status is passed on, so *status keeps the
	// caller's value. Set it to false beforehand to tell this 0 from a measured one.
	uint64_t Query::getTime(bool wait, bool *status) { NORVANE_HANDLE_REQUIRE({}); return QueryImpl::ref(*this).getTime(wait, status); }
	uint32_t Query::getSamples(bool wait, bool *status) { NORVANE_HANDLE_REQUIRE({}); return QueryImpl::ref(*this).getSamples(wait, status); }
	// bit_cast compiles only for equal sizes and trivially copyable types; the offset checks above
	// make the copied bytes mean the same counters.
	Query::Statistics Query::getStatistics(bool wait, bool *status) { NORVANE_HANDLE_REQUIRE({}); return std::bit_cast<Statistics>(QueryImpl::ref(*this).getStatistics(wait, status)); }

} // namespace Norvane
