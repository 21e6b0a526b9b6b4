/*
 * Loads piglit compute tests from the fixture directory and plays their probe scripts on a device.
 * A name from the index leads load() to a .comp and a .probe text; the caller compiles the first
 * to words and hands both to run(). There the lines act in order on two buffers that live on
 * between dispatches, so uniforms and pixels carry over from one to the next. A size line has to
 * come before compute and probe, and the first failure ends the run.
 */
#include "SpirvPiglit.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <NorvaneTest.h>

namespace SpirvPiglit {

	namespace {

		std::string piglit_directory() {
			return NorvaneTest::sourcePath("build/fixtures/piglit");
		}

		// Returns false in every case so that callers can report and leave in one statement;
		// failure may be null.
		bool piglit_failure(std::string *failure, const std::string &line, const std::string &message) {
			if(failure) *failure = "\"" + line + "\": " + message;
			return false;
		}

	} // namespace

	std::vector<std::string> getNames() {
		std::vector<std::string> ret;
		std::istringstream index(NorvaneTest::readFileText(piglit_directory() + "/index.txt"));
		std::string name;
		while(index >> name) ret.push_back(name);
		return ret;
	}

	std::vector<std::string> sample(const std::vector<std::string> &names, size_t count) {
		std::vector<std::string> ret;
		count = std::min(count, names.size());
		// Multiplying before dividing spreads the picks: 10 names and a count of 4 give indices 0,
		// 2, 5 and 7. A count of 0 skips the loop and so the division.
		for(size_t i = 0; i < count; i++) ret.push_back(names[i * names.size() / count]);
		return ret;
	}

	std::map<std::string, std::string> readList(const char *path) {
		std::map<std::string, std::string> ret;
		std::istringstream lines(NorvaneTest::readFileText(NorvaneTest::sourcePath(path)));
		std::string line;
		while(std::getline(lines, line)) {
			if(line.empty() || line[0] == '#') continue;
			size_t space = line.find(' ');
			// A line without a space is all name, as substr() takes npos to mean the rest, and
			// gets an empty reason; a repeated name keeps its last reason.
			ret[line.substr(0, space)] = (space == std::string::npos) ? "" : line.substr(space + 1);
		}
		return ret;
	}

	bool load(const std::string &name, std::string &source, std::string &probes) {
		source = NorvaneTest::readFileText(piglit_directory() + "/" + name + ".comp");
		probes = NorvaneTest::readFileText(piglit_directory() + "/" + name + ".probe");
		return (!source.empty() && !probes.empty());
	}

	bool run(SpirvRun::Device &device, const std::vector<uint32_t> &words, const std::string &probes, std::string *failure) {
		std::string error;
		std::unique_ptr<SpirvRun::Program> program = device.createProgram(words, &error);
		if(program == nullptr) return piglit_failure(failure, "", error);
		const SpirvReflect::Module &module = program->getModule();
		const SpirvReflect::Resource *uniforms = module.find(0, 0);
		const SpirvReflect::Resource *output = module.find(0, 1);
		if(output == nullptr || output->kind != SpirvReflect::KindStorage || output->type.members.size() != 1) {
			return piglit_failure(failure, "", "no pixel block at set 0, binding 1");
		}
		std::unique_ptr<SpirvRun::Buffer> uniform_buffer;
		if(uniforms) uniform_buffer.reset(new SpirvRun::Buffer(*uniforms));
		std::unique_ptr<SpirvRun::Buffer> pixels;
		uint32_t width = 0;
		std::vector<std::string> color = { "0", "0", "0", "0" };
		// Before a size line there are no pixels and nothing is written, but a clear colour is
		// kept in color and used once the buffer exists. The pixel count is bytes over stride.
		auto fill = [&](uint32_t begin) {
			for(uint32_t i = begin; pixels && i < pixels->getData().size() / output->type.members[0].array_stride; i++) pixels->set("0[" + std::to_string(i) + "]", color);
		};

		std::istringstream lines(probes);
		std::string line;
		while(std::getline(lines, line)) {
			std::istringstream stream(line);
			std::string command;
			std::vector<std::string> words;
			stream >> command;
			for(std::string word; stream >> word;) words.push_back(word);
			if(command.empty()) continue;
			if(command == "size" && words.size() == 2) {
				width = (uint32_t)std::stoul(words[0]);
				pixels.reset(new SpirvRun::Buffer(*output, width * (uint32_t)std::stoul(words[1])));
				fill(0);
			} else if(command == "clear" && words.size() == 4) {
				color = words;
				fill(0);
			} else if(command == "uniform" && words.size() >= 3) {
				// words[0] is not read; the name is words[1] and the values follow.
				if(uniform_buffer == nullptr) return piglit_failure(failure, line, "no uniform block at set 0, binding 0");
				if(!uniform_buffer->set(words[1], std::vector<std::string>(words.begin() + 2, words.end()), &error)) return piglit_failure(failure, line, error);
			} else if(command == "compute" && words.size() == 3) {
				if(pixels == nullptr) return piglit_failure(failure, line, "no size before it");
				std::vector<SpirvRun::Buffer*> buffers = { pixels.get() };
				if(uniform_buffer) buffers.push_back(uniform_buffer.get());
				if(!program->dispatch(buffers, (uint32_t)std::stoul(words[0]), (uint32_t)std::stoul(words[1]), (uint32_t)std::stoul(words[2]), &error)) return piglit_failure(failure, line, error);
			} else if(command == "probe" && words.size() == 5) {
				if(pixels == nullptr) return piglit_failure(failure, line, "no size before it");
				// Rows follow each other: at width 4, x 1 and y 2 give 2 * 4 + 1, so 0[9].
				std::string pixel = "0[" + std::to_string(std::stoul(words[1]) * width + std::stoul(words[0])) + "]";
				std::string seen;
				bool match = true;
				for(uint32_t c = 0; c < 3; c++) {
					double value = 0.0;
					if(!pixels->get(pixel, c, value, &error)) return piglit_failure(failure, line, error);
					seen += (c ? " " : "") + std::to_string(value);
					// Written as a negated <= so that a NaN fails the probe; the fourth channel
					// isn't compared.
					if(!(std::fabs(value - std::stod(words[2 + c])) <= Tolerance)) match = false;
				}
				if(!match) return piglit_failure(failure, line, "the pixel is " + seen);
			} else {
				return piglit_failure(failure, line, "unknown line");
			}
		}
		return true;
	}

} // namespace SpirvPiglit
