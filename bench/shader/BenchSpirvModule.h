// Word writer of the generated modules of the SPIR-V benchmarks.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace NorvaneBench {

	struct SpirvModule {
		std::vector<uint32_t> words;

		/// One instruction: operands, a literal string, then the operands after it.
		void op(uint32_t opcode, std::initializer_list<uint32_t> operands, const char *text = nullptr, std::initializer_list<uint32_t> after = {}) {
			size_t start = words.size();
			words.push_back(0);
			words.insert(words.end(), operands);
			if(text) {
				size_t length = strlen(text), offset = words.size();
				words.resize(offset + length / 4 + 1, 0);
				memcpy(words.data() + offset, text, length);
			}
			words.insert(words.end(), after);
			words[start] = (uint32_t)((words.size() - start) << 16) | opcode;
		}
	};

} // namespace NorvaneBench
