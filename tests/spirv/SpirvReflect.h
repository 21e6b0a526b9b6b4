// What a module declares, read by spirv-cross's reflection (its C API, in
// process): the entry point and its modes, the resources by (set, binding)
// with their block layout, the stage interface by location, the built-ins,
// capabilities and extensions. compare lists where a module departs from a
// reference one, less the intended differences it is allowed.
// Available where NORVANE_TEST_SPIRV_CROSS is defined (tests/spirv/CMakeLists.txt).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SpirvReflect {

	enum Kind : uint32_t {
		KindUniform = 0,		// uniform block
		KindStorage,			// storage block (StorageBuffer, or Uniform with BufferBlock)
		KindPushConstant,
		KindStorageImage,
		KindSampledImage,		// combined image and sampler
		KindImage,				// separate image
		KindSampler,
		KindSubpass,
		KindAcceleration,
		KindInput,				// stage input with a location
		KindOutput,				// stage output with a location
		NumKinds,
	};
	const char *getKindName(Kind kind);

	enum Base : uint32_t {
		BaseUnknown = 0,
		BaseVoid,
		BaseBool,
		BaseInt,
		BaseUint,
		BaseFloat,
		BaseStruct,
		BaseImage,
		BaseSampler,
		BaseOther,
	};

	/// A member of a block, or of a structure inside one; offsets are from the start of its structure.
	struct Member {
		std::string name;
		Base base = BaseUnknown;
		uint32_t width = 0;			// bits of a scalar
		uint32_t vector = 1;		// components of a column
		uint32_t columns = 1;
		std::vector<uint32_t> arrays;	// sizes, outermost first; 0 is a runtime array
		uint32_t offset = 0;
		uint32_t size = 0;			// declared size (of one element for a runtime array)
		uint32_t array_stride = 0;
		uint32_t matrix_stride = 0;
		bool row_major = false;
		uint32_t dimension = 0;		// SpvDim of an image
		uint32_t format = 0;		// SpvImageFormat of an image
		Base sampled = BaseUnknown;	// the component type of an image
		bool arrayed = false;
		bool multisampled = false;
		bool depth = false;
		std::vector<Member> members;	// of a structure
	};

	struct Resource {
		Kind kind = KindUniform;
		uint32_t set = 0;
		uint32_t binding = 0;
		uint32_t location = 0;		// of an input or output
		uint32_t storage = 0;		// SpvStorageClass of the variable
		std::string name;
		std::vector<uint32_t> arrays;	// of the variable, outermost first
		uint32_t size = 0;			// declared size of a block
		Member type;				// of a block: its members; of an input or output: its shape
	};

	struct Module {
		uint32_t version = 0;
		uint32_t generator = 0;
		std::string entry;
		uint32_t model = 0;			// SpvExecutionModel
		struct Mode {
			uint32_t mode;			// SpvExecutionMode
			std::vector<uint32_t> arguments;
		};
		std::vector<Mode> modes;	// ascending
		std::vector<Resource> resources;	// by kind, set, binding and location
		std::vector<uint32_t> inputs;		// built-ins read, ascending
		std::vector<uint32_t> outputs;		// built-ins written, ascending
		std::vector<uint32_t> capabilities;	// ascending
		std::vector<std::string> extensions;	// in byte order

		/// The resource at (set, binding) of a block or image kind, null when none.
		const Resource *find(uint32_t set, uint32_t binding) const;
	};

	/// Reads the module; false with spirv-cross's message in error.
	bool reflect(const uint32_t *words, size_t size, Module &module, std::string *error = nullptr);
	inline bool reflect(const std::vector<uint32_t> &words, Module &module, std::string *error = nullptr) {
		return reflect(words.data(), words.size(), module, error);
	}

	/// Differences a comparison lets pass. OpSource, names, the generator and
	/// the version are never compared; resources match by (set, binding) and
	/// members by index.
	enum Allow : uint32_t {
		AllowNone = 0,
		AllowBufferBlock = 1 << 0,	// storage blocks as Uniform with BufferBlock or StorageBuffer
		AllowHalfFloat = 1 << 1,	// the half-float extension
		AllowLayout = 1 << 2,		// offsets, strides, sizes and matrix order of block members
		AllowFolding = 1 << 3,		// scalar width capabilities of types folded away
		AllowIntended = AllowBufferBlock | AllowHalfFloat | AllowLayout | AllowFolding,
	};

	/// One line per difference of module from reference, none when they agree.
	std::vector<std::string> compare(const Module &reference, const Module &module, uint32_t allow = AllowIntended);

} // namespace SpirvReflect
