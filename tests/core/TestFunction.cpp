// Callables of both layers: calls, stored trailing arguments, copies, and the
// conversions between the layers.
#include <cstdarg>
#include <cstdio>
#include <string>

#include <NorvaneTest.h>

#include <core/NorvaneFunctionPelk.h>
#include <core/PelkFunction.h>

namespace {

	// record layout: c, func, lambda, then the slots
	using Record12 = Pelk::Function<void(uint32_t, const char*)>;
	using Record8 = Norvane::Function<void(uint32_t, const char*)>;
	static_assert(offsetof(Record12, c) == 0 && offsetof(Record12, func) == sizeof(void*) && offsetof(Record12, lambda) == 2 * sizeof(void*));
	static_assert(offsetof(Record12, a0) == 3 * sizeof(void*) && offsetof(Record12, a1) == 4 * sizeof(void*));
	static_assert(offsetof(Record8, a0) == 3 * sizeof(void*) && offsetof(Record8, a1) == 4 * sizeof(void*));
	// Slots past the signature's arguments shrink to one byte each. With two arguments, a2 starts
	// at five pointers, so aB, ten slots in, sits at +9 and a7, the last of eight, at +5.
	static_assert(offsetof(Record12, aB) == 5 * sizeof(void*) + 9 && offsetof(Record8, a7) == 5 * sizeof(void*) + 5, "one-byte fillers");
	// With eight-byte pointers the three leading members take 24 bytes. Eight fillers make 32,
	// which is four pointers; twelve make 36, which alignment pads to 40, or five pointers. Adding
	// a member or slot breaks these sums.
	static_assert(sizeof(Norvane::Function<void()>) == 4 * sizeof(void*) && sizeof(Pelk::Function<void()>) == 5 * sizeof(void*));
	// offsetof is only unconditionally supported for standard-layout types, so the layout checks
	// above lean on this one.
	static_assert(std::is_standard_layout_v<Record12> && std::is_standard_layout_v<Record8>);
	static_assert(std::is_same_v<Pelk::Function<void(uint32_t)>::Func, void(*)(uint32_t)> && std::is_void_v<Pelk::Function<void()>::Class>);

	/// What the last target saw.
	struct Seen {
		// These members are static because plain function targets have no object to write to. They
		// outlive a test, so every fixture has to reset them.
		static inline std::string text;
		static inline const void *pointer = nullptr;
		static inline int32_t calls = 0;
		static void reset() {
			text.clear();
			pointer = nullptr;
			calls = 0;
		}
		// The attribute lets the compiler check the arguments against the format. The indices are
		// 1 and 2 because a static member has no hidden this parameter. Text beyond 127 characters
		// is cut off by vsnprintf.
		static void note(const char *format, ...) __attribute__((format(printf, 1, 2))) {
			char buffer[128];
			va_list args;
			va_start(args, format);
			vsnprintf(buffer, sizeof(buffer), format, args);
			va_end(args);
			text = buffer;
			calls++;
		}
	};

	class Function : public testing::Test {
	protected:
		void SetUp() override { Seen::reset(); }
	};

	void touch() { Seen::note("touch"); }
	void three(uint32_t a, uint32_t b, const char *v) { Seen::note("%u %u %s", a, b, v); }
	// Reads through p at the time of the call, so the pointed-to value must still be alive then,
	// also when the pointer was stored in a callable earlier.
	void count_pointer(uint32_t n, const int32_t *p) { Seen::note("%u %d", n, *p); }
	int32_t twice(int32_t x) { return 2 * x; }
	void sum_two(uint32_t a, uint32_t b) { Seen::note("%u+%u", a, b); }

	/// Class-type value that a target changes through its by-value parameter.
	struct Tally {
		int32_t value = 0;
	};
	// The addition changes only the parameter's own copy. A callable that handed over its stored
	// value itself would add up from call to call, and the noted number would show it.
	void bump(Tally tally, int32_t add) {
		tally.value += add;
		Seen::note("%d", tally.value);
	}

} // namespace

TEST_F(Function, PlainFunctionCallsItsTarget) {
	Pelk::Function<void()> f(touch);
	EXPECT_TRUE(f);
	f.run();
	f();
	EXPECT_EQ(Seen::calls, 2);
	f.clear();
	EXPECT_FALSE(f);
	EXPECT_TRUE(f.empty());

	Norvane::Function<int32_t(int32_t)> g(twice);
	EXPECT_EQ(g(21), 42);
}

TEST_F(Function, DefaultIsEmptyAndCopiesEmpty) {
	Pelk::Function<void(uint32_t)> f;
	EXPECT_FALSE(f);
	Pelk::Function<void(uint32_t)> copy(f);
	EXPECT_FALSE(copy);
	EXPECT_EQ(copy.lambda, nullptr);
	Norvane::Function<void()> g;
	EXPECT_FALSE(g);
	EXPECT_EQ(g.func, nullptr);
}

TEST_F(Function, WrappingBindsTrailingArguments) {
	// The two zeros only hold the places of the arguments the caller will pass; the value in third
	// place is what gets bound. Narrowing from three parameters to two puts the three-argument
	// callable into a wrapper, so func is null and lambda is set.
	auto makeBound = [](const char *value) {
		return Pelk::Function<void(uint32_t, uint32_t)>(Pelk::makeFunction(three, 0, 0, value));
	};
	Pelk::Function<void(uint32_t, uint32_t)> f = makeBound("v");
	EXPECT_EQ(f.func, nullptr);
	EXPECT_NE(f.lambda, nullptr);
	f(3, 4);
	EXPECT_EQ(Seen::text, "3 4 v");
	f(5, 6);
	EXPECT_EQ(Seen::text, "5 6 v");

	// the public layer binds the same way
	Norvane::Function<void(uint32_t)> g(Norvane::makeFunction(three, 0, 8, "w"));
	// The call supplies only the first argument. The stored 8 and "w" fill the rest, and the
	// stored 0 is overridden.
	g(1);
	EXPECT_EQ(Seen::text, "1 8 w");
}

TEST_F(Function, StoredValuesFillMissingArguments) {
	int32_t value = 12;
	Pelk::Function<void(uint32_t, const int32_t*)> f = Pelk::makeFunction(count_pointer, 7, &value);
	f.run();
	EXPECT_EQ(Seen::text, "7 12");
	// Arguments passed to run replace the stored ones from the left: 9 takes the place of 7, while
	// the stored pointer still leads to 12.
	f.run(9);
	EXPECT_EQ(Seen::text, "9 12");
	int32_t other = 13;
	f.run(1, &other);
	EXPECT_EQ(Seen::text, "1 13");
}

TEST_F(Function, StoredClassValuesKeepValueSemantics) {
	Tally tally;
	tally.value = 10;
	Pelk::Function<void(Tally, int32_t)> f = Pelk::makeFunction(bump, tally, 1);
	f();
	f();
	// Two calls both give 10 + 1 = 11. A result of 12 would mean that the first call had altered
	// the stored Tally.
	EXPECT_EQ(Seen::text, "11");
	EXPECT_EQ(f.a0.value, 10);
	Pelk::Function<void(Tally)> wrapped(f);
	wrapped(tally);
	EXPECT_EQ(Seen::text, "11");
}

TEST_F(Function, CopiesSurviveTheirSource) {
	// Held on the heap so that the test decides when it dies: it outlives middle and source, and
	// is deleted before its own copy is called.
	Pelk::Function<void(uint32_t)> *outer = nullptr;
	{
		Pelk::Function<void(uint32_t, uint32_t)> middle(Pelk::makeFunction(three, 0, 0, "z"));
		Pelk::Function<void(uint32_t)> source(middle);
		outer = new Pelk::Function<void(uint32_t)>(Pelk::Function<void(uint32_t)>(source));
	}
	// every level of the chain is cloned with the copy
	Pelk::Function<void(uint32_t)> copy(*outer);
	delete outer;
	// The 1 travels through the copied chain down to three, the second argument comes out as 0 and
	// "z" is the bound value. A level shared with a deleted object would be read after its release
	// here.
	copy(1);
	EXPECT_EQ(Seen::text, "1 0 z");

	Norvane::Function<void()> counted;
	{
		int32_t base = 40;
		Norvane::Function<void()> lambda([base]() { Seen::note("%d", base + 2); });
		// The assigned callable must keep the captured base usable after both lambda and base have
		// left the scope; the call then notes 40 + 2.
		counted = lambda;
	}
	counted();
	EXPECT_EQ(Seen::text, "42");
}

TEST_F(Function, AssignmentReplacesTheTarget) {
	Pelk::Function<void(uint32_t, uint32_t)> wrapped(Pelk::makeFunction(three, 0, 0, "w"));
	const void *wrapper = wrapped.lambda;
	Pelk::Function<void(uint32_t, uint32_t)> &alias = wrapped;
	// Self-assignment through the alias must leave the wrapper in place. Releasing the old target
	// before copying would destroy the very thing to be copied.
	wrapped = alias;
	EXPECT_EQ(wrapped.lambda, wrapper);

	// a direct target over a wrapped one releases the wrapper
	Pelk::Function<void(uint32_t, uint32_t)> direct(sum_two);
	wrapped = direct;
	EXPECT_EQ(wrapped.lambda, nullptr);
	wrapped(5, 6);
	EXPECT_EQ(Seen::text, "5+6");
}

TEST_F(Function, ClearKeepsTheStoredValues) {
	Pelk::Function<void(uint32_t, uint32_t, const char*)> f = Pelk::makeFunction(three, 1, 2, "kept");
	f.clear();
	EXPECT_FALSE(f);
	EXPECT_EQ(f.a1, 2u);
	// Assigning a bare function sets the target alone, so the stored 1, 2 and "kept" are used
	// again. Assigning a whole callable, as below, brings its stored values along.
	f = three;
	f();
	EXPECT_EQ(Seen::text, "1 2 kept");
	f = Pelk::makeFunction(three, 3, 4, "new");
	f();
	EXPECT_EQ(Seen::text, "3 4 new");
}

TEST_F(Function, MoveTakesTheWrapper) {
	Pelk::Function<void()> source([]() { touch(); });
	const void *wrapper = source.lambda;
	Pelk::Function<void()> target(std::move(source));
	// The same address shows that the wrapper changed hands instead of being cloned, and the
	// source has to end up empty so that it has one owner.
	EXPECT_EQ(target.lambda, wrapper);
	EXPECT_FALSE(source);
	Pelk::Function<void()> other;
	other = std::move(target);
	other();
	EXPECT_EQ(Seen::calls, 1);
}

TEST_F(Function, FunctorFormStoresTheFunctor) {
	int32_t offset = 100;
	auto add = [offset](int32_t a, int32_t b) { return offset + a * 10 + b; };
	auto f = Pelk::makeFunction(add, 1, 2);
	static_assert(std::is_same_v<decltype(f)::Ret, int32_t>);
	EXPECT_TRUE(f);
	// The stored 1 and 2 give 100 + 10 + 2 = 112. Passing 3 replaces the first and gives 132;
	// passing 4 and 5 replaces both and gives 145.
	EXPECT_EQ(f(), 112);
	EXPECT_EQ(f(3), 132);
	EXPECT_EQ(f(4, 5), 145);
	// a wrapper is true whatever it holds
	Pelk::Function<void()> wrapped { Pelk::Function<void()>(touch) };
	EXPECT_TRUE(wrapped);
	// Converting an empty callable of the other layer must give an empty one, not a wrapper around
	// nothing that tests true and fails when called.
	Pelk::Function<void()> empty_wrap { Norvane::Function<void()>() };
	EXPECT_FALSE(empty_wrap);
}

// Direct conversions: the nine signatures whose values pass unchanged.

namespace {

	enum class TestButton : uint32_t { Left = 1, Right = 2 };
	enum class TestAxis : uint32_t { X = 0, Y = 1 };

	// Each case supplies a signature, a target that notes its arguments, and a check that calls
	// with fixed values and compares the note. The check is a template taking a const reference,
	// so it serves callables of both layers and needs their call operator to be const.
	struct CaseButton {
		using Form = void(TestButton);
		static void target(TestButton button) { Seen::note("button %u", (uint32_t)button); }
		template <class F> static void check(const F &f) { f(TestButton::Right); EXPECT_EQ(Seen::text, "button 2"); }
	};
	struct CaseMouse {
		using Form = void(int, int);
		static void target(int x, int y) { Seen::note("mouse %d %d", x, y); }
		template <class F> static void check(const F &f) { f(-3, 4); EXPECT_EQ(Seen::text, "mouse -3 4"); }
	};
	struct CaseAxis {
		using Form = void(TestAxis, float);
		static void target(TestAxis axis, float delta) { Seen::note("axis %u %g", (uint32_t)axis, delta); }
		template <class F> static void check(const F &f) { f(TestAxis::Y, 1.5f); EXPECT_EQ(Seen::text, "axis 1 1.5"); }
	};
	struct CaseVoid {
		using Form = void();
		static void target() { Seen::note("touch"); }
		template <class F> static void check(const F &f) { f(); EXPECT_EQ(Seen::text, "touch"); }
	};
	struct CaseKey {
		using Form = void(uint32_t, uint32_t);
		static void target(uint32_t key, uint32_t code) { Seen::note("key %u %u", key, code); }
		template <class F> static void check(const F &f) { f(65u, 38u); EXPECT_EQ(Seen::text, "key 65 38"); }
	};
	struct CaseRelease {
		using Form = void(uint32_t);
		static void target(uint32_t key) { Seen::note("release %u", key); }
		// The largest 32-bit value shows that the key crosses the layers unsigned and at full
		// width.
		template <class F> static void check(const F &f) { f(0xffffffffu); EXPECT_EQ(Seen::text, "release 4294967295"); }
	};
	struct CaseFocus {
		using Form = void(bool);
		static void target(bool focus) { Seen::note("focus %d", focus ? 1 : 0); }
		template <class F> static void check(const F &f) { f(true); EXPECT_EQ(Seen::text, "focus 1"); }
	};
	struct CaseDrop {
		using Form = void(const char*, uint32_t);
		static void target(const char *name, uint32_t count) { Seen::note("drop %s %u", name, count); Seen::pointer = name; }
		template <class F> static void check(const F &f) {
			static const char name[] = "file.obj";
			f(name, 2u);
			EXPECT_EQ(Seen::text, "drop file.obj 2");
			// Compares addresses, not text: the pointer itself must arrive, without a copy of the
			// string in between.
			EXPECT_EQ(Seen::pointer, name);
		}
	};
	struct CaseLoop {
		using Form = bool();
		static inline bool result = false;
		static bool target() { Seen::note("loop"); return result; }
		template <class F> static void check(const F &f) {
			// Trying both values keeps a conversion that always returns the same result from
			// passing.
			for(bool value : { true, false }) {
				result = value;
				EXPECT_EQ(f(), value);
			}
		}
	};

	template <class Case> class DirectConversion : public testing::Test {
	protected:
		void SetUp() override { Seen::reset(); }
	};
	using DirectCases = testing::Types<CaseButton, CaseMouse, CaseAxis, CaseVoid, CaseKey, CaseRelease, CaseFocus, CaseDrop, CaseLoop>;
	TYPED_TEST_SUITE(DirectConversion, DirectCases);

} // namespace

TYPED_TEST(DirectConversion, BothWaysCallTheSource) {
	using Form = typename TypeParam::Form;
	Norvane::Function<Form> pub(TypeParam::target);
	Pelk::Function<Form> down(pub);
	EXPECT_EQ(down.func, nullptr);
	// Even with identical signatures the plain function pointer is not taken over; the source
	// callable is held in a wrapper.
	EXPECT_NE(down.lambda, nullptr);
	TypeParam::check(down);

	Pelk::Function<Form> pelk(TypeParam::target);
	Norvane::Function<Form> up(pelk);
	EXPECT_EQ(up.func, nullptr);
	TypeParam::check(up);
}

TYPED_TEST(DirectConversion, EmptyStaysEmpty) {
	using Form = typename TypeParam::Form;
	Pelk::Function<Form> down { Norvane::Function<Form>() };
	Norvane::Function<Form> up { Pelk::Function<Form>() };
	EXPECT_FALSE(down);
	EXPECT_FALSE(up);
	EXPECT_EQ(down.lambda, nullptr);
	EXPECT_EQ(up.lambda, nullptr);
}

TYPED_TEST(DirectConversion, RoundTripNestsTwoBridges) {
	using Form = typename TypeParam::Form;
	Norvane::Function<Form> *round = nullptr;
	{
		Norvane::Function<Form> source(TypeParam::target);
		Pelk::Function<Form> down(source);
		round = new Norvane::Function<Form>(down);
	}
	// both temporaries are gone: the bridges hold copies
	using Outer = typename Norvane::Function<Form>::template Lambda<Pelk::Function<Form>>;
	using Inner = typename Pelk::Function<Form>::template Lambda<Norvane::Function<Form>>;
	// The casts check the actual wrapper type at each level and give null on any other. A call on
	// round goes through the outer bridge to the Pelk callable, through the inner one to the
	// Norvane callable, and then to the target.
	const Outer *outer = dynamic_cast<const Outer*>(round->lambda);
	ASSERT_NE(outer, nullptr);
	const Inner *inner = dynamic_cast<const Inner*>(outer->func.lambda);
	ASSERT_NE(inner, nullptr);
	EXPECT_EQ(inner->func.func, &TypeParam::target);

	Norvane::Function<Form> copy(*round);
	delete round;
	TypeParam::check(copy);
}

// Progress callbacks: a pointer to the public callable for one call.

namespace {

	/// A long operation reporting whole percentages as they increase.
	bool long_operation(const Pelk::Function<bool(uint32_t)> *progress, uint32_t steps) {
		// Starts at a value no percentage can have, so that 0 is reported too.
		uint32_t last = Norvane::Maxu32;
		for(uint32_t i = 0; i <= steps; i++) {
			// Needs steps above zero, and steps * 100 must fit in 32 bits. The loop includes i ==
			// steps, which is what makes 100 come out at the end.
			uint32_t percent = i * 100 / steps;
			if(percent == last) continue;
			last = percent;
			if(progress && !progress->run(percent)) return false;
		}
		return true;
	}

} // namespace

TEST_F(Function, ProgressCallbackConvention) {
	// no callback: no reports, the operation completes
	Norvane::ProgressBridge none(nullptr);
	EXPECT_EQ(none.get(), nullptr);
	Norvane::Function<bool(uint32_t)> empty;
	// A pointer to an empty callable counts as no callback, just like a null pointer, so the
	// operation needs only one null test.
	Norvane::ProgressBridge blank(&empty);
	EXPECT_EQ(blank.get(), nullptr);
	EXPECT_TRUE(long_operation(blank.get(), 300));

	uint32_t reports = 0;
	uint32_t last = 0;
	// Captures the counters by reference, so they have to outlive each use of the callable.
	Norvane::Function<bool(uint32_t)> all([&](uint32_t percent) { reports++; last = percent; return true; });
	{
		Norvane::ProgressBridge bridge(&all);
		EXPECT_TRUE(long_operation(bridge.get(), 300));
	}
	// With 300 steps each percentage below 100 comes up three times in a row but is reported once,
	// giving 0 to 100, or 101 reports.
	EXPECT_EQ(reports, 101u);
	EXPECT_EQ(last, 100u);

	// false cancels the operation, which fails
	reports = 0;
	Norvane::Function<bool(uint32_t)> cancel([&](uint32_t percent) { reports++; last = percent; return percent < 50; });
	Norvane::ProgressBridge bridge(&cancel);
	// Seven steps give 0, 14, 28, 42 and 57. The fifth report is the first not below 50, so it
	// returns false and the operation stops there.
	EXPECT_FALSE(long_operation(bridge.get(), 7));
	EXPECT_EQ(last, 57u);
	EXPECT_EQ(reports, 5u);
}
