// The frame every compute-library class builds its kernels with: the
// embedded source, the pool decision, the subgroup width and one kernel's
// compilation on the calling thread or as a task of the pool.
#pragma once

#include <cstdarg>

#include <core/PelkArray.h>
#include <core/PelkString.h>
#include <math/PelkScalar.h>

namespace Pelk {

	class Async;
	class Buffer;
	class Compute;
	class Device;
	class Kernel;

	namespace ParallelFrame {

		/// Host-side lists of kernels and per-group records.
		template <class Type> using RecordArray = ArrayStack<Type, 1024>;
		using KernelList = RecordArray<Kernel*>;

		/// The whole text of an embedded resource.
		String load_source(const uint8_t (*blob)[256], const char *name);

		/// The pool to compile on: async only when the device takes calls from other threads.
		Async *get_async(const Device *device, Async *async);

		/// The subgroup width of subgroup arithmetic, 0 without it.
		uint32_t get_subgroup_size(const Device *device);

		/// One class's kernels: the embedded source, the pool, the subgroup
		/// width and the kernels queued on the pool. Compilation failures are
		/// logged under the class's name.
		class KernelBuilder {
		public:
			KernelBuilder(const char *class_name, const Device *device, Async *async, const uint8_t (*blob)[256], const char *name);
			~KernelBuilder();

			uint32_t getSubgroupSize() const { return subgroup_size; }

			/// A kernel with uniforms and fixed storages, stored in field before
			/// compiling so that the class's clear deletes it; null on failure.
			Kernel *make(Kernel *&field, uint32_t uniforms, uint32_t storages);

			/// Compiles the source with the formatted macros into kernel, then
			/// creates it; with a pool the work is queued and its failure shows in
			/// wait. A pool that gives no task compiles on the calling thread. A
			/// group past the device's limits fails as a compilation does. A null
			/// kernel fails.
			bool compile(Kernel *kernel, const char *format, ...) __attribute__((format(printf, 3, 4)));

			/// make, then compile.
			bool create(Kernel *&field, uint32_t uniforms, uint32_t storages, const char *format, ...) __attribute__((format(printf, 5, 6)));

			/// Waits for the pool's tasks: every queued kernel is created.
			bool wait();

		private:
			KernelBuilder(const KernelBuilder&) = delete;
			KernelBuilder &operator=(const KernelBuilder&) = delete;

			bool vcompile(Kernel *kernel, const char *format, va_list args);

			const char *class_name;
			const Device *device;
			Async *async;
			String src;
			KernelList kernels;
			uint32_t subgroup_size;
		};

		/// A storage buffer of size bytes, null when it passes the device's storage range.
		Buffer *create_buffer(const Device *device, uint32_t flags, size_t size);

		/// Quotient rounded up.
		inline uint32_t div_up(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

	} // namespace ParallelFrame

	/// What every compute-library class has: one region or many per
	/// dispatch, no copies, its creation, and the kernels and buffers that turn
	/// GPU-written records into indirect dispatches.
	class ParallelBase {
	public:
		enum Mode : uint32_t {
			ModeSingle = 0,
			ModeMultiple,
			NumModes,
		};

		// twin of the kernels' record
		struct ClearParameters {
			uint32_t count_offset;
		};

	protected:
		ParallelBase() = default;
		~ParallelBase();
		ParallelBase(const ParallelBase&) = delete;
		ParallelBase &operator=(const ParallelBase&) = delete;

		/// Kernels, then buffers; a failure logs the class's Error line and clears it.
		template <class Kernels, class Buffers, class Clear> static bool create_parts(const char *class_name, Kernels &&kernels, Buffers &&buffers, Clear &&clear) {
			if(!kernels()) return create_failed(class_name, "kernels", clear);
			if(!buffers()) return create_failed(class_name, "buffers", clear);
			return true;
		}

		/// The indirect buffer of indirects entries and the multiple-dispatch entry.
		bool create_indirect_buffers(const Device *device, uint32_t indirects);

		/// Zeroes the indirect entries before the multiple kernel fills them;
		/// with count, also the multiple-dispatch entry from the count at count_offset.
		void clear_indirect(Compute *compute, uint32_t groups);
		void clear_indirect(Compute *compute, uint32_t groups, Buffer *count, uint32_t count_offset);

		/// Deletes the kernels and buffers of GPU-written records.
		void release_indirect();

		Kernel *clear_kernel = nullptr;
		Kernel *clear_count_kernel = nullptr;
		Kernel *single_kernel = nullptr;
		Kernel *multiple_kernel = nullptr;
		Kernel *multiple_count_kernel = nullptr;

		Buffer *indirect_buffer = nullptr;
		Buffer *multiple_buffer = nullptr;

	private:
		template <class Clear> static bool create_failed(const char *class_name, const char *what, Clear &clear) {
			log_create_failed(class_name, what);
			clear();
			return false;
		}
		static void log_create_failed(const char *class_name, const char *what);
	};

	static_assert(sizeof(ParallelBase::ClearParameters) == 4, "ParallelBase: ClearParameters are 4 bytes");

} // namespace Pelk
