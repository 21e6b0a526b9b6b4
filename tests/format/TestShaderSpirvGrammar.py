#!/usr/bin/python3
# Opcode classes of the SPIR-V core grammar, one instruction a line:
#   opcode type target image branch operands values
# type: a type declaration; target: result type then result id; image: of the
# Image class; branch: a block terminator; operands: word index of the
# optional ImageOperands mask (0 for none); values: the number of id operands
# after the result of a target that takes ids only (-1 otherwise).
import json
import sys

grammar = json.load(open(sys.argv[1]))
terminators = {"OpBranch", "OpBranchConditional", "OpSwitch", "OpKill", "OpReturn", "OpReturnValue",
               "OpUnreachable", "OpEmitMeshTasksEXT", "OpTerminateInvocation", "OpIgnoreIntersectionKHR",
               "OpTerminateRayKHR"}
seen = set()
for instruction in grammar["instructions"]:
    opcode = instruction["opcode"]
    if opcode in seen:
        continue
    seen.add(opcode)
    kinds = [operand["kind"] for operand in instruction.get("operands", [])]
    target = len(kinds) >= 2 and kinds[0] == "IdResultType" and kinds[1] == "IdResult"
    operands = kinds.index("ImageOperands") + 1 if "ImageOperands" in kinds else 0
    plain = target and all(kind == "IdRef" and "quantifier" not in operand
                           for kind, operand in zip(kinds[2:], instruction["operands"][2:]))
    values = len(kinds) - 2 if plain else -1
    print(opcode, int(instruction["class"] == "Type-Declaration"), int(target),
          int(instruction["class"] == "Image"), int(instruction["opname"] in terminators), operands, values)
