// The debugger hook: inert here, and owned by the App of a Direct3D platform.
#include <NorvaneApp.h>
#include <system/PelkDebugger.h>

#include "NorvaneTest.h"

namespace {

	TEST(Debugger, Inert) {
		Pelk::Debugger debugger(true);
		EXPECT_FALSE(debugger.isRunning());
		EXPECT_FALSE(debugger.run());
		EXPECT_FALSE(debugger.stop());
		EXPECT_FALSE(debugger.isRunning());
	}

	TEST(Debugger, KeptByTheApp) {
		NorvaneTest::Counters before;
		{
			char program[] = "program";
			char *argv[] = { program, nullptr };
			Norvane::App app(1, argv);
			NorvaneTest::Counters created;
			EXPECT_TRUE(app.create(Norvane::PlatformD3D12, Norvane::App::getVersion()));
			// the hook and its state
			EXPECT_EQ(created.allocationsDelta(), 2u);
			// a second create replaces it
			EXPECT_TRUE(app.create(Norvane::PlatformD3D12, Norvane::App::getVersion()));
			EXPECT_EQ(created.allocationsDelta(), 2u);
			EXPECT_TRUE(app.create(Norvane::PlatformVK, Norvane::App::getVersion()));
			EXPECT_EQ(created.allocationsDelta(), 2u);
		}
		EXPECT_EQ(before.allocationsDelta(), 0u);
		EXPECT_EQ(before.memoryDelta(), 0u);
	}

} // namespace
