// The keyed cache without a GPU: descriptions under one key never share a
// value, a failed make is not kept, the last user empties the cache (and a
// user that came meanwhile keeps it), and threads inserting at once get one
// value per description.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <foundation/PelkKeyedCache.h>

namespace KeyedCacheTests {

	using namespace Pelk;

	// what a value is made from; the probe a lookup takes instead
	struct Probe {
		const uint32_t *words;
		uint32_t num;
	};
	struct Words {
		Words() = default;
		explicit Words(const Probe &probe) { words.append(probe.words, probe.num); }

		bool operator==(const Probe &probe) const {
			if(words.size() != probe.num) return false;
			for(uint32_t i = 0; i < probe.num; i++) {
				if(words[i] != probe.words[i]) return false;
			}
			return true;
		}

		Array<uint32_t> words;
	};

	using Cache = KeyedCache<uint32_t, Words, uint32_t>;

	// the hash of the cases below: the sum of the words, so that reorders collide
	uint32_t sum(const Probe &probe) {
		uint32_t ret = 0;
		for(uint32_t i = 0; i < probe.num; i++) ret += probe.words[i];
		return ret;
	}

	TEST(KeyedCache, EqualKeysOfOtherDescriptionsNeverAlias) {
		Cache cache;
		cache.retain();
		uint32_t made = 0;
		auto make = [&]() { return ++made; };
		const uint32_t a[] = { 1, 2 }, b[] = { 2, 1 }, c[] = { 3 }, d[] = { 1, 2, 0 };
		struct Row {
			Probe probe;
			uint32_t value;
		};
		// every row hashes to 3; only the repeat of the first finds a value
		const Row rows[] = {
			{ { a, 2 }, 1 },
			{ { b, 2 }, 2 },
			{ { c, 1 }, 3 },
			{ { d, 3 }, 4 },
			{ { a, 2 }, 1 },
			{ { d, 3 }, 4 },
		};
		for(const Row &row : rows) {
			ASSERT_EQ(sum(row.probe), 3u);
			EXPECT_EQ(cache.get(sum(row.probe), row.probe, make), row.value);
		}
		EXPECT_EQ(made, 4u);
		EXPECT_EQ(cache.getNumEntries(), 4u);
		// an equal description under another key is another entry
		EXPECT_EQ(cache.get(7u, Probe { a, 2 }, make), 5u);
		EXPECT_EQ(cache.getNumEntries(), 5u);
		cache.release([](uint32_t) {});
	}

	TEST(KeyedCache, FailedMakeIsNotKept) {
		Cache cache;
		cache.retain();
		const uint32_t words[] = { 9 };
		uint32_t calls = 0;
		EXPECT_EQ(cache.get(9u, Probe { words, 1 }, [&]() { calls++; return 0u; }), 0u);
		EXPECT_EQ(cache.getNumEntries(), 0u);
		// the next lookup makes it again
		EXPECT_EQ(cache.get(9u, Probe { words, 1 }, [&]() { calls++; return 42u; }), 42u);
		EXPECT_EQ(cache.get(9u, Probe { words, 1 }, [&]() { calls++; return 43u; }), 42u);
		EXPECT_EQ(calls, 2u);
		cache.release([](uint32_t) {});
	}

	TEST(KeyedCache, LastUserEmptiesTheCache) {
		Cache cache;
		std::vector<uint32_t> destroyed;
		auto destroy = [&](uint32_t value) { destroyed.push_back(value); };
		cache.retain();
		cache.retain();
		EXPECT_EQ(cache.getNumUsers(), 2u);
		const uint32_t x[] = { 5 }, y[] = { 6 };
		cache.get(5u, Probe { x, 1 }, []() { return 50u; });
		cache.get(5u, Probe { y, 1 }, []() { return 60u; });
		EXPECT_FALSE(cache.release(destroy));
		EXPECT_TRUE(destroyed.empty());
		EXPECT_EQ(cache.getNumEntries(), 2u);
		EXPECT_TRUE(cache.release(destroy));
		EXPECT_EQ(cache.getNumUsers(), 0u);
		EXPECT_EQ(cache.getNumEntries(), 0u);
		EXPECT_EQ(destroyed, (std::vector<uint32_t> { 50, 60 }));
		// a new first user starts empty and makes the value again
		cache.retain();
		EXPECT_EQ(cache.get(5u, Probe { x, 1 }, []() { return 51u; }), 51u);
		EXPECT_TRUE(cache.release(destroy));
		EXPECT_EQ(destroyed.size(), 3u);
	}

	// the last user's count drops while a lookup holds the lock and that looker becomes a user:
	// the leaving user finds it under the lock and keeps every entry
	TEST(KeyedCache, UserThatCameMeanwhileKeepsTheCache) {
		Cache cache;
		cache.retain();
		std::atomic<bool> making { false };
		std::atomic<uint32_t> destroyed { 0 };
		auto destroy = [&](uint32_t) { destroyed.fetch_add(1); };
		std::thread looker([&]() {
			const uint32_t x[] = { 1 };
			cache.get(1u, Probe { x, 1 }, [&]() {
				making = true;
				while(cache.getNumUsers() != 0) { }
				cache.retain();
				return 10u;
			});
		});
		while(!making) { }
		bool emptied = true;
		std::thread leaver([&]() { emptied = cache.release(destroy); });
		looker.join();
		leaver.join();
		EXPECT_FALSE(emptied);
		EXPECT_EQ(destroyed.load(), 0u);
		EXPECT_EQ(cache.getNumEntries(), 1u);
		EXPECT_TRUE(cache.release(destroy));
		EXPECT_EQ(destroyed.load(), 1u);
	}

	// threads looking up the same descriptions at once: one make per description, every thread the same value
	TEST(KeyedCache, ConcurrentInsertsMakeOneValuePerDescription) {
		enum { NumThreads = 4, NumDescriptions = 64, NumRounds = 20 };
		Cache cache;
		std::atomic<uint32_t> made { 0 };
		std::vector<std::vector<uint32_t>> seen(NumThreads, std::vector<uint32_t>(NumDescriptions, 0));
		std::vector<std::thread> threads;
		for(uint32_t t = 0; t < NumThreads; t++) {
			threads.emplace_back([&, t]() {
				cache.retain();
				for(uint32_t round = 0; round < NumRounds; round++) {
					for(uint32_t k = 0; k < NumDescriptions; k++) {
						// each thread walks the descriptions from its own start; eight share a key
						uint32_t i = (k + t * 17) % NumDescriptions;
						const uint32_t words[2] = { i, i * 3 + 1 };
						uint32_t value = cache.get(i / 8, Probe { words, 2 }, [&]() { return 1000 + made.fetch_add(1); });
						if(round == 0) seen[t][i] = value;
						else if(seen[t][i] != value) seen[t][i] = 0;
					}
				}
			});
		}
		for(std::thread &thread : threads) thread.join();
		EXPECT_EQ(made.load(), (uint32_t)NumDescriptions);
		EXPECT_EQ(cache.getNumEntries(), (uint32_t)NumDescriptions);
		EXPECT_EQ(cache.getNumUsers(), (uint32_t)NumThreads);
		for(uint32_t i = 0; i < NumDescriptions; i++) {
			EXPECT_NE(seen[0][i], 0u) << i;
			for(uint32_t t = 1; t < NumThreads; t++) EXPECT_EQ(seen[t][i], seen[0][i]) << t << " " << i;
		}
		uint32_t destroyed = 0;
		for(uint32_t t = 0; t < NumThreads; t++) cache.release([&](uint32_t) { destroyed++; });
		EXPECT_EQ(destroyed, (uint32_t)NumDescriptions);
		EXPECT_EQ(cache.getNumEntries(), 0u);
	}

	// users coming and going on several threads while others look up: the entries never outlive the last user
	TEST(KeyedCache, UsersComingAndGoing) {
		Cache cache;
		std::atomic<uint32_t> made { 0 }, destroyed { 0 };
		std::vector<std::thread> threads;
		for(uint32_t t = 0; t < 4; t++) {
			threads.emplace_back([&, t]() {
				for(uint32_t round = 0; round < 500; round++) {
					cache.retain();
					const uint32_t words[1] = { (round + t) % 5 };
					EXPECT_NE(cache.get(words[0], Probe { words, 1 }, [&]() { return 1 + made.fetch_add(1); }), 0u);
					cache.release([&](uint32_t) { destroyed.fetch_add(1); });
				}
			});
		}
		for(std::thread &thread : threads) thread.join();
		EXPECT_EQ(cache.getNumUsers(), 0u);
		EXPECT_EQ(cache.getNumEntries(), 0u);
		EXPECT_EQ(destroyed.load(), made.load());
	}

} // namespace KeyedCacheTests
