// -optimize and the processing commands that replace every loaded mesh by the
// result of a mesh processing operation.
#include <core/NorvaneFunction.h>
#include <geometry/NorvaneMeshGraph.h>
#include <geometry/NorvaneMeshReduce.h>
#include <geometry/NorvaneMeshRefine.h>
#include <geometry/NorvaneMeshSolid.h>

#include "MeshToolRun.h"

namespace MeshTool {

	// optimize words, the number some of them take, and their work on one mesh
	enum Optimize : uint32_t {
		// These values index optimize_words, so the rows there must keep the same order as the
		// entries here.
		OptimizeGeometry = 0,
		OptimizeAttribute,
		OptimizeMaterial,
		OptimizeOrder,
		OptimizeIndices,
		OptimizeWinding,
		OptimizeTextures,
		NumOptimizes,
	};

	struct OptimizeWord {
		Word word;
		// True if the word may be followed by a number; the number is optional.
		bool number;
	};

	static const OptimizeWord optimize_words[NumOptimizes] = {
		{ WordGeometry, true },
		{ WordAttribute, false },
		{ WordMaterial, false },
		{ WordOrder, false },
		{ WordIndices, false },
		{ WordWinding, true },
		{ WordTextures, true },
	};

	static uint32_t find_optimize(const char *str) {
		for(uint32_t i = 0; i < NumOptimizes; i++) {
			if(word_is(optimize_words[i].word, str)) return i;
		}
		return Maxu32;
	}

	// Returns the index of the first argument that does not belong to the command. For "geometry
	// 0.01 order x" that is first + 3, the place of x. command_optimize looks up its words without
	// testing for Maxu32, so it needs a range holding only arguments accepted in this way.
	uint32_t take_optimize(const Run &run, uint32_t first, uint32_t) {
		uint32_t index = first;
		while(index < run.argc) {
			uint32_t word = find_optimize(run.argv[index++]);
			// The index has already moved past the unknown word, so it is set back by one to leave
			// that word unconsumed.
			if(word == Maxu32) return index - 1;
			if(optimize_words[word].number && index < run.argc && is_number(run.argv[index])) index++;
		}
		return index;
	}

	// one optimize word on every mesh; false ends the run
	static bool optimize(Run &run, const Call &call, uint32_t word, uint32_t number) {
		// number is the position of an argument, not its value, and Maxu32 means none was given.
		// Then threshold and value keep these defaults.
		float threshold = 0.001f;
		uint32_t value = 0;
		if(number != Maxu32) {
			if(word == OptimizeGeometry && !read_f32(run, call, number, threshold)) return false;
			if(word != OptimizeGeometry && !read_u32(run, call, number, value)) return false;
		}
		// Textures are handled for the whole run in one call, so they leave before the loop and
		// have no case in the switch. The default of 2048 applies only when the number is absent;
		// an explicit 0 is passed on.
		if(word == OptimizeTextures) return optimize_textures(run, call, (number != Maxu32) ? value : 2048);
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			Mesh &mesh = run.meshes[i];
			uint64_t begin = Time::current();
			bool ret = true;
			String message;
			switch(word) {
				case OptimizeGeometry: {
					uint32_t before = mesh.getNumGeometries();
					mesh.optimizeGeometries(threshold, 16);
					message = String::format("optimize geometries (%u -> %u)", before, mesh.getNumGeometries());
					// Losing every geometry is a failure, but a mesh that had none to begin with
					// passes: 5 -> 0 fails and 0 -> 0 does not.
					ret = (mesh.getNumGeometries() > 0 || before == 0);
					break;
				}
				case OptimizeAttribute: {
					uint64_t before = mesh.getMemory();
					ret = mesh.optimizeAttributes(run.async);
					message = String::format("optimize attributes (%s -> %s)", String::fromBytes(before, 2).get(), String::fromBytes(mesh.getMemory(), 2).get());
					break;
				}
				case OptimizeMaterial:
					mesh.optimizeMaterials();
					message = "optimize materials";
					break;
				case OptimizeOrder:
					ret = mesh.optimizeOrder();
					message = "optimize order";
					break;
				case OptimizeIndices:
					ret = mesh.optimizeIndices(32, false, run.async);
					message = "optimize indices";
					break;
				case OptimizeWinding:
					// false only says nothing was flipped
					mesh.optimizeWinding(value != 0);
					message = "optimize winding";
					break;
			}
			if(!ret) {
				Log::printf(Log::Error, "%s: can't %s \"%s\" mesh\n", run.program, call.word, run.names[i].get());
				return false;
			}
			print_verbose(run.names[i], message.get(), begin);
		}
		return true;
	}

	bool command_optimize(Run &run, const Call &call) {
		uint32_t index = call.first;
		while(index < call.end) {
			uint32_t word = find_optimize(run.argv[index++]);
			uint32_t number = Maxu32;
			// This must consume numbers by the same rule as take_optimize, or a number would be
			// looked up as a word.
			if(optimize_words[word].number && index < call.end && is_number(run.argv[index])) number = index++;
			// One word is finished on all meshes before the next begins, so a later word works on
			// already optimized meshes.
			if(!optimize(run, call, word, number)) return false;
		}
		return true;
	}

	/*
	 */
	// the progress line of one mesh, overwriting itself until 100
	static Function<bool(uint32_t)> make_progress(const Array<String> &names, const uint32_t &index, const char *word) {
		// names and index are captured by reference, so the function must not outlive the list or
		// the caller's loop variable. It returns true at every step.
		return Function<bool(uint32_t)>([&names, &index, word](uint32_t progress) -> bool {
			Log::printf(Log::Verbose, "%s: %s %u %%   %c", get_aligned_name(names[index]).get(), word, progress, (progress == 100) ? '\n' : '\r');
			return true;
		});
	}

	bool command_subdiv(Run &run, const Call &call) {
		uint32_t steps = 0;
		if(!read_u32(run, call, call.first, steps)) return false;
		// Zero steps are raised to one, and the message below then reports the raised number.
		if(steps == 0) steps = 1;
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			Mesh &mesh = run.meshes[i];
			uint64_t begin = Time::current();
			uint64_t before = mesh.getNumGeometryPrimitives();
			// The output goes to a separate mesh, so the source is still intact when check_result
			// is given both. It is replaced only after that check passes.
			Mesh result;
			bool ret = MeshRefine::subdiv(result, mesh, steps);
			if(ret) ret = result.createBounds(true, run.async);
			if(!check_result(run, call, i, ret, mesh, result)) return false;
			mesh = result;
			// mesh already holds the result here, which is why the old primitive count was saved
			// before the operation.
			String message = String::format("subdiv %u (%s -> %s)", steps, String::fromNumber(before, 2).get(), String::fromNumber(mesh.getNumGeometryPrimitives(), 2).get());
			print_verbose(run.names[i], message.get(), begin);
		}
		return true;
	}

	bool command_reduce(Run &run, const Call &call) {
		float ratio = 0.0f, threshold = 0.0f;
		if(!read_f32(run, call, call.first, ratio)) return false;
		// The ratio is required and the threshold is optional, staying 0 when it is left out.
		if(call.end > call.first + 1 && !read_f32(run, call, call.first + 1, threshold)) return false;
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			Mesh &mesh = run.meshes[i];
			uint64_t begin = Time::current();
			uint64_t before = mesh.getNumGeometryPrimitives();
			Mesh result;
			bool ret = false;
			{
				// The inner block ends the life of the progress function right after the operation
				// that uses its address.
				Function<bool(uint32_t)> progress = make_progress(run.names, i, "reduce");
				ret = MeshReduce::collapse(result, mesh, ratio, threshold, &progress);
			}
			// Bounds are built only for a successful result, and a failure in building them is
			// reported through the same check.
			if(ret) ret = result.createBounds(true, run.async);
			if(!check_result(run, call, i, ret, mesh, result)) return false;
			mesh = result;
			String message = String::format("reduce %f %f (%s -> %s)", ratio, threshold, String::fromNumber(before, 2).get(), String::fromNumber(mesh.getNumGeometryPrimitives(), 2).get());
			print_verbose(run.names[i], message.get(), begin);
		}
		return true;
	}

	bool command_graph(Run &run, const Call &call) {
		// The defaults are replaced from the left: one argument changes only attributes, and
		// primitives stays at 384 until a second is given.
		uint32_t attributes = 576, primitives = 384;
		if(call.end > call.first && !read_u32(run, call, call.first, attributes)) return false;
		if(call.end > call.first + 1 && !read_u32(run, call, call.first + 1, primitives)) return false;
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			Mesh &mesh = run.meshes[i];
			uint64_t begin = Time::current();
			Mesh result;
			bool ret = false;
			{
				Function<bool(uint32_t)> progress = make_progress(run.names, i, "graph");
				ret = MeshGraph::create(result, mesh, attributes, primitives, &progress, run.async);
			}
			if(!check_result(run, call, i, ret, mesh, result)) return false;
			mesh = result;
			String message = String::format("graph %u %u", attributes, primitives);
			print_verbose(run.names[i], message.get(), begin);
		}
		return true;
	}

	/*
	 */
	bool command_solid(Run &run, const Call &call) {
		// Both arguments are optional and positional, so a threshold can be given only together
		// with a ratio.
		float ratio = 1.0f, threshold = 0.9f;
		if(call.end > call.first && !read_f32(run, call, call.first, ratio)) return false;
		if(call.end > call.first + 1 && !read_f32(run, call, call.first + 1, threshold)) return false;
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			Mesh &mesh = run.meshes[i];
			uint64_t begin = Time::current();
			Mesh result;
			bool ret = false;
			{
				Function<bool(uint32_t)> progress = make_progress(run.names, i, "solid");
				ret = MeshSolid::create(result, mesh, ratio, threshold, &progress);
			}
			// The first mesh that fails stops the command; meshes before it have already been
			// replaced by their results.
			if(!check_result(run, call, i, ret, mesh, result)) return false;
			mesh = result;
			print_verbose(run.names[i], "solid", begin);
		}
		return true;
	}

} // namespace MeshTool
