/*
 * Turns a SPIR-V module into plain data through the spirv-cross C API and lists how two such
 * modules differ. reflect() walks the entry point, modes, resources, built-ins, capabilities and
 * extensions, and copies what it keeps before it destroys the context that owns it. Types go
 * through reflect_shape() and reflect_members(), which call each other to build a tree of Member.
 * compare() pairs the resources of two reflected modules by a text key, walks their trees side by
 * side and gathers lines in Differences, where the allow flags excuse some differences. Names of
 * resources and members are recorded but not compared.
 */
#include "SpirvReflect.h"

#include <algorithm>
#include <tuple>

#include <spirv_cross/spirv_cross_c.h>

namespace SpirvReflect {

	namespace {

		// Signedness goes into the base and the size into width, so an int16 is BaseInt with 16.
		// Types without a scalar width get 0, which describe_shape() leaves out of its text.
		Base reflect_base(spvc_basetype base, uint32_t &width) {
			switch(base) {
				case SPVC_BASETYPE_VOID: width = 0; return BaseVoid;
				case SPVC_BASETYPE_BOOLEAN: width = 32; return BaseBool;
				case SPVC_BASETYPE_INT8: width = 8; return BaseInt;
				case SPVC_BASETYPE_UINT8: width = 8; return BaseUint;
				case SPVC_BASETYPE_INT16: width = 16; return BaseInt;
				case SPVC_BASETYPE_UINT16: width = 16; return BaseUint;
				case SPVC_BASETYPE_INT32: width = 32; return BaseInt;
				case SPVC_BASETYPE_UINT32: width = 32; return BaseUint;
				case SPVC_BASETYPE_INT64: width = 64; return BaseInt;
				case SPVC_BASETYPE_UINT64: width = 64; return BaseUint;
				case SPVC_BASETYPE_FP16: width = 16; return BaseFloat;
				case SPVC_BASETYPE_FP32: width = 32; return BaseFloat;
				case SPVC_BASETYPE_FP64: width = 64; return BaseFloat;
				case SPVC_BASETYPE_STRUCT: width = 0; return BaseStruct;
				case SPVC_BASETYPE_IMAGE:
				case SPVC_BASETYPE_SAMPLED_IMAGE: width = 0; return BaseImage;
				case SPVC_BASETYPE_SAMPLER: width = 0; return BaseSampler;
				default: width = 0; return BaseOther;
			}
		}

		// spirv-cross keeps array sizes innermost first
		std::vector<uint32_t> reflect_arrays(spvc_type type) {
			// Read from the back to give the outermost size first, as in the source: for float
			// a[2][3] spirv-cross holds 3, 2 and this returns 2, 3. The index runs one ahead
			// because an unsigned i could not drop below 0 to end the loop.
			std::vector<uint32_t> ret;
			for(uint32_t i = spvc_type_get_num_array_dimensions(type); i > 0; i--) {
				ret.push_back(spvc_type_get_array_dimension(type, i - 1));
			}
			return ret;
		}

		void reflect_shape(spvc_compiler compiler, spvc_type type, Member &member);

		// Names and decorations are looked up by id, offsets and strides by the type handle, so id
		// has to be the struct's own type and not an array or pointer around it. The order of
		// members is kept, since compare() matches them by index.
		void reflect_members(spvc_compiler compiler, spvc_type_id id, spvc_type type, Member &parent) {
			uint32_t num_members = spvc_type_get_num_member_types(type);
			for(uint32_t i = 0; i < num_members; i++) {
				Member member;
				spvc_type_id member_id = spvc_type_get_member_type(type, i);
				reflect_shape(compiler, spvc_compiler_get_type_handle(compiler, member_id), member);
				const char *name = spvc_compiler_get_member_name(compiler, id, i);
				if(name) member.name = name;
				unsigned value = 0;
				// A query can fail, for instance on a struct without layout decorations; the field
				// then keeps its default, and value is read only after a success.
				if(spvc_compiler_type_struct_member_offset(compiler, type, i, &value) == SPVC_SUCCESS) member.offset = value;
				size_t size = 0;
				if(spvc_compiler_get_declared_struct_member_size(compiler, type, i, &size) == SPVC_SUCCESS) member.size = (uint32_t)size;
				if(!member.arrays.empty() && spvc_compiler_type_struct_member_array_stride(compiler, type, i, &value) == SPVC_SUCCESS) member.array_stride = value;
				if(member.columns > 1 && spvc_compiler_type_struct_member_matrix_stride(compiler, type, i, &value) == SPVC_SUCCESS) member.matrix_stride = value;
				member.row_major = spvc_compiler_has_member_decoration(compiler, id, i, SpvDecorationRowMajor);
				parent.members.push_back(member);
			}
		}

		void reflect_shape(spvc_compiler compiler, spvc_type type, Member &member) {
			member.base = reflect_base(spvc_type_get_basetype(type), member.width);
			member.vector = spvc_type_get_vector_size(type);
			member.columns = spvc_type_get_columns(type);
			member.arrays = reflect_arrays(type);
			if(member.base == BaseImage) {
				member.dimension = spvc_type_get_image_dimension(type);
				member.format = spvc_type_get_image_storage_format(type);
				member.arrayed = spvc_type_get_image_arrayed(type);
				member.multisampled = spvc_type_get_image_multisampled(type);
				member.depth = spvc_type_get_image_is_depth(type);
				uint32_t width = 0;
				// The sampled type's width goes to a local and is dropped; stored in member.width,
				// it would show up in the text describe_shape() builds for the image.
				member.sampled = reflect_base(spvc_type_get_basetype(spvc_compiler_get_type_handle(compiler, spvc_type_get_image_sampled_type(type))), width);
			}
			if(member.base == BaseStruct) reflect_members(compiler, spvc_type_get_base_type_id(type), type, member);
		}

		struct ResourceList {
			spvc_resource_type type;
			Kind kind;
		};
		// A resource type without a row here never reaches Module::resources. The order of rows is
		// free because reflect() sorts the result.
		constexpr ResourceList reflect_lists[] = {
			{ SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, KindUniform },
			{ SPVC_RESOURCE_TYPE_STORAGE_BUFFER, KindStorage },
			{ SPVC_RESOURCE_TYPE_PUSH_CONSTANT, KindPushConstant },
			{ SPVC_RESOURCE_TYPE_STORAGE_IMAGE, KindStorageImage },
			{ SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, KindSampledImage },
			{ SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, KindImage },
			{ SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS, KindSampler },
			{ SPVC_RESOURCE_TYPE_SUBPASS_INPUT, KindSubpass },
			{ SPVC_RESOURCE_TYPE_ACCELERATION_STRUCTURE, KindAcceleration },
			{ SPVC_RESOURCE_TYPE_STAGE_INPUT, KindInput },
			{ SPVC_RESOURCE_TYPE_STAGE_OUTPUT, KindOutput },
		};

		bool is_block(Kind kind) {
			return (kind == KindUniform || kind == KindStorage || kind == KindPushConstant);
		}

		bool is_interface(Kind kind) {
			return (kind == KindInput || kind == KindOutput);
		}

		std::string join_words(const std::vector<uint32_t> &words) {
			std::string ret;
			for(uint32_t word : words) ret += (ret.empty() ? "" : " ") + std::to_string(word);
			return ret;
		}

		// Text form of a type, used both to test two types for equality and to report them. A vec3
		// gives float32x3, and an array of two mat4x3 gives float32x3x4[2], rows before columns.
		// Offsets and strides are left to compare_members().
		std::string describe_shape(const Member &member) {
			static const char *const names[] = { "unknown", "void", "bool", "int", "uint", "float", "struct", "image", "sampler", "other" };
			std::string ret = names[member.base];
			if(member.width) ret += std::to_string(member.width);
			if(member.base == BaseImage) ret += "(" + std::to_string(member.dimension) + ")";
			if(member.vector > 1 || member.columns > 1) ret += "x" + std::to_string(member.vector);
			if(member.columns > 1) ret += "x" + std::to_string(member.columns);
			for(uint32_t size : member.arrays) ret += "[" + std::to_string(size) + "]";
			return ret;
		}

		// A list of differences with the context of each line.
		struct Differences {
			std::vector<std::string> lines;
			// Carried along for the comparing functions; add() itself doesn't look at it, so a
			// caller has to filter first.
			uint32_t allow;
			void add(const std::string &where, const std::string &what, const std::string &reference, const std::string &module) {
				lines.push_back(where + ": " + what + " " + reference + " in the reference, " + module + " in the module");
			}
		};

		// Members pair up by index, and where grows with the depth: the first member of a struct
		// that is member 1 reads "member 1.0". A different type ends the descent, as layouts under
		// unlike types would only add noise.
		void compare_members(Differences &differences, const std::string &where, const Member &reference, const Member &module) {
			if(describe_shape(reference) != describe_shape(module)) {
				differences.add(where, "type", describe_shape(reference), describe_shape(module));
				return;
			}
			if(!(differences.allow & AllowLayout)) {
				auto layout = [](const Member &member) {
					return "offset " + std::to_string(member.offset) + " size " + std::to_string(member.size) + " array stride " + std::to_string(member.array_stride)
						+ " matrix stride " + std::to_string(member.matrix_stride) + (member.row_major ? " row major" : "");
				};
				if(layout(reference) != layout(module)) differences.add(where, "layout", layout(reference), layout(module));
			}
			for(size_t i = 0; i < reference.members.size(); i++) {
				compare_members(differences, where + "." + std::to_string(i), reference.members[i], module.members[i]);
			}
		}

		// capabilities that only declare a scalar width
		bool is_width_capability(uint32_t capability) {
			return (capability == SpvCapabilityFloat16 || capability == SpvCapabilityFloat64 || capability == SpvCapabilityInt8 ||
				capability == SpvCapabilityInt16 || capability == SpvCapabilityInt64);
		}

		// Looks both ways, so a value missing on either side is reported unless allowed excuses
		// it. Callers name Type themselves: it can't be deduced from a lambda passed for the
		// function pointer, and such a lambda can't capture, which is why the allow flags come in
		// as an argument. Neither list has to be sorted.
		template <class Type, class Name>
		void compare_sets(Differences &differences, const char *what, const std::vector<Type> &reference, const std::vector<Type> &module, Name name, bool (*allowed)(const Type&, uint32_t)) {
			for(const Type &value : reference) {
				if(std::find(module.begin(), module.end(), value) == module.end() && !allowed(value, differences.allow)) differences.add(what, name(value), "present", "absent");
			}
			for(const Type &value : module) {
				if(std::find(reference.begin(), reference.end(), value) == reference.end() && !allowed(value, differences.allow)) differences.add(what, name(value), "absent", "present");
			}
		}

	} // namespace

	const char *getKindName(Kind kind) {
		// Follows the order of Kind. A new kind needs its name here: its slot would otherwise be
		// null, and compare() builds a std::string from it.
		static const char *const names[NumKinds] = { "uniform block", "storage block", "push constant block", "storage image", "sampled image",
			"image", "sampler", "subpass input", "acceleration structure", "input", "output" };
		return (kind < NumKinds) ? names[kind] : "unknown";
	}

	const Resource *Module::find(uint32_t set, uint32_t binding) const {
		for(const Resource &resource : resources) {
			// spirv-cross reports 0 for a decoration that is absent, so without the first two
			// tests an input or a push constant block could pass for (0, 0).
			if(!is_interface(resource.kind) && resource.kind != KindPushConstant && resource.set == set && resource.binding == binding) return &resource;
		}
		return nullptr;
	}

	bool reflect(const uint32_t *words, size_t size, Module &module, std::string *error) {
		// Clears what an earlier call left, so a failed one doesn't show stale resources.
		module = Module();
		if(error) error->clear();
		if(words == nullptr || size < 5) {
			if(error) *error = "fewer than 5 words";
			return false;
		}
		module.version = words[1];
		module.generator = words[2];
		spvc_context context = nullptr;
		if(spvc_context_create(&context) != SPVC_SUCCESS) return false;
		spvc_parsed_ir ir = nullptr;
		spvc_compiler compiler = nullptr;
		spvc_resources resources = nullptr;
		// The chain stops at the first failure and leaves the reason in the context. The compiler
		// takes over ir, and no backend is needed because no source is generated.
		bool ret = (spvc_context_parse_spirv(context, words, size, &ir) == SPVC_SUCCESS &&
			spvc_context_create_compiler(context, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) == SPVC_SUCCESS &&
			spvc_compiler_create_shader_resources(compiler, &resources) == SPVC_SUCCESS);
		if(ret) {
			const spvc_entry_point *entries = nullptr;
			size_t num_entries = 0;
			spvc_compiler_get_entry_points(compiler, &entries, &num_entries);
			if(num_entries > 0) module.entry = entries[0].name;
			module.model = spvc_compiler_get_execution_model(compiler);

			const SpvExecutionMode *modes = nullptr;
			size_t num_modes = 0;
			spvc_compiler_get_execution_modes(compiler, &modes, &num_modes);
			for(size_t i = 0; i < num_modes; i++) {
				Module::Mode mode = { (uint32_t)modes[i], {} };
				uint32_t num_arguments = 0;
				// The argument counts are spelled out per mode. One left to the default is stored
				// without arguments, so compare() can then see only whether the mode is there.
				switch(modes[i]) {
					case SpvExecutionModeLocalSize:
					case SpvExecutionModeLocalSizeId: num_arguments = 3; break;
					case SpvExecutionModeInvocations:
					case SpvExecutionModeOutputVertices:
					case SpvExecutionModeOutputPrimitivesEXT: num_arguments = 1; break;
					default: break;
				}
				for(uint32_t j = 0; j < num_arguments; j++) mode.arguments.push_back(spvc_compiler_get_execution_mode_argument_by_index(compiler, modes[i], j));
				module.modes.push_back(mode);
			}
			std::sort(module.modes.begin(), module.modes.end(), [](const Module::Mode &a, const Module::Mode &b) { return a.mode < b.mode; });

			for(const ResourceList &list : reflect_lists) {
				const spvc_reflected_resource *items = nullptr;
				size_t num_items = 0;
				spvc_resources_get_resource_list_for_type(resources, list.type, &items, &num_items);
				for(size_t i = 0; i < num_items; i++) {
					Resource resource;
					resource.kind = list.kind;
					resource.name = items[i].name ? items[i].name : "";
					resource.set = spvc_compiler_get_decoration(compiler, items[i].id, SpvDecorationDescriptorSet);
					resource.binding = spvc_compiler_get_decoration(compiler, items[i].id, SpvDecorationBinding);
					resource.location = spvc_compiler_get_decoration(compiler, items[i].id, SpvDecorationLocation);
					// type_id keeps the pointer and arrays around the resource, and so its storage
					// class and array sizes; base_type_id is the bare type that owns a block's
					// members.
					spvc_type type = spvc_compiler_get_type_handle(compiler, items[i].type_id);
					resource.storage = spvc_type_get_storage_class(type);
					resource.arrays = reflect_arrays(type);
					spvc_type base = spvc_compiler_get_type_handle(compiler, items[i].base_type_id);
					if(is_block(list.kind)) {
						reflect_members(compiler, items[i].base_type_id, base, resource.type);
						resource.type.base = BaseStruct;
						size_t block_size = 0;
						if(spvc_compiler_get_declared_struct_size(compiler, base, &block_size) == SPVC_SUCCESS) resource.size = (uint32_t)block_size;
					} else {
						reflect_shape(compiler, type, resource.type);
					}
					module.resources.push_back(resource);
				}
			}
			// Makes the order independent of the one in the module. Inputs and outputs normally
			// carry no set or binding, so location decides among them.
			std::sort(module.resources.begin(), module.resources.end(), [](const Resource &a, const Resource &b) {
				return std::tie(a.kind, a.set, a.binding, a.location) < std::tie(b.kind, b.set, b.binding, b.location);
			});

			for(spvc_builtin_resource_type type : { SPVC_BUILTIN_RESOURCE_TYPE_STAGE_INPUT, SPVC_BUILTIN_RESOURCE_TYPE_STAGE_OUTPUT }) {
				const spvc_reflected_builtin_resource *items = nullptr;
				size_t num_items = 0;
				spvc_resources_get_builtin_resource_list_for_type(resources, type, &items, &num_items);
				std::vector<uint32_t> &builtins = (type == SPVC_BUILTIN_RESOURCE_TYPE_STAGE_INPUT) ? module.inputs : module.outputs;
				for(size_t i = 0; i < num_items; i++) builtins.push_back(items[i].builtin);
				// unique() only drops neighbours, so the sort has to come first.
				std::sort(builtins.begin(), builtins.end());
				builtins.erase(std::unique(builtins.begin(), builtins.end()), builtins.end());
			}

			const SpvCapability *capabilities = nullptr;
			size_t num_capabilities = 0;
			spvc_compiler_get_declared_capabilities(compiler, &capabilities, &num_capabilities);
			module.capabilities.assign(capabilities, capabilities + num_capabilities);
			std::sort(module.capabilities.begin(), module.capabilities.end());
			const char **extensions = nullptr;
			size_t num_extensions = 0;
			spvc_compiler_get_declared_extensions(compiler, &extensions, &num_extensions);
			for(size_t i = 0; i < num_extensions; i++) module.extensions.push_back(extensions[i]);
			std::sort(module.extensions.begin(), module.extensions.end());
		} else if(error) {
			*error = spvc_context_get_last_error_string(context);
		}
		// Frees the compiler, resources and error text in one go, so it has to follow the last
		// read of any of them, on failure too.
		spvc_context_destroy(context);
		return ret;
	}

	// An empty result means that no difference was found apart from what allow excuses.
	std::vector<std::string> compare(const Module &reference, const Module &module, uint32_t allow) {
		Differences differences = { {}, allow };
		if(reference.entry != module.entry) differences.add("entry point", "name", reference.entry, module.entry);
		if(reference.model != module.model) differences.add("entry point", "execution model", std::to_string(reference.model), std::to_string(module.model));

		auto describe_mode = [](const Module::Mode &mode) { return std::to_string(mode.mode) + (mode.arguments.empty() ? "" : " (" + join_words(mode.arguments) + ")"); };
		// Arguments count as part of the mode, so a changed local size gives two lines: 17 (64 1
		// 1) absent in the module and 17 (32 1 1) absent in the reference.
		auto same_mode = [](const Module::Mode &a, const Module::Mode &b) { return a.mode == b.mode && a.arguments == b.arguments; };
		for(const Module::Mode &mode : reference.modes) {
			if(std::none_of(module.modes.begin(), module.modes.end(), [&](const Module::Mode &other) { return same_mode(mode, other); })) differences.add("execution mode", describe_mode(mode), "present", "absent");
		}
		for(const Module::Mode &mode : module.modes) {
			if(std::none_of(reference.modes.begin(), reference.modes.end(), [&](const Module::Mode &other) { return same_mode(mode, other); })) differences.add("execution mode", describe_mode(mode), "absent", "present");
		}

		// resources by kind and (set, binding), or location for the interface
		auto key = [](const Resource &resource) {
			// This text is both identity and label, such as "storage block (0, 1)" or "input
			// location 2". With the kind in it, a uniform block that became a storage block counts
			// as one resource gone and another added.
			std::string ret = getKindName(resource.kind);
			if(is_interface(resource.kind)) return ret + " location " + std::to_string(resource.location);
			if(resource.kind == KindPushConstant) return ret;
			return ret + " (" + std::to_string(resource.set) + ", " + std::to_string(resource.binding) + ")";
		};
		auto find = [&](const std::vector<Resource> &resources, const Resource &resource) -> const Resource* {
			for(const Resource &other : resources) if(key(other) == key(resource)) return &other;
			return nullptr;
		};
		for(const Resource &resource : reference.resources) {
			const Resource *other = find(module.resources, resource);
			if(other == nullptr) {
				differences.add(key(resource), "resource", "present", "absent");
				continue;
			}
			if(resource.arrays != other->arrays) differences.add(key(resource), "array size", "[" + join_words(resource.arrays) + "]", "[" + join_words(other->arrays) + "]");
			// Storage blocks can be written in the older form, Uniform storage class with
			// BufferBlock, or as StorageBuffer; spirv-cross puts both in one list, so only the
			// class differs and AllowBufferBlock lets it pass.
			if(resource.storage != other->storage && !((allow & AllowBufferBlock) && resource.kind == KindStorage)) {
				differences.add(key(resource), "storage class", std::to_string(resource.storage), std::to_string(other->storage));
			}
			if(is_block(resource.kind)) {
				// With unequal counts an index could run past the shorter list, so only the counts
				// are reported.
				if(resource.type.members.size() != other->type.members.size()) {
					differences.add(key(resource), "members", std::to_string(resource.type.members.size()), std::to_string(other->type.members.size()));
				} else {
					for(size_t i = 0; i < resource.type.members.size(); i++) compare_members(differences, key(resource) + " member " + std::to_string(i), resource.type.members[i], other->type.members[i]);
				}
				// Sizes follow from offsets and strides, so AllowLayout covers them as well.
				if(!(allow & AllowLayout) && resource.size != other->size) differences.add(key(resource), "size", std::to_string(resource.size), std::to_string(other->size));
			} else {
				compare_members(differences, key(resource), resource.type, other->type);
			}
		}
		for(const Resource &resource : module.resources) {
			if(find(reference.resources, resource) == nullptr) differences.add(key(resource), "resource", "absent", "present");
		}

		auto builtin_name = [](const uint32_t &builtin) { return "BuiltIn " + std::to_string(builtin); };
		auto never = [](const uint32_t&, uint32_t) { return false; };
		compare_sets<uint32_t>(differences, "built-in input", reference.inputs, module.inputs, builtin_name, never);
		compare_sets<uint32_t>(differences, "built-in output", reference.outputs, module.outputs, builtin_name, never);
		// A capability for a scalar width may be on one side only when AllowFolding is set; one of
		// another sort is reported regardless.
		compare_sets<uint32_t>(differences, "capability", reference.capabilities, module.capabilities,
			[](const uint32_t &capability) { return std::to_string(capability); },
			[](const uint32_t &capability, uint32_t allowed) { return (allowed & AllowFolding) && is_width_capability(capability); });
		compare_sets<std::string>(differences, "extension", reference.extensions, module.extensions, [](const std::string &name) { return name; },
			[](const std::string &name, uint32_t allowed) {
				// Each extension is tied to its own flag: AllowBufferBlock covers the one that
				// brings the StorageBuffer class, AllowHalfFloat the half float one.
				return ((allowed & AllowHalfFloat) && name == "SPV_AMD_gpu_shader_half_float") ||
					((allowed & AllowBufferBlock) && name == "SPV_KHR_storage_buffer_storage_class");
			});
		return differences.lines;
	}

}
