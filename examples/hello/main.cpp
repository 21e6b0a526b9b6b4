// Reads a text file through the public interface: counts its lines, hashes
// it, packs it into a zlib block and unpacks it again.
#include <cstring>

#include <core/NorvaneBlob.h>
#include <core/NorvaneDate.h>
#include <core/NorvaneLog.h>
#include <core/NorvaneSource.h>
#include <core/NorvaneString.h>
#include <core/NorvaneTime.h>

using namespace Norvane;

int main(int argc, char **argv) {
	const char *name = (argc > 1) ? argv[1] : "examples/hello/sample.txt";

	Source source;
	if(!source.open(name)) return 1;
	Log::printf(Log::Message, "%s: %zu bytes\n", name, source.getSize());

	// the text into memory, line by line
	Blob text;
	uint32_t lines = 0;
	String line;
	while(source.readLine(line)) {
		text.write(line.get(), line.size());
		text.write("\n", 1);
		lines++;
		Log::printf(Log::Verbose, "%3u: %s\n", lines, line.get());
	}
	// a digest reads from the position on
	text.seek(0);
	String md5 = text.getMD5();
	text.seek(0);
	String sha1 = text.getSHA1();
	Log::printf(Log::Message, "%u lines, MD5 %s, SHA-1 %s\n", lines, md5.get(), sha1.get());

	// a zlib block and back
	Blob packed;
	size_t packed_size = packed.writeZipBest(text.getData(), text.getSize());
	packed.seek(0);
	Blob unpacked;
	unpacked.setSize(text.getSize());
	bool same = (packed.readZip(unpacked.getData(), unpacked.getSize()) == text.getSize());
	same = same && (memcmp(unpacked.getData(), text.getData(), text.getSize()) == 0);
	Log::printf(Log::Message, "zlib block: %zu bytes, unpacked %s\n", packed_size, (same) ? "equal" : "different");

	Log::printf(Log::Message, "done at %s\n", Date(Time::current() / Time::Seconds, false).getString().get());
	return (same) ? 0 : 1;
}
