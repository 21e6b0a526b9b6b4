// Shared by the CPU block coders: the block image of a pixel image's layout,
// and the walk over every row of blocks (4 rows high unless given) of every slice, layer, face and
// mipmap, which coders hand out as one task per row (or, for short work, a task per worker).
#pragma once

#include <atomic>

#include <core/PelkAsync.h>
#include <core/PelkLog.h>
#include <foundation/PelkImage.h>

namespace Pelk {

	namespace ImageBlockRows {

		constexpr uint32_t BlockSize = 4;

		/// the block image of the layout of src
		inline bool create_result(Image &ret, Format format, const Image &src) {
			Image::Flags flags = (src.getMipmaps() > 1) ? Image::FlagMipmaps : Image::FlagNone;
			return ret.create(src.getType(), format, src.getSize(), src.getLayers(), flags);
		}

		/// calls func(pixels, pixel stride, blocks, width, height) for every block row of every slice
		template <class Func> void for_block_rows(Image &blocks, Image &pixels, const Func &func, uint32_t block_height = BlockSize) {
			uint32_t mipmaps = Pelk::min(blocks.getMipmaps(), pixels.getMipmaps());
			for(uint32_t l = 0; l < pixels.getLayers(); l++) {
				for(uint32_t f = 0; f < pixels.getFaces(); f++) {
					for(uint32_t m = 0; m < mipmaps; m++) {
						Slice slice(f, 1, l, 1, m, 1);
						uint32_t width = pixels.getWidth(m), height = pixels.getHeight(m), depth = pixels.getDepth(m);
						size_t pixel_stride = pixels.getStride(m), block_stride = blocks.getStride(m);
						size_t pixel_slice = pixel_stride * height, block_slice = block_stride * ((height + block_height - 1) / block_height);
						uint8_t *p = pixels.getData(slice);
						uint8_t *b = blocks.getData(slice);
						for(uint32_t z = 0; z < depth; z++) {
							for(uint32_t y = 0; y < height; y += block_height) {
								func(p + pixel_slice * z + pixel_stride * y, pixel_stride, b + block_slice * z + block_stride * (y / block_height), width, Pelk::min(block_height, height - y));
							}
						}
					}
				}
			}
		}

		/// the caller's pool, else pool started for the call (1 MiB stacks);
		/// null with the function's Error line when it cannot start
		inline Async *get_pool(Async *async, Async &pool, const char *function) {
			if(async && async->getNumThreads() > 0) return async;
			if(!pool.init(0, 1024 * 1024)) {
				Log::printf(Log::Error, "%s: can't init Async\n", function);
				return nullptr;
			}
			return &pool;
		}

		/// func(pixels, pixel stride, blocks, width, height) of every block row
		/// of src as one task on the pool, in row order; returns once all ran
		template <class Func> void run_block_rows(Image &blocks, const Image &src, Async &async, const Func &func, uint32_t block_height = BlockSize) {
			uint32_t rows = 0;
			for(uint32_t m = 0; m < src.getMipmaps(); m++) rows += (src.getHeight(m) + block_height - 1) / block_height * src.getDepth(m);
			Array<Async::Task> tasks;
			tasks.reserve(rows * src.getLayers() * src.getFaces());
			for_block_rows(blocks, const_cast<Image&>(src), [&](uint8_t *p, size_t stride, uint8_t *block, uint32_t width, uint32_t height) {
				const uint8_t *row = p;
				auto task = [&func, row, stride, block, width, height]() { func(row, stride, block, width, height); };
				tasks.append(async.run(makeAsyncFunction(task)));
			}, block_height);
			async.wait(tasks);
		}

		/// run_block_rows for rows of short work: one task per worker, each taking the next row
		/// until none is left; on a pool of one worker the caller codes them (it would only wait).
		/// With span_blocks the rows are cut into runs of that many 16-byte blocks of block_width
		/// pixels, taken the same way: the rows of costly blocks are too few to share out evenly
		template <class Func> void run_short_rows(Image &blocks, const Image &src, Async &async, const Func &func, uint32_t block_height = BlockSize, uint32_t span_blocks = 0, uint32_t block_width = BlockSize) {
			struct Row {
				const uint8_t *pixels;
				size_t stride;
				uint8_t *blocks;
				uint32_t width, height;
			};
			Array<Row> rows;
			uint32_t span_width = span_blocks * block_width, pixel_size = getFormatPixelSize(src.getFormat());
			for_block_rows(blocks, const_cast<Image&>(src), [&](uint8_t *pixels, size_t stride, uint8_t *b, uint32_t width, uint32_t height) {
				if(span_width == 0) rows.append(Row { pixels, stride, b, width, height });
				else for(uint32_t x = 0; x < width; x += span_width) rows.append(Row { pixels + (size_t)pixel_size * x, stride, b + 16 * (x / block_width), Pelk::min(span_width, width - x), height });
			}, block_height);
			if(async.getNumThreads() <= 1) {
				for(const Row &row : rows) func(row.pixels, row.stride, row.blocks, row.width, row.height);
				return;
			}
			uint32_t num_rows = rows.size(), workers = Pelk::min(num_rows, async.getNumThreads());
			std::atomic<uint32_t> next { 0 };
			const Row *first = rows.get();
			Array<Async::Task> tasks;
			tasks.reserve(workers);
			for(uint32_t w = 0; w < workers; w++) {
				auto task = [&func, &next, first, num_rows]() {
					for(uint32_t i = next.fetch_add(1, std::memory_order_relaxed); i < num_rows; i = next.fetch_add(1, std::memory_order_relaxed)) {
						func(first[i].pixels, first[i].stride, first[i].blocks, first[i].width, first[i].height);
					}
				};
				tasks.append(async.run(makeAsyncFunction(task)));
			}
			async.wait(tasks);
		}

	} // namespace ImageBlockRows

} // namespace Pelk
