// State of one meshtool run, its command table and the helpers the commands
// share.
#pragma once

#include <atomic>

#include <core/NorvaneArray.h>
#include <core/NorvaneLog.h>
#include <core/NorvaneString.h>
#include <core/NorvaneTime.h>
#include <math/NorvaneMatrix.h>

#include "MeshTool.h"

namespace MeshTool {

	using namespace Norvane;

	/// Option words, matched by word_is(); the first twenty are the predicates
	/// several commands share, the rest belong to one command each.
	enum Word : uint32_t {
		WordNode = 0,
		WordGeometry,
		WordMaterial,
		WordAnimation,
		WordBound,
		WordJoint,
		WordAttachment,
		WordEmbed,
		Word32Bit,
		WordBasis,
		WordNormal,
		WordTangent,
		WordColor,
		WordBinormal,
		WordTexCoord,
		WordWeight,
		WordPoint,
		WordLine,
		WordTriangle,
		WordQuadrilateral,
		WordAll,
		WordTransform,
		WordAttribute,
		WordOrder,
		WordIndices,
		WordWinding,
		WordTextures,
		WordTexture,
		WordRoot,
		WordDiffuse,
		WordMetallic,
		WordNormalColor,
		WordPosition,
		WordTarget,
		WordTetrahedron,
		WordGroup,
		WordEdge,
		WordCrease,
		NumWords,
	};

	/// Whether str is one of the accepted forms of the word.
	bool word_is(Word word, const char *str);
	/// The accepted forms (up to three, null after the last).
	const char *const *word_forms(Word word);

	struct Run {
		const char *program = nullptr;
		uint32_t argc = 0;
		const char *const *argv = nullptr;

		Settings settings;
		Async *async = nullptr;

		// the meshes and their names as typed, in load order
		Array<Mesh> meshes;
		Array<String> names;

		// put around every name that -e writes, until -end
		String prefix;
		String postfix;

		// the library's Error lines logged during the run by any thread: a
		// step that adds one has failed, whatever it returned
		std::atomic<uint32_t> errors = 0;
	};

	/// One command on the line: the word without its dashes and its arguments,
	/// argv[first] to argv[end - 1].
	struct Call {
		const char *word;
		uint32_t first;
		uint32_t end;
	};

	struct Command {
		const char *word;
		const char *aliases[4];
		/// arguments that must follow for the word to be recognised
		uint32_t needs;
		/// false for the rows before the loaded-mesh check
		bool mesh;
		/// index past the arguments and option words the command takes from first on
		uint32_t (*take)(const Run &run, uint32_t first, uint32_t needs);
		/// null: the command is not available in this build; false ends the run
		bool (*handler)(Run &run, const Call &call);
	};

	/// Rows in dispatch order.
	extern const Command commands[];
	extern const uint32_t num_commands;

	/// The timing line of a command on one mesh: the base name right-aligned
	/// to column 48, the message and the time since begin.
	void print_verbose(const String &name, const char *message, uint64_t begin);
	/// The base name right-aligned to column 48 ("null" for an empty name).
	String get_aligned_name(const String &name);

	/// Whether a file named on the command line may be read: a regular file
	/// or one the application's source hooks know (a device or pipe would
	/// never end); else an Error line.
	bool check_input(const Run &run, const char *name);

	/// Whether the argument counts as a number for optional numeric arguments.
	bool is_number(const char *str);
	/// A numeric argument read whole and finite; else the invalid argument
	/// line is logged and false returned.
	bool read_f32(const Run &run, const Call &call, uint32_t index, float &value);
	bool read_u32(const Run &run, const Call &call, uint32_t index, uint32_t &value);

	/// The file the first output command after argv[index] writes mesh index
	/// to (-o for the first mesh, -e with the prefix and postfix then in
	/// force); empty when none follows before -end.
	String find_output(const Run &run, uint32_t index, uint32_t mesh);

	/// Whether the operation on mesh index left a usable result; logs the
	/// "can't" line when it did not.
	bool check_result(const Run &run, const Call &call, uint32_t index, bool ret, const Mesh &src, const Mesh &dest);

	// handlers of the commands built in other units
	bool command_info(Run &run, const Call &call);
	bool command_optimize(Run &run, const Call &call);
	bool command_reduce(Run &run, const Call &call);
	bool command_graph(Run &run, const Call &call);
	bool command_subdiv(Run &run, const Call &call);
	bool command_solid(Run &run, const Call &call);

	bool command_basis(Run &run, const Call &call);
	bool command_create(Run &run, const Call &call);
	bool command_convert(Run &run, const Call &call);
	bool command_pack(Run &run, const Call &call);
	bool command_unpack(Run &run, const Call &call);
	bool command_point(Run &run, const Call &call);
	bool command_line(Run &run, const Call &call);
	bool command_triangle(Run &run, const Call &call);
	bool command_quadrilateral(Run &run, const Call &call);
	bool command_remove(Run &run, const Call &call);
	bool command_merge(Run &run, const Call &call);
	bool command_combine(Run &run, const Call &call);
	bool command_geometry(Run &run, const Call &call);
	bool command_name(Run &run, const Call &call);
	bool command_nname(Run &run, const Call &call);
	bool command_gname(Run &run, const Call &call);
	bool command_aname(Run &run, const Call &call);
	bool command_atname(Run &run, const Call &call);
	/// translate, rotate, scale and s, with or without their "n" forms
	bool command_transform(Run &run, const Call &call);
	bool command_center(Run &run, const Call &call);
	bool command_mbound(Run &run, const Call &call);
	bool command_bs(Run &run, const Call &call);
	bool command_embed(Run &run, const Call &call);
	/// The texture files the materials name, found beside the model file,
	/// as the parameters' bytes: a save with FlagEmbed then carries them
	/// wherever it goes.
	void embed_files(Mesh &mesh, const String &model);
	/// the optimize word textures, with the page size
	bool optimize_textures(Run &run, const Call &call, uint32_t size);

	// height-map meshes and source-code export
	bool command_height(Run &run, const Call &call);
	bool command_cpp(Run &run, const Call &call);

	/// the double matrix in single precision
	Matrix4x3f to_matrix4x3f(const Matrix4x3d &m);

	uint32_t take_info(const Run &run, uint32_t first, uint32_t needs);
	uint32_t take_optimize(const Run &run, uint32_t first, uint32_t needs);

	/// The summary line of one mesh.
	void print_info(const Mesh &mesh, const String &name);

} // namespace MeshTool
