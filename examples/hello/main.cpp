// Prints a few log lines through the public interface.
#include <core/NorvaneLog.h>

using namespace Norvane;

int main(int argc, char **argv) {
	Log::printf(Log::Message, "%s: libNorvane is loaded\n", argv[0]);
	Log::printf(Log::Message, "%d command-line argument(s)\n", argc - 1);
	for(int i = 1; i < argc; i++) Log::printf(Log::Verbose, "argument %d: %s\n", i, argv[i]);
	Log::print(Log::Warning, "this is what a warning looks like\n");
	return 0;
}
