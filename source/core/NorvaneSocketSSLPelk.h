// Record and converters of the public SocketSSL.
#pragma once

#include <core/NorvaneSocketSSL.h>
#include <core/PelkSocketSSL.h>

#include "NorvaneSocketPelk.h"

namespace Norvane {

	// clonePtr and NR(const Pelk::SocketSSL&) build the new socket with
	// Pelk::SocketSSL's copy constructor, which takes the connection over
	struct SocketSSL::SocketSSLImpl : HandleImpl<SocketSSL, Pelk::SocketSSL, Socket> {
		static constexpr bool Copyable = true;
		static constexpr bool Allocate = true;
	};
	struct SocketSSLImpl : HandleWrapper<SocketSSL> { };

} // namespace Norvane
