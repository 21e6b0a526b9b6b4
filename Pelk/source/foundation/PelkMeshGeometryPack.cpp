// Packing of a geometry's attributes: neighbouring texture-coordinate sets
// pair up into RGBAf32, colours into two-colour RGu32 words and two of those
// into one RGBAu32 attribute; unpacking splits them again with consecutive
// set indices (i, i + 1; a four-colour pack i, i + 2 first).
#include <core/PelkLog.h>

#include "PelkMeshGeometry.h"

namespace Pelk {

	namespace {

		using AttributeList = ArrayStack<MeshAttribute*, 128>;

	} // namespace

	// Candidates are paired greedily in list order, and each pair must share type, index buffer
	// and size. Three texture-coordinate sets on one buffer give one pack and leave the third as
	// it is; four colours give two RGu32 packs and then one RGBAu32. The first failing pair ends
	// the call with false, and packs made before it stay in the geometry.
	bool MeshGeometry::packAttributes(bool remove) {
		AttributeList candidates, color_packs;
		// The candidates are collected before any packing, because pack() adds to and removes from
		// the geometry's attributes while the later loops run.
		for(MeshAttribute *attribute : attributes) {
			if(attribute->isTexCoord() && !attribute->isPacked()) candidates.append(attribute);
		}
		for(MeshAttribute *attribute : attributes) {
			if(attribute->isColor() && !attribute->isPacked()) candidates.append(attribute);
		}

		// two sources of one buffer and size into a pack of the first one's name and set
		auto pack = [&](MeshAttribute *first, MeshAttribute *second, Format format, Format source_format) -> MeshAttribute* {
			PELK_ASSERT(first->isTexCoord() || first->isColor(), "MeshAttribute::packAttributes(): unknown attribute type");
			MeshAttribute *ret = new MeshAttribute(first->getType(), format, first->getSize(), first->getName().get(), first->getIndex());
			// The size tests come first, so the copy only runs when the target and both sources
			// hold the same number of entries.
			if(ret->getSize() != first->getSize() || first->getSize() != second->getSize() || !ret->packAttributes(first, second, source_format)) {
				Log::printf(Log::Error, "MeshAttribute::packAttributes(): can't pack %s attribute\n", first->getTypeName());
				delete ret;
				return nullptr;
			}
			addAttribute(ret, first->getIndices(), true);
			// The pack takes its indices from the first source, so the sources may only be deleted
			// after it has been added.
			if(remove) {
				removeAttribute(first);
				removeAttribute(second);
				delete first;
				delete second;
			}
			return ret;
		};

		for(uint32_t i = 0; i + 1 < candidates.size();) {
			MeshAttribute *first = candidates[i], *second = candidates[i + 1];
			// Also separates the last texture coordinate from the first colour. A mismatch
			// advances by one, so the second attribute still gets a chance as the first of the
			// next pair: on buffers A B B the last two are paired.
			if(first->getType() != second->getType() || first->getIndices() != second->getIndices()) {
				i++;
				continue;
			}
			if(first->isTexCoord()) {
				if(pack(first, second, FormatRGBAf32, FormatRGf32) == nullptr) return false;
			} else {
				MeshAttribute *ret = pack(first, second, FormatRGu32, FormatRGBAu8n);
				if(ret == nullptr) return false;
				// Only colour packs get a second round. Without remove these two-colour packs stay
				// in the geometry next to the four-colour one.
				color_packs.append(ret);
			}
			i += 2;
		}

		for(uint32_t i = 0; i + 1 < color_packs.size();) {
			MeshAttribute *first = color_packs[i], *second = color_packs[i + 1];
			if(first->getIndices() != second->getIndices()) {
				i++;
				continue;
			}
			if(pack(first, second, FormatRGBAu32, FormatRGu32) == nullptr) return false;
			i += 2;
		}
		return true;
	}

	bool MeshGeometry::unpackAttributes(bool remove) {
		AttributeList splits, four_colors;
		for(MeshAttribute *attribute : attributes) {
			if(attribute->isBasis()) continue;
			// Four-colour packs are kept apart because their halves are packs themselves and have
			// to pass through the second loop too.
			if(attribute->isColor() && attribute->getFormat() == FormatRGBAu32) four_colors.append(attribute);
			else if((attribute->isTexCoord() || attribute->isColor()) && attribute->isPacked()) splits.append(attribute);
		}

		// both halves of a pack, added with its buffer, or false with nothing added
		auto split = [&](MeshAttribute *attribute, Format format, uint32_t step, MeshAttribute *&first, MeshAttribute *&second) -> bool {
			uint32_t set = attribute->getIndex();
			first = new MeshAttribute(attribute->getType(), format, attribute->getSize(), attribute->getName().get(), set);
			// A four-colour pack of set 0 is split with step 2 into sets 0 and 2, which step 1
			// then splits into 0, 1 and 2, 3.
			second = new MeshAttribute(attribute->getType(), format, attribute->getSize(), attribute->getName().get(), set + step);
			if(first->getSize() != attribute->getSize() || second->getSize() != attribute->getSize() || !attribute->unpackAttributes(first, second)) {
				Log::printf(Log::Error, "MeshAttribute::unpackAttributes(): can't unpack %s attribute\n", attribute->getTypeName());
				delete first;
				delete second;
				return false;
			}
			addAttribute(first, attribute->getIndices(), true);
			addAttribute(second, attribute->getIndices(), true);
			if(remove) {
				removeAttribute(attribute);
				delete attribute;
			}
			return true;
		};

		for(MeshAttribute *attribute : four_colors) {
			PELK_ASSERT(attribute->isColor(), "MeshAttribute::unpackAttributes(): unknown attribute type");
			MeshAttribute *first = nullptr, *second = nullptr;
			if(!split(attribute, FormatRGu32, 2, first, second)) return false;
			// The halves join the list of the second loop, which with remove also deletes them
			// once they are split.
			splits.append(first);
			splits.append(second);
		}
		for(MeshAttribute *attribute : splits) {
			PELK_ASSERT(attribute->isTexCoord() || attribute->isColor(), "MeshAttribute::unpackAttributes(): unknown attribute type");
			MeshAttribute *first = nullptr, *second = nullptr;
			if(!split(attribute, (attribute->isTexCoord()) ? FormatRGf32 : FormatRGBAu8n, 1, first, second)) return false;
		}
		return true;
	}

} // namespace Pelk
