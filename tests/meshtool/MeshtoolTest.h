// Shared by the meshtool tests: one run of the tool in process, with its
// loads and saves recorded instead of touching files, and its log lines
// collected with the level they were written at.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/PelkLog.h>
#include <core/NorvaneAsync.h>
#include <format/NorvaneMesh.h>

#include "MeshTool.h"

namespace MeshtoolTest {

	/// Triangles of a size x size grid of quads in the z = 0 plane, one
	/// geometry named "grid" under one root node.
	Norvane::Mesh makeGrid(const char *name, uint32_t size);

	struct Save {
		std::string mesh;   // name of the mesh saved
		std::string file;
		uint32_t flags;
		Norvane::Mesh saved;  // shares the object that was saved
	};

	struct Line {
		Pelk::Log::Level level;
		std::string text;
		bool shown;  // the log level in force would print it
	};

	struct ToolRun {
		int status = -1;
		std::vector<std::string> loads;
		std::vector<Save> saves;
		std::vector<Line> lines;

		/// the texts of the lines at exactly this level that would be shown
		std::string text(Pelk::Log::Level level) const;
		std::string errors() const { return text(Pelk::Log::Error); }
		std::string verbose() const { return text(Pelk::Log::Verbose); }
		/// unlevelled output
		std::string output() const { return text(Pelk::Log::Unknown); }
	};

	/// One geometry of line segments only, under one root node.
	Norvane::Mesh makeLines(const char *name);

	/// A task pool shared by the runs of one test while it lives; without
	/// one every run starts its own.
	struct Pool {
		Pool();
		~Pool();
		Pool(const Pool&) = delete;
		Pool &operator=(const Pool&) = delete;
		Norvane::Async async;
	};

	/// Verbose text with the time at the end of each line replaced by "T"
	/// ("a.obj: load mesh 1.25 ms" -> "a.obj: load mesh T").
	std::string maskTimes(const std::string &verbose);
	/// The timing messages of the verbose text, without names and times, line by line.
	std::vector<std::string> messages(const std::string &verbose);

	/// The tool on the arguments after the program name "meshtool". A file
	/// named with "missing" fails to load, one with "readonly" fails to save,
	/// one with "lines" loads makeLines(name); others load makeGrid(name, size).
	ToolRun runTool(std::initializer_list<const char*> args, uint32_t size = 4);
	ToolRun runTool(const std::vector<std::string> &args, uint32_t size = 4);

	/// The tool on real files: the library's own loads and saves.
	ToolRun runFiles(const std::vector<std::string> &args);
	struct FileRun {
		int status;
		std::vector<std::string> errors;
		std::string text() const {
			std::string ret;
			for(const std::string &line : errors) ret += line;
			return ret;
		}
	};
	/// The same, with the lines the log hands on.
	FileRun runLogged(const std::vector<std::string> &args);

	/// Makes the mesh loaded for a file name (a name with "missing" still fails).
	using Maker = std::function<Norvane::Mesh(const std::string &name)>;
	ToolRun runTool(const std::vector<std::string> &args, const Maker &maker);

} // namespace MeshtoolTest
