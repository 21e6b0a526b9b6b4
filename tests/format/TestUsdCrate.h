// Shared by the USD crate tests: crate bytes of a layer description written by
// the project's own crate writer (tests/tools/usdc_writer.py), and the
// description of a tree read through the typed reads.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <NorvaneTest.h>
#include <TempDirectory.h>

#include <core/PelkArray.h>
#include <core/PelkBlob.h>
#include <format/PelkUsd.h>

namespace NorvaneTestUsd {

	using Pelk::Usd;
	using Property = Usd::Property;

	// The value -1 means not tried yet. The first call starts Python and the later ones return the
	// stored answer, so each test can ask at its start without running an interpreter again.
	inline bool has_writer() {
		static int ret = -1;
		if(ret < 0) {
			int status = 0;
			NorvaneTest::commandOutput("/usr/bin/python3 -c 'import lz4.block' 2>/dev/null", &status);
			ret = (status == 0);
		}
		return ret == 1;
	}

	/// the fixture writer's files, removed at the process's exit
	inline std::string temp_dir() {
		// The directory is made on the first call and shared by the whole process, so files of
		// different tests need distinct names.
		static TempDirectory::Directory dir;
		return dir.root;
	}

	/// Crate bytes of a layer description, written by the fixture writer.
	inline std::string write_crate(const std::string &json, const std::string &options = "") {
		// The counter keeps the files of successive calls apart. It is a plain static, so calls
		// must not overlap in several threads.
		static int counter = 0;
		std::string base = temp_dir() + "/layer" + std::to_string(counter++);
		EXPECT_TRUE(NorvaneTest::writeFile(base + ".json", json));
		int status = 0;
		// The paths are quoted but options is not, so several words become several arguments.
		// Error output is joined to the normal output and so appears in the failure message.
		std::string out = NorvaneTest::commandOutput("/usr/bin/python3 '" + NorvaneTest::sourcePath("tests/tools/usdc_writer.py") + "' '" + base + ".json' '" + base + ".usdc' " + options + " 2>&1", &status);
		// EXPECT doesn't leave the function, so after a failed run the caller still gets a string
		// and has to check it.
		EXPECT_EQ(status, 0) << out;
		return NorvaneTest::readFileText(base + ".usdc");
	}

	inline bool load_bytes(Usd &usd, const std::string &bytes) {
		// The blob is gone when this returns while callers go on reading arrays, so the layer must
		// not depend on it after the load.
		Pelk::Blob blob((const uint8_t*)bytes.data(), bytes.size(), "layer.usdc");
		return usd.load(blob);
	}

	// JSON of text-layer values, for the writer

	inline std::string quote(const std::string &text) {
		// Quotes, backslashes and newlines are escaped; other control characters pass unchanged,
		// so the text must not contain them.
		std::string ret = "\"";
		for(char c : text) {
			if(c == '"' || c == '\\') ret += '\\';
			if(c == '\n') {
				ret += "\\n";
				continue;
			}
			ret += c;
		}
		return ret + "\"";
	}

	inline std::string number(double value) {
		char buffer[64];
		// Seventeen significant digits are enough to tell any two finite doubles apart, so equal
		// text means equal values in the comparison of twins and nothing is lost in the JSON.
		snprintf(buffer, sizeof(buffer), "%.17g", value);
		return buffer;
	}

	// Type numbers whose values are read as strings. record_json asks this first, so the numeric
	// reads after it don't meet these types.
	inline bool is_string_kind(uint32_t t) { return (t == 10 || t == 11 || t == 12 || (t >= 32 && t <= 35) || t == 40 || t == 41 || t == 47 || t == 50 || t == 55); }

	inline std::string value_json(const Usd *node, const Property &property, uint32_t index);

	inline std::string list_json(const Pelk::Array<Pelk::String> &values) {
		std::string ret = "[";
		for(uint32_t i = 0; i < values.size(); i++) ret += std::string((i) ? ", " : "") + quote(values[i].get());
		return ret + "]";
	}

	// one value record: strings, numbers, samples and dictionaries
	inline std::string record_json(const Property &property) {
		uint32_t t = property.type;
		std::string head = "{\"type\": " + std::to_string(t);
		if(property.is_array) head += ", \"array\": true";
		if(is_string_kind(t)) {
			Pelk::Array<Pelk::String> values;
			// Types 10 to 12 hold one string unless marked as an array, and 47 is read as one
			// string regardless. The remaining string kinds go through the array read even when
			// is_array is not set.
			bool scalar = ((t == 10 || t == 11 || t == 12) && !property.is_array) || t == 47;
			if(scalar) {
				bool status = true;
				return head + ", \"value\": " + quote(Usd::read_property(property, &status).get()) + "}";
			}
			Usd::read_property_array(property, values);
			if(t >= 32 && t <= 35) head += ", \"op\": " + std::to_string((uint32_t)property.list_op);
			return head + ", \"value\": " + list_json(values) + "}";
		}
		if(t >= 1 && t <= 9 && !property.is_array) {
			bool status = true;
			// Integers are read as long and then pass through a double, which is exact up to 2^53:
			// 12345678901 comes out unchanged, larger ones could be rounded.
			double value = (t == 7 || t == 8 || t == 9) ? Usd::read_property<double>(property, &status) : (double)Usd::read_property<long>(property, &status);
			return head + ", \"value\": " + number(value) + "}";
		}
		Pelk::Array<double> values;
		bool integral = true, repeats = false;
		if(t == 3 || t == 4 || t == 22 || t == 26 || t == 30) {
			Pelk::Array<int> data;
			Usd::read_property_arrayi<int>(property, data);
			// Type 4 is unsigned but read as int, so the cast restores the value: a stored
			// 4294967295 arrives as -1 and is written as 4294967295 again.
			for(int v : data) values.append((t == 4) ? (double)(uint32_t)v : (double)v);
		} else if(t < Usd::NumPropertyTypes && (Usd::usd_property_flags[t] & Usd::PropertyFlagHalf)) {
			Pelk::Array<Pelk::float16_t> data;
			Usd::read_property_arrayf<Pelk::float16_t>(property, data);
			for(Pelk::float16_t v : data) values.append(v.get());
		} else if(t < Usd::NumPropertyTypes && (Usd::usd_property_flags[t] & Usd::PropertyFlagFloat)) {
			Pelk::Array<float> data;
			Usd::read_property_arrayf<float>(property, data);
			for(float v : data) values.append(v);
		} else Usd::read_property_arrayf<double>(property, values);
		std::string list = "[";
		for(uint32_t i = 0; i < values.size(); i++) {
			list += std::string((i) ? ", " : "") + number(values[i]);
			if(values[i] != std::floor(values[i])) integral = false;
			// Neighbouring numbers are compared, not whole vectors: (0, 0, 1) already counts as a
			// repeat because of its two zeros.
			if(i && values[i] == values[i - 1]) repeats = true;
		}
		list += "]";
		bool floating = !(t == 3 || t == 4 || t == 22 || t == 26 || t == 30);
		// The size counts single numbers, not vectors. Integers are always compressed here; for
		// floating types whole numbers win over repeats, so 0 0 0 1 0 0 gives "i", 0.5 0.5 0.75
		// gives "t" and 0.5 1 2 gets no mark.
		if(property.is_array && values.size() > 2) {
			if(!floating) head += ", \"compress\": true";
			else if(integral) head += ", \"compress\": \"i\"";
			else if(repeats) head += ", \"compress\": \"t\"";
		}
		return head + ", \"value\": " + list + "}";
	}

	inline std::string value_json(const Usd *node, const Property &property, uint32_t index) {
		uint32_t t = property.type;
		if(t == Usd::PropertyTypeTimeSamples) {
			Pelk::Array<double> times;
			node->getPropertyTimes(index, times);
			Pelk::Array<Property> samples;
			Usd::read_property_samples(property, samples);
			std::string ret = "{\"type\": 46, \"times\": [";
			for(uint32_t i = 0; i < times.size(); i++) ret += std::string((i) ? ", " : "") + number(times[i]);
			ret += "], \"samples\": [";
			// Time i belongs to sample i, so both lists must keep their order. Samples go straight
			// to record_json and can't be dictionaries.
			for(uint32_t i = 0; i < samples.size(); i++) ret += std::string((i) ? ", " : "") + record_json(samples[i]);
			return ret + "]}";
		}
		if(t == Usd::PropertyTypeDictionary || t == Usd::PropertyTypeVariantSelectionMap) {
			const Usd *dictionary = node->getPropertyDictionary(index);
			std::string ret = "{\"type\": " + std::to_string(t) + ", \"value\": [";
			for(uint32_t i = 0; i < dictionary->getNumProperties(); i++) {
				ret += std::string((i) ? ", " : "") + "[" + quote(dictionary->getPropertyName(i).get()) + ", ";
				// A variant selection is written as a bare string, ["shading", "red"], while a
				// dictionary entry is a full value record such as ["n", {"type": 3, "value": -3}]
				// and may nest further.
				if(t == Usd::PropertyTypeVariantSelectionMap) ret += quote(dictionary->getPropertyString(i).get());
				else ret += value_json(dictionary, dictionary->getProperty(i), i);
				ret += "]";
			}
			return ret + "]}";
		}
		return record_json(property);
	}

	// names the crate gives to the value fields of attributes and relationships
	inline std::string field_name(const Usd *node, const Property &property) {
		// A property with its own name keeps it; the rest are named by their type. describe uses
		// the same names, so text and crate trees print alike.
		if(!property.name.empty()) return property.name.get();
		if(property.type == Usd::PropertyTypeTimeSamples) return "timeSamples";
		if(property.type == Usd::PropertyTypePathListOp) return (node->isRelationship()) ? "targetPaths" : "connectionPaths";
		return "default";
	}

	inline std::string node_json(const Usd *node) {
		std::string ret = "{\"name\": " + quote(node->getName().get()) + ", \"spec\": " + std::to_string(node->getType());
		if(node->isAttribute() || node->isRelationship()) ret += ", \"property\": true";
		ret += ", \"fields\": [";
		std::string fields;
		auto field = [&](const std::string &name, const std::string &value) {
			fields += std::string((fields.empty()) ? "" : ", ") + "[" + quote(name) + ", " + value + "]";
		};
		// Class, specifier and variability belong to the node and not to its properties, so they
		// are added by hand. An empty class and the varying default are left out.
		if(!node->getClassName().empty()) field("typeName", "{\"type\": 11, \"value\": " + quote(node->getClassName().get()) + "}");
		if(node->isPrimitive()) field("specifier", "{\"type\": 42, \"value\": " + std::to_string(node->getSpecifierType()) + "}");
		if(node->getVariabilityType() != Usd::VariabilityTypeVarying) field("variability", "{\"type\": 44, \"value\": " + std::to_string(node->getVariabilityType()) + "}");
		for(uint32_t i = 0; i < node->getNumProperties(); i++) field(field_name(node, node->getProperty(i)), value_json(node, node->getProperty(i), i));
		ret += fields + "], \"children\": [";
		std::string children;
		// Attributes and child nodes share one list, attributes first; the property mark set above
		// tells them apart.
		for(const Usd *attribute : node->getAttributes()) children += std::string((children.empty()) ? "" : ", ") + node_json(attribute);
		for(const Usd *child : node->getChildren()) children += std::string((children.empty()) ? "" : ", ") + node_json(child);
		return ret + children + "]}";
	}

	inline std::string layer_json(const Usd &usd, const char *version) {
		return std::string("{\"version\": \"") + version + "\", \"root\": " + node_json(&usd) + "}";
	}

} // namespace NorvaneTestUsd
