// The frame every compute-library class builds its kernels with: the
// embedded source, the pool decision, the subgroup width and one kernel's
// compilation on the calling thread or as a task of the pool.
#pragma once

#include <cstdarg>

#include <core/PelkArray.h>
#include <core/PelkString.h>

namespace Pelk {

	class Async;
	class Buffer;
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

		/// Compiles src with the formatted macros into kernel, then creates it;
		/// with a pool the work is queued and its failure shows in isCreated.
		/// A pool that gives no task compiles on the calling thread. A group
		/// past the device's limits fails as a compilation does.
		bool create_kernel(const char *class_name, const Device *device, Async *async, Array<Kernel*> &kernels, Kernel *kernel, const char *src, const char *format, va_list args);

		/// Waits for the pool's tasks: every kernel of the list is created.
		bool wait_kernels(Async *async, const Array<Kernel*> &kernels);

		/// A storage buffer of size bytes, null when it passes the device's storage range.
		Buffer *create_buffer(const Device *device, uint32_t flags, size_t size);

		/// Smallest multiple of b at least a.
		inline uint32_t round_up(uint32_t a, uint32_t b) { return (a + b - 1) / b * b; }
		inline uint32_t div_up(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

	} // namespace ParallelFrame

} // namespace Pelk
