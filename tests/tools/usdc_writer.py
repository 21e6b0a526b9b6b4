#!/usr/bin/python3
"""Writes USD crate layers from a JSON description, for the crate reader tests.

usage: usdc_writer.py layer.json out.usdc

The description: {"version": "0.8.0", "root": NODE}. A NODE is
  {"name": str, "spec": int (node type), "property": bool (a property path),
   "fields": [[name, VALUE], ...], "children": [NODE, ...]}
A VALUE is {"type": int (value type), "value": ..., optional "array": bool,
"inline": bool, "compress": "i" | "t" | true, "op": int (list-op header)}; a
"TimeSamples" value has "times" and "samples" (VALUEs); a Dictionary value a
list of [key, VALUE]; path values are path texts of nodes of the layer.

Versions below 0.4.0 store the sections raw; from 0.4.0 they are LZ4 blocks
with the integer coding; arrays get the u32 word below 0.5.0 and 32-bit counts
below 0.7.0, as the reader expects. Options on the command line after the
output name change the file: "chunks" writes LZ4 blocks as two chunks,
"plain" stores floating-point arrays uncompressed, "peer" adds the
"primChildren" and "properties" lists that other readers need and
compresses only scalar arrays of 16 elements or more and keeps 64-bit
integers beyond 32 bits out of line, as they expect.
"""

import json
import struct
import sys

import lz4.block

COMPONENTS = {13: 4, 14: 9, 15: 16, 16: 4, 17: 4, 18: 4}
for base, n in ((19, 2), (23, 3), (27, 4)):
    for k in range(4):
        COMPONENTS[base + k] = n
# element formats by value type
ELEMENT = {1: "i", 2: "I", 3: "i", 4: "I", 5: "q", 6: "Q", 7: "e", 8: "f", 9: "d",
           13: "d", 14: "d", 15: "d", 16: "d", 17: "f", 18: "e",
           19: "d", 20: "f", 21: "e", 22: "i", 23: "d", 24: "f", 25: "e", 26: "i",
           27: "d", 28: "f", 29: "e", 30: "i", 48: "d"}


def flatten(value):
    if isinstance(value, list):
        ret = []
        for item in value:
            ret.extend(flatten(item))
        return ret
    return [value]


class Writer:
    def __init__(self, layer, options):
        v = [int(x) for x in layer.get("version", "0.8.0").split(".")]
        self.vbytes = v
        self.version = (v[0] * 1000 + v[1]) * 1000 + v[2]
        self.options = options
        self.tokens = []
        self.token_index = {}
        self.strings = []
        self.string_index = {}
        self.data = bytearray(b"PXR-USDC" + bytes(v + [0] * 5) + b"\0" * 8)
        self.root = layer["root"]
        self.nodes = []       # depth first
        self.paths = {}       # path text -> path index
        self.collect(self.root, "", None)

    def token(self, text):
        if text not in self.token_index:
            self.token_index[text] = len(self.tokens)
            self.tokens.append(text)
        return self.token_index[text]

    def string(self, text):
        if text not in self.string_index:
            self.string_index[text] = len(self.strings)
            self.strings.append(self.token(text))
        return self.string_index[text]

    def collect(self, node, path, parent):
        name = node.get("name", "")
        if parent is None:
            text = "/"
        elif node.get("property"):
            text = path + "." + name
        else:
            text = (path if path != "/" else "") + "/" + name
        node["_path"] = text
        node["_index"] = len(self.nodes)
        self.paths[text] = len(self.nodes)
        self.nodes.append(node)
        self.token(name)
        for child in node.get("children", []):
            self.collect(child, text, node)

    # values: inline words or offsets of data appended to the file
    def offset(self):
        return len(self.data)

    def rep(self, t, payload, array=False, inline=False, compressed=False):
        return (payload & 0xFFFFFFFFFFFF) | (t << 48) | (array << 63) | (inline << 62) | (compressed << 61)

    def count(self, n):
        head = b""
        if self.version < 5000:
            head += struct.pack("<I", 0)
        head += struct.pack("<I", n) if self.version < 7000 else struct.pack("<Q", n)
        return head

    def value(self, v):
        t = v["type"]
        x = v.get("value")
        if t == 46:
            times = self.value({"type": 48, "value": v["times"]})
            reps = [self.value(s) for s in v["samples"]]
            at = self.offset()
            self.data += struct.pack("<q", 8) + struct.pack("<Q", times) + struct.pack("<q", 8)
            self.data += struct.pack("<Q", len(reps)) + b"".join(struct.pack("<Q", r) for r in reps)
            return self.rep(46, at)
        if v.get("none"):
            return self.rep(t, 0, v.get("array", False))
        if t in (11, 12) and not v.get("array"):
            return self.rep(t, self.token(x), inline=True)
        if t == 10 and not v.get("array"):
            return self.rep(t, self.string(x), inline=True)
        if t in (42, 43, 44, 1):
            return self.rep(t, int(x), inline=True)
        inline = v.get("inline", True)
        if "peer" in self.options and t in (5, 6) and not -(1 << 31) <= int(x) < (1 << 32):
            # other readers take 32 bits of an inline word
            inline = False
        if t in (2, 3, 4, 5, 6) and not v.get("array") and inline:
            return self.rep(t, int(x) & (0xFFFFFFFF if t == 3 else 0xFFFFFFFFFFFF), inline=True)
        if t in (7, 8, 9) and not v.get("array") and v.get("inline", True):
            if t == 7:
                bits = struct.unpack("<H", struct.pack("<e", x))[0]
            else:
                bits = struct.unpack("<I", struct.pack("<f", x))[0]
            return self.rep(t, bits, inline=True)
        if t == 47:
            at = self.offset()
            self.data += struct.pack("<I", self.string(x))
            return self.rep(t, at)
        if t in (32, 33, 34, 35, 55):
            at = self.offset()
            self.data += struct.pack("<BQ", v.get("op", 2), len(x))
            for item in x:
                if t == 32:
                    self.data += struct.pack("<I", self.token(item))
                elif t == 33:
                    self.data += struct.pack("<I", self.string(item))
                elif t == 34:
                    self.data += struct.pack("<I", self.paths[item])
                else:
                    asset, _, prim = item.partition(":")
                    path = self.paths.get(prim, 0xFFFFFFFF) if prim else 0xFFFFFFFF
                    self.data += struct.pack("<II", self.string(asset), path)
                    if t == 35:
                        self.data += struct.pack("<ddQ", 0.0, 0.0, 0)
                    elif self.version >= 8000:
                        self.data += struct.pack("<dd", 0.0, 0.0)
            return self.rep(t, at)
        if t in (40, 41, 50) or (t in (10, 11, 12) and v.get("array")):
            at = self.offset()
            self.data += struct.pack("<Q", len(x))
            for item in x:
                if t == 40:
                    index = self.paths[item]
                elif t in (41, 11, 12):
                    index = self.token(item)
                else:
                    index = self.string(item)
                self.data += struct.pack("<I", index)
            return self.rep(t, at, array=(t in (10, 11, 12)))
        if t == 45:
            at = self.offset()
            self.data += struct.pack("<Q", len(x))
            for key, value in x:
                self.data += struct.pack("<II", self.string(key), self.string(value))
            return self.rep(t, at)
        if t == 31:
            reps = [(key, self.value(value)) for key, value in x]
            at = self.offset()
            self.data += struct.pack("<Q", len(reps))
            for key, r in reps:
                # the jump from its own start to the value word just after it
                self.data += struct.pack("<I", self.string(key)) + struct.pack("<q", 8) + struct.pack("<Q", r)
            return self.rep(t, at)
        if t == 48:
            at = self.offset()
            self.data += struct.pack("<Q", len(x)) + struct.pack("<%dd" % len(x), *x)
            return self.rep(t, at)
        fmt = ELEMENT[t]
        n = COMPONENTS.get(t, 1)
        if v.get("array"):
            flat = flatten(x)
            count = len(flat) // n
            at = self.offset()
            code = v.get("compress")
            if "plain" in self.options and fmt not in "iIqQ":
                code = None
            if "peer" in self.options and (n > 1 or count < 16):
                # other readers decode only scalar arrays of 16 elements or more
                code = None
            if code and fmt in "iIqQ" and self.version >= 5000:
                self.data += self.count(len(flat) if n == 1 else count)
                self.data += self.ints(flat, fmt in "qQ")
                return self.rep(t, at, array=True, compressed=True)
            if isinstance(code, str) and code not in ("i", "t") and self.version >= 6000:
                # an unknown coding byte, for the reader's refusal
                self.data += self.count(count) + struct.pack("<b", ord(code))
                return self.rep(t, at, array=True, compressed=True)
            if code in ("i", "t") and self.version >= 6000:
                self.data += self.count(count) + struct.pack("<b", ord(code))
                if code == "i":
                    self.data += self.ints([int(f) for f in flat])
                else:
                    table = []
                    indices = []
                    for i in range(count):
                        item = tuple(flat[i * n:(i + 1) * n])
                        if item not in table:
                            table.append(item)
                        indices.append(table.index(item))
                    self.data += struct.pack("<I", len(table))
                    self.data += b"".join(struct.pack("<%d%s" % (n, fmt), *item) for item in table)
                    self.data += self.ints(indices)
                return self.rep(t, at, array=True, compressed=True)
            self.data += self.count(count) + struct.pack("<%d%s" % (len(flat), fmt), *flat)
            return self.rep(t, at, array=True)
        flat = flatten(x)
        if v.get("inline"):
            # signed bytes: the components, or the diagonal of a matrix
            if t in (13, 14, 15):
                side = t - 11
                items = [flat[i * side + i] for i in range(side)]
            else:
                items = flat[:4]
            payload = 0
            for i, b in enumerate(items):
                payload |= (int(b) & 0xFF) << (8 * i)
            return self.rep(t, payload, inline=True)
        at = self.offset()
        self.data += struct.pack("<%d%s" % (len(flat), fmt), *flat)
        return self.rep(t, at)

    # sections
    def block(self, raw):
        packed = lz4.block.compress(bytes(raw), store_size=False)
        if "chunks" in self.options and len(raw) > 1:
            half = len(raw) // 2
            a = lz4.block.compress(bytes(raw[:half]), store_size=False)
            b = lz4.block.compress(bytes(raw[half:]), store_size=False)
            return struct.pack("<B", 2) + struct.pack("<I", len(a)) + a + struct.pack("<I", len(b)) + b
        return b"\0" + packed

    def ints(self, values, wide=False):
        deltas = []
        last = 0
        bits = 64 if wide else 32
        for value in values:
            # differences wrap as the reader's unsigned sums do
            d = (value - last) & ((1 << bits) - 1)
            deltas.append(d - (1 << bits) if d >> (bits - 1) else d)
            last = value
        common = max(set(deltas), key=deltas.count) if deltas else 0
        codes = bytearray((2 * len(values) + 7) // 8)
        body = b""
        widths = ("h", "i", "q") if wide else ("b", "h", "i")
        limits = [(-(1 << 15), (1 << 15) - 1), (-(1 << 31), (1 << 31) - 1), (-(1 << 63), (1 << 63) - 1)] if wide else \
                 [(-128, 127), (-(1 << 15), (1 << 15) - 1), (-(1 << 31), (1 << 31) - 1)]
        for i, d in enumerate(deltas):
            if d == common:
                code = 0
            else:
                code = next(k for k in range(3) if limits[k][0] <= d <= limits[k][1]) + 1
                body += struct.pack("<" + widths[code - 1], d)
            codes[i // 4] |= code << (2 * (i % 4))
        raw = struct.pack("<q" if wide else "<i", common) + bytes(codes) + body
        block = self.block(raw)
        return struct.pack("<Q", len(block)) + block

    def write(self):
        # fields and field sets of every node
        fields = []
        fsets = []
        specs = []
        for node in self.nodes:
            own = []
            listed = node.get("fields", [])
            if "peer" in self.options and not node.get("property"):
                # the child lists that other readers rebuild the hierarchy from
                names = [f[0] for f in listed]
                prims = [c.get("name", "") for c in node.get("children", []) if not c.get("property") and c.get("spec", 6) == 6]
                props = [c.get("name", "") for c in node.get("children", []) if c.get("property")]
                if prims and "primChildren" not in names:
                    listed = listed + [["primChildren", {"type": 41, "value": prims}]]
                if props and "properties" not in names:
                    listed = listed + [["properties", {"type": 41, "value": props}]]
            for name, value in listed:
                fields.append((self.token(name), self.value(value)))
                own.append(len(fields) - 1)
            specs.append((node["_index"], len(fsets), node.get("spec", 6)))
            fsets.extend(own + [-1])
        tokens = b"".join(t.encode() + b"\0" for t in self.tokens)
        # path records: jumps of the depth-first list
        records = []

        def walk(node, sibling):
            index = len(records)
            records.append(None)
            children = node.get("children", [])
            for i, child in enumerate(children):
                walk(child, i + 1 < len(children))
            has_child = bool(children)
            token = self.token(node.get("name", ""))
            if node.get("property"):
                token = -token
            if has_child and sibling:
                jump = len(records) - index
            elif has_child:
                jump = -1
            elif sibling:
                jump = 0
            else:
                jump = -2
            records[index] = (node["_index"], token, jump)

        walk(self.root, False)
        sections = []
        raw = self.version < 4000
        v1 = self.version == 1

        def section(name, body):
            sections.append((name, self.offset(), len(body)))
            self.data += body

        if raw:
            section("TOKENS", struct.pack("<QQ", len(self.tokens), len(tokens)) + tokens)
            section("STRINGS", struct.pack("<Q", len(self.strings)) + b"".join(struct.pack("<I", s) for s in self.strings))
            section("FIELDS", struct.pack("<Q", len(fields)) + b"".join(struct.pack("<IIQ", 0, t, r) for t, r in fields))
            section("FIELDSETS", struct.pack("<Q", len(fsets)) + b"".join(struct.pack("<i", f) for f in fsets))
            body = struct.pack("<Q", len(records))
            for path, token, jump in records:
                bits = (4 if token < 0 else 0) | (1 if jump == -1 or jump > 0 else 0) | (2 if jump >= 0 else 0)
                body += (struct.pack("<I", 0) if v1 else b"") + struct.pack("<III", path, abs(token), bits)
                if jump > 0:
                    body += struct.pack("<Q", jump)
            section("PATHS", body)
            section("SPECS", struct.pack("<Q", len(specs)) + b"".join((struct.pack("<I", 0) if v1 else b"") + struct.pack("<III", *s) for s in specs))
        else:
            block = self.block(tokens)
            section("TOKENS", struct.pack("<QQQ", len(self.tokens), len(tokens), len(block)) + block)
            section("STRINGS", struct.pack("<Q", len(self.strings)) + b"".join(struct.pack("<I", s) for s in self.strings))
            reps = self.block(b"".join(struct.pack("<Q", r) for _, r in fields))
            section("FIELDS", struct.pack("<Q", len(fields)) + self.ints([t for t, _ in fields]) + struct.pack("<Q", len(reps)) + reps)
            section("FIELDSETS", struct.pack("<Q", len(fsets)) + self.ints(fsets))
            section("PATHS", struct.pack("<QQ", len(records), len(records)) + self.ints([r[0] for r in records]) +
                    self.ints([r[1] for r in records]) + self.ints([r[2] for r in records]))
            section("SPECS", struct.pack("<Q", len(specs)) + self.ints([s[0] for s in specs]) +
                    self.ints([s[1] for s in specs]) + self.ints([s[2] for s in specs]))
        toc = self.offset()
        self.data += struct.pack("<Q", len(sections))
        for name, start, size in sections:
            self.data += name.encode().ljust(16, b"\0") + struct.pack("<qq", start, size)
        self.data[16:24] = struct.pack("<Q", toc)
        return bytes(self.data)


def main():
    layer = json.load(open(sys.argv[1]))
    data = Writer(layer, sys.argv[3:]).write()
    with open(sys.argv[2], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
