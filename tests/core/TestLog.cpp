/*
 * Prints through Log and checks both outlets: the text that lands on stdout or stderr and the
 * messages a registered callback receives. The LogTest fixture puts its Collector behind the
 * callback, so a test can compare captured stream text with the recorded messages. Callback and
 * level are state of the whole process, so the fixture clears the one and restores the other after
 * every test. The death tests print in child processes, where terminal settings and a fatal exit
 * can't reach the other tests.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/PelkLog.h>

using namespace Pelk;

namespace {

	struct Received {
		Log::Level level;
		std::string text;
	};

	struct Collector {
		std::vector<Received> messages;
		bool take = false;
		static bool callback(Log::Level level, uint64_t, const char *str, void *data) {
			Collector *self = (Collector*)data;
			// The text is copied into a std::string, so the record outlives whatever buffer str
			// points to.
			self->messages.push_back({ level, str });
			return self->take;
		}
	};

	// installs a collector for the lifetime of a test and restores the level
	class LogTest : public testing::Test {
	protected:
		void SetUp() override {
			level = Log::getLevel();
			Log::setCallback(Collector::callback, &collector);
		}
		void TearDown() override {
			// The collector dies with the fixture, so Log has to drop its pointer first.
			Log::setCallback(nullptr, nullptr);
			Log::setLevel(level);
		}
		Collector collector;
		Log::Level level = Log::Verbose;
	};

	std::string stamp(uint64_t t) {
		char buffer[64];
		Log::format_time(buffer, sizeof(buffer), t);
		return buffer;
	}

} // namespace

TEST(Log, TimeStampForms) {
	// Fractions are cut, not rounded: 999999 us gives 999.99 ms, not 1000.00. The hour form splits
	// 3725.5 s into 1 h, 2 min and 5.5 s.
	struct { uint64_t time; const char *text; } cases[] = {
		{ 0, "     0 us: " },
		{ 12, "    12 us: " },
		{ 999, "   999 us: " },
		{ 1500, "  1.50 ms: " },
		{ 999999, "999.99 ms: " },
		{ 2500000, "  2.500 s: " },
		{ 59999000, " 59.999 s: " },
		{ 75000000, " 1:15.000: " },
		{ 3599999999ull, "59:59.999: " },
		{ 3725500000ull, "1:02:05.500: " },
		{ 360000000000ull, "100:00:00.000: " },
	};
	for(const auto &c : cases) EXPECT_EQ(stamp(c.time), c.text) << c.time;
}

TEST_F(LogTest, LevelsStreamsAndPrefixes) {
	struct { Log::Level level; bool error_stream; const char *prefix; } cases[] = {
		{ Log::Error, true, "E: " },
		{ Log::Warning, false, "W: " },
		{ Log::Message, false, "M: " },
		{ Log::Verbose, false, "V: " },
	};
	for(const auto &c : cases) {
		// Both streams are captured, so a message on the wrong one shows up too. Fetching the text
		// ends a capture, hence a new pair for each case.
		testing::internal::CaptureStdout();
		testing::internal::CaptureStderr();
		Log::print(c.level, "text\n");
		std::string out = testing::internal::GetCapturedStdout();
		std::string err = testing::internal::GetCapturedStderr();
		const std::string &line = (c.error_stream) ? err : out;
		const std::string &other = (c.error_stream) ? out : err;
		EXPECT_TRUE(other.empty()) << c.prefix;
		EXPECT_NE(line.find(c.prefix), std::string::npos) << line;
		EXPECT_NE(line.find("text\n"), std::string::npos) << line;
	}
	ASSERT_EQ(collector.messages.size(), 4u);
	EXPECT_EQ(collector.messages[1].level, Log::Warning);
	EXPECT_EQ(collector.messages[1].text, "text\n");
}

TEST_F(LogTest, FilteredMessagesStillReachTheCallback) {
	Log::setLevel(Log::Message);
	testing::internal::CaptureStdout();
	Log::print(Log::Verbose, "hidden\n");
	Log::printf(Log::Message, "shown %d\n", 7);
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(out.find("hidden"), std::string::npos);
	EXPECT_NE(out.find("M: "), std::string::npos);
	EXPECT_NE(out.find("shown 7\n"), std::string::npos);
	// The level filter governs the streams alone; the callback got both messages.
	ASSERT_EQ(collector.messages.size(), 2u);
	EXPECT_EQ(collector.messages[0].text, "hidden\n");
}

TEST_F(LogTest, CallbackTakesTheMessage) {
	collector.take = true;
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	Log::print(Log::Error, "taken\n");
	Log::print("plain taken\n");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	ASSERT_EQ(collector.messages.size(), 2u);
	EXPECT_EQ(collector.messages[1].level, Log::Unknown);
}

TEST_F(LogTest, CarriageReturnProgress) {
	testing::internal::CaptureStdout();
	Log::print("\r10%");
	Log::print("\r20%");
	Log::print("done\n");
	Log::print("\r30%");
	Log::print(Log::Message, "next\n");
	std::string out = testing::internal::GetCapturedStdout();
	// Progress text gets a line break only when ordinary text follows it. Two progress prints are
	// 8 characters, the inserted newline and "done\n" make 14, and "\r30%\n" takes 5 more, so the
	// prefix starts at 19.
	EXPECT_EQ(out.substr(0, 14), "\r10%\r20%\ndone\n");
	EXPECT_EQ(out.substr(14, 5), "\r30%\n");
	EXPECT_EQ(out.substr(19, 3), "M: ");
}

TEST_F(LogTest, PrintErrorAppendsTheSystemText) {
	// Set right before each call, since library calls in between may change errno. Zero appends
	// nothing.
	errno = 0;
	Log::printe(Log::Message, "plain\n");
	errno = ENOENT;
	Log::printe(Log::Message, "can't open\n");
	errno = EACCES;
	Log::printef(Log::Message, "can't open \"%s\": ", "x");
	ASSERT_EQ(collector.messages.size(), 3u);
	EXPECT_EQ(collector.messages[0].text, "plain\n");
	EXPECT_EQ(collector.messages[1].text, std::string("can't open\n") + strerror(ENOENT) + "\n");
	EXPECT_EQ(collector.messages[2].text, std::string("can't open \"x\": ") + strerror(EACCES) + "\n");
	errno = 0;
}

TEST_F(LogTest, LongMessagesAreCut) {
	// Keeps the long text off the streams. If BufferSize grew past 40001, the text would fit and
	// the size checks would fail.
	collector.take = true;
	std::string text(40000, 'a');
	Log::printf(Log::Message, "%s", text.c_str());
	Log::printf("%s", text.c_str());
	ASSERT_EQ(collector.messages.size(), 2u);
	EXPECT_EQ(collector.messages[0].text.size(), Log::BufferSize - 1);
	EXPECT_EQ(collector.messages[1].text.size(), Log::BufferSize - 1);
}

// The terminal test runs once per process: each case runs in a child.
TEST(LogDeathTest, ColoursFollowTerm) {
	EXPECT_EXIT({
		setenv("TERM", "xterm", 1);
		Log::print(Log::Error, "coloured\n");
		exit(0);
	}, testing::ExitedWithCode(0), "\33\\[01;31mE: .*coloured\n\33\\[m");
	// No escape byte may stand between prefix and text, and the anchors exclude one at either end.
	EXPECT_EXIT({
		setenv("TERM", "dumb", 1);
		Log::print(Log::Error, "plain\n");
		exit(0);
	}, testing::ExitedWithCode(0), "^E: [^\33]*plain\n$");
	EXPECT_EXIT({
		unsetenv("TERM");
		Log::print(Log::Error, "plain\n");
		exit(0);
	}, testing::ExitedWithCode(0), "^E: [^\33]*plain\n$");
}

TEST(LogDeathTest, FatalEndsTheProcess) {
	// EXPECT_DEATH matches the child's stderr, so the fatal line has to land there.
	EXPECT_DEATH(Log::print(Log::Fatal, "bye\n"), "F: .*bye");
}
