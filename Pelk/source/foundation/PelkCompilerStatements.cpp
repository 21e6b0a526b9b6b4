// Branches and loops as SPIR-V structured control flow, in one pass: blocks
// open with OpLabel as they are reached, branch targets ahead are written as
// 0xFFFFFFFF and patched when their label is emitted. The switch alone moves
// its case blocks once, behind OpSelectionMerge and OpSwitch.
#include <spirv/unified1/spirv.h>

#include <format/PelkParser.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerStatements {

		// the forward-branch lists of the innermost construct, put back when it ends
		struct SavedTargets {
			// The lists are kept as pointers, not copied, so the construct that owns a list must
			// outlive the parsing of its body. Putting them back in the destructor also covers an
			// error thrown from inside the body.
			SavedTargets(Compiler::Function &function, Compiler::Scope *&switch_scope) : function(function), switch_scope(switch_scope),
				breaks(function.breaks), continues(function.continues), switches(function.switches), scope(switch_scope) {}
			~SavedTargets() {
				function.breaks = breaks;
				function.continues = continues;
				function.switches = switches;
				switch_scope = scope;
			}
			Compiler::Function &function;
			Compiler::Scope *&switch_scope;
			Array<uint32_t> *breaks;
			Array<uint32_t> *continues;
			Array<uint32_t> *switches;
			Compiler::Scope *scope;
		};

		// Positions are absolute word indices into function.opcodes. They are valid just as long
		// as the words before them stay in place, which is why parse_switch patches before it
		// moves its blocks.
		void patch_targets(Compiler::Function &function, const Array<uint32_t> &positions, uint32_t label) {
			for(uint32_t position : positions) function.opcodes[position] = label;
		}

		// the targets of one loop: H, the merge operand of OpLoopMerge, the break and continue lists
		struct Loop {
			// Maxu32 marks an id or position that is not known yet; begin_loop fills in both, and
			// it has to run before the other loop helpers.
			uint32_t header = Maxu32;
			uint32_t merge_position = Maxu32;
			ArrayStack<uint32_t, 16> breaks;
			ArrayStack<uint32_t, 16> continues;
		};

		// OpBranch H; H: OpLoopMerge M K control, OpBranch; and the block that follows
		void begin_loop(Compiler &compiler, Compiler::Function &function, uint32_t control, Loop &loop) {
			// The header gets a block of its own because the back edge must return to the block
			// that holds OpLoopMerge. What the caller emits next, such as the condition, lies
			// behind the header and so runs again in every iteration.
			loop.header = compiler.num_targets++;
			compiler.add_opcode(function, SpvOpBranch, { loop.header });
			compiler.add_opcode(function, SpvOpLabel, { loop.header });
			compiler.add_opcode(function, SpvOpLoopMerge, { Maxu32, Maxu32, control });
			// OpLoopMerge has four words: opcode, merge, continue target and control. With 14
			// words after it, the merge operand is at 11 and the continue target at 12, the
			// merge_position + 1 that begin_continue patches.
			loop.merge_position = function.opcodes.size() - 3;
			// The branch names the id that the label on the next line takes. No id may be handed
			// out between the two.
			compiler.add_opcode(function, SpvOpBranch, { compiler.num_targets });
			compiler.add_opcode(function, SpvOpLabel, { compiler.num_targets++ });
		}

		// OpBranchConditional c B M, B; the position of M
		uint32_t add_loop_condition(Compiler &compiler, Compiler::Function &function, uint32_t condition) {
			// The true target is the block opened right below; the false target is the last word,
			// left open until end_loop knows the merge block.
			compiler.add_opcode(function, SpvOpBranchConditional, { condition, compiler.num_targets, Maxu32 });
			uint32_t ret = function.opcodes.size() - 1;
			compiler.add_opcode(function, SpvOpLabel, { compiler.num_targets++ });
			return ret;
		}

		void parse_loop_body(Compiler &compiler, const char *src, const char *&s, uint32_t &offset, Compiler::Function &function, Compiler::Scope *body, Loop &loop) {
			// The lists point into the Loop of the caller. Clearing switches and switch_scope
			// hides an enclosing switch, so a break in the body belongs to this loop. The
			// destructor restores the outer state before the caller parses an increment or a
			// do-while condition.
			SavedTargets saved(function, compiler.switch_scope);
			function.breaks = &loop.breaks;
			function.continues = &loop.continues;
			function.switches = nullptr;
			compiler.switch_scope = nullptr;
			compiler.parse_statement(src, s, offset, function, body, SpvSelectionControlMaskNone);
		}

		// OpBranch K; K: with the continue targets patched
		void begin_continue(Compiler &compiler, Compiler::Function &function, Loop &loop) {
			// The continue block gets its id only after the body, since the body takes an unknown
			// number of ids. Up to here the continue statements and OpLoopMerge hold a
			// placeholder.
			uint32_t next = compiler.num_targets;
			function.opcodes[loop.merge_position + 1] = next;
			patch_targets(function, loop.continues, next);
			compiler.add_opcode(function, SpvOpBranch, { next });
			compiler.add_opcode(function, SpvOpLabel, { compiler.num_targets++ });
		}

		// M: with the merge operand and the breaks patched
		void add_merge(Compiler &compiler, Compiler::Function &function, Loop &loop, uint32_t merge) {
			// The caller has already written this id into a branch, so the label emitted here must
			// get the same one. An id taken in between would leave that branch pointing at
			// something else.
			PELK_ASSERT(merge == compiler.num_targets, "Compiler::add_merge(): merge is not the next id");
			function.opcodes[loop.merge_position] = merge;
			patch_targets(function, loop.breaks, merge);
			compiler.add_opcode(function, SpvOpLabel, { compiler.num_targets++ });
		}

		// the back edge, then M as the condition's false target
		void end_loop(Compiler &compiler, Compiler::Function &function, Loop &loop, uint32_t false_position) {
			// The back edge leaves from the end of the continue part, which may have grown by the
			// blocks of an increment.
			compiler.add_opcode(function, SpvOpBranch, { loop.header });
			function.opcodes[false_position] = compiler.num_targets;
			add_merge(compiler, function, loop, compiler.num_targets);
		}

		// a condition of if and the loops: a value that converts to a bool, which a structure or an array does not
		uint32_t parse_condition(Compiler &compiler, const char *text, Compiler::Function &function, Compiler::Scope *scope) {
			// The type b32 is passed along as the wanted one, and the check afterwards catches
			// what could not be brought to it. The instructions of the condition land in the
			// current block, so callers call this before they emit the branch that uses the id.
			uint32_t condition = compiler.parse_expression(text, function, scope, String("b32"));
			if(compiler.get_target_type(condition) != compiler.add_type("b32", Maxu32, scope)) {
				Parser::error("can't convert %s to b32\n", compiler.get_target_type_name(condition).get());
			}
			return condition;
		}

		// OpSwitch takes one word per literal: a scalar integer of 16 or 32 bits
		bool is_switch_integer(uint64_t flags) {
			// Any flag outside these four rejects the type, so whatever sets a further flag fails
			// without being listed here.
			const uint64_t others = ~(uint64_t)(Compiler::FlagInteger | Compiler::Flag16Bit | Compiler::Flag32Bit | Compiler::FlagScalar);
			return (flags & Compiler::FlagInteger) && !(flags & others);
		}

		// the name at s when it is the whole word
		bool is_word(const char *s, const char *word) {
			size_t length = strlen(word);
			// For "else" this accepts else{ and else if, but not elsewhere. The character after
			// the word is read only when the word matched, so the test does not run past the end
			// of a shorter text.
			return strncmp(s, word, length) == 0 && !Parser::isLiteral((uint8_t)s[length]);
		}

	} // namespace CompilerStatements

	bool Compiler::is_terminator(uint32_t opcode) {
		// The range relies on the numbering of SPIR-V, where the branches, the returns, OpKill and
		// OpUnreachable are consecutive. The terminators added later have numbers far apart and
		// are compared one by one.
		if(opcode >= SpvOpBranch && opcode <= SpvOpUnreachable) return true;
		return opcode == SpvOpTerminateInvocation || opcode == SpvOpIgnoreIntersectionKHR || opcode == SpvOpTerminateRayKHR || opcode == SpvOpEmitMeshTasksEXT;
	}

	void Compiler::enter_nesting() {
		// The limit is tested before the count goes up, so max_nesting levels are allowed and the
		// next one is an error. It bounds the recursion of parse_statement through the branch and
		// loop parsers.
		if(nesting >= max_nesting) Parser::error("nesting is too deep\n");
		nesting++;
	}

	// Parses a copied piece of the source, such as a single statement or a part of a for header.
	// position is where the copy began in the source.
	void Compiler::parse_statements(const String &text, uint32_t position, uint32_t &offset, Function &function, Scope *scope) {
		const char *s = text.get();
		uint32_t inner = 0;
		uint32_t statement = offset;
		try {
			parse_function(text.get(), s, inner, function, scope);
		}
		catch(const String&) {
			// the error position in the source, not in the copy
			offset = position + inner;
			throw;
		}
		offset = statement;
	}

	/*****************************************************************************\
	 *
	 * Statements
	 *
	\*****************************************************************************/

	bool Compiler::parse_flow(const char *src, const char *&s, uint32_t &offset, Function &function, Scope *scope, const String &word, uint32_t selection_control, uint32_t loop_control) {
		// Each parser expects s behind its keyword. The branches take the selection control and
		// the loops the loop control; false tells the caller that the word starts none of them and
		// that s has not moved.
		if(word == "if") parse_if(src, s, offset, function, scope, selection_control);
		else if(word == "switch") parse_switch(src, s, offset, function, scope, selection_control);
		else if(word == "for") parse_for(src, s, offset, function, scope, loop_control);
		else if(word == "while") parse_while(src, s, offset, function, scope, loop_control);
		else if(word == "do") parse_do_while(src, s, offset, function, scope, loop_control);
		else return false;
		return true;
	}

	// Parses one statement, the body of a branch or loop, and leaves s behind it. It recurses
	// through parse_flow for nested constructs. control is handed to a directly following if and
	// to nothing else, which carries the control of an if along its else if chain.
	void Compiler::parse_statement(const char *src, const char *&s, uint32_t &offset, Function &function, Scope *scope, uint32_t control) {
		s += skip_blanks(s);
		offset = (uint32_t)(s - src);
		if(*s == 0) return;
		if(*s == '{') {
			s++;
			// The block gets its own scope, so names declared in it end with it and may hide those
			// of the parent.
			Scope block;
			block.parent = scope;
			parse_function(src, s, offset, function, &block);
			return;
		}
		if(Parser::isAlpha((uint8_t)*s) || *s == '_') {
			const char *word_begin = s;
			StringStack<64> word;
			const char *next = s + Parser::readName(s, word);
			if(word == "for" || word == "while" || word == "do" || word == "if" || word == "switch") {
				s = next + Parser::skipSpaces(next);
				enter_nesting();
				// The word decides who gets the control: an if inherits it, while a nested switch
				// or loop starts with none.
				parse_flow(src, s, offset, function, scope, word, (word == "if") ? control : (uint32_t)SpvSelectionControlMaskNone, SpvLoopControlMaskNone);
				leave_nesting();
				// a do-while as a body ends with its own ';', so an else can follow it
				if(word == "do") {
					s += skip_blanks(s);
					if(*s == ';') s++;
				}
				return;
			}
			// The word belongs to an ordinary statement, so parsing starts over at its first
			// letter.
			s = word_begin;
		}
		// one simple statement, in the enclosing scope
		uint32_t position = (uint32_t)(s - src);
		String text;
		s += read_expression(s, text, ";");
		if(*s != ';') Parser::error("expecting ';'\n");
		s++;
		if(strchr(text.get(), '{')) Parser::error("can't parse statement\n");
		// read_expression stopped in front of the semicolon, so the copy gets it back to be a
		// complete statement.
		text.append(';');
		parse_statements(text, position, offset, function, scope);
	}

	/*****************************************************************************\
	 *
	 * Branches
	 *
	\*****************************************************************************/

	void Compiler::parse_if(const char *src, const char *&s, uint32_t &offset, Function &function, Scope *scope, uint32_t control) {
		using namespace CompilerStatements;
		String text;
		s += Parser::readRegion(s, text, '(', ')');
		// The condition is evaluated before OpSelectionMerge, because that instruction must stand
		// directly in front of the branch that ends the block.
		uint32_t condition = parse_condition(*this, text.get(), function, scope);
		add_opcode(function, SpvOpSelectionMerge, { Maxu32, control });
		// OpSelectionMerge ends with the merge id and the control, so the open merge operand is
		// the second word from the end.
		uint32_t merge_position = function.opcodes.size() - 2;
		add_opcode(function, SpvOpBranchConditional, { condition, num_targets, Maxu32 });
		uint32_t false_position = function.opcodes.size() - 1;
		add_opcode(function, SpvOpLabel, { num_targets++ });
		// The body may contain further constructs that take ids and add blocks. This is why the
		// merge id is not chosen before both sides are parsed.
		parse_statement(src, s, offset, function, scope, SpvSelectionControlMaskNone);
		add_opcode(function, SpvOpBranch, { Maxu32 });
		uint32_t then_position = function.opcodes.size() - 1;
		uint32_t else_position = Maxu32;

		s += skip_blanks(s);
		// An else goes to the nearest if, because the inner parse_if looks for it before
		// returning: in if(a) if(b) x; else y; the else belongs to b.
		if(is_word(s, "else")) {
			s += 4;
			s += skip_blanks(s);
			function.opcodes[false_position] = num_targets;
			add_opcode(function, SpvOpLabel, { num_targets++ });
			parse_statement(src, s, offset, function, scope, control);
			add_opcode(function, SpvOpBranch, { Maxu32 });
			else_position = function.opcodes.size() - 1;
			// The false target now points at the else block, so the merge patching below has to
			// leave it alone.
			false_position = Maxu32;
		}
		// If the first free id is 50 and the bodies take none, the then block is 50, the else
		// block 51 and the merge block 52. Without an else the merge block is 51, and the false
		// target goes there directly.
		uint32_t merge = num_targets++;
		function.opcodes[merge_position] = merge;
		function.opcodes[then_position] = merge;
		if(else_position != Maxu32) function.opcodes[else_position] = merge;
		if(false_position != Maxu32) function.opcodes[false_position] = merge;
		add_opcode(function, SpvOpLabel, { merge });
	}

	void Compiler::parse_switch(const char *src, const char *&s, uint32_t &offset, Function &function, Scope *scope, uint32_t control) {
		using namespace CompilerStatements;
		String text;
		s += Parser::readRegion(s, text, '(', ')');
		uint32_t selector = parse_expression(text.get(), function, scope, String());
		uint64_t selector_flags = get_target_flags(selector);
		if(!is_switch_integer(selector_flags)) Parser::error("switch expression must be an integer\n");
		// a 16-bit selector is compared as its 32-bit value, so every case literal is a word of the selector's type
		if(selector_flags & Flag16Bit) selector = add_cast_opcodes(function, (selector_flags & ~(uint64_t)FlagBits) | Flag32Bit, selector);
		StringStack<64> selector_type = get_target_type_name(selector);
		s += Parser::skipSpaces(s);
		s += Parser::expectSymbol(s, '{');
		// OpSelectionMerge goes in front of the case blocks: it needs a block
		if(is_terminator(function.opcode)) {
			// A label written by hand: 0x000200F8 is an OpLabel of two words. Its id stays open
			// and its position goes into function.labels, to be numbered later.
			function.opcodes.append(0x000200F8);
			function.labels.append(function.opcodes.size());
			function.opcodes.append(Maxu32);
			function.opcode = SpvOpLabel;
		}

		// Everything from start on is case code that will be moved. An unchanged size also means
		// that no case has been seen yet.
		uint32_t start = function.opcodes.size();
		Set<uint32_t> values;
		ArrayStack<uint32_t, 32> literals;
		ArrayStack<uint32_t, 16> breaks;
		uint32_t default_label = Maxu32;
		uint32_t case_end = Maxu32;			// the words up to the last case label
		// the body is one scope, as a braced block
		Scope body;
		body.parent = scope;
		{
			// Inside the switch a break is collected in switches and the loop lists are hidden. No
			// position in the movable words can so get into a list of an outer loop, which the
			// assertions below check.
			SavedTargets saved(function, switch_scope);
			function.breaks = nullptr;
			function.continues = nullptr;
			function.switches = &breaks;
			switch_scope = &body;
			while(true) {
				s += skip_blanks(s);
				offset = (uint32_t)(s - src);
				if(*s == 0) Parser::error("expecting '}'\n");
				if(*s == '}') {
					s++;
					break;
				}
				StringStack<64> name;
				s += Parser::readName(s, name);
				s += Parser::skipSpaces(s);
				if(name != "case" && name != "default") Parser::error("unexpected \"%s\"\n", name.get());
				// The first label opens its block without a branch in front of it, since control
				// arrives there through OpSwitch, which is inserted later.
				if(function.opcodes.size() == start) {
					add_opcode(function, SpvOpLabel, { num_targets++ });
				} else if(function.opcode != SpvOpLabel) {
					// the previous case falls through, unless it ended its block
					if(!is_terminator(function.opcode)) add_opcode(function, SpvOpBranch, { num_targets });
					add_opcode(function, SpvOpLabel, { num_targets++ });
				}
				uint32_t label = function.opcodes.back();
				// Remembered to tell afterwards whether anything was emitted behind the last
				// label.
				case_end = function.opcodes.size();
				if(name == "case") {
					String value_text;
					s += read_expression(s, value_text, ":");
					Constant value = parse_constant(value_text.get(), scope, false);
					if(!is_switch_integer(value.flags)) Parser::error("can't convert %s to %s\n", get_type_name(value.flags).get(), selector_type.get());
					// Literals are compared and stored as 32-bit words: case -1 becomes
					// 0xFFFFFFFF, and a second constant with the same word is a duplicate.
					int32_t v = (int32_t)value.geti64(0);
					if(values.find((uint32_t)v)) Parser::error("%d target is already declared\n", v);
					values.append((uint32_t)v);
					literals.append((uint32_t)v);
					// OpSwitch wants pairs of literal and label. Adjacent labels as in case 1:
					// case 2: share one block and give 1, L, 2, L.
					literals.append(label);
				} else {
					if(default_label != Maxu32) Parser::error("default target is already declared\n");
					default_label = label;
				}
				s += Parser::expectSymbol(s, ':');
				// Parses the statements of the case in the scope shared by the whole body and
				// comes back for the next case label or the closing brace.
				parse_function(src, s, offset, function, &body);
			}
		}
		// A switch without cases leaves no selection behind; the instructions of the selector
		// remain.
		if(function.opcodes.size() == start) return;

		// the merge block; an empty last case block is one, the merge block of a construct in it is not
		uint32_t merge;
		// For a body that ends in default: } the last block is empty, and its label can serve as
		// the merge block. A block with instructions, or one opened by a nested construct, gets a
		// new merge block behind it.
		if(function.opcode != SpvOpLabel || function.opcodes.size() != case_end) {
			merge = num_targets++;
			if(!is_terminator(function.opcode)) add_opcode(function, SpvOpBranch, { merge });
			add_opcode(function, SpvOpLabel, { merge });
		} else {
			merge = function.opcodes.back();
		}
		// Without a default, a value that matches no case goes straight to the merge block.
		if(default_label == Maxu32) default_label = merge;
		patch_targets(function, breaks, merge);
		// The open labels are numbered before the move, because their positions are wrong once the
		// blocks have shifted.
		for(uint32_t position : function.labels) function.opcodes[position] = num_targets++;
		function.labels.clear();
		// no branch recorded outside the switch may point into the moved words
		PELK_ASSERT(!function.breaks || function.breaks->size() == 0 || function.breaks->back() < start, "Compiler::parse_switch(): break in the case blocks");
		PELK_ASSERT(!function.continues || function.continues->size() == 0 || function.continues->back() < start, "Compiler::parse_switch(): continue in the case blocks");
		PELK_ASSERT(!function.switches || function.switches->size() == 0 || function.switches->back() < start, "Compiler::parse_switch(): switch break in the case blocks");

		ArrayStack<uint32_t, 64> blocks;
		// The case blocks are copied out, the words are cut back to start, and the blocks are put
		// back behind the merge and the switch. Labels are ids and not positions, so the branches
		// inside remain correct.
		blocks.append(function.opcodes.get() + start, function.opcodes.size() - start);
		function.opcodes.resize(start);
		// The last recorded instruction was one of the words just removed, so the state is set
		// back to that of an open block.
		function.opcode = SpvOpLabel;
		add_opcode(function, SpvOpSelectionMerge, { merge, control });
		Array<uint32_t> targets_words;
		targets_words.append(literals.get(), literals.size());
		// For cases 1 and 2 without a default the operands are the selector, M, 1, L1, 2, L2.
		add_opcode(function, SpvOpSwitch, { selector, default_label }, targets_words);
		function.opcodes.append(blocks.get(), blocks.size());
		// The moved words end with the label of the merge block, and appending them directly did
		// not update the opcode.
		function.opcode = SpvOpLabel;
	}

	/*****************************************************************************\
	 *
	 * Loops
	 *
	\*****************************************************************************/

	void Compiler::parse_while(const char *src, const char *&s, uint32_t &offset, Function &function, Scope *scope, uint32_t control) {
		using namespace CompilerStatements;
		add_loop_parameter_variables(s, function, scope);
		Loop loop;
		begin_loop(*this, function, control, loop);
		String text;
		s += Parser::readRegion(s, text, '(', ')');
		// The argument is evaluated before the call, so the instructions of the condition stand in
		// front of its branch. The condition is parsed in the outer scope and can't see names of
		// the body.
		uint32_t false_position = add_loop_condition(*this, function, parse_condition(*this, text.get(), function, scope));
		Scope body;
		body.parent = scope;
		parse_loop_body(*this, src, s, offset, function, &body, loop);
		begin_continue(*this, function, loop);
		end_loop(*this, function, loop, false_position);
	}

	void Compiler::parse_for(const char *src, const char *&s, uint32_t &offset, Function &function, Scope *scope, uint32_t control) {
		using namespace CompilerStatements;
		add_loop_parameter_variables(s, function, scope);
		// The offset of the first character behind the opening parenthesis, as s stands on the
		// parenthesis here.
		uint32_t header_offset = (uint32_t)(s - src) + 1;
		String header_text;
		s += Parser::readRegion(s, header_text, '(', ')');
		const char *h = header_text.get();
		// the parts of the header, each up to its ';' at the top level
		String initialization, condition_text;
		h += read_expression(h, initialization, ";");
		if(*h != ';') Parser::error("expecting ';'\n");
		h++;
		h += read_expression(h, condition_text, ";");
		if(*h != ';') Parser::error("expecting ';'\n");
		h++;
		String increment(h);

		Scope body;
		body.parent = scope;
		initialization.append(';');
		// Emitted before begin_loop, so it runs once. It is parsed in the body scope, which the
		// condition, the body and the increment share, so a loop variable is known to them and
		// ends with the loop.
		parse_statements(initialization, header_offset, offset, function, &body);
		Loop loop;
		begin_loop(*this, function, control, loop);
		uint32_t false_position = add_loop_condition(*this, function, parse_condition(*this, condition_text.get(), function, &body));
		parse_loop_body(*this, src, s, offset, function, &body, loop);
		// The increment goes into the continue block, so a continue statement still runs it, while
		// a break skips it.
		begin_continue(*this, function, loop);
		// commas separate the statements of the increment
		if(increment.size()) parse_statements(increment, header_offset + (uint32_t)(h - header_text.get()), offset, function, &body);
		end_loop(*this, function, loop, false_position);
	}

	void Compiler::parse_do_while(const char *src, const char *&s, uint32_t &offset, Function &function, Scope *scope, uint32_t control) {
		using namespace CompilerStatements;
		add_loop_parameter_variables(s, function, scope);
		Loop loop;
		begin_loop(*this, function, control, loop);
		Scope body;
		body.parent = scope;
		parse_loop_body(*this, src, s, offset, function, &body, loop);
		// The condition of a do-while is part of the continue block, so a continue in the body
		// goes on to test it.
		begin_continue(*this, function, loop);

		s += skip_blanks(s);
		offset = (uint32_t)(s - src);
		StringStack<64> word;
		if(Parser::isAlpha((uint8_t)*s) || *s == '_') s += Parser::readName(s, word);
		if(word != "while") Parser::error("unexpected \"%s\"\n", word.get());
		String text;
		s += Parser::readRegion(s, text, '(', ')');
		uint32_t condition = parse_condition(*this, text.get(), function, scope);
		// Read after the condition is parsed, as the condition may take ids of its own and
		// add_merge needs the next free one.
		uint32_t merge = num_targets;
		// This branch is the back edge and the exit at once: true returns to the header, false
		// leaves for the merge block. No call of end_loop is needed.
		add_opcode(function, SpvOpBranchConditional, { condition, loop.header, merge });
		add_merge(*this, function, loop, merge);
	}

	/*****************************************************************************\
	 *
	 * Unreachable blocks
	 *
	\*****************************************************************************/

	void Compiler::remove_unreachable_blocks(Function &function) {
		// the code after break, continue, return or discard is a block no branch reaches;
		// kept, it would branch into constructs that do not contain it
		struct Block {
			// A block covers the words from begin up to, but not including, end. The merge and
			// next labels stay Maxu32 in a block that is no header, and such a label is not found
			// in indices.
			uint32_t begin = 0;
			uint32_t end = 0;
			uint32_t label = Maxu32;			// the entry block has its label outside the body
			uint32_t merge = Maxu32;
			uint32_t next = Maxu32;				// the continue target of a loop header
		};
		const Array<uint32_t> &words = function.opcodes;
		Array<Block> blocks;
		Map<uint32_t, uint32_t> indices;		// label to block
		// The entry block is created by hand, as no label inside the words opens it.
		blocks.append();
		for(uint32_t i = 0; i < words.size();) {
			uint32_t opcode = get_opcode(words[i]);
			uint32_t size = get_size(words[i]);
			// A size of zero would never advance, and a size beyond the end would read outside the
			// words. Both give up before anything has been changed.
			if(size == 0 || i + size > words.size()) return;
			if(opcode == SpvOpLabel && i > 0) {
				blocks.back().end = i;
				Block &block = blocks.append();
				block.begin = i;
				block.label = words[i + 1];
				indices.append(block.label, blocks.size() - 1);
			} else if(opcode == SpvOpLoopMerge) {
				blocks.back().merge = words[i + 1];
				blocks.back().next = words[i + 2];
			} else if(opcode == SpvOpSelectionMerge) {
				blocks.back().merge = words[i + 1];
			}
			i += size;
		}
		blocks.back().end = words.size();
		// The entry block alone is reachable by definition, so there is nothing to remove.
		if(blocks.size() == 1) return;

		// the blocks reached from the entry by branches
		Array<uint8_t> reached(blocks.size(), (uint8_t)0);
		ArrayStack<uint32_t, 64> stack;
		reached[0] = 1;
		stack.append(0);
		// A block is marked when it is pushed, so it enters the stack once and loops end. Labels
		// without a block in the body are ignored.
		auto reach = [&](uint32_t label) {
			auto it = indices.find(label);
			if(it && !reached[it->data]) {
				reached[it->data] = 1;
				stack.append(it->data);
			}
		};
		while(stack.size()) {
			// The reference stays valid while the stack changes, because the list of blocks no
			// longer grows.
			const Block &block = blocks[stack.back()];
			stack.removeBack();
			uint32_t i = block.begin;
			while(i < block.end) {
				uint32_t opcode = get_opcode(words[i]);
				uint32_t size = get_size(words[i]);
				if(opcode == SpvOpBranch) reach(words[i + 1]);
				else if(opcode == SpvOpBranchConditional) { reach(words[i + 2]); reach(words[i + 3]); }
				else if(opcode == SpvOpSwitch) {
					reach(words[i + 2]);
					// Word 3 is the first literal and word 4 its label. The step of 2 holds
					// because parse_switch gives each literal one word.
					for(uint32_t j = 4; j < size; j += 2) reach(words[i + j]);
				}
				i += size;
			}
		}
		// merge and continue blocks of reached headers stay, emptied
		enum : uint8_t { Dropped = 0, Reached = 1, Merge = 2, Continue = 3 };
		Map<uint32_t, uint32_t> headers;		// continue block to its header label
		bool dropped = false;
		for(uint32_t i = 0; i < blocks.size(); i++) {
			// Blocks kept as merge or continue are skipped as headers, since their content is
			// dropped together with any construct in it.
			if(reached[i] != Reached) continue;
			const Block &block = blocks[i];
			auto merge = indices.find(block.merge);
			// After if(a) return; else return; nothing reaches the merge block, yet
			// OpSelectionMerge names it, so the label has to survive.
			if(merge && reached[merge->data] == Dropped) reached[merge->data] = Merge;
			auto next = indices.find(block.next);
			if(next && reached[next->data] == Dropped) {
				reached[next->data] = Continue;
				// A loop whose body always breaks never reaches its continue block. The block must
				// still branch back to the header, whose label is kept here for that.
				headers.append(block.next, block.label);
			}
		}
		for(uint32_t i = 0; i < blocks.size(); i++) dropped |= (reached[i] != Reached);
		// If all blocks were reached, the words stay as they are and no copy is made.
		if(!dropped) return;

		Array<uint32_t> kept;
		kept.reserve(words.size());
		uint32_t last = Maxu32;
		for(uint32_t i = 0; i < blocks.size(); i++) {
			const Block &block = blocks[i];
			if(reached[i] == Dropped) continue;
			if(reached[i] == Reached) {
				kept.append(words.get() + block.begin, block.end - block.begin);
				// Walks the instructions of the block to find its last one, as the words can't be
				// read backwards.
				for(uint32_t j = block.begin; j < block.end; j += get_size(words[j])) last = get_opcode(words[j]);
				continue;
			}
			// The block is rebuilt as its label and one terminator, two instructions in total,
			// with the old content left out.
			kept.append(0x000200F8);
			kept.append(block.label);
			if(reached[i] == Merge) {
				// No branch arrives here, so the block can end without a target.
				kept.append(0x00010000 | SpvOpUnreachable);
				last = SpvOpUnreachable;
			} else {
				kept.append(0x00020000 | SpvOpBranch);
				// The lookup succeeds because a block gets the Continue mark together with its
				// entry in headers.
				kept.append(headers.find(block.label)->data);
				last = SpvOpBranch;
			}
		}
		function.opcodes = kept;
		// Kept in step with the new words, so that is_terminator gives the right answer about the
		// end of the function.
		function.opcode = last;
	}

} // namespace Pelk
