// The saved records of kernels, pipelines and traversals, which key the
// back ends' pipeline caches: decoded field by field by an independent
// script, locked byte for byte by golden files, and written on through a
// stream that refuses bytes.
#include <map>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include <NorvaneTest.h>
#include <TempDirectory.h>
#include <core/PelkBlob.h>

#include "TestDevice.h"

namespace {

	using NorvaneTest::TestKernel;
	using NorvaneTest::TestPipeline;
	using NorvaneTest::TestTraversal;
	using Pelk::Pipeline;
	using Pelk::Shader;

	using Fields = std::map<std::string, std::string>;

	// The bytes are copied out of the blob because the blob is gone once this returns. A failed
	// save is only recorded as a test failure, so the caller still receives whatever was written.
	template <class Object> std::vector<uint8_t> save(const Object &object) {
		Pelk::Blob blob;
		EXPECT_TRUE(object.saveState(blob));
		return std::vector<uint8_t>(blob.getData(), blob.getData() + blob.getSize());
	}

	/// The fields the decoding script reads from the record.
	Fields decode(const char *kind, const std::vector<uint8_t> &record) {
		// The record goes to the script through a file, and the Directory object stays in scope
		// until the script's output has been read. Repeated field names would keep the last value.
		Fields ret;
		TempDirectory::Directory directory;
		std::string path = directory.write("record.bin", record);
		// Starting from -1 means that a command which leaves the status untouched can't pass for a
		// successful run.
		int status = -1;
		std::string output = NorvaneTest::commandOutput(std::string("/usr/bin/python3 ") + NorvaneTest::sourcePath("tests/platform/state_records.py") + " " + kind + " " + path, &status);
		EXPECT_EQ(status, 0) << output;
		std::istringstream lines(output);
		std::string line;
		while(std::getline(lines, line)) {
			// Only the first space separates name from value, so "group_size 64 2 1" becomes
			// "group_size" with "64 2 1". A line without a space is dropped, and expectFields()
			// then reports the name as absent if it was expected.
			size_t space = line.find(' ');
			if(space != std::string::npos) ret[line.substr(0, space)] = line.substr(space + 1);
		}
		return ret;
	}

	/// The fields not listed are zero, or all zero for arrays.
	void expectFields(const Fields &fields, const Fields &expected) {
		// Compares in both directions. This loop visits what the script printed, so a field
		// missing from the expected list must still be zero, which makes an unexpected non-zero
		// default show up by name.
		for(const auto &[name, value] : fields) {
			auto it = expected.find(name);
			if(it != expected.end()) {
				EXPECT_EQ(value, it->second) << name;
			} else {
				// Zeros, spaces and dots are skipped, so "0", "0 0 0" and "0.0" count as zero
				// while "0 1" fails.
				EXPECT_EQ(value.find_first_not_of("0 ."), std::string::npos) << name << " = " << value;
			}
		}
		// An expected name the script didn't print is invisible to the loop above and is caught
		// here.
		for(const auto &[name, value] : expected) EXPECT_TRUE(fields.count(name)) << name;
	}

	// zeros(3) gives "0 0 0", without a trailing space, and zeros(0) gives an empty string.
	// Callers that append it to leading entries insert the separating space themselves.
	std::string zeros(uint32_t num) {
		std::string ret;
		for(uint32_t i = 0; i < num; i++) ret += (i) ? " 0" : "0";
		return ret;
	}
	/// "value" num times from index, zero elsewhere in an array of size.
	std::string run(uint32_t size, uint32_t index, uint32_t num, const char *value) {
		// For example, run(8, 0, 1, "64") gives "64 0 0 0 0 0 0 0". The size has to match the
		// array length in the record, since the strings are compared whole.
		std::string ret;
		for(uint32_t i = 0; i < size; i++) {
			if(i) ret += " ";
			ret += (i >= index && i < index + num) ? value : "0";
		}
		return ret;
	}

	// configured objects of the golden files
	void configure(TestKernel &kernel) {
		// The array call covers two samplers and is saved as the entries "2 1": each entry holds
		// how many samplers of the array remain from there on.
		kernel.setSamplers(2).setSamplerArray(0, 2, true).setSamplerOffset(3);
		kernel.addStorage(Pelk::BindFlagRead);
		kernel.addStorage(Pelk::BindFlagFixed);
		kernel.setUniforms(1, Pelk::BindFlagFixed).setTracings(1).setTexels(2).setTexelOffset(9);
		kernel.addTable(Pelk::TableTypeStorage, 1024, Pelk::BindFlagRead);
		// 65537 is one more than 16 bits hold. The record keeps the low 16 bits, so
		// ConfiguredObjects expects "64 2 1".
		kernel.setGroupSize(64, 2, 65537);
	}
	void configure(TestPipeline &pipeline) {
		pipeline.addSampler(Shader::MaskFragment);
		pipeline.setTextureMasks(0, 3, Shader::MaskFragment, true).setTextureOffset(1);
		pipeline.addUniform(Shader::MaskVertex, Pelk::BindFlagFixed);
		pipeline.addTable(Pelk::TableTypeTexture, 64, Shader::MaskFragment);
		// Position and normal share buffer 0: each is three 4-byte floats, so the normal starts at
		// byte 12 and the stride is 24. The color comes from buffer 1 and is the one attribute
		// with a non-zero last number.
		pipeline.addAttribute(Pipeline::AttributePosition, Pelk::FormatRGBf32, 0, 0, 24);
		pipeline.addAttribute(Pipeline::AttributeNormal, Pelk::FormatRGBf32, 0, 12, 24);
		pipeline.addAttribute(Pipeline::AttributeColor, Pelk::FormatRGBAu8n, 1, 0, 4, 1);
		// 1.5 and -2.0 are exact in binary floating point, so the script's text for them can be
		// compared literally.
		pipeline.setPrimitive(Pipeline::PrimitiveTriangleStrip).setCullMode(Pipeline::CullModeBack).setDepthBias(1.5f, -2.0f);
		pipeline.setMultisample(4).setSampleMask(0x0f).setAlphaToCoverage(true);
		// The two targets are made to differ on purpose: blending is set on target 1 only and the
		// reduced color mask on target 0 only. An entry saved under the wrong index would then
		// change the decoded values.
		pipeline.setColorFormat(Pelk::FormatRGBAu8n, 2).setBlend(1, Pipeline::BlendOpAdd, Pipeline::BlendFuncSrcAlpha, Pipeline::BlendFuncInvSrcAlpha);
		pipeline.setColorMask(0, Pipeline::ColorMaskRGB).setNumViewports(2).setNumClipDistances(1);
		pipeline.setDepthFormat(Pelk::FormatDf32).setDepthFunc(Pipeline::DepthFuncLessEqual);
		// The mask reaches both faces, while the function and operation are set for the front
		// alone. Hence the expected "255 0 0 0 0" for the back and "255 3 0 0 2" for the front.
		pipeline.setStencilMask(0xff).setStencilFrontFunc(Pipeline::StencilFuncEqual, Pipeline::StencilOpReplace);
	}
	void configure(TestTraversal &traversal) {
		traversal.addTracing(Shader::MaskRayGen);
		traversal.addStorage(Shader::MaskClosest, Pelk::BindFlagRead);
		traversal.addSurface(Shader::MaskRayGen);
		// The depth is saved in two bytes, so 70000 is recorded as 70000 - 65536 = 4464.
		traversal.setRecursionDepth(70000);
	}

	TEST(StateRecords, NewObjects) {
		if(access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
		TestKernel kernel;
		std::vector<uint8_t> record = save(kernel);
		EXPECT_EQ(record, std::vector<uint8_t>(374, 0));
		expectFields(decode("kernel", record), { { "size", "374" } });

		TestTraversal traversal;
		record = save(traversal);
		// The size has to be right before going on, because the next line builds iterators 912
		// bytes into the record. Those bytes are zero and the last two hold the recursion depth of
		// 1.
		ASSERT_EQ(record.size(), 914u);
		EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 912), std::vector<uint8_t>(912, 0));
		expectFields(decode("traversal", record), { { "size", "914" }, { "recursion_depth", "1" } });

		TestPipeline pipeline;
		record = save(pipeline);
		// Unlike the other two kinds, a new pipeline has several non-zero defaults. They are
		// listed here and expectFields() holds the remaining fields to zero.
		expectFields(decode("pipeline", record), {
			{ "size", "955" }, { "primitive", "6" }, { "fill_mode", "1" }, { "multisample", "1" }, { "depth_clip", "1" },
			{ "multisample_raster", "1" }, { "num_viewports", "1" }, { "depth_mask", "2" },
		});
	}

	TEST(StateRecords, ConfiguredObjects) {
		if(access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
		TestKernel kernel;
		configure(kernel);
		expectFields(decode("kernel", save(kernel)), {
			{ "size", "374" }, { "num_samplers", "2" }, { "sampler_offset", "3" }, { "sampler_arrays", "2 1" + zeros(14).insert(0, " ") },
			{ "num_storages", "2" }, { "storage_flags", "2 1" + zeros(30).insert(0, " ") }, { "num_uniforms", "1" }, { "uniform_flags", run(16, 0, 1, "1") },
			{ "num_tracings", "1" }, { "num_texels", "2" }, { "texel_offset", "9" }, { "num_tables", "1" },
			{ "table_types", run(8, 0, 1, "1") }, { "table_sizes", run(8, 0, 1, "1024") }, { "table_flags", run(8, 0, 1, "2") },
			{ "group_size", "64 2 1" },
		});

		TestPipeline pipeline;
		configure(pipeline);
		// The record carries the low byte of a format. Taking it from the enum keeps these
		// expectations right if the format numbers move, while the golden files would still
		// notice.
		std::string rgbf32 = std::to_string(Pelk::FormatRGBf32 & 0xff), rgbau8n = std::to_string(Pelk::FormatRGBAu8n & 0xff);
		// A pipeline record grows with its contents: 955 bytes when new, 6 for each attribute and
		// 8 for each color target, here 955 + 18 + 16 = 989.
		expectFields(decode("pipeline", save(pipeline)), {
			{ "size", std::to_string(955 + 6 * 3 + 8 * 2) }, { "num_samplers", "1" }, { "sampler_masks", run(16, 0, 1, "32") },
			{ "num_textures", "3" }, { "texture_offset", "1" }, { "texture_masks", run(32, 0, 3, "32") }, { "texture_arrays", "3 2 1" + zeros(29).insert(0, " ") },
			{ "num_uniforms", "1" }, { "uniform_masks", run(16, 0, 1, "2") }, { "uniform_flags", run(16, 0, 1, "1") },
			{ "num_tables", "1" }, { "table_sizes", run(8, 0, 1, "64") }, { "table_masks", run(8, 0, 1, "32") },
			{ "num_attributes", "3" }, { "attribute0", "0 " + rgbf32 + " 0 0 24 0" }, { "attribute1", "2 " + rgbf32 + " 0 12 24 0" }, { "attribute2", "8 " + rgbau8n + " 1 0 4 1" },
			{ "primitive", "8" }, { "fill_mode", "1" }, { "cull_mode", "1" }, { "depth_bias", "1.5" }, { "depth_slope", "-2.0" },
			{ "multisample", "4" }, { "sample_mask", "15" }, { "depth_clip", "1" }, { "alpha_to_coverage", "1" }, { "multisample_raster", "1" },
			{ "num_targets", "2" }, { "target0", "7 " + rgbau8n + " 0 0 0 0 0 0" }, { "target1", "15 " + rgbau8n + " 0 0 4 4 12 12" },
			{ "num_viewports", "2" }, { "num_clip_distances", "1" }, { "depth_mask", "2" }, { "depth_format", std::to_string(Pelk::FormatDf32 & 0xff) }, { "depth_func", "7" },
			{ "stencil_back", "255 0 0 0 0" }, { "stencil_front", "255 3 0 0 2" },
		});

		TestTraversal traversal;
		configure(traversal);
		expectFields(decode("traversal", save(traversal)), {
			{ "size", "914" }, { "num_tracings", "1" }, { "tracing_masks", run(8, 0, 1, "512") }, { "num_storages", "1" },
			{ "storage_masks", run(32, 0, 1, "2048") }, { "storage_flags", run(32, 0, 1, "2") }, { "num_surfaces", "1" }, { "surface_masks", run(16, 0, 1, "512") },
			{ "recursion_depth", "4464" },
		});
	}

	// a change of these bytes changes every pipeline-cache key: update the files only on purpose
	TEST(StateRecords, Golden) {
		// Needs no Python, so the bytes stay checked where the decoding tests are skipped. The
		// configurations are the ones ConfiguredObjects decodes, which helps to find the field
		// behind a difference.
		TestKernel kernel;
		TestPipeline pipeline;
		TestTraversal traversal;
		configure(kernel);
		configure(pipeline);
		configure(traversal);
		const std::pair<const char*, std::vector<uint8_t>> records[] = {
			{ "tests/data/records/kernel.bin", save(kernel) },
			{ "tests/data/records/pipeline.bin", save(pipeline) },
			{ "tests/data/records/traversal.bin", save(traversal) },
		};
		for(const auto &[name, record] : records) {
			std::string path = NorvaneTest::sourcePath(name);
			// The variable only has to exist, its value is not looked at. The file is rewritten
			// before it is compared, so such a run checks the writing and not the old bytes.
			if(getenv("NORVANE_WRITE_RECORDS")) NorvaneTest::writeFile(path, std::string(record.begin(), record.end()));
			EXPECT_EQ(NorvaneTest::readFile(path), record) << name;
		}
	}

	TEST(StateRecords, StaleEntries) {
		// equal counts, different entries past them
		TestPipeline a, b;
		// Both pipelines count two samplers, yet b also has a mask in slot 3. The records must
		// differ, so the save can't stop at the count.
		a.setSamplerMasks(0, 2, Shader::MaskFragment);
		b.setSamplerMasks(0, 2, Shader::MaskFragment).setSamplerMask(3, Shader::MaskVertex);
		EXPECT_EQ(a.getNumSamplers(), b.getNumSamplers());
		EXPECT_NE(save(a), save(b));
		TestKernel c, d;
		// The count goes up to 4 and back to 1. After c is given one storage as well, the counts
		// agree and the records still have to differ.
		d.setStorages(4, Pelk::BindFlagRead).setStorages(1);
		EXPECT_EQ(c.getNumStorages() + 1, d.getNumStorages());
		c.setStorages(1);
		EXPECT_NE(save(c), save(d));
	}

	/// Takes the first limit bytes and refuses the rest, counting what it was offered.
	class RefusingStream : public Pelk::Blob {
	public:
		explicit RefusingStream(size_t limit) : limit(limit) {}
		size_t write(const void *src, size_t size) override {
			// Counted before trimming, so the total shows what the save tried to write. With limit
			// 100 and 98 bytes stored, a write of 4 stores 2 and adds 4 to offered.
			offered += size;
			// The comparison comes first because the subtraction is unsigned and would wrap to a
			// huge allowance if the size were past the limit.
			size_t left = (getSize() < limit) ? limit - getSize() : 0;
			return Blob::write(src, (size < left) ? size : left);
		}
		size_t limit;
		size_t offered = 0;
	};

	TEST(StateRecords, RefusedWrites) {
		TestPipeline pipeline;
		configure(pipeline);
		size_t size = save(pipeline).size();
		// a refused byte of the binding section, of an array and of the last field
		for(size_t limit : { (size_t)0, (size_t)100, size - 1 }) {
			RefusingStream stream(limit);
			EXPECT_FALSE(pipeline.saveState(stream)) << limit;
			// A refusal must not cut the save short: the full record is offered even at limit 0,
			// and the failure appears only in the result.
			EXPECT_EQ(stream.offered, size) << limit;
		}
		// A limit equal to the record size refuses nothing, which pins the boundary against the
		// size - 1 case above.
		RefusingStream whole(size);
		EXPECT_TRUE(pipeline.saveState(whole));

		TestKernel kernel;
		// One byte less than the 374 of a kernel record, so only its end is refused. The traversal
		// below is refused after two bytes and still has to offer its 914.
		RefusingStream kernel_stream(373);
		EXPECT_FALSE(kernel.saveState(kernel_stream));
		EXPECT_EQ(kernel_stream.offered, 374u);
		TestTraversal traversal;
		RefusingStream traversal_stream(2);
		EXPECT_FALSE(traversal.saveState(traversal_stream));
		EXPECT_EQ(traversal_stream.offered, 914u);
	}

} // namespace
