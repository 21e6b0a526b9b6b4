// The application command line of any bytes: the input split at NUL bytes
// into arguments, parsed by App, then every kept name looked up.
#include <cstdint>
#include <string>
#include <vector>

#include <NorvaneApp.h>

#include "FuzzArguments.h"
#include "FuzzLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	std::vector<std::string> args = NorvaneFuzz::split_arguments(data, size);
	std::vector<char*> argv;
	for(std::string &a : args) argv.push_back(a.data());
	Norvane::App app((int32_t)argv.size(), argv.data());
	for(uint32_t i = 0; i < app.getNumArguments(); i++) {
		const char *name = app.getArgument(i).get();
		while(*name == '-') name++;
		app.isArgument(name);
		app.getArgument(name);
	}
	app.create(Norvane::PlatformUnknown, Norvane::App::getVersion());
	return 0;
}
