// Ordered map of the reducer from 32-bit error keys to lists of edge numbers,
// walked from the smallest key upward, each list in its stored order (filing
// order, a removal moving the last entry into the freed slot).
//
// The high 16 bits of a key select a slot in pages of 256 slots, found in key
// order through one bit per slot and one per page; a slot holds its low
// halves as an ascending array of entries, and an entry its list. Entry arrays
// and lists are chunks of two flat blocks with power-of-two capacities, and a
// released chunk is kept for reuse under its size class: once the blocks have
// grown, filing and unfiling allocate nothing.
#pragma once

#include <core/PelkArray.h>

namespace Pelk {

	class MeshCollapseMap {

		public:

			/// A chunk of a block: the first size of capacity (1 << order) elements.
			struct Chunk {
				uint32_t offset = 0;
				uint32_t size = 0;
				uint32_t order = 0;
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
					List operator*() const { return map->get_list(page, slot, entry); }
					Iterator &operator++() {
						map->next(page, slot, entry);
						if(page == Maxu32) map = nullptr;
						return *this;
					}

				private:
					friend class MeshCollapseMap;
					const MeshCollapseMap *map = nullptr;
					uint32_t page = 0;
					uint32_t slot = 0;
					uint32_t entry = 0;
			};

			MeshCollapseMap() { clear(); }

			bool empty() const { return num_keys == 0; }
			uint32_t size() const { return num_keys; }

			/// Keeps the blocks for the next filling.
			void clear() {
				for(uint32_t i = 0; i < NumPages; i++) page_indices[i] = Maxu32;
				for(uint64_t &bits : page_bits) bits = 0;
				pages.clear();
				entries.clear();
				values.clear();
				for(uint32_t i = 0; i < NumOrders; i++) {
					free_entries[i].clear();
					free_values[i].clear();
				}
				num_keys = 0;
			}

			/// Appends value to the list of key and returns its slot in the list.
			uint32_t append(uint32_t key, uint32_t value) {
				Chunk &bucket = get_bucket(key >> 16, true);
				uint32_t low = key & 0xffffu;
				uint32_t index = find_entry(bucket, low);
				if(index == bucket.size || entries[bucket.offset + index].low != low) {
					if(bucket.size == capacity(bucket)) grow(entries, free_entries, bucket);
					Entry *data = entries.get() + bucket.offset;
					for(uint32_t i = bucket.size; i > index; i--) data[i] = data[i - 1];
					data[index].low = low;
					data[index].list = Chunk();
					bucket.size++;
					num_keys++;
				}
				Chunk &list = entries[bucket.offset + index].list;
				if(list.size == capacity(list)) grow(values, free_values, list);
				values[list.offset + list.size] = value;
				return list.size++;
			}

			/// The list of key; an empty list when the key is absent.
			List get(uint32_t key) const {
				uint32_t page = page_indices[key >> 24];
				if(page == Maxu32) return List { nullptr, 0 };
				const Chunk &bucket = pages[page].buckets[(key >> 16) & 0xffu];
				uint32_t low = key & 0xffffu;
				uint32_t index = find_entry(bucket, low);
				if(index == bucket.size || entries[bucket.offset + index].low != low) return List { nullptr, 0 };
				const Chunk &list = entries[bucket.offset + index].list;
				return List { values.get() + list.offset, list.size };
			}

			/// Removes slot number of the list of key: the last value moves into it,
			/// and is returned (Maxu32 when number was the last slot); an emptied
			/// list takes its key out of the map.
			uint32_t remove(uint32_t key, uint32_t number) {
				uint32_t high = key >> 16;
				Chunk &bucket = get_bucket(high, false);
				uint32_t low = key & 0xffffu;
				uint32_t index = find_entry(bucket, low);
				PELK_ASSERT(index < bucket.size && entries[bucket.offset + index].low == low, "MeshCollapseMap::remove(): invalid key");
				Chunk &list = entries[bucket.offset + index].list;
				PELK_ASSERT(number < list.size, "MeshCollapseMap::remove(): invalid number");
				uint32_t *data = values.get() + list.offset;
				uint32_t moved = Maxu32;
				list.size--;
				if(number < list.size) {
					moved = data[list.size];
					data[number] = moved;
				}
				if(list.size) return moved;

				// the key goes, its chunk is kept for reuse
				release(free_values, list);
				Entry *entry_data = entries.get() + bucket.offset;
				for(uint32_t i = index + 1; i < bucket.size; i++) entry_data[i - 1] = entry_data[i];
				bucket.size--;
				num_keys--;
				if(bucket.size == 0) {
					release(free_entries, bucket);
					Page &page = pages[page_indices[high >> 8]];
					page.bits[(high >> 6) & 3] &= ~((uint64_t)1 << (high & 63));
					if((page.bits[0] | page.bits[1] | page.bits[2] | page.bits[3]) == 0) page_bits[high >> 14] &= ~((uint64_t)1 << ((high >> 8) & 63));
				}
				return moved;
			}

			/// The smallest key first.
			Iterator begin() const {
				Iterator ret;
				if(num_keys == 0) return ret;
				ret.map = this;
				ret.page = Maxu32;
				next_slot(0, ret.page, ret.slot);
				ret.entry = 0;
				return ret;
			}

		private:

			enum {
				NumPages = 256,
				NumOrders = 32,
				MinOrder = 2,
			};

			struct Entry {
				uint32_t low;
				Chunk list;
			};

			/// 256 consecutive high halves: the entry arrays and one bit each for the non-empty ones
			struct Page {
				uint64_t bits[4];
				Chunk buckets[256];
			};

			static uint32_t capacity(const Chunk &chunk) { return (chunk.order) ? (1u << chunk.order) : 0u; }

			/// first entry whose low half is not below low
			uint32_t find_entry(const Chunk &bucket, uint32_t low) const {
				const Entry *data = entries.get() + bucket.offset;
				uint32_t l = 0, r = bucket.size;
				while(l < r) {
					uint32_t m = (l + r) >> 1;
					if(data[m].low < low) l = m + 1;
					else r = m;
				}
				return l;
			}

			Chunk &get_bucket(uint32_t high, bool create) {
				uint32_t &page_index = page_indices[high >> 8];
				if(page_index == Maxu32) {
					PELK_ASSERT(create, "MeshCollapseMap::remove(): invalid key");
					page_index = pages.size();
					Page &page = pages.append();
					for(uint64_t &bits : page.bits) bits = 0;
					for(Chunk &chunk : page.buckets) chunk = Chunk();
				}
				Page &page = pages[page_index];
				if(create) {
					page.bits[(high >> 6) & 3] |= (uint64_t)1 << (high & 63);
					page_bits[high >> 14] |= (uint64_t)1 << ((high >> 8) & 63);
				}
				return page.buckets[high & 0xffu];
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

			/// the first non-empty slot at or after high (page Maxu32 at the end)
			void next_slot(uint32_t high, uint32_t &page, uint32_t &slot) const {
				while(high < 0x10000u) {
					uint32_t p = high >> 8;
					uint64_t page_word = page_bits[p >> 6] & (~(uint64_t)0 << (p & 63));
					if(page_word == 0) {
						high = ((p >> 6) + 1) << 14;
						continue;
					}
					uint32_t q = ((p >> 6) << 6) | (uint32_t)__builtin_ctzll(page_word);
					if(q != p) high = q << 8;
					const Page &data = pages[page_indices[q]];
					for(uint32_t w = (high >> 6) & 3; w < 4; w++) {
						uint64_t word = data.bits[w];
						if(w == ((high >> 6) & 3)) word &= ~(uint64_t)0 << (high & 63);
						if(word) {
							page = page_indices[q];
							slot = (q << 8) | (w << 6) | (uint32_t)__builtin_ctzll(word);
							return;
						}
					}
					high = (q + 1) << 8;
				}
				page = Maxu32;
			}

			void next(uint32_t &page, uint32_t &slot, uint32_t &entry) const {
				const Chunk &bucket = pages[page].buckets[slot & 0xffu];
				if(++entry < bucket.size) return;
				entry = 0;
				if(slot == 0xffffu) page = Maxu32;
				else next_slot(slot + 1, page, slot);
			}

			List get_list(uint32_t page, uint32_t slot, uint32_t entry) const {
				const Chunk &bucket = pages[page].buckets[slot & 0xffu];
				const Chunk &list = entries[bucket.offset + entry].list;
				return List { values.get() + list.offset, list.size };
			}

			uint32_t page_indices[NumPages];
			uint64_t page_bits[NumPages / 64];
			Array<Page> pages;
			Array<Entry> entries;
			Array<uint32_t> values;
			Array<uint32_t> free_entries[NumOrders];
			Array<uint32_t> free_values[NumOrders];
			uint32_t num_keys = 0;
	};

} // namespace Pelk
