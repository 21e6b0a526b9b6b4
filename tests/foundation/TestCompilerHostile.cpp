// Hostile sources made at test time, compiled or preprocessed on a thread with
// the 1 MiB stack of the task pool's workers. The deepest nesting taken
// compiles there; in the release build, each hostile source runs in a child
// process and is refused with one Error line (or compiled) within 5 s and with
// a peak memory under 20 times its size plus 64 MiB.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <vector>

#include <core/PelkLog.h>
#include <foundation/PelkShader.h>

#include <NorvaneTestBounds.h>

#include "../format/AddressSpace.h"
#include "CompilerTest.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

	using Pelk::Compiler;
	using Pelk::Shader;
	using Pelk::ShaderType;

	using NorvaneTest::WorkerStack;

	// the compute shader around a body of main
	std::string compute(const std::string &globals, const std::string &body) {
		// The globals stand after the buffer and before main, so functions given there can use
		// values and main can call them.
		return "#version 450\nlayout(local_size_x = 1) in;\nlayout(std430, binding = 0) buffer Values { float values[]; };\n" + globals + "void main() {\n" + body + "\n}\n";
	}

	// The final length is known, so one reserve covers it and sources of several million bytes are
	// built without regrowing the string.
	std::string repeat(const char *text, size_t count) {
		std::string ret;
		ret.reserve(strlen(text) * count);
		for(size_t i = 0; i < count; i++) ret += text;
		return ret;
	}

	// Nests types rather than text: a count of 3 gives S2 holding S1 holding S0, and main declares
	// a variable of the outermost. The count must be at least 1, since count - 1 is unsigned and
	// wraps at 0.
	std::string structure_chain(size_t count) {
		std::string globals = "struct S0 { float x; };\n";
		for(size_t i = 1; i < count; i++) globals += "struct S" + std::to_string(i) + " { S" + std::to_string(i - 1) + " s; };\n";
		return compute(globals, "S" + std::to_string(count - 1) + " s;");
	}

	// macros each expanding the one before, object-like or passing their argument on
	std::string macro_chain(size_t count, bool arguments) {
		// With a count of 3 and arguments, M2(y) becomes M1((y)), then M0(((y))), then ((y)): each
		// step above M0 adds a pair of parentheses, so the argument grows with the depth.
		std::string ret = (arguments) ? "#define M0(x) x\n" : "#define M0 x\n";
		for(size_t i = 1; i < count; i++) {
			if(arguments) ret += "#define M" + std::to_string(i) + "(x) M" + std::to_string(i - 1) + "((x))\n";
			else ret += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + "\n";
		}
		return ret + "M" + std::to_string(count - 1) + ((arguments) ? "(y)\n" : "\n");
	}

	// the expression at the depth of blocks in main
	std::string deep(const std::string &globals, size_t blocks, const std::string &expression) {
		// The blocks are still open where the expression stands, so both nestings are in force at
		// once. The variable a is declared outside them for the chains that assign to it.
		return compute(globals, "float a = 0.0;\n" + repeat("{", blocks) + "values[0] = " + expression + ";" + repeat("}", blocks));
	}

	// Must stay plain data of a fixed size, because run_child sends it through a pipe as raw
	// bytes. A status of -1, set there, means that no result came back; errors then holds a signal
	// number or a negated exit code.
	struct Measure {
		int32_t status = 0;			// 1: succeeded, 0: failed
		int32_t errors = 0;
		double seconds = 0.0;
		long peak = 0;				// KiB above the resident size at the start
		char error[160] = {};
	};

	// The callback is registered with a null data pointer and finds its result here instead. Being
	// per thread, it counts just the errors logged on the thread that runs the job.
	thread_local Measure *measure = nullptr;

	bool count_error(Pelk::Log::Level level, uint64_t, const char *str, void*) {
		if(level <= Pelk::Log::Error && measure) {
			// Every error is counted, but only the first text is kept, cut to 159 characters and
			// the terminator.
			if(measure->errors++ == 0) snprintf(measure->error, sizeof(measure->error), "%s", str);
		}
		return true;
	}

	struct Job {
		std::function<bool()> run;
		Measure result;
	};

	void *run_job(void *data) {
		Job *job = static_cast<Job*>(data);
		measure = &job->result;
		job->result.status = job->run() ? 1 : 0;
		// The result belongs to the caller's Job, so the pointer is dropped before returning; a
		// later error on this thread must not write into it.
		measure = nullptr;
		return nullptr;
	}

#if defined(NDEBUG) && !defined(NORVANE_SANITIZER)
	// Also switches on the helpers below; BoundedTimeAndMemory skips itself where this is not
	// defined.
	#define NORVANE_TEST_MEASURED 1

	std::string chain(const char *link, size_t count) {
		return compute("", "float a = 0.0;\nvalues[0] = " + repeat(link, count) + "1.0;");
	}

	// The text stays flat while the calls go deep: no expression nests, yet the last function
	// reaches f0 through count - 1 calls.
	std::string function_chain(size_t count) {
		std::string globals = "float f0() { return 1.0; }\n";
		for(size_t i = 1; i < count; i++) globals += "float f" + std::to_string(i) + "() { return f" + std::to_string(i - 1) + "(); }\n";
		return compute(globals, "values[0] = f" + std::to_string(count - 1) + "();");
	}

	// An open of "abs(", an inner of "1.0" and a count of 2 give values[0] = float(abs(abs(1.0))).
	// The outer float() converts the int that the index form yields.
	std::string nested(const char *open, const char *inner, const char *close, size_t count) {
		return compute("", "values[0] = float(" + repeat(open, count) + inner + repeat(close, count) + ");");
	}

	// macros doubling to 2^23 words, expanded in ten pragma arguments
	std::string pragma_doubling() {
		std::string ret = "#define A0 x\n";
		for(int i = 1; i <= 23; i++) ret += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + "\n";
		return ret + repeat("#pragma p(A23)\n", 10);
	}

	std::string macro_parameters(size_t count) {
		std::string parameters, arguments;
		for(size_t i = 0; i < count; i++) {
			parameters += ((i) ? ",p" : "p") + std::to_string(i);
			arguments += (i) ? ",0" : "0";
		}
		// A count of 3 gives M(p0,p1,p2) with the body "p2 p0", so both the last and the first
		// parameter have to be found.
		return "#define M(" + parameters + ") p" + std::to_string(count - 1) + " p0\nM(" + arguments + ")\n";
	}

	// an argument doubled at each of count nested invocations of count macros
	std::string macro_nesting(size_t count) {
		std::string ret, open;
		for(size_t i = 0; i < count; i++) {
			ret += "#define D" + std::to_string(i) + "(x) x x\n";
			open += "D" + std::to_string(i) + "(";
		}
		// D0(D1(y)) gives y four times, so the output doubles with each level; the 40 levels used
		// below would make 2^40 copies and have to be refused.
		return ret + open + "y" + repeat(")", count) + "\n";
	}

	// the job in a child on a 1 MiB stack; the child is stopped after limit seconds
	Measure run_child(const std::function<bool()> &run, unsigned limit) {
		Measure ret;
		ret.status = -1;
		int pipes[2];
		if(pipe(pipes) != 0) return ret;
		pid_t pid = fork();
		if(pid == 0) {
			close(pipes[0]);
			// SIGALRM ends a child that hangs, which closes its end of the pipe and releases the
			// parent from its read.
			alarm(limit);
			Pelk::Log::setCallback(count_error, nullptr);
			// the peak resident size counts from here
			NorvaneTest::resetPeakMemory();
			// The source was built before the fork and is already resident, so subtracting this
			// leaves what the job itself adds.
			long start = (long)NorvaneTest::statusKiB("VmRSS:");
			Job job;
			job.run = run;
			auto begin = std::chrono::steady_clock::now();
			// _exit skips the exit handlers and the output buffers inherited from the parent,
			// which would otherwise run or be printed twice.
			if(!NorvaneTest::runOnStack(WorkerStack, [&job] { run_job(&job); })) _exit(3);
			job.result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
			job.result.peak = (long)NorvaneTest::statusKiB("VmHWM:") - start;
			if(write(pipes[1], &job.result, sizeof(job.result)) != (ssize_t)sizeof(job.result)) _exit(4);
			_exit(0);
		}
		// The parent's copy of the write end must go before the read: while it is open, a child
		// that dies without writing would never give end of file.
		close(pipes[1]);
		if(pid < 0) {
			close(pipes[0]);
			return ret;
		}
		auto begin = std::chrono::steady_clock::now();
		Measure read_back;
		// Waits for the child's single write or its end; a crash gives 0 bytes and so an
		// incomplete result.
		bool complete = (read(pipes[0], &read_back, sizeof(read_back)) == (ssize_t)sizeof(read_back));
		close(pipes[0]);
		int status = 0;
		rusage usage = {};
		wait4(pid, &status, 0, &usage);
		if(complete && WIFEXITED(status) && WEXITSTATUS(status) == 0) return read_back;
		// a crash: the child's whole peak and the time until it ended
		ret.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
		ret.peak = usage.ru_maxrss;
		// A segmentation fault gives 11, an _exit(3) gives -3, so the sign tells a signal from an
		// exit code.
		ret.errors = WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
		return ret;
	}

	bool compile(const std::string &src) {
		Compiler compiler;
		uint32_t offset = 0;
		return compiler.compileGLSL(ShaderType::TypeCompute, src.c_str(), nullptr, offset);
	}

	bool preprocess(const std::string &src) {
		Shader::State state;
		Pelk::String dest;
		return Shader::preprocessor(src.c_str(), dest, state, true);
	}

#endif

} // namespace

// the deepest nesting taken compiles on the stack of a worker, one level more is refused
TEST(CompilerHostile, DeepestNestingOnWorkerStack) {
	struct Case {
		const char *name;
		std::function<std::string()> make;
		const char *error;
		bool preprocessed = false;
	};
	// Pairs bracket some limits: 255 structures compile and 256 are refused, 255 macros expand and
	// 257 do not, and within 200 blocks 120 assignments compile and 200 do not.
	const Case cases[] = {
		{ "deepest calls", [] { return deep("float f(float x) { return x; }\n", 100, repeat("f(", 120) + "1.0" + repeat(")", 120)); }, nullptr },
		{ "deepest built-in calls", [] { return deep("", 120, repeat("abs(", 120) + "1.0" + repeat(")", 120)); }, nullptr },
		{ "deepest indices", [] { return deep("", 120, repeat("values[int(", 60) + "0" + repeat(")]", 60)); }, nullptr },
		{ "deepest assignments", [] { return deep("", 200, repeat("a = ", 120) + "1.0"); }, nullptr },
		{ "deepest selections", [] { return deep("", 120, repeat("values[1] > 0.0 ? (", 120) + "1.0" + repeat(") : 2.0", 120)); }, nullptr },
		{ "deepest switches", [] { return compute("", repeat("switch(int(values[0])) { case 0: ", 250) + repeat("}", 250)); }, nullptr },
		{ "deepest constant", [] { return deep("", 100, repeat("vec2(", 120) + "1.0" + repeat(")", 120) + ".x"); }, nullptr },
		{ "deepest constant initializer", [] { return compute("const float c = " + repeat("float(", 120) + "1.0" + repeat(")", 120) + ";\n", "values[0] = c;"); }, nullptr },
		{ "deepest structures", [] { return structure_chain(255); }, nullptr },
		{ "deepest macros", [] { return macro_chain(255, false); }, nullptr, true },
		{ "deepest macro arguments", [] { return macro_chain(255, true); }, nullptr, true },
		{ "macro chain", [] { return macro_chain(257, false); }, "invalid expansion", true },
		{ "assignment chain", [] { return deep("", 200, repeat("a = ", 200) + "1.0"); }, "nesting is too deep" },
		{ "structure chain", [] { return structure_chain(256); }, "nesting is too deep" },
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		std::string src = test.make();
		std::vector<uint32_t> words;
		Job job;
		job.run = [&] {
			if(test.preprocessed) {
				Shader::State state;
				Pelk::String dest;
				return Shader::preprocessor(src.c_str(), dest, state, true);
			}
			Compiler compiler;
			uint32_t offset = 0;
			bool ret = compiler.compileGLSL(ShaderType::TypeCompute, src.c_str(), nullptr, offset);
			// The compiler is destroyed when the job ends, so the words are copied out; they are
			// validated later on the test's own stack.
			if(ret) words.assign(compiler.getWords().get(), compiler.getWords().get() + compiler.getWords().size());
			return ret;
		};
		// This job runs in the test process itself, so the callback in place before must be put
		// back, which run_child leaves to the end of its child.
		Pelk::Log::Callback *callback = Pelk::Log::getCallback();
		void *data = Pelk::Log::getCallbackData();
		Pelk::Log::setCallback(count_error, nullptr);
		ASSERT_TRUE(NorvaneTest::runOnStack(WorkerStack, [&job] { run_job(&job); }));
		Pelk::Log::setCallback(callback, data);
		if(test.error) {
			EXPECT_EQ(job.result.status, 0);
			EXPECT_EQ(job.result.errors, 1);
			EXPECT_NE(strstr(job.result.error, test.error), nullptr) << job.result.error;
		} else {
			EXPECT_EQ(job.result.status, 1) << job.result.error;
			if(!test.preprocessed) CompilerTest::expectValid(words, test.name);
		}
	}
}

TEST(CompilerHostile, BoundedTimeAndMemory) {
#ifndef NORVANE_TEST_MEASURED
	GTEST_SKIP() << "measured in the release build";
#else
	if(getenv("NORVANE_TEST_EMULATED")) GTEST_SKIP() << "measured natively: the emulator takes many times as long";
	struct Case {
		const char *name;
		std::function<std::string()> make;
		bool preprocessed;
		const char *error;			// a part of the one Error line, nullptr: succeeds
	};
	const Case cases[] = {
		{ "assignment chain", [] { return chain("a = ", 10000); }, false, "nesting is too deep" },
		{ "compound assignment chain", [] { return chain("a += ", 10000); }, false, "nesting is too deep" },
		{ "function chain", [] { return function_chain(40000); }, false, nullptr },
		{ "nested index", [] { return nested("int(values[", "0", "])", 1000000); }, false, "nesting is too deep" },
		{ "nested calls", [] { return nested("abs(", "1.0", ")", 1000000); }, false, "nesting is too deep" },
		{ "nested parentheses", [] { return nested("(", "1.0", ")", 1000000); }, false, "nesting is too deep" },
		{ "nested selections", [] { return nested("values[1] > 0.0 ? 1.0 : (", "1.0", ")", 100000); }, false, "nesting is too deep" },
		{ "nested blocks", [] { return compute("", repeat("{", 1000000) + repeat("}", 1000000)); }, false, "nesting is too deep" },
		{ "nested conditions", [] { return compute("", repeat("if(values[0] > 0.0) ", 100000) + "values[1] = 0.0;"); }, false, "nesting is too deep" },
		{ "nested switches", [] { return compute("", repeat("switch(int(values[0])) { case 0: ", 100000) + repeat("}", 100000)); }, false, "nesting is too deep" },
		{ "nested constant", [] { return compute("const float c = " + repeat("float(", 1000000) + "1.0" + repeat(")", 1000000) + ";\n", ""); }, false, "nesting is too deep" },
		{ "structure chain", [] { return structure_chain(10000); }, false, "nesting is too deep" },
		{ "pragma expansions", pragma_doubling, true, "invalid expansion" },
		{ "macro parameters", [] { return macro_parameters(100000); }, true, nullptr },
		{ "nested macro arguments", [] { return macro_nesting(40); }, true, "invalid expansion" },
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		std::string src = test.make();
		// The 60 s limit is far above the 5 s checked below, so a slow case still reports its real
		// time instead of counting as a crash.
		Measure result = run_child([&] { return (test.preprocessed) ? preprocess(src) : compile(src); }, 60);
		std::string outcome = (result.status < 0) ? "crashed" : (result.status) ? "succeeded" : std::string(result.error).substr(0, std::string(result.error).find('\n'));
		printf("%-28s %9zu bytes: %7.3f s, %8ld KiB, %s\n", test.name, src.size(), result.seconds, result.peak, outcome.c_str());
		EXPECT_GE(result.status, 0) << "signal or exit " << result.errors;
		if(result.status < 0) continue;
		EXPECT_LT(result.seconds, 5.0);
		// In KiB: a source of 2000000 bytes may use 39062 + 65536 = 104598.
		EXPECT_LT(result.peak, (long)(src.size() * 20 / 1024) + (64 << 10));
		if(test.error) {
			EXPECT_EQ(result.status, 0);
			EXPECT_EQ(result.errors, 1);
			EXPECT_NE(strstr(result.error, test.error), nullptr) << result.error;
		} else {
			EXPECT_EQ(result.status, 1) << result.error;
			EXPECT_EQ(result.errors, 0) << result.error;
		}
	}
#endif
}

#ifdef NORVANE_TEST_ADDRESS_SPACE
namespace {

	// with the address space used up: 0 when the call failed with its one out-of-memory line
	void run_without_memory(const std::string &src, bool preprocessed) {
		Measure result;
		measure = &result;
		Pelk::Log::setCallback(count_error, nullptr);
		// The source is already built when the address space is used up, so a failing allocation
		// falls in the compile or preprocess.
		if(!NorvaneTest::useUpAddressSpace(4u << 20)) _exit(2);
		bool status = false;
		if(preprocessed) {
			Shader::State state;
			Pelk::String dest;
			status = Shader::preprocessor(src.c_str(), dest, state, true);
		} else {
			Compiler compiler;
			uint32_t offset = 0;
			status = compiler.compileGLSL(ShaderType::TypeCompute, src.c_str(), nullptr, offset);
		}
		const char *line = (preprocessed) ? "Shader::preprocessor(): out of memory\n" : "Compiler::compileGLSL(): out of memory\n";
		// Leaves with _exit in either case, so no destructor or exit handler has to run without
		// memory.
		_exit((!status && result.errors == 1 && strncmp(result.error, line, strlen(line)) == 0) ? 0 : 1);
	}

} // namespace

// an allocation failure in a compile or a preprocess is its one Error line and false;
// in a process of its own, whose heap holds no memory freed by other tests
TEST(CompilerHostile, OutOfMemory) {
	if(!NorvaneTest::canUseUpAddressSpace()) GTEST_SKIP() << "the address space limit does not hold here";
	std::string functions = compute("float f0() { return 1.0; }\n", "values[0] = f0();");
	// Each function goes in just before main, after the one it calls, so declarations precede
	// their uses. The place is searched again each time because main moves back.
	for(int i = 1; i < 20000; i++) functions.insert(functions.find("void main"), "float f" + std::to_string(i) + "() { return f" + std::to_string(i - 1) + "(); }\n");
	// 2097152 lines of 8 bytes are 16 MiB of source, and each line expands to eight words.
	std::string macros = "#define A x y\n" + repeat("A A A A\n", 2 << 20);
	std::string style = GTEST_FLAG_GET(death_test_style);
	// In this style the death test starts the test program anew for each statement instead of only
	// forking, which gives the fresh heap wanted here. The style is global and is set back at the
	// end.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(run_without_memory(functions, false), testing::ExitedWithCode(0), "") << "1: compiled or another line, 2: no limit";
	EXPECT_EXIT(run_without_memory(macros, true), testing::ExitedWithCode(0), "") << "1: preprocessed or another line, 2: no limit";
	GTEST_FLAG_SET(death_test_style, style.c_str());
}
#endif
