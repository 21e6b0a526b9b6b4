#version 450
// corpus: result exact
layout(local_size_x = 16) in;
struct Inner { uint id; uvec2 pair; };
struct Item { Inner inner[2]; uint sum; int delta; };
layout(std430, binding = 0) buffer Result { uint count; Item items[16]; };
layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;
Item make(uint k) {
	Item item;
	item.inner[0] = Inner(k, uvec2(src.values[k], src.values[k + 16u]) & 0xfffu);
	item.inner[1] = Inner(k * 2u, item.inner[0].pair.yx + 1u);
	item.sum = item.inner[0].pair.x + item.inner[1].pair.y;
	item.delta = int(item.inner[0].pair.x) - int(item.inner[1].pair.x);
	return item;
}
void main() {
	uint i = gl_GlobalInvocationID.x;
	items[i] = make(i);
	if(i == 0u) count = 16u;
}
