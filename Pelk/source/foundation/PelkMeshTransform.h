// Key-framed transform of one scene node: translation, rotation, scale and
// morph-weight tracks keyed by time. Setting a key drops it, or the key it
// makes redundant, when linear (spherical for rotations) interpolation of its
// neighbours already gives the value within the caller's threshold.
#pragma once

#include <core/PelkMap.h>
#include <math/PelkQuaternion.h>

namespace Pelk {

	class MeshTransform {

		public:

			using TranslateKeys = Map<float64_t, Vector3d>;
			using RotateKeys = Map<float64_t, Quaternionf>;
			using ScaleKeys = Map<float64_t, Vector3f>;
			using MorphKeys = Map<float64_t, Vector4f>;

			MeshTransform() {}
			MeshTransform(const MeshTransform &transform);
			~MeshTransform();

			MeshTransform &operator=(const MeshTransform &transform);

			void clear();

			/// over all four tracks; Maxf32 and -Maxf32 when every track is empty
			float64_t getMinTime() const;
			float64_t getMaxTime() const;

			/// a threshold of 0 stores every key
			void setTranslate(float64_t time, const Vector3d &translate, float32_t threshold);
			void setRotate(float64_t time, const Quaternionf &rotate, float32_t threshold);
			void setScale(float64_t time, const Vector3f &scale, float32_t threshold);
			void setMorph(float64_t time, const Vector4f &morph, float32_t threshold);
			/// translation, rotation and scale keys of the matrix components
			void setTransform(float64_t time, const Matrix4x3d &transform, float32_t threshold);

			/// sampled tracks, clamped to the end keys
			Vector3d getTranslate(float64_t time) const;
			Quaternionf getRotate(float64_t time) const;
			Vector3f getScale(float64_t time) const;
			Vector4f getMorph(float64_t time) const;
			/// translation * rotation * scale
			Matrix4x3d getTransform(float64_t time) const;

			/// morph keys do not count
			bool hasTransformKeys() const { return (translate || rotate || scale); }
			bool hasTranslateKeys() const { return !translate.empty(); }
			bool hasRotateKeys() const { return !rotate.empty(); }
			bool hasScaleKeys() const { return !scale.empty(); }
			bool hasMorphKeys() const { return !morph.empty(); }

			TranslateKeys &getTranslateKeys() { return translate; }
			RotateKeys &getRotateKeys() { return rotate; }
			ScaleKeys &getScaleKeys() { return scale; }
			MorphKeys &getMorphKeys() { return morph; }
			const TranslateKeys &getTranslateKeys() const { return translate; }
			const RotateKeys &getRotateKeys() const { return rotate; }
			const ScaleKeys &getScaleKeys() const { return scale; }
			const MorphKeys &getMorphKeys() const { return morph; }

			/// negates component sign (unless ~0u), then swaps axis_0 and axis_1
			void flipAxes(uint32_t axis_0, uint32_t axis_1, uint32_t sign);

			/// scales every translation key component-wise
			void setTransform(const Vector3d &scale);
			/// pre-multiplies the animated matrix at every key time
			void setTransform(const Matrix4x3d &transform);

			size_t getMemory() const;

		private:

			friend class MeshAnimation;

			void swap(MeshTransform &transform);
			// drops the later of exactly two keys that agree within the threshold
			void optimize(float32_t threshold);

			TranslateKeys translate;
			RotateKeys rotate;
			ScaleKeys scale;
			MorphKeys morph;
	};

} // namespace Pelk
