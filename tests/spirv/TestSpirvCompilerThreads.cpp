// Compilers on several threads, each its own, give the words of one thread:
// piglit's converted tests and the shader corpus, every thread starting at
// its own place in the list so that different shaders build at once. The
// sanitizer builds take a fixed part of piglit's tests and the thread
// sanitizer two threads; NORVANE_COMPILER_THREADS=<count> takes another.
#include <algorithm>
#include <sstream>

#include <dirent.h>

#include <core/PelkAsync.h>
#include <core/PelkAsyncTasks.h>
#include <foundation/PelkCompiler.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

namespace {

	using Pelk::Compiler;
	using Pelk::ShaderType;

	struct Source {
		std::string name;
		ShaderType::Type type;
		std::string text;
	};

	ShaderType::Type stage_of(const std::string &name) {
		static const struct { const char *extension; ShaderType::Type type; } stages[] = {
			{ ".vert", ShaderType::TypeVertex }, { ".tesc", ShaderType::TypeControl }, { ".tese", ShaderType::TypeEvaluate },
			{ ".geom", ShaderType::TypeGeometry }, { ".frag", ShaderType::TypeFragment }, { ".comp", ShaderType::TypeCompute },
		};
		for(const auto &stage : stages) {
			size_t length = strlen(stage.extension);
			if(name.size() > length && name.compare(name.size() - length, length, stage.extension) == 0) return stage.type;
		}
		return ShaderType::TypeUnknown;
	}

	// the shader corpus, then piglit's tests (a spread of them in the sanitizer builds)
	std::vector<Source> thread_sources() {
		std::vector<Source> ret;
		std::string directory = NorvaneTest::sourcePath("tests/spirv/corpus");
		std::vector<std::string> names;
		if(DIR *dir = opendir(directory.c_str())) {
			while(dirent *entry = readdir(dir)) {
				if(entry->d_name[0] != '.') names.push_back(entry->d_name);
			}
			closedir(dir);
		}
		std::sort(names.begin(), names.end());
		for(const std::string &name : names) {
			ShaderType::Type type = stage_of(name);
			if(type != ShaderType::TypeUnknown) ret.push_back({ name, type, NorvaneTest::readFileText(directory + "/" + name) });
		}
		std::string piglit = NorvaneTest::sourcePath("build/fixtures/piglit");
		std::istringstream index(NorvaneTest::readFileText(piglit + "/index.txt"));
		std::vector<std::string> tests;
		for(std::string name; index >> name;) tests.push_back(name);
#if defined(__SANITIZE_THREAD__)
		size_t count = 100;
#elif defined(__SANITIZE_ADDRESS__)
		size_t count = 150;
#else
		size_t count = tests.size();
#endif
		count = std::min(count, tests.size());
		for(size_t i = 0; i < count; i++) {
			const std::string &name = tests[i * tests.size() / count];
			ret.push_back({ name, ShaderType::TypeCompute, NorvaneTest::readFileText(piglit + "/" + name + ".comp") });
		}
		return ret;
	}

	bool compile_words(Compiler &compiler, const Source &source, std::vector<uint32_t> &words) {
		uint32_t offset = 0;
		if(!compiler.compileGLSL(source.type, source.text.c_str(), nullptr, offset)) return false;
		const Pelk::Array<uint32_t> &ret = compiler.getWords();
		words.assign(ret.get(), ret.get() + ret.size());
		return true;
	}

	struct Slot {
		std::vector<std::vector<uint32_t>> words;
		uint32_t failures = 0;
	};

	// one compiler for the whole list, from index first on
	void compile_slot(const std::vector<Source> *sources, size_t first, Slot *slot) {
		Compiler compiler;
		slot->words.resize(sources->size());
		for(size_t i = 0; i < sources->size(); i++) {
			size_t index = (first + i) % sources->size();
			if(!compile_words(compiler, (*sources)[index], slot->words[index])) slot->failures++;
		}
	}

	TEST(CompilerThreads, SameWordsAsOneThread) {
		std::vector<Source> all = thread_sources();
		ASSERT_FALSE(all.empty());
		// the reference on this thread: the sources it builds go on
		std::vector<Source> sources;
		std::vector<std::vector<uint32_t>> expected;
		{
			NorvaneTest::LogLines log(Pelk::Log::Warning);
			Compiler compiler;
			for(const Source &source : all) {
				std::vector<uint32_t> words;
				if(!compile_words(compiler, source, words)) continue;
				sources.push_back(source);
				expected.push_back(words);
			}
		}
		// the corpus and at least most of piglit's tests
		ASSERT_GT(sources.size(), all.size() * 3 / 4);
#if defined(__SANITIZE_THREAD__)
		uint32_t threads = 2;
#else
		uint32_t threads = 8;
#endif
		if(const char *count = getenv("NORVANE_COMPILER_THREADS")) threads = std::max(1u, (uint32_t)strtoul(count, nullptr, 10));
		Pelk::Async pool;
		ASSERT_TRUE(pool.initExact(threads, 1 << 20));
		std::vector<Slot> slots(threads);
		{
			Pelk::AsyncTasks tasks(&pool, threads);
			for(uint32_t i = 0; i < threads; i++) tasks.run(compile_slot, &sources, sources.size() * i / threads, &slots[i]);
		}
		pool.shutdown();
		for(uint32_t i = 0; i < threads; i++) {
			SCOPED_TRACE("thread " + std::to_string(i));
			EXPECT_EQ(slots[i].failures, 0u);
			ASSERT_EQ(slots[i].words.size(), sources.size());
			for(size_t j = 0; j < sources.size(); j++) {
				EXPECT_TRUE(slots[i].words[j] == expected[j]) << sources[j].name;
			}
		}
	}

} // namespace
