// Helpers shared by the resources of the device model: the flag words of
// their descriptions, range predicates that cannot wrap, and the slots of
// buffer and texture tables with their owner bits.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkLog.h>
#include <core/PelkSort.h>
#include <core/PelkString.h>

namespace Pelk {

	/// The names of the set flags in bit order, one space apart; "None" without any.
	template <uint32_t Num> String getFlagNames(uint32_t flags, const char *const (&names)[Num]) {
		if(flags == 0) return String("None");
		StringStack<64> ret;
		for(uint32_t i = 0; i < Num; i++) {
			if((flags & (1u << i)) == 0) continue;
			if(ret.size()) ret += ' ';
			ret += names[i];
		}
		return String(ret);
	}

	/// size elements from offset lie inside total, and offset itself does.
	inline bool isInsideRange(uint64_t offset, uint64_t size, uint64_t total) {
		return (offset < total && size <= total - offset);
	}

	/// num slots from index fit a table of size slots.
	inline bool isInsideRun(uint32_t index, uint32_t num, uint32_t size) {
		return (num <= size && index <= size - num);
	}

	/// Slots of a table and their owner bits (bit i % 32 of word i / 32). An
	/// owned object is deleted when its slot takes another object or the table
	/// is cleared, never while a slot keeps it.
	template <class Type> struct TableSlots {

		static void init(Array<Type*> &objects, Array<uint32_t> &owners, uint32_t size) {
			objects.resize(size);
			for(uint32_t i = 0; i < size; i++) objects[i] = nullptr;
			owners.resize((size + 31) / 32);
			for(uint32_t i = 0; i < owners.size(); i++) owners[i] = 0;
		}

		static void clear(Array<Type*> &objects, Array<uint32_t> &owners) {
			for(uint32_t i = 0; i < objects.size(); i++) {
				if(objects[i] && isOwner(owners, i)) delete objects[i];
			}
			objects.clear();
			owners.clear();
		}

		static bool isOwner(const Array<uint32_t> &owners, uint32_t index) {
			return ((owners[index / 32] >> (index % 32)) & 1u);
		}
		static void setOwner(Array<uint32_t> &owners, uint32_t index, bool owner) {
			if(owner) owners[index / 32] |= (1u << (index % 32));
			else owners[index / 32] &= ~(1u << (index % 32));
		}

		static void set(Array<Type*> &objects, Array<uint32_t> &owners, uint32_t index, Type *object, bool owner) {
			Type *old = objects[index];
			if(old && old != object && isOwner(owners, index)) delete old;
			objects[index] = object;
			setOwner(owners, index, owner);
		}

		/// The non-null objects of a run, sorted by address.
		static void sorted(Array<Type*> &dest, Type *const *objects, uint32_t num) {
			dest.clear();
			for(uint32_t i = 0; i < num; i++) {
				if(objects[i]) dest.append(objects[i]);
			}
			quickSort(dest.get(), dest.size(), [](const Type *a, const Type *b) -> int32_t {
				return (a < b) ? -1 : (a > b) ? 1 : 0;
			});
		}
		static bool contains(const Array<Type*> &sorted, const Type *object) {
			uint32_t left = 0, right = sorted.size();
			while(left < right) {
				uint32_t middle = (left + right) / 2;
				if(sorted[middle] == object) return true;
				if(sorted[middle] < object) left = middle + 1;
				else right = middle;
			}
			return false;
		}
		static bool hasDuplicates(const Array<Type*> &sorted) {
			for(uint32_t i = 1; i < sorted.size(); i++) {
				if(sorted[i - 1] == sorted[i]) return true;
			}
			return false;
		}

		/// The run form of a table's set: a run that does not fit or would own
		/// one object twice logs fit (count, table size), an object not created
		/// logs created (its position); false, and no slot has changed.
		static bool checkRun(Array<Type*> &objects, Array<uint32_t> &owners, uint32_t index, Type *const *run, uint32_t num, bool owner, const char *fit, const char *created) {
			if(!isInsideRun(index, num, objects.size())) {
				Log::printf(Log::Error, fit, num, objects.size());
				return false;
			}
			for(uint32_t i = 0; i < num; i++) {
				if(run[i] && !run[i]->isCreated()) {
					Log::printf(Log::Error, created, i);
					return false;
				}
			}
			if(!set(objects, owners, index, run, num, owner)) {
				Log::printf(Log::Error, fit, num, objects.size());
				return false;
			}
			return true;
		}

		/// Stores a run; an owned object that the run stores again stays alive.
		/// A run that would own one object twice is refused (false, nothing changed).
		static bool set(Array<Type*> &objects, Array<uint32_t> &owners, uint32_t index, Type *const *run, uint32_t num, bool owner) {
			// the sorted run is needed only to own it or to keep owned objects it stores again
			bool owned = owner;
			for(uint32_t i = 0; i < num && !owned; i++) owned = (objects[index + i] && isOwner(owners, index + i));
			if(owned) {
				Array<Type*> keep;
				sorted(keep, run, num);
				if(owner && hasDuplicates(keep)) return false;
				for(uint32_t i = 0; i < num; i++) {
					Type *old = objects[index + i];
					if(old && isOwner(owners, index + i) && !contains(keep, old)) delete old;
				}
			}
			for(uint32_t i = 0; i < num; i++) {
				objects[index + i] = run[i];
				setOwner(owners, index + i, owner);
			}
			return true;
		}
	};

} // namespace Pelk
