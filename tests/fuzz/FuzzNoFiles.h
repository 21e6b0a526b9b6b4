// Source hooks for fuzz targets whose input may name other files: every name
// opens as an empty stream, so nothing on disk is read. A target makes one
// static NoFiles before its first load.
#pragma once

#include <core/PelkBlob.h>
#include <core/PelkSource.h>

namespace NorvaneFuzz {

	struct NoFiles {
		static Pelk::Stream *open(const char *, void *) { return new Pelk::Blob(); }
		static bool is(const char *, void *) { return false; }
		NoFiles() {
			Pelk::Source::setCallback(open, is, nullptr);
		}
	};

} // namespace NorvaneFuzz
