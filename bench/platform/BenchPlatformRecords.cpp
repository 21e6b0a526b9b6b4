// Saved pipeline records against copying the same bytes, their key hash
// against the same digest of the raw bytes, and a mask-style declaration of
// 32 textures against a plain loop over an array.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include <core/PelkBlob.h>
#include <foundation/PelkPipeline.h>

namespace {

	/// A pipeline with every attribute and every colour target in use.
	struct BenchPipeline : Pelk::Pipeline {
		// All state is set here, so each benchmark that makes a pipeline starts from an identical
		// record.
		BenchPipeline() : Pipeline(Pelk::Maxu32) {
			for(uint32_t i = 0; i < Pelk::NumAttributes; i++) addAttribute(AttributeTexCoord, Pelk::FormatRGBAf32, i, 0, 16);
			setColorFormat(Pelk::FormatRGBAu8n, Pelk::NumTargets);
			setTextureMasks(0, 32, Pelk::Shader::MaskFragment, true);
			setBlend(BlendOpAdd, BlendFuncSrcAlpha, BlendFuncInvSrcAlpha);
		}
	};

	/// The record's bytes as a raw block, the peer's input.
	std::vector<uint8_t> bench_record(const BenchPipeline &pipeline) {
		Pelk::Blob blob;
		pipeline.saveState(blob);
		// The bytes are copied out because the blob is destroyed on return, and a pointer into it
		// would dangle.
		return std::vector<uint8_t>(blob.getData(), blob.getData() + blob.getSize());
	}

	void BM_PipelineSaveState(benchmark::State &state) {
		BenchPipeline pipeline;
		Pelk::Blob blob;
		for(auto _ : state) {
			// Emptied in every pass, so the blob holds a single record at a time and its size
			// after the loop is the byte count of one pass.
			blob.clear();
			benchmark::DoNotOptimize(pipeline.saveState(blob));
			benchmark::DoNotOptimize(blob.getData());
		}
		state.SetBytesProcessed(state.iterations() * blob.getSize());
	}
	void BM_PipelineMemcpy(benchmark::State &state) {
		BenchPipeline pipeline;
		// Both vectors get their full size before the loop, so the timed part is the copy alone,
		// with no allocation.
		std::vector<uint8_t> raw = bench_record(pipeline), dest(raw.size());
		for(auto _ : state) {
			memcpy(dest.data(), raw.data(), raw.size());
			benchmark::DoNotOptimize(dest.data());
			// Makes the compiler assume the destination is read, so it can't drop the copy as a
			// dead store.
			benchmark::ClobberMemory();
		}
		state.SetBytesProcessed(state.iterations() * raw.size());
	}
	BENCHMARK(BM_PipelineSaveState);
	BENCHMARK(BM_PipelineMemcpy);
	NORVANE_BENCH_RATIO("BM_PipelineSaveState", "BM_PipelineMemcpy");

	// Saves the record again before every digest, while BM_RawSHA1 hashes bytes that were saved
	// beforehand; the gap between the two is the cost of clearing and saving.
	void BM_PipelineKeyHash(benchmark::State &state) {
		BenchPipeline pipeline;
		Pelk::Blob blob;
		// A SHA-1 digest has 160 bits, which is five 32-bit words.
		uint32_t hash[5];
		for(auto _ : state) {
			blob.clear();
			pipeline.saveState(blob);
			// Moves back to the start after the save; BM_RawSHA1 does the same before each of its
			// digests, so both begin at position 0.
			blob.seek(0);
			blob.getSHA1(hash);
			benchmark::DoNotOptimize(hash);
		}
	}
	void BM_RawSHA1(benchmark::State &state) {
		BenchPipeline pipeline;
		std::vector<uint8_t> raw = bench_record(pipeline);
		Pelk::Blob blob(raw.data(), raw.size());
		uint32_t hash[5];
		for(auto _ : state) {
			blob.seek(0);
			blob.getSHA1(hash);
			benchmark::DoNotOptimize(hash);
		}
	}
	BENCHMARK(BM_PipelineKeyHash);
	BENCHMARK(BM_RawSHA1);
	NORVANE_BENCH_RATIO("BM_PipelineKeyHash", "BM_RawSHA1");

	// The constructor has already made this same declaration, so the timed calls repeat it over
	// existing state and the first, untimed one takes any setup cost.
	void BM_SetTextureMasks(benchmark::State &state) {
		BenchPipeline pipeline;
		for(auto _ : state) {
			pipeline.setTextureMasks(0, 32, Pelk::Shader::MaskFragment, true);
			benchmark::DoNotOptimize(pipeline.getNumTextures());
			benchmark::ClobberMemory();
		}
	}
	void BM_TextureMaskLoop(benchmark::State &state) {
		Pelk::ShaderType::Mask masks[32];
		uint8_t arrays[32];
		uint32_t num = 0;
		for(auto _ : state) {
			for(uint32_t i = 0; i < 32; i++) {
				masks[i] = Pelk::Shader::MaskFragment;
				// Counts down from 32 at index 0 to 1 at index 31, so the array can't be filled
				// with one repeated byte as the masks are.
				arrays[i] = (uint8_t)(32 - i);
			}
			num = 32;
			benchmark::DoNotOptimize(masks);
			benchmark::DoNotOptimize(arrays);
			benchmark::DoNotOptimize(num);
			benchmark::ClobberMemory();
		}
	}
	BENCHMARK(BM_SetTextureMasks);
	BENCHMARK(BM_TextureMaskLoop);
	NORVANE_BENCH_RATIO("BM_SetTextureMasks", "BM_TextureMaskLoop");

} // namespace
