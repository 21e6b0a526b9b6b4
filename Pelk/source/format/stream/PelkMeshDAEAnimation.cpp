// COLLADA animations: channels are evaluated at FramesPerSecond into the
// transform elements of the reader's nodes, and every node's resulting matrix
// and morph weights become keys of one mesh animation.
#include <cmath>

#include <core/PelkLog.h>
#include <foundation/PelkMeshAnimation.h>

#include "PelkMeshDAE.h"

namespace Pelk {

	namespace {

		// sampling stops at these many frames and frame × node keys, and at
		// KeysPerElement keys per element of the document
		constexpr float64_t MaxFrames = 1000000.0;
		constexpr uint64_t MaxKeys = 100000000;
		// Scales the key limit with the document: 100 elements would give 25600 and are raised to
		// 65536, 1000 give 256000, and 1000000 would give 256000000 and are cut to 100000000.
		constexpr uint64_t KeysPerElement = 256;
		constexpr uint64_t MinKeys = 65536;

		// Here c0 and c1 are control points in the same space as p0 and p1. At s = 0.5 the weights
		// are 1/8, 3/8, 3/8 and 1/8.
		float64_t bezier(float64_t p0, float64_t c0, float64_t c1, float64_t p1, float64_t s) {
			float64_t t = 1.0 - s;
			return t * t * t * p0 + 3.0 * s * t * t * c0 + 3.0 * s * s * t * c1 + s * s * s * p1;
		}

		// Takes its arguments in the same order as bezier() so that set_animation() can call
		// either through one pointer, but c0 and c1 are slopes. At s = 0.5 they weigh 0.125 and
		// -0.125, while p0 and p1 weigh 0.5 each.
		float64_t hermite(float64_t p0, float64_t c0, float64_t c1, float64_t p1, float64_t s) {
			float64_t s2 = s * s, s3 = s2 * s;
			return (2.0 * s3 - 3.0 * s2 + 1.0) * p0 + (s3 - 2.0 * s2 + s) * c0 + (-2.0 * s3 + 3.0 * s2) * p1 + (s3 - s2) * c1;
		}

		// destination index in Transform::data of a member name, Maxu32 when none
		uint32_t get_element(const String &name) {
			if(name == "X") return 0;
			if(name == "Y") return 1;
			if(name == "Z") return 2;
			if(name == "W" || name == "ANGLE") return 3;
			const char *s = name.get();
			uint32_t values[2] = {};
			uint32_t n = 0;
			while(*s == '(' && n < 2) {
				s++;
				// Requires at least one digit, so "()" is refused.
				if(*s < '0' || *s > '9') return Maxu32;
				// Reading stops once the value reaches 1000, which keeps it from overflowing:
				// "(12345)" stops after 1234, finds 5 where the bracket should close, and is
				// refused.
				uint32_t value = 0;
				while(*s >= '0' && *s <= '9' && value < 1000) value = value * 10 + (uint32_t)(*s++ - '0');
				if(*s++ != ')') return Maxu32;
				values[n++] = value;
			}
			if(n == 0 || *s != '\0') return Maxu32;
			// Two indices are row and column of a matrix stored by rows, so "(1)(3)" gives 7. The
			// column is checked by itself below, otherwise "(0)(5)" would pass as 5; "(4)(0)"
			// gives 16 and falls outside the data.
			uint32_t ret = (n == 2) ? values[0] * 4 + values[1] : values[0];
			return (ret < 16 && (n == 1 || values[1] < 4)) ? ret : Maxu32;
		}

	} // namespace

	/*
	 */
	bool MeshStreamDAE::load_animations(const Xml *xml, uint32_t depth) {
		for(const Xml *child : xml->getChildren()) {
			if(child->getName() == "channel") load_animation(xml, child);
			else if(child->getName() == "animation") load_animations(child, depth + 1);
		}
		return true;
	}

	bool MeshStreamDAE::load_animation(const Xml *xml, const Xml *channel) {
		const Xml *sampler = get_reference(channel->getAttribute("source", String::null));
		if(sampler == nullptr) {
			Log::printf(Log::Error, "MeshStreamDAE::load_animation(): animation sampler is not defined\n");
			return false;
		}

		// node id, child sids and the transform sid, up to the member selection
		const String &target = channel->getAttribute("target", String::null);
		const char *s = target.get();
		uint32_t node = Maxu32;
		Transform *transform = nullptr;
		// For "arm/spin.ANGLE" the first round takes "arm" as a node id and the second takes
		// "spin" as the sid of one of its transforms. The loop then stops at the dot, leaving the
		// member name for later.
		while(*s && *s != '(' && *s != '.') {
			const char *end = s;
			while(*end && *end != '/' && *end != '(' && *end != '.') end++;
			String segment(s, (uint32_t)(end - s));
			bool matched = false;
			if(node == Maxu32) {
				for(uint32_t i = 0; i < nodes.size() && !matched; i++) {
					if(nodes[i].id == segment) node = i, matched = true;
				}
				// If no node has this id, the segment may be the target of a morph controller,
				// whose records are searched across all nodes. A match sets the transform directly
				// and leaves node unset.
				for(uint32_t i = 0; i < nodes.size() && !matched; i++) {
					for(Transform &record : nodes[i].controllers) {
						if(record.sid == segment) {
							transform = &record;
							matched = true;
							break;
						}
					}
				}
			}
			if(node != Maxu32 && transform == nullptr) {
				// Goes down one level per segment: direct children are compared by sid, not deeper
				// descendants.
				for(uint32_t child : nodes[node].children) {
					if(nodes[child].sid == segment) {
						node = child;
						matched = true;
						break;
					}
				}
				for(Transform &record : nodes[node].transforms) {
					if(record.sid == segment) {
						transform = &record;
						matched = true;
						break;
					}
				}
			}
			if(!matched) {
				Log::printf(Log::Warning, "MeshStreamDAE::load_animation(): can't find \"%s\" target\n", target.get());
				return false;
			}
			// A slash is stepped over, but a dot or bracket is left in place, since that is what
			// ends the loop.
			s = (*end == '/') ? end + 1 : end;
		}
		// The dot is dropped but an opening bracket is kept, because get_element() expects names
		// such as "ANGLE" or "(1)(3)".
		if(*s == '.') s++;
		if(transform == nullptr) {
			Log::printf(Log::Warning, "MeshStreamDAE::load_animation(): can't find \"%s\" target\n", target.get());
			return false;
		}

		Animation animation;
		animation.element = s;
		// Points into the records held by nodes, so evaluating a channel changes the node it
		// belongs to.
		animation.target = transform;
		animation.id = xml->getAttribute("id", String::null);
		animation.name = xml->getAttribute("name", String::null);
		for(const Xml *input : sampler->getChildren()) {
			if(input->getName() != "input") continue;
			const Xml *source = get_reference(input->getAttribute("source", String::null));
			if(source == nullptr) return false;
			const String &semantic = input->getAttribute("semantic", String::null);
			bool status = false;
			if(semantic == "INPUT") status = load_source(source, animation.input);
			else if(semantic == "OUTPUT") status = load_source(source, animation.output);
			else if(semantic == "IN_TANGENT") status = load_source(source, animation.in_tangent);
			else if(semantic == "OUT_TANGENT") status = load_source(source, animation.out_tangent);
			else if(semantic == "INTERPOLATION") status = load_source(source, animation.interpolation);
			else {
				Log::printf(Log::Warning, "MeshStreamDAE::load_animation(): unknown semantic \"%s\"\n", semantic.get());
				return false;
			}
			if(!status) return false;
		}
		// Without a single-typed, filled time source the range keeps its inverted defaults. Such a
		// channel doesn't widen the range of a clip, and set_animation() ignores it.
		if(animation.input.types.size() == 1 && animation.input.data.size()) {
			uint64_t keys = animation.input.data.size();
			// Each key needs a full set of components: three keys of a 16-component matrix need 48
			// values. The count is 64 bits wide so that the product can't wrap.
			if(animation.output.data.size() < keys * animation.output.components) {
				Log::printf(Log::Warning, "MeshStreamDAE::load_animation(): invalid \"%s\" output size %u for %u keys\n", target.get(), animation.output.data.size(), (uint32_t)keys);
				return false;
			}
			// Takes the first and last entries as the range, which relies on key times being in
			// ascending order, as does the binary search in set_animation().
			animation.min_time = animation.input.data[0];
			animation.max_time = animation.input.data.back();
		}
		auto it = animations.find(animation.id);
		if(it) it->data = animation;
		else animations.append(animation.id, animation);
		return true;
	}

	/*
	 */
	void MeshStreamDAE::set_animation(const Animation &a, float64_t time) {
		if(a.input.types.size() != 1 || a.input.data.size() == 0 || a.output.types.size() == 0) return;
		const Array<float64_t> &t = a.input.data;
		uint32_t n = t.size();
		if(a.output.data.size() < (uint64_t)n * a.output.components) return;

		// the first key after time
		uint32_t lo = 0, hi = n;
		// For times 0, 1, 2 and time = 1 the search ends at index 2, so prev is 1 and k is 0: a
		// time exactly on a key starts the segment that follows it.
		while(lo < hi) {
			uint32_t mid = (lo + hi) / 2;
			if(t[mid] > time) hi = mid;
			else lo = mid + 1;
		}
		uint32_t next = lo, prev = 0;
		// Outside the keys both indices meet on the nearest end key, which makes k zero, so a
		// linear channel holds its end value.
		if(next == n) prev = next = n - 1;
		else if(next == 0) prev = 0;
		else prev = next - 1;
		// The comparison also guards the division when two neighbouring keys have the same time.
		float64_t k = (t[next] > t[prev]) ? (time - t[prev]) / (t[next] - t[prev]) : 0.0;

		const Array<float64_t> &output = a.output.data;
		uint32_t components = a.output.components;
		uint32_t offset = 0;
		// The offset moves in the loop header so that a skipped output still advances it: by 16
		// for a matrix, by 1 for other types. It uses the type of the current i, before i is
		// increased.
		for(uint32_t i = 0; i < a.output.types.size(); offset += (a.output.types[i] == "float4x4") ? 16 : 1, i++) {
			const String &type = a.output.types[i];
			String interpolation = "LINEAR";
			// The key that begins the segment decides its interpolation. If the number of names
			// doesn't match the number of keys, the whole channel is treated as linear.
			if(a.interpolation.data.size() == n) interpolation = a.interpolation.data[prev];
			if(type == "float4x4") {
				if(a.target->type != "matrix") continue;
				Matrix4x3d m;
				const float64_t *m0 = output.get() + (size_t)prev * components + offset;
				const float64_t *m1 = output.get() + (size_t)next * components + offset;
				if(interpolation == "STEP" || prev == next) m = Matrix4x3d(m0, 12);
				else if(interpolation == "LINEAR") m = lerp(Matrix4x3d(m0, 12), Matrix4x3d(m1, 12), k);
				else {
					Log::printf(Log::Warning, "MeshStreamDAE::set_animation(): unknown interpolation \"%s\" for \"%s\" type\n", interpolation.get(), type.get());
					continue;
				}
				for(uint32_t r = 0; r < 3; r++) {
					for(uint32_t c = 0; c < 4; c++) a.target->data[r * 4 + c] = m.rows[r].v[c];
				}
				continue;
			}
			if(type != "float") continue;
			// With 3 components, key 2 and offset 1 the value sits at 2 * 3 + 1 = 7.
			uint32_t i0 = prev * components + offset, i1 = next * components + offset;
			float64_t y0 = output[i0], y1 = output[i1];
			float64_t value = 0.0;
			if(interpolation == "STEP") {
				value = y0;
			} else if(interpolation == "LINEAR") {
				value = y0 + k * (y1 - y0);
			} else if(interpolation == "BEZIER" || interpolation == "HERMITE") {
				auto curve = (interpolation == "BEZIER") ? bezier : hermite;
				// The tangent count decides the layout: as many as the outputs means one value
				// each, and twice as many means pairs of time and value. For i0 = 7 the pair sits
				// at 14 and 15.
				uint32_t in_size = a.in_tangent.data.size(), out_size = a.out_tangent.data.size(), size = output.size();
				float64_t c0 = 0.0, c1 = 0.0, s = k;
				if(in_size == size && out_size == size) {
					c0 = a.out_tangent.data[i0];
					c1 = a.in_tangent.data[i1];
				} else if(in_size == 2 * size && out_size == in_size) {
					float64_t x0 = a.out_tangent.data[2 * i0], x1 = a.in_tangent.data[2 * i1];
					c0 = a.out_tangent.data[2 * i0 + 1];
					c1 = a.in_tangent.data[2 * i1 + 1];
					if(std::fabs(t[prev] - time) < 0.0001) {
						s = 0.0;
					} else {
						// With paired tangents time is itself a curve of s, so s is found by
						// halving. For keys at 0 and 1 with time controls at 1/3 and 2/3, time
						// 0.25 tries 0.5, which is too late, then 0.25, which fits. After 16 steps
						// the middle of the remaining interval is used.
						float64_t l = 0.0, h = 1.0, f_lo = t[prev] - time;
						bool found = false;
						for(uint32_t step = 0; step < 16 && !found; step++) {
							float64_t mid = (l + h) * 0.5;
							float64_t f = curve(t[prev], x0, x1, t[next], mid) - time;
							if(std::fabs(f) < 0.0001) {
								s = mid;
								found = true;
							} else if(f * f_lo < 0.0) {
								h = mid;
							} else {
								l = mid;
								f_lo = f;
							}
						}
						if(!found) s = (l + h) * 0.5;
					}
				} else {
					Log::printf(Log::Error, "MeshStreamDAE::set_animation(): invalid animation tangent size %u %u for %u keys\n", in_size, out_size, size);
					continue;
				}
				value = curve(y0, c0, c1, y1, s);
			} else {
				Log::printf(Log::Warning, "MeshStreamDAE::set_animation(): unknown interpolation \"%s\" for \"%s\" type\n", interpolation.get(), type.get());
				continue;
			}
			// The member named in the channel target takes priority over the name given by the
			// output source.
			const String &name = (a.element.empty()) ? a.output.names[i] : a.element;
			uint32_t index = get_element(name);
			if(index == Maxu32) {
				Log::printf(Log::Error, "MeshStreamDAE::set_animation(): invalid element \"%s\" for \"%s\" type\n", name.get(), type.get());
				continue;
			}
			a.target->data[index] = value;
		}
	}

	/*
	 */
	bool MeshStreamDAE::create_animation(Array<const Animation*> &list, const char *name, Mesh &mesh, uint32_t num_nodes) {
		float64_t min_time = 3.4028234663852886e38, max_time = -3.4028234663852886e38;
		for(const Animation *a : list) {
			min_time = min(min_time, a->min_time);
			max_time = max(max_time, a->max_time);
		}
		float64_t span = (max_time - min_time) * (float64_t)FramesPerSecond;
		// Channels count as well as nodes, because each one is evaluated again for every frame.
		uint64_t keys = (uint64_t)(nodes.size() - num_nodes) + list.size();
		uint64_t max_keys = min(MaxKeys, max(MinKeys, num_elements * KeysPerElement));
		// The negated comparisons also refuse NaN, and the order matters: the span is known to be
		// within MaxFrames before it is converted to an integer.
		if(list.size() == 0 || !(min_time <= max_time) || !(span <= MaxFrames) || (uint64_t)max(std::floor(span), 2.0) * keys > max_keys) {
			Log::printf(Log::Error, "MeshStreamDAE::create_animation(): invalid animation range\n");
			return false;
		}
		MeshAnimation *animation = new MeshAnimation(name);
		mesh.addAnimation(animation, true);
		// At least two frames, so the division by frames - 1 below is never by zero. A span of 2
		// seconds gives 60 frames spaced 2/59 apart, with the first on min_time and the last on
		// max_time.
		uint32_t frames = (uint32_t)max(std::floor(span), 2.0);
		for(uint32_t f = 0; f < frames; f++) {
			float64_t time = min_time + (max_time - min_time) * f / (frames - 1);
			// All channels are applied before any matrix is built, since several of them may drive
			// different elements of one node.
			for(const Animation *a : list) set_animation(*a, time);
			for(uint32_t j = num_nodes; j < nodes.size(); j++) {
				// Keys are set for each scene node, animated or not, and the index counts from the
				// first scene node.
				animation->setTransform(time, j - num_nodes, get_transform(nodes[j]), 1e-6f);
				for(const Transform &record : nodes[j].controllers) {
					if(record.type != "morph") continue;
					animation->setMorph(time, j - num_nodes, Vector4f((float32_t)record.data[0], (float32_t)record.data[1], (float32_t)record.data[2], (float32_t)record.data[3]), 1e-6f);
				}
			}
		}
		return true;
	}

} // namespace Pelk
