// XML parsing and writing of one large generated document in the shape of a
// COLLADA scene (about 40 MB: geometry sources with long float arrays, index
// lists, materials and a node hierarchy with many attributes), against
// pugixml (in place on a copy, as our parser decodes into its own copy),
// libxml2 and tinyxml2 when they are installed; the Owning and Only forms
// leave the copy of the text out of the timing. A flat document parsed in
// the owning mode reports the counted memory it holds per byte of text.
// Every parse runs in one pre-mapped heap scope on both sides, but for one
// first-touch pair; the load from a file is measured too. The program prints
// our time / the peer's per pair.
#include <cstring>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <BenchHeap.h>
#include <BenchRatio.h>

#include "BenchColladaScene.h"
#include "BenchNullStream.h"

#include <core/PelkAllocator.h>
#include <core/PelkStream.h>
#include <format/PelkXml.h>

#ifdef NORVANE_BENCH_PUGIXML
	#include <pugixml.hpp>
#endif
#ifdef NORVANE_BENCH_LIBXML2
	#include <libxml/parser.h>
#endif
#ifdef NORVANE_BENCH_TINYXML2
	#include <tinyxml2.h>
#endif

using namespace Pelk;

namespace {

	using BenchFormat::get_document;
	using BenchFormat::NullStream;

	// the heap of a parse of the document and its copies of the text
	struct HeapBlocks : NorvaneBench::HeapBlocks {
		HeapBlocks() : NorvaneBench::HeapBlocks((size_t)1024 << 20) {}
	};

	// the document in a file, written once
	const std::string &get_file() {
		static std::string name;
		if(name.empty()) {
			char pattern[] = "/tmp/norvane-bench-xml-XXXXXX";
			int fd = mkstemp(pattern);
			if(fd < 0) return name;
			const std::string &document = get_document();
			bool written = (write(fd, document.data(), document.size()) == (ssize_t)document.size());
			close(fd);
			if(written) name = pattern;
			static struct Remove { ~Remove() { if(!name.empty()) unlink(name.c_str()); } } remove;
		}
		return name;
	}

	void xml_parse(benchmark::State &state) {
		const std::string &document = get_document();
		for(auto _ : state) {
			Xml xml;
			bool ret = xml.create(document.c_str(), document.size());
			benchmark::DoNotOptimize(ret);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)document.size());
	}
	void BM_XmlParse(benchmark::State &state) {
		HeapBlocks heap;
		xml_parse(state);
	}
	void BM_XmlParseFirstTouch(benchmark::State &state) {
		xml_parse(state);
	}

	void BM_XmlLoad(benchmark::State &state) {
		const std::string &name = get_file();
		if(name.empty()) { state.SkipWithError("cannot write the file"); return; }
		HeapBlocks heap;
		for(auto _ : state) {
			Xml xml;
			bool ret = xml.load(name.c_str());
			benchmark::DoNotOptimize(ret);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)get_document().size());
	}

	// the parse alone: the text is copied into the buffer the parser takes
	// over outside the timing (the copy into fresh pages costs more than the
	// parse on some machines)
	void BM_XmlParseOwning(benchmark::State &state) {
		const std::string &document = get_document();
		HeapBlocks heap;
		for(auto _ : state) {
			state.PauseTiming();
			char *buffer = (char*)Allocator::allocate(document.size() + 1);
			memcpy(buffer, document.c_str(), document.size() + 1);
			state.ResumeTiming();
			Xml xml;
			bool ret = xml.create(buffer, document.size() + 1, true);
			benchmark::DoNotOptimize(ret);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)document.size());
	}

	void xml_save(benchmark::State &state, bool compact) {
		const std::string &document = get_document();
		Xml xml;
		xml.create(document.c_str(), document.size());
		size_t bytes = 0;
		for(auto _ : state) {
			NullStream stream;
			xml.save(stream, compact);
			bytes += stream.size;
		}
		state.SetBytesProcessed((int64_t)bytes);
	}
	void BM_XmlSave(benchmark::State &state) { xml_save(state, false); }
	void BM_XmlSaveCompact(benchmark::State &state) { xml_save(state, true); }

	// a flat document of 256 MB handed over in the owning mode: the counted
	// memory held per byte of text shows that no second copy is made
	void BM_XmlParseFlatOwning(benchmark::State &state) {
		// texts of 1000 bytes: the elements themselves hold little beside them
		std::string element = "<v i=\"12345\">" + std::string(1000, 'x') + "</v>\n";
		size_t count = ((size_t)256 << 20) / element.size();
		size_t size = element.size() * count + 8;
		double ratio = 0.0;
		for(auto _ : state) {
			state.PauseTiming();
			char *buffer = (char*)Allocator::allocate(size + 1);
			char *d = buffer;
			memcpy(d, "<r>\n", 4);
			d += 4;
			for(size_t i = 0; i < count; i++, d += element.size()) memcpy(d, element.data(), element.size());
			memcpy(d, "</r>", 5);
			size_t before = Allocator::getMemory();
			state.ResumeTiming();
			Xml xml;
			bool ret = xml.create(buffer, size + 1, true);
			benchmark::DoNotOptimize(ret);
			ratio = (double)(Allocator::getMemory() - before + size + 1) / (double)size;
		}
		state.counters["memory/text"] = ratio;
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
	}

	BENCHMARK(BM_XmlParse)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_XmlParseFirstTouch)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_XmlLoad)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_XmlParseOwning)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_XmlSave)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_XmlSaveCompact)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_XmlParseFlatOwning)->Unit(benchmark::kMillisecond)->Iterations(2);

#ifdef NORVANE_BENCH_PUGIXML
	void pugi_parse(benchmark::State &state) {
		const std::string &document = get_document();
		for(auto _ : state) {
			std::string copy = document;
			pugi::xml_document xml;
			pugi::xml_parse_result ret = xml.load_buffer_inplace(copy.data(), copy.size());
			benchmark::DoNotOptimize(ret.status);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)document.size());
	}
	void BM_PugiXmlParseInsitu(benchmark::State &state) {
		HeapBlocks heap;
		pugi_parse(state);
	}
	void BM_PugiXmlParseInsituFirstTouch(benchmark::State &state) {
		pugi_parse(state);
	}
	void BM_PugiXmlLoadFile(benchmark::State &state) {
		const std::string &name = get_file();
		if(name.empty()) { state.SkipWithError("cannot write the file"); return; }
		HeapBlocks heap;
		for(auto _ : state) {
			pugi::xml_document xml;
			pugi::xml_parse_result ret = xml.load_file(name.c_str());
			benchmark::DoNotOptimize(ret.status);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)get_document().size());
	}
	void BM_PugiXmlParseInsituOnly(benchmark::State &state) {
		const std::string &document = get_document();
		HeapBlocks heap;
		for(auto _ : state) {
			state.PauseTiming();
			std::string copy = document;
			state.ResumeTiming();
			pugi::xml_document xml;
			pugi::xml_parse_result ret = xml.load_buffer_inplace(copy.data(), copy.size());
			benchmark::DoNotOptimize(ret.status);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)document.size());
	}
	void BM_PugiXmlSave(benchmark::State &state) {
		const std::string &document = get_document();
		pugi::xml_document xml;
		xml.load_buffer(document.data(), document.size());
		size_t bytes = 0;
		struct Writer : pugi::xml_writer {
			size_t size = 0;
			void write(const void *data, size_t bytes) override {
				benchmark::DoNotOptimize(data);
				size += bytes;
			}
		};
		for(auto _ : state) {
			Writer writer;
			xml.save(writer, "\t");
			bytes += writer.size;
		}
		state.SetBytesProcessed((int64_t)bytes);
	}
	BENCHMARK(BM_PugiXmlParseInsitu)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_PugiXmlParseInsituFirstTouch)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_PugiXmlLoadFile)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_PugiXmlParseInsituOnly)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_PugiXmlSave)->Unit(benchmark::kMillisecond);
#endif
#ifdef NORVANE_BENCH_LIBXML2
	void BM_LibXml2Parse(benchmark::State &state) {
		const std::string &document = get_document();
		HeapBlocks heap;
		for(auto _ : state) {
			xmlDocPtr xml = xmlReadMemory(document.data(), (int)document.size(), nullptr, nullptr, XML_PARSE_HUGE | XML_PARSE_NONET);
			benchmark::DoNotOptimize(xml);
			xmlFreeDoc(xml);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)document.size());
	}
	BENCHMARK(BM_LibXml2Parse)->Unit(benchmark::kMillisecond);
#endif
#ifdef NORVANE_BENCH_TINYXML2
	void BM_TinyXml2Parse(benchmark::State &state) {
		const std::string &document = get_document();
		HeapBlocks heap;
		for(auto _ : state) {
			tinyxml2::XMLDocument xml;
			tinyxml2::XMLError ret = xml.Parse(document.data(), document.size());
			benchmark::DoNotOptimize(ret);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)document.size());
	}
	BENCHMARK(BM_TinyXml2Parse)->Unit(benchmark::kMillisecond);
#endif

} // namespace

// our time / the peer's, printed after the runs
#ifdef NORVANE_BENCH_PUGIXML
NORVANE_BENCH_RATIO("BM_XmlParse", "BM_PugiXmlParseInsitu");
NORVANE_BENCH_RATIO("BM_XmlParseFirstTouch", "BM_PugiXmlParseInsituFirstTouch");
NORVANE_BENCH_RATIO("BM_XmlParseOwning", "BM_PugiXmlParseInsituOnly");
NORVANE_BENCH_RATIO("BM_XmlLoad", "BM_PugiXmlLoadFile");
NORVANE_BENCH_RATIO("BM_XmlSave", "BM_PugiXmlSave");
#endif
#ifdef NORVANE_BENCH_LIBXML2
NORVANE_BENCH_RATIO("BM_XmlParse", "BM_LibXml2Parse");
#endif
#ifdef NORVANE_BENCH_TINYXML2
NORVANE_BENCH_RATIO("BM_XmlParse", "BM_TinyXml2Parse");
#endif
