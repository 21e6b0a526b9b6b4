// Start-up, the usage text, the argument walk and the output commands.
#include <cmath>
#include <cstring>
#include <new>

#include <core/NorvaneSource.h>
#include <format/NorvaneParser.h>

#include "MeshToolRun.h"

#ifndef MESHTOOL_URL
	// A default for builds that set no address of their own. The value is passed to a %s in
	// print_usage, so an override has to be a string, quotes included.
	#define MESHTOOL_URL "https://norvane.example.org"
#endif

namespace MeshTool {

	// The entries come from the included list. print_usage logs them one after another and adds
	// nothing in between, so line breaks have to be part of the entries.
	static const char *const usage_lines[] = {
		#include "MeshToolUsage.inc"
	};

	/*
	 */
	String get_aligned_name(const String &name) {
		// The padding makes names of different length end in the same column: a base name of 10
		// characters gets 38 spaces in front. One of 48 or more gets none and is not cut.
		String base = name.basename();
		if(base.size() == 0) base = "null";
		String ret;
		if(base.size() < 48) ret = String(48 - base.size(), ' ');
		ret += base;
		return ret;
	}

	void print_verbose(const String &name, const char *message, uint64_t begin) {
		// Skips the formatting when nobody would see the line. A callback counts as a listener at
		// any level, and ErrorCounter installs one for the length of a run.
		if(Log::getLevel() < Log::Verbose && Log::getCallback() == nullptr) return;
		uint64_t time = Time::current() - begin;
		Log::printf(Log::Verbose, "%s: %s %s\n", get_aligned_name(name).get(), message, String::fromTime(time, 2).get());
	}

	/*
	 */
	bool is_number(const char *str) {
		return Parser::isNumber(str);
	}

	static void print_invalid_argument(const Run &run, const Call &call, uint32_t index) {
		Log::printf(Log::Error, "%s: invalid \"%s\" argument for \"%s\" command\n", run.program, run.argv[index], call.word);
	}

	bool read_f32(const Run &run, const Call &call, uint32_t index, float &value) {
		// size receives how many characters the conversion used. Comparing it with strlen rejects
		// an argument with text left after the number, and the isfinite test rejects infinities
		// and NaN. value is set to 0 first, so it is defined even when the argument is refused.
		const char *str = run.argv[index];
		uint32_t size = 0;
		value = 0.0f;
		if(is_number(str)) value = String::tof32(str, &size);
		if(!is_number(str) || size != strlen(str) || !std::isfinite(value)) {
			print_invalid_argument(run, call, index);
			return false;
		}
		return true;
	}

	bool read_u32(const Run &run, const Call &call, uint32_t index, uint32_t &value) {
		// Same whole-argument rule as read_f32, in base 10: the conversion must use up every
		// character, or the argument is reported and the command can stop.
		const char *str = run.argv[index];
		uint32_t size = 0;
		value = 0;
		if(is_number(str)) value = String::tou32(str, 10, &size);
		if(!is_number(str) || size != strlen(str)) {
			print_invalid_argument(run, call, index);
			return false;
		}
		return true;
	}

	bool check_result(const Run &run, const Call &call, uint32_t index, bool ret, const Mesh &src, const Mesh &dest) {
		// A true return is not enough: a source with geometries must leave at least one in dest.
		// An empty source may give an empty result, since nothing was lost.
		if(ret && (dest.getNumGeometries() > 0 || src.getNumGeometries() == 0)) return true;
		Log::printf(Log::Error, "%s: can't %s \"%s\" mesh\n", run.program, call.word, run.names[index].get());
		return false;
	}

	/*
	 */
	static uint32_t take_needs(const Run&, uint32_t first, uint32_t needs) {
		// No range check is needed, because find_command only returns a row when that many
		// arguments follow. For three needed arguments with first at 4, the walk goes on at 7.
		return first + needs;
	}

	// option words from index on while each is one of the given words
	static uint32_t take_words(const Run &run, uint32_t index, const Word *words, uint32_t num) {
		// Words may come in any order and may repeat. The first argument that is none of them, or
		// the end of the line, stops the walk, so the result equals index when nothing matched.
		while(index < run.argc) {
			bool found = false;
			for(uint32_t i = 0; i < num && !found; i++) found = word_is(words[i], run.argv[index]);
			if(!found) break;
			index++;
		}
		return index;
	}

	// an optional number at index
	static uint32_t take_number(const Run &run, uint32_t index) {
		// Returning index unchanged is how callers learn that no number was there; take_numbers
		// relies on it.
		return (index < run.argc && is_number(run.argv[index])) ? index + 1 : index;
	}

	static uint32_t take_output(const Run &run, uint32_t first, uint32_t needs) {
		// The needed argument is skipped before the option words are looked for, so a file that
		// happens to be called like one of them is still taken as the file name.
		static const Word words[] = { WordEmbed, Word32Bit };
		return take_words(run, first + needs, words, 2);
	}

	static uint32_t take_number_after(const Run &run, uint32_t first, uint32_t needs) {
		return take_number(run, first + needs);
	}

	// up to two numbers, the second only after the first
	static uint32_t take_numbers(const Run &run, uint32_t first, uint32_t) {
		// An unchanged index means the first number is missing, so a second is not looked for.
		// Both are optional, which is why the needs value is ignored.
		uint32_t index = take_number(run, first);
		return (index == first) ? index : take_number(run, index);
	}

	static uint32_t take_create(const Run &run, uint32_t first, uint32_t) {
		static const Word colors[] = { WordNormalColor, WordDiffuse, WordMetallic };
		// The walk starts at first itself and not past the needed argument: needs only makes sure
		// something follows the command, and that something is read as an option word like the
		// others.
		uint32_t index = first;
		while(index < run.argc) {
			const char *word = run.argv[index];
			// These two words may carry a number of their own, while color is followed by its own
			// set of words. After each of them the loop goes on with the next option, so "basis 2
			// tangent" moves index by three.
			if(word_is(WordBasis, word) || word_is(WordNormal, word)) index = take_number(run, index + 1);
			else if(word_is(WordColor, word)) index = take_words(run, index + 1, colors, 3);
			else if(word_is(WordTangent, word) || word_is(WordBound, word) || word_is(WordRoot, word)) index++;
			else break;
		}
		return index;
	}

	// attribute words while an argument follows them, then the format word
	static uint32_t take_convert(const Run &run, uint32_t first, uint32_t) {
		static const Word words[] = { WordPosition, WordNormal, WordTangent, WordBinormal, WordTexCoord, WordWeight, WordJoint };
		uint32_t index = first;
		while(index + 1 < run.argc && take_words(run, index, words, 7) > index) index++;
		// The argument where the loop stops is the format and is consumed whatever it says. The
		// loop leaves at least one argument for it, so with "position normal" at the end of the
		// line, normal is the format. The two needed arguments keep the result within argc.
		return index + 1;
	}

	static uint32_t take_remove(const Run &run, uint32_t first, uint32_t) {
		static const Word words[] = {
			WordNode, WordGeometry, WordAnimation, WordAttachment, WordTexture,
			WordPoint, WordLine, WordTriangle, WordQuadrilateral, WordTetrahedron, WordMaterial, WordGroup, WordEdge,
			WordBasis, WordNormal, WordTangent, WordBinormal, WordTexCoord, WordWeight, WordJoint, WordColor, WordCrease,
		};
		// The count is taken from the array, so a word added to the list is picked up without
		// another change.
		return take_words(run, first, words, sizeof(words) / sizeof(words[0]));
	}

	static uint32_t take_merge(const Run &run, uint32_t first, uint32_t) {
		static const Word words[] = { WordGeometry, WordTarget, WordAnimation };
		return take_words(run, first, words, 3);
	}

	/*
	 */
	static bool command_verbose(Run&, const Call&) {
		// Lasts for the rest of the run, past -end too; run() puts the earlier level back.
		Log::setLevel(Log::Verbose);
		return true;
	}

	static bool command_end(Run &run, const Call&) {
		Log::print(Log::Verbose, "\n");
		// Ends one job so that another can follow on the same line: the next file loaded becomes
		// mesh 0 again. meshes and names share their indices and have to be cleared together. The
		// log level, the settings and the error count stay.
		run.prefix.clear();
		run.postfix.clear();
		run.meshes.clear();
		run.names.clear();
		return true;
	}

	static Mesh::Flags get_flags(const Run &run, const Call &call) {
		uint32_t flags = Mesh::FlagNone;
		// Starts one past call.first, which holds the file name or the extension. The range up to
		// call.end was fixed by take_output, so only its option words are seen here.
		for(uint32_t i = call.first + 1; i < call.end; i++) {
			if(word_is(WordEmbed, run.argv[i])) flags |= Mesh::FlagEmbed;
			else if(word_is(Word32Bit, run.argv[i])) flags |= Mesh::Flag32Bit;
		}
		return (Mesh::Flags)flags;
	}

	static bool save(const Run &run, Mesh &mesh, const String &model, const String &name, Mesh::Flags flags) {
		uint64_t begin = Time::current();
		// the textures are named relative to the model, not to the saved file
		if(flags & Mesh::FlagEmbed) embed_files(mesh, model);
		// Counted from here, so that errors of the save itself are reported against this file.
		// Error lines from the embedding came earlier and are left to command(), whose own count
		// starts before the handler.
		uint32_t errors = run.errors;
		// A save function in the settings replaces the library's own save completely.
		bool ret = (run.settings.save) ? run.settings.save(mesh, name.get(), flags) : mesh.save(name.get(), flags);
		if(!ret || run.errors != errors) {
			Log::printf(Log::Error, "%s: can't save \"%s\" file\n", run.program, name.get());
			return false;
		}
		print_verbose(name, "save mesh", begin);
		return true;
	}

	static bool command_output(Run &run, const Call &call) {
		// Writes the first mesh only, however many are loaded. Index 0 is there because the row
		// asks for a loaded mesh, which command() checks before calling.
		return save(run, run.meshes[0], run.names[0], String(run.argv[call.first]), get_flags(run, call));
	}

	// the file -e writes for a mesh name
	static String get_extension_name(const String &prefix, const String &postfix, const String &mesh, const char *extension) {
		// The extension is replaced first and the postfix is then put between the base name and
		// that extension. With prefix "new_", postfix "_lo" and extension "glb", "a.fbx" is meant
		// to become "new_a_lo.glb". find_output uses this same function, so both agree on the
		// name.
		String name = prefix + mesh.extension(extension);
		if(postfix.size()) {
			String ext = name.extension();
			name = name.extension(nullptr) + postfix.extension(ext.get());
		}
		return name;
	}

	static bool command_extension(Run &run, const Call &call) {
		const char *extension = run.argv[call.first];
		Mesh::Flags flags = get_flags(run, call);
		// Meshes are saved in load order and the first failure stops the loop, so files written
		// before it stay on disk.
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			if(run.names[i].size() == 0) {
				Log::printf(Log::Error, "%s: unnamed mesh is loaded\n", run.program);
				return false;
			}
			if(!save(run, run.meshes[i], run.names[i], get_extension_name(run.prefix, run.postfix, run.names[i], extension), flags)) return false;
		}
		return true;
	}

	static bool command_postfix(Run &run, const Call &call) {
		// Only stored here: it affects the -e commands that come later on the line, and a second
		// -postfix replaces the first.
		run.postfix = run.argv[call.first];
		return true;
	}

	static bool command_prefix(Run &run, const Call &call) {
		run.prefix = run.argv[call.first];
		return true;
	}

	/*
	 */
	#define WORDS(...) { __VA_ARGS__ }
	// Order matters where words overlap, since find_command takes the first row that matches and
	// has enough arguments after it. The first string is what handlers get as call.word and what
	// messages print, so "-i" is reported as "info". Rows may share a handler, as the transform
	// rows do. An empty WORDS() leaves all four aliases null.
	const Command commands[] = {
		{ "verbose", WORDS("v"), 0, false, take_needs, command_verbose },
		{ "end", WORDS(), 0, false, take_needs, command_end },
		{ "height", WORDS(), 3, false, take_needs, command_height },
		{ "info", WORDS("i"), 0, true, take_info, command_info },
		{ "o", WORDS(), 1, true, take_output, command_output },
		{ "e", WORDS(), 1, true, take_output, command_extension },
		{ "postfix", WORDS("p"), 1, true, take_needs, command_postfix },
		{ "prefix", WORDS("pre"), 1, true, take_needs, command_prefix },
		{ "cpp", WORDS(), 1, true, take_needs, command_cpp },
		{ "basis", WORDS("ba"), 1, true, take_needs, command_basis },
		{ "create", WORDS("c"), 1, true, take_create, command_create },
		{ "convert", WORDS("cvt"), 2, true, take_convert, command_convert },
		{ "optimize", WORDS("opt"), 1, true, take_optimize, command_optimize },
		{ "remove", WORDS("rm"), 1, true, take_remove, command_remove },
		{ "merge", WORDS("mer"), 1, true, take_merge, command_merge },
		{ "pack", WORDS(), 0, true, take_needs, command_pack },
		{ "unpack", WORDS(), 0, true, take_needs, command_unpack },
		{ "point", WORDS("points", "po"), 0, true, take_needs, command_point },
		{ "line", WORDS("lines", "li"), 0, true, take_needs, command_line },
		{ "triangle", WORDS("triangles", "tri"), 0, true, take_needs, command_triangle },
		{ "quadrilateral", WORDS("quadrilaterals", "quad"), 0, true, take_needs, command_quadrilateral },
		{ "combine", WORDS(), 0, true, take_needs, command_combine },
		{ "geometry", WORDS("geometries", "ge"), 1, true, take_needs, command_geometry },
		{ "subdiv", WORDS(), 1, true, take_needs, command_subdiv },
		{ "reduce", WORDS(), 1, true, take_number_after, command_reduce },
		{ "graph", WORDS(), 0, true, take_numbers, command_graph },
		{ "solid", WORDS(), 0, true, take_numbers, command_solid },
		{ "embed", WORDS(), 1, true, take_number_after, command_embed },
		{ "name", WORDS(), 1, true, take_needs, command_name },
		{ "nname", WORDS(), 2, true, take_needs, command_nname },
		{ "gname", WORDS(), 2, true, take_needs, command_gname },
		{ "aname", WORDS(), 2, true, take_needs, command_aname },
		{ "atname", WORDS(), 3, true, take_needs, command_atname },
		{ "mbound", WORDS(), 0, true, take_needs, command_mbound },
		{ "center", WORDS(), 0, true, take_needs, command_center },
		{ "translate", WORDS(), 3, true, take_needs, command_transform },
		{ "ntranslate", WORDS(), 3, true, take_needs, command_transform },
		{ "rotate", WORDS(), 3, true, take_needs, command_transform },
		{ "nrotate", WORDS(), 3, true, take_needs, command_transform },
		{ "scale", WORDS(), 3, true, take_needs, command_transform },
		{ "nscale", WORDS(), 3, true, take_needs, command_transform },
		{ "s", WORDS(), 1, true, take_needs, command_transform },
		{ "ns", WORDS(), 1, true, take_needs, command_transform },
		{ "bs", WORDS(), 1, true, take_needs, command_bs },
	};
	#undef WORDS
	// Has to stay in this file, where the array size is known; the header declares the table
	// without one.
	const uint32_t num_commands = sizeof(commands) / sizeof(commands[0]);

	static bool is_command(const Command &command, const char *word) {
		if(strcmp(command.word, word) == 0) return true;
		// The bound of four covers a row that fills every alias slot and so has no null at the
		// end. The comparison is exact, including case.
		for(const char *const *alias = command.aliases; alias < command.aliases + 4 && *alias; alias++) {
			if(strcmp(*alias, word) == 0) return true;
		}
		return false;
	}

	/*
	 */
	static String get_formats(const String &formats) {
		// ".3ds.dae" -> "3ds, dae"
		String ret;
		for(uint32_t i = 0; i < formats.size(); i++) {
			// Each dot becomes a separator, so the example first gives ", 3ds, dae". The return
			// then drops the two leading characters, which relies on the list starting with a dot.
			if(formats[i] == '.') ret += ", ";
			else ret += formats[i];
		}
		return (ret.size() >= 2) ? String(ret.get() + 2) : ret;
	}

	static void print_usage(const char *program) {
		Log::printf("Norvane Mesh Processing Tool (build %s %s)\n", __DATE__, MESHTOOL_URL);
		Log::printf("Usage: %s file.fbx <commands> -o file.glb\n", program);
		String formats = MeshStream::getLoadFormats();
		if(formats.size()) Log::printf("Supported load formats: %s\n", get_formats(formats).get());
		formats = MeshStream::getSaveFormats();
		if(formats.size()) Log::printf("Supported save formats: %s\n", get_formats(formats).get());
		for(const char *line : usage_lines) Log::print(line);
	}

	/*
	 */
	bool check_input(const Run &run, const char *name) {
		// The message starts with the program name, so ErrorCounter does not count it as a library
		// error; load() sees the failure through the return value.
		if(Source::isSource(name)) return true;
		Log::printf(Log::Error, "%s: \"%s\" is not a regular file\n", run.program, name);
		return false;
	}

	static bool load(Run &run, const char *name) {
		uint64_t begin = Time::current();
		Mesh mesh;
		uint32_t errors = run.errors;
		// A load function in the settings takes over entirely, and then check_input is not asked
		// either.
		bool ret = (run.settings.load) ? run.settings.load(mesh, name, run.async) : (check_input(run, name) && mesh.load(name, Mesh::FlagNone, run.async));
		// a part the reader refused is a failed load, though the rest was read
		if(!ret || run.errors != errors || !mesh.createBounds(false, run.async)) {
			Log::printf(Log::Error, "%s: can't load \"%s\" file\n", run.program, name);
			return false;
		}
		// Both arrays grow together and only after every check has passed, so a failed load leaves
		// no mesh without a name. The name is kept as typed because -e builds its file names from
		// it.
		run.meshes.append(mesh);
		run.names.append(String(name));
		print_verbose(String(name), "load mesh", begin);
		return true;
	}

	// the row of a command word with its dashes, given the arguments after it; null when none
	static const Command *find_command(const Run &run, uint32_t index, const char *&word) {
		// word is set even when no row is found, as the messages in command() use it. Any number
		// of dashes is accepted, so "-info" and "--info" are the same.
		word = run.argv[index];
		while(*word == '-') word++;
		for(uint32_t i = 0; i < num_commands; i++) {
			// A matching word with too few arguments is passed over like an unknown one. With argc
			// 5 and "-height" at index 3, one argument is left where three are needed, so no row
			// is returned. The subtraction cannot wrap as long as index is below argc.
			if(is_command(commands[i], word) && run.argc - (index + 1) >= commands[i].needs) return &commands[i];
		}
		return nullptr;
	}

	// the command under index; false ends the run
	static bool command(Run &run, uint32_t &index) {
		const char *argument = run.argv[index];
		const char *word = nullptr;
		const Command *row = find_command(run, index, word);
		// the rows that need no mesh come first: a word matching none needs one too
		if((row == nullptr || row->mesh) && (run.meshes.size() == 0 || !run.meshes[0].isLoaded())) {
			Log::printf(Log::Error, "%s: no meshes are loaded for \"%s\" command\n", run.program, word);
			return false;
		}
		if(row == nullptr) {
			Log::printf(Log::Error, "%s: invalid command line option \"%s\"\n", run.program, argument);
			return false;
		}
		uint32_t first = index + 1;
		// The extent of the command is settled before its handler runs. Whatever take() leaves
		// over is read next by the walk, and without a leading dash it is then loaded as a file.
		Call call = { row->word, first, row->take(run, first, row->needs) };
		index = call.end;
		if(row->handler == nullptr) {
			Log::printf(Log::Error, "%s: \"%s\" command is not available\n", run.program, row->word);
			return false;
		}
		// Taken before the handler so that library errors it did not act on are still noticed
		// afterwards. A handler that returned true then fails all the same.
		uint32_t errors = run.errors;
		if(!row->handler(run, call)) return false;
		if(run.errors == errors) return true;
		// the command went on past an Error line of the library
		if(run.names.size() == 1) Log::printf(Log::Error, "%s: can't %s \"%s\" mesh\n", run.program, row->word, run.names[0].get());
		else Log::printf(Log::Error, "%s: can't %s meshes\n", run.program, row->word);
		return false;
	}

	String find_output(const Run &run, uint32_t index, uint32_t mesh) {
		// Works on copies, because this looks ahead on the line while the run's own prefix and
		// postfix must stay as they are until their commands are reached.
		String prefix = run.prefix;
		String postfix = run.postfix;
		while(index < run.argc) {
			// a file loaded later leaves the indices of the meshes as they are
			if(run.argv[index][0] != '-') {
				index++;
				continue;
			}
			const char *word = nullptr;
			const Command *row = find_command(run, index, word);
			// A word the run itself would stop at ends the search too, as no output can come after
			// it. The same goes for -end, which drops the meshes.
			if(row == nullptr || row->handler == nullptr || row->handler == command_end) break;
			// these take one argument, which find_command saw is there
			const char *argument = (row->needs) ? run.argv[index + 1] : nullptr;
			// The first output command decides. -o writes mesh 0 only, so any other mesh gets an
			// empty name here, even if -e follows later.
			if(row->handler == command_output) return (mesh == 0) ? String(argument) : String();
			// Uses the prefix and postfix collected on the way: from "-p _lo -e glb" the name
			// already carries "_lo", although -p has not run yet. mesh must be an index of a
			// loaded mesh.
			if(row->handler == command_extension) return (run.names[mesh].size()) ? get_extension_name(prefix, postfix, run.names[mesh], argument) : String();
			if(row->handler == command_prefix) prefix = argument;
			if(row->handler == command_postfix) postfix = argument;
			// The same take function as in command() steps over the arguments, so an argument that
			// starts with a dash is not mistaken for a command.
			index = row->take(run, index + 1, row->needs);
		}
		return String();
	}

	namespace {

		// counts the library's Error lines during the run (the tool's own start
		// with its name: some commands log one and go on) and hands every line on
		// to the callback in place before it
		struct ErrorCounter {
			// The callback and its data as they were before the run; the destructor puts them
			// back.
			Log::Callback *callback;
			void *data;
			Run &run;
			size_t program_size;

			// The old callback is read by the member initializers, before the body replaces it;
			// the other way round it would be lost. run.program must already be set, as its length
			// is measured here.
			explicit ErrorCounter(Run &run) : callback(Log::getCallback()), data(Log::getCallbackData()), run(run), program_size(strlen(run.program)) {
				Log::setCallback(count, this);
			}
			// Also runs when an exception leaves the block in run(), so the callback never
			// outlives the object its data points to.
			~ErrorCounter() { Log::setCallback(callback, data); }

			static bool count(Log::Level level, uint64_t time, const char *str, void *data) {
				// A plain function pointer carries no object, so the counter travels through data.
				ErrorCounter *counter = static_cast<ErrorCounter*>(data);
				const char *program = counter->run.program;
				// With the program called "meshtool", a line is the tool's own if it starts with
				// those 8 characters and has a colon at position 8. An equal start means the line
				// is at least that long, so reading this position stays inside the string.
				bool own = (strncmp(str, program, counter->program_size) == 0 && str[counter->program_size] == ':');
				// Lower levels are more severe, so anything worse than Error counts too.
				if(level <= Log::Error && !own) counter->run.errors++;
				return (counter->callback) ? counter->callback(level, time, str, counter->data) : false;
			}
		};

	} // namespace

	static int run_line(Run &run) {
		// argv[0] is the program name, so the walk starts at 1. Files and commands are handled
		// strictly from left to right: a command sees only the meshes loaded before it, and the
		// first failure ends the run with 1.
		uint32_t index = 1;
		while(index < run.argc) {
			const char *argument = run.argv[index];
			if(argument[0] != '-') {
				if(!load(run, argument)) return 1;
				index++;
			} else if(!command(run, index)) {
				return 1;
			}
		}
		return 0;
	}

	int run(int argc, const char *const *argv, const Settings &settings) {
		if(argc < 2 || strcmp(argv[1], "-h") == 0) {
			// argc can be 0, in which case argv[0] is no usable name.
			print_usage((argc > 0) ? argv[0] : "meshtool");
			return 0;
		}
		Run run;
		run.program = argv[0];
		run.argc = (uint32_t)argc;
		run.argv = argv;
		run.settings = settings;
		// Declared at function level so that it outlives the commands, which use it through
		// run.async. It is only started when the caller supplies none.
		Async async;
		if(settings.async) {
			run.async = settings.async;
		} else {
			if(!async.init(0)) {
				Log::printf(Log::Error, "%s: can't init Async\n", run.program);
				// Nothing has to be restored on this path, because the log level and the callback
				// are changed further down.
				return 1;
			}
			run.async = &async;
		}
		Log::Level level = Log::getLevel();
		Log::setLevel(Log::Message);
		// Stays 1 when run_line is left by an exception.
		int ret = 1;
		{
			// Lives in its own block, so the earlier callback is back before the log level is
			// restored and the function returns.
			ErrorCounter counter(run);
			try {
				ret = run_line(run);
			} catch(const std::bad_alloc&) {
				Log::printf(Log::Error, "%s: out of memory\n", run.program);
			}
		}
		Log::setLevel(level);
		return ret;
	}

} // namespace MeshTool
