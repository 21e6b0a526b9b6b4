# Oracle of the compiler's constant folds: each input line is an operation
# name and one or two doubles in hexadecimal (float.hex); each output line is
# the numpy float64 result in hexadecimal, in input order.
import sys

import numpy as np

unary = {
    "abs": np.fabs, "floor": np.floor, "ceil": np.ceil, "sqrt": np.sqrt,
    "inversesqrt": lambda v: np.float64(1.0) / np.sqrt(v),
    # the single-precision factors, as doubles
    "radians": lambda v: v * np.float64(np.float32(np.pi / 180.0)),
    "degrees": lambda v: v * np.float64(np.float32(180.0 / np.pi)),
    "sin": np.sin, "cos": np.cos, "tan": np.tan, "asin": np.arcsin, "acos": np.arccos, "atan": np.arctan,
    "sinh": np.sinh, "cosh": np.cosh, "tanh": np.tanh, "asinh": np.arcsinh, "acosh": np.arccosh, "atanh": np.arctanh,
    "exp": np.exp, "log": np.log, "exp2": np.exp2, "log2": np.log2, "negate": np.negative,
}
binary = {
    "add": np.add, "sub": np.subtract, "mul": np.multiply, "div": np.divide, "fmod": np.fmod,
    "atan2": np.arctan2, "pow": np.power, "min": np.fmin, "max": np.fmax,
}

np.seterr(all="ignore")
for line in sys.stdin.read().split("\n"):
    if not line:
        continue
    words = line.split()
    values = [np.float64(float.fromhex(word)) for word in words[1:]]
    if words[0] in unary:
        result = unary[words[0]](values[0])
    else:
        result = binary[words[0]](values[0], values[1])
    print(float(result).hex())
