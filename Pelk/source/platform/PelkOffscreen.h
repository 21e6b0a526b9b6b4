// Off-screen context: a windowless connection to one back end on one
// adapter. The generic base opens nothing; a back end derives its context.
#pragma once

#include "PelkPlatform.h"

namespace Pelk {

	class Offscreen : public PlatformBase {
	public:
		explicit Offscreen(uint32_t index) : PlatformBase(index) {}
		virtual ~Offscreen();

		virtual Platform getPlatform() const override;

		virtual bool isCreated() const;
		/// Opens the back end's interface and creates its context.
		virtual bool create();
		/// Submits pending work.
		virtual bool flush();
		/// Submits and waits until idle.
		virtual bool finish();

	private:
		Offscreen(const Offscreen&) = delete;
		Offscreen &operator=(const Offscreen&) = delete;
	};

} // namespace Pelk
