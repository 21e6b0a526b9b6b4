// A test that runs longer than NORVANE_TEST_WATCHDOG seconds ends the process
// with its name, the stacks of every thread (through gdb, where the system
// lets it attach) and the processes running, instead of a silent timeout of
// the whole executable.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>
#include <sys/wait.h>
#if defined(__linux__)
	#include <sys/prctl.h>
#endif

#include <gtest/gtest.h>

namespace NorvaneTest {

	class Watchdog : public testing::EmptyTestEventListener {
	public:
		// the state outlives the listener, which the test framework deletes at
		// exit while the thread, never joined, may still look at it
		explicit Watchdog(unsigned int seconds) : state(new State()) {
			state->limit = seconds;
			State *watched = state;
			kept = state;
			std::thread([watched] { watch(*watched); }).detach();
		}

		void OnTestStart(const testing::TestInfo &info) override {
			std::lock_guard<std::mutex> guard(state->mutex);
			state->name = std::string(info.test_suite_name()) + "." + info.name();
			state->start = std::chrono::steady_clock::now();
		}
		void OnTestEnd(const testing::TestInfo&) override {
			std::lock_guard<std::mutex> guard(state->mutex);
			state->name.clear();
		}

		/// The limit from the environment; 0 when unset, and under the emulator,
		/// which aborts in a child forked while a second thread runs.
		static unsigned int seconds() {
			const char *value = getenv("NORVANE_TEST_WATCHDOG");
			if(getenv("NORVANE_TEST_EMULATED")) return 0;
			return (value) ? (unsigned int)strtoul(value, nullptr, 10) : 0;
		}

	private:
		struct State {
			unsigned int limit = 0;
			std::mutex mutex;
			std::string name;
			std::chrono::steady_clock::time_point start;
		};

		static void watch(State &state) {
			while(true) {
				std::this_thread::sleep_for(std::chrono::seconds(1));
				std::string running;
				{
					std::lock_guard<std::mutex> guard(state.mutex);
					if(state.name.empty() || std::chrono::steady_clock::now() - state.start < std::chrono::seconds(state.limit)) continue;
					running = state.name;
				}
				fprintf(stderr, "[ WATCHDOG ] %s is still running after %u s\n", running.c_str(), state.limit);
				fflush(stderr);
				std::string pid = std::to_string(getpid());
#if defined(__linux__)
				// a restricted ptrace scope lets only the tracer we name attach
				prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
#endif
				command("command -v gdb > /dev/null && timeout 60 gdb -nx -batch -p " + pid + " -ex 'thread apply all bt 40' 2> /dev/null | grep -E '^(Thread|#)'");
				// the processes it started, at any depth, shown and then ended
				std::string descendants = "ps -e -o pid=,ppid=,etime=,args= | awk -v root=" + pid + " -v field=$FIELD '{ up[$1] = $2; text[$1] = $0 } "
					"END { for(p in text) { q = p; while((q in up) && q != root && q > 1) q = up[q]; if(q == root && p != root) print (field ? p : text[p]) } }'";
				command("FIELD=0; " + descendants + "; FIELD=1; for p in $(" + descendants + "); do [ \"$p\" = $$ ] || kill -9 \"$p\" 2> /dev/null; done");
				_exit(125);
			}
		}
		/// Runs a shell command with its output on the standard error.
		static void command(const std::string &text) {
			pid_t child = fork();
			if(child == 0) {
				dup2(2, 1);
				execl("/bin/sh", "sh", "-c", text.c_str(), (char*)nullptr);
				_exit(127);
			}
			if(child > 0) waitpid(child, nullptr, 0);
		}

		State *state;
		static inline State *kept = nullptr;	// reachable to the leak check
	};

} // namespace NorvaneTest
