// Test main of the OpenGL suite: the counted-allocator listener of the other
// suites, after one shared off-screen context is made for the process (a
// gtest environment, so its allocations are in place before the listener
// reads). Without DISPLAY there is none, and the tests that need it skip.
#include <core/PelkAllocator.h>

#include "GLTestContext.h"
#include "NorvaneTestRun.h"

int main(int argc, char **argv) {
	testing::AddGlobalTestEnvironment(new NorvaneGLTest::Environment());
	return NorvaneTest::run(argc, argv, Pelk::Allocator::getMemory, Pelk::Allocator::getAllocations, Pelk::SmallObjects::get);
}
