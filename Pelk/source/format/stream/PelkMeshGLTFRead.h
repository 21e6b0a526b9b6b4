// Small helpers shared by the units of the glTF reader.
#pragma once

#include <cstring>

#include <core/PelkString.h>
#include <format/PelkJson.h>
#include <math/PelkMatrix.h>

namespace Pelk {

	namespace GLTFRead {

		constexpr uint32_t Magic = 0x46546C67u;

		inline uint32_t get_u32(const uint8_t *src) {
			return (uint32_t)src[0] | ((uint32_t)src[1] << 8) | ((uint32_t)src[2] << 16) | ((uint32_t)src[3] << 24);
		}

		/// The member of that name (never a path: glTF 1.0 ids may hold dots), or null.
		inline const Json *child(const Json *json, const char *name) {
			if(json == nullptr) return nullptr;
			uint32_t index = json->findChild(name);
			return (index == Maxu32) ? nullptr : json->getChild(index);
		}

		/// A number that is a plain unsigned 32-bit integer.
		inline bool get_index(const Json *json, uint32_t &value) {
			if(json == nullptr || !json->isNumber()) return false;
			const char *s = json->getData().get();
			uint64_t ret = 0;
			if(*s == '\0') return false;
			for(; *s; s++) {
				if(*s < '0' || *s > '9') return false;
				ret = ret * 10 + (uint64_t)(*s - '0');
				if(ret > Maxu32) return false;
			}
			value = (uint32_t)ret;
			return true;
		}

		/// "major.minor" of a string or number version; false without digits.
		inline bool parse_version(const String &text, uint32_t &major, uint32_t &minor) {
			major = minor = 0;
			const char *s = text.get();
			if(*s < '0' || *s > '9') return false;
			for(; *s >= '0' && *s <= '9'; s++) major = (major > 100000u) ? major : major * 10 + (uint32_t)(*s - '0');
			if(*s == '.') {
				s++;
				for(; *s >= '0' && *s <= '9'; s++) minor = (minor > 100000u) ? minor : minor * 10 + (uint32_t)(*s - '0');
			}
			return (*s == '\0');
		}

		/// A column-major 4x4 array as the rows of an affine matrix.
		template <class T, class S> inline Matrix4x3<T> get_matrix(const S *m) {
			return Matrix4x3<T>((T)m[0], (T)m[4], (T)m[8], (T)m[12], (T)m[1], (T)m[5], (T)m[9], (T)m[13], (T)m[2], (T)m[6], (T)m[10], (T)m[14]);
		}
		inline Matrix4x3d get_matrix(const float64_t *m) { return get_matrix<float64_t, float64_t>(m); }

	} // namespace GLTFRead

} // namespace Pelk
