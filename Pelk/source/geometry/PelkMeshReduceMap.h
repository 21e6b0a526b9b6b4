// Ordered map of the reducer from 32-bit error keys to lists of edge numbers,
// walked from the smallest key upward, each list in its stored order (filing
// order, a removal moving the last entry into the freed slot).
//
// The high half of a key picks a slot in pages of 16 slots (a page is
// allocated once, a slot set up when it is first used); below it the third
// byte picks a group of the slot and the low byte a list of the group. Each
// level keeps one bit per present child and its children as an array in key
// order, so a child is found by the count of set bits below its own and the
// next key by the lowest set bit.
// Group arrays, list arrays and the lists are chunks of three flat blocks with
// power-of-two capacities (a list of one value keeps it in its own chunk
// record); a released chunk is kept for reuse under its size class, so once
// the blocks have grown filing and unfiling allocate nothing.
#pragma once

#include <type_traits>

#include <core/PelkArray.h>

namespace Pelk {

	class MeshCollapseMap {

		public:

			/// A chunk of a block: the first size of capacity (1 << order) elements;
			/// a list of order 0 holds its one value in offset. Trivial, so that
			/// grown blocks are not constructed element by element: Chunk() is empty.
			struct Chunk {
				uint32_t offset;
				uint32_t size;
				uint32_t order;
			};

			/// The list under one key.
			struct List {
				uint32_t size() const { return length; }
				uint32_t operator[](uint32_t index) const { return data[index]; }
				const uint32_t *data;
				uint32_t length;
			};

			/// Walks the lists in key order; dies with the next change of the map.
			class Iterator {
				public:
					explicit operator bool() const { return (map != nullptr); }
					List operator*() const { return map->get_list(page, slot, group, list); }
					Iterator &operator++() {
						map->next(page, slot, group, list);
						if(page == Maxu32) map = nullptr;
						return *this;
					}

				private:
					friend class MeshCollapseMap;
					const MeshCollapseMap *map = nullptr;
					// storage index of the page, high half of the key, ranks in the slot and the group
					uint32_t page = 0;
					uint32_t slot = 0;
					uint32_t group = 0;
					uint32_t list = 0;
			};

			MeshCollapseMap() { clear(); }

			bool empty() const { return num_keys == 0; }
			uint32_t size() const { return num_keys; }

			/// Keeps the blocks for the next filling.
			void clear() {
				for(uint32_t &index : page_indices) index = Maxu32;
				for(uint64_t &bits : page_bits) bits = 0;
				pages.clear();
				groups.clear();
				lists.clear();
				values.clear();
				for(uint32_t i = 0; i < NumOrders; i++) {
					free_groups[i].clear();
					free_lists[i].clear();
					free_values[i].clear();
				}
				num_keys = 0;
			}

			/// Appends value to the list of key and returns its slot in the list.
			uint32_t append(uint32_t key, uint32_t value) {
				uint32_t high = key >> 16;
				uint32_t group_bit = (key >> 8) & 0xffu;
				uint32_t list_bit = key & 0xffu;
				Slot &slot = get_slot(high);
				uint32_t group_rank = get_rank(slot.bits, group_bit);
				if(!has_bit(slot.bits, group_bit)) {
					insert(groups, free_groups, slot.groups, group_rank, Group());
					set_bit(slot.bits, group_bit);
				}
				Group &group = groups[slot.groups.offset + group_rank];
				uint32_t list_rank = get_rank(group.bits, list_bit);
				if(!has_bit(group.bits, list_bit)) {
					insert(lists, free_lists, group.lists, list_rank, Chunk());
					set_bit(group.bits, list_bit);
					num_keys++;
				}
				Chunk &list = lists[group.lists.offset + list_rank];
				if(list.order == 0) {
					// a single value lives in the chunk itself
					if(list.size == 0) {
						list.offset = value;
						return list.size++;
					}
					uint32_t first = list.offset;
					list.size = 0;
					grow(values, free_values, list);
					values[list.offset] = first;
					list.size = 1;
				} else if(list.size == get_capacity(list)) {
					grow(values, free_values, list);
				}
				values[list.offset + list.size] = value;
				return list.size++;
			}

			/// The list of key; an empty list when the key is absent.
			List get(uint32_t key) const {
				const Chunk *list = find(key);
				if(list == nullptr) return List { nullptr, 0 };
				return get_values(*list);
			}

			/// Removes slot number of the list of key: the last value moves into it,
			/// and is returned (Maxu32 when number was the last slot); an emptied
			/// list takes its key out of the map.
			uint32_t remove(uint32_t key, uint32_t number) {
				PELK_ASSERT(find(key) && number < find(key)->size, "MeshCollapseMap::remove(): invalid key");
				uint32_t high = key >> 16;
				uint32_t group_bit = (key >> 8) & 0xffu;
				uint32_t list_bit = key & 0xffu;
				Page &page = pages[page_indices[high >> 4]];
				Slot &slot = page.slots[high & 15];
				uint32_t group_rank = get_rank(slot.bits, group_bit);
				Group &group = groups[slot.groups.offset + group_rank];
				uint32_t list_rank = get_rank(group.bits, list_bit);
				Chunk &list = lists[group.lists.offset + list_rank];
				uint32_t *data = (list.order) ? values.get() + list.offset : &list.offset;
				uint32_t moved = Maxu32;
				list.size--;
				if(number < list.size) {
					moved = data[list.size];
					data[number] = moved;
				}
				if(list.size) return moved;

				// the key goes, and every level it emptied
				release(free_values, list);
				erase(lists, free_lists, group.lists, list_rank);
				clear_bit(group.bits, list_bit);
				num_keys--;
				if(group.lists.size) return moved;
				erase(groups, free_groups, slot.groups, group_rank);
				clear_bit(slot.bits, group_bit);
				if(slot.groups.size) return moved;
				page.bits &= ~((uint64_t)1 << (high & 15));
				if(page.bits == 0) clear_bit(page_bits, high >> 4);
				return moved;
			}

			/// Brings the records of key toward the cache ahead of a change; only a
			/// hint. A batch of keys goes through once without deep, which reaches the
			/// group, then once with deep, which reads the group and reaches the list.
			void prefetch(uint32_t key, bool deep) const {
				uint32_t page = page_indices[key >> 20];
				if(page == Maxu32 || ((pages[page].bits >> ((key >> 16) & 15)) & 1) == 0) return;
				const Slot &slot = pages[page].slots[(key >> 16) & 15];
				uint32_t group_bit = (key >> 8) & 0xffu;
				uint32_t group_index = slot.groups.offset + get_rank(slot.bits, group_bit);
				if(slot.groups.size == 0 || group_index >= groups.size()) return;
				const Group &group = groups[group_index];
				if(!deep) {
					__builtin_prefetch(&group);
					return;
				}
				if(!has_bit(slot.bits, group_bit) || group.lists.size == 0) return;
				uint32_t list_index = group.lists.offset + get_rank(group.bits, key & 0xffu);
				if(list_index < lists.size()) __builtin_prefetch(&lists[list_index]);
			}

			/// The smallest key first.
			Iterator begin() const {
				Iterator ret;
				if(num_keys == 0) return ret;
				ret.map = this;
				next_slot(0, ret.page, ret.slot);
				ret.group = 0;
				ret.list = 0;
				return ret;
			}

		private:

			enum {
				NumPages = 4096,
				NumOrders = 32,
				MinOrder = 2,
			};

			/// the low bytes present under one third byte, and their lists
			struct Group {
				uint64_t bits[4];
				Chunk lists;
			};

			/// the third bytes present under one high half, and their groups
			struct Slot {
				uint64_t bits[4];
				Chunk groups;
			};

			/// 16 consecutive high halves, one bit each for the present ones
			struct Page {
				uint64_t bits;
				Slot slots[16];
			};

			static_assert(std::is_trivially_default_constructible<Page>::value && std::is_trivially_default_constructible<Group>::value, "MeshCollapseMap: blocks grow without construction");

			static uint32_t get_capacity(const Chunk &chunk) { return (chunk.order) ? (1u << chunk.order) : 0u; }

			static bool has_bit(const uint64_t *bits, uint32_t bit) { return ((bits[bit >> 6] >> (bit & 63)) & 1) != 0; }
			static void set_bit(uint64_t *bits, uint32_t bit) { bits[bit >> 6] |= (uint64_t)1 << (bit & 63); }
			static void clear_bit(uint64_t *bits, uint32_t bit) { bits[bit >> 6] &= ~((uint64_t)1 << (bit & 63)); }

			/// set bits of a word without a population count instruction in the base target
			static uint32_t count_bits(uint64_t word) {
				word = word - ((word >> 1) & 0x5555555555555555ull);
				word = (word & 0x3333333333333333ull) + ((word >> 2) & 0x3333333333333333ull);
				word = (word + (word >> 4)) & 0x0f0f0f0f0f0f0f0full;
				return (uint32_t)((word * 0x0101010101010101ull) >> 56);
			}

			/// the number of set bits below bit
			static uint32_t get_rank(const uint64_t *bits, uint32_t bit) {
				uint32_t word = bit >> 6;
				uint32_t ret = 0;
				for(uint32_t i = 0; i < word; i++) ret += count_bits(bits[i]);
				return ret + count_bits(bits[word] & (((uint64_t)1 << (bit & 63)) - 1));
			}

			const Chunk *find(uint32_t key) const {
				uint32_t page = page_indices[key >> 20];
				if(page == Maxu32 || ((pages[page].bits >> ((key >> 16) & 15)) & 1) == 0) return nullptr;
				const Slot &slot = pages[page].slots[(key >> 16) & 15];
				uint32_t group_bit = (key >> 8) & 0xffu;
				if(!has_bit(slot.bits, group_bit)) return nullptr;
				const Group &group = groups[slot.groups.offset + get_rank(slot.bits, group_bit)];
				uint32_t list_bit = key & 0xffu;
				if(!has_bit(group.bits, list_bit)) return nullptr;
				return &lists[group.lists.offset + get_rank(group.bits, list_bit)];
			}

			/// the slot of high, marked present with its page
			Slot &get_slot(uint32_t high) {
				uint32_t &page_index = page_indices[high >> 4];
				if(page_index == Maxu32) {
					page_index = pages.size();
					pages.append().bits = 0;
				}
				Page &page = pages[page_index];
				Slot &slot = page.slots[high & 15];
				if(((page.bits >> (high & 15)) & 1) == 0) {
					for(uint64_t &bits : slot.bits) bits = 0;
					slot.groups = Chunk();
					page.bits |= (uint64_t)1 << (high & 15);
					set_bit(page_bits, high >> 4);
				}
				return slot;
			}

			/// A chunk of twice the capacity (at least 1 << MinOrder) takes over the contents.
			template <class Type> static void grow(Array<Type> &block, Array<uint32_t> *free, Chunk &chunk) {
				uint32_t order = (chunk.order) ? chunk.order + 1 : (uint32_t)MinOrder;
				uint32_t offset = 0;
				if(free[order].size()) {
					offset = free[order].back();
					free[order].removeBack();
				} else {
					offset = block.size();
					block.resize(offset + (1u << order), true);
				}
				Type *data = block.get();
				for(uint32_t i = 0; i < chunk.size; i++) data[offset + i] = data[chunk.offset + i];
				if(chunk.order) free[chunk.order].append(chunk.offset);
				chunk.offset = offset;
				chunk.order = order;
			}

			static void release(Array<uint32_t> *free, Chunk &chunk) {
				if(chunk.order) free[chunk.order].append(chunk.offset);
				chunk = Chunk();
			}

			/// value enters the chunk at index, the later elements move up
			template <class Type> static void insert(Array<Type> &block, Array<uint32_t> *free, Chunk &chunk, uint32_t index, const Type &value) {
				if(chunk.size == get_capacity(chunk)) grow(block, free, chunk);
				Type *data = block.get() + chunk.offset;
				for(uint32_t i = chunk.size; i > index; i--) data[i] = data[i - 1];
				data[index] = value;
				chunk.size++;
			}

			/// the element at index leaves, the later ones move down; an empty chunk is released
			template <class Type> static void erase(Array<Type> &block, Array<uint32_t> *free, Chunk &chunk, uint32_t index) {
				Type *data = block.get() + chunk.offset;
				for(uint32_t i = index + 1; i < chunk.size; i++) data[i - 1] = data[i];
				if(--chunk.size == 0) release(free, chunk);
			}

			/// the first present high half at or after high (page Maxu32 at the end)
			void next_slot(uint32_t high, uint32_t &page, uint32_t &slot) const {
				while(high < 0x10000u) {
					uint32_t p = high >> 4;
					uint64_t page_word = page_bits[p >> 6] & (~(uint64_t)0 << (p & 63));
					if(page_word == 0) {
						high = ((p >> 6) + 1) << 10;
						continue;
					}
					uint32_t q = ((p >> 6) << 6) | (uint32_t)__builtin_ctzll(page_word);
					if(q != p) high = q << 4;
					uint64_t word = pages[page_indices[q]].bits & (~(uint64_t)0 << (high & 15));
					if(word) {
						page = page_indices[q];
						slot = (q << 4) | (uint32_t)__builtin_ctzll(word);
						return;
					}
					high = (q + 1) << 4;
				}
				page = Maxu32;
			}

			void next(uint32_t &page, uint32_t &slot, uint32_t &group, uint32_t &list) const {
				const Slot &s = pages[page].slots[slot & 15];
				if(++list < groups[s.groups.offset + group].lists.size) return;
				list = 0;
				if(++group < s.groups.size) return;
				group = 0;
				if(slot == 0xffffu) page = Maxu32;
				else next_slot(slot + 1, page, slot);
			}

			List get_list(uint32_t page, uint32_t slot, uint32_t group, uint32_t list) const {
				const Slot &s = pages[page].slots[slot & 15];
				return get_values(lists[groups[s.groups.offset + group].lists.offset + list]);
			}

			List get_values(const Chunk &list) const {
				if(list.order == 0) return List { &list.offset, list.size };
				return List { values.get() + list.offset, list.size };
			}

			uint32_t page_indices[NumPages];
			uint64_t page_bits[NumPages / 64];
			Array<Page> pages;
			Array<Group> groups;
			Array<Chunk> lists;
			Array<uint32_t> values;
			Array<uint32_t> free_groups[NumOrders];
			Array<uint32_t> free_lists[NumOrders];
			Array<uint32_t> free_values[NumOrders];
			uint32_t num_keys = 0;
	};

} // namespace Pelk
