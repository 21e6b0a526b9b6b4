// Helpers of the compute-library suites: a device buffer of words with
// canary words around it, one recorded frame, and the read-back.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <foundation/PelkBuffer.h>
#include <foundation/PelkCompute.h>
#include <foundation/PelkDevice.h>

namespace NorvaneTestParallel {

	/// Words no kernel writes: the words between and after regions keep it.
	inline constexpr uint32_t Canary = 0xc0ffee11u;

	/// Records one frame on device over a buffer holding words, runs it and reads the buffer back.
	inline std::vector<uint32_t> runFrame(Pelk::Device &device, const std::vector<uint32_t> &words, const std::function<void(Pelk::Compute*, Pelk::Buffer*)> &record) {
		const Pelk::Buffer::Flags flags = (Pelk::Buffer::Flags)(Pelk::Buffer::FlagStorage | Pelk::Buffer::FlagSource);
		Pelk::Buffer *buffer = device.createBuffer(flags, words.data(), words.size() * 4, Pelk::FormatUnknown);
		EXPECT_NE(buffer, nullptr);
		if(!buffer) return {};
		Pelk::Compute *compute = device.createCompute();
		EXPECT_NE(compute, nullptr);
		if(compute) record(compute, buffer);
		delete compute;
		EXPECT_TRUE(device.flip(nullptr));
		std::vector<uint32_t> ret(words.size());
		EXPECT_TRUE(device.getBuffer(buffer, 0, ret.data(), ret.size() * 4));
		EXPECT_TRUE(device.finish());
		device.releaseBuffer(buffer);
		return ret;
	}

	/// Random words; near 2^32 when wrap is set, so that sums wrap.
	inline std::vector<uint32_t> randomWords(std::mt19937 &random, uint32_t size, bool wrap) {
		std::vector<uint32_t> ret(size);
		for(uint32_t &word : ret) word = (wrap) ? 0xffffffffu - (uint32_t)(random() % 4096) : (uint32_t)random();
		return ret;
	}

} // namespace NorvaneTestParallel
