/*
 * Builds JSON and XML texts with known node names, parses them on several threads and checks that
 * each document gives back the names it was made with. The first test runs four threads that share
 * no documents; the second hands documents from a parsing thread to a destroying one through
 * atomic pointers. Worker threads count failures in plain integers, which the main thread reads
 * after joining them. Both tests end by comparing SmallObjects::get() with its value from before
 * the threads ran.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <NorvaneTest.h>

#include <format/PelkJson.h>
#include <format/PelkXml.h>

using namespace Pelk;

namespace {

	// Thread 2, node 5 gives "t2_5". No two threads share a name, so text that strayed from
	// another thread's document fails the check.
	std::string node_name(uint32_t thread, uint32_t index) {
		return "t" + std::to_string(thread) + "_" + std::to_string(index);
	}

	// a document of count nodes, each named after its thread and number
	std::string make_json(uint32_t thread, uint32_t count) {
		std::string ret = "{\"nodes\": [";
		for(uint32_t i = 0; i < count; i++) {
			if(i) ret += ", ";
			ret += "{\"name\": \"" + node_name(thread, i) + "\", \"values\": [1, 2, 3]}";
		}
		return ret + "]}";
	}
	std::string make_xml(uint32_t thread, uint32_t count) {
		std::string ret = "<nodes>";
		for(uint32_t i = 0; i < count; i++) ret += "<node name=\"" + node_name(thread, i) + "\"><value>1</value></node>";
		return ret + "</nodes>";
	}

	// the names of the document, in order, are those it was made with
	bool check_json(const Json &json, uint32_t thread, uint32_t count) {
		const Json *nodes = json.getChild("nodes");
		if(nodes == nullptr || nodes->getNumChildren() != count) return false;
		for(uint32_t i = 0; i < count; i++) {
			const Json *name = nodes->getChild(i)->getChild("name");
			if(name == nullptr || name->getData() != node_name(thread, i).c_str()) return false;
		}
		return true;
	}
	bool check_xml(const Xml &xml, uint32_t thread, uint32_t count) {
		if(xml.getNumChildren() != count) return false;
		for(uint32_t i = 0; i < count; i++) {
			const Xml *node = xml.getChild(i);
			uint32_t index = node->findAttribute("name");
			if(index == Maxu32 || node->getAttribute(index) != node_name(thread, i).c_str()) return false;
		}
		return true;
	}

} // namespace

TEST(DocumentThreads, ParsedAtOnce) {
	// documents parsed and destroyed on several threads at once, each thread
	// keeping one of every round alive until its end
	constexpr uint32_t NumThreads = 4;
	constexpr uint32_t NumRounds = 6;
	constexpr uint32_t NumNodes = 1500;
	size_t objects = SmallObjects::get();
	std::atomic<uint32_t> ready { 0 };
	// One slot per thread, written by that thread alone, so the counters need no lock.
	std::vector<uint32_t> errors(NumThreads, 0);
	std::vector<std::thread> threads;
	for(uint32_t t = 0; t < NumThreads; t++) {
		threads.emplace_back([t, &ready, &errors]() {
			std::string json_text = make_json(t, NumNodes);
			std::string xml_text = make_xml(t, NumNodes);
			ready++;
			// Spins until the last thread has built its texts, so that the parsing overlaps and
			// not just the string building.
			while(ready.load() < NumThreads) { }
			std::vector<Json*> kept;
			for(uint32_t round = 0; round < NumRounds; round++) {
				Json *json = new Json();
				Xml xml;
				if(!json->create(json_text.c_str(), json_text.size()) || !check_json(*json, t, NumNodes)) errors[t]++;
				if(!xml.create(xml_text.c_str(), xml_text.size()) || !check_xml(xml, t, NumNodes)) errors[t]++;
				// Rounds 1, 3 and 5 are kept and rounds 0, 2 and 4 freed at once, so later rounds
				// parse while older documents still hold memory.
				if(round & 1) kept.push_back(json);
				else delete json;
			}
			for(Json *json : kept) {
				if(!check_json(*json, t, NumNodes)) errors[t]++;
				delete json;
			}
		});
	}
	for(auto &thread : threads) thread.join();
	for(uint32_t t = 0; t < NumThreads; t++) EXPECT_EQ(errors[t], 0u) << t;
	EXPECT_EQ(SmallObjects::get(), objects);
}

TEST(DocumentThreads, DestroyedOnAnotherThread) {
	// parsed on one thread, read and destroyed on another while the first one
	// parses the next
	constexpr uint32_t NumDocuments = 8;
	constexpr uint32_t NumNodes = 500;
	size_t objects = SmallObjects::get();
	std::vector<std::atomic<Json*>> documents(NumDocuments);
	uint32_t errors[2] = { 0, 0 };
	std::thread parser([&]() {
		std::string text = make_json(7, NumNodes);
		for(uint32_t i = 0; i < NumDocuments; i++) {
			Json *json = new Json();
			if(!json->create(text.c_str(), text.size())) errors[0]++;
			// Stored even when create() failed, since the destroyer would otherwise spin on this
			// null slot for good. The atomic store follows the parsing, so the other thread sees a
			// finished tree.
			documents[i] = json;
		}
	});
	std::thread destroyer([&]() {
		for(uint32_t i = 0; i < NumDocuments; i++) {
			Json *json = nullptr;
			while((json = documents[i].load()) == nullptr) { }
			if(!check_json(*json, 7, NumNodes)) errors[1]++;
			delete json;
		}
	});
	parser.join();
	destroyer.join();
	EXPECT_EQ(errors[0] + errors[1], 0u);
	EXPECT_EQ(SmallObjects::get(), objects);
}
