// The embedded kernels of the compute library, every (kernel, macro string)
// the classes compile: the host twins of the parameter records have the
// offsets and sizes the library compiler's module declares, glslang takes
// the same preprocessed text after a prelude, and both modules validate.
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <foundation/PelkCompiler.h>
#include <foundation/PelkShader.h>
#include <parallel/PelkBitonicSort.h>
#include <parallel/PelkPrefixScan.h>
#include <parallel/PelkRadixSort.h>

#include <NorvaneTestLog.h>

#include "../platform/TestDeviceBack.h"
#include "ParallelTest.h"

#if NORVANE_TEST_SPIRV_CROSS
	#include "../spirv/SpirvReflect.h"
#endif
#if NORVANE_TEST_SPIRV_GLSLANG
	#include "../spirv/SpirvGlslang.h"
#endif
#include "../spirv/SpirvCheck.h"

namespace {

	// a host record: its size and its fields by name
	struct Field { const char *name; uint32_t offset; };
	// The name is not compared, it only labels failures. The fields must stand in the order of the
	// shader's block, because check_record pairs them by index.
	struct Record { const char *name; uint32_t size; std::vector<Field> fields; };
	// The # makes text of the member, so the name held against the module is the C++ one: a field
	// renamed on one side alone fails wherever the module keeps names.
	#define NORVANE_FIELD(TYPE, NAME) Field { #NAME, (uint32_t)offsetof(TYPE, NAME) }

	using Scan = Pelk::PrefixScan;
	using Radix = Pelk::RadixSort;
	using Bitonic = Pelk::BitonicSort;

	// Size and offsets come from the compiler, and only the list of fields is kept by hand. A
	// field added to a host record has to be added here as well, or the member counts in
	// check_record differ.
	const Record scan_parameters = { "ScanParameters", sizeof(Scan::ScanParameters), { NORVANE_FIELD(Scan::ScanParameters, data_offset), NORVANE_FIELD(Scan::ScanParameters, update_offset), NORVANE_FIELD(Scan::ScanParameters, group), NORVANE_FIELD(Scan::ScanParameters, size) } };
	const Record scan_indirect = { "IndirectParameters", sizeof(Scan::IndirectParameters), { NORVANE_FIELD(Scan::IndirectParameters, count_offset), NORVANE_FIELD(Scan::IndirectParameters, dispatch_offset), NORVANE_FIELD(Scan::IndirectParameters, update_buffer_size), NORVANE_FIELD(Scan::IndirectParameters, scan_elements), NORVANE_FIELD(Scan::IndirectParameters, max_elements) } };
	const Record scan_clear = { "ClearParameters", sizeof(Scan::ClearParameters), { NORVANE_FIELD(Scan::ClearParameters, count_offset) } };
	const Record radix_sort = { "SortParameters", sizeof(Radix::SortParameters), { NORVANE_FIELD(Radix::SortParameters, src_keys_offset), NORVANE_FIELD(Radix::SortParameters, src_data_offset), NORVANE_FIELD(Radix::SortParameters, dest_keys_offset), NORVANE_FIELD(Radix::SortParameters, dest_data_offset), NORVANE_FIELD(Radix::SortParameters, group), NORVANE_FIELD(Radix::SortParameters, size) } };
	const Record radix_update = { "UpdateParameters", sizeof(Radix::UpdateParameters), { NORVANE_FIELD(Radix::UpdateParameters, src_keys_offset), NORVANE_FIELD(Radix::UpdateParameters, src_data_offset), NORVANE_FIELD(Radix::UpdateParameters, dest_keys_offset), NORVANE_FIELD(Radix::UpdateParameters, dest_data_offset), NORVANE_FIELD(Radix::UpdateParameters, update_offset), NORVANE_FIELD(Radix::UpdateParameters, groups), NORVANE_FIELD(Radix::UpdateParameters, group), NORVANE_FIELD(Radix::UpdateParameters, size) } };
	const Record radix_radix = { "RadixParameters", sizeof(Radix::RadixParameters), { NORVANE_FIELD(Radix::RadixParameters, radix_offset), NORVANE_FIELD(Radix::RadixParameters, radix_count) } };
	const Record radix_indirect = { "IndirectParameters", sizeof(Radix::IndirectParameter), { NORVANE_FIELD(Radix::IndirectParameter, count_offset), NORVANE_FIELD(Radix::IndirectParameter, dispatch_offset), NORVANE_FIELD(Radix::IndirectParameter, data_buffer_size), NORVANE_FIELD(Radix::IndirectParameter, scan_buffer_size), NORVANE_FIELD(Radix::IndirectParameter, update_buffer_size), NORVANE_FIELD(Radix::IndirectParameter, sort_elements), NORVANE_FIELD(Radix::IndirectParameter, update_elements), NORVANE_FIELD(Radix::IndirectParameter, max_elements) } };
	const Record radix_clear = { "ClearParameters", sizeof(Radix::ClearParameters), { NORVANE_FIELD(Radix::ClearParameters, count_offset) } };
	const Record bitonic_sort = { "SortParameters", sizeof(Bitonic::SortParameters), { NORVANE_FIELD(Bitonic::SortParameters, src_keys_offset), NORVANE_FIELD(Bitonic::SortParameters, src_data_offset), NORVANE_FIELD(Bitonic::SortParameters, dest_keys_offset), NORVANE_FIELD(Bitonic::SortParameters, dest_data_offset), NORVANE_FIELD(Bitonic::SortParameters, group), NORVANE_FIELD(Bitonic::SortParameters, size) } };
	const Record bitonic_merge = { "MergeParameters", sizeof(Bitonic::MergeParameters), { NORVANE_FIELD(Bitonic::MergeParameters, src_keys_offset), NORVANE_FIELD(Bitonic::MergeParameters, src_data_offset), NORVANE_FIELD(Bitonic::MergeParameters, dest_keys_offset), NORVANE_FIELD(Bitonic::MergeParameters, dest_data_offset), NORVANE_FIELD(Bitonic::MergeParameters, offset), NORVANE_FIELD(Bitonic::MergeParameters, stride), NORVANE_FIELD(Bitonic::MergeParameters, group), NORVANE_FIELD(Bitonic::MergeParameters, size) } };
	const Record bitonic_indirect = { "IndirectParameters", sizeof(Bitonic::IndirectParameter), { NORVANE_FIELD(Bitonic::IndirectParameter, count_offset), NORVANE_FIELD(Bitonic::IndirectParameter, dispatch_offset), NORVANE_FIELD(Bitonic::IndirectParameter, local_buffer_size), NORVANE_FIELD(Bitonic::IndirectParameter, sort_elements) } };
	const Record bitonic_clear = { "ClearParameters", sizeof(Bitonic::ClearParameters), { NORVANE_FIELD(Bitonic::ClearParameters, count_offset) } };

	// a kernel: its source, macros, and the record at each binding
	struct Kernel {
		const char *file;
		std::string macros;
		// Pairs of a binding number and the record expected there. The pointers refer to the
		// constants above, which live as long as the program. An empty list means that the kernel
		// is compiled and validated but no record is compared.
		std::vector<std::pair<uint32_t, const Record*>> records;
	};

	// Gives 16 kernels for each group size and mode, 64 in all, and 15 with fixed sizes, so 79
	// together. Nothing here reads the macro strings from the classes, so a string changed there
	// must be changed here too.
	std::vector<Kernel> kernels() {
		std::vector<Kernel> ret;
		const char *scan = "PelkPrefixScan.glsl", *radix = "PelkRadixSort.glsl", *bitonic = "PelkBitonicSort.glsl";
		const char *modes[2] = { "MODE_SINGLE=1", "MODE_MULTIPLE=1" };
		const char *variants[2] = { "KERNEL_SORT=1", "KERNEL_ORDER=1" };
		// one width on the subgroup path (lavapipe's 8), one on the shared-memory path
		for(uint32_t g : { 64u, 256u }) {
			// The scan's first string becomes "LOCAL_SHADER=1; GROUP_SIZE=64u; SUBGROUP_SIZE=8u;
			// MODE_SINGLE=1". Only the local and global kernels of the scan and the radix sort
			// take this part; the others leave SUBGROUP_SIZE out.
			std::string group = "GROUP_SIZE=" + std::to_string(g) + "u; SUBGROUP_SIZE=8u; ";
			for(uint32_t mode = 0; mode < 2; mode++) {
				for(const char *kernel : { "LOCAL_SHADER=1; ", "GLOBAL_SHADER=1; " }) ret.push_back({ scan, kernel + group + modes[mode], { { 0, &scan_parameters } } });
				ret.push_back({ scan, "UPDATE_SHADER=1; GROUP_SIZE=" + std::to_string(g) + "u; " + modes[mode], { { 0, &scan_parameters } } });
				for(uint32_t variant = 0; variant < 2; variant++) {
					for(const char *kernel : { "LOCAL_SHADER=1; ", "GLOBAL_SHADER=1; " }) ret.push_back({ radix, kernel + group + modes[mode] + "; " + variants[variant], { { 0, &radix_radix }, { 1, &radix_sort } } });
					// The std::string is needed: kernel and a literal are both character pointers,
					// which + cannot join.
					for(const char *kernel : { "LOCAL_SHADER=1; ", "GLOBAL_SHADER=1; " }) ret.push_back({ bitonic, kernel + std::string("GROUP_SIZE=") + std::to_string(g) + "u; " + modes[mode] + "; " + variants[variant], { { 0, &bitonic_sort } } });
				}
				// These two and the merge kernels below take no variant macro, so they stand
				// outside the variant loop and are listed once per mode.
				for(const char *kernel : { "OFFSET_SHADER=1; ", "REORDER_SHADER=1; " }) ret.push_back({ radix, kernel + std::string("GROUP_SIZE=") + std::to_string(g) + "u; " + modes[mode], { { 0, &radix_radix }, { 1, &radix_update } } });
				for(const char *kernel : { "LOCAL_MERGE_SHADER=1; ", "FINAL_MERGE_SHADER=1; ", "GLOBAL_MERGE_SHADER=1; " }) ret.push_back({ bitonic, kernel + std::string("GROUP_SIZE=") + std::to_string(g) + "u; " + modes[mode], { { 0, &bitonic_merge } } });
			}
		}
		// The remaining kernels have neither mode nor variant and one fixed group size each, so
		// they stay out of the loops.
		ret.push_back({ scan, "SINGLE_SHADER=1; GROUP_SIZE=1u", { { 0, &scan_indirect } } });
		// No parameter block here, hence the empty list; the count form on the next line has one,
		// for count_offset.
		ret.push_back({ scan, "CLEAR_SHADER=1; GROUP_SIZE=4u; NUM_INDIRECTS=3u", {} });
		ret.push_back({ scan, "CLEAR_COUNT_SHADER=1; GROUP_SIZE=4u; NUM_INDIRECTS=3u", { { 0, &scan_clear } } });
		ret.push_back({ scan, "MULTIPLE_SHADER=1; GROUP_SIZE=64u", { { 0, &scan_indirect } } });
		ret.push_back({ scan, "MULTIPLE_COUNT_SHADER=1; GROUP_SIZE=64u", { { 0, &scan_indirect } } });
		ret.push_back({ radix, "SINGLE_SHADER=1; GROUP_SIZE=1u;", { { 0, &radix_indirect } } });
		ret.push_back({ radix, "CLEAR_SHADER=1; GROUP_SIZE=4u; NUM_INDIRECTS=4u", {} });
		ret.push_back({ radix, "CLEAR_COUNT_SHADER=1; GROUP_SIZE=4u; NUM_INDIRECTS=4u", { { 0, &radix_clear } } });
		ret.push_back({ radix, "MULTIPLE_SHADER=1; GROUP_SIZE=64u", { { 0, &radix_indirect } } });
		ret.push_back({ radix, "MULTIPLE_COUNT_SHADER=1; GROUP_SIZE=64u", { { 0, &radix_indirect } } });
		ret.push_back({ bitonic, "SINGLE_SHADER=1; GROUP_SIZE=1u;", { { 0, &bitonic_indirect } } });
		ret.push_back({ bitonic, "CLEAR_SHADER=1; GROUP_SIZE=1u", {} });
		ret.push_back({ bitonic, "CLEAR_COUNT_SHADER=1; GROUP_SIZE=1u", { { 0, &bitonic_clear } } });
		ret.push_back({ bitonic, "MULTIPLE_SHADER=1; GROUP_SIZE=64u", { { 0, &bitonic_indirect } } });
		ret.push_back({ bitonic, "MULTIPLE_COUNT_SHADER=1; GROUP_SIZE=64u", { { 0, &bitonic_indirect } } });
		return ret;
	}

	// Looks below NORVANE_SOURCE_DIR, or below the working directory when that is unset. A file
	// that cannot be opened gives an empty string and no message, and it is left to library_module
	// to report the failure.
	std::string read_source(const char *file) {
		const char *root = getenv("NORVANE_SOURCE_DIR");
		std::ifstream stream(std::string(root ? root : ".") + "/Pelk/source/parallel/" + file);
		std::stringstream text;
		text << stream.rdbuf();
		return text.str();
	}

	// the library compiler's module of the kernel, empty on failure
	std::vector<uint32_t> library_module(const char *file, const std::string &macros, Pelk::String *text = nullptr) {
		std::string src = read_source(file);
		Pelk::String preprocessed = Pelk::Shader::preprocessor(src.c_str(), Pelk::String(macros.c_str()));
		// Handed out before the compile, so that peer_module can be given exactly the text the
		// library compiler gets.
		if(text) *text = preprocessed;
		Pelk::Compiler compiler;
		uint32_t offset = 0;
		// Made before the compile, so that the compiler's error lines are at hand for the failure
		// message.
		NorvaneTest::LogLines log;
		if(preprocessed.size() == 0 || !compiler.compileGLSL(Pelk::ShaderType::TypeCompute, preprocessed.get(), nullptr, offset)) {
			// The ASSERT macros need a function returning void, so this one records the failure
			// and returns an empty module, which the callers assert on.
			ADD_FAILURE() << log.text();
			return {};
		}
		return std::vector<uint32_t>(compiler.getWords().get(), compiler.getWords().get() + compiler.getWords().size());
	}

#if NORVANE_TEST_SPIRV_GLSLANG
	// glslang's module (SPIR-V 1.3, Vulkan 1.1) of the same preprocessed text: the library compiler's extensions spelled out after the version line
	std::vector<uint32_t> peer_module(const Pelk::String &text, std::string *error) {
		std::string peer = text.get();
		// Finds the end of the #version line, since GLSL allows only comments and white space
		// before it and the additions must follow. Without such a line the search ends in npos and
		// the caller gets an empty module.
		size_t line = peer.find('\n', peer.find("#version"));
		if(line == std::string::npos) return {};
		// Four lines go in, so each later line of peer lies four below its place in text. Adding
		// 0xffffffff wraps modulo 2^32 and so takes one away: 5 becomes 4.
		peer.insert(line + 1,
			"#extension GL_KHR_shader_subgroup_arithmetic : enable\n"
			"#extension GL_EXT_control_flow_attributes : enable\n"
			"#define atomicIncrement(x) atomicAdd(x, 1u)\n"
			"#define atomicDecrement(x) atomicAdd(x, 0xffffffffu)\n");
		// These attributes are hints about control flow, so the results do not depend on them.
		// Each pass erases one and searches again until none is left.
		for(const char *attribute : { "[[branch]]", "[[loop]]" }) {
			for(size_t at = peer.find(attribute); at != std::string::npos; at = peer.find(attribute)) peer.erase(at, strlen(attribute));
		}
		return SpirvGlslang::compileVulkan11(Pelk::ShaderType::TypeCompute, peer, error);
	}
#endif

#if NORVANE_TEST_SPIRV_CROSS
	// the record's fields at the binding: a block of one structure (or an array of them), else the block's members
	void check_record(const SpirvReflect::Module &module, uint32_t binding, const Record &record) {
		const SpirvReflect::Resource *resource = module.find(0, binding);
		ASSERT_NE(resource, nullptr) << "binding " << binding;
		const SpirvReflect::Member *fields = &resource->type;
		uint32_t size = resource->size;
		// A block that holds just one structure is entered, and that structure's members are
		// compared. For an array the stride of one element is taken as the size, tail padding
		// included, so the array's length does not matter. Otherwise the block's own members and
		// size are used.
		if(fields->members.size() == 1 && fields->members[0].base == SpirvReflect::BaseStruct) {
			const SpirvReflect::Member &member = fields->members[0];
			size = (member.arrays.empty()) ? member.size : member.array_stride;
			fields = &member;
		}
		EXPECT_EQ(size, record.size) << record.name;
		// Fatal, unlike the size check before it, because the loop indexes both lists with the
		// same i. The size check lets a wrong size and wrong offsets show up in one run.
		ASSERT_EQ(fields->members.size(), record.fields.size()) << record.name;
		for(size_t i = 0; i < record.fields.size(); i++) {
			// the library compiler names the members of blocks, not those of structures
			if(fields->members[i].name.compare(0, 1, "_") != 0) { EXPECT_EQ(fields->members[i].name, record.fields[i].name) << record.name; }
			EXPECT_EQ(fields->members[i].offset, record.fields[i].offset) << record.name << "." << record.fields[i].name;
		}
	}
#endif

	// The two compilers' modules are not compared with each other: each is held against the same
	// host records. Checks whose tool is not built in drop out, while the library's own compile is
	// tested in every build.
	TEST(ParallelKernels, RecordsAndPeers) {
		std::string error;
		for(const Kernel &kernel : kernels()) {
			SCOPED_TRACE(std::string(kernel.file) + ": " + kernel.macros);
			Pelk::String text;
			std::vector<uint32_t> words = library_module(kernel.file, kernel.macros, &text);
			// Ends the whole test, so the kernels after one that does not compile are not tried. A
			// mismatch inside check_record leaves that function only, and the loop goes on.
			ASSERT_FALSE(words.empty());
#if NORVANE_TEST_SPIRV_TOOLS
			std::string message;
			EXPECT_TRUE(NorvaneTest::spirvCheck(words.data(), words.size(), &message)) << message;
#endif
#if NORVANE_TEST_SPIRV_CROSS
			SpirvReflect::Module module;
			ASSERT_TRUE(SpirvReflect::reflect(words.data(), words.size(), module, &error)) << error;
			for(const auto &[binding, record] : kernel.records) check_record(module, binding, *record);
#endif
#if NORVANE_TEST_SPIRV_GLSLANG
			// Has to stay above the Module that is declared further down under the name
			// peer_module, which hides the function from there on.
			std::vector<uint32_t> peer_words = peer_module(text, &error);
			ASSERT_FALSE(peer_words.empty()) << error;
	#if NORVANE_TEST_SPIRV_TOOLS
			EXPECT_TRUE(NorvaneTest::spirvCheck(peer_words.data(), peer_words.size(), &message)) << message;
	#endif
	#if NORVANE_TEST_SPIRV_CROSS
			// glslang names the structures' members: the fields come in the host's order
			SpirvReflect::Module peer_module;
			ASSERT_TRUE(SpirvReflect::reflect(peer_words.data(), peer_words.size(), peer_module, &error)) << error;
			for(const auto &[binding, record] : kernel.records) check_record(peer_module, binding, *record);
	#endif
#endif
		}
	}

#if NORVANE_TEST_SPIRV_GLSLANG
	// both modules of a scan and of a radix sort kernel run on one small input: the same words
	class ParallelKernelsRun : public NorvaneTest::DeviceBackTest { };

	TEST_P(ParallelKernelsRun, SameBuffers) {
		if(onTest()) { GTEST_SKIP() << "results need a GPU"; }
		// Here uniforms is the number of uniform blocks, and uniform holds their words laid end to
		// end.
		struct Case { const char *file; std::string macros; uint32_t uniforms; std::vector<uint32_t> uniform; };
		// The scan's four words are ScanParameters with size 250 and the rest 0. The radix case
		// starts with radix_offset 0 and radix_count 32, followed by SortParameters with
		// src_data_offset 64 and size 250.
		const std::vector<Case> cases = {
			{ "PelkPrefixScan.glsl", "LOCAL_SHADER=1; GROUP_SIZE=64u; SUBGROUP_SIZE=8u; MODE_SINGLE=1", 1, { 0, 0, 0, 250 } },
			{ "PelkRadixSort.glsl", "LOCAL_SHADER=1; GROUP_SIZE=64u; SUBGROUP_SIZE=8u; MODE_SINGLE=1; KERNEL_SORT=1", 2, { 0, 32, 0, 64, 0, 0, 0, 250 } },
		};
		// The fixed seed gives the same 512 words in every run; both cases and both modules start
		// from them.
		std::mt19937 random(8);
		std::vector<uint32_t> words(512);
		for(uint32_t &word : words) word = (uint32_t)random();
		for(const Case &test : cases) {
			SCOPED_TRACE(test.file);
			Pelk::String text;
			std::vector<uint32_t> modules[2] = { library_module(test.file, test.macros, &text), {} };
			std::string error;
			modules[1] = peer_module(text, &error);
			ASSERT_FALSE(modules[0].empty() || modules[1].empty()) << error;
			std::vector<uint32_t> results[2];
			for(uint32_t i = 0; i < 2; i++) {
				Pelk::Kernel *kernel = vulkan->createKernel(nullptr);
				kernel->setUniforms(test.uniforms).setStorages(1, Pelk::BindFlagFixed);
				Pelk::Array<uint32_t> module;
				module.append(modules[i].data(), (uint32_t)modules[i].size());
				ASSERT_TRUE(kernel->createShaderSPIRV(module) && kernel->create());
				// runFrame makes a new buffer from words on each call, so the second module does
				// not see what the first one wrote.
				results[i] = NorvaneTestParallel::runFrame(*vulkan, words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
					compute->setKernel(kernel);
					if(test.uniforms == 1) {
						compute->setUniformData(0, test.uniform.data(), 16);
					} else {
						// the radix block, then the sort record
						compute->setUniformData(0, test.uniform.data(), 8);
						// Steps over the two words of the radix block; the 24 bytes are the six
						// words of SortParameters.
						compute->setUniformData(1, test.uniform.data() + 2, 24);
					}
					compute->setStorageBuffer(0, buffer, 0, 0);
					compute->dispatch(64, 1, 1);
					// Orders the shader's writes before the copy with which runFrame reads the
					// buffer back.
					compute->barrier(buffer);
				});
				// Deleted only after runFrame, which waits in finish() before it returns, so the
				// device is done with the kernel.
				delete kernel;
			}
			EXPECT_EQ(results[0], results[1]);
			// Two modules that wrote nothing would also give equal results; this check rules that
			// out.
			EXPECT_NE(results[0], words);
		}
	}

	// Kept inside the guard because the fixture exists only when glslang is built in.
	INSTANTIATE_TEST_SUITE_P(Back, ParallelKernelsRun, NorvaneTest::deviceBacks(), NorvaneTest::deviceBackName);
#endif

} // namespace
