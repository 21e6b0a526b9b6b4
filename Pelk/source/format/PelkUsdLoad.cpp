// USD loading by format, references, sub-layers and asset paths, and the
// composition of layers into one tree.
#include <cstring>

#include <core/PelkLog.h>
#include <core/PelkSource.h>
#include <foundation/PelkMeshStream.h>

#include "PelkArchive.h"
#include "PelkDocument.h"
#include "PelkUsd.h"

namespace Pelk {

	// Loads a layer by its header bytes, pulls in the layers it names, and merges the result into
	// one tree. The inner load() and load_entry() only collect nodes with references in a list;
	// create_references() then walks that list while load_reference() appends to it, so nested
	// layers are resolved in the same loop. Loaded layers are kept by name in the pool's
	// references map, and properties and layer lists point to them. merge() comes after loading:
	// it walks the sources twice, first to count and then to build, with a Merge carrying the
	// current path and the step count.
	uint64_t Usd::max_merge_nodes = Usd::MaxMergeNodes;
	// Applied to a single layer, by stream size or by the declared size of an archive entry.
	uint64_t Usd::max_layer_size = Usd::MaxLayerSize;

	/*
	 */
	bool Usd::load(const char *file) {
		clear();
		Source source;
		if(file == nullptr || !source.open(file)) {
			Log::printf(Log::Error, "Usd::load(): can't open \"%s\" file\n", (file) ? file : "");
			return false;
		}
		return load(source);
	}

	bool Usd::load(Stream &stream) {
		clear();
		// Taken before the load, during which load_crate() may move the stream away. The result of
		// create_references() is not used: a referenced layer that can't be read doesn't fail this
		// one.
		String path = stream.getName().dirname();
		ArrayStack<Reference, 1024> references;
		if(!load(stream, references)) return false;
		create_references(path, references);
		return true;
	}

	bool Usd::load(Stream &stream, References &references) {
		clear();
		uint32_t first = references.size();
		char header[9] = {};
		if(stream.read(header, 8) != 8) {
			Log::printf(Log::Error, "Usd::load(): can't read header\n");
			return false;
		}
		// a package is limited by its entries
		if(memcmp(header, "PK", 2) != 0 && (uint64_t)stream.getSize() > max_layer_size) {
			Log::printf(Log::Error, "Usd::load(): \"%s\" layer is too large\n", stream.getName().get());
			return false;
		}
		bool ret = false;
		if(memcmp(header, "#usda", 5) == 0 && stream.seek(0)) {
			return load_text(stream, references, nullptr);
		} else if(memcmp(header, "PK", 2) == 0 && stream.seek(0)) {
			Archive archive;
			if(!archive.open(stream, "zip")) {
				Log::printf(Log::Error, "Usd::load(): can't open archive\n");
				return false;
			}
			// The archive collects and resolves references in a list of its own, so it adds
			// nothing to the caller's.
			ret = load(archive);
		} else if(memcmp(header, "PXR-USDC", 8) == 0) {
			ret = load_crate(stream, references);
		} else {
			for(uint32_t i = 0; i < 8; i++) {
				if((uint8_t)header[i] < 32 || (uint8_t)header[i] > 126) header[i] = '.';
			}
			Log::printf(Log::Error, "Usd::load(): invalid header \"%s\"\n", header);
		}
		// a failed layer leaves no entries naming its nodes
		if(!ret && references.size() > first) references.resize(first);
		return ret;
	}

	bool Usd::load(const Archive &archive) {
		clear();
		String base = archive.getName().basename().extension(nullptr);
		uint32_t root = Maxu32, fallback = Maxu32;
		String prefix;
		// The first USD entry named like the archive or "defaultlayer" wins, in whatever
		// directory; failing that, the last one at the top level. In "chair.usdz" with "a.usda"
		// and "sub/chair.usdc" the second entry is the root and prefix is its directory.
		for(uint32_t i = 0; i < archive.getNumFiles(); i++) {
			const String &file = archive.getFileName(i);
			if(!file.extension().lower().begins("usd")) continue;
			String dir = file.dirname();
			String candidate = file.basename().extension(nullptr);
			if(dir.empty()) fallback = i;
			if(candidate == base || candidate == "defaultlayer") {
				root = i;
				prefix = dir;
				break;
			}
		}
		if(root == Maxu32) {
			root = fallback;
			prefix.clear();
		}
		if(root == Maxu32) {
			Log::printf(Log::Error, "Usd::load(): can't locate root\n");
			return false;
		}
		ArrayStack<Reference, 1024> references;
		bool ret = load_entry(archive, root, archive.getFileName(root), references);
		if(ret) create_references(archive, prefix, references);
		return ret;
	}

	// The text is read once into the block the layer parses and keeps; an
	// inflated archive entry is deleted before the parse, so that the text is
	// not held twice while it runs.
	bool Usd::load_text(Stream &stream, References &references, Stream *entry) {
		uint32_t first = references.size();
		size_t size = 0;
		char *text = Document::readStream(stream, size);
		// stream can be *entry itself, as load_entry() passes it twice, so neither may be used
		// from here on. For other streams entry is null and this does nothing.
		delete entry;
		if(text == nullptr) throw std::bad_alloc();
		bool ret = create(text, size, true, references);
		// a failed layer leaves no entries naming its nodes
		if(!ret && references.size() > first) references.resize(first);
		return ret;
	}

	// an archive entry as a layer, refused by its declared size before it is inflated
	bool Usd::load_entry(const Archive &archive, uint32_t index, const String &name, References &references) {
		clear();
		if((uint64_t)archive.getFileSize(index) > max_layer_size) {
			Log::printf(Log::Error, "Usd::load(): \"%s\" layer is too large\n", name.get());
			return false;
		}
		Stream *entry = const_cast<Archive&>(archive).openFile(index);
		if(entry == nullptr) {
			Log::printf(Log::Error, "Usd::load(): can't open \"%s\" layer\n", name.get());
			return false;
		}
		char header[5] = {};
		// Text is recognized here so that load_text() can take over the entry and delete it early.
		// Other formats are rewound, because load() reads the header again, and the entry is
		// deleted below.
		if(entry->read(header, 5) == 5 && memcmp(header, "#usda", 5) == 0 && entry->seek(0)) return load_text(*entry, references, entry);
		bool ret = entry->seek(0) && load(*entry, references);
		delete entry;
		return ret;
	}

	/*
	 */
	namespace {

		bool is_usd_name(const String &name) {
			return name.extension().lower().begins("usd");
		}

		void split_asset(const String &value, String &name, String &prim) {
			// The first ':' divides the value: "a.usd:/Root/Mesh" gives the name "a.usd" and the
			// prim "/Root/Mesh".
			uint32_t pos = value.find(':');
			if(pos == Maxu32) {
				name = value;
				prim.clear();
			} else {
				name = value.substring(0, pos);
				prim = value.substring(pos + 1);
			}
		}

		// a reference's name without its "./" or "/" start
		String reference_name(const String &name) {
			String ret = name;
			// One start is removed, not both: "./a.usd" gives "a.usd", but ".//a.usd" gives
			// "/a.usd".
			if(ret.begins("./")) ret.remove(0, 2);
			else if(ret.begins("/")) ret.remove(0, 1);
			return ret;
		}

		// the candidates of a reference name, in order: beside the base, beside
		// the prim's asset identifier, beside the referencing layer; the first
		// that found accepts is left in relative
		template <class Found> bool find_reference(const Usd *usd, const String &name, const String &root, String &relative, Found found) {
			relative = name;
			if(found(relative)) return true;
			const Usd *info = usd->getPropertyDictionary("assetInfo");
			String identifier = (info) ? info->getPropertyString("identifier") : String();
			if(!identifier.dirname().empty()) {
				relative = (identifier.dirname() + name).pathname();
				if(found(relative)) return true;
			}
			if(!root.dirname().empty()) {
				// For "chair.usd" named in the layer "sets/room.usd" this tries "sets/chair.usd".
				relative = (root.dirname() + name).pathname();
				if(found(relative)) return true;
			}
			return false;
		}

	} // namespace

	bool Usd::create_references(const String &path, References &references) {
		// size() is read again on each pass because load_reference() appends the nodes of new
		// layers. usd and root are copied out of the entry, since an append can move the array.
		for(uint32_t i = 0; i < references.size(); i++) {
			Usd *usd = references[i].usd;
			String root = references[i].name;
			for(uint32_t j = 0; j < usd->properties.size(); j++) {
				uint32_t t = usd->properties[j].type;
				if(t == PropertyTypeReferenceListOp || t == PropertyTypePayload || t == PropertyTypePayloadListOp) {
					Array<String> values;
					usd->getPropertyArray(j, values);
					for(const String &value : values) {
						String name, prim;
						split_asset(value, name, prim);
						if(!is_usd_name(name)) continue;
						Usd *layer = load_reference(path, usd, name, root, references);
						// load_reference() doesn't return null, even on failure, so a null target
						// means a prim the layer doesn't have, and it is dropped.
						const Usd *target = (prim.empty()) ? layer : layer->getChild(prim.get());
						if(target) usd->properties[j].references.append(target);
					}
				}
				if(usd->properties[j].name == "subLayers") {
					Array<String> values;
					usd->getPropertyArray(j, values);
					for(const String &value : values) {
						if(!is_usd_name(value)) continue;
						Usd *layer = load_reference(path, usd, value, root, references);
						// the cache keeps owning it
						if(layer != usd) layer->setName(value);
						usd->addLayer(layer, true);
					}
				}
				if(t == PropertyTypeAssetPath && !usd->properties[j].is_array) {
					bool status = true;
					String value = read_property(usd->properties[j], &status);
					// root is the path of the layer holding the value: "tex/a.png" in
					// "sets/room.usd" becomes "sets/tex/a.png". In the top layer root is empty.
					if(status && !value.empty()) usd->properties[j].value = (root.dirname() + value).pathname();
				}
			}
		}
		return true;
	}

	bool Usd::create_references(const Archive &archive, const String &prefix, References &references) {
		for(uint32_t i = 0; i < references.size(); i++) {
			Usd *usd = references[i].usd;
			String root = references[i].name;
			for(uint32_t j = 0; j < usd->properties.size(); j++) {
				uint32_t t = usd->properties[j].type;
				if(t == PropertyTypeReferenceListOp || t == PropertyTypePayload || t == PropertyTypePayloadListOp) {
					Array<String> values;
					usd->getPropertyArray(j, values);
					for(const String &value : values) {
						String name, prim;
						split_asset(value, name, prim);
						if(!is_usd_name(name)) continue;
						// The prefix goes on before the lookup, so it is part of the cache key as
						// well.
						if(!prefix.empty()) name = (prefix + name).pathname();
						Usd *layer = load_reference(archive, usd, name, root, references);
						const Usd *target = (prim.empty()) ? layer : layer->getChild(prim.get());
						if(target) usd->properties[j].references.append(target);
					}
				}
				if(usd->properties[j].name == "subLayers") {
					Array<String> values;
					usd->getPropertyArray(j, values);
					for(const String &value : values) {
						if(!is_usd_name(value)) continue;
						String name = (prefix.empty()) ? value : (prefix + value).pathname();
						Usd *layer = load_reference(archive, usd, name, root, references);
						if(layer != usd) layer->setName(value);
						usd->addLayer(layer, true);
					}
				}
				if(t == PropertyTypeAssetPath && !usd->properties[j].is_array && !prefix.empty()) {
					bool status = true;
					String value = read_property(usd->properties[j], &status);
					if(status && !value.empty()) usd->properties[j].value = (prefix + value).pathname();
				}
			}
		}
		return true;
	}

	/*
	 */
	Usd *Usd::load_reference(const String &path, const Usd *usd, const String &name, const String &root, References &references) {
		auto it = pool->references.find(name);
		if(it) return it->data;
		Usd *layer = new Usd(TypeUnknown);
		// Stored before the search, so that the failure paths below return a layer the map already
		// holds. A second use of the name then gets the same empty layer without another search.
		pool->references.append(name, layer);
		String n = reference_name(name);
		String relative, file, first_file;
		// as the mesh readers do, nothing above the base directory is read
		bool outside = false;
		bool linked_out = false;
		bool found = find_reference(usd, n, root, relative, [&](const String &candidate) {
			// Refused by name alone, before the file system is asked. If no candidate gets past
			// this, first_file stays empty, which the test below uses to choose the warning.
			if(MeshStream::isOutside(candidate)) {
				outside = true;
				return false;
			}
			file = (path + candidate).pathname();
			if(first_file.empty()) first_file = file;
			if(!Source::isSource(file.get())) return false;
			// a link inside the directory that leads out of it
			if(!MeshStream::isBelow(path, file)) {
				linked_out = true;
				return false;
			}
			return true;
		});
		if(!found && ((outside && first_file.empty()) || linked_out)) {
			Log::printf(Log::Warning, "Usd::load_reference(): \"%s\" is outside of the \"%s\" directory\n", n.get(), path.get());
			return layer;
		}
		Source source;
		if(!found || !source.open(file.get())) {
			// the file looked for first, also for a name rebased from '/'
			Log::printf(Log::Error, "Usd::load_reference(): can't open \"%s\" file\n", (found) ? file.get() : first_file.get());
			return layer;
		}
		uint32_t first = references.size();
		if(!layer->load(source, references)) {
			Log::printf(Log::Error, "Usd::load_reference(): can't load \"%s\" file\n", file.get());
			layer->clear();
			return layer;
		}
		// Entries from first on come from the new layer, and its path becomes the root for the
		// names inside it.
		for(uint32_t i = first; i < references.size(); i++) references[i].name = relative;
		return layer;
	}

	Usd *Usd::load_reference(const Archive &archive, const Usd *usd, const String &name, const String &root, References &references) {
		auto it = pool->references.find(name);
		if(it) return it->data;
		Usd *layer = new Usd(TypeUnknown);
		pool->references.append(name, layer);
		String n = reference_name(name);
		String relative;
		uint32_t index = Maxu32;
		if(!find_reference(usd, n, root, relative, [&](const String &candidate) {
			index = archive.findFile(candidate.pathname().get());
			return (index != Maxu32);
		})) {
			Log::printf(Log::Error, "Usd::load_reference(): can't find \"%s\" file\n", n.get());
			return layer;
		}
		uint32_t first = references.size();
		// load_entry() drops the entries of a failed layer itself, so only the nodes have to be
		// cleared here.
		if(!layer->load_entry(archive, index, relative, references)) {
			Log::printf(Log::Error, "Usd::load_reference(): can't load \"%s\" file\n", relative.get());
			layer->clear();
		} else {
			for(uint32_t i = first; i < references.size(); i++) references[i].name = relative;
		}
		return layer;
	}

	/*
	 */
	struct Usd::Merge {
		Map<const Usd*, uint32_t> path;		// source nodes on the current path
		uint64_t nodes = 0;					// nodes created and visits made
		bool stopped = false;
		// the walk only counts its steps: nothing is created or copied
		bool counting = false;

		// False means that usd is already being merged further up and must be skipped. leave() may
		// follow only a true result, or the outer visit would lose its entry.
		bool enter(const Usd *usd) {
			auto it = path.find(usd);
			if(it) {
				Log::printf(Log::Warning, "Usd::merge_parameters(): reference cycle \"%s\"\n", usd->getPathName(true).get());
				return false;
			}
			path.append(usd, 1);
			return true;
		}
		void leave(const Usd *usd) { path.remove(usd); }

		// The call that reaches the limit fails: with max_merge_nodes at 3, two steps pass and the
		// third stops. stopped stays set, so the loops unwind and the error is logged once.
		bool step() {
			if(stopped) return false;
			if(++nodes >= max_merge_nodes) {
				Log::printf(Log::Error, "Usd::merge(): too many nodes\n");
				stopped = true;
				return false;
			}
			return true;
		}
	};

	// Both walks use the same variants, which works because merge_hierarchy() puts the map back as
	// it found it. If the counting walk stops, this node is left unchanged. The result shares
	// attributes with the sources, so those have to outlive it.
	void Usd::merge(const Usd *usd, Variants &variants) {
		if(usd == nullptr) return;
		// the steps of the whole merge first, so that a fan-out of references
		// stops before it has created anything; a child met again through
		// another layer counts as new, so the count bounds the merge's own
		{
			Merge count;
			count.counting = true;
			count.path.append(usd, 1);
			merge_hierarchy(usd, variants, count);
			if(count.stopped) return;
		}
		bool empty = (type == TypeUnknown);
		// A node of unknown type takes over the identity of usd; one that already has a type only
		// gains content.
		if(empty) {
			self = usd->self;
			parent = usd->parent;
			type = usd->type;
			setName(usd->name);
			setClassName(usd->class_name);
			specifier_type = usd->specifier_type;
			variability_type = usd->variability_type;
		}
		children.reserve(children.size() + usd->children.size());
		attributes.reserve(attributes.size() + usd->attributes.size());
		properties.reserve(properties.size() + usd->properties.size());
		Merge state;
		state.path.append(usd, 1);
		merge_hierarchy(usd, variants, state);
		if(empty) update_self();
	}

	// Copies the node's own members only; the content comes from the merge_hierarchy() call that
	// follows. Null means the limit is reached and nothing was created.
	Usd *Usd::merge_child(const Usd *child, Merge &state) {
		if(!state.step()) return nullptr;
		Usd *node = new Usd(child->type);
		addChild(node, false);
		node->self = child->self;
		node->setName(child->name);
		node->setClassName(child->class_name);
		node->specifier_type = child->specifier_type;
		node->variability_type = child->variability_type;
		return node;
	}

	// The order sets the priority: inherits, usd itself with its references, its layers, then its
	// children. Earlier sources win because merge_parameters() adds only names it doesn't find
	// yet, unless the source is an over, which replaces them.
	void Usd::merge_hierarchy(const Usd *usd, Variants &variants, Merge &state) {
		if(!state.step()) return;
		bool counting = state.counting;
		if(!counting && class_name.empty() && !usd->class_name.empty()) setClassName(usd->class_name);
		// inherits first: the base's opinions win
		String inherits = usd->getPropertyString("inherits");
		if(!inherits.empty()) {
			const Usd *base = usd->getChild(inherits.get());
			if(base && base != usd && state.enter(base)) {
				merge_parameters(base, variants, state);
				state.leave(base);
				if(!counting && class_name.empty() && !base->class_name.empty()) setClassName(base->class_name);
			}
		}
		// variant selections of this subtree
		Map<String, String> previous;
		Array<String> added;
		if(const Usd *selections = usd->getPropertyDictionary(PropertyTypeVariantSelectionMap)) {
			for(uint32_t i = 0; i < selections->getNumProperties(); i++) {
				const String &set = selections->getPropertyName(i);
				// For the choice red in the set color the key is "{color=}" and the value
				// "{color=red}"; the child loop compares them with the names of variant sets and
				// variants.
				String key = String::format("{%s=}", set.get());
				String value = String::format("{%s=%s}", set.get(), selections->getPropertyString(i).get());
				auto it = variants.find(key);
				if(!it) {
					variants.append(key, value);
					added.append(key);
				} else if(usd->isSpecifierOver()) {
					// A selection made further up holds, except against an over, which replaces it
					// for this subtree. The value found first is kept for restoring.
					if(!previous.find(key)) previous.append(key, it->data);
					it->data = value;
				}
			}
		}
		merge_parameters(usd, variants, state);
		// From the last layer to the first, so with three layers number 2 is merged before 1 and
		// 0.
		for(uint32_t i = usd->layers.size(); i > 0; i--) {
			const Usd *layer = usd->layers[i - 1];
			if(!state.enter(layer)) continue;
			merge_hierarchy(layer, variants, state);
			state.leave(layer);
		}
		// children by name
		Map<String, Usd*> index;
		for(Usd *child : children) {
			if(!index.find(child->name)) index.append(child->name, child);
		}
		const Array<Usd*> &sources = usd->children;
		for(uint32_t i = 0; i < sources.size() && !state.stopped; i++) {
			const Usd *child = sources[i];
			// A class primitive gets no node as a child; its content can still come in through
			// inherits.
			if(child->specifier_type == SpecifierTypeClass && child->type == TypePrimitive) continue;
			if(child->type == TypePseudoRoot) {
				if(state.enter(child)) {
					merge_hierarchy(child, variants, state);
					state.leave(child);
				}
				continue;
			}
			if(child->type == TypeVariantSet) {
				auto it = variants.find(child->name);
				const Usd *chosen = nullptr;
				// The variants of a set follow it as siblings. The selected one is merged into
				// this node, the first if nothing is selected, none if the selection matches no
				// name. For a set at 0 with variants at 1 and 2, j ends at 3 and i becomes 2, so
				// the loop goes on at 3.
				uint32_t j = i + 1;
				for(; j < sources.size() && sources[j]->type == TypeVariant; j++) {
					if(it) {
						if(chosen == nullptr && sources[j]->name == it->data) chosen = sources[j];
					} else if(chosen == nullptr) chosen = sources[j];
				}
				if(chosen) merge_hierarchy(chosen, variants, state);
				i = j - 1;
				continue;
			}
			auto it = index.find(child->name);
			Usd *node = nullptr;
			if(it) {
				node = it->data;
				if(!counting && node->class_name.empty() && !child->class_name.empty()) node->setClassName(child->class_name);
			} else if(counting) {
				// Stands for the step merge_child() takes in the building walk. this serves as a
				// placeholder node, which counting doesn't change.
				if(!state.step()) break;
				node = this;
				index.append(child->name, node);
			} else {
				node = merge_child(child, state);
				if(node == nullptr) break;
				index.append(child->name, node);
			}
			node->merge_hierarchy(child, variants, state);
		}
		// Siblings merged after this node must not see its selections, so replaced values come
		// back and added keys go.
		for(auto it = previous.begin(); it; ++it) {
			auto v = variants.find(it->key);
			if(v) v->data = it->data;
		}
		for(const String &key : added) variants.remove(key);
	}

	void Usd::merge_parameters(const Usd *usd, Variants &variants, Merge &state) {
		// names of this node's attributes and properties, first of each name
		Map<String, uint32_t> names;
		if(usd->attributes.size() && !state.counting) {
			for(uint32_t i = 0; i < attributes.size(); i++) {
				if(!names.find(attributes[i]->name)) names.append(attributes[i]->name, i);
			}
		}
		for(uint32_t i = 0; i < usd->attributes.size() && !state.counting; i++) {
			Usd *attribute = usd->attributes[i];
			auto it = names.find(attribute->name);
			if(!it) {
				names.append(attribute->name, attributes.size());
				// The pointer is shared with the source, not a copy, which is why discard()
				// doesn't delete attributes.
				attributes.append(attribute);
			} else if(usd->isSpecifierOver()) attributes[it->data] = attribute;
			else continue;
			if(attribute->type == TypeRelationship) attribute->parent = this;
		}
		names.clear();
		for(uint32_t i = 0; i < properties.size() && !state.counting; i++) {
			if(!names.find(properties[i].name)) names.append(properties[i].name, i);
		}
		for(uint32_t i = 0; i < usd->properties.size() && !state.stopped; i++) {
			const Property &property = usd->properties[i];
			if(usd->isPropertyReference(i)) {
				for(uint32_t j = 0; j < property.references.size(); j++) {
					const Usd *reference = property.references[j];
					if(reference == usd || !state.enter(reference)) continue;
					String prim = reference->getPropertyString("defaultPrim");
					// With a defaultPrim of "Chair" only that child is merged, then the child of
					// that name in the sub-layers, the last layer first. Without one the whole
					// referenced node is merged.
					if(!prim.empty()) {
						const Usd *child = reference->getChild(prim.get());
						if(child) merge_hierarchy(child, variants, state);
						else Log::printf(Log::Error, "Usd::merge_parameters(): can't get \"%s\" child\n", prim.get());
						for(uint32_t k = reference->layers.size(); k > 0; k--) {
							const Usd *layer = reference->layers[k - 1];
							const Usd *sub = layer->getChild(prim.get());
							// enter() is tested last, so a layer without the prim is not put on
							// the path and needs no leave().
							if(sub == nullptr || !state.enter(layer)) continue;
							merge_hierarchy(sub, variants, state);
							state.leave(layer);
						}
					} else {
						merge_hierarchy(reference, variants, state);
					}
					state.leave(reference);
				}
				// The content has taken the place of the reference, so the property itself is not
				// copied.
				continue;
			}
			if(state.counting) continue;
			if(usd->isPropertyDictionary(i)) usd->getPropertyDictionary(i);
			auto it = names.find(property.name);
			if(!it) {
				names.append(property.name, properties.size());
				properties.append(property);
			} else if(usd->isSpecifierOver()) properties[it->data] = property;
		}
	}

	void Usd::update_self() {
		// Child hashes are renewed first, while attributes, being shared, are taken as they are.
		// The old value is the seed, so a second call can change the hash again. A node with the
		// value 1 and neither children nor attributes goes to 131 and then to 17161. The order of
		// children counts too.
		uint64_t h = self;
		h = h * 131 + children.size();
		for(Usd *child : children) {
			child->update_self();
			h = child->self + h * 131;
		}
		h = h * 131 + attributes.size();
		for(Usd *attribute : attributes) h = attribute->self + h * 131;
		self = h;
	}

	void Usd::discard() {
		// Takes a merged tree apart: children are its own and are deleted, attributes and
		// dictionaries are only let go. A child is emptied before its delete, so that its
		// destructor doesn't meet what it shares.
		parent = nullptr;
		attributes.release();
		for(Property &property : properties) property.dictionary = nullptr;
		properties.release();
		for(Usd *child : children) {
			child->discard();
			delete child;
		}
		children.release();
	}

} // namespace Pelk
