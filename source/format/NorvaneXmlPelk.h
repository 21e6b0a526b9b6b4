// Record and converters of the public Xml.
#pragma once

#include <format/NorvaneXml.h>
#include <format/PelkXml.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	// elements come from the element pool of the implementation class;
	// clonePtr and NR(const Pelk::Xml&) make a deep copy
	struct Xml::XmlImpl : HandleImpl<Xml, Pelk::Xml> {
		static constexpr bool Copyable = true;
	};
	struct XmlImpl : HandleWrapper<Xml> { };

} // namespace Norvane
