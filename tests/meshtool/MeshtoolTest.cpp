/*
 * Runs the tool in process and records what it does. runTool replaces loading and saving with
 * functions that make meshes in memory and note the calls, while collect takes the log lines.
 * These functions write to the run in progress through the static pointer current, which
 * run_settings sets before the tool starts and clears afterwards, so runs must not overlap. A live
 * Pool lends its threads to runs made this way; runLogged uses the tool's default settings
 * instead. messages builds on maskTimes to turn verbose text into lines that compare equal from
 * run to run.
 */
#include <cstring>

#include <core/NorvaneAsync.h>
#include <format/NorvaneFormat.h>

#include "MeshtoolTest.h"
#include "NorvaneTestLog.h"

namespace MeshtoolTest {

	using namespace Norvane;

	Mesh makeGrid(const char *name, uint32_t size) {
		Mesh mesh;
		mesh.setName(name);
		MeshGeometry geometry(mesh, "grid");
		uint32_t row = size + 1;
		MeshAttribute positions(MeshAttribute::TypePosition, FormatRGBf32, row * row);
		for(uint32_t y = 0; y < row; y++) {
			for(uint32_t x = 0; x < row; x++) {
				float value[3] = { (float)x, (float)y, 0.0f };
				positions.setValue(y * row + x, value, sizeof(value));
			}
		}
		MeshIndices indices(MeshIndices::TypeTriangle, FormatRu32, size * size * 6);
		for(uint32_t y = 0, i = 0; y < size; y++) {
			for(uint32_t x = 0; x < size; x++, i += 6) {
				uint32_t v = y * row + x;
				// For size 4 a row has 5 vertices, so the quad at x = 1, y = 2 starts at v = 11
				// and gives triangles 11 12 17 and 11 17 16.
				indices.set(i, v, v + 1, v + row + 1);
				indices.set(i + 3, v, v + row + 1, v + row);
			}
		}
		geometry.addAttribute(positions, indices);
		MeshNode node(mesh, "root");
		node.addGeometry(geometry);
		return mesh;
	}

	Mesh makeLines(const char *name) {
		Mesh mesh;
		mesh.setName(name);
		MeshGeometry geometry(mesh, "lines");
		MeshAttribute positions(MeshAttribute::TypePosition, FormatRGBf32, 4);
		for(uint32_t i = 0; i < 4; i++) {
			float value[3] = { (float)i, (float)(i & 1), 0.0f };
			positions.setValue(i, value, sizeof(value));
		}
		MeshIndices indices(MeshIndices::TypeLine, FormatRu32, 6);
		indices.set(0, 0, 1);
		indices.set(2, 1, 2);
		indices.set(4, 2, 3);
		geometry.addAttribute(positions, indices);
		MeshNode node(mesh, "root");
		node.addGeometry(geometry);
		return mesh;
	}

	std::string maskTimes(const std::string &verbose) {
		std::string ret, line;
		for(char c : verbose) {
			if(c != '\n') {
				line += c;
				continue;
			}
			// "<number> <unit>" at the end
			size_t unit = line.rfind(' ');
			// A line without a space, or with one only at its start, has no number; testing unit
			// first keeps unit - 1 from wrapping.
			size_t number = (unit == std::string::npos || unit == 0) ? std::string::npos : line.rfind(' ', unit - 1);
			if(number != std::string::npos && unit > number + 1 && isdigit((unsigned char)line[number + 1])) line = line.substr(0, number) + " T";
			ret += line + "\n";
			line.clear();
		}
		return ret + line;
	}

	std::vector<std::string> messages(const std::string &verbose) {
		std::vector<std::string> ret;
		std::string masked = maskTimes(verbose);
		for(size_t begin = 0, end; (end = masked.find('\n', begin)) != std::string::npos; begin = end + 1) {
			std::string line = masked.substr(begin, end - begin);
			size_t colon = line.find(": ");
			// The length must hold both ": " and " T", or the subtraction below would wrap.
			// "a.obj: load mesh T" gives "load mesh".
			if(colon == std::string::npos || line.size() < colon + 4 || line.compare(line.size() - 2, 2, " T") != 0) continue;
			ret.push_back(line.substr(colon + 2, line.size() - colon - 4));
		}
		return ret;
	}

	std::string ToolRun::text(Pelk::Log::Level level) const {
		std::string ret;
		for(const Line &line : lines) {
			if(line.level == level && line.shown) ret += line.text;
		}
		return ret;
	}

	// The Pool alive now, or null. A second one would take over the pointer, so keep to one at a
	// time.
	static Pool *shared = nullptr;

	Pool::Pool() {
		async.init(4);
		shared = this;
	}
	Pool::~Pool() {
		shared = nullptr;
		async.shutdown();
	}

	static ToolRun *current = nullptr;
	static uint32_t current_size = 4;
	static const Maker *current_maker = nullptr;

	static bool collect(Pelk::Log::Level level, uint64_t, const char *str, void*) {
		// the run sets the level itself; unlevelled output is always shown
		bool shown = (level == Pelk::Log::Unknown || level <= Pelk::Log::getLevel());
		current->lines.push_back({ level, str, shown });
		return true;
	}

	static bool load(Mesh &mesh, const char *name, Async*) {
		current->loads.push_back(name);
		// Tested ahead of the maker, so a name with "missing" fails even when a maker is set; the
		// attempt is already recorded.
		if(strstr(name, "missing")) return false;
		if(current_maker) mesh = (*current_maker)(name);
		else mesh = (strstr(name, "lines")) ? makeLines(name) : makeGrid(name, current_size);
		return true;
	}

	static bool save(const Mesh &mesh, const char *name, Mesh::Flags flags) {
		current->saves.push_back({ mesh.getName().get(), name, (uint32_t)flags, mesh });
		return (strstr(name, "readonly") == nullptr);
	}

	ToolRun runTool(const std::vector<std::string> &args, const Maker &maker) {
		current_maker = &maker;
		// The size selects the other overload; load ignores it while a maker is set.
		ToolRun ret = runTool(args, 4);
		current_maker = nullptr;
		return ret;
	}

	static ToolRun run_settings(const std::vector<std::string> &args, MeshTool::Settings &settings, uint32_t size) {
		ToolRun ret;
		std::vector<const char*> argv = { "meshtool" };
		for(const std::string &arg : args) argv.push_back(arg.c_str());
		if(shared) settings.async = &shared->async;
		Pelk::Log::Callback *callback = Pelk::Log::getCallback();
		void *data = Pelk::Log::getCallbackData();
		// current has to be valid before collect is installed and until the old callback is back,
		// since collect writes through it unchecked.
		current = &ret;
		current_size = size;
		Pelk::Log::setCallback(collect, nullptr);
		ret.status = MeshTool::run((int)argv.size(), argv.data(), settings);
		Pelk::Log::setCallback(callback, data);
		current = nullptr;
		return ret;
	}

	ToolRun runTool(const std::vector<std::string> &args, uint32_t size) {
		MeshTool::Settings settings;
		settings.load = load;
		settings.save = save;
		return run_settings(args, settings, size);
	}

	ToolRun runFiles(const std::vector<std::string> &args) {
		MeshTool::Settings settings;
		return run_settings(args, settings, 4);
	}

	FileRun runLogged(const std::vector<std::string> &args) {
		std::vector<const char*> argv = { "meshtool" };
		for(const std::string &arg : args) argv.push_back(arg.c_str());
		NorvaneTest::LogLines log;
		FileRun ret;
		ret.status = MeshTool::run((int)argv.size(), argv.data());
		ret.errors = log.lines;
		return ret;
	}

	ToolRun runTool(std::initializer_list<const char*> args, uint32_t size) {
		std::vector<std::string> list;
		for(const char *arg : args) list.push_back(arg);
		return runTool(list, size);
	}

} // namespace MeshtoolTest
