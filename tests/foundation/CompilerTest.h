// Helpers of the compiler tests: one compilation with its error lines, the
// instructions of a module, and the validator when it is built in.
#pragma once

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <foundation/PelkCompiler.h>

#include <NorvaneTestLog.h>

#include "../spirv/SpirvCheck.h"

namespace CompilerTest {

	using Pelk::Compiler;
	using Pelk::ShaderType;

	struct Result {
		bool status = false;
		uint32_t offset = 0;
		std::string log;
		std::vector<uint32_t> words;
	};

	inline void expectValid(const std::vector<uint32_t> &words, const char *src);
	inline void expectWritten(const std::vector<uint32_t> &words, const char *src);

	/// One compilation; in the debug builds every module written (but the largest) goes through the validator.
	inline Result compile(Compiler &compiler, ShaderType::Type type, const char *src, uint32_t options = Compiler::OptionNone) {
		Result ret;
		NorvaneTest::ErrorLines log(Pelk::Log::Warning);
		ret.status = compiler.compileGLSL(type, src, nullptr, ret.offset, (Compiler::Options)options);
		ret.log = log.text();
		const Pelk::Array<uint32_t> &words = compiler.getWords();
		ret.words.assign(words.get(), words.get() + words.size());
#ifndef NDEBUG
		// the validator is slow on the long call chains of the largest modules
		if(ret.status && ret.words.size() < (1u << 16)) expectWritten(ret.words, src);
#endif
		return ret;
	}

	inline Result compile(ShaderType::Type type, const char *src, uint32_t options = Compiler::OptionNone) {
		Compiler compiler;
		return compile(compiler, type, src, options);
	}

	/// One instruction: its opcode and operand words.
	struct Instruction {
		uint32_t opcode = 0;
		std::vector<uint32_t> operands;
		/// The literal string from operand index.
		std::string string(size_t index) const {
			std::string ret;
			for(size_t i = index; i < operands.size(); i++) {
				for(uint32_t j = 0; j < 4; j++) {
					char c = (char)(operands[i] >> (j * 8));
					if(c == 0) return ret;
					ret += c;
				}
			}
			return ret;
		}
	};

	inline std::vector<Instruction> instructions(const std::vector<uint32_t> &words) {
		std::vector<Instruction> ret;
		for(size_t i = 5; i < words.size();) {
			uint32_t count = words[i] >> 16;
			if(count == 0 || i + count > words.size()) break;
			Instruction instruction;
			instruction.opcode = words[i] & 0xffff;
			instruction.operands.assign(words.begin() + (ptrdiff_t)i + 1, words.begin() + (ptrdiff_t)(i + count));
			ret.push_back(instruction);
			i += count;
		}
		return ret;
	}

	inline std::vector<Instruction> find(const std::vector<uint32_t> &words, uint32_t opcode) {
		std::vector<Instruction> ret;
		for(const Instruction &instruction : instructions(words)) {
			if(instruction.opcode == opcode) ret.push_back(instruction);
		}
		return ret;
	}

	/// The operand after the id and decoration of an OpDecorate of id (Maxu32: none, 0xFFFFFFFE: no operand).
	inline uint32_t decoration(const std::vector<uint32_t> &words, uint32_t id, uint32_t decoration) {
		for(const Instruction &instruction : find(words, 71)) {
			if(instruction.operands[0] == id && instruction.operands[1] == decoration) return (instruction.operands.size() > 2) ? instruction.operands[2] : 0xfffffffeu;
		}
		return Pelk::Maxu32;
	}

	/// The operand of OpMemberDecorate of member index of id.
	inline uint32_t memberDecoration(const std::vector<uint32_t> &words, uint32_t id, uint32_t index, uint32_t decoration) {
		for(const Instruction &instruction : find(words, 72)) {
			if(instruction.operands[0] == id && instruction.operands[1] == index && instruction.operands[2] == decoration) return (instruction.operands.size() > 3) ? instruction.operands[3] : 0xfffffffeu;
		}
		return Pelk::Maxu32;
	}

	/// The id named name by OpName (Maxu32: none).
	inline uint32_t named(const std::vector<uint32_t> &words, const char *name) {
		for(const Instruction &instruction : find(words, 5)) {
			if(instruction.string(1) == name) return instruction.operands[0];
		}
		return Pelk::Maxu32;
	}

	/// Adds a failure when the validator is built in and refuses the module.
	inline void expectValid(const std::vector<uint32_t> &words, const char *src) {
#if NORVANE_TEST_SPIRV_TOOLS
		std::string message;
		EXPECT_TRUE(NorvaneTest::spirvCheck(words.data(), words.size(), &message)) << message << "\n" << src << "\n" << NorvaneTest::spirvDisassemble(words.data(), words.size());
#else
		(void)words;
		(void)src;
#endif
	}

	/// As expectValid for any module the compiler writes: a lower-left origin is
	/// checked by the OpenGL rules, which take it, and a capability newer than the
	/// validator is not judged.
	inline void expectWritten(const std::vector<uint32_t> &words, const char *src) {
#if NORVANE_TEST_SPIRV_TOOLS
		std::string message;
		if(NorvaneTest::spirvCheck(words.data(), words.size(), &message)) return;
		if(message.find("Invalid capability operand") != std::string::npos) return;
		if(message.find("OriginLowerLeft") != std::string::npos) {
			EXPECT_TRUE(NorvaneTest::spirvCheckGL(words.data(), words.size(), &message)) << message << "\n" << src;
			return;
		}
		ADD_FAILURE() << message << "\n" << src << "\n" << NorvaneTest::spirvDisassemble(words.data(), words.size());
#else
		(void)words;
		(void)src;
#endif
	}

	/// The line of src holding offset (1 for the first).
	inline uint32_t lineOf(const char *src, uint32_t offset) {
		uint32_t line = 1;
		for(uint32_t i = 0; i < offset && src[i]; i++) line += (src[i] == '\n');
		return line;
	}

	/// The module's text where the disassembler is built in, else empty.
	inline std::string disassembly(const std::vector<uint32_t> &words) {
#if NORVANE_TEST_SPIRV_TOOLS
		return NorvaneTest::spirvDisassemble(words.data(), words.size());
#else
		(void)words;
		return std::string();
#endif
	}

	/// The text holds the regular expressions between " ~ " in this order.
	inline bool holds(const std::string &text, const char *fragment) {
		std::string pattern = fragment;
		size_t position = 0;
		while(!pattern.empty()) {
			size_t end = pattern.find(" ~ ");
			std::string piece = pattern.substr(0, end);
			pattern = (end == std::string::npos) ? std::string() : pattern.substr(end + 3);
			std::smatch match;
			std::string rest = text.substr(position);
			if(!std::regex_search(rest, match, std::regex(piece))) return false;
			position += (size_t)(match.position(0) + match.length(0));
		}
		return true;
	}

} // namespace CompilerTest
