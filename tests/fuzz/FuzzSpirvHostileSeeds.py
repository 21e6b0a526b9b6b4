#!/usr/bin/python3
# Writes hostile seeds of the SpirvLoad and SpirvWriters targets, words built
# by hand (no assembler writes them): a bound of all ones, a structure and an
# array of themselves, two structures of each other, arrays nested one level
# past the limit, a value of itself and an extended instruction of its own
# result under 24 sums. Run once; the seeds are kept in the tree.
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))


def op(opcode, *operands, text=None):
    words = list(operands)
    if text is not None:
        data = text.encode() + b"\0"
        data += b"\0" * (-len(data) % 4)
        words += list(struct.unpack("<%dI" % (len(data) // 4), data))
    return [((len(words) + 1) << 16) | opcode] + words


def compute(bound, types=(), body=()):
    # %1 void, %2 void(), the entry %3 with its block %4
    words = [0x07230203, 0x00010300, 0, bound, 0]
    words += op(17, 1) + op(14, 0, 1) + op(15, 5, 3, text="main") + op(16, 3, 17, 1, 1, 1)
    words += op(19, 1) + op(33, 2, 1)
    for instruction in types:
        words += instruction
    words += op(54, 1, 3, 0, 2) + op(248, 4)
    for instruction in body:
        words += instruction
    return words + op(253) + op(56)


def integer():
    # %6 int, %7 the constant 1
    return [op(21, 6, 32, 0), op(43, 6, 7, 1)]


def nested(count):
    arrays = [op(28, 8, 6, 7)] + [op(28, 8 + i, 7 + i, 7) for i in range(1, count)]
    pointer = 8 + count
    return compute(pointer + 2, integer() + arrays + [op(32, pointer, 6, pointer - 1), op(59, pointer, pointer + 1, 6)])


def extended_of_itself():
    # %9 = abs(%9) (GLSL.std.450 SAbs), then %10.. each the sum of the one before with itself, stored
    count = 24
    types = integer() + [op(32, 8, 7, 6), op(11, 12, text="GLSL.std.450")]
    body = [op(59, 8, 13, 7), op(12, 6, 9, 12, 5, 9)]
    for i in range(count):
        body.append(op(128, 6, 14 + i, 9 if i == 0 else 13 + i, 9 if i == 0 else 13 + i))
    body.append(op(62, 13, 13 + count))
    return compute(14 + count, types, body)


seeds = {
    "hostile-bound.spv": compute(0xffffffff),
    "hostile-structure.spv": compute(9, [op(30, 6, 6), op(32, 7, 6, 6), op(59, 7, 8, 6)]),
    "hostile-structures.spv": compute(10, [op(30, 6, 7), op(30, 7, 6), op(32, 8, 6, 7), op(59, 8, 9, 6)]),
    "hostile-array.spv": compute(11, integer() + [op(28, 8, 8, 7), op(32, 9, 6, 8), op(59, 9, 10, 6)]),
    "hostile-arrays.spv": nested(256),
    "hostile-value.spv": compute(9, integer(), [op(128, 6, 8, 8, 7)]),
    "hostile-extended.spv": extended_of_itself(),
}

targets = sys.argv[1:] if len(sys.argv) > 1 else [os.path.join(here, "corpus", name) for name in ("spirvload", "spirvwriters")]
for target in targets:
    os.makedirs(target, exist_ok=True)
    for name, words in seeds.items():
        with open(os.path.join(target, name), "wb") as file:
            file.write(struct.pack("<%dI" % len(words), *words))
