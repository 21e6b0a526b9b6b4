// Test main of the suite, with the implementation layer's counters.
#include <core/PelkAllocator.h>

#include "NorvaneTestRun.h"

int main(int argc, char **argv) {
	return NorvaneTest::run(argc, argv, Pelk::Allocator::getMemory, Pelk::Allocator::getAllocations, Pelk::SmallObjects::get);
}
