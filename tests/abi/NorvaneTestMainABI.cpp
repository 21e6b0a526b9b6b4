// Test main of the interface tests: the counters are read through the
// library's exported functions.
#include <core/NorvaneAllocator.h>

#include "../main/NorvaneTestRun.h"

int main(int argc, char **argv) {
	return NorvaneTest::run(argc, argv, Norvane::Allocator::getMemory, Norvane::Allocator::getAllocations);
}
