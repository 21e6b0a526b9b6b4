#!/usr/bin/env python3
"""Seeds of the ShaderPreprocessor and ShaderCache fuzz targets, written once
into tests/fuzz/corpus/shaderpreprocessor and corpus/shadercache.

Preprocessor seeds: macro list, include a.glsl, include b.glsl, the main
text and, when given, include c.glsl, separated by zero bytes; the texts
come from the inputs on which the preprocessor agrees with cpp, mcpp and
glslangValidator. Cache seeds: cache
files in the documented layout (blobs, then the header found from the end)."""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))

preprocessor_seeds = [
    ("A=1;B;C(x,y)=x+y", "", "", "A B C(1,2)\n"),
    ("", "#define INC 1\nfloat a = INC;\n", "", "#include \"a.glsl\"\n#import \"a.glsl\"\n#import \"a.glsl\"\nvoid main() {}\n"),
    ("N=4", "#include \"b.glsl\"\n", "#if N > 2\nbig\n#else\nsmall\n#endif\n", "#version 450\n#include \"a.glsl\"\n"),
    ("", "", "", "#define MAX(a,b) ((a)>(b)?(a):(b))\nMAX(MAX(1,2),3)\n#define S(x) #x\nS(a + b)\n"),
    ("", "", "", "#define W(x) @x\nW(\"abcd\")\n#define N(...) __VA_ARGC__\nN(a,b,c) N()\n#define F(x) [x]\n#define M(...) __VA_ARGM__(F)\nM(1,2)\n"),
    ("", "", "", "#if 1+2*3 == 7 && defined(X) || !defined(Y)\nyes\n#elif (1+2)*3\nno\n#else\n#error never\n#endif\n"),
    ("", "", "", "#ifdef A\n#elifdef B\n#elifndef C\nc\n#endif\n#pragma sampler(1, 2)\n#warning w\n#message m\n"),
    ("", "", "", "a /* block\ncomment */ b // line\n##define x\n#define L(x) x __LINE__\nL(1)\n#assign A 2\n#undef A\n"),
    ("", "#include \"b.glsl\"\n", "#include \"a.glsl\"\n", "#include \"a.glsl\"\n"),
    ("E0=x;E1=E0 E0;E2=E1 E1;E3=E2 E2", "", "", "E3 E3\n#define J(a,b) a ## b\nJ(x, y)\n"),
    # a chain that doubles at every level: refused after a bounded number of expansions
    ("", "", "", "".join("#define E%d E%d E%d\n" % (i, i - 1, i - 1) for i in range(1, 41)) + "E40\n"),
    # an include that begins with a zero byte: refused, not read as empty (the part after the main text)
    ("", "", "", "#include \"c.glsl\"\nvoid main() {}\n", "\0void hidden() {}\n"),
    # pragma arguments that double at every level: one budget for the source, not one per argument
    ("", "", "", "#define A0 x\n" + "".join("#define A%d A%d A%d\n" % (i, i - 1, i - 1) for i in range(1, 24)) + "#pragma p(A23)\n" * 10),
    # an argument doubled by each of 40 nested invocations: refused within the budget
    ("", "", "", "".join("#define D%d(x) x x\n" % i for i in range(40)) + "".join("D%d(" % i for i in range(40)) + "y" + ")" * 40 + "\n"),
]


def varint(value, groups):
    out = bytearray()
    for k in range(groups):
        group = (value >> (7 * k)) & 0x7f
        if (value >> (7 * (k + 1))) == 0:
            out.append(group | 0x80)
            return bytes(out)
        out.append(group)
    out.append((0x80 | (value >> 28)) if groups == 4 else ((value >> 56) & 0xff))
    return bytes(out)


def cache_file(blobs):
    body = bytearray()
    entries = []
    for key, blob in blobs:
        entries.append((len(body), len(blob)))
        body += blob
    header = bytearray(b"PelkShader01")
    header += struct.pack("<I", len(blobs))
    for index, (key, _) in sorted(enumerate(blobs), key=lambda item: item[1][0]):
        header += varint(len(key), 4) + key + varint(index, 4)
    for offset, size in entries:
        header += varint(offset, 8) + varint(size, 4)
    header += struct.pack("<I", len(header) + 4)
    return bytes(body + header)


cache_seeds = [
    cache_file([]),
    cache_file([(b"key0", b"compiled pipeline")]),
    cache_file([(b"key1", b"one"), (b"key0", b"two two"), (b"pipeline", bytes(range(64)))]),
    cache_file([(b"key0", b"blob")])[:-3],
    b"PelkShader01" + b"\xff" * 8,
]


def write(directory, seeds):
    os.makedirs(directory, exist_ok=True)
    for index, data in enumerate(seeds):
        assert len(data) < 4096
        with open(os.path.join(directory, "seed%02d" % index), "wb") as f:
            f.write(data)


def main():
    write(os.path.join(here, "corpus", "shaderpreprocessor"),
          [b"\0".join(part.encode() for part in seed) for seed in preprocessor_seeds])
    write(os.path.join(here, "corpus", "shadercache"), cache_seeds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
