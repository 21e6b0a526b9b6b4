// Application threads: start, sleep and wake, cooperative stop, cancellation.
// Threads are cancelled only while they sit in a wait.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/NorvaneThread.h>
#include <core/PelkLog.h>

using Norvane::Thread;

using NorvaneTest::ErrorLines;

namespace {

	constexpr uint32_t Stack = 1048576;

	template <class Condition> void spin_until(Condition condition) {
		while(!condition()) std::this_thread::yield();
	}

	// Sleeps in wait() until stopped, counting the wake-ups. ended is set when
	// process leaves, returning or unwinding; it may live outside the object.
	class Sleeper : public Thread {
	public:
		explicit Sleeper(std::atomic<bool> *outside = nullptr) : ended_flag((outside) ? outside : &ended) { }
		~Sleeper() override {
			if(ended_flag == &ended) stop(true);
		}

		std::atomic<int32_t> wakes { 0 };
		std::atomic<bool> finished { false };
		std::atomic<bool> ended { false };

	protected:
		void process() override {
			struct Leave {
				std::atomic<bool> *flag;
				~Leave() { *flag = true; }
			} leave { ended_flag };
			while(isRunning()) {
				if(wait()) wakes++;
			}
			finished = true;
		}

	private:
		std::atomic<bool> *const ended_flag;
	};

} // namespace

TEST(Thread, RunTwiceIsRefused) {
	Sleeper thread;
	EXPECT_EQ(thread.getID(), 0u);
	ASSERT_TRUE(thread.run(Stack));
	EXPECT_TRUE(thread.isRunning());
	EXPECT_FALSE(thread.isStopped());
	EXPECT_NE(thread.getID(), 0u);
	{
		ErrorLines errors;
		EXPECT_FALSE(thread.run(Stack));
		EXPECT_EQ(errors.lines, std::vector<std::string> { "Thread::run(): is already running\n" });
	}
	EXPECT_TRUE(thread.stop(true));
	EXPECT_EQ(thread.getID(), 0u);
	EXPECT_EQ(thread.getClassName(), std::string("Thread"));
}

TEST(Thread, StopWaitsForTheEnd) {
	Sleeper thread;
	// twice: a stopped object runs again
	for(int32_t pass = 0; pass < 2; pass++) {
		thread.finished = false;
		ASSERT_TRUE(thread.run(Stack));
		spin_until([&] { return thread.isWaiting(); });
		EXPECT_TRUE(thread.stop(true));
		EXPECT_TRUE(thread.finished);
		EXPECT_TRUE(thread.isStopped());
		EXPECT_FALSE(thread.isRunning());
		EXPECT_FALSE(thread.isWaiting());
	}
}

TEST(Thread, SignalWakesTheSleeper) {
	Sleeper thread;
	ASSERT_TRUE(thread.run(Stack));
	for(int32_t i = 1; i <= 3; i++) {
		// isWaiting turns true under the thread's mutex, so this signal finds it asleep
		spin_until([&] { return thread.isWaiting(); });
		int32_t wakes = thread.wakes;
		EXPECT_TRUE(thread.signal());
		spin_until([&] { return thread.wakes > wakes; });
	}
	EXPECT_TRUE(thread.stop(true));
	EXPECT_GE(thread.wakes, 3);
}

TEST(Thread, IdleObjectRefusesWithoutBlocking) {
	Sleeper fresh;
	Sleeper done;
	ASSERT_TRUE(done.run(Stack));
	ASSERT_TRUE(done.stop(true));
	for(Sleeper *thread : { &fresh, &done }) {
		EXPECT_FALSE(thread->wait());
		EXPECT_FALSE(thread->signal());
		EXPECT_FALSE(thread->stop(true));
		EXPECT_TRUE(thread->terminate());
		EXPECT_TRUE(thread->isStopped());
		EXPECT_FALSE(thread->isRunning());
		EXPECT_EQ(thread->getID(), 0u);
	}
}

TEST(Thread, DefaultProcessLogs) {
	ErrorLines errors;
	Thread thread;
	ASSERT_TRUE(thread.run(Stack));
	spin_until([&] { return thread.isStopped(); });
	EXPECT_EQ(errors.lines, std::vector<std::string> { "Thread::process(): is called\n" });
	EXPECT_FALSE(thread.isRunning());
}

TEST(Thread, FailedRunLeavesItRunnable) {
	Sleeper thread;
	{
		ErrorLines errors;
		// below the smallest stack the system accepts
		EXPECT_FALSE(thread.run(1));
		ASSERT_EQ(errors.lines.size(), 1u);
		EXPECT_EQ(errors.lines[0].rfind("Thread::run(): can't create thread\n", 0), 0u) << errors.lines[0];
		EXPECT_GT(errors.lines[0].size(), strlen("Thread::run(): can't create thread\n"));
	}
	EXPECT_FALSE(thread.isRunning());
	EXPECT_TRUE(thread.isStopped());
	EXPECT_EQ(thread.getID(), 0u);
	ASSERT_TRUE(thread.run(Stack));
	spin_until([&] { return thread.isWaiting(); });
	EXPECT_TRUE(thread.stop(true));
}

TEST(Thread, TerminateCancelsTheSleeper) {
	Sleeper thread;
	ASSERT_TRUE(thread.run(Stack));
	spin_until([&] { return thread.isWaiting(); });
	EXPECT_TRUE(thread.terminate());
	// it unwound out of its wait before terminate returned
	EXPECT_TRUE(thread.ended);
	EXPECT_FALSE(thread.finished);
	EXPECT_TRUE(thread.isStopped());
	EXPECT_FALSE(thread.isRunning());
	EXPECT_EQ(thread.getID(), 0u);

	// the cancelled thread gave its mutex back: the object sleeps and wakes as before
	ASSERT_TRUE(thread.run(Stack));
	spin_until([&] { return thread.isWaiting(); });
	EXPECT_TRUE(thread.signal());
	spin_until([&] { return thread.wakes > 0; });
	EXPECT_TRUE(thread.stop(true));
	EXPECT_TRUE(thread.finished);
}

TEST(Thread, DestroyCancelsARunningThread) {
	std::atomic<bool> ended { false };
	Sleeper *thread = new Sleeper(&ended);
	ASSERT_TRUE(thread->run(Stack));
	spin_until([&] { return thread->isWaiting(); });
	// the destructor does not stop it: the base cancels it, and returns after it unwound
	delete thread;
	EXPECT_TRUE(ended);
}
