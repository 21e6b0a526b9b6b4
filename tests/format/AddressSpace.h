// A child process left without address space, so that no thread stack can be
// mapped: for the paths of the block coders that start their own pool. Not
// under the sanitizers, whose shadow memory needs the room.
#pragma once

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
	#define NORVANE_TEST_ADDRESS_SPACE 1

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include <foundation/PelkImageCoder.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace NorvaneTest {

	/// In a child: leaves the address space used up but for room bytes (0: 64
	/// pages); false when the limit can't be set.
	inline bool useUpAddressSpace(size_t room = 0) {
		FILE *statm = fopen("/proc/self/statm", "r");
		unsigned long pages = 0;
		if(statm == nullptr) return false;
		bool read = (fscanf(statm, "%lu", &pages) == 1);
		fclose(statm);
		if(!read) return false;
		rlim_t page = (rlim_t)sysconf(_SC_PAGESIZE);
		rlimit limit = { (rlim_t)pages * page + ((room) ? (rlim_t)room : 64 * page), RLIM_INFINITY };
		return (setrlimit(RLIMIT_AS, &limit) == 0);
	}

	/// Whether the limit holds back a thread stack here (an emulator maps its own memory).
	inline bool canUseUpAddressSpace() {
		pid_t pid = fork();
		if(pid == 0) {
			if(!useUpAddressSpace()) _exit(1);
			void *stack = mmap(nullptr, 1024 * 1024, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
			_exit((stack == MAP_FAILED) ? 0 : 1);
		}
		int status = 0;
		return (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0);
	}

	/// In a child: encodes 8x8 images of each (pixel format, block format) pair without a
	/// pool once the address space is used up; status 0 when every result is empty.
	inline void encodeWithoutRoom(Pelk::ImageCoder &coder, std::initializer_list<std::pair<Pelk::Format, Pelk::Format>> cases) {
		Pelk::Image pixels[8];
		if(cases.size() > sizeof(pixels) / sizeof(pixels[0])) _exit(5);
		size_t i = 0;
		for(const auto &pair : cases) {
			if(!pixels[i].create2D(pair.first, 8, 8)) _exit(3);
			memset(pixels[i].getData(), 0x40, pixels[i].getDataSize());
			i++;
		}
		if(!useUpAddressSpace()) _exit(2);
		i = 0;
		for(const auto &pair : cases) {
			if(coder.encode(pair.second, pixels[i++], Pelk::Image::FlagNone, nullptr).isLoaded()) _exit(4);
		}
		_exit(0);
	}

} // namespace NorvaneTest

#endif
