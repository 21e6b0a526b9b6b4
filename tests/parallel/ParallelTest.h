// Helpers of the compute-library suites: a device buffer of words with
// canary words around it, one recorded frame, and the read-back; the GPU
// records of indirect dispatches; refused dispatches on the recording device.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <foundation/PelkBuffer.h>
#include <foundation/PelkCompute.h>
#include <foundation/PelkDevice.h>

#include <NorvaneTestLog.h>

#include "../platform/TestRecorders.h"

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

	/// Records {offset words..., size, 0} of an indirect dispatch and a count
	/// word (word 1 of the count buffer) holding their number.
	class IndirectRecords {
	public:
		IndirectRecords(Pelk::Device &device, const std::vector<uint32_t> &records) : device(device), records(records) {
			const Pelk::Buffer::Flags flags = (Pelk::Buffer::Flags)(Pelk::Buffer::FlagStorage | Pelk::Buffer::FlagSource);
			count_word[1] = (uint32_t)records.size() / 4;
			dispatch = device.createBuffer(flags, records.size() * 4, Pelk::FormatUnknown);
			count = device.createBuffer(flags, sizeof(count_word), Pelk::FormatUnknown);
		}
		~IndirectRecords() {
			if(dispatch) device.releaseBuffer(dispatch);
			if(count) device.releaseBuffer(count);
		}
		IndirectRecords(const IndirectRecords&) = delete;
		IndirectRecords &operator=(const IndirectRecords&) = delete;

		bool isCreated() const { return dispatch && count; }

		/// Writes the records and the count on the GPU side of the frame, before a dispatch reads them.
		void upload(Pelk::Compute *compute) const {
			compute->setBuffer(dispatch, records.data(), records.size() * 4);
			compute->setBuffer(count, count_word, sizeof(count_word));
		}

		/// The records as the last frame left them.
		bool read(std::vector<uint32_t> &written) const {
			written.resize(records.size());
			return device.getBuffer(dispatch, 0, written.data(), written.size() * 4);
		}

		Pelk::Buffer *dispatch = nullptr;
		Pelk::Buffer *count = nullptr;

	private:
		Pelk::Device &device;
		std::vector<uint32_t> records;
		uint32_t count_word[2] = {};
	};

	/// A dispatch on the recording device and the Error text it logs: with
	/// one it returns false, without one true; either way nothing is recorded.
	struct Refusal {
		const char *name;
		std::function<bool(Pelk::Compute*)> dispatch;
		const char *error;
	};

	inline void expectRefusals(Pelk::Device &device, std::initializer_list<Refusal> cases) {
		for(const Refusal &test : cases) {
			SCOPED_TRACE(test.name);
			Pelk::Compute *compute = device.createCompute();
			ASSERT_NE(compute, nullptr);
			NorvaneTest::TestCompute *recorder = static_cast<NorvaneTest::TestCompute*>(compute);
			NorvaneTest::LogLines log;
			bool ret = test.dispatch(compute);
			EXPECT_EQ(ret, test.error[0] == '\0');
			EXPECT_EQ(log.text(), test.error);
			EXPECT_TRUE(recorder->calls.empty()) << recorder->calls.front();
			delete compute;
		}
	}

} // namespace NorvaneTestParallel
