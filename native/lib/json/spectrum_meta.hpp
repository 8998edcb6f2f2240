#pragma once
// JSON form of the metadata of one mass spectrum.

#include "core/spectrum.hpp"
#include "lib/json/fields.hpp"

namespace tarnwhistle::native::json {

// The spectrum as one object. Its callers move both arrays out first, so `mz` and `intensity`
// end the text as empty arrays; `rt_s` is written null when absent.
void write_spectrum_meta(Writer& w, const core::Spectrum& spectrum);

} // namespace tarnwhistle::native::json
