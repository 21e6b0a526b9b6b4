// Attribute and index buffer throughput against plain peers, one thread each:
// RGBAf32 to RGBAf16 of 10M elements (the four-wide and the scalar path, and
// the whole toFormat call with its allocation) against Imath's half and, on
// x86 only, an F16C loop; and 10000 appends of 1000 indices by addIndices
// against std::vector::insert. Every iteration times both on the same input;
// "ratio" is our time divided by the peer's.
#include <chrono>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#ifdef NORVANE_BENCH_IMATH
	#include <Imath/half.h>
#endif
#if defined(__x86_64__)
	#include <cpuid.h>
	#include <immintrin.h>
#endif

#include <foundation/PelkMeshAttributeFormat.h>
#include <foundation/PelkMeshIndices.h>

#include <BenchHeap.h>
#include <BenchPeer.h>

using namespace Pelk;

namespace {

	using NorvaneBench::Clock;
	using NorvaneBench::report;
	using NorvaneBench::seconds;

	constexpr uint32_t Elements = 10000000;

	/// Values across the half range, with some out of it.
	const MeshAttribute &source() {
		static MeshAttribute ret(MeshAttribute::TypeColor, FormatRGBAf32, Elements);
		static bool filled = false;
		if(!filled) {
			float32_t *data = (float32_t*)ret.getData();
			for(size_t i = 0; i < (size_t)Elements * 4; i++) data[i] = (float32_t)((int64_t)(i % 70001) - 35000) * 2.125f;
			filled = true;
		}
		return ret;
	}

	using Peer = void(const float32_t *src, uint16_t *dest, size_t count);

	void to_half(benchmark::State &state, bool vector, Peer *peer) {
		const MeshAttribute &src = source();
		MeshAttribute dest(MeshAttribute::TypeColor, FormatRGBAf16, Elements);
		std::vector<uint16_t> peer_dest((size_t)Elements * 4);
		// one untimed run of each touches the outputs
		convert_attribute(src, dest, vector);
		if(peer) peer((const float32_t*)src.getData(), peer_dest.data(), peer_dest.size());
		double ours = 0.0, theirs = 0.0;
		for(auto _ : state) {
			Clock::time_point t0 = Clock::now();
			convert_attribute(src, dest, vector);
			benchmark::DoNotOptimize(dest.getData());
			Clock::time_point t1 = Clock::now();
			if(peer) peer((const float32_t*)src.getData(), peer_dest.data(), peer_dest.size());
			benchmark::DoNotOptimize(peer_dest.data());
			Clock::time_point t2 = Clock::now();
			ours += seconds(t0, t1);
			theirs += (peer) ? seconds(t1, t2) : 0.0;
		}
		if(peer && memcmp(dest.getData(), peer_dest.data(), dest.getBytes()) != 0) state.SkipWithError("the peer's halves differ");
		report(state, ours, theirs, Elements);
	}

	/// the whole call: allocation of the result and conversion
	void to_format(benchmark::State &state, Peer *peer) {
		NorvaneBench::HeapBlocks heap((size_t)Elements * 8 * 3);
		const MeshAttribute &src = source();
		std::vector<uint16_t> peer_dest((size_t)Elements * 4);
		// one untimed run maps the heap blocks the timed ones reuse
		delete src.toFormat(FormatRGBAf16);
		if(peer) peer((const float32_t*)src.getData(), peer_dest.data(), peer_dest.size());
		double ours = 0.0, theirs = 0.0;
		for(auto _ : state) {
			Clock::time_point t0 = Clock::now();
			MeshAttribute *dest = src.toFormat(FormatRGBAf16);
			benchmark::DoNotOptimize(dest->getData());
			delete dest;
			Clock::time_point t1 = Clock::now();
			if(peer) peer((const float32_t*)src.getData(), peer_dest.data(), peer_dest.size());
			benchmark::DoNotOptimize(peer_dest.data());
			Clock::time_point t2 = Clock::now();
			ours += seconds(t0, t1);
			theirs += (peer) ? seconds(t1, t2) : 0.0;
		}
		report(state, ours, theirs, Elements);
	}

#ifdef NORVANE_BENCH_IMATH
	void imath_half(const float32_t *src, uint16_t *dest, size_t count) {
		for(size_t i = 0; i < count; i++) dest[i] = Imath::half(src[i]).bits();
	}
	void BM_MeshToHalfVector_imath(benchmark::State &state) { to_half(state, true, imath_half); }
	void BM_MeshToHalfScalar_imath(benchmark::State &state) { to_half(state, false, imath_half); }
	void BM_MeshToFormatHalf_imath(benchmark::State &state) { to_format(state, imath_half); }
	BENCHMARK(BM_MeshToHalfVector_imath)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_MeshToHalfScalar_imath)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_MeshToFormatHalf_imath)->Unit(benchmark::kMillisecond);
#endif

#if defined(__x86_64__)
	bool has_f16c() {
		unsigned a, b, c, d;
		return (__get_cpuid(1, &a, &b, &c, &d) && (c & bit_F16C));
	}
	__attribute__((target("f16c"))) void f16c_half(const float32_t *src, uint16_t *dest, size_t count) {
		size_t i = 0;
		for(; i + 4 <= count; i += 4) _mm_storel_epi64((__m128i*)(dest + i), _mm_cvtps_ph(_mm_loadu_ps(src + i), _MM_FROUND_TO_NEAREST_INT));
		for(; i < count; i++) dest[i] = (uint16_t)_cvtss_sh(src[i], _MM_FROUND_TO_NEAREST_INT);
	}
	void f16c(benchmark::State &state, bool vector) {
		if(!has_f16c()) {
			state.SkipWithError("no F16C");
			for(auto _ : state) {}
			return;
		}
		to_half(state, vector, f16c_half);
	}
	void BM_MeshToHalfVector_f16c(benchmark::State &state) { f16c(state, true); }
	void BM_MeshToHalfScalar_f16c(benchmark::State &state) { f16c(state, false); }
	BENCHMARK(BM_MeshToHalfVector_f16c)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_MeshToHalfScalar_f16c)->Unit(benchmark::kMillisecond);
#endif

	/// 10000 appends of 1000 indices to an empty buffer
	void BM_MeshAddIndices_vector(benchmark::State &state) {
		constexpr uint32_t Block = 1000, Appends = 10000;
		MeshIndices block(MeshIndices::TypeTriangle, FormatRu32, Block);
		for(uint32_t i = 0; i < Block; i++) block.set(i, (i * 7919u) % Block);
		const uint32_t *begin = (const uint32_t*)block.getData();
		// the growing blocks of both stay mapped between iterations
		NorvaneBench::HeapBlocks heap((size_t)Block * Appends * 4 * 6);
		double ours = 0.0, theirs = 0.0;
		for(auto _ : state) {
			Clock::time_point t0 = Clock::now();
			{
				MeshIndices indices(MeshIndices::TypeTriangle, FormatRu32);
				for(uint32_t i = 0; i < Appends; i++) indices.addIndices(&block);
				benchmark::DoNotOptimize(indices.getData());
			}
			Clock::time_point t1 = Clock::now();
			{
				std::vector<uint32_t> indices;
				for(uint32_t i = 0; i < Appends; i++) indices.insert(indices.end(), begin, begin + Block);
				benchmark::DoNotOptimize(indices.data());
			}
			Clock::time_point t2 = Clock::now();
			ours += seconds(t0, t1);
			theirs += seconds(t1, t2);
		}
		report(state, ours, theirs, (int64_t)Block * Appends);
	}
	BENCHMARK(BM_MeshAddIndices_vector)->Unit(benchmark::kMillisecond);

} // namespace
