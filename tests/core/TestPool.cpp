#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest-spi.h>

#include <NorvaneTest.h>
#include <NorvaneTestRun.h>

using namespace Pelk;
using NorvaneTest::Counters;

namespace {

	// pooled class with virtual functions: its table pointer is the first word of the object
	class Node : public SmallAllocator<Node, 1024, Allocator> {
	public:
		explicit Node(uint32_t v = 0) : value(v) {}
		virtual ~Node() {}
		virtual uint32_t getValue() const { return value; }
		uint32_t value;
	};

	// same size as Node, so it may come from Node's pools
	class Leaf : public Node {
	public:
		explicit Leaf(uint32_t v) : Node(v) {}
		~Leaf() override { destroyed++; }
		uint32_t getValue() const override { return value + 1000; }
		static uint32_t destroyed;
	};
	uint32_t Leaf::destroyed = 0;

	class Throwing : public SmallAllocator<Throwing, 1024, Allocator> {
	public:
		Throwing() { throw 7; }
		uint64_t words[4];
	};

	// a plain record shared by all test threads
	struct Item : public SmallAllocator<Item, 1024, Allocator> {
		Item(uint32_t t, uint32_t i) : thread(t), index(i), check(~(t * 0x10001u + i)) {}
		uint32_t thread;
		uint32_t index;
		uint32_t check;
	};

	struct alignas(16) Wide : public SmallAllocator<Wide, 1024, Allocator> {
		float lanes[4];
	};

	// classes of their own: no pool exists before their tests
	struct Busy : public SmallAllocator<Busy, 1024, Allocator> {
		uint32_t thread = 0;
	};
	struct Kept : public SmallAllocator<Kept, 1024, Allocator> {
		uint64_t value = 0;
	};
	struct Racer : public SmallAllocator<Racer, 1024, Allocator> {
		uint64_t value = 0;
	};

	// twelve bytes: its slots are not a power of two long, and its pool
	// blocks do not end on page boundaries
	struct Packed : public SmallAllocator<Packed, 1024, Allocator> {
		uint32_t words[3] = { 1, 2, 3 };
	};

	size_t distance(const void *a, const void *b) {
		return (size_t)((const uint8_t*)b - (const uint8_t*)a);
	}

} // namespace

TEST(SmallAllocator, SlotOrderAndReuse) {
	Counters counters;
	Node *a = new Node(1);
	Node *b = new Node(2);
	Node *c = new Node(3);
	// slots 0, 1, 2 of one block
	size_t slot = distance(a, b);
	EXPECT_GE(slot, sizeof(Node));
	EXPECT_EQ(distance(b, c), slot);
	EXPECT_EQ(counters.allocationsDelta(), 1u);
	EXPECT_EQ(counters.memoryDelta(), 1024 * slot);
	EXPECT_EQ(a->getValue() + b->getValue() + c->getValue(), 6u);

	// the slot freed last is handed out first
	delete a;
	delete b;
	Node *d = new Node(4);
	Node *e = new Node(5);
	EXPECT_EQ(d, b);
	EXPECT_EQ(e, a);
	EXPECT_EQ(c->getValue(), 3u);
	EXPECT_EQ(d->getValue(), 4u);
	delete c;
	delete d;
	delete e;
	EXPECT_EQ(counters.memoryDelta(), 0u);
	EXPECT_EQ(counters.allocationsDelta(), 0u);
}

TEST(SmallAllocator, VirtualObjects) {
	Counters counters;
	std::vector<Node*> nodes;
	for(uint32_t i = 0; i < 8; i++) {
		if(i & 1) nodes.push_back(new Leaf(i));
		else nodes.push_back(new Node(i));
	}
	// free and reuse slots of both classes in turn
	for(uint32_t i = 0; i < 8; i += 3) {
		delete nodes[i];
		nodes[i] = (i & 1) ? new Node(i) : new Leaf(i);
	}
	for(uint32_t i = 0; i < 8; i++) {
		bool leaf = ((i & 1) != 0) != (i % 3 == 0);
		EXPECT_EQ(nodes[i]->getValue(), leaf ? i + 1000 : i) << i;
		EXPECT_EQ(dynamic_cast<Leaf*>(nodes[i]) != nullptr, leaf) << i;
	}
	uint32_t leaves = Leaf::destroyed;
	for(Node *node : nodes) delete node;
	EXPECT_EQ(Leaf::destroyed - leaves, 5u);
	EXPECT_EQ(counters.allocationsDelta(), 0u);
}

TEST(SmallAllocator, AlignedObjects) {
	Wide *wides[5];
	for(Wide *&wide : wides) wide = new Wide();
	for(Wide *wide : wides) EXPECT_EQ((uintptr_t)wide % 16, 0u);
	for(Wide *wide : wides) delete wide;
}

TEST(SmallAllocator, ThrowingConstructorGivesSlotBack) {
	Counters counters;
	EXPECT_THROW(new Throwing(), int);
	EXPECT_EQ(counters.allocationsDelta(), 0u);
	EXPECT_EQ(counters.memoryDelta(), 0u);
}

TEST(SmallAllocator, SecondPoolAndFreePool) {
	Counters counters;
	std::vector<Node*> first;
	for(uint32_t i = 0; i < 1024; i++) first.push_back(new Node(i));
	EXPECT_EQ(counters.allocationsDelta(), 1u);
	size_t pool_size = counters.memoryDelta();
	const uint8_t *begin = (const uint8_t*)first.front();
	const uint8_t *end = begin + pool_size;
	auto in_first = [&](const Node *node) { return ((const uint8_t*)node >= begin && (const uint8_t*)node < end); };

	// the 1025th live object opens a second pool, which its last free gives back
	Node *extra = new Node(1024);
	EXPECT_EQ(counters.allocationsDelta(), 2u);
	EXPECT_EQ(counters.memoryDelta(), 2 * pool_size);
	EXPECT_FALSE(in_first(extra));
	delete extra;
	EXPECT_EQ(counters.allocationsDelta(), 1u);

	std::vector<Node*> second;
	second.push_back(new Node(0));
	// a free in the older, full pool: the newest pool is still used while it has room
	Node *hole = first[500];
	delete hole;
	first[500] = nullptr;
	for(uint32_t i = 1; i < 1024; i++) {
		second.push_back(new Node(i));
		ASSERT_FALSE(in_first(second.back())) << i;
	}
	// the newest pool is full: the freed slot comes back
	first[500] = new Node(500);
	EXPECT_EQ(first[500], hole);
	EXPECT_EQ(counters.allocationsDelta(), 2u);

	for(size_t i = 0; i < 1024; i++) {
		ASSERT_EQ(first[i]->getValue(), (uint32_t)i);
		ASSERT_EQ(second[i]->getValue(), (uint32_t)i);
	}
	// emptying the older pool first unlinks it from behind the newest one
	for(Node *node : first) delete node;
	EXPECT_EQ(counters.allocationsDelta(), 1u);
	for(Node *node : second) delete node;
	EXPECT_EQ(counters.allocationsDelta(), 0u);
	EXPECT_EQ(counters.memoryDelta(), 0u);
}

TEST(SmallAllocator, FirstObjectsOfManyThreadsShareOnePool) {
	// threads that find no pool at once may each make one: only one is kept
	constexpr uint32_t NumThreads = 8;
	constexpr uint32_t NumObjects = 100;
	Counters counters;
	std::atomic<uint32_t> ready { 0 };
	std::vector<std::vector<Racer*>> objects(NumThreads);
	std::vector<std::thread> threads;
	for(uint32_t t = 0; t < NumThreads; t++) {
		threads.emplace_back([t, &ready, &objects]() {
			ready++;
			while(ready.load() < NumThreads) { }
			for(uint32_t i = 0; i < NumObjects; i++) {
				objects[t].push_back(new Racer());
				objects[t].back()->value = t * NumObjects + i;
			}
		});
	}
	for(auto &thread : threads) thread.join();
	EXPECT_EQ(counters.allocationsDelta(), 1u);
	std::vector<uintptr_t> addresses;
	for(uint32_t t = 0; t < NumThreads; t++) {
		for(uint32_t i = 0; i < NumObjects; i++) {
			EXPECT_EQ(objects[t][i]->value, t * NumObjects + i);
			addresses.push_back((uintptr_t)objects[t][i]);
		}
	}
	// every slot handed out once
	std::sort(addresses.begin(), addresses.end());
	EXPECT_EQ(std::adjacent_find(addresses.begin(), addresses.end()), addresses.end());
	for(auto &list : objects) {
		for(Racer *racer : list) delete racer;
	}
	EXPECT_EQ(counters.allocationsDelta(), 0u);
	EXPECT_EQ(counters.memoryDelta(), 0u);
}

TEST(SmallAllocator, ManyThreads) {
	constexpr uint32_t NumThreads = 8;
	constexpr uint32_t NumObjects = 100000;
	// 8 threads of up to 250 live objects: several pools open and close
	constexpr uint32_t Window = 250;
	static_assert(NumObjects % Window == 0);
	// release orders: strides prime to the window
	static const uint32_t strides[NumThreads] = { 1, 3, 7, 9, 11, 13, 17, 19 };
	Counters counters;
	std::vector<uint32_t> errors(NumThreads, 0);
	std::vector<std::thread> threads;
	for(uint32_t t = 0; t < NumThreads; t++) {
		threads.emplace_back([t, &errors]() {
			std::vector<Item*> live;
			live.reserve(Window);
			for(uint32_t i = 0; i < NumObjects; i++) {
				live.push_back(new Item(t, i));
				// release in a thread-dependent order once the window is full
				if(live.size() == Window) {
					for(uint32_t j = 0; j < Window; j++) {
						Item *item = live[(j * strides[t]) % Window];
						if(item->thread != t || item->check != ~(t * 0x10001u + item->index)) errors[t]++;
						item->check = 0;
						delete item;
					}
					live.clear();
				}
			}
		});
	}
	for(auto &thread : threads) thread.join();
	for(uint32_t t = 0; t < NumThreads; t++) EXPECT_EQ(errors[t], 0u) << t;
	EXPECT_EQ(counters.allocationsDelta(), 0u);
	EXPECT_EQ(counters.memoryDelta(), 0u);
}

TEST(SmallAllocator, ThreadsEndWithSlotsHeld) {
	// a thread keeps free slots of its own; the live count leaves them out,
	// and they go back when the thread ends, whoever frees its objects
	Counters counters;
	size_t objects = SmallObjects::get();
	std::vector<Item*> kept;
	std::thread maker([&kept]() {
		for(uint32_t i = 0; i < 10; i++) kept.push_back(new Item(1, i));
		// freed here: their slots stay with the thread until it ends
		for(uint32_t i = 0; i < 5; i++) delete new Item(1, 100 + i);
		Item *last = kept.back();
		kept.pop_back();
		delete last;
	});
	maker.join();
	EXPECT_EQ(SmallObjects::get() - objects, 9u);
	EXPECT_EQ(counters.allocationsDelta(), 1u);
	// the held slots came back: the pool has room for the next object
	Item *again = new Item(2, 0);
	EXPECT_EQ(SmallObjects::get() - objects, 10u);
	EXPECT_EQ(counters.allocationsDelta(), 1u);
	for(Item *item : kept) {
		EXPECT_EQ(item->check, ~(0x10001u + item->index));
		delete item;
	}
	EXPECT_EQ(SmallObjects::get() - objects, 1u);
	delete again;
	EXPECT_EQ(SmallObjects::get(), objects);
	EXPECT_EQ(counters.allocationsDelta(), 0u);
	EXPECT_EQ(counters.memoryDelta(), 0u);
}

TEST(SmallAllocator, FreedByAnotherThread) {
	// objects of a running thread freed on another, then the first one goes on
	// making objects from the slots it holds
	constexpr uint32_t NumObjects = 3000;
	Counters counters;
	size_t objects = SmallObjects::get();
	std::atomic<uint32_t> stage { 0 };
	std::vector<Item*> made;
	uint32_t errors[2] = { 0, 0 };
	std::thread maker([&]() {
		for(uint32_t i = 0; i < NumObjects; i++) made.push_back(new Item(3, i));
		stage = 1;
		while(stage.load() != 2) { }
		std::vector<Item*> more;
		for(uint32_t i = 0; i < NumObjects; i++) more.push_back(new Item(4, i));
		for(Item *item : more) {
			if(item->check != ~(4 * 0x10001u + item->index)) errors[0]++;
			delete item;
		}
	});
	std::thread freer([&]() {
		while(stage.load() != 1) { }
		for(Item *item : made) {
			if(item->check != ~(3 * 0x10001u + item->index)) errors[1]++;
			delete item;
		}
		stage = 2;
	});
	maker.join();
	freer.join();
	EXPECT_EQ(errors[0] + errors[1], 0u);
	EXPECT_EQ(SmallObjects::get(), objects);
	EXPECT_EQ(counters.allocationsDelta(), 0u);
	EXPECT_EQ(counters.memoryDelta(), 0u);
}

TEST(SmallAllocator, BusyThreadsTakePoolsOfTheirOwn) {
	// two threads making many objects at once: past the first pool each one
	// takes, no pool holds objects of both
	constexpr uint32_t NumObjects = 6 * 1024;
	Counters counters;
	std::atomic<uint32_t> ready { 0 };
	std::vector<Busy*> objects[2];
	std::vector<std::thread> threads;
	for(uint32_t t = 0; t < 2; t++) {
		threads.emplace_back([t, &ready, &objects]() {
			ready++;
			while(ready.load() < 2) { }
			for(uint32_t i = 0; i < NumObjects; i++) {
				objects[t].push_back(new Busy());
				objects[t].back()->thread = t;
			}
		});
	}
	for(auto &thread : threads) thread.join();
	// slots of one pool are one slot size apart, pools are further apart
	// (only the last run of a thread leaves a gap inside its pool)
	std::vector<std::pair<uintptr_t, uint32_t>> all;
	for(uint32_t t = 0; t < 2; t++) {
		for(Busy *busy : objects[t]) all.emplace_back((uintptr_t)busy, busy->thread);
	}
	std::sort(all.begin(), all.end());
	uintptr_t slot = UINTPTR_MAX;
	for(size_t i = 1; i < all.size(); i++) slot = std::min(slot, all[i].first - all[i - 1].first);
	uint32_t pools = 1;
	uint32_t shared = 0;
	uint32_t threads_seen = 0;
	for(size_t i = 0; i < all.size(); i++) {
		if(i && all[i].first - all[i - 1].first != slot) {
			shared += (threads_seen == 3);
			threads_seen = 0;
			pools++;
		}
		threads_seen |= 1u << all[i].second;
	}
	shared += (threads_seen == 3);
	EXPECT_GE(pools, 12u);
	EXPECT_LE(shared, 2u);
	for(auto &list : objects) {
		for(Busy *busy : list) delete busy;
	}
	EXPECT_EQ(counters.allocationsDelta(), 0u);
	EXPECT_EQ(counters.memoryDelta(), 0u);
}

TEST(SmallAllocator, LeakSeenPastSlotsHeldByThreads) {
	// A pool kept alive by an object made before the check starts: one object
	// leaked while other threads hold its pool's slots in their runs and
	// chains fails the check alone, and the slots come back when they end.
	Kept *keep = new Kept();
	const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
	NorvaneTest::CounterListener listener(Allocator::getMemory, Allocator::getAllocations, SmallObjects::get);
	listener.OnTestStart(*info);
	size_t objects = SmallObjects::get();
	std::vector<Kept*> made;
	std::atomic<uint32_t> stage { 0 };
	size_t held = 0;
	std::thread maker([&]() {
		for(uint32_t i = 0; i < 3; i++) made.push_back(new Kept());
		stage = 1;
		while(stage.load() != 2) { }
	});
	std::thread freer([&]() {
		while(stage.load() != 1) { }
		// on the freer's chain until it ends
		delete made[0];
		delete made[1];
		held = SmallObjects::get() - objects;
		stage = 2;
	});
	maker.join();
	freer.join();
	EXPECT_EQ(held, 1u);
	EXPECT_EQ(SmallObjects::get() - objects, 1u);
	EXPECT_NONFATAL_FAILURE(listener.OnTestEnd(*info), "pool objects leaked: 1");
	// the slots held came back: one pool for all
	Counters counters;
	std::vector<Kept*> more;
	for(uint32_t i = 0; i < 1022; i++) more.push_back(new Kept());
	EXPECT_EQ(counters.allocationsDelta(), 0u);
	for(Kept *kept : more) delete kept;
	delete made[2];
	delete keep;
}

TEST(SmallAllocator, SlotsHoldTheObjectAlone) {
	Counters counters;
	std::vector<Packed*> objects;
	for(uint32_t i = 0; i < 3 * 1024 + 5; i++) objects.push_back(new Packed());
	EXPECT_EQ(distance(objects[0], objects[1]), sizeof(Packed));
	EXPECT_EQ(counters.allocationsDelta(), 4u);
	EXPECT_EQ(counters.memoryDelta(), 4 * 1024 * sizeof(Packed));
	// every object finds its pool: each pool goes back with its last object
	for(uint32_t i = 0; i < objects.size(); i += 2) delete objects[i];
	for(uint32_t i = 1; i < objects.size(); i += 2) {
		EXPECT_EQ(objects[i]->words[0] + objects[i]->words[1] + objects[i]->words[2], 6u);
		delete objects[i];
	}
	EXPECT_EQ(counters.allocationsDelta(), 0u);
	EXPECT_EQ(counters.memoryDelta(), 0u);
}

TEST(SmallPages, BlocksSharingPages) {
	// blocks end to end, where pages hold the end of one block and the start
	// of the next; the table only reads the addresses
	constexpr size_t Page = SmallPages::PageSize;
	std::vector<uint8_t> memory(8 * Page);
	const uint8_t *base = (const uint8_t*)(((uintptr_t)memory.data() + Page - 1) & ~(uintptr_t)(Page - 1));
	struct Block {
		size_t offset;
		size_t size;
	};
	static const Block blocks[] = {
		{ 0, Page },						// one whole page
		{ Page, Page + 16 },				// into the next page
		{ 2 * Page + 16, Page },			// from inside a page to inside the next
		{ 3 * Page + 16, 2 * Page - 16 },	// to a page end
	};
	constexpr uint32_t NumBlocks = sizeof(blocks) / sizeof(blocks[0]);
	int owners[NumBlocks] = {};
	for(uint32_t i = 0; i < NumBlocks; i++) ASSERT_TRUE(SmallPages::set(base + blocks[i].offset, blocks[i].size, &owners[i])) << i;
	auto check = [&](uint32_t i) {
		const uint8_t *begin = base + blocks[i].offset;
		const uint8_t *end = begin + blocks[i].size;
		for(const uint8_t *p : { begin, begin + 15, begin + 16, end - 16, end - 1 }) EXPECT_EQ(SmallPages::find(p), &owners[i]) << i << " at " << (p - base);
		for(size_t page = Page; page < 6 * Page; page += Page) {
			for(size_t at : { page - 1, page }) {
				if(base + at < begin || base + at >= end) continue;
				EXPECT_EQ(SmallPages::find(base + at), &owners[i]) << i << " at " << at;
			}
		}
	};
	for(uint32_t i = 0; i < NumBlocks; i++) check(i);
	// a block given back leaves its neighbours theirs, and one made again in its place is found
	SmallPages::set(base + blocks[2].offset, blocks[2].size, nullptr);
	check(1);
	check(3);
	int again = 0;
	ASSERT_TRUE(SmallPages::set(base + blocks[2].offset, blocks[2].size, &again));
	EXPECT_EQ(SmallPages::find(base + blocks[2].offset), &again);
	EXPECT_EQ(SmallPages::find(base + blocks[2].offset + blocks[2].size - 1), &again);
	for(uint32_t i = 0; i < NumBlocks; i++) SmallPages::set(base + blocks[i].offset, blocks[i].size, nullptr);
}

TEST(SmallAllocatorDeathTest, ForeignObject) {
	// an object of no pool, behind a null word
	alignas(16) uint8_t zero[sizeof(Node) + 16] = {};
	[[maybe_unused]] Node *orphan = ::new(zero + 16) Node(1);
	EXPECT_CHECK_DEATH(delete orphan, "SmallAllocator::free\\(\\): invalid pointer");

	// a live object's bytes copied outside every pool
	Node *live = new Node(2);
	alignas(16) uint8_t copy[sizeof(Node) + 16] = {};
	memcpy(copy + 16, (const void*)live, sizeof(Node));
	[[maybe_unused]] Node *foreign = reinterpret_cast<Node*>(copy + 16);
	EXPECT_CHECK_DEATH(delete foreign, "SmallAllocator::free\\(\\): invalid pointer");

	// inside a live object of the pool the thread draws from
	// volatile: the compiler does not flag the offset it would see
	[[maybe_unused]] void *volatile inner = (uint8_t*)live + 8;
	EXPECT_CHECK_DEATH(Node::operator delete(inner), "SmallAllocator::free\\(\\): invalid pointer");
	delete live;
}

TEST(BlockAllocator, BlockGrowth) {
	// request, then the elements of the block it opens (0: the front block holds it)
	struct Step {
		size_t request;
		size_t block;
	};
	static const Step steps[] = {
		{ 10, 16 },		// below the default capacity
		{ 6, 0 },		// exactly the room left
		{ 1, 16 },		// one more opens a block
		{ 15, 0 },
		{ 16, 32 },		// at the default capacity: twice the request
		{ 16, 0 },
		{ 40, 80 },		// above it
		{ 3, 0 },
		{ 0, 0 },
		{ 37, 0 },
		{ 1, 16 },
	};
	Counters counters;
	BlockAllocator<uint32_t, Allocator> allocator;
	allocator.init(16);
	size_t memory = 0;
	size_t blocks = 0;
	uint32_t *front = nullptr;
	for(const Step &step : steps) {
		uint32_t *run = allocator.allocate(step.request);
		if(step.block) {
			memory += step.block * sizeof(uint32_t);
			blocks++;
		} else {
			EXPECT_EQ(run, front) << step.request;
		}
		EXPECT_EQ(counters.memoryDelta(), memory) << step.request;
		EXPECT_EQ(counters.allocationsDelta(), blocks) << step.request;
		// the runs are writable up to their end
		for(size_t i = 0; i < step.request; i++) run[i] = (uint32_t)i;
		front = run + step.request;
	}
	allocator.free();
	EXPECT_EQ(counters.memoryDelta(), 0u);
	EXPECT_EQ(counters.allocationsDelta(), 0u);

	// usable again with the same default capacity
	allocator.allocate(2);
	EXPECT_EQ(counters.memoryDelta(), 16 * sizeof(uint32_t));
	allocator.free();

	// without a default capacity every block is twice its request
	BlockAllocator<uint32_t, Allocator> empty;
	empty.allocate(3);
	EXPECT_EQ(counters.memoryDelta(), 6 * sizeof(uint32_t));
}

namespace {

	struct Element {
		static int32_t live;
		int32_t value = -1;
		Element() { live++; }
		~Element() { live--; }
	};
	int32_t Element::live = 0;

} // namespace

TEST(BlockAllocator, ElementLifetime) {
	Counters counters;
	{
		BlockAllocator<Element, Allocator> allocator;
		allocator.init(8);
		Element *run = allocator.allocate(3);
		// the whole block is constructed, not only the run
		EXPECT_EQ(Element::live, 8);
		EXPECT_EQ(run[2].value, -1);
		allocator.allocate(8);
		EXPECT_EQ(Element::live, 24);
		allocator.free();
		EXPECT_EQ(Element::live, 0);
		allocator.allocate(1);
		EXPECT_EQ(Element::live, 8);
	}
	// the destructor releases the rest
	EXPECT_EQ(Element::live, 0);
	EXPECT_EQ(counters.allocationsDelta(), 0u);
}
