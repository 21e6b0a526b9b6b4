// SPIR-V prepared for OpenGL ("GL_SPV") on a generated 5k-instruction
// fragment module (eight separate textures and samplers, each sampling a
// load, a combine, a sample and an addition), beside a plain copy of the
// same words: the copy is the floor of the rewrite, so no ratio is printed.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchSpirvModule.h"

#include <format/shader/PelkShaderSpirv.h>

using namespace Pelk;

namespace {

	// the module writer with ids given out in turn
	struct BenchGLModule : NorvaneBench::SpirvModule {
		// Starts at 1 because 0 is not a valid SPIR-V id. It stays one above the last id given
		// out, which is just what the header's bound needs.
		uint32_t next = 1;
		uint32_t id() { return next++; }
	};

	// Builds the module on the first call and keeps it; later calls see a non-empty array and
	// return it, so both benchmarks work on the same words.
	const Array<uint32_t> &get_fragment_module() {
		static Array<uint32_t> ret;
		if(ret.size()) return ret;
		constexpr uint32_t NumTextures = 8, NumSamples = 1000;
		BenchGLModule m;
		// The five header words: magic number, version 1.0, generator, id bound and schema. The
		// bound is still 0 here, since it is known only after the last id.
		m.words = { 0x07230203u, 0x00010000u, 0u, 0u, 0u };
		uint32_t main = m.id(), out = m.id(), type_void = m.id(), type_function = m.id(), type_float = m.id(), type_vec4 = m.id(), type_vec2 = m.id();
		uint32_t type_image = m.id(), type_sampler = m.id(), type_sampled = m.id(), pointer_image = m.id(), pointer_sampler = m.id(), pointer_out = m.id();
		uint32_t half = m.id(), coordinate = m.id();
		uint32_t textures[NumTextures], samplers[NumTextures];
		// Ids are reserved before anything is written, because SPIR-V places decorations ahead of
		// the variables they name.
		for(uint32_t i = 0; i < NumTextures; i++) {
			textures[i] = m.id();
			samplers[i] = m.id();
		}
		m.op(17, { 1 });                                   // OpCapability Shader
		m.op(14, { 0, 1 });                                // OpMemoryModel Logical GLSL450
		m.op(15, { 4, main }, "main", { out });            // OpEntryPoint Fragment
		m.op(16, { main, 7 });                             // OpExecutionMode OriginUpperLeft
		m.op(71, { out, 30, 0 });                          // Location 0
		for(uint32_t i = 0; i < NumTextures; i++) {
			m.op(71, { textures[i], 34, 1 });              // DescriptorSet 1
			m.op(71, { textures[i], 33, i });              // Binding
			m.op(71, { samplers[i], 34, 1 });
			// Samplers follow the textures in the same set: textures take bindings 0 to 7 and
			// samplers 8 to 15, so sampler 3 gets 11.
			m.op(71, { samplers[i], 33, NumTextures + i });
		}
		// Types come in dependency order, as a SPIR-V type must be declared before another one
		// refers to it.
		m.op(19, { type_void });
		m.op(33, { type_function, type_void });
		m.op(22, { type_float, 32 });
		m.op(23, { type_vec4, type_float, 4 });
		m.op(23, { type_vec2, type_float, 2 });
		m.op(25, { type_image, type_float, 1, 0, 0, 0, 1, 0 });
		m.op(26, { type_sampler });
		m.op(27, { type_sampled, type_image });
		m.op(32, { pointer_image, 0, type_image });
		m.op(32, { pointer_sampler, 0, type_sampler });
		m.op(32, { pointer_out, 3, type_vec4 });
		// 0x3f000000 is 0.5 as a 32-bit float, so every sample reads the centre of its texture.
		m.op(43, { type_float, half, 0x3f000000u });
		m.op(44, { type_vec2, coordinate, half, half });
		for(uint32_t i = 0; i < NumTextures; i++) {
			m.op(59, { pointer_image, textures[i], 0 });
			m.op(59, { pointer_sampler, samplers[i], 0 });
		}
		m.op(59, { pointer_out, out, 3 });
		m.op(54, { type_void, main, 0, type_function });
		m.op(248, { m.id() });
		// Zero marks that there is no sum yet, which works because id() never returns 0.
		uint32_t sum = 0;
		for(uint32_t k = 0; k < NumSamples; k++) {
			uint32_t texture = m.id(), sampler = m.id(), sampled = m.id(), value = m.id();
			// Takes the pairs in turn, so k = 10 loads texture and sampler 2. Each sample repeats
			// its loads and its combine, even for a pair used before.
			m.op(61, { type_image, texture, textures[k % NumTextures] });
			m.op(61, { type_sampler, sampler, samplers[k % NumTextures] });
			m.op(86, { type_sampled, sampled, texture, sampler });
			m.op(87, { type_vec4, value, sampled, coordinate });
			// The first sample becomes the sum without an addition, so the loop writes 4 * 1000 +
			// 999 = 4999 instructions.
			if(sum == 0) {
				sum = value;
				continue;
			}
			uint32_t next = m.id();
			// Each addition takes the previous sum, so all samples reach the output and none is
			// dead code.
			m.op(129, { type_vec4, next, sum, value });
			sum = next;
		}
		m.op(62, { out, sum });
		m.op(253, {});
		m.op(56, {});
		// Must follow the last id() call, since every id has to be below the bound. With 32 ids
		// before the loop and 4999 in it, the bound is 5032.
		m.words[3] = m.next;
		ret.copy(m.words.data(), (uint32_t)m.words.size());
		return ret;
	}

	void BM_SpirvGL(benchmark::State &state) {
		const Array<uint32_t> &words = get_fragment_module();
		for(auto _ : state) {
			// A new object per pass keeps state from carrying over, so creation and deletion are
			// part of the time.
			ShaderSpirv *spirv = ShaderSpirv::get("GL_SPV");
			bool loaded = (spirv && spirv->load(words));
			benchmark::DoNotOptimize(loaded);
			if(!loaded) state.SkipWithError("GL_SPV failed");
			// Runs after a failed load as well; deleting a null pointer does nothing.
			delete spirv;
		}
		state.SetBytesProcessed((int64_t)state.iterations() * words.size() * 4);
	}
	BENCHMARK(BM_SpirvGL)->Unit(benchmark::kMicrosecond);

	void BM_SpirvGLCopy(benchmark::State &state) {
		const Array<uint32_t> &words = get_fragment_module();
		for(auto _ : state) {
			// Declared inside the loop, so every pass starts from an empty array and doesn't reuse
			// the previous pass's storage.
			Array<uint32_t> copy;
			copy.copy(words);
			benchmark::DoNotOptimize(copy.get());
		}
		state.SetBytesProcessed((int64_t)state.iterations() * words.size() * 4);
	}
	BENCHMARK(BM_SpirvGLCopy)->Unit(benchmark::kMicrosecond);

} // namespace
