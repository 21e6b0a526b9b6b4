/*
 * Exercises atomic integers, an atomic pointer and a spin lock, first for the values that
 * operators return on one thread, then with several threads at once. The threaded tests join
 * before they read totals, so a wrong total means lost updates.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <core/PelkAtomic.h>

using namespace Pelk;

TEST(Atomic, PrefixAndPostfix) {
	Atomici32 a(5);
	EXPECT_EQ(++a, 6);
	EXPECT_EQ(a++, 6);
	EXPECT_EQ(a.get(), 7);
	EXPECT_EQ(--a, 6);
	EXPECT_EQ(a--, 6);
	EXPECT_EQ((int32_t)a, 5);

	Atomici64 b(1ll << 40);
	EXPECT_EQ(++b, (1ll << 40) + 1);
	b += 10;
	b -= 1;
	EXPECT_EQ(b.get(), (1ll << 40) + 10);
	// Only the low 8 bits survive, which drops 2^40 and leaves 10.
	b &= 0xff;
	EXPECT_EQ(b.get(), 10);
	b |= 0x100;
	EXPECT_EQ(b.get(), 0x10a);
}

TEST(Atomic, CompareAndSwap) {
	Atomici32 a(3);
	EXPECT_FALSE(a.cas(4, 9));
	EXPECT_EQ(a.get(), 3);
	EXPECT_TRUE(a.cas(3, 9));
	EXPECT_EQ(a.get(), 9);
}

TEST(Atomic, PointerStepsByElements) {
	uint64_t values[8] = { 0, 1, 2, 3, 4, 5, 6, 7 };
	AtomicPtr<uint64_t> p(values);
	EXPECT_EQ(p++, values);
	EXPECT_EQ(++p, values + 2);
	p += 3;
	EXPECT_EQ(p.get(), values + 5);
	EXPECT_EQ(p[1u], 6u);
	p -= 4;
	// After steps of 1 + 1 + 3 - 4, p is at values + 1; the postfix form returns that and moves p
	// to values, which the cas below expects.
	EXPECT_EQ(p--, values + 1);
	EXPECT_TRUE(p.cas(values, values + 7));
	EXPECT_EQ(*p.get(), 7u);
	AtomicPtr<uint64_t> n(nullptr);
	EXPECT_FALSE((bool)n);
}

TEST(Atomic, CountersFromManyThreads) {
	Atomici32 counter(0);
	Atomici64 sum(0);
	std::vector<std::thread> threads;
	for(int32_t t = 0; t < 8; t++) {
		threads.emplace_back([&]() {
			for(int32_t i = 0; i < 20000; i++) {
				counter++;
				sum += i;
			}
		});
	}
	for(auto &thread : threads) thread.join();
	EXPECT_EQ(counter.get(), 8 * 20000);
	EXPECT_EQ(sum.get(), 8ll * (19999ll * 20000ll / 2));
}

TEST(SpinLock, MutualExclusion) {
	SpinLock lock;
	EXPECT_FALSE((bool)lock);
	int64_t plain = 0;
	std::vector<std::thread> threads;
	for(int32_t t = 0; t < 4; t++) {
		threads.emplace_back([&]() {
			for(int32_t i = 0; i < 20000; i++) {
				AtomicLock guard(lock);
				// An ordinary increment: without mutual exclusion, concurrent updates could be
				// lost.
				plain++;
			}
		});
	}
	for(auto &thread : threads) thread.join();
	EXPECT_EQ(plain, 4 * 20000);
	EXPECT_EQ(lock.get(), 0);
	lock.lock();
	EXPECT_EQ(lock.get(), 1);
	EXPECT_FALSE(lock.check());
	lock.clear();
	EXPECT_FALSE((bool)lock);
}
