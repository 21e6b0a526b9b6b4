// Matrix products and inverses, quaternion products and slerp against glm and
// Eigen on the same inputs, and the half-float conversions against the F16C
// instructions where the host has them.
#include <random>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/quaternion.hpp>

#include <BenchRatio.h>

#if defined(__x86_64__)
	#include <cpuid.h>
	#include <immintrin.h>
#endif

#include <benchmark/benchmark.h>

#include <math/PelkFloat.h>
#include <math/PelkQuaternion.h>

using namespace Pelk;

namespace {

	// Number of inputs, and also of calls in one timed iteration, so the time reported per
	// iteration covers 256 operations. Binary operations pair n with (n + 1) % Count: input 0 goes
	// with 1, and 255 wraps round to 0.
	constexpr uint32_t Count = 256;

	// the same random values in the three libraries' types
	struct Inputs {
		// Equal indices hold equal values in the three matrix arrays, and likewise in the three
		// quaternion arrays below. The ratios at the end rest on this: ours and a peer must do the
		// same work.
		Matrix4x4f ours[Count];
		glm::mat4 glm_matrices[Count];
		Eigen::Matrix4f eigen_matrices[Count];
		Quaternionf quaternions[Count];
		glm::quat glm_quaternions[Count];
		Eigen::Quaternionf eigen_quaternions[Count];

		Inputs() {
			// The seed is fixed, so a build times the same inputs on every run.
			std::mt19937 random(1);
			std::uniform_real_distribution<float> value(-1.0f, 1.0f);
			for(uint32_t n = 0; n < Count; n++) {
				// an invertible affine part with a projective last row
				Matrix4x4f m = Matrix4x4f::compose(Vector3f(value(random), value(random), value(random)),
					normalize(Quaternionf(value(random), value(random), value(random), value(random))), Vector3f(1.5f + value(random)));
				// The scale above lies between 0.5 and 2.5, which keeps it away from zero. This
				// term is at most 0.1 in size and makes the matrix non-affine, so the 4x4 inverses
				// get a last row that differs from (0, 0, 0, 1). The 4x3 benchmarks drop it again.
				m.m30 = value(random) * 0.1f;
				ours[n] = m;
				for(uint32_t i = 0; i < 4; i++) {
					for(uint32_t j = 0; j < 4; j++) {
						// glm indexes by column first, Eigen's call operator by row first. The m30
						// set above, row 3 and column 0, therefore lands in glm's [0][3] and
						// Eigen's (3, 0). Without the swapped indices glm would get the transpose.
						glm_matrices[n][j][i] = m.rows[i].v[j];
						eigen_matrices[n](i, j) = m.rows[i].v[j];
					}
				}
				Quaternionf q = normalize(Quaternionf(value(random), value(random), value(random), value(random)));
				quaternions[n] = q;
				// Both peers' constructors take w first, so the components are passed by name and
				// not in x, y, z, w order.
				glm_quaternions[n] = glm::quat(q.w, q.x, q.y, q.z);
				eigen_quaternions[n] = Eigen::Quaternionf(q.w, q.x, q.y, q.z);
			}
		}
	};
	// Built by the first caller and then shared read-only. Benchmarks fetch the reference before
	// entering their loop, which keeps the construction out of the timing.
	const Inputs &inputs() {
		static Inputs ret;
		return ret;
	}

	// Calls function(n) for the whole input set per iteration and counts single operations as
	// items, so items per second is the rate of one product, inverse or slerp. The callable is a
	// template parameter, which lets the compiler inline it into the loop. The callable itself
	// must pass its result to DoNotOptimize, or the work could be removed.
	template <class Function> void run(benchmark::State &state, Function function) {
		for(auto _ : state) {
			for(uint32_t n = 0; n < Count; n++) function(n);
		}
		state.SetItemsProcessed(state.iterations() * Count);
	}

	/// Matrix4x4 products

	void BM_Matrix4x4Multiply(benchmark::State &state) {
		const Inputs &in = inputs();
		run(state, [&](uint32_t n) { benchmark::DoNotOptimize(in.ours[n] * in.ours[(n + 1) % Count]); });
	}
	void BM_Matrix4x4Multiply_glm(benchmark::State &state) {
		const Inputs &in = inputs();
		run(state, [&](uint32_t n) { benchmark::DoNotOptimize(in.glm_matrices[n] * in.glm_matrices[(n + 1) % Count]); });
	}
	void BM_Matrix4x4Multiply_Eigen(benchmark::State &state) {
		const Inputs &in = inputs();
		run(state, [&](uint32_t n) {
			// Eigen's product is a lazy expression. Assigning it to a Matrix4f makes the
			// multiplication happen here; passing the expression itself to DoNotOptimize could
			// leave it uncomputed.
			Eigen::Matrix4f r = in.eigen_matrices[n] * in.eigen_matrices[(n + 1) % Count];
			benchmark::DoNotOptimize(r);
		});
	}

	/// Matrix4x4 inverses

	void BM_Matrix4x4Inverse(benchmark::State &state) {
		const Inputs &in = inputs();
		run(state, [&](uint32_t n) { benchmark::DoNotOptimize(inverse(in.ours[n])); });
	}
	void BM_Matrix4x4Inverse_glm(benchmark::State &state) {
		const Inputs &in = inputs();
		run(state, [&](uint32_t n) { benchmark::DoNotOptimize(glm::inverse(in.glm_matrices[n])); });
	}
	void BM_Matrix4x4Inverse_Eigen(benchmark::State &state) {
		const Inputs &in = inputs();
		run(state, [&](uint32_t n) {
			// The inverse is an expression as well, and storing it in a matrix forces the
			// computation.
			Eigen::Matrix4f r = in.eigen_matrices[n].inverse();
			benchmark::DoNotOptimize(r);
		});
	}

	/// Matrix4x3 (affine) inverses

	void BM_Matrix4x3Inverse(benchmark::State &state) {
		const Inputs &in = inputs();
		// Narrowing to 4x3 is part of the timed work. The glm and Eigen versions below also build
		// their affine matrix inside the timed call, so the comparison stays even.
		run(state, [&](uint32_t n) { benchmark::DoNotOptimize(inverse(Matrix4x3f(in.ours[n]))); });
	}
	void BM_Matrix4x3Inverse_glm(benchmark::State &state) {
		const Inputs &in = inputs();
		run(state, [&](uint32_t n) {
			glm::mat4 m = in.glm_matrices[n];
			// Column 0, row 3 is the projective term added in Inputs. affineInverse expects a last
			// row of (0, 0, 0, 1), so the term is cleared in a local copy and the shared inputs
			// stay unchanged.
			m[0][3] = 0.0f;
			benchmark::DoNotOptimize(glm::affineInverse(m));
		});
	}
	void BM_Matrix4x3Inverse_Eigen(benchmark::State &state) {
		const Inputs &in = inputs();
		run(state, [&](uint32_t n) {
			// Only the upper three rows are taken, which leaves out the projective term. The
			// Affine hint selects the inverse for a general linear part; the scale in the inputs
			// rules out the cheaper rotation-only one.
			Eigen::Affine3f m(in.eigen_matrices[n].topRows<3>());
			Eigen::Affine3f r = m.inverse(Eigen::Affine);
			benchmark::DoNotOptimize(r);
		});
	}

	/// Quaternion products and slerp

	void BM_QuaternionMultiply(benchmark::State &state) {
		const Inputs &in = inputs();
		run(state, [&](uint32_t n) { benchmark::DoNotOptimize(in.quaternions[n] * in.quaternions[(n + 1) % Count]); });
	}
	void BM_QuaternionMultiply_glm(benchmark::State &state) {
		const Inputs &in = inputs();
		run(state, [&](uint32_t n) { benchmark::DoNotOptimize(in.glm_quaternions[n] * in.glm_quaternions[(n + 1) % Count]); });
	}
	void BM_QuaternionMultiply_Eigen(benchmark::State &state) {
		const Inputs &in = inputs();
		run(state, [&](uint32_t n) {
			Eigen::Quaternionf r = in.eigen_quaternions[n] * in.eigen_quaternions[(n + 1) % Count];
			benchmark::DoNotOptimize(r);
		});
	}

	void BM_QuaternionSlerp(benchmark::State &state) {
		const Inputs &in = inputs();
		// The weight 0.3 is the same for the three libraries. The random pairs have dot products
		// of both signs, so glm and Eigen also go through the case where one end is negated to
		// take the shorter arc.
		run(state, [&](uint32_t n) { benchmark::DoNotOptimize(slerp(in.quaternions[n], in.quaternions[(n + 1) % Count], 0.3f)); });
	}
	void BM_QuaternionSlerp_glm(benchmark::State &state) {
		const Inputs &in = inputs();
		run(state, [&](uint32_t n) { benchmark::DoNotOptimize(glm::slerp(in.glm_quaternions[n], in.glm_quaternions[(n + 1) % Count], 0.3f)); });
	}
	void BM_QuaternionSlerp_Eigen(benchmark::State &state) {
		const Inputs &in = inputs();
		run(state, [&](uint32_t n) {
			// Eigen's slerp is a member of the start quaternion and takes the weight before the
			// end one, so this matches slerp(n, n + 1, 0.3) above.
			Eigen::Quaternionf r = in.eigen_quaternions[n].slerp(0.3f, in.eigen_quaternions[(n + 1) % Count]);
			benchmark::DoNotOptimize(r);
		});
	}

	/// Half floats: 4096 conversions per iteration

	struct HalfInputs {
		float floats[4096];
		uint16_t halves[4096];
		HalfInputs() {
			std::mt19937 random(2);
			// Magnitudes stay within 1000, well below the largest finite half of 65504, so the
			// conversions are timed on values that do not overflow to infinity.
			std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
			for(uint32_t i = 0; i < 4096; i++) {
				floats[i] = value(random);
				// The halves come from our own conversion of the floats, so the get benchmarks
				// read ordinary finite values.
				halves[i] = Pelk::float16_t(floats[i]).bits;
			}
		}
	};
	const HalfInputs &half_inputs() {
		static HalfInputs ret;
		return ret;
	}

	// Counterpart of run for the half-float inputs. The literal 4096 has to match the array sizes
	// in HalfInputs, and the item count makes the rate that of one conversion.
	template <class Function> void run_halves(benchmark::State &state, Function function) {
		for(auto _ : state) {
			for(uint32_t i = 0; i < 4096; i++) function(i);
		}
		state.SetItemsProcessed(state.iterations() * 4096);
	}

	void BM_HalfSet(benchmark::State &state) {
		const HalfInputs &in = half_inputs();
		run_halves(state, [&](uint32_t i) { benchmark::DoNotOptimize(Pelk::float16_t(in.floats[i]).bits); });
	}
	void BM_HalfSetFast(benchmark::State &state) {
		const HalfInputs &in = half_inputs();
		run_halves(state, [&](uint32_t i) {
			Pelk::float16_t h;
			h.setFast(in.floats[i]);
			benchmark::DoNotOptimize(h.bits);
		});
	}
	void BM_HalfGet(benchmark::State &state) {
		const HalfInputs &in = half_inputs();
		run_halves(state, [&](uint32_t i) { benchmark::DoNotOptimize(Pelk::float16_t(in.halves[i]).get()); });
	}
	void BM_HalfGetFast(benchmark::State &state) {
		const HalfInputs &in = half_inputs();
		run_halves(state, [&](uint32_t i) { benchmark::DoNotOptimize(Pelk::float16_t(in.halves[i]).getFast()); });
	}

	#if defined(__x86_64__)
		// speed only: the instructions round to nearest, set() truncates
		__attribute__((target("f16c"))) uint16_t f16c_set(float f) { return (uint16_t)_cvtss_sh(f, _MM_FROUND_TO_ZERO); }
		// The target attribute permits the F16C instruction in this function alone, so the rest of
		// the file can be built for a baseline CPU. Call it only after has_f16c() returned true;
		// on a CPU without the feature the instruction faults.
		__attribute__((target("f16c"))) float f16c_get(uint16_t h) { return _cvtsh_ss(h); }
		// Asks CPUID leaf 1 at run time. __get_cpuid returns 0 when the leaf is not supported, and
		// the && then keeps the unset register value from being read.
		bool has_f16c() {
			unsigned int a, b, c, d;
			return (__get_cpuid(1, &a, &b, &c, &d) && (c & bit_F16C));
		}

		void BM_HalfSet_F16C(benchmark::State &state) {
			// The test comes before the loop, so no F16C instruction runs on a host that lacks it.
			if(!has_f16c()) {
				state.SkipWithError("no F16C");
				return;
			}
			const HalfInputs &in = half_inputs();
			run_halves(state, [&](uint32_t i) { benchmark::DoNotOptimize(f16c_set(in.floats[i])); });
		}
		void BM_HalfGet_F16C(benchmark::State &state) {
			if(!has_f16c()) {
				state.SkipWithError("no F16C");
				return;
			}
			const HalfInputs &in = half_inputs();
			run_halves(state, [&](uint32_t i) { benchmark::DoNotOptimize(f16c_get(in.halves[i])); });
		}
	#endif

} // namespace

// Registration uses the function's name as the benchmark's name, and the ratio lines below refer
// to it as a string. Renaming a function means changing both places.
BENCHMARK(BM_Matrix4x4Multiply);
BENCHMARK(BM_Matrix4x4Multiply_glm);
BENCHMARK(BM_Matrix4x4Multiply_Eigen);
BENCHMARK(BM_Matrix4x4Inverse);
BENCHMARK(BM_Matrix4x4Inverse_glm);
BENCHMARK(BM_Matrix4x4Inverse_Eigen);
BENCHMARK(BM_Matrix4x3Inverse);
BENCHMARK(BM_Matrix4x3Inverse_glm);
BENCHMARK(BM_Matrix4x3Inverse_Eigen);
BENCHMARK(BM_QuaternionMultiply);
BENCHMARK(BM_QuaternionMultiply_glm);
BENCHMARK(BM_QuaternionMultiply_Eigen);
BENCHMARK(BM_QuaternionSlerp);
BENCHMARK(BM_QuaternionSlerp_glm);
BENCHMARK(BM_QuaternionSlerp_Eigen);
BENCHMARK(BM_HalfSet);
BENCHMARK(BM_HalfSetFast);
BENCHMARK(BM_HalfGet);
BENCHMARK(BM_HalfGetFast);
#if defined(__x86_64__)
// Registered under the same condition that defines the functions.
BENCHMARK(BM_HalfSet_F16C);
BENCHMARK(BM_HalfGet_F16C);
#endif

// our time / the peer's, printed after the runs
NORVANE_BENCH_RATIO("BM_Matrix4x4Multiply", "BM_Matrix4x4Multiply_glm");
NORVANE_BENCH_RATIO("BM_Matrix4x4Multiply", "BM_Matrix4x4Multiply_Eigen");
NORVANE_BENCH_RATIO("BM_Matrix4x4Inverse", "BM_Matrix4x4Inverse_glm");
NORVANE_BENCH_RATIO("BM_Matrix4x4Inverse", "BM_Matrix4x4Inverse_Eigen");
NORVANE_BENCH_RATIO("BM_Matrix4x3Inverse", "BM_Matrix4x3Inverse_glm");
NORVANE_BENCH_RATIO("BM_Matrix4x3Inverse", "BM_Matrix4x3Inverse_Eigen");
NORVANE_BENCH_RATIO("BM_QuaternionMultiply", "BM_QuaternionMultiply_glm");
NORVANE_BENCH_RATIO("BM_QuaternionMultiply", "BM_QuaternionMultiply_Eigen");
NORVANE_BENCH_RATIO("BM_QuaternionSlerp", "BM_QuaternionSlerp_glm");
NORVANE_BENCH_RATIO("BM_QuaternionSlerp", "BM_QuaternionSlerp_Eigen");
// The full and the fast variant are both divided by the same F16C peer, so their two ratios can be
// compared with each other.
NORVANE_BENCH_RATIO("BM_HalfSet", "BM_HalfSet_F16C");
NORVANE_BENCH_RATIO("BM_HalfSetFast", "BM_HalfSet_F16C");
NORVANE_BENCH_RATIO("BM_HalfGet", "BM_HalfGet_F16C");
NORVANE_BENCH_RATIO("BM_HalfGetFast", "BM_HalfGet_F16C");
