// The kernels: loops, branches, switches, calls with every parameter kind,
// arrays, structures, 64- and 16-bit arithmetic and unsigned values above
// 2^31, each a short program over one block.
#include "SpirvKernels.h"

#if NORVANE_TEST_VULKAN
#include "SpirvRun.h"
#endif

namespace SpirvKernels {

	namespace {

		// a, b: signed inputs, r: the result of each invocation
		const char *const block = "#version 450\nlayout(local_size_x = 64) in;\n"
			"layout(set = 0, binding = 0, std430) buffer Data { int a[64]; int b[64]; int r[64]; };\n";
		// Takes the place of block where the input has to be unsigned: u stands first, a moves to
		// second place and there is no b. In std430 these arrays are packed with 4 bytes per
		// element, so a starts at byte 256 here but at byte 0 in block. The default fill is not
		// affected, since it addresses elements by name and not by offset.
		const char *const unsigned_block = "#version 450\nlayout(local_size_x = 64) in;\n"
			"layout(set = 0, binding = 0, std430) buffer Data { uint u[64]; int a[64]; uint r[64]; };\n";

		// The same three arrays as block, with the subgroup extensions switched on. The #extension
		// lines have to stand before the first declaration, so they cannot be added in a kernel's
		// body and need a header of their own. They say enable, which only warns when an extension
		// is not supported, while the kernels with 64- and 16-bit types say require, which is an
		// error then. The four kernels built on this header write b as well as r, so b is an
		// output too and its input values are gone after the run.
		const char *const subgroup_block = "#version 450\n#extension GL_KHR_shader_subgroup_vote : enable\n#extension GL_KHR_shader_subgroup_ballot : enable\n"
			"#extension GL_KHR_shader_subgroup_shuffle : enable\n#extension GL_KHR_shader_subgroup_shuffle_relative : enable\n"
			"#extension GL_KHR_shader_subgroup_quad : enable\n#extension GL_KHR_shader_subgroup_arithmetic : enable\n"
			"#extension GL_KHR_shader_subgroup_clustered : enable\nlayout(local_size_x = 64) in;\n"
			"layout(set = 0, binding = 0, std430) buffer Data { int a[64]; int b[64]; int r[64]; };\n";

		// The header has to come first, because GLSL allows nothing but comments and white space
		// before #version. The body is appended as it is, so it can add structures, functions,
		// shared variables and more bindings. Binding 0 of set 0 is taken by the storage block of
		// the header; the sampling and image kernels therefore start at binding 1.
		std::string kernel_source(const char *header, const char *body) {
			return std::string(header) + body;
		}

		// Builds the table in a fixed order, each source complete with its header. A new kernel
		// either names its inputs a, b or u, with 64 elements each, or brings its own function as
		// the last value, as "structures in a storage buffer" does. Names are more than labels:
		// getGlslangSource recognizes "buffer references" by its name, so renaming that entry
		// would send its reference syntax to glslang. The fourth value is 0 except in "length of a
		// runtime array", where it is 64 and the block ends in the unsized array r.
		std::vector<Kernel> create_kernels() {
			// Some results do not follow from the inputs alone. In "memory atomics" the first
			// invocation to find 0 in r[5] stores its own index plus one, so the number there
			// depends on scheduling, while r[6] counts that single swap. The subgroup kernels
			// depend on how the device groups invocations; the shuffle kernel replaces values from
			// lanes outside the subgroup by 0, as those are undefined. "early return" leaves r[60]
			// to r[63] untouched, and "histogram" writes from invocation 0 only, because its plain
			// increments would race.
			std::vector<Kernel> ret = {
				{ "prefix sum", kernel_source(block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	int s = 0;
	for(uint k = 0u; k <= i; k++) s += a[k];
	r[i] = s;
}
)"), 1, 0, nullptr },
				{ "bitonic step", kernel_source(block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	uint p = i ^ 4u;
	int x = a[i];
	int y = a[p];
	bool up = (i & 8u) == 0u;
	bool lower = i < p;
	int lo = (x < y) ? x : y;
	int hi = (x < y) ? y : x;
	r[i] = (up == lower) ? lo : hi;
}
)"), 1, 0, nullptr },
				{ "histogram", kernel_source(block, R"(
void main() {
	if(gl_GlobalInvocationID.x != 0u) return;
	for(int k = 0; k < 64; k++) {
		int bin = (a[k] + 50) / 4;
		r[bin] = r[bin] + 1;
	}
}
)"), 1, 0, nullptr },
				{ "loop with break and continue", kernel_source(block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	int s = 0;
	for(int k = 0; k < 64; k++) {
		if(a[k] < 0) continue;
		if(s > 200 + int(i)) break;
		s += a[k];
	}
	r[i] = s + int(i);
}
)"), 1, 0, nullptr },
				{ "do-while", kernel_source(block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	int n = a[i] + 51;
	int steps = 0;
	do {
		if(n % 2 == 0) n = n / 2;
		else n = 3 * n + 1;
		steps++;
	} while(n > 1 && steps < 100);
	r[i] = steps;
}
)"), 1, 0, nullptr },
				{ "while", kernel_source(block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	int x = a[i] * 1000 + b[i];
	int c = 0;
	while(x != 0) {
		x = x / 2;
		c++;
	}
	r[i] = c;
}
)"), 1, 0, nullptr },
				{ "switch fall-through", kernel_source(block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	int v = 0;
	switch(int(i % 6u)) {
		case 0: v += 1;
		case 1: v += 10; break;
		case 2:
		case 3: v = 100; break;
		default: v = -1;
	}
	r[i] = v;
}
)"), 1, 0, nullptr },
				{ "switch with braced cases in a loop", kernel_source(block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	int s = 0;
	for(int k = 0; k < 10 + int(i % 3u);) {
		switch(k % 4) {
			case 0: { s += 1; break; }
			case 1: { s += a[i]; break; }
			case 2: s -= 2;
			default: s += 3;
		}
		k++;
	}
	r[i] = s;
}
)"), 1, 0, nullptr },
				{ "nested ifs", kernel_source(block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	int x = a[i];
	int y = b[i];
	int v;
	if(x > 0) {
		if(y > 0) v = 1;
		else v = 2;
	} else if(x < -10) {
		v = 3;
	} else {
		if(y == 0) v = 4;
		else v = 5;
	}
	r[i] = v;
}
)"), 1, 0, nullptr },
				{ "early return", kernel_source(block, R"(
int classify(int x) {
	if(x < 0) return -1;
	if(x == 0) return 0;
	return 1;
}
void main() {
	uint i = gl_GlobalInvocationID.x;
	if(i >= 60u) return;
	r[i] = classify(a[i]) * 7 + classify(b[i]);
}
)"), 1, 0, nullptr },
				{ "in, out and inout parameters", kernel_source(block, R"(
void swap(inout int x, inout int y) {
	int t = x;
	x = y;
	y = t;
}
void twice(in int x, out int y) {
	y = x * 2;
}
void main() {
	uint i = gl_GlobalInvocationID.x;
	int x = a[i];
	int y = b[i];
	swap(x, y);
	int z;
	twice(x, z);
	r[i] = z * 100 + y;
}
)"), 1, 0, nullptr },
				{ "parameters written in loops and incremented", kernel_source(block, R"(
void bump(inout int v) {
	v += 3;
}
int assigned(int x, int n) {
	int s = 0;
	for(int k = 0; k < n; k++) {
		s += x;
		x = x * 2 - k;
	}
	return s;
}
int compound(ivec2 v, int n) {
	int s = 0;
	while(n-- > 0) {
		s = s * 3 + v.x - v.y;
		v.y += v.x;
	}
	return s;
}
int incremented(int x, int n) {
	int s = 0;
	do {
		s += x * n;
		++x;
	} while(--n > 0);
	return s;
}
int referenced(int x, int n) {
	int s = 0;
	for(int k = 0; k < n; k++) {
		s += x;
		bump(x);
	}
	return s;
}
int stepped(int x, ivec2 v, int k) {
	++x;
	v.y--;
	v[k]++;
	return x++ * 5 + v.x * 3 + v.y;
}
void main() {
	uint i = gl_GlobalInvocationID.x;
	int n = int(i % 5u) + 2;
	r[i] = assigned(a[i], n) + compound(ivec2(a[i], b[i]), n) * 7 + incremented(b[i], n) * 11 + referenced(a[i], n) * 13 +
		stepped(b[i], ivec2(a[i], b[i]), int(i & 1u)) * 17;
}
)"), 1, 0, nullptr },
				{ "out to a global and a shared variable", kernel_source(block, R"(
int g;
shared int s[64];
void put(out int v, int x) {
	v = x * 3;
}
void add(inout int v, int x) {
	v += x;
}
void main() {
	uint i = gl_GlobalInvocationID.x;
	put(g, a[i]);
	add(g, b[i]);
	int t = 0;
	add(t, g);
	r[i] = t;
}
)"), 1, 0, nullptr },
				{ "inline functions", kernel_source(block, R"(
inline int mad(int x, int y, int z) {
	return x * y + z;
}
inline int square(int x) {
	return x * x;
}
void main() {
	uint i = gl_GlobalInvocationID.x;
	r[i] = mad(a[i], b[i], square(a[i] - b[i]));
}
)"), 1, 0, nullptr },
				{ "local array indexed at run time", kernel_source(block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	int t[8];
	for(int k = 0; k < 8; k++) t[k] = a[(i + uint(k)) % 64u];
	r[i] = t[i % 8u] - t[(i + 3u) % 8u];
}
)"), 1, 0, nullptr },
				{ "const array indexed at run time", kernel_source(block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	const int lut[5] = int[5](3, 1, 4, 1, 5);
	r[i] = lut[i % 5u] * a[i];
}
)"), 1, 0, nullptr },
				{ "arrays sized by their initializers", kernel_source(block, R"(
const vec2 c[] = vec2[4](vec2(1.0, 2.0), vec2(3.0, -1.0), vec2(0.5, 4.0), vec2(-2.0, 1.5));
float w[] = float[](2.0, 3.0, 5.0);
void main() {
	uint i = gl_GlobalInvocationID.x;
	const int lut[] = int[](7, 1, 8, 2, 8);
	int t[] = int[](a[i], b[i], a[(i + 1u) % 64u]);
	vec2 p = c[i % 4u] * float(a[i]);
	r[i] = int(p.x * w[i % 3u] + p.y) + lut[i % 5u] * t[i % 3u] + t.length() * 100 + c.length() * 1000;
}
)"), 1, 0, nullptr },
				{ "local constant arrays of vectors", kernel_source(block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	const vec2 p[3] = vec2[](vec2(1.0, -2.0), vec2(0.25, 3.0), vec2(-4.0, 0.5));
	const ivec3 q[2] = ivec3[2](ivec3(1, 2, 3), ivec3(-4, 5, -6));
	vec2 v = p[i % 3u] * float(a[i]) + p[1];
	ivec3 u = q[i % 2u] * b[i];
	r[i] = int(v.x * 8.0) + int(v.y) * 1000 + u.x + u.y * 7 + u.z * 49;
}
)"), 1, 0, nullptr },
				{ "structures in a storage buffer", kernel_source("#version 450\nlayout(local_size_x = 64) in;\n"
					"struct Item { int key; float weight; uvec2 pair; };\n"
					"layout(set = 0, binding = 0, std430) buffer Data { Item items[64]; int r[64]; };\n", R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	Item item = items[i];
	r[i] = item.key + int(item.weight * 2.0) + int(item.pair.x - item.pair.y);
	items[i].key = item.key * 2;
}
)"), 1, 0, [](SpirvRun::Buffer &buffer) {
#if NORVANE_TEST_VULKAN
					// The default inputs do not fit here, as this block has neither a nor b. The
					// values keep the expected result simple: r[i] = (3i - 50) + i / 2 + (2i +
					// 100). For i = 3 the key is -41, the weight 0.75 and the pair 121 and 15,
					// which gives -41 + 1 + 106 = 66. The kernel then doubles the key in place, to
					// -82, so items changes along with r and a second run on the same buffer would
					// give other results.
					for(uint32_t i = 0; i < 64; i++) {
						std::string item = "items[" + std::to_string(i) + "]";
						// The cast makes the arithmetic signed. The keys run from -50 to 139, and
						// in uint32_t the first 17 of them would wrap to huge numbers.
						buffer.set(item + ".key", { std::to_string((int)i * 3 - 50) });
						// Multiples of 0.25 survive the way through text exactly: std::to_string
						// prints six decimals, such as "15.750000" for i = 63. The kernel doubles
						// the weight and truncates it, so odd i lose a half.
						buffer.set(item + ".weight", { std::to_string(i * 0.25) });
						// The first member is always the larger, by 2i + 100, so the unsigned
						// subtraction in the kernel never goes below zero and its conversion to
						// int keeps the value.
						buffer.set(item + ".pair", { std::to_string(i * 7 + 100), std::to_string(i * 5) });
					}
#else
					(void)buffer;
#endif
				} },
				{ "64-bit integers", kernel_source("#version 450\n#extension GL_EXT_shader_explicit_arithmetic_types_int64 : require\nlayout(local_size_x = 64) in;\n"
					"layout(set = 0, binding = 0, std430) buffer Data { int a[64]; int b[64]; int64_t w[64]; uint64_t v[64]; };\n", R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	int64_t x = int64_t(a[i]) * 3000000000l + int64_t(b[i]);
	w[i] = x / 7l;
	uint64_t y = uint64_t(i) << 40ul;
	v[i] = y | uint64_t(a[i] + 100);
}
)"), 1, 0, nullptr },
				{ "16-bit integers", kernel_source("#version 450\n#extension GL_EXT_shader_explicit_arithmetic_types : require\nlayout(local_size_x = 64) in;\n"
					"layout(set = 0, binding = 0, std430) buffer Data { int a[64]; int b[64]; int16_t s[64]; uint16_t t[64]; };\n", R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	s[i] = int16_t(a[i]) * int16_t(300) - int16_t(b[i]);
	uint16_t x = uint16_t(a[i] + 100);
	t[i] = x * x + (x >> 3);
}
)"), 1, 0, nullptr },
				{ "16-bit floats", kernel_source("#version 450\n#extension GL_EXT_shader_explicit_arithmetic_types : require\nlayout(local_size_x = 64) in;\n"
					"layout(set = 0, binding = 0, std430) buffer Data { int a[64]; int b[64]; float16_t h[64]; f16vec2 v[64]; };\n", R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	float16_t x = float16_t(a[i]) * float16_t(0.25) + float16_t(b[i]);
	h[i] = x * x - float16_t(3.0);
	v[i] = f16vec2(x, float16_t(i)) / float16_t(4.0) + v[i].yx;
}
)"), 1, 0, nullptr },
				// the device takes the defaults: what uses them computes with the module's values
				{ "specialization constants", kernel_source(block, R"(
layout(constant_id = 0) const int scale = 3;
layout(constant_id = 1) const uint mask = 0xf0u;
layout(constant_id = 2) const bool negate = true;
layout(constant_id = 3) const float half_step = 0.5;
void main() {
	uint i = gl_GlobalInvocationID.x;
	int x = a[i] * scale + int(uint(b[i]) & mask);
	if(negate) x = -x;
	r[i] = x + int(float(b[i]) * half_step);
}
)"), 1, 0, nullptr },
				{ "length of a runtime array", kernel_source("#version 450\nlayout(local_size_x = 64) in;\n"
					"layout(set = 0, binding = 0, std430) buffer Data { int a[64]; int b[64]; int r[]; };\n", R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	int n = r.length();
	int m = a.length();
	r[i] = n * 1000 + m + a[i];
}
)"), 1, 64, nullptr },
				{ "unsigned values above 2^31", kernel_source(unsigned_block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	uint x = u[i];
	uint q = x / 3u;
	uint m = x % 10u;
	uint h = x / 2;
	uint k = x % 7;
	bool big = x > 5;
	bool less = x < 2147483648u;
	r[i] = q + m + h + k + (big ? 1u : 0u) + (less ? 16u : 32u);
}
)"), 1, 0, nullptr },
				{ "float arithmetic", kernel_source("#version 450\nlayout(local_size_x = 64) in;\n"
					"layout(set = 0, binding = 0, std430) buffer Data { int a[64]; int b[64]; float f[64]; };\n", R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	float x = float(a[i]) * 0.25 + float(b[i]) / 4.0;
	float y = x * x - 3.0 * x + 0.125;
	f[i] = (y > 10.0) ? y / 3.0 : -y;
}
)"), 1, 0, nullptr },
				{ "vectors and swizzles", kernel_source(block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	uint j = (i + 1u) % 64u;
	ivec4 v = ivec4(a[i], b[i], a[j], b[j]);
	ivec4 w = v.wzyx * 2 - v;
	w.xz = w.zx + ivec2(1, 2);
	r[i] = w.x + w.y * 3 + w.z * 5 + w.w * 7;
}
)"), 1, 0, nullptr },
				{ "matrices", kernel_source("#version 450\nlayout(local_size_x = 64) in;\n"
					"layout(set = 0, binding = 0, std430) buffer Data { int a[64]; int b[64]; vec4 f[64]; };\n", R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	mat2 m = mat2(float(a[i]), 1.0, 2.0, float(b[i]));
	vec2 v = m * vec2(1.0, 2.0);
	vec2 u = vec2(3.0, -1.0) * m;
	mat2 n = m * m;
	mat3 e = mat3(2.0);
	vec2 d = mat2(float(b[i])) * vec2(1.0, 2.0) + e[1].xy;
	f[i] = vec4(v + d, u) + vec4(n[0], n[1]);
}
)"), 1, 0, nullptr },
				{ "increments of matrices", kernel_source("#version 450\nlayout(local_size_x = 64) in;\n"
					"layout(set = 0, binding = 0, std430) buffer Data { int a[64]; int b[64]; vec4 f[64]; };\n", R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	mat2 m = mat2(float(a[i]), 1.0, 2.0, float(b[i]));
	mat2 p = m++;
	mat2 q = --m * 2.0;
	--m;
	f[i] = vec4(p[0] + q[1], m[0] - m[1]);
}
)"), 1, 0, nullptr },
				{ "nested loops", kernel_source(block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	int s = 0;
	for(int x = 0; x < 8; x++) {
		for(int y = 0; y < 8; y++) {
			if(y > x) break;
			if(((x + y) & 1) == 1) continue;
			s += x * y;
		}
	}
	r[i] = s + a[i];
}
)"), 1, 0, nullptr },
				{ "conditions", kernel_source(block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	bool p = a[i] > 0 && b[i] < 0;
	bool q = a[i] == 0 || b[i] == 0;
	bool n = !(a[i] > b[i]);
	r[i] = p ? 1 : (q ? 2 : (n ? 3 : 4));
}
)"), 1, 0, nullptr },
				{ "bits and shifts", kernel_source(block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	uint x = uint(a[i] + 100);
	int y = (a[i] >> 1) + (b[i] << 2);
	r[i] = int((x << 3) ^ (x >> 1) | (x & 5u)) + y + (~a[i] & 0xff);
}
)"), 1, 0, nullptr },
				{ "increments", kernel_source(block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	int k = a[i];
	int p = k++;
	int q = ++k;
	int m = k--;
	r[i] = p * 1000 + q * 100 + m * 10 + k;
}
)"), 1, 0, nullptr },
				{ "compound assignments", kernel_source(block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	int x = a[i] + 50;
	x += 3;
	x *= 2;
	x -= b[i];
	x /= 3;
	x %= 7;
	x <<= 2;
	x |= 1;
	x ^= 6;
	r[i] = x;
}
)"), 1, 0, nullptr },
				{ "array parameter", kernel_source(block, R"(
int sum4(int v[4]) {
	int s = 0;
	for(int k = 0; k < 4; k++) s += v[k];
	return s;
}
void main() {
	uint i = gl_GlobalInvocationID.x;
	int t[4] = int[4](a[i], b[i], 1, 2);
	r[i] = sum4(t);
}
)"), 1, 0, nullptr },
				{ "global arrays as array arguments", kernel_source(block, R"(
float w[3] = float[3](0.5, 2.0, -1.0);
const int k[4] = int[4](3, -2, 7, 1);
float sum3(float v[3]) {
	return v[0] + v[1] * 2.0 + v[2] * 3.0;
}
int dot4(int v[4], int x) {
	return v[0] * x + v[1] + v[2] * x + v[3];
}
void main() {
	uint i = gl_GlobalInvocationID.x;
	float s = sum3(w);
	w[1] = float(b[i]);
	r[i] = int((s + sum3(w)) * 4.0) + dot4(k, a[i]) + int(sum3(float[3](1.0, 2.0, 3.0)));
}
)"), 1, 0, nullptr },
				{ "call chain", kernel_source(block, R"(
int f1(int x) {
	return x + 1;
}
int f2(int x) {
	return f1(x) * 2;
}
int f3(int x, int y) {
	return f2(x) - f1(y);
}
void main() {
	uint i = gl_GlobalInvocationID.x;
	r[i] = f3(a[i], b[i]);
}
)"), 1, 0, nullptr },
				{ "structure constructor", kernel_source(block, R"(
struct P { int x; int y; };
P make(int u, int v) {
	return P(u, v);
}
void main() {
	uint i = gl_GlobalInvocationID.x;
	P p = make(a[i], b[i]);
	p.x += p.y;
	r[i] = p.x * p.y;
}
)"), 1, 0, nullptr },
				{ "while with continue", kernel_source(block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	int k = 0;
	int s = 0;
	while(k < 20) {
		k++;
		if(k % 3 == 0) continue;
		s += k;
	}
	r[i] = s * a[i];
}
)"), 1, 0, nullptr },
				{ "overloads with conversions", kernel_source(block, R"(
int f(uint x) {
	return int(x) + 1000;
}
int f(int x, int y) {
	return x - y;
}
float g(float x) {
	return x * 0.5;
}
void main() {
	uint i = gl_GlobalInvocationID.x;
	r[i] = f(i) + f(a[i], b[i]) + int(g(float(a[i])));
}
)"), 1, 0, nullptr },
				{ "bools in a buffer", kernel_source("#version 450\nlayout(local_size_x = 64) in;\n"
					"layout(set = 0, binding = 0, std430) buffer Data { int a[64]; bool flags[64]; int r[64]; bvec2 pairs[64]; };\n", R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	flags[i] = a[i] > 0;
	pairs[i] = bvec2(a[i] % 3 == 0, flags[i]);
	pairs[i].y = !pairs[i].y;
	r[i] = (flags[i] ? 1 : 0) + (pairs[i].x ? 2 : 0) + (pairs[i].y ? 4 : 0);
}
)"), 1, 0, nullptr },
				{ "buffer references", kernel_source(block, R"(
struct Pair { int x; int y; };
struct Mixed { int k; ivec2 v; int w; };
void main() {
	uint i = gl_GlobalInvocationID.x;
	Pair &p = Pair(a, (i % 32u) * 2u);
	Mixed &m = Mixed(b, (i % 12u) * 4u);
	if(i < 32u) {
		Pair &o = Pair(r, i * 2u);
		o.x = p.x * 3 - p.y + m.k;
		o.y = m.v.y * 7 - m.w + m.v.x;
	}
}
)"), 1, 0, nullptr },
				{ "memory atomics", kernel_source(block, R"(
shared uint counter;
shared int largest;
void main() {
	uint i = gl_LocalInvocationID.x;
	if(i == 0u) {
		counter = 0u;
		largest = -1000;
	}
	barrier();
	atomicAdd(counter, uint(a[i] & 3));
	atomicMax(largest, a[i]);
	atomicMin(r[0], a[i]);
	atomicOr(r[1], 1 << (i % 31u));
	atomicXor(r[2], a[i]);
	atomicAnd(r[3], a[i]);
	atomicAdd(r[4], b[i]);
	// one invocation swaps, the others see its value
	int old = atomicCompSwap(r[5], 0, int(i) + 1);
	if(old == 0) atomicAdd(r[6], 1);
	barrier();
	if(i == 0u) {
		r[7] = int(counter);
		r[8] = largest;
		r[9] = atomicExchange(r[10], 5);
	}
}
)"), 1, 0, nullptr },
				{ "subgroup vote and ballot", kernel_source(subgroup_block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	int x = a[i];
	bool p = x > 0;
	uvec4 bits = subgroupBallot(p);
	int v = subgroupAll(p) ? 1 : 0;
	v += subgroupAny(p) ? 2 : 0;
	v += subgroupAllEqual(x & 1) ? 4 : 0;
	v += subgroupElect() ? 8 : 0;
	v += int(subgroupBallotBitCount(bits)) * 16;
	v += int(subgroupBallotInclusiveBitCount(bits)) * 256;
	v += int(subgroupBallotExclusiveBitCount(bits)) * 4096;
	v += subgroupInverseBallot(bits) ? 65536 : 0;
	v += subgroupBallotBitExtract(bits, 3u) ? 131072 : 0;
	r[i] = v;
	b[i] = int(subgroupBallotFindLSB(bits)) + int(subgroupBallotFindMSB(bits)) * 64 + subgroupBroadcast(x, 2u) * 4096 + subgroupBroadcastFirst(x) * 262144;
}
)"), 1, 0, nullptr },
				{ "subgroup shuffles and quads", kernel_source(subgroup_block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	int x = a[i];
	uint lane = gl_SubgroupInvocationID;
	int down = subgroupShuffleDown(x, 1u);
	int up = subgroupShuffleUp(x, 2u);
	down = (lane + 1u < gl_SubgroupSize) ? down : 0;
	up = (lane >= 2u) ? up : 0;
	r[i] = subgroupShuffle(x, lane ^ 3u) + subgroupShuffleXor(x, 1u) * 128 + down * 16384 + up * 2097152;
	b[i] = subgroupQuadBroadcast(x, 1u) + subgroupQuadSwapHorizontal(x) * 128 + subgroupQuadSwapVertical(x) * 16384 + subgroupQuadSwapDiagonal(x) * 2097152;
}
)"), 1, 0, nullptr },
				{ "subgroup arithmetic", kernel_source(subgroup_block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	int x = a[i];
	float f = float(x) * 0.25;
	r[i] = subgroupAdd(x) + subgroupInclusiveAdd(x) * 64 + subgroupExclusiveAdd(x) * 4096 + subgroupMin(x) * 262144;
	b[i] = subgroupMax(x) + subgroupInclusiveMul(x & 3) * 64 + (subgroupAnd(x) ^ subgroupOr(x) ^ subgroupXor(x)) * 4096 + int(subgroupAdd(f) * 4.0) * 262144;
	if(subgroupAny(x > 40)) r[i] ^= int(subgroupExclusiveMin(uint(x + 64)));
	b[i] ^= subgroupInclusiveMax(x) * 7 + int(subgroupInclusiveMul(f));
}
)"), 1, 0, nullptr },
				{ "subgroup clustered arithmetic", kernel_source(subgroup_block, R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	int x = a[i];
	r[i] = subgroupClusteredAdd(x, 4u) + subgroupClusteredMax(x, 2u) * 256;
	b[i] = subgroupClusteredMin(x, 8u) + subgroupClusteredXor(x, 4u) * 256 + subgroupClusteredMul(x & 3, 2u) * 65536;
}
)"), 1, 0, nullptr },
				{ "sampling", kernel_source(block, R"(
layout(set = 0, binding = 1) uniform sampler2D tex;
layout(set = 0, binding = 2) uniform isampler2D itex;
layout(set = 0, binding = 3) uniform sampler2DArray layers;
layout(set = 0, binding = 4) uniform usampler2D utex;
const ivec2 corners[4] = ivec2[4](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(-1, -1));
void main() {
	uint i = gl_GlobalInvocationID.x;
	vec2 uv = vec2(float(i % 8u) + 0.5, float(i / 8u) + 0.5) / 8.0;
	vec4 v = textureLod(tex, uv, 0.0) + textureLodOffset(tex, uv, 0.0, ivec2(1, -1)) * 2.0 + textureGrad(tex, uv, vec2(0.0), vec2(0.0)) * 3.0;
	v += textureGather(tex, uv, 1) * 5.0 + textureGatherOffset(tex, uv, ivec2(1, 0)) * 7.0 + textureGatherOffsets(tex, uv, corners, 2) * 11.0;
	v += textureLod(layers, vec3(uv, 1.0), 0.0) * 13.0 + texelFetch(tex, ivec2(i % 8u, i / 8u), 0) * 17.0 + textureProjLod(tex, vec3(uv * 2.0, 2.0), 0.0) * 19.0;
	v += textureProjLod(tex, vec4(uv * 4.0, 9.0, 4.0), 0.0) * 23.0 + textureGradOffset(tex, uv, vec2(0.0), vec2(0.0), ivec2(-1, 2)) * 29.0;
	ivec4 k = textureLod(itex, uv, 0.0) + texelFetchOffset(itex, ivec2(i % 4u, i / 16u), 0, ivec2(2, 1)) * 3 + textureGather(itex, uv, 3);
	uvec4 u = textureLod(utex, uv, 0.0) + texelFetch(utex, ivec2(i % 8u, 7u - i / 8u), 0);
	ivec2 size = textureSize(tex, 0);
	ivec3 extent = textureSize(layers, 0);
	r[i] = int(dot(v, vec4(1.0, 10.0, 100.0, 1000.0)) * 16.0);
	b[i] = k.x + k.y * 64 + k.z * 4096 + k.w * 262144 + int(u.x + u.w * 32u) * 16777216 + size.x * 3 + size.y * 5 + extent.z * 7;
}
)"), 1, 0, nullptr },
				{ "implicit levels outside fragment shaders", kernel_source(block, R"(
layout(set = 0, binding = 1) uniform sampler2D tex;
layout(set = 0, binding = 2) uniform isampler2D itex;
layout(set = 0, binding = 3) uniform sampler2DArray layers;
void main() {
	uint i = gl_GlobalInvocationID.x;
	vec2 uv = vec2(float(i % 8u) + 0.5, float(i / 8u) + 0.5) / 8.0;
	vec4 v = texture(tex, uv) + textureOffset(tex, uv, ivec2(-1, 1)) * 2.0 + textureProj(tex, vec3(uv * 2.0, 2.0)) * 3.0;
	v += textureProj(tex, vec4(uv * 4.0, 9.0, 4.0)) * 5.0 + textureProjOffset(tex, vec3(uv * 3.0, 3.0), ivec2(1, 0)) * 7.0;
	v += textureProjOffset(tex, vec4(uv, 0.0, 1.0), ivec2(0, -2)) * 11.0 + texture(layers, vec3(uv, 1.0)) * 13.0 + textureOffset(layers, vec3(uv, 0.0), ivec2(2, 0)) * 17.0;
	ivec4 k = texture(itex, uv) + textureOffset(itex, uv, ivec2(2, -1)) * 3 + textureProj(itex, vec3(uv, 1.0)) * 5;
	r[i] = int(dot(v, vec4(1.0, 10.0, 100.0, 1000.0)) * 16.0);
	b[i] = k.x + k.y * 64 + k.z * 4096 + k.w * 262144;
}
)"), 1, 0, nullptr },
				{ "storage images", kernel_source(block, R"(
layout(set = 0, binding = 1, r32ui) uniform uimage2D counts;
layout(set = 0, binding = 2, rgba32f) uniform image2D colors;
layout(set = 0, binding = 3) writeonly uniform image2D plain;
layout(set = 0, binding = 4, rgba32i) uniform iimage2DArray slices;
void main() {
	uint i = gl_GlobalInvocationID.x;
	ivec2 p = ivec2(i % 8u, i / 8u);
	imageAtomicAdd(counts, ivec2(i % 4u, 0), 1u);
	imageAtomicMax(counts, ivec2(7, 7), uint(a[i] + 100));
	imageAtomicMin(counts, ivec2(5, 7), uint(b[i] + 20));
	imageAtomicOr(counts, ivec2(4, 7), 1u << (i % 32u));
	imageAtomicXor(counts, ivec2(3, 7), i * 2654435761u);
	imageAtomicAnd(counts, ivec2(2, 7), ~(1u << (i % 8u)));
	// the texel holds 5 at first: every invocation that finds 5 swaps in 99
	if(imageAtomicCompSwap(counts, ivec2(6, 7), 5u, 99u) == 5u) atomicAdd(r[1], 1);
	imageAtomicExchange(counts, ivec2(1, 6), 42u);
	vec4 c = imageLoad(colors, p);
	imageStore(colors, p, c * 2.0 + vec4(float(i)));
	imageStore(plain, p, vec4(float(a[i]), float(b[i]), c.x, 1.0));
	ivec4 s = imageLoad(slices, ivec3(p, 1));
	imageStore(slices, ivec3(p, 0), s + ivec4(a[i]));
	ivec2 size = imageSize(colors);
	ivec3 extent = imageSize(slices);
	b[i] = size.x + size.y * 16 + extent.z * 256;
}
)"), 1, 0, nullptr },
			};
			return ret;
		}

		// glslang has no buffer references: the same words read by plain indexing
		const char *const glslang_references = R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	uint p = (i % 32u) * 2u;
	uint m = (i % 12u) * 4u;
	if(i < 32u) {
		r[i * 2u] = a[p] * 3 - a[p + 1u] + b[m];
		r[i * 2u + 1u] = b[m + 3u] * 7 - b[m + 4u] + b[m + 2u];
	}
}
)";

	} // namespace

	// The table is built on the first call and kept to the end of the process, so references to
	// its kernels stay valid. Initialization of a local static is thread-safe, and later calls
	// cost no more than the check for it. The kernels are const and shared by all callers, which
	// is why getGlslangSource edits a copy of the source.
	const std::vector<Kernel> &getKernels() {
		static const std::vector<Kernel> kernels = create_kernels();
		return kernels;
	}

	// Gives the text glslang can compile for the same kernel, so that its module can stand beside
	// the one made from kernel.src. Two things in the table go beyond glslang's language:
	// references into a buffer, which need a whole replacement body, and the word inline, which
	// can simply be cut. Other sources come back unchanged. A kernel that uses a further extension
	// of the language needs its own case here.
	std::string getGlslangSource(const Kernel &kernel) {
		// The replacement spells out the member offsets in words of 4 bytes. Pair is two words; in
		// Mixed, k is word 0, v starts at word 2 because an ivec2 is aligned to 8 bytes, and w is
		// word 4. That is why word 1 is never read. For i = 0 with the default inputs, r[0] = -39
		// * 3 + 2 - 7 = -122 and r[1] = 3 * 7 + 13 - 10 = 24. A change to either structure or to
		// the kernel's body has to be repeated in glslang_references, or the two results drift
		// apart.
		if(std::string(kernel.name) == "buffer references") return kernel_source(block, glslang_references);
		std::string ret = kernel.src;
		// Cuts the seven characters of "inline " at each match, so "inline int mad(" becomes "int
		// mad(". The search goes on from the same position, because the erased text has been
		// closed up and the next character now stands there. The match is purely textual: an
		// identifier or comment that ends in "inline" before a space would be cut too, so new
		// kernels should avoid that.
		for(size_t i = ret.find("inline "); i != std::string::npos; i = ret.find("inline ", i)) ret.erase(i, 7);
		return ret;
	}

	// Tells whether a kernel can run with the given mask of subgroup operations. Only clustered
	// operations are tested: a source that calls them needs the bit 0x40, and any other source
	// gives true whatever the mask. With 0x3f, "subgroup clustered arithmetic" is refused while
	// "subgroup arithmetic" is accepted. The search text has to keep its capital C without an
	// underscore, since subgroup_block spells the extension "subgroup_clustered" and would
	// otherwise make each kernel with that header match.
	bool runs(const Kernel &kernel, uint32_t subgroup_operations) {
		return kernel.src.find("subgroupClustered") == std::string::npos || (subgroup_operations & 0x40u) != 0;
	}

	// Writes the inputs before a run. The values depend on the index alone, so each call gives the
	// same data and results from different modules can be compared. Outputs are not written here:
	// "histogram" and "memory atomics" read r before changing it and so start from what the buffer
	// already holds. Without NORVANE_TEST_VULKAN the header SpirvRun.h is not included, so the
	// members of Buffer can be used only inside the guard and the function does nothing.
	void fill(const Kernel &kernel, SpirvRun::Buffer &buffer) {
#if NORVANE_TEST_VULKAN
		// A kernel's own function replaces the default values completely; the two are not
		// combined.
		if(kernel.fill) {
			kernel.fill(buffer);
			return;
		}
		// The count matches the 64 elements of the arrays and the local size of 64 in the headers,
		// so these numbers have to change together. The same three names are written for each
		// kernel without a function of its own, although no block declares all of them: block has
		// no u and unsigned_block has no b.
		for(uint32_t i = 0; i < 64; i++) {
			std::string index = "[" + std::to_string(i) + "]";
			// Gives values from -50 to 50, for instance a[0] = -39, a[1] = -2 and a[27] = -50. As
			// 101 is prime, the 64 values are all different. The cast comes before the
			// subtraction, because in unsigned arithmetic 11 - 50 would wrap to 4294967257.
			// Kernels rely on the range: "histogram" computes (a + 50) / 4, which stays between 0
			// and 25 and so inside r, and "do-while" starts from a + 51, which is at least 1. A
			// wider range would break both.
			buffer.set("a" + index, { std::to_string((int)((i * 37 + 11) % 101) - 50) });
			// Gives values from -14 to 14 that repeat after 29 elements, so b[29] equals b[0] =
			// -7. Zero occurs as well, first at b[5], where "conditions" takes its second branch
			// and returns 2. "storage images" converts b + 20 to uint, which needs b to stay above
			// -21.
			buffer.set("b" + index, { std::to_string((int)((i * 13 + 7) % 29) - 14) });
			// Starts 16 below 2^31 and wraps modulo 2^32, so the values lie on both sides of the
			// sign bit. u[0] is 2147483632, u[1] is 2270940421 and already above 2^31, and u[18]
			// has wrapped round to 74738538. The kernel's division, remainder and comparisons come
			// out differently for the large values if they are done as signed: u[1] / 3 has to be
			// 756980140, while the signed reading would be negative.
			buffer.set("u" + index, { std::to_string((uint32_t)(0x7FFFFFF0u + i * 123456789u)) });
		}
#else
		(void)kernel;
		(void)buffer;
#endif
	}

} // namespace SpirvKernels
