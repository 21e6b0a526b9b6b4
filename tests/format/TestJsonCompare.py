#!/usr/bin/env python3
# Reads two JSON files with the standard strict reader and prints "equal" when
# they hold the same document: numbers are kept as their text, members keep
# their order (duplicates included), NaN and Infinity are refused. The first
# file may start with a UTF-8 byte-order mark, the second may not.
# Usage: TestJsonCompare.py input.json output.json
import json
import sys


def refuse(name):
    raise ValueError("constant " + name)


def load(path, encoding):
    with open(path, "rb") as f:
        text = f.read().decode(encoding)
    return json.loads(text, parse_float=str, parse_int=str, parse_constant=refuse,
                      object_pairs_hook=lambda pairs: ("object", pairs))


try:
    first = load(sys.argv[1], "utf-8-sig")
    second = load(sys.argv[2], "utf-8")
except Exception as error:
    print("error:", error)
    sys.exit(0)
print("equal" if first == second else "differ")
